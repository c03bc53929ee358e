// Reading recordings back: rows written by the recorder's own functions come back with their
// times, values, gaps and marks; damaged and foreign files stop at the line named, keeping what
// came before.
#include "monitor/csvformat.h"
#include "monitor/recordingreader.h"
#include "monitor/alarms.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;

namespace {

constexpr qint64 kStart = 1'797'500'000'000; // 2026-12-17, some time in the afternoon

// Builds a decoded live sample whose every channel has a distinct raw value: temperature c holds
// base + c and analog a holds base * 10 + a, so with base -55 temperature 15 reads -40 and analog
// 7 reads -543.
Sample live(qint64 timeMs, int16_t base)
{
    Sample s;
    s.timeMs = timeMs;
    s.outcome = SampleOutcome::Decoded;
    s.kind = SampleKind::Live;
    s.hasLive = true;
    for (int c = 0; c < kTempChannels; ++c)
        s.temperatures[c].raw = int16_t(base + c);
    for (int a = 0; a < kAnalogChannels; ++a)
        s.analog[a].raw = int16_t(base * 10 + a);
    return s;
}

// A sample carrying only a time and an outcome; kind and channels keep their defaults, which is
// how the recorder's timeout and rejected rows are produced here.
Sample silent(qint64 timeMs, SampleOutcome outcome)
{
    Sample s;
    s.timeMs = timeMs;
    s.outcome = outcome;
    return s;
}

// Writes a recording exactly as the recorder's own formatting does: the optional byte-order mark,
// the heading, then one row per sample in order.
QByteArray recording(const QList<Sample>& samples, bool bom = true)
{
    QByteArray bytes = bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += csv::header().toUtf8();
    for (const Sample& s : samples)
        bytes += csv::row(s).toUtf8();
    return bytes;
}

// The buffer gets a copy because QBuffer needs a non-const array; when rows is null the rows are
// read and counted but dropped.
RecordingReadResult read(const QByteArray& bytes, QList<RecordingRow>* rows = nullptr)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readRecording(buffer, [&](const RecordingRow& r) {
        if (rows)
            rows->append(r);
    });
}

} // namespace

class TestRecordingReader : public QObject {
    Q_OBJECT
private slots:
    void rowsComeBackAsRecorded()
    {
        Sample first = live(kStart, -55);
        first.temperatures[0].alarmEnabled = true;
        first.temperatures[0].aboveWarning = true;
        first.temperatures[1].aboveWarning = true; // marked, but its alarm is not enabled
        first.temperatures[3].invalid = true;
        // Analog 4 and 5 differ only in their last flag, which decides the byte their alarm bit
        // lands in: channel 4 goes to the upper byte (bit 4 + 8), channel 5 to the lower (bit 5).
        first.analog[4] = {3210, "", "", true, true, true};
        first.analog[5] = {21000, "", "", true, true, false};
        Sample config = silent(kStart + 100, SampleOutcome::Decoded);
        config.kind = SampleKind::Config;
        const QList<Sample> samples{config, first, silent(kStart + 300, SampleOutcome::Timeout),
                                    silent(kStart + 600, SampleOutcome::Rejected), live(kStart + 900, 300)};
        for (bool bom : {true, false}) {
            QList<RecordingRow> rows;
            const RecordingReadResult r = read(recording(samples, bom), &rows);
            QVERIFY2(r.complete, qPrintable(r.error));
            QCOMPARE(r.rows, 5);
            QCOMPARE(r.liveRows, 2);
            QCOMPARE(rows.size(), 5);
            // The config row is counted among the rows but is neither live nor silent, which is
            // why liveRows is 2 of 5.
            QVERIFY(!rows[0].live && !rows[0].silent);
            const RecordingRow& a = rows[1];
            QCOMPARE(a.line, 3);
            QCOMPARE(a.timeMs, kStart);
            QVERIFY(a.live);
            QCOMPARE(a.raw[0], int16_t(-55));
            QCOMPARE(a.raw[15], int16_t(-40));
            // Analog values sit after the temperatures in raw; index kTempChannels + 4 is the
            // overridden 3210, not the 4 * 10 pattern.
            QCOMPARE(a.raw[kTempChannels + 4], int16_t(3210));
            QCOMPARE(a.raw[kTempChannels + 7], int16_t(-543));
            // One bit per channel, temperatures first; only sensor 3 is missing, since it was
            // marked invalid.
            QCOMPARE(a.valid, 0x00FFFFFFu & ~(1u << 3)); // the invalid sensor has no value
            QCOMPARE(a.invalid, uint16_t(1u << 3));
            // Temperature 1 was marked above warning but has no alarm enabled, so only temperature
            // 0 is reported high.
            QCOMPARE(a.temperatureHigh, uint16_t(1u << 0));
            QCOMPARE(a.analogAlarm, uint16_t((1u << (4 + 8)) | (1u << 5)));
            QVERIFY(rows[2].silent && rows[3].silent && rows[2].valid == 0);
            QCOMPARE(rows[4].timeMs, kStart + 900);
            // The second live sample has base 300, so temperature 2 is 302.
            QCOMPARE(rows[4].raw[2], int16_t(302));
        }
    }

    void secondHeadingOfAnAppendedRecordingIsSteppedOver()
    {
        QByteArray bytes = recording({live(kStart, 1)});
        bytes += csv::header().toUtf8() + csv::row(live(kStart + 300, 2)).toUtf8();
        QList<RecordingRow> rows;
        const RecordingReadResult r = read(bytes, &rows);
        QVERIFY2(r.complete, qPrintable(r.error));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].line, 4);
    }

    void damagedFilesStopAtTheLineNamed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("errorLine");
        QTest::addColumn<int>("rowsBefore");
        QTest::addColumn<QString>("words");
        const QByteArray good = recording({live(kStart, 1), live(kStart + 300, 2)});
        const QByteArray row = csv::row(live(kStart + 600, 3)).toUtf8();
        QTest::newRow("a foreign file") << QByteArray("name,value\r\nx,1\r\n") << 1 << 0 << "velt";
        // Half a row with no line end, so the reader reaches the end of the input partway through
        // a row's fields.
        QTest::newRow("a row cut short (a kill while writing)") << good + row.left(row.size() / 2) << 4 << 2 << "字段";
        QTest::newRow("a time that is none")
            << good + QByteArray(row).replace("2026-12", "2026/12") << 4 << 2 << "不是时间";
        QTest::newRow("a value that is none") << good + QByteArray(row).replace(",0.3,", ",0.3x,") << 4 << 2 << "不是数值";
        QTest::newRow("an unknown status") << good + QByteArray(row).replace(",ok,", ",fine,") << 4 << 2 << "fine";
        QTest::newRow("an unclosed quote") << good + QByteArray("\"2026-12-17") << 4 << 2 << "引号";
        // Hostile files stop early instead of being read whole: a line far longer than any row,
        // and a sea of blank lines.
        QTest::newRow("a line longer than any row") << good + QByteArray(kMaxRecordingLineBytes + 10, 'x') + "\n" << 4 << 2 << "KB";
        // No line end at all: the cap must trip while the first line is still being read, before
        // any row exists.
        QTest::newRow("one long line, no line end") << QByteArray(3 * kMaxRecordingLineBytes, ',') << 1 << 0 << "KB";
        QTest::newRow("blank lines without end") << good + QByteArray(kMaxBlankLines + 5, '\n') + row << 3 + kMaxBlankLines << 2
                                                 << "空行";
    }
    // Rows handed to the callback before the failure must match the count in the result, so
    // nothing read before the bad line is lost or doubled.
    void damagedFilesStopAtTheLineNamed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, errorLine);
        QFETCH(int, rowsBefore);
        QFETCH(QString, words);
        QList<RecordingRow> rows;
        const RecordingReadResult r = read(bytes, &rows);
        QVERIFY(!r.complete);
        QCOMPARE(r.errorLine, errorLine);
        QCOMPARE(r.rows, rowsBefore);
        QCOMPARE(rows.size(), rowsBefore);
        // The error must name the failing line in the reader's own wording, and must also contain
        // the case's words.
        QVERIFY2(r.error.contains(QStringLiteral("第 %1 行").arg(errorLine)), qPrintable(r.error));
        QVERIFY2(r.error.contains(words), qPrintable(r.error));
    }

    void emptyFile()
    {
        // An empty input is not complete, unlike a heading with no rows, and it still gives a
        // reason.
        const RecordingReadResult r = read(QByteArray());
        QVERIFY(!r.complete);
        QVERIFY(!r.error.isEmpty());
    }

    void aHeadingAloneSaysSo()
    {
        // Read to the end without a row: the reason is said, not left blank after a colon.
        for (const QByteArray& bytes : {recording({}), recording({}) + "\r\n\r\n"}) {
            // Complete yet with an error text: reaching the end counts as complete, and the
            // message only explains why nothing was shown.
            const RecordingReadResult r = read(bytes);
            QVERIFY(r.complete);
            QCOMPARE(r.rows, 0);
            QCOMPARE(r.error, QStringLiteral("只有标题行，没有数据行"));
        }
    }

    // Two thousand rows give the reader room to report progress several times before the end.
    void progressIsToldAndCanStopTheReading()
    {
        QList<Sample> samples;
        for (int i = 0; i < 2000; ++i)
            samples << live(kStart + 300 * i, int16_t(i % 100));
        QByteArray bytes = recording(samples);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QList<qint64> positions;
        qint64 rows = 0;
        const RecordingReadResult r = readRecording(buffer, [&](const RecordingRow&) { ++rows; }, [&](qint64 at) {
            positions << at;
            // Returning false from the progress callback cancels; the reader then reports
            // cancelled rather than complete.
            return positions.size() < 3; // the third report stops it
        });
        QVERIFY(r.cancelled);
        QVERIFY(!r.complete);
        QCOMPARE(positions.size(), 3);
        // Reported positions are byte offsets into the input that only grow, and the last one
        // falls short of the end, so reading really stopped early.
        QVERIFY(positions[0] > 0 && positions[0] < positions[1] && positions[2] < bytes.size());
        QVERIFY(rows < 2000);
        // Rows delivered before the stop are still counted in the result.
        QCOMPARE(r.rows, rows);
    }

    void linesAreCountedUpToTheCap()
    {
        // The "\r\n\n\n" adds blank lines between rows two and three; they must not be counted.
        QByteArray bytes = recording({live(kStart, 1), live(kStart + 300, 2)}) + "\r\n\n\n" + csv::row(live(kStart + 600, 3)).toUtf8();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QCOMPARE(countRecordingLines(buffer, 100), qint64(4)); // the heading and three rows; blank lines not
        // Counting leaves the device where it found it, so the same buffer can be counted again
        // and then read.
        QCOMPARE(buffer.pos(), qint64(0));
        // With a cap of 2 the count stops at the cap instead of going on to 4.
        QCOMPARE(countRecordingLines(buffer, 2), qint64(2));
        QByteArray blanks(1 << 22, '\n'); // four million blank lines: no rows to reserve
        QBuffer sea(&blanks);
        sea.open(QIODevice::ReadOnly);
        // Four million blank lines hold no rows, so the count is 0 even with a large cap, and
        // blank lines do not count towards it.
        QCOMPARE(countRecordingLines(sea, 1'000'000), qint64(0));
        // A progress callback that returns false makes the count give up and return -1.
        QCOMPARE(countRecordingLines(buffer, 100, [](qint64) { return false; }), qint64(-1));
    }

    void onlyRegularFilesAreOpened_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("words");
        QTest::newRow("a device that never ends") << QStringLiteral("/dev/zero") << QStringLiteral("设备");
        QTest::newRow("a folder") << QStringLiteral("/tmp") << QStringLiteral("文件夹");
        QTest::newRow("nothing there") << QStringLiteral("/nonexistent/velt.csv") << QStringLiteral("不存在");
    }
    void onlyRegularFilesAreOpened()
    {
        QFETCH(QString, path);
        QFETCH(QString, words);
        // An empty string means the path may be opened; otherwise the string says why not.
        const QString refusal = recordingFileRefusal(path);
        QVERIFY2(refusal.contains(words), qPrintable(refusal));
    }

    void aPipeIsRefusedWithoutWaitingForAWriter()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("run.csv"));
        // Opening a FIFO for reading blocks until a writer appears, so the refusal must come from
        // inspecting the path, not from opening it.
        QVERIFY(::mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
        QVERIFY2(recordingFileRefusal(fifo).contains(QStringLiteral("管道")), qPrintable(recordingFileRefusal(fifo)));
        const QString file = dir.filePath(QStringLiteral("good.csv"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(recording({live(kStart, 1)}));
        f.close();
        // A regular file holding a valid recording is accepted, shown by an empty refusal.
        QCOMPARE(recordingFileRefusal(file), QString());
        // A link to a regular file is one.
        QVERIFY(QFile::link(file, dir.filePath(QStringLiteral("link.csv"))));
        // The link is followed to its target, so it is judged as the regular file it points to.
        QCOMPARE(recordingFileRefusal(dir.filePath(QStringLiteral("link.csv"))), QString());
    }

    void times_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("ms");
        // All three zoned spellings name this one instant.
        const qint64 utc = QDateTime(QDate(2026, 12, 17), QTime(14, 30, 0, 123), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("UTC") << "2026-12-17T14:30:00.123Z" << true << utc;
        // 15:30 at +01:00 and 09:00 at -05:30 are both 14:30 UTC, so the offset is subtracted,
        // half hours included.
        QTest::newRow("east of Greenwich") << "2026-12-17T15:30:00.123+01:00" << true << utc;
        QTest::newRow("west, with half hours") << "2026-12-17T09:00:00.123-05:30" << true << utc;
        QTest::newRow("leap day") << "2024-02-29T00:00:00.000Z" << true
                                  << QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        // Milliseconds and a zone are both required; a time missing either is refused rather than
        // guessed.
        QTest::newRow("no milliseconds") << "2026-12-17T14:30:00Z" << false << qint64(0);
        QTest::newRow("no zone") << "2026-12-17T14:30:00.123" << false << qint64(0);
        QTest::newRow("month 13") << "2026-13-17T14:30:00.123Z" << false << qint64(0);
        QTest::newRow("letters") << "2026-12-1xT14:30:00.123Z" << false << qint64(0);
    }
    void times()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qint64, ms);
        qint64 parsed = 0;
        const QByteArray utf8 = text.toUtf8();
        // The parser takes a string_view over UTF-8 bytes and returns whether it parsed; parsed is
        // only checked on success.
        QCOMPARE(parseRecordingTime(std::string_view(utf8.constData(), utf8.size()), &parsed), ok);
        if (ok)
            QCOMPARE(parsed, ms);
    }

    // The second time lies 182 days and 1 ms later, so where a zone changes offset with the season
    // the two times carry different offsets, and the extra millisecond must survive too.
    void localTimesOfTheRecorderReadBack()
    {
        // The recorder writes local time with its offset; whatever the zone, the instant survives.
        for (qint64 t : {kStart, kStart + 182 * 86'400'000LL + 1})
            QCOMPARE([&] { qint64 v = 0; parseRecordingTime(csv::isoLocalTime(t).toStdString(), &v); return v; }(), t);
    }

    // The alarm file reads back what the recorder wrote; a bad row stops there, keeping the rows before.
    void alarmFilesReadBackUpToTheFirstBadLine_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("errorLine");
        QTest::newRow("whole") << QByteArray() << 2 << 0;
        // An unknown kind, a channel named T17, a row with no line end and a word in place of a
        // time are each refused at that line.
        QTest::newRow("unknown kind") << QByteArray("2026-12-17T14:30:05.000Z,1,T1,too-hot,1,2,raised\r\n") << 2 << 4;
        QTest::newRow("channel T17") << QByteArray("2026-12-17T14:30:05.000Z,1,T17,sensor-invalid,,,raised\r\n") << 2 << 4;
        QTest::newRow("cut row") << QByteArray("2026-12-17T14:30:05.000Z,1,A2") << 2 << 4;
        QTest::newRow("bad time") << QByteArray("yesterday,1,A2,analog-high,1,2,raised\r\n") << 2 << 4;
    }

    void alarmFilesReadBackUpToTheFirstBadLine()
    {
        QFETCH(QByteArray, tail);
        QFETCH(int, rows);
        QFETCH(int, errorLine);
        const qint64 t0 = 1'797'000'000'000;
        // The fields are time, address, channel, kind, event, value, limit, and a last field of
        // -1.
        const AlarmTransition raised{t0, 7, {true, 4}, AlarmKind::AnalogLow, AlarmEvent::Raised, 3.21, 4.0, -1};
        const AlarmTransition cleared{t0 + 900, 7, {true, 4}, AlarmKind::AnalogLow, AlarmEvent::Cleared, 4.5, 4.0, -1};
        QByteArray bytes = "\xEF\xBB\xBF" + csv::line(alarmCsvHeaderFields()).toUtf8();
        for (const AlarmTransition& t : {raised, cleared})
            bytes += csv::line(alarmCsvFields(t)).toUtf8();
        bytes += tail;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        std::vector<AlarmTransition> read;
        const RecordingReadResult r = readAlarmFile(buffer, [&](const AlarmTransition& t) { read.push_back(t); });
        QCOMPARE(int(r.rows), rows);
        QCOMPARE(r.complete, errorLine == 0);
        QCOMPARE(r.errorLine, errorLine);
        if (errorLine)
            QVERIFY2(r.error.contains(QString::number(errorLine)), qPrintable(r.error));
        // However the tail fails, both good transitions come back with time, address, channel,
        // kind, value and limit intact.
        QCOMPARE(read.size(), std::size_t(2));
        QCOMPARE(read[0].timeMs, t0);
        QCOMPARE(read[0].address, uint8_t(7));
        QCOMPARE(read[0].channel, raised.channel);
        QCOMPARE(read[0].kind, AlarmKind::AnalogLow);
        QCOMPARE(read[0].value.value(), 3.21);
        QCOMPARE(read[0].limit.value(), 4.0);
        QCOMPARE(read[1].event, AlarmEvent::Cleared);
        QCOMPARE(read[1].timeMs, t0 + 900);
    }

    void aRecordingIsNotAnAlarmFile()
    {
        QByteArray bytes = "\xEF\xBB\xBF" + csv::header().toUtf8();
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const RecordingReadResult r = readAlarmFile(buffer, [](const AlarmTransition&) { QFAIL("no row"); });
        QVERIFY(!r.complete);
        QCOMPARE(r.errorLine, 1);
    }

    // Periods from transitions: a clearing or another kind ends the standing one; a stop ends all.
    void alarmPeriodsFollowTheTransitions()
    {
        // take accepts a list of transitions or a single one, and periods come back with the time
        // they ended, or -1 while they still stand.
        AlarmPeriods p;
        const AlarmChannel t4{false, 3};
        const AlarmChannel a1{true, 0};
        p.take({AlarmTransition{100, 1, t4, AlarmKind::TemperatureHigh, AlarmEvent::Raised, 26.0, 25.0, -1},
                AlarmTransition{150, 1, a1, AlarmKind::AnalogHigh, AlarmEvent::Raised, 21.0, 20.0, -1}});
        p.take(AlarmTransition{200, 1, t4, AlarmKind::TemperatureHigh, AlarmEvent::Cleared, 24.0, 25.0, 100});
        // A raise of another kind on the same channel closes the standing AnalogHigh at 300 and
        // opens AnalogLow there.
        p.take(AlarmTransition{300, 1, a1, AlarmKind::AnalogLow, AlarmEvent::Raised, 3.0, 4.0, -1});
        // SensorInvalid has no value or limit, shown by the empty fields.
        p.take(AlarmTransition{400, 1, t4, AlarmKind::SensorInvalid, AlarmEvent::Raised, {}, {}, -1});
        QCOMPARE(p.periods().size(), std::size_t(4));
        QCOMPARE(p.periods()[0], (AlarmPeriod{t4, AlarmKind::TemperatureHigh, 100, 200}));
        QCOMPARE(p.periods()[1], (AlarmPeriod{a1, AlarmKind::AnalogHigh, 150, 300}));
        QCOMPARE(p.periods()[2], (AlarmPeriod{a1, AlarmKind::AnalogLow, 300, -1}));
        // endAll closes the two still-standing periods, AnalogLow and SensorInvalid, at 500.
        p.endAll(500);
        QCOMPARE(p.periods()[2].toMs, qint64(500));
        QCOMPARE(p.periods()[3].toMs, qint64(500));
        // limit returns the limit a channel and kind were last seen with, and nothing for a pair
        // never seen.
        QCOMPARE(p.limit(t4, AlarmKind::TemperatureHigh).value(), 25.0);
        QCOMPARE(p.limit(a1, AlarmKind::AnalogLow).value(), 4.0);
        QVERIFY(!p.limit(t4, AlarmKind::AnalogLow));
    }
};

// Runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(TestRecordingReader)
#include "tst_recordingreader.moc"
