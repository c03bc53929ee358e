// velt's own command line against velt-sim, with the bytes on the wire watched: a refused
// command line sends nothing anywhere; a --port mapping beyond COM16 samples exactly the device
// it names (a decoy pseudo-terminal mapped to COM1, the port a fresh start would choose, must
// stay silent); a --record that cannot start says why on stderr while sampling goes on.
#include "tests/e2e/simprocess.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kLong = 30000; // generous: the machine may be busy

// A pseudo-terminal that nothing should talk to; counts what reaches it.
class Decoy {
public:
    Decoy()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) {
            termios t{};
            ::tcgetattr(m_slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(m_slave, TCSANOW, &t);
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
            m_path = QString::fromLocal8Bit(name);
        }
    }
    ~Decoy()
    {
        ::close(m_master);
        ::close(m_slave);
    }
    QString path() const { return m_path; }
    qint64 bytesReceived()
    {
        char buffer[256];
        ssize_t n;
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            m_received += n;
        return m_received;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    qint64 m_received = 0;
};

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void commandLinesReachOnlyTheNamedDevice_data();
    void commandLinesReachOnlyTheNamedDevice();
};

void TestCommandLine::commandLinesReachOnlyTheNamedDevice_data()
{
    QTest::addColumn<QStringList>("arguments"); // {SIM} and {DECOY} stand for the two devices
    QTest::addColumn<int>("exitCode");          // -1: velt runs (and is stopped by the test)
    QTest::addColumn<QString>("stderrText");
    const QString sim = QStringLiteral("{SIM}");
    const QString decoy = QStringLiteral("{DECOY}");
    auto args = [](const QString& text) { return text.split(QLatin1Char(' ')); };

    // Refused before anything is opened: exit 2 and no byte on either line.
    QTest::newRow("port number 0") << args("--port COM0={SIM} --start") << 2 << "the port number must be 1 to 256";
    QTest::newRow("port number 257") << args("--port COM257={SIM} --start") << 2 << "the port number must be 1 to 256";
    QTest::newRow("mapping without a device") << args("--port COM1= --start") << 2 << "malformed port mapping";
    QTest::newRow("--com 17") << args("--port COM1={DECOY} --com 17 --start") << 2 << "must be 1 to 16";
    QTest::newRow("unknown rate") << args("--port COM1={SIM} --baud 12345 --start") << 2 << "bad value '12345' for --baud";
    QTest::newRow("address 248") << args("--port COM1={SIM} --address 248 --start") << 2 << "1 to 247";
    QTest::newRow("parity mark") << args("--port COM1={SIM} --parity mark --start") << 2 << "none, odd or even";
    QTest::newRow("empty record file") << args("--port COM1={SIM} --record= --start") << 2 << "needs a file name";
    QTest::newRow("unknown option") << args("--port COM1={SIM} --samples 3 --start") << 2 << "unknown option '--samples'";
    QTest::newRow("stray argument") << args("--port COM1={SIM} start") << 2 << "unexpected argument 'start'";

    // Mapped beyond COM16: its device is sampled, the port a fresh start would take is not.
    QTest::newRow("COM20 first") << args("--port COM20={SIM} --port COM1={DECOY} --start") << -1 << "";
    QTest::newRow("COM256") << args("--port COM256={SIM} --port COM2={DECOY} --start") << -1 << "";
    QTest::newRow("COM1 first, COM20 listed") << args("--port COM1={SIM} --port COM20={DECOY} --start") << -1 << "";
    // A recording that cannot start: the reason in words on stderr, in the window's language;
    // sampling starts all the same.
    QTest::newRow("record into a missing folder")
        << args("--lang en --port COM1={SIM} --record /nonexistent-velt-folder/log.csv --start") << -1
        << "velt: Cannot open the recording file /nonexistent-velt-folder/log.csv: the folder does not exist";
    Q_UNUSED(sim);
    Q_UNUSED(decoy);
}

void TestCommandLine::commandLinesReachOnlyTheNamedDevice()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrText);
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    Decoy decoy;
    QVERIFY(!decoy.path().isEmpty());
    for (QString& a : arguments)
        a.replace(QStringLiteral("{SIM}"), sim.device()).replace(QStringLiteral("{DECOY}"), decoy.path());

    QTemporaryDir config; // fresh remembered settings: a start without a port would take COM1
    QProcess velt;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    velt.setProcessEnvironment(env);
    velt.start(QStringLiteral(VELT_BINARY), arguments);
    QVERIFY(velt.waitForStarted(kLong));
    QByteArray errorBytes; // gathered as it comes: a killed process's pipe may not be read after
    QObject::connect(&velt, &QProcess::readyReadStandardError, &velt,
                     [&] { errorBytes += velt.readAllStandardError(); });
    if (exitCode >= 0) {
        QVERIFY(velt.waitForFinished(kLong));
        QCOMPARE(velt.exitStatus(), QProcess::NormalExit);
        QCOMPARE(velt.exitCode(), exitCode);
        QCOMPARE(sim.tally().value(QStringLiteral("requests_received")), 0);
    } else {
        // Sampling: the module answers tick after tick.
        QTRY_VERIFY_WITH_TIMEOUT(sim.tally().value(QStringLiteral("answers_intact")) >= 3
                                     || velt.state() == QProcess::NotRunning,
                                 kLong);
        const bool running = velt.state() == QProcess::Running;
        ::kill(static_cast<pid_t>(velt.processId()), SIGKILL);
        QVERIFY(velt.waitForFinished(kLong));
        QVERIFY2(running, errorBytes.constData());
    }
    QCOMPARE(decoy.bytesReceived(), 0);
    errorBytes += velt.readAllStandardError();
    const QString errors = QString::fromLocal8Bit(errorBytes);
    QVERIFY2(errors.contains(stderrText), qPrintable(errors));
    if (arguments.contains(QStringLiteral("en")))
        for (QChar c : errors)
            QVERIFY2(c.unicode() < 0x2E80, qPrintable(errors)); // no Chinese in English output
    QVERIFY(sim.stop());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
