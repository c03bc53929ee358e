// Unattended logging with the real program: velt --start --record against velt-sim on a
// pseudo-terminal, killed with SIGKILL mid-run; Python's csv module reads what it left.
#include "tests/e2e/simprocess.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr int kLong = 30000; // generous: the machine may be busy

int lineCount(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

} // namespace

class TestRecording : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_config; // velt's remembered settings live here, not in the user's

    // Runs velt with `arguments` until the file has `lines` lines, then kills it with SIGKILL.
    void runAndKill(const QStringList& arguments, const QString& path, int lines)
    {
        QProcess velt;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        velt.setProcessEnvironment(env);
        velt.start(QStringLiteral(VELT_BINARY), arguments);
        QVERIFY(velt.waitForStarted(kLong));
        QTRY_VERIFY_WITH_TIMEOUT(lineCount(path) >= lines || velt.state() == QProcess::NotRunning, kLong);
        QVERIFY2(velt.state() == QProcess::Running, velt.readAllStandardError().constData());
        ::kill(static_cast<pid_t>(velt.processId()), SIGKILL);
        QVERIFY(velt.waitForFinished(kLong));
        QCOMPARE(velt.exitStatus(), QProcess::CrashExit);
    }

    // check_recording.py's summary line, after asserting that it found no fault.
    QString check(const QString& path, const QList<uint16_t>& registers, int headers)
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return QStringLiteral("python3 is missing");
        QStringList regs;
        for (uint16_t r : registers)
            regs << QString::number(r);
        QProcess checker;
        checker.start(python, {QStringLiteral(CHECK_SCRIPT), path, regs.join(QLatin1Char(',')), QString::number(headers)});
        if (!checker.waitForFinished(kLong))
            return QStringLiteral("the checker did not finish");
        const QString out = QString::fromUtf8(checker.readAllStandardOutput() + checker.readAllStandardError()).trimmed();
        return checker.exitCode() == 0 ? out : QStringLiteral("FAULT ") + out;
    }

private slots:
    void recordingKilledMidRunIsReadableAndMatchesTheModule()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--freeze"), QStringLiteral("--invalid"), QStringLiteral("5")}),
                 qPrintable(sim.errorText()));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velt-log.csv"));

        // Header plus eight rows: the configuration, the limits and six live ticks at least.
        runAndKill({QStringLiteral("--port"), QStringLiteral("COM2=") + sim.device(), QStringLiteral("--com"),
                    QStringLiteral("2"), QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--parity"),
                    QStringLiteral("none"), QStringLiteral("--address"), QStringLiteral("1"), QStringLiteral("--start"),
                    QStringLiteral("--record"), path},
                   path, 9);
        if (QTest::currentTestFailed())
            return;
        const QList<uint16_t> registers = sim.registers();
        QCOMPARE(registers.size(), 106);
        QVERIFY(registers[31 + 5] == registers[18]); // channel 5 reads invalid
        QString summary = check(path, registers, 1);
        QVERIFY2(!summary.startsWith(QStringLiteral("FAULT")) && summary.contains(QStringLiteral("rows=")), qPrintable(summary));
        qInfo("first session: %s", qPrintable(summary));
        const int liveRows = summary.section(QStringLiteral("live="), 1).section(QLatin1Char(' '), 0, 0).toInt();
        QVERIFY2(liveRows >= 5, qPrintable(summary));

        // The next session appends to the same file (one header, the old rows kept), on the
        // remembered port COM2: COM1 has no module behind it.
        const int before = lineCount(path);
        runAndKill({QStringLiteral("--port"), QStringLiteral("COM2=") + sim.device(), QStringLiteral("--port"),
                    QStringLiteral("COM1=/nonexistent"), QStringLiteral("--start"), QStringLiteral("--record"), path},
                   path, before + 6);
        if (QTest::currentTestFailed())
            return;
        summary = check(path, sim.registers(), 1);
        QVERIFY2(!summary.startsWith(QStringLiteral("FAULT")), qPrintable(summary));
        QVERIFY(sim.stop());
    }

    // A session that died in the middle of a row (a kill, a full disk): the next one appends to
    // the same file, and every row of it still parses whole.
    void recordingAppendedAfterACutRowParsesWhole()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--freeze")}), qPrintable(sim.errorText()));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velt-log.csv"));
        const QStringList arguments{QStringLiteral("--port"), QStringLiteral("COM1=") + sim.device(),
                                    QStringLiteral("--start"), QStringLiteral("--record"), path};
        runAndKill(arguments, path, 6);
        if (QTest::currentTestFailed())
            return;
        // Cut the last row in its temperatures, as a kill in the middle of its write would.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        const qsizetype end = bytes.lastIndexOf('\n') + 1; // after the last whole row
        const qsizetype lastRow = bytes.lastIndexOf('\n', end - 2) + 1;
        QVERIFY(lastRow > 0 && end - lastRow > 80);
        QVERIFY(file.resize(lastRow + 60));
        file.close();
        QVERIFY(!check(path, sim.registers(), 1).startsWith(QStringLiteral("FAULT")));

        const int before = lineCount(path);
        runAndKill(arguments, path, before + 4);
        if (QTest::currentTestFailed())
            return;
        const QString summary = check(path, sim.registers(), 1);
        QVERIFY2(!summary.startsWith(QStringLiteral("FAULT")), qPrintable(summary));
        QVERIFY(sim.stop());
    }
};

QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
