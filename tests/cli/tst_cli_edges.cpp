// velt-cli at its edges, as a process against velt-sim: values the register map refuses never
// reach the line, output that cannot be written is an error, signals end a command that waits
// for input, runs follow each other on one line, and registers print as the map types them.
#include "tests/cli/clirun.h"
#include "params/backup.h"
#include "tests/cli/broker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;

namespace {

// Reads the simulator's count of requests it has received. The tests compare it with 0 or with an
// earlier reading to prove whether velt-cli sent anything on the line.
qint64 requestsSeen(const SimProcess& sim) { return sim.tally().value(QStringLiteral("requests_received")); }

// A velt-cli run with stdout into `file` (a device such as /dev/full).
Run runCliInto(const QStringList& arguments, const QString& file)
{
    // Unlike runCli, stdout goes straight into `file` and is never captured, so only the exit code
    // and stderr come back. A device that refuses writes therefore reaches velt-cli's own write
    // calls.
    QProcess process;
    // Stdin is the null device, so a command that might read stdin sees end of input at once
    // instead of hanging.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(file);
    process.start(cliPath(), arguments);
    Run run;
    // After a 60 s limit the process is killed and the Run is returned as default-constructed, so
    // the test fails on its exit code rather than hanging.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(2000);
        return run;
    }
    // A crash or a kill has no meaningful exit code, so it is reported as -1. That value differs
    // from every code the tests expect (0, 1, 2, 4, 5).
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Waits until `condition` holds, polling; false after `ms`.
template <typename Condition>
bool waitUntil(Condition condition, int ms = 20000)
{
    // The deadline is fixed before the first check, so a slow `condition` eats into the same `ms`
    // budget.
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // qWait keeps the event loop turning between polls, which lets QProcess collect output and
        // state changes while the test waits.
        QTest::qWait(20);
    }
    return true;
}

// Only the exact text "SIGINT" maps to SIGINT; any other name gives SIGTERM.
int signalOf(const QString& name) { return name == QLatin1String("SIGINT") ? SIGINT : SIGTERM; }

} // namespace

class CliEdgesTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is a register, a value the map refuses, and a piece of the expected message. The
    // rows cover ranges, parse failures (bad hex, trailing letters, overflow in decimal and in
    // hex) and registers that are never written.
    void setRefusesBeforeTheLine_data()
    {
        QTest::addColumn<QString>("reg");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("says");
        QTest::newRow("analog limit 40000") << "83" << "40000" << "takes 0..32767, not 40000";
        // In this word and the next, the high byte is the part the expected message names: 0x00
        // gives address 0 and 0xF8 = 248 gives address 248.
        QTest::newRow("address 0") << "16" << "0x0004" << "address 0";
        QTest::newRow("address 248") << "16" << "0xF804" << "address 248";
        QTest::newRow("parity field 3") << "16" << "0x011C" << "parity field 3";
        QTest::newRow("unknown rate") << "17" << "12345" << "known rate";
        QTest::newRow("relay function 3") << "6" << "3" << "takes 0..2, not 3";
        QTest::newRow("alarm mode 9") << "15" << "9" << "takes 0..5, not 9";
        QTest::newRow("0x-1") << "13" << "0x-1" << "value 0x-1: expected a whole number";
        QTest::newRow("trailing letters") << "13" << "12abc" << "value 12abc: expected a whole number";
        QTest::newRow("overflow") << "13" << "99999999999999999999" << "expected a whole number";
        // 0x10000 = 65536 is one past the largest 16-bit word, so it must fail to parse rather
        // than wrap to 0.
        QTest::newRow("hex overflow") << "13" << "0x10000" << "expected a whole number";
        QTest::newRow("signed warning 40000") << "13" << "40000" << "-32768..32767, not 40000";
        QTest::newRow("negative delay") << "7" << "-1" << "takes 0..65535, not -1";
        QTest::newRow("negative countdown") << "1" << "-5" << "0..65535, not -5";
        QTest::newRow("model number") << "0" << "3" << "factory-defaults";
        QTest::newRow("alarm status") << "30" << "0" << "not written";
    }
    // Exit code 5 is the refusal made before anything is sent. The test checks it alongside an
    // unchanged register snapshot and a zero request tally, so a refusal that still touched the
    // simulator would fail.
    void setRefusesBeforeTheLine()
    {
        QFETCH(QString, reg);
        QFETCH(QString, value);
        QFETCH(QString, says);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        const QList<uint16_t> before = sim.registers();
        const Run run = runCli(line(sim, 1, {QStringLiteral("set"), reg, value}));
        QCOMPARE(run.exitCode, 5);
        // The message has to start with the fixed "not sent" prefix, not merely contain the
        // reason.
        QVERIFY2(run.err.startsWith(QLatin1String("velt-cli: not sent: ")) && run.err.contains(says), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(requestsSeen(sim), 0); // not one byte on the line
        QCOMPARE(sim.registers(), before);
    }

    // `--freeze` is passed to the simulator so the values read back stay put while one run writes
    // and the next reads.
    void setAndGetSpeakTheRegistersType()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--freeze")}), qPrintable(sim.errorText()));
        Run run = runCli(line(sim, 1, args("set 13 -50")));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("register 13 = -50\n"));
        // -50 is stored as its 16-bit two's complement: 65536 - 50 = 65486 = 0xFFCE.
        QCOMPARE(sim.reg(13), uint16_t(0xFFCE));
        // The same bit pattern given in hex is taken as it is.
        run = runCli(line(sim, 1, args("set 18 0xFC18")));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // 0xFC18 = 64536 is taken as the raw word; because register 18 is signed, it prints as
        // 64536 - 65536 = -1000.
        QCOMPARE(run.out, QStringLiteral("register 18 = -1000\n"));

        run = runCli(line(sim, 1, args("get 13 3")));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // A count of 3 starting at 13 prints registers 13, 14 and 15, each on its own line in
        // decimal.
        QCOMPARE(run.out, QStringLiteral("register 13 = -50\nregister 14 = 0\nregister 15 = 2\n"));
        run = runCli(line(sim, 1, args("get 13 3 --hex")));
        // `--hex` prints the same words as four-digit hex, so -50 appears as its raw pattern
        // 0xFFCE.
        QCOMPARE(run.out, QStringLiteral("register 13 = 0xFFCE\nregister 14 = 0x0000\nregister 15 = 0x0002\n"));
        // More registers than one answer carries: read in pieces, every one printed.
        run = runCli(line(sim, 1, args("get 0 106")));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Registers 0..105 make 106 lines. A missing piece would shorten the list or shift the
        // indices checked below.
        QCOMPARE(lines.size(), 106);
        QCOMPARE(lines[18], QStringLiteral("register 18 = -1000"));
        // The expected text is built from the simulator's own register, cast to int16_t, so the
        // check does not depend on what value register 32 holds.
        QCOMPARE(lines[32], QStringLiteral("register 32 = %1").arg(static_cast<int16_t>(sim.reg(32))));
        QCOMPARE(lines[105], QStringLiteral("register 105 = %1").arg(static_cast<int16_t>(sim.reg(105))));
        // Nobody at address 9.
        run = runCli(line(sim, 9, args("get 13")));
        // Exit code 4 is used when the module gives no answer. Here it is because no module sits
        // at address 9.
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains(QLatin1String("no answer from the module to registers 13 to 13")), qPrintable(run.err));
    }

    void aWriteWithoutEchoIsNotCalledUnwritten()
    {
        // The module takes the write but answers too late for its echo to count.
        SimProcess sim;
        // The extra 700 ms delay makes the echo arrive after velt-cli has stopped waiting for it,
        // while the write itself still lands.
        QVERIFY2(sim.start({QStringLiteral("--extra-delay"), QStringLiteral("700")}), qPrintable(sim.errorText()));
        const Run run = runCli(line(sim, 1, args("set 1 30")));
        // A write without its echo is reported as unknown with exit 4. It must not be called
        // unwritten, because the module may have taken it.
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains(QLatin1String("register 1 = 30: not confirmed (no echo): whether the module took it is unknown")),
                 qPrintable(run.err));
        // Then what the module holds (the countdown has moved on meanwhile), or, on a machine so
        // busy that the late echo still meets the read back, that it could not be read either.
        QVERIFY2(run.err.contains(QLatin1String("velt-cli: register 1 reads back "))
                     || run.err.contains(QLatin1String("velt-cli: register 1 could not be read back either")),
                 qPrintable(run.err));
        QVERIFY(!run.err.contains(QLatin1String("not written")));
        // The countdown in register 1 is above zero only because the write of 30 arrived. This
        // proves the message right to withhold "not written".
        QVERIFY(sim.reg(1) > 0); // it did take it
    }

    void outputThatCannotBeWrittenIsAnError_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("dump") << QStringList{QStringLiteral("dump")};
        QTest::newRow("read") << QStringList{QStringLiteral("read")};
        QTest::newRow("get") << QStringList{QStringLiteral("get"), QStringLiteral("13")};
        QTest::newRow("monitor, no count") << QStringList{QStringLiteral("monitor")};
        QTest::newRow("monitor json") << QStringList{QStringLiteral("monitor"), QStringLiteral("--json")};
    }
    // The monitor rows give no count, so they would run until stopped. Exit 1 with one message
    // shows the failed write ends them by itself.
    void outputThatCannotBeWrittenIsAnError()
    {
        QFETCH(QStringList, command);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // On Linux, every write to /dev/full fails with "no space left on device".
        const Run run = runCliInto(line(sim, 1, command), QStringLiteral("/dev/full"));
        QCOMPARE(run.exitCode, 1); // and a monitor ends by itself: no signal was sent
        QVERIFY2(run.err.contains(QLatin1String("cannot write to stdout: ")), qPrintable(run.err));
        // The message must appear exactly once; a run that kept writing after the first failure
        // would repeat it.
        QCOMPARE(run.err.count(QLatin1String("cannot write")), 1);
    }

    void outputOntoAFullFileSystemIsAnError()
    {
        // A small file system of its own that the output fills (root only: it is mounted for the
        // test and detached after it).
        QTemporaryDir dir;
        const QByteArray where = QFile::encodeName(dir.path());
        // The test is skipped both when not running as root and when the mount fails. A 4 KiB
        // tmpfs is too small for a backup or a dump.
        if (::geteuid() != 0 || ::mount("tmpfs", where.constData(), "tmpfs", 0, "size=4k") != 0)
            QSKIP("mounting a small file system needs root");
        // The guard detaches the mount on every way out, including an early return from a failed
        // QVERIFY. MNT_DETACH lets the detach succeed even if something still holds the directory.
        const auto unmount = qScopeGuard([&] { ::umount2(where.constData(), MNT_DETACH); });
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));

        // dump -o: the backup does not fit, and nothing is left where the user asked for one.
        const QString file = dir.filePath(QStringLiteral("module.json"));
        Run run = runCli(line(sim, 1, {QStringLiteral("dump"), QStringLiteral("-o"), file}));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QLatin1String("module.json")), qPrintable(run.err));
        // Hidden files are listed as well, so a leftover temporary file next to module.json would
        // also fail the check.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{});

        // dump and monitor --csv with stdout into a file there: the write that does not fit ends
        // the run with exit 1 and a message, not with a cut file and exit 0.
        for (const QStringList& command : {QStringList{QStringLiteral("dump")},
                                           QStringList{QStringLiteral("monitor"), QStringLiteral("--csv")}}) {
            const QString out = dir.filePath(QStringLiteral("out.txt"));
            // The same `out` path is reused for each command and removed afterwards, so the second
            // command starts on an emptied file system.
            run = runCliInto(line(sim, 1, command), out);
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(QLatin1String("cannot write to stdout: ")), qPrintable(run.err));
            QFile::remove(out);
        }
    }

    void dumpIntoAFileIsWholeOrNothing()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("module.json"));
        // With `-o`, nothing goes to stdout, and the file has to parse back as a backup.
        Run run = runCli(line(sim, 1, {QStringLiteral("dump"), QStringLiteral("-o"), file}));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QString error;
        QVERIFY2(velt::params::backupFromJson(saved.readAll(), &error), qPrintable(error));
        // module.json is the only file listed, so no temporary file used on the way to it remains.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System), QStringList{QStringLiteral("module.json")}); // no temporary left

        // A module that does not answer leaves an existing backup as it was.
        const QByteArray kept = QByteArrayLiteral("{\"kept\": true}\n");
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write(kept);
        old.close();
        // Address 9 has no module, so the dump gets no answer (exit 4). The check that follows
        // shows the earlier file was not replaced. The long option `--output` is used here.
        run = runCli(line(sim, 9, {QStringLiteral("dump"), QStringLiteral("--output"), file}));
        QCOMPARE(run.exitCode, 4);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), kept);
        old.close();

        // A FIFO (as a device) is written into, never replaced by a file renamed over it.
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("backup.fifo")));
        // A named pipe stands in for a device that must be written into directly.
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        QProcess toFifo;
        toFifo.setStandardInputFile(QProcess::nullDevice());
        toFifo.start(cliPath(), line(sim, 1, {QStringLiteral("dump"), QStringLiteral("-o"), QString::fromLocal8Bit(fifo)}));
        QVERIFY(toFifo.waitForStarted(5000));
        QFile reader(QString::fromLocal8Bit(fifo));
        // Opening a FIFO for reading blocks until a writer opens it, so this line holds until
        // velt-cli opens the path.
        QVERIFY(reader.open(QIODevice::ReadOnly)); // waits for velt-cli to open it for writing
        const QByteArray throughFifo = reader.readAll();
        QVERIFY(toFifo.waitForFinished(20000));
        QCOMPARE(toFifo.exitCode(), 0);
        QVERIFY2(velt::params::backupFromJson(throughFifo, &error), qPrintable(error));
        struct stat st {};
        // Afterwards the path is still a FIFO, so velt-cli wrote through it and did not rename a
        // file over it.
        QVERIFY(::stat(fifo.constData(), &st) == 0 && S_ISFIFO(st.st_mode));

        // A place that cannot be written: an error naming the file, and nothing there.
        const QString nowhere = dir.filePath(QStringLiteral("no/such/dir/module.json"));
        run = runCli(line(sim, 1, {QStringLiteral("dump"), QStringLiteral("-o"), nowhere}));
        QCOMPARE(run.exitCode, 1);
        // A missing parent directory must give exit 1 and a message naming the exact path, and no
        // file may appear there.
        QVERIFY2(run.err.contains(QStringLiteral("cannot write the backup %1").arg(nowhere)), qPrintable(run.err));
        QVERIFY(!QFile::exists(nowhere));
    }

    void monitorEndsWhenItsReaderGoes_data()
    {
        QTest::addColumn<bool>("mqtt");
        QTest::newRow("stdout only") << false;
        QTest::newRow("publishing to MQTT too") << true;
    }
    void monitorEndsWhenItsReaderGoes()
    {
        QFETCH(bool, mqtt);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        Broker broker;
        QString publish;
        if (mqtt) {
            QVERIFY2(broker.start(), qPrintable(broker.errorText()));
            // The MQTT option is appended to the command only in the data row that starts the
            // broker.
            publish = QStringLiteral(" --mqtt 127.0.0.1:%1").arg(broker.port());
        }
        // "| head -3": head leaves after three lines; the monitor must notice and end by itself.
        QProcess shell;
        // PIPESTATUS[0] is velt-cli's exit code, not head's, and it needs bash. After three lines
        // head exits, and the monitor's next write hits a closed pipe.
        const QString script =
            QStringLiteral("'%1' --port '%2' monitor --interval 100%3 | head -n 3 >/dev/null; echo \"${PIPESTATUS[0]}\"")
                .arg(cliPath(), sim.device(), publish);
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
        QVERIFY(shell.waitForFinished(30000));
        // Exit 1 shows the monitor ended on its own once its reader was gone. The shell's 30 s
        // wait would catch a monitor that kept running.
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()).trimmed(), QStringLiteral("1"));
        // A closed pipe must end the run quietly, with no "cannot write" message.
        QVERIFY2(!shell.readAllStandardError().contains("cannot write"), "a closed pipe needs no message");
    }

    void signalsEndAWaitForTheBackupFile_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::newRow("SIGTERM") << "SIGTERM";
        QTest::newRow("SIGINT") << "SIGINT";
    }
    void signalsEndAWaitForTheBackupFile()
    {
        QFETCH(QString, signal);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("backup.fifo")));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        QProcess cli;
        cli.setStandardInputFile(QProcess::nullDevice());
        // `--yes` skips any question, so the only thing restore can wait on is reading the backup
        // from the FIFO.
        cli.start(cliPath(), line(sim, 1, {QStringLiteral("restore"), QString::fromLocal8Bit(fifo), QStringLiteral("--yes")}));
        QVERIFY(cli.waitForStarted(5000));
        // A writer can open the FIFO only once velt-cli holds it for reading: then it waits in a read.
        int writer = -1;
        QVERIFY(waitUntil([&] {
            // A non-blocking open for writing fails while no reader has the FIFO open. Success
            // therefore shows velt-cli has it open and is blocked reading.
            writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            return writer >= 0;
        }));
        ::kill(static_cast<pid_t>(cli.processId()), signalOf(signal));
        const bool ended = cli.waitForFinished(10000);
        ::close(writer);
        QVERIFY2(ended, "velt-cli went on waiting for the file");
        // A normal exit with code 1 shows velt-cli handled the signal itself rather than being
        // killed by it.
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY(QString::fromUtf8(cli.readAllStandardError()).contains(QLatin1String("nothing written")));
        // Nothing reached the simulator, since restore ended before any register was touched.
        QCOMPARE(requestsSeen(sim), 0);
    }

    void signalsEndTheQuestion_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::newRow("SIGINT (Ctrl+C)") << "SIGINT";
        QTest::newRow("SIGTERM") << "SIGTERM";
    }
    void signalsEndTheQuestion()
    {
        QFETCH(QString, signal);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // A backup that differs from the module in register 14, so restore asks.
        Run dump = runCli(line(sim, 1, {QStringLiteral("dump")}));
        QVERIFY2(dump.exitCode == 0, qPrintable(dump.err));
        QString error;
        auto backup = velt::params::backupFromJson(dump.out.toUtf8(), &error);
        QVERIFY2(backup, qPrintable(error));
        // Register 14 is set to 9 in the backup. The module holds 0 there (checked at the end), so
        // restore has one difference to ask about.
        backup->parameters.set(14, 9);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("b.json"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(velt::params::backupToJson(*backup));
        f.close();

        // The question is asked on a terminal: a pseudo-terminal stands in for it.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QString slave = QString::fromLocal8Bit(::ptsname(master));
        QProcess cli;
        cli.setStandardInputFile(slave);
        cli.start(cliPath(), line(sim, 1, {QStringLiteral("restore"), file}));
        QVERIFY(cli.waitForStarted(5000));
        QByteArray out;
        // stdout is gathered in pieces until the prompt text appears. The prompt has no newline
        // after it, so waiting for a whole line would never finish.
        QVERIFY(waitUntil([&] {
            cli.waitForReadyRead(50);
            out += cli.readAllStandardOutput();
            return out.contains("Write them? [y/N] ");
        }));
        // The listing of differences must name register 14.
        QVERIFY2(out.contains(" 14 "), out.constData());
        // Requests seen up to the question include the reads used to compare. Any rise after the
        // signal would be a write.
        const qint64 requestsBefore = requestsSeen(sim);
        ::kill(static_cast<pid_t>(cli.processId()), signalOf(signal));
        const bool ended = cli.waitForFinished(10000);
        ::close(master);
        QVERIFY2(ended, "velt-cli went on waiting for the answer");
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY(QString::fromUtf8(cli.readAllStandardError()).contains(QLatin1String("nothing written")));
        QCOMPARE(requestsSeen(sim), requestsBefore);
        // Register 14 still holds 0, so the signalled run wrote nothing.
        QCOMPARE(sim.reg(14), uint16_t(0));
    }

    void runsFollowEachOtherOnOneLine()
    {
        SimProcess sim;
        // The module sits at address 4 rather than 1, so every run must use that address.
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("4")}), qPrintable(sim.errorText()));
        // read: configuration, limits, live values, and no request after them left unanswered.
        Run run = runCli(line(sim, 4, {QStringLiteral("read")}));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // One read takes exactly three requests: configuration, limits and live values. An extra
        // request would mean an answer might be left waiting for the next run.
        QCOMPARE(requestsSeen(sim), 3);
        const QList<QStringList> commands{args("read"), args("monitor --count 2 --interval 100"), args("get 13"), args("read"),
                                          args("set 14 4"), args("dump"), args("read"), args("get 0 2")};
        // Two rounds over the mixed commands make each kind of run follow each other kind at least
        // once, including itself.
        for (int round = 0; round < 2; ++round) {
            for (const QStringList& command : commands) {
                run = runCli(line(sim, 4, command));
                QVERIFY2(run.exitCode == 0, qPrintable(command.join(QLatin1Char(' ')) + QStringLiteral(": ") + run.err));
            }
        }
        // The simulator rejected no request. A run that left bytes or an unanswered request behind
        // would upset the next run's first exchange.
        QCOMPARE(sim.tally().value(QStringLiteral("requests_rejected")), 0);
    }

    void anInterruptedRunLeavesNoAnswerBehind()
    {
        // A slow module: the answer to the request out at the interruption comes well after it.
        SimProcess sim;
        // With 250 ms added to every answer, an interrupt almost surely lands while a request is
        // still waiting for its answer.
        QVERIFY2(sim.start({QStringLiteral("--extra-delay"), QStringLiteral("250")}), qPrintable(sim.errorText()));
        QProcess dump;
        dump.setStandardInputFile(QProcess::nullDevice());
        dump.start(cliPath(), line(sim, 1, {QStringLiteral("dump")}));
        QVERIFY(dump.waitForStarted(5000));
        // Waiting for at least two requests places the interrupt partway through the dump, not
        // before it starts.
        QVERIFY(waitUntil([&] { return requestsSeen(sim) >= 2; }));
        ::kill(static_cast<pid_t>(dump.processId()), SIGINT);
        QVERIFY(dump.waitForFinished(10000));
        QCOMPARE(dump.exitCode(), 1);
        // An interrupted dump ends with exit 1 and says it was interrupted.
        QVERIFY(QString::fromUtf8(dump.readAllStandardError()).contains(QLatin1String("interrupted")));
        // The next run at once: its first answer is its own.
        const Run get = runCli(line(sim, 1, args("get 16 2 --hex")));
        QVERIFY2(get.exitCode == 0, qPrintable(get.err));
        // If the late answer to the dump's request had been taken as this run's answer, these two
        // words would not match the module's registers 16 and 17.
        QCOMPARE(get.out, QStringLiteral("register 16 = 0x0104\nregister 17 = 0x0060\n"));
    }

    void monitorCountSaysWhetherAnySampleWasGood_data()
    {
        QTest::addColumn<QStringList>("simOptions");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("module answers") << QStringList{} << 0;
        // This row and the next two make every answer fail in one way: an exception, a bad CRC, or
        // another module's address. No sample can be good, so exit 4 is expected.
        QTest::newRow("module busy: exception answers") << QStringList{QStringLiteral("--exception-rate"), QStringLiteral("1")} << 4;
        QTest::newRow("damaged answers") << QStringList{QStringLiteral("--corrupt-crc-rate"), QStringLiteral("1")} << 4;
        QTest::newRow("another module's address") << QStringList{QStringLiteral("--wrong-address-rate"), QStringLiteral("1")} << 4;
    }
    void monitorCountSaysWhetherAnySampleWasGood()
    {
        QFETCH(QStringList, simOptions);
        QFETCH(int, exitCode);
        SimProcess sim;
        QVERIFY2(sim.start(simOptions), qPrintable(sim.errorText()));
        for (const char* count : {"1", "3"}) {
            const Run run = runCli(line(sim, 1, {QStringLiteral("monitor"), QStringLiteral("--json"), QStringLiteral("--count"),
                                                  QString::fromLatin1(count), QStringLiteral("--interval"), QStringLiteral("100")}));
            QCOMPARE(run.exitCode, exitCode);
            // Every sample prints one JSON line, good or not, so the line count equals `--count`
            // for both 1 and 3.
            QCOMPARE(run.out.count(QLatin1Char('\n')), QString::fromLatin1(count).toInt());
        }
    }

    void englishOutputCarriesNoChinese()
    {
        SimProcess sim;
        // `--invalid 3` gives the simulator an invalid channel, so the "invalid" text, shown in
        // the window's own language, passes through the English output.
        QVERIFY2(sim.start({QStringLiteral("--invalid"), QStringLiteral("3")}), qPrintable(sim.errorText()));
        for (const QStringList& command : {args("read"), args("monitor --count 2 --interval 100"), args("get 29 3")}) {
            const Run run = runCli(line(sim, 1, command));
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            // U+2E80 is where the CJK blocks begin in Unicode, so every character in stdout and
            // stderr must lie below it.
            for (const QChar c : run.out + run.err)
                QVERIFY2(c.unicode() < 0x2E80, qPrintable(command.join(QLatin1Char(' ')) + QStringLiteral(": ") + run.out));
        }
        const Run read = runCli(line(sim, 1, args("read")));
        QVERIFY2(read.out.contains(QLatin1String("\n 3  invalid")), qPrintable(read.out));
        // An empty file name is a usage error (exit 2) found before any port is opened, which is
        // why no `line(...)` options are passed.
        const Run empty = runCli({QStringLiteral("restore"), QString()});
        QCOMPARE(empty.exitCode, 2);
        QVERIFY2(empty.err.startsWith(QLatin1String("velt-cli: restore: expected a file name")), qPrintable(empty.err));
    }
};

QTEST_GUILESS_MAIN(CliEdgesTest)
#include "tst_cli_edges.moc"

using namespace velt::link;
