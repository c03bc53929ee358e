// velt-cli and velt-sim on the network against peers none of us wrote: mbpoll against
// velt-sim's Modbus TCP side, velt-cli against Debian's pymodbus server and through socat as a
// transparent serial server, and velt-cli against gateways that are missing, vanish, stay
// silent or send what is no answer. Loopback only.
#include "tests/cli/clirun.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace clitest;

namespace {

// The directory comes from a build-time definition, so the Python peers are found wherever the
// test binary runs from.
QString sourceDir() { return QStringLiteral(VELT_NET_TEST_DIR); }

// A port nothing listens on now (the test's own server gave it up).
quint16 freePort()
{
    QTcpServer probe;
    // Listening on port 0 lets the system pick an unused loopback port; the probe closes when it
    // goes out of scope at return, so the number is free for a peer to bind.
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A peer process that says it is ready with a line (on stdout or stderr) containing `ready`.
class Peer {
public:
    // Stopping in the destructor means a QVERIFY that returns early from a test still ends the
    // peer process.
    ~Peer() { stop(); }

    // Returns true only once the ready text has arrived with the rest of its line; false if the
    // program does not start within 5 s, exits first, or says nothing of the kind within 15 s.
    bool start(const QString& program, const QStringList& args, const QString& ready)
    {
        m_process.setProgram(program);
        m_process.setArguments(args);
        // Merging the channels lets readAll see the ready text whether the peer prints it on
        // stdout or stderr.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            const int at = m_output.indexOf(ready);
            // The ready text may arrive before its newline; waiting for the newline keeps a
            // half-received endpoint from being taken as the whole one.
            if (at >= 0 && m_output.indexOf(QLatin1Char('\n'), at) > at) {
                const int end = m_output.indexOf(QLatin1Char('\n'), at);
                m_readyLine = m_output.mid(at + ready.size(), end - at - ready.size()).trimmed();
                return true;
            }
            // A peer that exits before it is ready fails at once instead of waiting out the
            // deadline.
            if (m_process.state() == QProcess::NotRunning)
                return false;
            // Waiting at most 200 ms per round lets the loop check the deadline and the process
            // state at least that often.
            m_process.waitForReadyRead(200);
            m_output += QString::fromLocal8Bit(m_process.readAll());
        }
        return false;
    }
    // What followed the ready text on its line ("tcp://127.0.0.1:40211").
    QString readyLine() const { return m_readyLine; }
    // Appends what arrived since the last read, so callers see all the peer printed, including
    // lines after the ready one.
    QString output()
    {
        m_output += QString::fromLocal8Bit(m_process.readAll());
        return m_output;
    }
    // On Unix QProcess::kill sends SIGKILL, so the peer cannot react; the wait reaps it before the
    // caller goes on.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // SIGTERM first gives the peer an orderly exit; after 5 s without one it is killed outright.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(5000))
                kill();
        }
    }

private:
    QProcess m_process;
    QString m_output;
    QString m_readyLine;
};

// An unset VELT_SIM gives an empty program, which does not start, so Peer::start returns false.
QString simPath() { return QString::fromLocal8Bit(qgetenv("VELT_SIM")); }

// velt-sim serving `listen` endpoints; the ready lines name the ports it got.
bool startNetSim(Peer& sim, const QStringList& listen, const QStringList& extra = {})
{
    QStringList args{QStringLiteral("--quiet")};
    // Each endpoint gets its own --listen pair; a port of 0 leaves the choice of port to velt-sim,
    // which names it in its ready line.
    for (const QString& endpoint : listen)
        args << QStringLiteral("--listen") << endpoint;
    return sim.start(simPath(), args + extra, QStringLiteral("LISTEN "));
}

QString tcpEndpointOf(const QString& listenLine, const char* scheme)
{
    // "LISTEN tcp://127.0.0.1:1502\nLISTEN rtu+tcp://..." : the line of this scheme
    static const QRegularExpression line(QStringLiteral("LISTEN (\\S+)"));
    auto it = line.globalMatch(listenLine);
    while (it.hasNext()) {
        const QString endpoint = it.next().captured(1);
        if (endpoint.startsWith(QLatin1String(scheme) + QLatin1String("://")))
            return endpoint;
    }
    return {};
}

QString portOf(const QString& endpoint) { return endpoint.section(QLatin1Char(':'), -1); }

} // namespace

// Each slot starts its own peers on loopback ports and runs velt-cli through runCli, so no test
// depends on another's processes.
class NetTest : public QObject {
    Q_OBJECT

private slots:
    void mbpollReadsVeltSimOverModbusTcp()
    {
        Peer sim;
        // The served addresses mix single ones and a range; the units polled below take one of
        // each.
        QVERIFY(startNetSim(sim, {QStringLiteral("tcp://127.0.0.1:0")}, {QStringLiteral("--address"), QStringLiteral("1,2,5-8"), QStringLiteral("--freeze")}));
        const QString endpoint = tcpEndpointOf(sim.output(), "tcp");
        QVERIFY2(!endpoint.isEmpty(), qPrintable(sim.output()));
        // Unit 1 is a single served address, unit 7 lies inside the 5-8 range.
        for (const char* unit : {"1", "7"}) {
            QProcess mbpoll;
            // Registers 16 and 17 (references 17, 18): the communication word names the address.
            mbpoll.start(QStringLiteral("mbpoll"), {QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-p"), portOf(endpoint),
                                                    QStringLiteral("-a"), QLatin1String(unit), QStringLiteral("-r"), QStringLiteral("17"),
                                                    QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-1"), QStringLiteral("127.0.0.1")});
            QVERIFY(mbpoll.waitForFinished(15000));
            const QString out = QString::fromLocal8Bit(mbpoll.readAllStandardOutput());
            QVERIFY2(mbpoll.exitCode() == 0, qPrintable(out + QString::fromLocal8Bit(mbpoll.readAllStandardError())));
            const QRegularExpressionMatch comm = QRegularExpression(QStringLiteral("\\[17\\]:\\s+(\\d+)")).match(out);
            QVERIFY2(comm.hasMatch(), qPrintable(out));
            // The high byte of the communication word is the module's address: a reading of 1796,
            // shifted right by 8, gives 7.
            QCOMPARE(comm.captured(1).toInt() >> 8, QByteArray(unit).toInt());
            // Register 17 must read 96 (hundreds of baud); the \b keeps a value such as 960 from
            // passing.
            QVERIFY2(QRegularExpression(QStringLiteral("\\[18\\]:\\s+96\\b")).match(out).hasMatch(), qPrintable(out));
        }
        // An address velt-sim does not serve gets no answer.
        QProcess mbpoll;
        // A half-second time-out (-o 0.5) and a single poll (-1) make the unanswered request fail
        // quickly with a non-zero exit code.
        mbpoll.start(QStringLiteral("mbpoll"), {QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-p"), portOf(endpoint), QStringLiteral("-a"),
                                                QStringLiteral("3"), QStringLiteral("-r"), QStringLiteral("17"), QStringLiteral("-o"), QStringLiteral("0.5"),
                                                QStringLiteral("-1"), QStringLiteral("127.0.0.1")});
        QVERIFY(mbpoll.waitForFinished(15000));
        QVERIFY(mbpoll.exitCode() != 0);
    }

    // The test body runs once per row, so both the Modbus TCP and the RTU-over-TCP listeners are
    // exercised.
    void veltCliReadsVeltSimOverBothKinds_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("Modbus TCP") << "tcp";
        QTest::newRow("RTU over TCP") << "rtu+tcp";
    }
    void veltCliReadsVeltSimOverBothKinds()
    {
        QFETCH(QString, scheme);
        Peer sim;
        // velt-sim is given the address as "0x05" and velt-cli as "5": both spellings must name
        // the same module.
        QVERIFY(startNetSim(sim, {scheme + QStringLiteral("://127.0.0.1:0")}, {QStringLiteral("--address"), QStringLiteral("0x05")}));
        const QString endpoint = tcpEndpointOf(sim.output(), qPrintable(scheme));
        QVERIFY2(!endpoint.isEmpty(), qPrintable(sim.output()));
        Run run = runCli({QStringLiteral("--port"), endpoint, QStringLiteral("--address"), QStringLiteral("5"), QStringLiteral("read")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(QLatin1String("temperatures")), qPrintable(run.out));
        // A write and its echo: the relay goes on.
        run = runCli({QStringLiteral("--port"), endpoint, QStringLiteral("--address"), QStringLiteral("5"), QStringLiteral("relay"),
                      QStringLiteral("1"), QStringLiteral("on")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The exact comparison also checks that nothing else is printed besides the echoed state.
        QCOMPARE(run.out, QStringLiteral("relay 1 on\n"));
    }

    void theBusScanFindsTheModulesBehindAGateway()
    {
        Peer sim;
        // Only modules 1 and 3 answer; every other address in the scanned range stays silent.
        QVERIFY(startNetSim(sim, {QStringLiteral("tcp://127.0.0.1:0")}, {QStringLiteral("--address"), QStringLiteral("1,3")}));
        const QString endpoint = tcpEndpointOf(sim.output(), "tcp");
        // With --list the found addresses come on one comma-separated line, so 2 and 4 to 10 must
        // be absent from it.
        const Run run = runCli({QStringLiteral("--port"), endpoint, QStringLiteral("scan"), QStringLiteral("--from"), QStringLiteral("1"),
                                QStringLiteral("--to"), QStringLiteral("10"), QStringLiteral("--list")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("1,3\n"));

        // The gateway has one rate and parity: --all-rates asks each address once, and the
        // table leaves rate and parity to the gateway.
        const Run all = runCli({QStringLiteral("--port"), endpoint, QStringLiteral("scan"), QStringLiteral("--all-rates"),
                                QStringLiteral("--from"), QStringLiteral("1"), QStringLiteral("--to"), QStringLiteral("4")});
        QVERIFY2(all.exitCode == 0, qPrintable(all.err));
        // The warning goes to stderr while the scan itself still succeeds with exit code 0.
        QVERIFY2(all.err.contains(QLatin1String("--all-rates does not apply through a network gateway")), qPrintable(all.err));
        const QStringList rows = all.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 3); // the header and modules 1 and 3, each once
        // The two dashes stand where a serial scan would show rate and parity.
        QVERIFY2(rows.at(1).startsWith(QLatin1String("1        -       -  ")), qPrintable(all.out));
        QVERIFY2(rows.at(2).startsWith(QLatin1String("3        -       -  ")), qPrintable(all.out));
    }

    void veltCliReadsUnitsOfAPymodbusServer()
    {
        Peer server;
        // The number is passed to the script as its port; the script prints LISTEN once it has
        // bound it.
        const QString port = QString::number(freePort());
        QVERIFY2(server.start(QStringLiteral("/usr/bin/python3"), {sourceDir() + QStringLiteral("/modbus_tcp_server.py"), port},
                              QStringLiteral("LISTEN ")),
                 qPrintable(server.output()));
        for (int unit : {1, 2}) {
            const Run run = runCli({QStringLiteral("--port"), QStringLiteral("tcp://127.0.0.1:") + port, QStringLiteral("--address"),
                                    QString::number(unit), QStringLiteral("read")});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
            // Unit u reads 200 + 10u + n tenths of a degree on channel n.
            const QString t1 = QString::number(20 + unit) + QStringLiteral(".1");
            QVERIFY2(run.out.contains(t1), qPrintable(run.out));
        }
        // Several modules through one gateway connection.
        const Run both = runCli({QStringLiteral("--port"), QStringLiteral("tcp://127.0.0.1:") + port, QStringLiteral("--address"),
                                 QStringLiteral("1,2"), QStringLiteral("read")});
        QVERIFY2(both.exitCode == 0, qPrintable(both.err));
        QVERIFY2(both.out.contains(QLatin1String("21.1")) && both.out.contains(QLatin1String("22.1")), qPrintable(both.out));
    }

    void theWindowSamplesAUnitOfAPymodbusServer()
    {
        Peer server;
        const QString port = QString::number(freePort());
        QVERIFY2(server.start(QStringLiteral("/usr/bin/python3"), {sourceDir() + QStringLiteral("/modbus_tcp_server.py"), port},
                              QStringLiteral("LISTEN ")),
                 qPrintable(server.output()));
        // The real velt, on a display of its own making, with settings of its own.
        QTemporaryDir home;
        // The GUI program runs as a separate process with its own environment, so it does not
        // touch the user's real settings or display.
        QProcess velt;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME and XDG_CONFIG_HOME both point into the temporary directory, which is removed with
        // its settings and the recording when the test ends.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        // The offscreen platform lets the window run without a display server.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        velt.setProcessEnvironment(env);
        const QString csv = home.filePath(QStringLiteral("unit2.csv"));
        // The port is named COM1 and mapped onto the server's TCP endpoint; the recording goes to
        // a file inside the temporary home.
        velt.start(QString::fromLocal8Bit(qgetenv("VELT_APP")),
                   {QStringLiteral("--port"), QStringLiteral("COM1=tcp://127.0.0.1:") + port, QStringLiteral("--address"),
                    QStringLiteral("2"), QStringLiteral("--start"), QStringLiteral("--record"), csv});
        QVERIFY(velt.waitForStarted(5000));
        // Unit 2 reads 22.1 on channel 1: rows of it reach the recording.
        const QDeadlineTimer deadline(30000);
        QByteArray rows;
        // The whole file is read again every 200 ms; two rows holding 22.1 show that sampling
        // repeats, not just that one sample was taken.
        while (rows.count("22.1") < 2 && !deadline.hasExpired()) {
            QTest::qWait(200);
            QFile file(csv);
            if (file.open(QIODevice::ReadOnly))
                rows = file.readAll();
        }
        ::kill(static_cast<pid_t>(velt.processId()), SIGTERM);
        // The process gets SIGTERM for an orderly end and is killed if it has not finished after
        // 10 s; the check comes afterwards, so the program never outlives the test.
        if (!velt.waitForFinished(10000))
            velt.kill();
        QVERIFY2(rows.count("22.1") >= 2, rows.constData());
    }

    void veltCliReadsThroughSocatAsATransparentServer()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("3")}), qPrintable(sim.errorText()));
        // One connection at a time, as a transparent server takes it: socat serves one and ends.
        const QString port = QString::number(freePort());
        const QString endpoint = QStringLiteral("rtu+tcp://127.0.0.1:") + port;
        // Each call starts a new socat on the same port, because socat serves one connection and
        // then ends; the Peer is destroyed when the lambda returns, after runCli has finished.
        const auto throughSocat = [&](const QStringList& command) {
            Peer socat;
            // The doubled -d makes socat log the "listening on" line that start waits for;
            // reuseaddr lets the second socat bind the port right after the first has closed it.
            if (!socat.start(QStringLiteral("socat"),
                             {QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                              QStringLiteral("FILE:%1,raw,echo=0,b9600").arg(sim.device())},
                             QStringLiteral("listening on")))
                return Run{-1, {}, socat.output()};
            // If socat did not get ready, the exit code of -1 fails the caller's check.
            return runCli(QStringList{QStringLiteral("--port"), endpoint, QStringLiteral("--address"), QStringLiteral("3")} + command);
        };
        Run run = throughSocat({QStringLiteral("read")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(QLatin1String("temperatures")), qPrintable(run.out));
        run = throughSocat({QStringLiteral("relay"), QStringLiteral("2"), QStringLiteral("on")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Relay 2 is bit 1: masking with 0x7 keeps bits 0 to 2, and 0x2 means only relay 2 among
        // them is on.
        QCOMPARE(sim.reg(31) & 0x7, 0x2);
    }

    void aMissingGatewayIsRefusedInWordsWithinSeconds()
    {
        // Nothing listens on this port, so the connection is refused at once.
        const QString endpoint = QStringLiteral("tcp://127.0.0.1:%1").arg(freePort());
        QElapsedTimer clock;
        clock.start();
        Run run = runCli({QStringLiteral("--port"), endpoint, QStringLiteral("read")});
        QCOMPARE(run.exitCode, 3);
        // Under 5 s shows that the refusal is reported as it arrives, not after a time-out.
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY2(run.err.contains(QLatin1String("connection refused: nothing listens on port")), qPrintable(run.err));

        // The .invalid top-level name is reserved and never resolves, so the lookup fails on any
        // machine.
        run = runCli({QStringLiteral("--port"), QStringLiteral("tcp://gateway.invalid"), QStringLiteral("read")});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains(QLatin1String("host name not found: gateway.invalid")), qPrintable(run.err));

        // An endpoint without a port is refused, with the same exit code 3 as the other connection
        // errors.
        run = runCli({QStringLiteral("--port"), QStringLiteral("rtu+tcp://127.0.0.1"), QStringLiteral("read")});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains(QLatin1String("needs a port")), qPrintable(run.err));
    }

    void gatewaysThatSendNoAnswerEndInATimeOut_data()
    {
        // Each mode makes faulty_gateway.py misbehave in its own way; every one must end as a
        // time-out.
        QTest::addColumn<QString>("mode");
        QTest::newRow("accepts and never answers") << "silent";
        QTest::newRow("wrong transaction id") << "wrong-id";
        QTest::newRow("length field of 65535") << "length";
        QTest::newRow("one byte a second") << "trickle";
    }
    void gatewaysThatSendNoAnswerEndInATimeOut()
    {
        QFETCH(QString, mode);
        Peer gateway;
        const QString port = QString::number(freePort());
        QVERIFY2(gateway.start(QStringLiteral("/usr/bin/python3"), {sourceDir() + QStringLiteral("/faulty_gateway.py"), mode, port},
                               QStringLiteral("LISTEN ")),
                 qPrintable(gateway.output()));
        QElapsedTimer clock;
        clock.start();
        const Run run = runCli({QStringLiteral("--port"), QStringLiteral("tcp://127.0.0.1:") + port, QStringLiteral("read")}, 30000);
        // Exit code 4 stands for no answer, apart from the 3 given for connection errors.
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains(QLatin1String("no answer")), qPrintable(run.err));
        // Even a peer that sends one byte a second must not keep extending the wait past 15 s.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    }

    void aGatewaysOwnExceptionReachesVeltCli()
    {
        Peer gateway;
        const QString port = QString::number(freePort());
        // In no-target mode the gateway answers with its own exception instead of a module's
        // answer.
        QVERIFY2(gateway.start(QStringLiteral("/usr/bin/python3"), {sourceDir() + QStringLiteral("/faulty_gateway.py"), QStringLiteral("no-target"), port},
                               QStringLiteral("LISTEN ")),
                 qPrintable(gateway.output()));
        // Two samples 200 ms apart must each bring one rejected answer.
        const Run run = runCli({QStringLiteral("--port"), QStringLiteral("tcp://127.0.0.1:") + port, QStringLiteral("monitor"),
                                QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--interval"), QStringLiteral("200")});
        // The gateway's exception ends the run with the same exit code 4 as a missing answer.
        QCOMPARE(run.exitCode, 4);
        // 0x0B: the gateway's module did not respond; answered at once, not after a time-out.
        QCOMPARE(run.out.count(QLatin1String("answer rejected: exception 11 (the gateway: the module did not respond)")), 2);
    }

    void monitoringResumesByItselfWhenTheGatewayComesBack()
    {
        // The endpoint is fixed before the first velt-sim starts, so the second one can listen on
        // the very same port.
        const QString endpoint = QStringLiteral("tcp://127.0.0.1:%1").arg(freePort());
        // Holding the first velt-sim in a unique_ptr lets it be destroyed in the middle of the
        // test.
        auto sim = std::make_unique<Peer>();
        QVERIFY(startNetSim(*sim, {endpoint}));
        QProcess monitor;
        // The null device as input keeps monitor away from the test runner's own stdin.
        monitor.setStandardInputFile(QProcess::nullDevice());
        monitor.start(cliPath(), {QStringLiteral("--port"), endpoint, QStringLiteral("monitor"), QStringLiteral("--interval"), QStringLiteral("200")});
        QVERIFY(monitor.waitForStarted(5000));
        QByteArray out;
        // Reads output in 200 ms steps until the condition holds or the time is up; it returns the
        // condition's final value, so the last read still counts.
        const auto waitFor = [&](const auto& enough, int ms) {
            const QDeadlineTimer deadline(ms);
            while (!enough() && !deadline.hasExpired()) {
                monitor.waitForReadyRead(200);
                out += monitor.readAllStandardOutput();
            }
            return enough();
        };
        // Two good samples show steady monitoring before the gateway goes away.
        QVERIFY2(waitFor([&] { return out.count(" ok ") >= 2; }, 20000), out.constData());

        sim->kill(); // the gateway is gone without a word
        // After the kill, the Peer's destructor finds the process gone and does nothing more.
        sim.reset();
        // Only time-outs printed after this offset count, so earlier output cannot satisfy the
        // wait.
        const qsizetype before = out.size();
        QVERIFY2(waitFor([&] { return out.indexOf("timeout", before) >= 0; }, 20000), out.constData());
        // Losing the gateway must not end monitoring.
        QCOMPARE(monitor.state(), QProcess::Running);

        Peer back;
        QVERIFY(startNetSim(back, {endpoint}));
        const qsizetype lost = out.size();
        QElapsedTimer clock;
        clock.start();
        // Only good samples after the restart count; 40 s leaves room for monitor to reconnect on
        // its own.
        QVERIFY2(waitFor([&] { return out.indexOf(" ok ", lost) >= 0; }, 40000), out.constData());
        qInfo("first good sample %lld ms after the gateway came back", clock.elapsed());
        ::kill(static_cast<pid_t>(monitor.processId()), SIGINT);
        // SIGINT, as Ctrl+C would send, must end monitor within 10 s.
        QVERIFY(monitor.waitForFinished(10000));
    }
};

// A QCoreApplication suffices, since these tests need no widgets.
QTEST_GUILESS_MAIN(NetTest)
#include "tst_net.moc"
