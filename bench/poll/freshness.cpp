// The main window's side of the freshness benchmark (bench/poll/freshness.py runs it).
//
// Runs the real CVELTDlg sampling cycle (QSerialPort backend, its own 300 ms timer) on the given
// device and prints, on the monotonic clock shared by every process of the machine:
//   sent NS                 when the window's Line handed a request to the port
//   shown NS KIND OUTCOME   when the window had put a sample into its lists
// "shown" is taken in a slot connected to the engine's sampled signal after the window's own
// (slots run in the order connected, on the same call), and is printed only once the temperature
// list really holds the sample's first value; a mismatch is printed as "stale".
//
//   velt-bench-freshness --device PATH [--samples N]
#include "link/frametap.h"
#include "link/line.h"
#include "link/serialport.h"
#include "monitor/sampler.h"
#include "windows/dialogbuilder.h"
#include "monitor/session.h"
#include "windows/veltdlg.h"

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <time.h>

#include <cstdio>
#include <cstring>

using namespace velt;

namespace {

long long monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

const char* kindName(monitor::SampleKind kind)
{
    switch (kind) {
    case monitor::SampleKind::Live: return "live";
    case monitor::SampleKind::Limits: return "limits";
    case monitor::SampleKind::Config: return "config";
    case monitor::SampleKind::CommandEcho: return "echo";
    }
    return "?";
}

const char* outcomeName(monitor::SampleOutcome outcome)
{
    switch (outcome) {
    case monitor::SampleOutcome::Decoded: return "decoded";
    case monitor::SampleOutcome::Timeout: return "timeout";
    case monitor::SampleOutcome::Rejected: return "rejected";
    }
    return "?";
}

constexpr int kTempListId = 1008;
constexpr int kStartStopId = 1004;

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString device;
    int samples = 100;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--device") && i + 1 < argc)
            device = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--samples") && i + 1 < argc)
            samples = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: velt-bench-freshness --device PATH [--samples N]\n");
            return 2;
        }
    }
    if (device.isEmpty()) {
        std::fprintf(stderr, "velt-bench-freshness: --device is needed\n");
        return 2;
    }
    link::setPortMapping(1, device);

    link::Line line;
    CVELTDlg dialog(line);
    dialog.show();
    auto* tempList = windows::control<QTableWidget>(&dialog, kTempListId);

    line.addFrameObserver([](const link::FrameEvent& e) {
        if (e.direction == link::FrameDirection::Sent)
            std::printf("sent %lld\n", monotonicNs());
    });
    int shown = 0;
    QObject::connect(&dialog.session().sampler(), &monitor::Sampler::sampled, &dialog, [&](const monitor::Sample& s) {
        const long long now = monotonicNs();
        bool inList = true;
        if (s.kind == monitor::SampleKind::Live && s.outcome == monitor::SampleOutcome::Decoded && !s.temperatures[0].invalid) {
            const QTableWidgetItem* cell = tempList->item(0, 1);
            inList = cell && cell->text() == QString::fromStdString(s.temperatures[0].text);
        }
        std::printf("%s %lld %s %s\n", inList ? "shown" : "stale", now, kindName(s.kind), outcomeName(s.outcome));
        std::fflush(stdout);
        if (++shown >= samples)
            QTimer::singleShot(0, &app, [&] {
                dialog.session().sampler().stopNow();
                app.quit();
            });
    });
    QTimer::singleShot(200, &dialog, [&] {
        windows::control<QPushButton>(&dialog, kStartStopId)->click();
        if (!line.isOpen()) {
            std::fprintf(stderr, "velt-bench-freshness: cannot open %s\n", qPrintable(device));
            app.exit(1);
        }
    });
    const int status = app.exec();
    dialog.close();
    line.close();
    return status;
}
