// The trend window's look back at a recording: velt's own file with its alarm file, velt-cli's
// monitor --csv output, a damaged file and a foreign one, through "打开记录…" as a user opens them.
#include "monitor/csvformat.h"
#include "monitor/recorder.h"
#include "windows/dialogbuilder.h"
#include "windows/trendwindow.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::windows;

namespace {

constexpr qint64 kStart = 1'750'000'000'000;
constexpr qint64 kTick = 300;

Sample live(qint64 tick)
{
    Sample s;
    s.timeMs = kStart + tick * kTick;
    s.outcome = SampleOutcome::Decoded;
    s.kind = SampleKind::Live;
    s.hasLive = true;
    for (int c = 0; c < kTempChannels; ++c) {
        s.temperatures[std::size_t(c)].raw = static_cast<int16_t>(200 + tick + c);
        s.temperatures[std::size_t(c)].alarmEnabled = true;
    }
    for (int a = 0; a < kAnalogChannels; ++a)
        s.analog[std::size_t(a)].raw = static_cast<int16_t>(4000 + 10 * tick);
    return s;
}

Sample timeout(qint64 tick)
{
    Sample s;
    s.timeMs = kStart + tick * kTick;
    s.outcome = SampleOutcome::Timeout;
    s.blanksValues = true;
    return s;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// 100 ticks, a time-out at tick 40; T1 is marked above its warning value from tick 60 on.
QByteArray rows(int count = 100)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        Sample s = i == 40 ? timeout(i) : live(i);
        if (i >= 60)
            s.temperatures[0].aboveWarning = true;
        bytes += csv::row(s).toUtf8();
    }
    return bytes;
}

struct Opened {
    TrendWindow* window = nullptr;
    QStringList messages;
};

// "打开记录…" clicked in `parent`, answering the file chooser with `path`; the file is read on a
// worker, so this waits until a window opened or a message said why not.
Opened openByButton(TrendWindow& parent, const QString& path)
{
    Opened o;
    windows::setMessageBoxHook([&o](QWidget*, const QString& text) { o.messages << text; });
    TrendWindow::setRecordingChooser([path](QWidget*) { return path; });
    const QMetaObject::Connection opened = QObject::connect(&parent, &TrendWindow::recordingWindowOpened,
                                                            [&o](TrendWindow* w) { o.window = w; });
    QTest::mouseClick(parent.findChild<QPushButton*>(QStringLiteral("openRecording")), Qt::LeftButton);
    const QDeadlineTimer deadline(30000);
    while (parent.isLoadingRecording() && !deadline.hasExpired())
        QTest::qWait(10);
    QCoreApplication::processEvents(); // what the worker's end queued: the window or the message
    QObject::disconnect(opened);
    TrendWindow::setRecordingChooser(nullptr);
    windows::setMessageBoxHook(nullptr);
    return o;
}

} // namespace

class TestTrendLookBack : public QObject {
    Q_OBJECT
private slots:
    // velt's own recording and its alarm file, as the recorder writes them.
    void opensVeltsRecordingWithTheAlarmsBesideIt()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.csv"));
        Recorder recorder;
        QString error;
        QVERIFY2(recorder.start(path, Recorder::Mode::Truncate, &error), qPrintable(error));
        for (int i = 0; i < 100; ++i)
            recorder.record(i == 40 ? timeout(i) : live(i));
        const AlarmChannel t4{false, 3};
        const AlarmChannel a2{true, 1};
        recorder.recordTransitions({AlarmTransition{kStart + 10 * kTick, 1, t4, AlarmKind::TemperatureHigh, AlarmEvent::Raised, 21.5, 21.0, -1},
                                    AlarmTransition{kStart + 30 * kTick, 1, a2, AlarmKind::AnalogHigh, AlarmEvent::Raised, 4.3, 4.25, -1}});
        recorder.recordTransitions({AlarmTransition{kStart + 20 * kTick, 1, t4, AlarmKind::TemperatureHigh, AlarmEvent::Cleared, 20.9, 21.0, 3000}});
        recorder.stop();

        TrendWindow live;
        const Opened o = openByButton(live, path);
        QVERIFY(o.window);
        QVERIFY2(o.messages.isEmpty(), qPrintable(o.messages.join('\n')));
        TrendWindow& w = *o.window;
        QVERIFY(w.isVisible());
        QVERIFY(w.isLookBack());
        QVERIFY(w.windowTitle().contains(QStringLiteral("night.csv")));
        QCOMPARE(w.span(), TrendWindow::Span::All);
        w.redrawNow();
        QCOMPARE(w.history().firstTimeMs(), kStart);
        QCOMPARE(w.history().lastTimeMs(), kStart + 99 * kTick);
        QCOMPARE(w.plotted(0).size(), std::size_t(2)); // the time-out is a gap
        QCOMPARE(w.valueAt(0, kStart + 50 * kTick), std::optional<double>(25.0));
        // The alarm file's periods, and the limits it named as lines.
        QCOMPARE(w.shadedPeriods(true), (std::vector<AlarmPeriod>{{t4, AlarmKind::TemperatureHigh, kStart + 10 * kTick, kStart + 20 * kTick}}));
        QCOMPARE(w.shadedPeriods(false), (std::vector<AlarmPeriod>{{a2, AlarmKind::AnalogHigh, kStart + 30 * kTick, kStart + 99 * kTick}}));
        QCOMPARE(w.channelWarningLine(3), std::optional<double>(21.0));
        QVERIFY(!w.channelWarningLine(0));
        QCOMPARE(w.upperLimitLine(1), std::optional<double>(4.25));
        QVERIFY(!w.upperLimitLine(0));
        // Zoom, markers and the PNG as in the live window.
        w.setMarker(1, kStart + 10 * kTick);
        w.setMarker(2, kStart + 30 * kTick);
        QVERIFY2(w.markerText().contains(QStringLiteral("6.000")) && w.markerText().contains(QStringLiteral("T1 +2.0℃")),
                 qPrintable(w.markerText()));
        QVERIFY(w.exportPng(dir.filePath(QStringLiteral("night.png"))));
        QVERIFY(QImage(dir.filePath(QStringLiteral("night.png"))).width() > 100);
        // The live window is left as it was.
        QVERIFY(!live.isLookBack());
        QVERIFY(live.history().isEmpty());
    }

    // velt-cli monitor --csv: the same rows without the byte-order mark, and no alarm file: the
    // module's marks in the file give the alarm periods.
    void opensVeltCliOutputWithAlarmsFromTheMarks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cli.csv"));
        writeFile(path, csv::header().toUtf8() + rows());
        TrendWindow parent;
        const Opened o = openByButton(parent, path);
        QVERIFY(o.window);
        QVERIFY(o.messages.isEmpty());
        o.window->redrawNow();
        QCOMPARE(o.window->history().lastTimeMs(), kStart + 99 * kTick);
        QCOMPARE(o.window->shadedPeriods(true),
                 (std::vector<AlarmPeriod>{{{false, 0}, AlarmKind::TemperatureHigh, kStart + 60 * kTick, kStart + 99 * kTick}}));
        QVERIFY(o.window->findChild<QLabel*>(QStringLiteral("status"))->text().contains(QStringLiteral("100")));
    }

    // A damaged file says which line and shows what precedes it; a foreign file or a missing one
    // opens nothing and says why.
    void damagedAndForeignFilesSayWhichLine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("said");
        QTest::addColumn<qint64>("lastTick");
        const QByteArray head = "\xEF\xBB\xBF" + csv::header().toUtf8();
        QTest::newRow("cut at row 31") << head + rows(30) + "2026-12-17T14:30:00.000+01:00,ok,li" + rows(5) << true
                                       << QStringLiteral("第 32 行") << qint64(29);
        QTest::newRow("text in a value") << head + rows(50).replace(",23.0,", ",abc,") << true << QStringLiteral("第 ") << qint64(-1);
        QTest::newRow("foreign") << QByteArray("name,age\r\nada,36\r\n") << false << QStringLiteral("第 1 行") << qint64(-1);
        QTest::newRow("empty") << QByteArray() << false << QStringLiteral("文件是空的") << qint64(-1);
    }

    void damagedAndForeignFilesSayWhichLine()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, opens);
        QFETCH(QString, said);
        QFETCH(qint64, lastTick);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.csv"));
        writeFile(path, bytes);
        TrendWindow parent;
        const Opened o = openByButton(parent, path);
        QCOMPARE(bool(o.window), opens);
        QCOMPARE(o.messages.size(), 1);
        QVERIFY2(o.messages[0].contains(said) && o.messages[0].contains(QStringLiteral("bad.csv")), qPrintable(o.messages[0]));
        if (lastTick >= 0)
            QCOMPARE(o.window->history().lastTimeMs(), kStart + lastTick * kTick);
    }

    void aMissingFileSaysSo()
    {
        TrendWindow parent;
        const Opened o = openByButton(parent, QStringLiteral("/nonexistent-velt/x.csv"));
        QVERIFY(!o.window);
        QCOMPARE(o.messages.size(), 1);
        QVERIFY2(o.messages[0].contains(QStringLiteral("/nonexistent-velt/x.csv")), qPrintable(o.messages[0]));
        QVERIFY2(o.messages[0].contains(QStringLiteral("文件不存在")), qPrintable(o.messages[0]));
    }

    // What is no recording is refused before it is read, each with its reason; a file with a
    // heading alone says so instead of ending the sentence at a colon.
    void whatIsNoRecordingSaysWhy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("a device") << QStringLiteral("device") << QStringLiteral("这是一个设备，不是记录文件");
        QTest::newRow("a FIFO") << QStringLiteral("fifo") << QStringLiteral("这是一个管道（FIFO），不是记录文件");
        QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("这是一个文件夹，不是记录文件");
        QTest::newRow("a heading alone") << QStringLiteral("heading") << QStringLiteral("无法打开记录 run.csv：只有标题行，没有数据行");
    }

    void whatIsNoRecordingSaysWhy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("run.csv"));
        if (kind == QLatin1String("device"))
            path = QStringLiteral("/dev/zero");
        else if (kind == QLatin1String("fifo"))
            QVERIFY(::mkfifo(path.toLocal8Bit().constData(), 0600) == 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else
            writeFile(path, "\xEF\xBB\xBF" + csv::header().toUtf8());
        TrendWindow parent;
        QElapsedTimer clock;
        clock.start();
        const Opened o = openByButton(parent, path);
        QVERIFY(!o.window);
        QCOMPARE(o.messages.size(), 1);
        QVERIFY2(o.messages[0].contains(said), qPrintable(o.messages[0]));
        QVERIFY(clock.elapsed() < 20000); // at once in practice; nothing waits for a writer or an end
    }
};

QTEST_MAIN(TestTrendLookBack)
#include "tst_trendlookback.moc"
