// velt-cli dump, set and restore as a process against velt-sim: the parameter engine's backup
// JSON, a write with its echo and read back, a restore to another module; exit codes and stderr.
#include "tests/cli/clirun.h"
#include "params/backup.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace clitest;

class CliParamsTest : public QObject {
    Q_OBJECT

private slots:
    void dumpSetAndRestore()
    {
        SimProcess first;
        QVERIFY2(first.start({QStringLiteral("--address"), QStringLiteral("5")}), qPrintable(first.errorText()));
        // set: unlock, write, echo, read back.
        Run run = runCli(line(first, 5, args("set 14 9")));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("register 14 = 9\n"));
        QCOMPARE(first.reg(14), uint16_t(9));
        // A value the module cannot take (alarm mode above 5): refused before the line (the module
        // would answer exception 3), exit 5, nothing changed.
        run = runCli(line(first, 5, args("set 15 9")));
        QCOMPARE(run.exitCode, 5);
        QVERIFY2(run.err.contains(QLatin1String("not sent: register 15 (temp_alarm_mode) takes 0..5, not 9")), qPrintable(run.err));
        QCOMPARE(first.reg(15), uint16_t(2));

        // dump: a backup file the parameter engine reads back.
        run = runCli(line(first, 5, {QStringLiteral("dump")}));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QString error;
        const auto backup = velt::params::backupFromJson(run.out.toUtf8(), &error);
        QVERIFY2(backup, qPrintable(error));
        QCOMPARE(backup->parameters.value(14), uint16_t(9));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("module5.json"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(run.out.toUtf8());
        out.close();

        // restore to a fresh module: asks first, so without a terminal it needs --yes.
        SimProcess second;
        QVERIFY2(second.start({QStringLiteral("--address"), QStringLiteral("6")}), qPrintable(second.errorText()));
        run = runCli(line(second, 6, {QStringLiteral("restore"), file}));
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QLatin1String("--yes")), qPrintable(run.err));
        QCOMPARE(second.reg(14), uint16_t(0)); // nothing written (factory value 0)
        run = runCli(line(second, 6, {QStringLiteral("restore"), file, QStringLiteral("--yes")}));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
        QVERIFY2(run.out.contains(QLatin1String("verified")), qPrintable(run.out));
        QCOMPARE(second.reg(14), uint16_t(9));
        QCOMPARE(second.reg(16) >> 8, 6); // its address stays: communication settings not asked for

        run = runCli(line(second, 6, {QStringLiteral("restore"), dir.filePath(QStringLiteral("missing.json")), QStringLiteral("--yes")}));
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!run.err.isEmpty());
    }

    void parameterCommandsWithoutModule()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("5")}), qPrintable(sim.errorText()));
        Run run = runCli(line(sim, 9, {QStringLiteral("dump")}));
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains(QLatin1String("did not answer")), qPrintable(run.err));
        run = runCli(line(sim, 9, args("set 14 3")));
        QCOMPARE(run.exitCode, 4);
        // Only what is known: the unlock's fate is open after a time-out, the register unwritten.
        QVERIFY2(run.err.contains(QLatin1String("unlock (register 1): not confirmed (no echo): whether the module took it is unknown")),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(QLatin1String("register 14 not written")), qPrintable(run.err));
        QVERIFY2(!run.err.contains(QLatin1String("did not accept")), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(CliParamsTest)
#include "tst_cli_params.moc"
