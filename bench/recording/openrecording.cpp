// Opens a day's recording as the trend window's look back does: writes ROWS rows (default a day
// at the 300 ms tick, 288,000) with the recorder's own row functions into a file, then reads it
// back into a trend history that keeps every row, and prints the time and the peak memory.
//
//   velt-bench-open-recording [ROWS] [FILE]
#include "monitor/csvformat.h"
#include "monitor/history.h"
#include "monitor/recordingreader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 288'000;
    QTemporaryDir dir;
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("day.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        file.write("\xEF\xBB\xBF");
        file.write(csv::header().toUtf8());
        Sample s;
        s.outcome = SampleOutcome::Decoded;
        s.kind = SampleKind::Live;
        s.hasLive = true;
        for (qint64 i = 0; i < rows; ++i) {
            s.timeMs = 1'797'500'000'000 + i * 300;
            for (int c = 0; c < kTempChannels; ++c) {
                s.temperatures[c].raw = int16_t(250 + 50 * std::sin(i / 500.0 + c));
                s.temperatures[c].alarmEnabled = true;
                s.temperatures[c].aboveWarning = s.temperatures[c].raw > 280;
            }
            for (int a = 0; a < kAnalogChannels; ++a)
                s.analog[a].raw = int16_t(12000 + 6000 * std::sin(i / 700.0 + a));
            s.txCount = uint32_t(i);
            s.rxCount = uint32_t(i);
            file.write(csv::row(s).toUtf8());
        }
    }
    const long before = peakKiB();
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    TrendHistory history(static_cast<std::size_t>(rows));
    const RecordingReadResult result = readRecording(file, [&](const RecordingRow& r) {
        if (r.live || r.silent)
            history.add(r.timeMs, r.raw, r.valid);
    });
    const qint64 ms = clock.elapsed();
    std::printf("rows %lld (%lld live), %.1f MB file: read in %lld ms; peak memory %.1f MB (%.1f MB before reading), "
                "history %.1f MB; %s\n",
                static_cast<long long>(result.rows), static_cast<long long>(result.liveRows), file.size() / 1e6,
                static_cast<long long>(ms), peakKiB() / 1024.0, before / 1024.0, history.memoryBytes() / 1e6,
                result.complete ? "complete" : qPrintable(result.error));
    return result.complete ? 0 : 1;
}
