// The CSV rows (pure functions) and the recorder's file: header, flushed rows, append, errors.
#include "monitor/csvformat.h"
#include "monitor/recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>

#include <sys/mount.h>
#include <unistd.h>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;

namespace {

// Builds one decoded live sample that fills every kind of column, so the row test can check
// values, marks, relays and counters from a single row. Its time falls on a whole second plus 45
// ms.
Sample liveSample()
{
    Sample s;
    // Local time with milliseconds, so the row's first field must show a .045 fraction and a local
    // offset.
    s.timeMs = QDateTime(QDate(2026, 12, 17), QTime(14, 30, 0, 45), Qt::LocalTime).toMSecsSinceEpoch();
    s.outcome = SampleOutcome::Decoded;
    s.kind = SampleKind::Live;
    s.hasLive = true;
    // Raw values run from -55 to -40 over the sixteen channels. The row shows them in tenths: T1
    // gives "-5.5" and T16 gives "-4.0".
    for (int c = 0; c < 16; ++c)
        s.temperatures[c].raw = int16_t(-55 + c);
    // T1 carries both flags and is written as "*H". T2 carries only the warning flag and is
    // written as "H", so "*" stands for the alarm flag.
    s.temperatures[0].alarmEnabled = true;
    s.temperatures[0].aboveWarning = true;
    s.temperatures[1].aboveWarning = true;
    // T4 is invalid while its alarm is enabled. The row leaves its value empty, and its mark is
    // "invalid" alone, without the "*".
    s.temperatures[3].invalid = true;
    s.temperatures[3].alarmEnabled = true;
    // Raw values run from -3000 to 4000. A8 keeps its 4000, which appears in column 42, because
    // only A1 to A3 are changed below.
    for (int a = 0; a < 8; ++a)
        s.analog[a].raw = int16_t(1000 * a - 3000);
    // Aggregate assignment replaces A1 and A2 whole, raw value included. The row shows 250 and
    // -32768, the lowest int16, with marks "*L" and "H".
    s.analog[0] = {250, "", "", true, true, true};
    s.analog[1] = {-32768, "", "", false, true, false};
    // A3 keeps its looped raw value and gains only the alarm flag, so its mark is a bare "*".
    s.analog[2].alarmEnabled = true;
    // Relays are written as "1"/"0", and the three counters fill the last three columns as 12, 10
    // and 2.
    s.relays = {true, false, true};
    s.txCount = 12;
    s.rxCount = 10;
    s.timeoutCount = 2;
    return s;
}

// Yields an empty array when the file cannot be opened, so a file that is absent compares as empty
// instead of aborting the test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The three bytes that every recording file and alarm file starts with, before its header line.
const QByteArray kBom("\xEF\xBB\xBF");

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows that QFETCH reads in the
// slot of the same name.
class RecorderTest : public QObject {
    Q_OBJECT
private slots:
    // A field is quoted only when it holds a comma, a quote or a line break, and each inner quote
    // is doubled. For example, say "hi" becomes "say ""hi""" inside outer quotes.
    void fieldsAreQuotedAsRfc4180Says_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "23.5" << "23.5";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("quote") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("line break") << "a\r\nb" << "\"a\r\nb\"";
        // Non-ASCII text holds none of the special characters, so it stays unquoted.
        QTest::newRow("chinese") << "温度" << "温度";
    }

    void fieldsAreQuotedAsRfc4180Says()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(csv::field(text), field);
        // line() quotes each field, joins them with commas and ends the line with CRLF.
        QCOMPARE(csv::line({text, QStringLiteral("x")}), field + QStringLiteral(",x\r\n"));
    }

    // The layout these indices pin down: 0 time, 1 status, 2 detail, 3–18 T1–T16 values, 19–34
    // their marks, 35–42 A1–A8 raw values, 43–50 their marks, 51–53 the three relays, then the
    // three counters.
    void headerNamesEveryColumnWithItsUnit()
    {
        const QStringList h = csv::headerFields();
        QCOMPARE(h.size(), csv::kColumnCount);
        QCOMPARE(h[0], QStringLiteral("时间 Time"));
        QCOMPARE(h[3], QStringLiteral("T1 (℃)"));
        QCOMPARE(h[18], QStringLiteral("T16 (℃)"));
        QCOMPARE(h[19], QStringLiteral("T1 标记 mark"));
        QCOMPARE(h[35], QStringLiteral("A1 原始值 raw (µA|mV)"));
        QCOMPARE(h[43], QStringLiteral("A1 标记 mark"));
        QCOMPARE(h[51], QStringLiteral("继电器1 Relay 1"));
        QCOMPARE(h.last(), QStringLiteral("超时 Time-outs"));
        QVERIFY(csv::header().endsWith(QStringLiteral("\r\n")));
    }

    void liveRowHoldsNumbersMarksRelaysAndCounters()
    {
        const QStringList f = csv::rowFields(liveSample());
        QCOMPARE(f.size(), csv::kColumnCount);
        // The pattern demands milliseconds and a ±hh:mm offset, and the next line parses the text
        // back to the same instant. Together they show the offset written is the real one.
        QVERIFY2(QRegularExpression(QStringLiteral("^2026-12-17T14:30:00\\.045[+-]\\d\\d:\\d\\d$")).match(f[0]).hasMatch(),
                 qPrintable(f[0]));
        QCOMPARE(QDateTime::fromString(f[0], Qt::ISODateWithMs).toMSecsSinceEpoch(), liveSample().timeMs);
        QCOMPARE(f[1], QStringLiteral("ok"));
        QCOMPARE(f[2], QStringLiteral("live"));
        QCOMPARE(f[3], QStringLiteral("-5.5"));
        QCOMPARE(f[4], QStringLiteral("-5.4"));
        // Column 6 is T4, since 3 + 3. Its mark is in column 22, since 19 + 3.
        QCOMPARE(f[6], QString()); // channel 4 invalid: empty value ...
        QCOMPARE(f[18], QStringLiteral("-4.0"));
        QCOMPARE(f[19], QStringLiteral("*H"));
        QCOMPARE(f[20], QStringLiteral("H"));
        QCOMPARE(f[21], QString());
        QCOMPARE(f[22], QStringLiteral("invalid")); // ... and the marker
        QCOMPARE(f[35], QStringLiteral("250"));
        QCOMPARE(f[36], QStringLiteral("-32768"));
        QCOMPARE(f[42], QStringLiteral("4000"));
        QCOMPARE(f[43], QStringLiteral("*L"));
        QCOMPARE(f[44], QStringLiteral("H"));
        QCOMPARE(f[45], QStringLiteral("*"));
        QCOMPARE(f[46], QString());
        QCOMPARE(f.mid(51), (QStringList{"1", "0", "1", "12", "10", "2"}));
    }

    // Enum values pass through int columns and are cast back in the test, which keeps the data
    // table to plain types.
    void rowsWithoutLiveValuesLeaveThemEmpty_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        const int dec = int(SampleOutcome::Decoded), to = int(SampleOutcome::Timeout), rej = int(SampleOutcome::Rejected);
        const int live = int(SampleKind::Live), cmd = int(SampleKind::CommandEcho);
        // An exception code of -1 means no code is shown. Only the exception row passes 2, and it
        // must come back as "exception 2".
        QTest::newRow("time-out") << to << live << int(AnswerStatus::Timeout) << -1 << "timeout" << "live";
        QTest::newRow("command time-out") << to << cmd << int(AnswerStatus::Timeout) << -1 << "timeout" << "command";
        QTest::newRow("bad CRC") << rej << live << int(AnswerStatus::BadCrc) << -1 << "rejected" << "bad CRC";
        QTest::newRow("exception") << rej << live << int(AnswerStatus::Exception) << 2 << "rejected" << "exception 2";
        QTest::newRow("configuration") << dec << int(SampleKind::Config) << 0 << -1 << "ok" << "config";
        QTest::newRow("limits") << dec << int(SampleKind::Limits) << 0 << -1 << "ok" << "limits";
        QTest::newRow("echo") << dec << cmd << 0 << -1 << "ok" << "echo";
    }

    void rowsWithoutLiveValuesLeaveThemEmpty()
    {
        QFETCH(int, outcome);
        QFETCH(int, kind);
        QFETCH(int, reason);
        QFETCH(int, code);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        Sample s;
        s.outcome = SampleOutcome(outcome);
        s.kind = SampleKind(kind);
        s.reason = AnswerStatus(reason);
        s.exceptionCode = code;
        s.txCount = 5;
        const QStringList f = csv::rowFields(s);
        QCOMPARE(f.size(), csv::kColumnCount);
        QCOMPARE(f[1], status);
        QCOMPARE(f[2], detail);
        // Every value and mark column from 3 to 53 stays empty. Only the counters are written:
        // txCount 5, and 0 for the two left at their default.
        for (int i = 3; i < csv::kColumnCount - 3; ++i)
            QVERIFY2(f[i].isEmpty(), qPrintable(QString::number(i)));
        QCOMPARE(f.mid(csv::kColumnCount - 3), (QStringList{"5", "0", "0"}));
    }

    void defaultFileNameCarriesDateAndTime()
    {
        const qint64 t = QDateTime(QDate(2026, 12, 17), QTime(14, 30, 0), Qt::LocalTime).toMSecsSinceEpoch();
        // The name is built from local date and time as yyyyMMdd-HHmmss after the fixed prefix.
        QCOMPARE(csv::defaultFileName(t), QStringLiteral("velt-20261217-143000.csv"));
    }

    void recorderWritesTheMarkTheHeaderAndEachRowAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        Recorder recorder;
        QString error;
        // A Truncate start writes the mark and header at once, before any row is recorded.
        QVERIFY2(recorder.start(path, Recorder::Mode::Truncate, &error), qPrintable(error));
        QVERIFY(recorder.isRecording());
        QCOMPARE(readAll(path), kBom + csv::header().toUtf8());

        Sample s = liveSample();
        for (int i = 0; i < 3; ++i) {
            // Each row gets a different txCount, so a lost or reordered row would change the bytes
            // compared.
            s.txCount = uint32_t(i);
            recorder.record(s);
        }
        // Rows reach the file while the event loop runs, so QTRY_COMPARE polls until all three are
        // counted.
        QTRY_COMPARE(recorder.rowsWritten(), qint64(3));
        // On disk while the recording runs: nothing waits in a buffer.
        QByteArray expected = kBom + csv::header().toUtf8();
        for (int i = 0; i < 3; ++i) {
            s.txCount = uint32_t(i);
            expected += csv::row(s).toUtf8();
        }
        QCOMPARE(readAll(path), expected);
        recorder.stop();
        QVERIFY(!recorder.isRecording());
        QCOMPARE(recorder.rowsWritten(), qint64(3));
        // Once stopped, the recorder drops the sample, and neither the file nor rowsWritten
        // changes.
        recorder.record(s); // ignored once stopped
        QCOMPARE(readAll(path), expected);

        // Truncate starts afresh; Append keeps the rows and adds no second header.
        QVERIFY(recorder.start(path, Recorder::Mode::Append, &error));
        recorder.record(s);
        recorder.stop();
        // Append found a header already there, so only the new row is added.
        QCOMPARE(readAll(path), expected + csv::row(s).toUtf8());
        QVERIFY(recorder.start(path, Recorder::Mode::Truncate, &error));
        recorder.stop();
        // Truncate leaves only the mark and the header.
        QCOMPARE(readAll(path), kBom + csv::header().toUtf8());
    }

    void alarmFileSitsBesideTheRecording_data()
    {
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QString>("alarms");
        // A ".csv" ending, in any case, is replaced by ".alarms.csv". Any other ending is kept and
        // ".alarms.csv" is added, and dots in folder names are ignored.
        QTest::newRow("csv") << QStringLiteral("/d/night.csv") << QStringLiteral("/d/night.alarms.csv");
        QTest::newRow("upper case") << QStringLiteral("/d/NIGHT.CSV") << QStringLiteral("/d/NIGHT.alarms.csv");
        QTest::newRow("other ending") << QStringLiteral("/d/night.log") << QStringLiteral("/d/night.log.alarms.csv");
        QTest::newRow("dots in the folder") << QStringLiteral("/d.csv/night") << QStringLiteral("/d.csv/night.alarms.csv");
    }

    void alarmFileSitsBesideTheRecording()
    {
        QFETCH(QString, recording);
        QFETCH(QString, alarms);
        QCOMPARE(Recorder::alarmFilePath(recording), alarms);
    }

    // Each transition is a row on disk as soon as it happens, while the recording goes on; the
    // alarm file follows the recording's mode (a replaced recording loses its old alarms too).
    void alarmFileTakesEachTransitionAtOnceInTheRecordingsMode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        const QString alarmPath = dir.filePath(QStringLiteral("r.alarms.csv"));
        // The alarm file starts with the same mark, followed by its own header line in English.
        const QByteArray head = kBom + csv::line(alarmCsvHeaderFields()).toUtf8();
        QCOMPARE(head, kBom + QByteArray("time,address,channel,kind,value,limit,event\r\n"));
        Recorder recorder;
        // Transitions offered before start are dropped, and no alarm file comes into being.
        recorder.recordTransitions({AlarmTransition{}}); // not recording: nowhere to go
        QString error;
        QVERIFY2(recorder.start(path, Recorder::Mode::Truncate, &error), qPrintable(error));
        QCOMPARE(recorder.alarmPath(), alarmPath);
        QCOMPARE(readAll(alarmPath), head);

        const qint64 t0 = liveSample().timeMs;
        // The channel pair picks the prefix and number, {false,3} giving "T4" and {true,4} giving
        // "A5". Temperatures are written with one decimal and analog values with three. The
        // cleared copy alone sets durationMs, to 1500.
        AlarmTransition raised{t0, 3, {false, 3}, AlarmKind::TemperatureHigh, AlarmEvent::Raised, 26.6, 25.0, -1};
        AlarmTransition low{t0, 3, {true, 4}, AlarmKind::AnalogLow, AlarmEvent::Raised, 3.21, 4.0, -1};
        AlarmTransition cleared = raised;
        cleared.timeMs = t0 + 1500;
        cleared.event = AlarmEvent::Cleared;
        cleared.value = 24.0;
        cleared.durationMs = 1500;
        recorder.recordTransitions({raised, low});
        QTRY_COMPARE(recorder.alarmRowsWritten(), qint64(2));
        const QString time = csv::isoLocalTime(t0);
        QByteArray expected = head + (time + ",3,T4,temperature-high,26.6,25.0,raised\r\n").toUtf8()
                              + (time + ",3,A5,analog-low,3.210,4.000,raised\r\n").toUtf8();
        QCOMPARE(readAll(alarmPath), expected);
        recorder.recordTransitions({cleared});
        QTRY_COMPARE(recorder.alarmRowsWritten(), qint64(3));
        expected += (csv::isoLocalTime(t0 + 1500) + ",3,T4,temperature-high,24.0,25.0,cleared\r\n").toUtf8();
        QCOMPARE(readAll(alarmPath), expected);
        // Alarm rows have their own counter, and rowsWritten counts only the recording's rows.
        QCOMPARE(recorder.rowsWritten(), qint64(0)); // the recording's own rows are counted apart
        recorder.stop();

        // An Append start adds to the alarm file, and the Truncate start after it cuts the file
        // back to its header.
        QVERIFY(recorder.start(path, Recorder::Mode::Append, &error));
        recorder.recordTransitions({raised});
        recorder.stop();
        QCOMPARE(readAll(alarmPath), expected + csv::line(alarmCsvFields(raised)).toUtf8());
        QVERIFY(recorder.start(path, Recorder::Mode::Truncate, &error));
        recorder.stop();
        QCOMPARE(readAll(alarmPath), head);
    }

    void noAlarmFileBesideADevice()
    {
        Recorder recorder;
        QString error;
        // A device path has no alarm file. alarmPath stays empty, and the transitions go nowhere.
        QVERIFY2(recorder.start(QStringLiteral("/dev/null"), Recorder::Mode::Append, &error), qPrintable(error));
        QVERIFY(recorder.alarmPath().isEmpty());
        recorder.recordTransitions({AlarmTransition{}});
        recorder.stop();
        QVERIFY(!QFile::exists(QStringLiteral("/dev/null.alarms.csv")));
    }

    // The alarm file fails as the recording would: the start says why, naming the alarm file.
    void anAlarmFileThatCannotBeOpenedFailsTheStart()
    {
        QTemporaryDir dir;
        // A folder that takes the alarm file's name makes the alarm file impossible to open. The
        // start must then fail even though the recording itself could open.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("r.alarms.csv")));
        Recorder recorder;
        QString error;
        QVERIFY(!recorder.start(dir.filePath(QStringLiteral("r.csv")), Recorder::Mode::Append, &error));
        QVERIFY(!recorder.isRecording());
        // The message names the alarm file and ends with the same folder reason text as the "a
        // folder" case further on.
        QVERIFY2(error.contains(dir.filePath(QStringLiteral("r.alarms.csv"))) && error.endsWith(QStringLiteral("这是一个文件夹")),
                 qPrintable(error));
    }

    // An alarm file that can no longer be written stops the recording as its own file would,
    // naming the alarm file; the recording keeps its rows.
    void anAlarmFileGoneMidRecordingStopsTheRecordingAndSaysWhich()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        const QString alarmPath = dir.filePath(QStringLiteral("r.alarms.csv"));
        Recorder recorder;
        QSignalSpy failed(&recorder, &Recorder::failed);
        QString error;
        QVERIFY(recorder.start(path, Recorder::Mode::Truncate, &error));
        recorder.record(liveSample());
        QTRY_COMPARE(recorder.rowsWritten(), qint64(1));
        // The alarm file is removed while the recording is running. The transition offered next
        // must then make failed emit once.
        QVERIFY(QFile::remove(alarmPath));
        recorder.recordTransitions({AlarmTransition{liveSample().timeMs, 1, {false, 0}, AlarmKind::TemperatureHigh,
                                                    AlarmEvent::Raised, 30.0, 25.0, -1}});
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(!recorder.isRecording());
        QVERIFY2(failed[0][0].toString().contains(alarmPath), qPrintable(failed[0][0].toString()));
        QCOMPARE(recorder.lastError(), failed[0][0].toString());
        // The recording file still holds its header and its one row.
        QCOMPARE(readAll(path), kBom + csv::header().toUtf8() + csv::row(liveSample()).toUtf8());
    }

    // Cut short by a kill mid-row, the alarm file is mended on appending like the recording.
    void appendingToACutAlarmFileDropsTheCutRow()
    {
        QTemporaryDir dir;
        const QString alarmPath = dir.filePath(QStringLiteral("r.alarms.csv"));
        AlarmTransition t{liveSample().timeMs, 1, {false, 0}, AlarmKind::SensorInvalid, AlarmEvent::Raised, {}, {}, -1};
        const QByteArray head = kBom + csv::line(alarmCsvHeaderFields()).toUtf8();
        const QByteArray row = csv::line(alarmCsvFields(t)).toUtf8();
        QFile file(alarmPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Mimics an alarm file cut off by a kill: a header, a whole row, and the first 20 bytes of
        // another row.
        file.write(head + row + row.left(20));
        file.close();
        Recorder recorder;
        QString error;
        QVERIFY2(recorder.start(dir.filePath(QStringLiteral("r.csv")), Recorder::Mode::Append, &error), qPrintable(error));
        recorder.recordTransitions({t});
        recorder.stop();
        // The 20 stray bytes were dropped before the new row was appended, leaving only whole
        // rows.
        QCOMPARE(readAll(alarmPath), head + row + row);
    }

    void aFileThatCannotBeWrittenFailsTheStart_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing folder") << QStringLiteral("/nonexistent-velt-folder/r.csv");
        // Writes to this device fail for lack of space, which stands in for a full disk on any
        // machine.
        QTest::newRow("full disk") << QStringLiteral("/dev/full");
    }

    void aFileThatCannotBeWrittenFailsTheStart()
    {
        QFETCH(QString, path);
        Recorder recorder;
        QString error;
        QVERIFY(!recorder.start(path, Recorder::Mode::Truncate, &error));
        QVERIFY(!recorder.isRecording());
        QVERIFY2(error.contains(path), qPrintable(error));
    }

    void aFailedStartSaysWhyInWords_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        const int truncate = int(Recorder::Mode::Truncate);
        const int append = int(Recorder::Mode::Append);
        QTest::newRow("full disk") << QStringLiteral("/dev/full") << truncate << QStringLiteral("磁盘已满");
        QTest::newRow("full disk, appending") << QStringLiteral("/dev/full") << append << QStringLiteral("磁盘已满");
        QTest::newRow("missing folder") << QStringLiteral("/nonexistent-velt-folder/r.csv") << append
                                        << QStringLiteral("文件夹不存在");
        // The temp folder itself is given as the file path.
        QTest::newRow("a folder") << QDir::tempPath() << append << QStringLiteral("这是一个文件夹");
    }

    void aFailedStartSaysWhyInWords()
    {
        QFETCH(QString, path);
        QFETCH(int, mode);
        QFETCH(QString, reason);
        Recorder recorder;
        QString error;
        QVERIFY(!recorder.start(path, Recorder::Mode(mode), &error));
        QVERIFY2(error.contains(path) && error.endsWith(reason), qPrintable(error));
        // lastError holds the same text that start returned.
        QCOMPARE(recorder.lastError(), error);
    }

    // A small file system of its own that fills up mid-recording (root only: it is mounted for the
    // test and taken down after it; elsewhere /dev/full above stands for a full disk).
    void aFullDiskStopsTheRecordingWithWholeRowsAndSaysSo()
    {
        QTemporaryDir dir;
        // Mounts a 16 KiB tmpfs over the temp folder. Without root, or if the mount fails, the
        // test is skipped.
        if (::geteuid() != 0 || ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=16k") != 0)
            QSKIP("mounting a small file system needs root");
        // The guard detaches the mount on every exit, failed checks included, before QTemporaryDir
        // removes the folder.
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH); });
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        Recorder recorder;
        QSignalSpy failed(&recorder, &Recorder::failed);
        QString error;
        QVERIFY2(recorder.start(path, Recorder::Mode::Truncate, &error), qPrintable(error));
        const Sample s = liveSample();
        const QByteArray row = csv::row(s).toUtf8();
        // 16 KiB hold about a hundred rows; twice as many are offered.
        const int offered = 2 * 16384 / int(row.size());
        for (int i = 0; i < offered; ++i)
            recorder.record(s);
        // Rows are written in the background, so the test waits up to 15 s for the one failure.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 15000);
        const QString message = failed[0][0].toString();
        QVERIFY2(message.contains(path) && message.contains(QStringLiteral("磁盘已满")), qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("未知")));
        QCOMPARE(recorder.lastError(), message);
        QVERIFY(!recorder.isRecording());
        // Only whole rows stay: the one the disk had no room for left nothing behind.
        const QByteArray written = readAll(path);
        // The file must hold exactly rowsWritten whole rows after the header. The row that found
        // no room left no partial bytes behind.
        QVERIFY(recorder.rowsWritten() > 10 && recorder.rowsWritten() < offered);
        QCOMPARE(written, kBom + csv::header().toUtf8() + row.repeated(recorder.rowsWritten()));
    }

    void appendingAfterACutRowStartsARowOfItsOwn_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("kept");
        const QByteArray head = kBom + csv::header().toUtf8();
        const QByteArray row = csv::row(liveSample()).toUtf8();
        QByteArray oldHead = head;
        // A header whose A1 column title differs still counts as a recording, so its cut tail is
        // dropped like any other.
        oldHead.replace("A1 原始值 raw (µA|mV)", "A1 (µA/mV)");
        QTest::newRow("whole rows") << head + row << head + row;
        // The row being written when the last session was killed never became a row: it goes.
        QTest::newRow("cut in a value") << head + row + row.left(60) << head + row;
        QTest::newRow("cut in the time") << head + row.left(7) << head;
        // A row missing only its final byte has no line end, so it is dropped whole.
        QTest::newRow("cut before the line end") << head + row.chopped(1) << head;
        QTest::newRow("recording of an earlier version") << oldHead + row + row.left(30) << oldHead + row;
        // A header cut short is written again whole.
        QTest::newRow("cut header") << head.left(25) << head;
        // Not a recording of ours: nothing taken away, the rows start on a line of their own.
        QTest::newRow("another file") << QByteArray("notes, no line end") << QByteArray("notes, no line end\r\n");
        QTest::newRow("another CSV") << QByteArray("a,b\r\n1,") << QByteArray("a,b\r\n1,\r\n");
    }

    void appendingAfterACutRowStartsARowOfItsOwn()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
        file.close();
        Recorder recorder;
        QString error;
        QVERIFY2(recorder.start(path, Recorder::Mode::Append, &error), qPrintable(error));
        Sample s = liveSample();
        s.txCount = 77;
        recorder.record(s);
        recorder.stop();
        // Whatever was kept is followed directly by the single new row, the one with txCount 77.
        QCOMPARE(readAll(path), kept + csv::row(s).toUtf8());
    }

    void aVanishedFolderStopsTheRecordingWithAMessage()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const QString path = dir.filePath(QStringLiteral("sub/r.csv"));
        Recorder recorder;
        QSignalSpy failed(&recorder, &Recorder::failed);
        QString error;
        QVERIFY(recorder.start(path, Recorder::Mode::Truncate, &error));
        recorder.record(liveSample());
        QTRY_COMPARE(recorder.rowsWritten(), qint64(1));
        // The folder is removed after the first row is on disk. The next record must then stop the
        // recording.
        QVERIFY(QDir(dir.filePath(QStringLiteral("sub"))).removeRecursively());
        recorder.record(liveSample());
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(!recorder.isRecording());
        QVERIFY2(failed[0][0].toString().contains(path), qPrintable(failed[0][0].toString()));
        // The failed row is not counted, so the count stays at the one row written before.
        QCOMPARE(recorder.rowsWritten(), qint64(1));
    }
};

// Runs every slot in order under a non-GUI application.
QTEST_GUILESS_MAIN(RecorderTest)
#include "tst_recorder.moc"
