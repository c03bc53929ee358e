// velt-cli as a process against velt-sim on a pseudo-terminal: each command's result, its exit
// code and its words on stderr.
#include "tests/cli/clirun.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace clitest;

class CliSimTest : public QObject {
    Q_OBJECT

private slots:
    void relaySwitchesTheModulesCoil()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("3")}), qPrintable(sim.errorText()));
        Run run = runCli({QStringLiteral("--port"), sim.device(), QStringLiteral("--address"), QStringLiteral("3"),
                          QStringLiteral("relay"), QStringLiteral("2"), QStringLiteral("on")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("relay 2 on\n"));
        QCOMPARE(sim.reg(31) & 0x7, 0x2); // register 31 shows the relays: only output 2 on

        run = runCli({QStringLiteral("--port"), sim.device(), QStringLiteral("--address"), QStringLiteral("3"),
                      QStringLiteral("relay"), QStringLiteral("2"), QStringLiteral("off")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(sim.reg(31) & 0x7, 0x0);
    }

    void exitCodesTellWhatWentWrong()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("3")}), qPrintable(sim.errorText()));

        // Nobody at address 4.
        Run run = runCli({QStringLiteral("--port"), sim.device(), QStringLiteral("--address"), QStringLiteral("4"),
                          QStringLiteral("relay"), QStringLiteral("1"), QStringLiteral("on")});
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains(QLatin1String("no answer from the module")), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());

        // A port that is not there.
        run = runCli({QStringLiteral("--port"), QStringLiteral("/dev/velt-no-such-port"), QStringLiteral("relay"),
                      QStringLiteral("1"), QStringLiteral("on")});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains(QLatin1String("cannot open the serial port /dev/velt-no-such-port: no such device")),
                 qPrintable(run.err));

        // A bad command line.
        run = runCli({QStringLiteral("relay"), QStringLiteral("7"), QStringLiteral("on")});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QLatin1String("expected 1, 2 or 3")), qPrintable(run.err));
        QVERIFY(run.err.contains(QLatin1String("velt-cli --help")));
    }

    void aSecondProgramOnTheSamePortIsToldItIsBusy()
    {
        // One velt-cli monitors the module; a second one on the same device is refused with the
        // reason and the program that holds it.
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QProcess first;
        first.start(cliPath(), {QStringLiteral("--port"), sim.device(), QStringLiteral("monitor")});
        QVERIFY(first.waitForStarted(5000));
        QByteArray out;
        const QDeadlineTimer deadline(20000);
        while (out.count('\n') < 2 && !deadline.hasExpired()) {
            first.waitForReadyRead(200);
            out += first.readAllStandardOutput();
        }
        QVERIFY2(out.count('\n') >= 2, out.constData());
        const Run second = runCli({QStringLiteral("--port"), sim.device(), QStringLiteral("read")});
        ::kill(static_cast<pid_t>(first.processId()), SIGINT);
        QVERIFY(first.waitForFinished(5000));
        QCOMPARE(second.exitCode, 3);
        QVERIFY2(second.err.contains(QLatin1String(": busy: in use by velt-cli")), qPrintable(second.err));
    }

    void helpForEveryCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("general") << QStringList{QStringLiteral("--help")};
        for (const char* command : {"read", "monitor", "dump", "restore", "set", "get", "relay", "scan"})
            QTest::newRow(command) << QStringList{QString::fromLatin1(command), QStringLiteral("--help")};
    }
    void helpForEveryCommand()
    {
        QFETCH(QStringList, arguments);
        const Run run = runCli(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(QLatin1String("Usage: velt-cli")), qPrintable(run.out));
        QVERIFY(run.err.isEmpty());
    }

    // A run that does not publish never has the MQTT client library (and the TLS libraries
    // behind it) loaded: the dynamic loader's own account of what it opened says so.
    void aRunThatDoesNotPublishLeavesTheMqttLibraryUnloaded()
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(cliPath(), {QStringLiteral("--port"), QStringLiteral("/dev/velt-no-such-port"), QStringLiteral("read")});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 3); // the whole start ran, up to the failed open
        const QString loader = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(loader.contains(QLatin1String("libQt6Core")), qPrintable(loader.left(2000)));
        QVERIFY2(!loader.contains(QLatin1String("libmosquitto")), qPrintable(loader.left(2000)));
        QVERIFY2(!loader.contains(QLatin1String("libssl")), qPrintable(loader.left(2000)));
    }

    void scanFindsModuleAtUnknownAddressAndRate()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("7"), QStringLiteral("--baud"), QStringLiteral("19200"),
                            QStringLiteral("--parity"), QStringLiteral("even")}),
                 qPrintable(sim.errorText()));
        // Started at the default 9600 baud, no parity: only --all-rates finds it.
        const Run run = runCli({QStringLiteral("--port"), sim.device(), QStringLiteral("scan"), QStringLiteral("--all-rates"),
                                QStringLiteral("--from"), QStringLiteral("5"), QStringLiteral("--to"), QStringLiteral("8")},
                               120000);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2); // header and one module, once although the line ignores parity
        QVERIFY2(lines[1].startsWith(QLatin1String("7        19200   even    NTC16-A8        1")), qPrintable(lines[1]));
        QVERIFY2(lines[1].contains(QLatin1String("address 7, 19200 baud, even")), qPrintable(lines[1]));
        QVERIFY(!run.err.contains(QLatin1String("scan:"))); // no progress line: stderr is no terminal
    }

    // velt-sim's multi-drop line as velt-cli meets it: the scan finds every module, and each
    // answers its own reads and writes.
    void multiDropLineIsScannedAndEachModuleServed()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("2,4-5")}), qPrintable(sim.errorText()));
        const Run scan = runCli({QStringLiteral("--port"), sim.device(), QStringLiteral("scan"), QStringLiteral("--to"),
                                 QStringLiteral("6")});
        QVERIFY2(scan.exitCode == 0, qPrintable(scan.err));
        QStringList found;
        for (const QString& l : scan.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1))
            found << l.section(QLatin1Char(' '), 0, 0);
        QCOMPARE(found, (QStringList{"2", "4", "5"}));

        const Run set = runCli(line(sim, 4, {QStringLiteral("set"), QStringLiteral("13"), QStringLiteral("300")}));
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));
        for (int address : {2, 4, 5}) {
            const Run get = runCli(line(sim, address, {QStringLiteral("get"), QStringLiteral("13")}));
            QVERIFY2(get.exitCode == 0, qPrintable(get.err));
            QVERIFY2(get.out.contains(address == 4 ? QLatin1String("300") : QLatin1String("250")), qPrintable(get.out));
        }
        const auto tally = sim.tally();
        QCOMPARE(tally.value(QStringLiteral("4.answers_intact")), tally.value(QStringLiteral("4.requests_received")));
        QVERIFY(tally.value(QStringLiteral("2.requests_received")) > 0);
    }

    void scanThatFindsNothingSaysSo()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("20")}), qPrintable(sim.errorText()));
        const Run run = runCli({QStringLiteral("--port"), sim.device(), QStringLiteral("scan"), QStringLiteral("--to"),
                                QStringLiteral("3")});
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains(QLatin1String("no module answered")), qPrintable(run.err));
        // It says how to look wider.
        QVERIFY2(run.err.contains(QLatin1String("try a wider scan: --all-rates --from 1 --to 247")), qPrintable(run.err));
        // Each address asked twice: the quick pass, then, as nothing answered, the patient one.
        QCOMPARE(sim.tally().value(QStringLiteral("requests_other_address")), 6);
    }

    void interruptedScanStopsAndPrintsWhatItFound()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("2")}), qPrintable(sim.errorText()));
        QProcess cli;
        cli.start(cliPath(), {QStringLiteral("--port"), sim.device(), QStringLiteral("scan")});
        QVERIFY(cli.waitForStarted(5000));
        // Wait until the scan is past address 2 (the module saw the confirmations and more probes).
        const QDeadlineTimer deadline(30000);
        while (sim.tally().value(QStringLiteral("requests_other_address")) < 5 && !deadline.hasExpired())
            QTest::qWait(20);
        QVERIFY(!deadline.hasExpired());
        ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        QVERIFY(cli.waitForFinished(5000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 0);
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(err.contains(QLatin1String("scan stopped after")), qPrintable(err));
        QVERIFY2(out.contains(QLatin1String("\n2        9600    none    NTC16-A8")), qPrintable(out));
        // Stopped early: far fewer than 247 probes went out.
        QVERIFY(sim.tally().value(QStringLiteral("requests_other_address")) < 200);
    }
};

QTEST_GUILESS_MAIN(CliSimTest)
#include "tst_cli_sim.moc"
