// Shows the trend window or the traffic monitor filled with an hour of a made-up run, then goes on
// feeding it live every 300 ms, for scripts/screenshot.sh to capture under Xvfb.
//
//   velt-view-shots trend|traffic [--export PATH]
//
// Prints "READY 0x<window id>" once the window has drawn its history. --export also saves the
// trend chart with its own PNG export.
#include "syntheticrun.h"
#include "trafficwindow.h"
#include "trendwindow.h"

#include <QApplication>
#include <QDateTime>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty() || (args[0] != QLatin1String("trend") && args[0] != QLatin1String("traffic"))) {
        std::fprintf(stderr, "usage: velt-view-shots trend|traffic [--export PATH]\n");
        return 2;
    }
    const bool trend = args[0] == QLatin1String("trend");
    const QString exportPath = args.size() >= 3 && args[1] == QLatin1String("--export") ? args[2] : QString();

    const qint64 hourTicks = 3600'000 / velt::synthetic::kTickMs;
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - hourTicks * velt::synthetic::kTickMs;
    qint64 tick = 0;

    velt::TrendWindow trendWindow;
    velt::TrafficWindow trafficWindow;
    QWidget* shown = trend ? static_cast<QWidget*>(&trendWindow) : &trafficWindow;
    for (; tick < hourTicks; ++tick) {
        if (trend)
            trendWindow.addSample(velt::synthetic::sample(start, tick));
        else if (tick >= hourTicks - 3000)
            for (const velt::FrameEvent& f : velt::synthetic::frames(start, tick))
                trafficWindow.addFrame(f);
    }
    shown->move(0, 0);
    shown->show();

    QTimer live;
    live.setInterval(int(velt::synthetic::kTickMs));
    QObject::connect(&live, &QTimer::timeout, [&] {
        if (trend) {
            trendWindow.addSample(velt::synthetic::sample(start, tick));
        } else {
            for (const velt::FrameEvent& f : velt::synthetic::frames(start, tick))
                trafficWindow.addFrame(f);
        }
        ++tick;
    });
    live.start();
    QTimer::singleShot(1000, [&] {
        if (trend) {
            trendWindow.redrawNow();
            if (!exportPath.isEmpty() && !trendWindow.exportPng(exportPath))
                std::fprintf(stderr, "velt-view-shots: could not write %s\n", qPrintable(exportPath));
        } else {
            trafficWindow.flushNow();
        }
        std::printf("READY 0x%llx\n", static_cast<unsigned long long>(shown->winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
