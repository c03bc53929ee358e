// Shows the trend window or the traffic monitor filled with an hour of a made-up run, for
// scripts/screenshot.sh to capture under Xvfb. The traffic monitor's last rows are one of each kind
// of frame. Nothing is added after the window has drawn, so two captures agree.
//
//   velt-view-shots trend|traffic [--export PATH] [--span 1min|10min|1h|all] [--lang en]
//
// Prints "READY 0x<window id>" once the window has drawn its history. --export also saves the
// trend chart with its own PNG export.
#include "i18n/language.h"
#include "bench/trend/syntheticrun.h"
#include "windows/trafficwindow.h"
#include "windows/trendwindow.h"

#include <QTableView>

#include <QApplication>
#include <QDateTime>
#include <QTimer>

#include <cstdio>

using namespace velt::windows;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty() || (args[0] != QLatin1String("trend") && args[0] != QLatin1String("traffic"))) {
        std::fprintf(stderr, "usage: velt-view-shots trend|traffic [--export PATH]\n");
        return 2;
    }
    const bool trend = args[0] == QLatin1String("trend");
    QString exportPath;
    velt::windows::TrendWindow::Span span = velt::windows::TrendWindow::Span::TenMinutes;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--export"))
            exportPath = args[i + 1];
        else if (args[i] == QLatin1String("--lang") && args[i + 1] == QLatin1String("en"))
            velt::i18n::installLanguage(velt::i18n::Language::English);
        else if (args[i] == QLatin1String("--span"))
            span = args[i + 1] == QLatin1String("1min")   ? velt::windows::TrendWindow::Span::OneMinute
                   : args[i + 1] == QLatin1String("1h")  ? velt::windows::TrendWindow::Span::OneHour
                   : args[i + 1] == QLatin1String("all") ? velt::windows::TrendWindow::Span::All
                                                         : velt::windows::TrendWindow::Span::TenMinutes;
    }

    const qint64 hourTicks = 3600'000 / velt::synthetic::kTickMs;
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - hourTicks * velt::synthetic::kTickMs;
    qint64 tick = 0;

    velt::windows::TrendWindow trendWindow;
    velt::windows::TrafficWindow trafficWindow;
    trendWindow.setSpan(span);
    QWidget* shown = trend ? static_cast<QWidget*>(&trendWindow) : &trafficWindow;
    for (; tick < hourTicks; ++tick) {
        if (trend)
            trendWindow.addSample(velt::synthetic::sample(start, tick));
        else if (tick >= hourTicks - 3000)
            for (const velt::link::FrameEvent& f : velt::synthetic::frames(start, tick))
                trafficWindow.addFrame(f);
    }
    if (!trend)
        for (const velt::link::FrameEvent& f : velt::synthetic::everyKind(start + tick * velt::synthetic::kTickMs))
            trafficWindow.addFrame(f);
    shown->move(0, 0);
    shown->show();

    QTimer::singleShot(1000, [&] {
        if (trend) {
            trendWindow.redrawNow();
            if (!exportPath.isEmpty() && !trendWindow.exportPng(exportPath))
                std::fprintf(stderr, "velt-view-shots: could not write %s\n", qPrintable(exportPath));
        } else {
            trafficWindow.flushNow();
            // The last answer selected, so that the pane below shows a frame whole.
            for (int row = trafficWindow.model()->rowCount() - 1; row >= 0; --row)
                if (trafficWindow.model()->frame(row).direction == velt::link::FrameDirection::Received
                    && trafficWindow.model()->frame(row).bytes.size() > 20) {
                    trafficWindow.view()->selectRow(row);
                    break;
                }
        }
        std::printf("READY 0x%llx\n", static_cast<unsigned long long>(shown->winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
