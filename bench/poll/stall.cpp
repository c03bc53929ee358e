// How long the main window's event loop stalls while it samples a module that never answers.
//
// Runs the real CVELTDlg sampling cycle (QSerialPort backend, real 300 ms timer) on a silent
// socat pseudo-terminal, or on a device given with --device, and measures with a 5 ms heartbeat
// timer the longest gap between heartbeats: the time the window could not repaint or take a
// click. --baseline measures the same for a read that blocks the loop until its time-out.
// --cpu SECONDS samples that long without the heartbeat and reports the process's CPU time per
// minute of sampling (give --device the pseudo-terminal of velt-sim to measure a live module).
// --memory SECONDS samples that long with every tool window closed and reports how the heap in
// use and the resident memory grow per tick after the first quarter (the warm-up).
//
//   velt-bench-stall [--ticks N] [--device PATH] [--baseline] [--cpu SECONDS] [--memory SECONDS]
//
// STALL_TRACE=1 prints every gap above 15 ms with its time.
#include "windows/dialogbuilder.h"
#include "link/serialport.h"
#include "link/line.h"
#include "monitor/sampler.h"
#include "monitor/session.h"
#include "windows/veltdlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velt::link;
using namespace velt::windows;

namespace {

constexpr int kHeartbeatMs = 5;
constexpr double kGoalMs = 30.0;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Gaps between heartbeats while it runs.
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kHeartbeatMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_gaps.push_back(double(now - m_last) / 1e6);
            if (qEnvironmentVariableIsSet("STALL_TRACE") && m_gaps.back() > 15)
                std::fprintf(stderr, "gap %.1f ms at %.3f s\n", m_gaps.back(), double(now) / 1e9);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longest() const { return m_gaps.empty() ? 0 : *std::max_element(m_gaps.begin(), m_gaps.end()); }
    double percentile(double p) const
    {
        if (m_gaps.empty())
            return 0;
        std::vector<double> sorted = m_gaps;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))];
    }
    std::size_t count() const { return m_gaps.size(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::vector<double> m_gaps;
};

struct Result {
    int ticks = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double longestMs = 0;
    double p99Ms = 0;
    std::size_t heartbeats = 0;
};

// Fills the timings of a finished run into `result`.
void measure(Result& result, const Heartbeat& heartbeat, const QElapsedTimer& wall, double cpuStart)
{
    result.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    result.cpuSeconds = cpuSeconds() - cpuStart;
    result.longestMs = heartbeat.longest();
    result.p99Ms = heartbeat.percentile(0.99);
    result.heartbeats = heartbeat.count();
}

void report(const char* what, const Result& r)
{
    std::printf("%s\n", what);
    std::printf("  ticks                    %d in %.1f s\n", r.ticks, r.wallSeconds);
    if (r.heartbeats > 0) {
        std::printf("  heartbeats (every %d ms)  %zu\n", kHeartbeatMs, r.heartbeats);
        std::printf("  longest event-loop stall %.1f ms (99th percentile gap %.1f ms)\n", r.longestMs, r.p99Ms);
    }
    std::printf("  CPU time                 %.3f s, %.2f s per minute of sampling (%.2f %% of one core)\n",
                r.cpuSeconds, r.cpuSeconds * 60.0 / r.wallSeconds, 100.0 * r.cpuSeconds / r.wallSeconds);
}

// The window's own sampling until `ticks` ticks have finished or `seconds` have passed.
Result runWindow(int ticks, double seconds, bool withHeartbeat)
{
    velt::link::Line line;
    CVELTDlg dialog(line);
    dialog.show();
    Heartbeat heartbeat;
    QEventLoop loop;
    QElapsedTimer wall;
    double cpuStart = 0;
    Result result;

    QTimer watch;
    watch.setInterval(250); // rarely, so that it adds little to the CPU figure
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Each tick ends with a read that either timed out or brought bytes; the tx count less
        // the frame written at the start is the number of finished ticks.
        const int finished = int(line.counters().tx) - 1;
        if ((ticks > 0 && finished >= ticks) || (seconds > 0 && double(wall.elapsed()) / 1000.0 >= seconds)) {
            result.ticks = finished;
            loop.quit();
        }
    });
    // The window paints first: the stall measured is the sampling's, not the first paint's.
    QTimer::singleShot(200, [&] {
        if (withHeartbeat)
            heartbeat.start();
        wall.start();
        cpuStart = cpuSeconds();
        velt::windows::control<QPushButton>(&dialog, 1004)->click();
        if (!line.isOpen()) {
            std::fprintf(stderr, "velt-bench-stall: the port did not open\n");
            loop.exit(1);
            return;
        }
        watch.start();
    });
    if (loop.exec() != 0)
        std::exit(1);
    heartbeat.stop();
    measure(result, heartbeat, wall, cpuStart);
    // Stopped first: closing while sampling asks before it ends the run.
    dialog.session().sampler().stopNow();
    dialog.close();
    line.close();
    return result;
}

double residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1024 : 0;
}

double heapKb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1024;
}

// Memory while the main window samples with the trend window and traffic monitor never opened.
void runMemory(double seconds)
{
    velt::link::Line line;
    CVELTDlg dialog(line);
    dialog.show();
    QEventLoop loop;
    QElapsedTimer wall;
    double heap0 = 0, rss0 = 0;
    int ticks0 = 0;
    QTimer watch;
    watch.setInterval(1000);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int finished = int(line.counters().tx) - 1;
        if (ticks0 == 0 && double(wall.elapsed()) / 1000.0 >= seconds / 4) {
            ticks0 = finished;
            heap0 = heapKb();
            rss0 = residentKb();
        } else if (double(wall.elapsed()) / 1000.0 >= seconds) {
            const int ticks = finished - ticks0;
            std::printf("memory with every tool window closed, %d ticks after %.0f s of warm-up:\n", ticks, seconds / 4);
            std::printf("  heap in use              %.1f kB -> %.1f kB: %+.3f kB per tick\n", heap0, heapKb(),
                        (heapKb() - heap0) / std::max(1, ticks));
            std::printf("  resident                 %.0f kB -> %.0f kB: %+.3f kB per tick\n", rss0, residentKb(),
                        (residentKb() - rss0) / std::max(1, ticks));
            int toolWindows = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                toolWindows += qstrcmp(w->metaObject()->className(), "velt::windows::TrendWindow") == 0
                               || qstrcmp(w->metaObject()->className(), "velt::windows::TrafficWindow") == 0;
            std::printf("  trend or traffic windows made: %d\n", toolWindows);
            loop.quit();
        }
    });
    QTimer::singleShot(200, [&] {
        wall.start();
        velt::windows::control<QPushButton>(&dialog, 1004)->click();
        if (!line.isOpen()) {
            std::fprintf(stderr, "velt-bench-stall: the port did not open\n");
            loop.exit(1);
            return;
        }
        watch.start();
    });
    if (loop.exec() != 0)
        std::exit(1);
    // Stopped first: closing while sampling asks before it ends the run.
    dialog.session().sampler().stopNow();
    dialog.close();
    line.close();
}

// What a read that blocks the loop costs: every 300 ms a request goes out and the loop waits
// for an answer up to the 80-byte read's total time-out (8 ms x 80 + 300 ms).
Result runBlockingBaseline(const QString& device, int ticks)
{
    QSerialPort port(device);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "velt-bench-stall: cannot open %s\n", qPrintable(device));
        std::exit(1);
    }
    Heartbeat heartbeat;
    QEventLoop loop;
    QElapsedTimer wall;
    Result result;
    QTimer tick;
    tick.setInterval(velt::monitor::kSamplingPeriodMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        port.write(QByteArray::fromHex("0103001D001BD5C5"));
        port.waitForBytesWritten(100);
        port.waitForReadyRead(8 * 80 + 300);
        port.readAll();
        if (++result.ticks >= ticks)
            loop.quit();
    });
    const double cpuStart = cpuSeconds();
    heartbeat.start();
    wall.start();
    tick.start();
    loop.exec();
    heartbeat.stop();
    measure(result, heartbeat, wall, cpuStart);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int ticks = 20;
    QString device;
    bool baseline = false;
    double cpuRun = 0;
    double memoryRun = 0;
    const QStringList args = QApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--ticks") && i + 1 < args.size()) {
            ticks = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--device") && i + 1 < args.size()) {
            device = args[++i];
        } else if (args[i] == QLatin1String("--baseline")) {
            baseline = true;
        } else if (args[i] == QLatin1String("--cpu") && i + 1 < args.size()) {
            cpuRun = std::max(1.0, args[++i].toDouble());
        } else if (args[i] == QLatin1String("--memory") && i + 1 < args.size()) {
            memoryRun = std::max(8.0, args[++i].toDouble());
        } else {
            std::fprintf(stderr, "usage: velt-bench-stall [--ticks N] [--device PATH] [--baseline] [--cpu SECONDS] [--memory SECONDS]\n");
            return 2;
        }
    }

    QTemporaryDir dir;
    QProcess socat;
    QString silentEnd;
    if (device.isEmpty()) {
        device = dir.filePath(QStringLiteral("velt"));
        silentEnd = dir.filePath(QStringLiteral("silent"));
        socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=%1").arg(device),
                                              QStringLiteral("pty,raw,echo=0,link=%1").arg(silentEnd)});
        if (!socat.waitForStarted()) {
            std::fprintf(stderr, "velt-bench-stall: socat did not start\n");
            return 1;
        }
        QElapsedTimer waited;
        waited.start();
        while (!(QFile::exists(device) && QFile::exists(silentEnd))) {
            if (waited.elapsed() > 10000 || socat.state() == QProcess::NotRunning) {
                std::fprintf(stderr, "velt-bench-stall: socat gave no pseudo-terminal\n");
                return 1;
            }
            QThread::msleep(10);
        }
    }
    velt::link::setPortMapping(1, device);

    std::printf("velt-bench-stall: %s, %d ticks\n",
                silentEnd.isEmpty() ? qPrintable(QStringLiteral("device ") + device) : "silent pseudo-terminal", ticks);
    const Result window = runWindow(ticks, 0, true);
    report("velt main window (asynchronous read):", window);
    if (cpuRun > 0)
        report("velt main window without the heartbeat (CPU):", runWindow(0, cpuRun, false));
    if (memoryRun > 0)
        runMemory(memoryRun);
    if (baseline)
        report("blocking read on the UI thread (for comparison):", runBlockingBaseline(device, std::min(ticks, 5)));
    std::printf("goal: longest stall under %.0f ms: %s\n", kGoalMs, window.longestMs < kGoalMs ? "met" : "NOT met");

    if (socat.state() != QProcess::NotRunning) {
        socat.terminate();
        socat.waitForFinished(5000);
    }
    return 0;
}
