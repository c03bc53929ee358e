// The running velt-sim: started as a process on its own pseudo-terminal, talked to with a plain
// QSerialPort as velt would, stopped by signal.
#include "tests/support/fakeport.h"
#include "link/answers.h"
#include "link/registers.h"

#include <QtTest>
#include <QSerialPort>

#include <csignal>
#include <sys/types.h>

using namespace velt;
using namespace velt::link;
using velt::testing::readRequestFrame;
using velt::testing::writeRegisterFrame;

namespace {

// One velt-sim process, stopped by its pid when the test ends.
class Sim {
public:
    // Only a process still running is killed, with SIGKILL, and reaped within 5 s; tests that
    // already stopped it with SIGTERM or SIGINT find it NotRunning and skip this.
    ~Sim()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_proc.processId()), SIGKILL);
            m_proc.waitForFinished(5000);
        }
    }

    // Starts velt-sim and waits for its "PTY path" or "DEVICE path" line; empty on failure.
    QString start(const QStringList& args)
    {
        // The program path comes from VELT_SIM, which initTestCase has already checked is
        // executable.
        m_proc.setProgram(qEnvironmentVariable("VELT_SIM"));
        m_proc.setArguments(args);
        // Separate channels keep stderr out of readLine, so the first stdout line is the path
        // line; tests that expect a failure read stderr on its own with readAllStandardError.
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start();
        if (!m_proc.waitForStarted(5000))
            return {};
        // The path line may arrive in pieces, so the wait repeats until a whole line is buffered
        // or 10 s have passed, each time with only the time that is left.
        QDeadlineTimer deadline(10000);
        while (!m_proc.canReadLine() && !deadline.hasExpired())
            m_proc.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        // If the deadline ran out, readLine gives a partial or empty line, and the prefix check
        // below turns that into an empty result.
        const QByteArray line = m_proc.readLine().trimmed();
        const qsizetype space = line.indexOf(' ');
        // Only a "PTY /dev/..." or a "DEVICE ..." line is accepted, and the text after the first
        // space is returned; for example "PTY /dev/pts/4" gives "/dev/pts/4".
        if (space < 0 || !(line.startsWith("PTY /dev/") || line.startsWith("DEVICE ")))
            return {};
        return QString::fromUtf8(line.mid(space + 1));
    }

    // Sends any signal to the running sim by its pid; the tests use SIGTERM and SIGINT to stop it
    // and SIGHUP to restart its module.
    void signal(int sig) { ::kill(static_cast<pid_t>(m_proc.processId()), sig); }
    QProcess& process() { return m_proc; }

private:
    QProcess m_proc;
};

// Always 8 data bits, one stop bit and no flow control, so each byte takes 10 bits on the line, or
// 11 with even parity.
bool openPort(QSerialPort& port, const QString& path, int baud, QSerialPort::Parity parity = QSerialPort::NoParity)
{
    port.setPortName(path);
    port.setBaudRate(baud);
    port.setParity(parity);
    port.setDataBits(QSerialPort::Data8);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    return port.open(QIODevice::ReadWrite);
}

// Sends `frame` and collects the answer until `expected` bytes or `waitMs` have passed.
QByteArray ask(QSerialPort& port, const QByteArray& frame, int expected, int waitMs = 3000)
{
    // Dropping unread input first keeps a late answer from an earlier exchange, such as one that
    // came after its ask had given up, from being taken as this answer.
    port.clear(QSerialPort::Input);
    port.write(frame);
    port.waitForBytesWritten(1000);
    QByteArray answer;
    QDeadlineTimer deadline(waitMs);
    // The result may be shorter than expected, and empty if nothing came, or longer if one readAll
    // brings extra bytes; an expected size of 1 together with kSilenceMs means that any byte at
    // all ends the wait, so an empty result shows silence.
    while (answer.size() < expected && !deadline.hasExpired()) {
        // The wait is kept at 1 ms or more, so a deadline that runs out between the loop check and
        // this call never passes 0 or a negative value.
        port.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        answer += port.readAll();
    }
    return answer;
}

// The view points into the QByteArray without copying, so it is valid only while that array lives;
// a temporary returned by ask lasts to the end of the full expression that uses it.
std::span<const uint8_t> span(const QByteArray& b)
{
    return {reinterpret_cast<const uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

// Parses "key=value" lines. A line without '=' or starting with '=' is skipped, a missing file
// gives an empty map, so value() returns 0 for every key, and when a key repeats the last line
// wins.
QMap<QString, qint64> readTally(const QString& path)
{
    QMap<QString, qint64> tally;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (const auto eq = line.indexOf('='); eq > 0)
                tally[QString::fromUtf8(line.left(eq))] = line.mid(eq + 1).toLongLong();
    return tally;
}

// A Modbus read answer is address, function, byte count, two bytes per register and a two-byte
// CRC: 5 + 2 × 16 = 37.
constexpr int kBasicAnswer = 5 + 2 * 16; // registers 0..15
// How long a request must go unanswered before the sim is taken to have ignored it.
constexpr int kSilenceMs = 500;

} // namespace

class TestSimProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void servesItsPseudoTerminalAcrossReopeningAndStopsCleanly();
    void restartSignalAppliesAWaitingCommunicationWord();
    void aMasterThatLeftLeavesNoAnswerForTheNext();
    void answersNeedTheModulesRateAndTakeItsLineTime_data();
    void answersNeedTheModulesRateAndTakeItsLineTime();
    void tallyMatchesWhatTheClientSawUnderFaults();
    void servesAnExistingDeviceAndEndsWhenItIsLost();
    void servesThreeModulesOnOneLineEachByItsOwnAddress();
    void commandLineProblemsEndWithAClearMessage_data();
    void commandLineProblemsEndWithAClearMessage();
};

// Stops the whole run at once when VELT_SIM is unset or does not name an executable, instead of
// failing every test on an empty path.
void TestSimProcess::initTestCase()
{
    QVERIFY2(QFileInfo(qEnvironmentVariable("VELT_SIM")).isExecutable(), "VELT_SIM must name the built velt-sim");
}

// The --link option makes velt-sim put a symbolic link at the given path, pointing to the
// pseudo-terminal it reports on its first line; the QCOMPARE below checks that the two agree.
void TestSimProcess::servesItsPseudoTerminalAcrossReopeningAndStopsCleanly()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("com1");
    const QString stats = dir.filePath("stats");
    Sim sim;
    const QString pty = sim.start({"--pty", "--link", link, "--stats", stats, "--quiet"});
    QVERIFY(!pty.isEmpty());
    QCOMPARE(QFileInfo(link).symLinkTarget(), pty);

    QSerialPort port;
    QVERIFY(openPort(port, link, 9600));
    const QByteArray first = ask(port, readRequestFrame(1, 0, 16), kBasicAnswer);
    QCOMPARE(checkReadAnswer(span(first), 1), AnswerStatus::Ok);
    QCOMPARE(blockRegister(span(first), kBasicParamBlock, reg::WarnTemperature), 250);

    QByteArray badCrc = readRequestFrame(1, 0, 16);
    // Byte 7 is the second CRC byte of the 8-byte request; flipping its lowest bit breaks the CRC,
    // so the sim must stay silent.
    badCrc[7] = static_cast<char>(badCrc[7] ^ 0x01);
    QVERIFY(ask(port, badCrc, 1, kSilenceMs).isEmpty());

    // 59 bytes is the read answer for 27 registers, 5 + 2 × 27.
    const QByteArray live = ask(port, readRequestFrame(1, kLiveBlock.start, kLiveBlock.quantity), 59);
    QCOMPARE(checkReadAnswer(span(live), 1), AnswerStatus::Ok);
    QVERIFY(answerFitsBlock(span(live), kLiveBlock));

    // velt closes the port when sampling stops and opens it again on the next start.
    port.close();
    // The reopen goes through the pseudo-terminal path instead of the link, so both names are
    // shown to reach the same terminal.
    QVERIFY(openPort(port, pty, 9600));
    QCOMPARE(checkReadAnswer(span(ask(port, readRequestFrame(1, 0, 16), kBasicAnswer)), 1), AnswerStatus::Ok);
    port.close();

    // The tally is read while the sim still runs: the three reads (first, live, after reopening)
    // are received and intact, and the bad-CRC request counts only as rejected, not as received.
    const auto tally = readTally(stats);
    QCOMPARE(tally.value("requests_received"), 3);
    QCOMPARE(tally.value("answers_intact"), 3);
    QCOMPARE(tally.value("requests_rejected"), 1);

    sim.signal(SIGTERM);
    QVERIFY(sim.process().waitForFinished(5000));
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    // After SIGTERM the pseudo-terminal and the link are gone while the stats file stays, and it
    // is the only file left in the directory.
    QVERIFY(!QFileInfo::exists(pty));
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo::exists(stats));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System), QStringList{"stats"});
}

void TestSimProcess::aMasterThatLeftLeavesNoAnswerForTheNext()
{
    // At 1200 baud the answer to registers 0..15 takes 310 ms on the line: the first master
    // closes the port while it is on its way and the next one opens it at once, as two
    // command-line runs back to back do.
    QTemporaryDir dir;
    const QString stats = dir.filePath("stats");
    Sim sim;
    const QString pty = sim.start({"--baud", "1200", "--stats", stats, "--quiet"});
    QVERIFY(!pty.isEmpty());
    {
        QSerialPort first;
        QVERIFY(openPort(first, pty, 1200));
        first.write(readRequestFrame(1, 0, 16));
        QVERIFY(first.waitForBytesWritten(1000));
        // This waits up to 10 s until the sim counts its answer as sent; the scope then ends, and
        // destroying `first` closes the port before that answer has reached it.
        QTRY_COMPARE_WITH_TIMEOUT(readTally(stats).value("answers_intact"), 1, 10000);
    }
    QSerialPort next;
    QVERIFY(openPort(next, pty, 1200));
    // What waited when it opened is dropped (as velt does); what the module sends from now on
    // must be the answer to this master's own request, and nothing before it.
    const QByteArray answer = ask(next, readRequestFrame(1, kChannelWarnBlock.start, kChannelWarnBlock.quantity),
                                  kBasicAnswer, 5000);
    // The exact size shows that nothing of the first master's answer came in ahead of this one.
    QCOMPARE(answer.size(), kBasicAnswer);
    QCOMPARE(checkReadAnswer(span(answer), 1), AnswerStatus::Ok);
    // This master reads kChannelWarnBlock instead of registers 0..15, so its answer is checked
    // against a different block from the one the first master asked for.
    QVERIFY(answerFitsBlock(span(answer), kChannelWarnBlock));
    QCOMPARE(blockRegister(span(answer), kChannelWarnBlock, reg::channelWarn(1)), 250);
    // Both answers count as intact, including the one no master read.
    QCOMPARE(readTally(stats).value("answers_intact"), 2);
}

void TestSimProcess::restartSignalAppliesAWaitingCommunicationWord()
{
    Sim sim;
    const QString pty = sim.start({"--quiet"});
    QVERIFY(!pty.isEmpty());
    QSerialPort port;
    QVERIFY(openPort(port, pty, 9600));

    // A write-single-register answer repeats the request, so each echo is compared with the
    // request frame itself.
    const auto write = [&](uint16_t r, uint16_t v) { return ask(port, writeRegisterFrame(1, r, v), 8); };
    // Writing 60 to ProtectionCountdown opens the protected registers, as Bench::unlock does in
    // the server tests.
    QCOMPARE(write(reg::ProtectionCountdown, 60), writeRegisterFrame(1, reg::ProtectionCountdown, 60));
    QCOMPARE(write(reg::BaudHundreds, 96), writeRegisterFrame(1, reg::BaudHundreds, 96));
    const uint16_t word = 0x0204 | commbits::RestartWrite; // address 2, 9600, after a restart
    QCOMPARE(write(reg::CommWord, word), writeRegisterFrame(1, reg::CommWord, word));

    // Until the restart the new word only waits: address 2 is still silent and address 1 still
    // answers.
    QVERIFY(ask(port, readRequestFrame(2, 0, 16), 1, kSilenceMs).isEmpty());
    QCOMPARE(checkReadAnswer(span(ask(port, readRequestFrame(1, 0, 16), kBasicAnswer)), 1), AnswerStatus::Ok);

    sim.signal(SIGHUP);
    // Once restarted the module answers as address 2, locked again.
    QByteArray answer;
    // Each try waits at most 1 s and the retries go on for up to 10 s; the assignment inside the
    // condition keeps the last answer for the checks below.
    QTRY_VERIFY_WITH_TIMEOUT(!(answer = ask(port, readRequestFrame(2, 0, 16), kBasicAnswer, 1000)).isEmpty(), 10000);
    QCOMPARE(checkReadAnswer(span(answer), 2), AnswerStatus::Ok);
    // The countdown of 60 does not survive the restart, so the module is locked again.
    QCOMPARE(blockRegister(span(answer), kBasicParamBlock, reg::ProtectionCountdown), 0);
    QVERIFY(ask(port, readRequestFrame(1, 0, 16), 1, kSilenceMs).isEmpty());

    // SIGINT also ends with exit code 0 and removes the pseudo-terminal, as SIGTERM does in the
    // first test.
    sim.signal(SIGINT);
    QVERIFY(sim.process().waitForFinished(5000));
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFileInfo::exists(pty));
}

void TestSimProcess::answersNeedTheModulesRateAndTakeItsLineTime_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("parity");
    // The minimum is set below the line time worked out in the comment (300 of 339 ms, 20 of 26
    // ms) to allow some margin.
    QTest::addColumn<int>("minimumMs");
    // 37 bytes of 11 bits at 1200 baud take 339 ms on a real line, of 10 bits at 14400 26 ms.
    QTest::newRow("1200 even") << 1200 << "even" << 300;
    QTest::newRow("14400 none") << 14400 << "none" << 20;
}

void TestSimProcess::answersNeedTheModulesRateAndTakeItsLineTime()
{
    QFETCH(int, baud);
    QFETCH(QString, parity);
    QFETCH(int, minimumMs);
    Sim sim;
    const QString pty = sim.start({"--baud", QString::number(baud), "--parity", parity, "--quiet"});
    QVERIFY(!pty.isEmpty());
    const auto qtParity = parity == "even" ? QSerialPort::EvenParity : QSerialPort::NoParity;

    QSerialPort port;
    // 9600 differs from both rows' rates, so a request sent at 9600 must get no answer.
    QVERIFY(openPort(port, pty, 9600, qtParity));
    QVERIFY(ask(port, readRequestFrame(1, 0, 16), 1, kSilenceMs).isEmpty());
    port.close();

    QVERIFY(openPort(port, pty, baud, qtParity));
    // The time runs from the write to the last collected byte, so an elapsed time of at least
    // minimumMs shows that the answer took the line time of the chosen rate.
    QElapsedTimer timer;
    timer.start();
    const QByteArray answer = ask(port, readRequestFrame(1, 0, 16), kBasicAnswer);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(checkReadAnswer(span(answer), 1), AnswerStatus::Ok);
    QVERIFY2(elapsed >= minimumMs, qPrintable(QString::number(elapsed)));
}

void TestSimProcess::tallyMatchesWhatTheClientSawUnderFaults()
{
    QTemporaryDir dir;
    const QString stats = dir.filePath("stats");
    Sim sim;
    // The seed is fixed so the faults fall the same way on every run, and --no-pacing keeps the 24
    // exchanges within their 300 ms waits.
    const QString pty = sim.start({"--quiet", "--seed", "11", "--stats", stats, "--drop-rate", "0.3",
                                   "--corrupt-crc-rate", "0.2", "--wrong-address-rate", "0.1", "--no-pacing"});
    QVERIFY(!pty.isEmpty());
    QSerialPort port;
    QVERIFY(openPort(port, pty, 9600));

    int intact = 0, silent = 0, badCrc = 0, wrongAddress = 0;
    constexpr int kRequests = 24;
    for (int i = 0; i < kRequests; ++i) {
        const QByteArray answer = ask(port, readRequestFrame(1, 29, 27), 59, 300);
        // Only these four statuses are expected, because no exception rate is given; any other
        // status fails the test.
        switch (checkReadAnswer(span(answer), 1)) {
        case AnswerStatus::Ok: ++intact; break;
        case AnswerStatus::Timeout: ++silent; break;
        case AnswerStatus::BadCrc: ++badCrc; break;
        case AnswerStatus::WrongAddress: ++wrongAddress; break;
        default: QFAIL("unexpected answer"); break;
        }
    }
    const auto tally = readTally(stats);
    // Every request is received, dropped ones too, and each status the client saw must match its
    // own tally key.
    QCOMPARE(tally.value("requests_received"), kRequests);
    QCOMPARE(tally.value("answers_intact"), intact);
    QCOMPARE(tally.value("answers_dropped"), silent);
    QCOMPARE(tally.value("answers_corrupted"), badCrc);
    QCOMPARE(tally.value("answers_wrong_address"), wrongAddress);
    // Wrong addresses are not required to occur; the other three outcomes must each appear at
    // least once.
    QVERIFY(silent > 0 && badCrc > 0 && intact > 0);
}

void TestSimProcess::servesAnExistingDeviceAndEndsWhenItIsLost()
{
    const QString socat = QStandardPaths::findExecutable("socat");
    if (socat.isEmpty())
        QSKIP("socat is not installed (scripts/setup.sh installs it)");
    QTemporaryDir dir;
    const QString a = dir.filePath("a");
    const QString b = dir.filePath("b");
    QProcess pair;
    // socat joins two linked pseudo-terminals: the sim serves `a` as an existing device, and the
    // test talks on `b`.
    pair.start(socat, {"pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
    QVERIFY(pair.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(a) && QFileInfo::exists(b), 10000);

    Sim sim;
    // For --device the sim reports a "DEVICE path" line, so start returns the device path itself.
    QCOMPARE(sim.start({"--device", a, "--address", "9", "--quiet"}), a);
    QSerialPort port;
    QVERIFY(openPort(port, b, 9600));
    const QByteArray answer = ask(port, readRequestFrame(9, 0, 16), kBasicAnswer);
    QCOMPARE(checkReadAnswer(span(answer), 9), AnswerStatus::Ok);
    port.close();

    ::kill(static_cast<pid_t>(pair.processId()), SIGTERM);
    QVERIFY(pair.waitForFinished(5000));
    QVERIFY(sim.process().waitForFinished(10000));
    QCOMPARE(sim.process().exitCode(), 1);
    QVERIFY(sim.process().readAllStandardError().contains("lost"));
}

void TestSimProcess::servesThreeModulesOnOneLineEachByItsOwnAddress()
{
    QTemporaryDir dir;
    const QString stats = dir.filePath("stats");
    Sim sim;
    // The comma list puts three modules on one pseudo-terminal.
    const QString pty = sim.start({"--address", "1,2,5", "--stats", stats, "--quiet"});
    QVERIFY(!pty.isEmpty());
    QSerialPort port;
    QVERIFY(openPort(port, pty, 9600));

    // Each answers under its own address with its own communication word.
    for (uint8_t address : {1, 2, 5}) {
        const QByteArray answer = ask(port, readRequestFrame(address, reg::CommWord, 1), 7);
        QCOMPARE(checkReadAnswer(span(answer), address), AnswerStatus::Ok);
        QCOMPARE(answer.size(), 7);
        // Bytes 3 and 4 of the 7-byte answer hold the single register, high byte first; for
        // address 5 this gives 0x0504.
        QCOMPARE((uint8_t(answer[3]) << 8) | uint8_t(answer[4]), (address << 8) | 0x04);
    }
    // A write to module 2 leaves modules 1 and 5 as they were.
    QCOMPARE(ask(port, writeRegisterFrame(2, reg::ProtectionCountdown, 60), 8).size(), 8);
    QCOMPARE(ask(port, writeRegisterFrame(2, reg::WarnTemperature, 300), 8), writeRegisterFrame(2, reg::WarnTemperature, 300));
    for (uint8_t address : {1, 2, 5}) {
        const QByteArray answer = ask(port, readRequestFrame(address, reg::WarnTemperature, 1), 7);
        QCOMPARE(checkReadAnswer(span(answer), address), AnswerStatus::Ok);
        QCOMPARE((uint8_t(answer[3]) << 8) | uint8_t(answer[4]), address == 2 ? 300 : 250);
    }
    // Nobody answers for an address not on the line, and the line goes on.
    QVERIFY(ask(port, readRequestFrame(3, 0, 16), 1, kSilenceMs).isEmpty());
    QCOMPARE(checkReadAnswer(span(ask(port, readRequestFrame(5, 0, 16), kBasicAnswer)), 5), AnswerStatus::Ok);
    port.close();

    // 10 requests on the line: 3 identity reads, 2 writes to module 2, 3 warning reads, one
    // for address 3 and one for module 5.
    const auto tally = readTally(stats);
    // With several modules every key carries its module's address as a prefix: module 1 received
    // its identity and warning reads and heard the other 8 requests, module 2 received 4 and
    // module 5 received 3.
    QCOMPARE(tally.value("1.requests_received"), 2);
    QCOMPARE(tally.value("1.requests_other_address"), 8);
    QCOMPARE(tally.value("2.requests_received"), 4);
    QCOMPARE(tally.value("2.answers_intact"), 4);
    QCOMPARE(tally.value("2.requests_other_address"), 6);
    QCOMPARE(tally.value("5.requests_received"), 3);
    QCOMPARE(tally.value("5.answers_intact"), 3);
    // No key without a prefix is written when there are several modules.
    QVERIFY(!tally.contains("requests_received"));

    sim.signal(SIGTERM);
    QVERIFY(sim.process().waitForFinished(5000));
    QCOMPARE(sim.process().exitCode(), 0);
}

void TestSimProcess::commandLineProblemsEndWithAClearMessage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // Exit code 2 marks arguments that are refused, and 1 marks a failure that shows up when the
    // sim tries to use them.
    QTest::newRow("bad address") << QStringList{"--address", "0"} << 2 << "--address";
    QTest::newRow("address list with a hole") << QStringList{"--address", "1,,2"} << 2 << "--address";
    // The range 1-3 already covers 2, so the 2 after the comma repeats it.
    QTest::newRow("address twice") << QStringList{"--address", "1-3,2"} << 2 << "address 2 is given twice";
    QTest::newRow("unknown option") << QStringList{"--turbo"} << 2 << "--turbo";
    QTest::newRow("missing device") << QStringList{"--device", "/nonexistent/ttyUSB7"} << 1 << "cannot open /nonexistent/ttyUSB7";
    QTest::newRow("not a serial device") << QStringList{"--device", "/dev/null"} << 1 << "not a serial device";
    QTest::newRow("stats in a missing folder") << QStringList{"--stats", "/nonexistent/stats"} << 1
                                               << "cannot write /nonexistent/stats";
}

void TestSimProcess::commandLineProblemsEndWithAClearMessage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // The process is run directly instead of through Sim, since no path line is expected; stdout
    // must stay empty and the message goes to stderr.
    QProcess p;
    p.start(qEnvironmentVariable("VELT_SIM"), args);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY(p.readAllStandardOutput().isEmpty());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestSimProcess)
#include "tst_simprocess.moc"
