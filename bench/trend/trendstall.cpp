// What the trend window costs the event loop that also runs the poll cycle.
//
// Fills the window with an hour of a made-up run (12,000 samples at 300 ms), shows it with the
// 1 h span, then adds a live sample every 300 ms, as the sampling engine would, and measures:
// - the longest gap of a 5 ms heartbeat timer (the longest time a tick, a click or a repaint
//   would have waited), and its 99th percentile;
// - the process's CPU time per minute, in a second run without the heartbeat (--cpu SECONDS);
// - the resident memory before and after the hour of history, after a whole day of it, and the
//   bytes the history itself holds.
// --traffic also opens the traffic monitor and feeds it the run's frames; --no-trend leaves the
// trend window closed (fed all the same), for the cost of polling alone or of the monitor alone.
// --xserver-pid PID adds that X server's CPU time to the report, when the windows are shown on it
// (QT_QPA_PLATFORM=xcb, DISPLAY set): a repaint costs the server too.
// --sim samples a live velt-sim instead (started here on a pseudo-terminal) through the real
// sampling engine and serial port, with the recorder writing every sample to a CSV file; the
// trend window still starts with the made-up hour behind it.
//
//   velt-bench-trend [--seconds N] [--cpu SECONDS] [--traffic] [--no-trend] [--sim]
//                    [--span 1min|10min|1h|all] [--xserver-pid PID]
#include "monitor/sampler.h"
#include "monitor/recorder.h"
#include "link/serialport.h"
#include "bench/trend/syntheticrun.h"
#include "windows/trafficwindow.h"
#include "windows/trendwindow.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QPaintEvent>
#include <QTableView>
#include <QtCharts/QChartView>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

using namespace velt::link;
using velt::windows::TrendWindow;
using velt::windows::TrafficWindow;

namespace {

constexpr int kHeartbeatMs = 5;
constexpr double kStallGoalMs = 16.0;
constexpr double kCpuGoalPercent = 1.0;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// CPU seconds another process has used (an X server), from /proc; 0 when it cannot be read.
double processCpuSeconds(qint64 pid)
{
    if (pid <= 0)
        return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name (which may hold spaces): state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Paint events of some widgets and the area they covered, and the charts' layouts.
class PaintCounter : public QObject {
public:
    int paints = 0;
    double pixels = 0;
    int layouts = 0;
    void watch(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                pixels += double(r.width()) * r.height();
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Run {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double serverCpuSeconds = 0;
    int chartPaints = 0;
    double chartPixels = 0;
    int chartLayouts = 0;
    int trafficPaints = 0;
    double trafficPixels = 0;
    double longestMs = 0;
    double p99Ms = 0;
    double busiestMs = 0;
    std::size_t heartbeats = 0;
    int samples = 0;
    int redraws = 0;
};

struct Setup {
    velt::windows::TrendWindow* trend;
    PaintCounter* charts;
    PaintCounter* trafficList;
    qint64 serverPid;
    velt::windows::TrafficWindow* traffic; // may be null
    qint64 startMs;
    qint64* tick;
    int* engineSamples; // non-null: the sampling engine feeds the windows, counted here
};

// Live samples every 300 ms for `seconds`, with or without the heartbeat.
Run live(const Setup& s, double seconds, bool heartbeat)
{
    Run run;
    std::vector<double> gaps;
    double busiestMs = 0; // the most CPU time the thread spent between two heartbeats
    QElapsedTimer clock;
    qint64 last = 0;
    double lastCpu = threadCpuMs();
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(kHeartbeatMs);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = threadCpuMs();
        gaps.push_back(double(now - last) / 1e6);
        busiestMs = std::max(busiestMs, cpu - lastCpu);
        if (qEnvironmentVariableIsSet("STALL_TRACE") && gaps.back() > 15)
            std::fprintf(stderr, "gap %.1f ms (%.1f ms of it on the CPU) at %.3f s\n", gaps.back(), cpu - lastCpu,
                         double(now) / 1e9);
        last = now;
        lastCpu = cpu;
    });
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    sampler.setInterval(int(velt::synthetic::kTickMs));
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        s.trend->addSample(velt::synthetic::sample(s.startMs, *s.tick));
        if (s.traffic)
            for (const velt::link::FrameEvent& f : velt::synthetic::frames(s.startMs, *s.tick))
                s.traffic->addFrame(f);
        ++*s.tick;
        ++run.samples;
    });
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    const int redrawsBefore = s.trend->redrawCount();
    const int engineBefore = s.engineSamples ? *s.engineSamples : 0;
    const double cpuStart = cpuSeconds();
    const double serverStart = processCpuSeconds(s.serverPid);
    const int chartPaints = s.charts->paints, chartLayouts = s.charts->layouts, trafficPaints = s.trafficList->paints;
    const double chartPixels = s.charts->pixels, trafficPixels = s.trafficList->pixels;
    clock.start();
    if (heartbeat) {
        lastCpu = threadCpuMs();
        beat.start();
    }
    if (!s.engineSamples)
        sampler.start();
    loop.exec();
    beat.stop();
    sampler.stop();
    run.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    run.cpuSeconds = cpuSeconds() - cpuStart;
    run.serverCpuSeconds = processCpuSeconds(s.serverPid) - serverStart;
    run.chartPaints = s.charts->paints - chartPaints;
    run.chartPixels = s.charts->pixels - chartPixels;
    run.chartLayouts = s.charts->layouts - chartLayouts;
    run.trafficPaints = s.trafficList->paints - trafficPaints;
    run.trafficPixels = s.trafficList->pixels - trafficPixels;
    run.redraws = s.trend->redrawCount() - redrawsBefore;
    if (s.engineSamples)
        run.samples = *s.engineSamples - engineBefore;
    run.heartbeats = gaps.size();
    run.busiestMs = busiestMs;
    if (!gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        run.longestMs = gaps.back();
        run.p99Ms = gaps[std::min(gaps.size() - 1, std::size_t(0.99 * double(gaps.size())))];
    }
    return run;
}

void report(const char* what, const Run& r)
{
    std::printf("%s\n", what);
    std::printf("  live samples             %d in %.1f s, %d redraws\n", r.samples, r.wallSeconds, r.redraws);
    if (r.heartbeats > 0)
    {
        std::printf("  longest event-loop stall %.1f ms (99th percentile gap %.1f ms, %zu heartbeats)\n", r.longestMs,
                    r.p99Ms, r.heartbeats);
        std::printf("  longest busy stretch     %.1f ms of the thread's CPU time between two heartbeats\n", r.busiestMs);
    }
    std::printf("  CPU time                 %.3f s, %.2f %% of one core\n", r.cpuSeconds,
                100.0 * r.cpuSeconds / r.wallSeconds);
    if (r.serverCpuSeconds > 0 || r.chartPaints > 0)
        std::printf("  X server CPU time        %.3f s, %.2f %% of one core\n", r.serverCpuSeconds,
                    100.0 * r.serverCpuSeconds / r.wallSeconds);
    if (r.redraws > 0)
        std::printf("  per redraw               %.1f chart paints (%.0f kpixels), %.1f chart layouts\n",
                    double(r.chartPaints) / r.redraws, r.chartPixels / 1000 / r.redraws,
                    double(r.chartLayouts) / r.redraws);
    if (r.trafficPaints > 0)
        std::printf("  traffic list             %d paints, %.0f kpixels each\n", r.trafficPaints,
                    r.trafficPixels / 1000 / r.trafficPaints);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    double seconds = 30;
    double cpuRun = 0;
    bool withTraffic = false;
    bool withSim = false;
    bool showTrend = true;
    qint64 serverPid = 0;
    velt::windows::TrendWindow::Span span = velt::windows::TrendWindow::Span::OneHour;
    const QStringList args = QApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
            seconds = std::max(1.0, args[++i].toDouble());
        } else if (args[i] == QLatin1String("--cpu") && i + 1 < args.size()) {
            cpuRun = std::max(1.0, args[++i].toDouble());
        } else if (args[i] == QLatin1String("--traffic")) {
            withTraffic = true;
        } else if (args[i] == QLatin1String("--no-trend")) {
            showTrend = false;
        } else if (args[i] == QLatin1String("--xserver-pid") && i + 1 < args.size()) {
            serverPid = args[++i].toLongLong();
        } else if (args[i] == QLatin1String("--sim")) {
            withSim = true;
        } else if (args[i] == QLatin1String("--span") && i + 1 < args.size()) {
            const QString v = args[++i];
            span = v == QLatin1String("1min")    ? velt::windows::TrendWindow::Span::OneMinute
                   : v == QLatin1String("10min") ? velt::windows::TrendWindow::Span::TenMinutes
                   : v == QLatin1String("all")   ? velt::windows::TrendWindow::Span::All
                                                 : velt::windows::TrendWindow::Span::OneHour;
        } else {
            std::fprintf(stderr, "usage: velt-bench-trend [--seconds N] [--cpu SECONDS] [--traffic] [--no-trend] [--sim]"
                                 " [--span 1min|10min|1h|all] [--xserver-pid PID]\n");
            return 2;
        }
    }

    const double rssStart = residentMb();
    const qint64 hourTicks = 3600'000 / velt::synthetic::kTickMs;
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch() - hourTicks * velt::synthetic::kTickMs;
    qint64 tick = 0;

    velt::windows::TrendWindow trend;
    trend.setSpan(span);
    std::unique_ptr<velt::windows::TrafficWindow> traffic;
    if (withTraffic)
        traffic = std::make_unique<velt::windows::TrafficWindow>();
    const double rssWindows = residentMb();

    QElapsedTimer fill;
    fill.start();
    for (; tick < hourTicks; ++tick) {
        trend.addSample(velt::synthetic::sample(startMs, tick));
        if (traffic)
            for (const velt::link::FrameEvent& f : velt::synthetic::frames(startMs, tick))
                traffic->addFrame(f);
    }
    const double fillMs = double(fill.nsecsElapsed()) / 1e6;
    trend.resize(1100, 720);
    if (showTrend)
        trend.show();
    if (traffic)
        traffic->show();
    QElapsedTimer settle;
    settle.start();
    while (showTrend && trend.redrawCount() == 0 && settle.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (traffic)
        traffic->flushNow();
    // One redraw of the hour on its own, five times: the queries and the charts' ranges, then the
    // paint of the two charts (not the rest of the window, which a redraw leaves alone). Wall time,
    // and the thread's CPU time, which other processes on a busy machine do not inflate.
    double redrawMs = 0, redrawCpuMs = 0, paintMs = 0, paintCpuMs = 0;
    const int kRepeats = qEnvironmentVariableIntValue("TREND_REPEATS") > 0 ? qEnvironmentVariableIntValue("TREND_REPEATS") : 5;
    for (int i = 0; showTrend && i < kRepeats; ++i) {
        QElapsedTimer one;
        double cpu0 = threadCpuMs();
        one.start();
        trend.redrawNow();
        redrawMs += double(one.nsecsElapsed()) / 1e6 / kRepeats;
        redrawCpuMs += (threadCpuMs() - cpu0) / kRepeats;
        cpu0 = threadCpuMs();
        one.restart();
        for (QChartView* view : trend.findChildren<QChartView*>())
            view->viewport()->repaint();
        paintMs += double(one.nsecsElapsed()) / 1e6 / kRepeats;
        paintCpuMs += (threadCpuMs() - cpu0) / kRepeats;
    }
    const double rssHour = residentMb();

    std::printf("velt-bench-trend: %s span, %lld samples of history%s\n",
                span == velt::windows::TrendWindow::Span::OneHour ? "1 h" : "chosen", static_cast<long long>(hourTicks),
                traffic ? ", traffic monitor open" : "");
    std::printf("  history fill             %.0f ms for %lld samples\n", fillMs, static_cast<long long>(hourTicks));
    double queryCpuMs = threadCpuMs();
    for (int i = 0; i < kRepeats; ++i)
        (void)trend.history().queryMany((1u << velt::monitor::kTrendChannels) - 1, trend.shownFromMs(), trend.shownToMs(), 365);
    queryCpuMs = (threadCpuMs() - queryCpuMs) / kRepeats;
    std::printf("  one redraw               %.1f ms (CPU %.1f ms, of which %.1f ms the 24 lines' queries)\n", redrawMs,
                redrawCpuMs, queryCpuMs);
    std::printf("  its paint                %.1f ms (CPU %.1f ms); one redraw every %d ms\n", paintMs, paintCpuMs,
                trend.redrawIntervalMs());

    // A live module: velt-sim on a pseudo-terminal, the engine polling it, the recorder on.
    QProcess sim;
    QTemporaryDir recordDir;
    velt::monitor::Recorder recorder;
    velt::link::Line simLine;
    velt::monitor::Sampler engine(simLine);
    int engineSamples = 0;
    int observer = -1;
    if (withSim) {
        sim.start(QStringLiteral(VELT_SIM_BINARY), {QStringLiteral("--pty"), QStringLiteral("--quiet")});
        QString device;
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (device.isEmpty() && waited.elapsed() < 10000 && sim.state() != QProcess::NotRunning) {
            sim.waitForReadyRead(100);
            out += sim.readAllStandardOutput();
            for (const QByteArray& line : out.split('\n'))
                if (line.startsWith("PTY "))
                    device = QString::fromLocal8Bit(line.mid(4).trimmed());
        }
        if (device.isEmpty()) {
            std::fprintf(stderr, "velt-bench-trend: velt-sim gave no pseudo-terminal\n");
            return 1;
        }
        velt::link::setPortMapping(1, device);
        QString error;
        if (!recorder.start(recordDir.filePath(QStringLiteral("run.csv")), velt::monitor::Recorder::Mode::Truncate, &error)) {
            std::fprintf(stderr, "velt-bench-trend: %s\n", qPrintable(error));
            return 1;
        }
        QObject::connect(&engine, &velt::monitor::Sampler::sampled, &trend, [&](const velt::monitor::Sample& sample) {
            trend.addSample(sample);
            ++engineSamples;
        });
        QObject::connect(&engine, &velt::monitor::Sampler::sampled, &recorder, &velt::monitor::Recorder::record);
        if (traffic)
            observer = simLine.addFrameObserver([&](const velt::link::FrameEvent& f) { traffic->addFrame(f); });
        const velt::monitor::StartResult started = engine.start(velt::monitor::EngineSettings{});
        if (!started.ok()) {
            std::fprintf(stderr, "velt-bench-trend: the engine did not start: %s\n", qPrintable(started.message));
            return 1;
        }
        std::printf("  live module              velt-sim on %s, recorder writing %s\n", qPrintable(device),
                    qPrintable(recorder.filePath()));
    }

    // Let the events the measurements above left behind (layouts, paints) and the engine's start
    // settle before the clock runs.
    {
        QEventLoop settleLoop;
        QTimer::singleShot(1000, &settleLoop, &QEventLoop::quit);
        settleLoop.exec();
    }

    PaintCounter charts, trafficList;
    for (QChartView* view : trend.findChildren<QChartView*>()) {
        charts.watch(view->viewport());
        QObject::connect(view->chart(), &QChart::plotAreaChanged, &charts, [&charts] { ++charts.layouts; });
    }
    if (traffic)
        trafficList.watch(traffic->view()->viewport());
    const Setup setup{&trend, &charts, &trafficList, serverPid, traffic.get(), startMs, &tick,
                      withSim ? &engineSamples : nullptr};
    const Run stall = live(setup, seconds, true);
    report(withSim ? "trend window open, velt-sim sampled by the engine, recorder on (with the 5 ms heartbeat):"
                   : "trend window open, live samples every 300 ms (with the 5 ms heartbeat):",
           stall);
    Run cpu;
    if (cpuRun > 0) {
        cpu = live(setup, cpuRun, false);
        report("the same without the heartbeat (CPU):", cpu);
    }

    if (withSim) {
        engine.stopNow();
        if (observer >= 0)
            simLine.removeFrameObserver(observer);
        recorder.stop();
        std::printf("  recorder                 %lld rows written\n", static_cast<long long>(recorder.rowsWritten()));
        sim.terminate();
        sim.waitForFinished(5000);
        simLine.close();
    }

    // A whole day more of history: the memory must not move.
    const qint64 dayTicks = 24 * hourTicks;
    for (qint64 end = tick + dayTicks; tick < end; ++tick)
        trend.addSample(velt::synthetic::sample(startMs, tick));
    trend.redrawNow();
    trend.repaint();
    const double rssDay = residentMb();

    std::printf("memory\n");
    std::printf("  resident at start        %.1f MB\n", rssStart);
    std::printf("  windows created          %.1f MB\n", rssWindows);
    std::printf("  after 1 h of history     %.1f MB\n", rssHour);
    std::printf("  after 25 h of history    %.1f MB\n", rssDay);
    std::printf("  history store            %zu bytes (%zu samples at full resolution, %zu buckets of %lld s)\n",
                trend.history().memoryBytes(), trend.history().recentCount(), trend.history().bucketCount(),
                static_cast<long long>(trend.history().bucketWidthMs() / 1000));
    // On a busy machine the wall-clock gap also holds the time other processes had the CPU; the
    // busiest turn is what the window itself cost one turn of the loop.
    std::printf("goal: longest stall under %.0f ms: %s (wall clock), %s (the busiest turn's CPU time)\n", kStallGoalMs,
                stall.longestMs < kStallGoalMs ? "met" : "NOT met", stall.busiestMs < kStallGoalMs ? "met" : "NOT met");
    if (cpuRun > 0) {
        const double share = 100.0 * cpu.cpuSeconds / cpu.wallSeconds;
        std::printf("goal: CPU under %.0f %% of one core: %s\n", kCpuGoalPercent, share < kCpuGoalPercent ? "met" : "NOT met");
    }
    return 0;
}
