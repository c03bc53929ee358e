// Several modules on one line: the period each module is actually served at, against the wire's
// own limit, and the CPU and memory it costs.
//
// Starts velt-sim serving --modules N addresses (1..N) on a pseudo-terminal at --baud, samples
// them all with the multi-module sampler for --seconds, and prints per module the achieved live
// period, the wire's limit for one round (every request and answer on the wire with the
// 3.5-character silences), the process's CPU per module and its resident memory. --dead K adds
// K addresses no module answers (swept first, then offline: one probe every 5 s for all of them).
// --warmup W: seconds before the measurement (long enough for the dead ones to go offline);
// the longest wait of a live module during it is printed too.
//
//   velt-bench-multidrop --sim PATH [--modules 8] [--dead 0] [--baud 9600] [--seconds 60] [--warmup 5]
#include "link/line.h"
#include "link/qtserialbackend.h"
#include "link/serialport.h"
#include "monitor/sampler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <map>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString simPath;
    int modules = 8;
    int dead = 0;
    int baud = 9600;
    int seconds = 60;
    int warmUpSeconds = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--sim"))
            simPath = args[i + 1];
        else if (args[i] == QLatin1String("--modules"))
            modules = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--dead"))
            dead = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--baud"))
            baud = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--warmup"))
            warmUpSeconds = args[i + 1].toInt();
    }
    if (simPath.isEmpty() || modules < 1 || modules + dead > 247) {
        std::fprintf(stderr, "usage: velt-bench-multidrop --sim PATH [--modules N] [--dead K] [--baud B] [--seconds S] [--warmup W]\n");
        return 2;
    }
    QTemporaryDir dir;
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(simPath, {QStringLiteral("--pty"), QStringLiteral("--quiet"), QStringLiteral("--address"),
                        QStringLiteral("1-%1").arg(modules), QStringLiteral("--baud"), QString::number(baud)});
    QString device;
    while (device.isEmpty() && sim.waitForReadyRead(10000))
        while (sim.canReadLine()) {
            const QString line = QString::fromUtf8(sim.readLine()).trimmed();
            if (line.startsWith(QLatin1String("PTY ")))
                device = line.mid(4).trimmed();
        }
    if (device.isEmpty()) {
        std::fprintf(stderr, "velt-sim did not name its device\n");
        return 1;
    }
    setPortMapping(1, device);
    Line line(std::make_unique<QtSerialBackend>());
    if (!line.open(0, baud, 0))
        return 1;
    std::vector<uint8_t> addresses;
    for (int a = 1; a <= modules + dead; ++a)
        addresses.push_back(static_cast<uint8_t>(a));
    Sampler sampler(line, addresses);
    std::map<int, std::vector<qint64>> live; // per module, when its live answers came (ms)
    std::map<int, qint64> firstAnswer, lastAnswer, longestWait; // during the warm-up
    QElapsedTimer clock;
    clock.start();
    const qint64 warmUpMs = qint64(warmUpSeconds) * 1000;
    QObject::connect(&sampler, &Sampler::sampled, [&](const Sample& s) {
        if (s.outcome != SampleOutcome::Decoded)
            return;
        const qint64 now = clock.elapsed();
        if (!firstAnswer.count(s.address))
            firstAnswer[s.address] = now;
        else
            longestWait[s.address] = std::max(longestWait[s.address], now - lastAnswer[s.address]);
        lastAnswer[s.address] = now;
        if (s.hasLive && s.kind == SampleKind::Live && now >= warmUpMs)
            live[s.address].push_back(now);
    });
    const long rssBefore = residentKb();
    double cpuStart = 0;
    QTimer::singleShot(warmUpMs, [&] { cpuStart = cpuSeconds(); });
    QTimer::singleShot(warmUpMs + seconds * 1000, &app, &QCoreApplication::quit);
    sampler.start();
    app.exec();
    const double cpu = cpuSeconds() - cpuStart;
    sampler.stop();
    line.close();
    sim.terminate();
    sim.waitForFinished(5000);

    // A live answer: address, function, byte count, two bytes a register, CRC.
    const double limit = roundWireTimeMs(modules, 5 + 2 * kLiveBlock.quantity, baud, false);
    std::printf("%d modules answering, %d dead, %d baud, %d s measured after %lld s warm-up\n", modules, dead, baud,
                seconds, warmUpMs / 1000);
    std::printf("wire limit for one round of %d live exchanges: %.1f ms (the 300 ms period when below it)\n", modules, limit);
    double sum = 0;
    for (int a = 1; a <= modules; ++a) {
        const auto& t = live[a];
        const double period = t.size() > 1 ? double(t.back() - t.front()) / double(t.size() - 1) : 0.0;
        sum += period;
        std::printf("  module %d: %zu live samples, period %.1f ms; first answer after %lld ms, longest wait %lld ms\n", a,
                    t.size(), period, firstAnswer.count(a) ? firstAnswer[a] : -1LL, longestWait[a]);
    }
    const double mean = sum / modules;
    const double goal = std::max(300.0, limit);
    std::printf("mean live period %.1f ms; against max(300 ms, wire limit) = %.1f ms: %+.1f %%\n", mean, goal,
                100.0 * (mean - goal) / goal);
    std::printf("CPU %.3f s in %d s: %.2f %% of one core, %.3f %% per module\n", cpu, seconds, 100.0 * cpu / seconds,
                100.0 * cpu / seconds / (modules + dead));
    std::printf("resident %ld kB before sampling, %ld kB after\n", rssBefore, residentKb());
    return 0;
}
