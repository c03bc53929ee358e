// Recording several modules: the file names made of the chosen one, every module's rows and alarm
// transitions in its own files, a single module in the chosen file itself, and a failed start.
#include "monitor/csvformat.h"
#include "monitor/modulerecorders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velt;
using namespace velt::monitor;

namespace {

// Every field but the address and first raw temperature is fixed, so the CSV rows of different
// modules and samples differ only in those two values, and a fixed time keeps rows reproducible.
Sample liveSample(uint8_t address, int16_t firstTemperature)
{
    Sample s;
    s.timeMs = 1'800'000'000'000;
    s.outcome = SampleOutcome::Decoded;
    s.kind = SampleKind::Live;
    s.hasLive = true;
    s.address = address;
    s.temperatures[0].raw = firstTemperature;
    return s;
}

// The address decides which module's alarm file gets the transition; the channel differs between
// the two transitions of module 7 so their rows can be told apart.
AlarmTransition raised(uint8_t address, int channel)
{
    AlarmTransition t;
    t.timeMs = 1'800'000'000'000;
    t.address = address;
    t.channel = {false, channel};
    t.kind = AlarmKind::TemperatureHigh;
    t.value = 30.0;
    return t;
}

// The data rows of a CSV file (header and byte-order mark left out).
QStringList dataRows(const QString& path)
{
    // An unreadable or empty file yields a one-item marker list rather than failing, so a QCOMPARE
    // mismatch prints which file was wrong.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<cannot open %1>").arg(path)};
    // Splitting on CRLF while skipping empty parts keeps the final line ending from adding a blank
    // row.
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {QStringLiteral("<empty %1>").arg(path)};
    // The first line is the header, so a file holding only a header gives an empty list.
    lines.removeFirst();
    return lines;
}

} // namespace

class ModuleRecordersTest : public QObject {
    Q_OBJECT
private slots:
    // The address goes before the last dot of the file name only: a dot in a folder is ignored,
    // and a name that starts with a dot or has no dot gets the address at its end; the ending's
    // case is kept.
    void modulePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("expected");
        QTest::newRow("csv") << "/data/run.csv" << 3 << "/data/run-3.csv";
        QTest::newRow("two dots") << "/data/run.day.csv" << 12 << "/data/run.day-12.csv";
        QTest::newRow("no ending") << "/data/run" << 247 << "/data/run-247";
        QTest::newRow("dot in folder") << "/data.d/run" << 1 << "/data.d/run-1";
        QTest::newRow("hidden file") << "/data/.csv" << 2 << "/data/.csv-2";
        QTest::newRow("upper-case ending") << "run.CSV" << 5 << "run-5.CSV";
    }
    void modulePath()
    {
        QFETCH(QString, path);
        QFETCH(int, address);
        QFETCH(QString, expected);
        QCOMPARE(ModuleRecorders::modulePath(path, uint8_t(address)), expected);
    }

    void everyModuleInItsOwnFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.csv"));
        ModuleRecorders recorders;
        QString error;
        // With three addresses, one file per address is made from the chosen path, in the order
        // the addresses were given.
        QVERIFY2(recorders.start(path, {1, 2, 7}, Recorder::Mode::Truncate, &error), qPrintable(error));
        QVERIFY(recorders.isRecording());
        const QStringList files{dir.filePath(QStringLiteral("line-1.csv")), dir.filePath(QStringLiteral("line-2.csv")),
                                dir.filePath(QStringLiteral("line-7.csv"))};
        QCOMPARE(recorders.filePaths(), files);
        // With several modules the chosen path itself is never created.
        QVERIFY(!QFile::exists(path));

        // Module 2 twice, 7 once, 1 not at all; a module not recorded goes nowhere.
        recorders.record(liveSample(2, 201));
        recorders.record(liveSample(7, 701));
        recorders.record(liveSample(2, 202));
        recorders.record(liveSample(9, 901));
        recorders.recordTransitions({raised(7, 3), raised(2, 0), raised(7, 4), raised(9, 1)});
        // QTRY_COMPARE polls until the writes land: three rows means module 2's two plus module
        // 7's one, with module 9's sample dropped.
        QTRY_COMPARE(recorders.rowsWritten(), qint64(3));
        // Module 7 gets its two transitions and module 2 its one, while module 9's transition is
        // dropped like its sample.
        QTRY_COMPARE(recorders.recorder(7)->alarmRowsWritten(), qint64(2));
        QTRY_COMPARE(recorders.recorder(2)->alarmRowsWritten(), qint64(1));
        QCOMPARE(recorders.recorder(1)->alarmRowsWritten(), qint64(0));
        // An address outside the started set has no recorder.
        QCOMPARE(recorders.recorder(9), nullptr);
        recorders.stop();
        QVERIFY(!recorders.isRecording());

        // Module 1's file still exists with a header, so it reads as empty rather than as a
        // marker.
        QCOMPARE(dataRows(files[0]), QStringList());
        const QStringList two = dataRows(files[1]);
        QCOMPARE(two.size(), 2);
        // Trimming both sides keeps line endings out of the comparison.
        QCOMPARE(two[0], csv::row(liveSample(2, 201)).trimmed());
        QCOMPARE(two[1], csv::row(liveSample(2, 202)).trimmed());
        QCOMPARE(dataRows(files[2]), QStringList{csv::row(liveSample(7, 701)).trimmed()});

        // Each module's alarm file is derived from its own data file.
        const QStringList alarms7 = dataRows(Recorder::alarmFilePath(files[2]));
        QCOMPARE(alarms7.size(), 2);
        QCOMPARE(alarms7[0], csv::line(alarmCsvFields(raised(7, 3))).trimmed());
        QCOMPARE(alarms7[1], csv::line(alarmCsvFields(raised(7, 4))).trimmed());
        QCOMPARE(dataRows(Recorder::alarmFilePath(files[1])), QStringList{csv::line(alarmCsvFields(raised(2, 0))).trimmed()});
    }

    void singleModuleKeepsTheChosenName()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("one.csv"));
        ModuleRecorders recorders;
        // A null error pointer is accepted here.
        QVERIFY(recorders.start(path, {4}, Recorder::Mode::Truncate, nullptr));
        // With one module the chosen name is kept unchanged, not given the address.
        QCOMPARE(recorders.filePaths(), QStringList{path});
        recorders.record(liveSample(4, 40));
        recorders.recordTransitions({raised(4, 2)});
        QTRY_COMPARE(recorders.rowsWritten(), qint64(1));
        QTRY_COMPARE(recorders.recorder(4)->alarmRowsWritten(), qint64(1));
        recorders.stop();
        QCOMPARE(dataRows(path).size(), 1);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("one.alarms.csv"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("one-4.csv"))));
    }

    void aFileThatCannotBeWrittenLeavesNoneOpen()
    {
        QTemporaryDir dir;
        // Module 2's file name is taken by a folder: its recorder cannot open it.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("run-2.csv")));
        ModuleRecorders recorders;
        QString error;
        QVERIFY(!recorders.start(dir.filePath(QStringLiteral("run.csv")), {1, 2, 3}, Recorder::Mode::Truncate, &error));
        QVERIFY(!error.isEmpty());
        // The same error text is kept by the recorders and returned through the pointer.
        QCOMPARE(recorders.lastError(), error);
        QVERIFY(!recorders.isRecording());
        // Module 3 comes after the failing module 2, and no file for it remains after the failed
        // start.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("run-3.csv"))));
    }
};

QTEST_GUILESS_MAIN(ModuleRecordersTest)
#include "tst_modulerecorders.moc"
