// Opens a recording in the trend window as "打开记录…" and velt --open do, offscreen: the file read
// into the look-back window's history, the alarm file beside it when there is one, and the first
// redraw of both charts. Prints the times and the peak memory of the process.
//
//   velt-bench-open-trend FILE     (make FILE with velt-bench-open-recording ROWS FILE)
#include "windows/trendwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sys/resource.h>

#include <cstdio>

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: velt-bench-open-trend FILE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    velt::windows::TrendWindow window;
    window.show();
    const long before = peakKiB();
    QElapsedTimer clock;
    clock.start();
    QString message;
    if (!window.openRecording(path, &message)) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return 1;
    }
    const qint64 read = clock.elapsed();
    window.redrawNow();
    const qint64 drawn = clock.elapsed();
    window.grab(); // the first paint
    const qint64 painted = clock.elapsed();
    std::printf("%s, %.1f MB: read %lld ms, first redraw %lld ms, painted %lld ms in all; peak memory %.1f MB "
                "(%.1f MB before opening), history %.1f MB, %zu alarm periods%s%s\n",
                qPrintable(QFileInfo(path).fileName()), QFileInfo(path).size() / 1e6, static_cast<long long>(read),
                static_cast<long long>(drawn - read), static_cast<long long>(painted), peakKiB() / 1024.0,
                before / 1024.0, window.history().memoryBytes() / 1e6,
                window.shadedPeriods(true).size() + window.shadedPeriods(false).size(),
                message.isEmpty() ? "" : "; ", qPrintable(message));
    return 0;
}
