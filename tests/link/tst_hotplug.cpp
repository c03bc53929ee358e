// An adapter pulled and plugged back while the port is open, played by a socat pair that is
// stopped and started again with the same link names: the backend says the device is gone,
// reads end empty after their time-out without spinning, and the same device is opened again
// with the same settings once it is back.
#include "link/linkstate.h"
#include "tests/support/testline.h"
#include "link/qtserialbackend.h"
#include "link/serialport.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

using namespace velt;
using namespace velt::link;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

class HotPlugTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void vanishedDeviceIsOpenedAgainWhenItComesBack();
    void closeWhileAbsentStopsLookingForTheDevice();

private:
    bool plug();   // starts the pair; true once both links exist
    void unplug(); // stops it: socat removes its links
    bool farWrite(const QByteArray& bytes);
    QByteArray farRead();
    QByteArray readOnce(QtSerialBackend& port, int maxBytes);

    QTemporaryDir* m_dir = nullptr;
    QProcess* m_socat = nullptr;
    QString m_near;
    QString m_far;
    QString m_byId; // what the backend opens: a stable link to the near end
    int m_farFd = -1;
    QByteArray m_farReceived;
};

void HotPlugTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        QSKIP("socat is not installed (scripts/setup.sh installs it)");
}

void HotPlugTest::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_near = m_dir->filePath(QStringLiteral("near"));
    m_far = m_dir->filePath(QStringLiteral("far"));
    m_byId = m_dir->filePath(QStringLiteral("usb-Velt_Bench_Adapter_VB0001-if00-port0"));
    m_socat = new QProcess;
    QVERIFY(plug());
}

void HotPlugTest::cleanup()
{
    velt::testing::testLine().close();
    velt::testing::testLine().setBackend(nullptr);
    clearPortMappings();
    unplug();
    delete m_socat;
    m_socat = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

bool HotPlugTest::plug()
{
    m_socat->start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"),
                                             QStringLiteral("pty,raw,echo=0,link=%1").arg(m_near),
                                             QStringLiteral("pty,raw,echo=0,link=%1").arg(m_far)});
    if (!m_socat->waitForStarted(5000))
        return false;
    // Ready once both links exist and socat says it is passing data (bytes written before that
    // may be dropped when it sets up the terminals).
    QElapsedTimer clock;
    clock.start();
    QByteArray log;
    while (!(log.contains("starting data transfer loop") && QFile::exists(m_near) && QFile::exists(m_far))) {
        if (clock.elapsed() > 10000)
            return false;
        QTest::qWait(20);
        log += m_socat->readAllStandardError();
    }
    m_farFd = ::open(QFile::encodeName(m_far).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // As udev does for an adapter, the stable link appears once the device is ready (socat sets
    // up its terminals after making its own links).
    return m_farFd >= 0 && QFile::link(m_near, m_byId);
}

void HotPlugTest::unplug()
{
    QFile::remove(m_byId);
    if (m_farFd >= 0)
        ::close(m_farFd);
    m_farFd = -1;
    if (m_socat && m_socat->state() != QProcess::NotRunning) {
        m_socat->terminate();
        m_socat->waitForFinished(5000);
    }
}

bool HotPlugTest::farWrite(const QByteArray& bytes)
{
    return ::write(m_farFd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
}

QByteArray HotPlugTest::farRead()
{
    char buffer[256];
    ssize_t n;
    while ((n = ::read(m_farFd, buffer, sizeof buffer)) > 0)
        m_farReceived.append(buffer, static_cast<qsizetype>(n));
    return std::exchange(m_farReceived, {});
}

QByteArray HotPlugTest::readOnce(QtSerialBackend& port, int maxBytes)
{
    // An event loop that sleeps until the read completes, as the windows' does.
    bool done = false;
    QByteArray got;
    QEventLoop loop;
    port.startRead(maxBytes, 1, [&](QByteArray bytes) {
        got = bytes;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return done ? got : QByteArray("no completion");
}

void HotPlugTest::vanishedDeviceIsOpenedAgainWhenItComesBack()
{
    QtSerialBackend port;
    QSignalSpy states(&port, &PortBackend::linkStateChanged);
    QVERIFY(port.open(m_byId, 19200, Parity::Odd));
    QVERIFY(port.devicePresent());
    QVERIFY(port.write("ping"));
    QByteArray received;
    QTRY_COMPARE_WITH_TIMEOUT(received += farRead(), QByteArray("ping"), 5000);

    unplug();
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 1, 5000);
    QCOMPARE(states.at(0).at(0).toBool(), false);
    QVERIFY(!port.devicePresent());
    QVERIFY(port.isOpen()); // for the windows the port stays open: they count time-outs

    // While the device is away the windows keep polling: reads end empty after their time-out,
    // and the process stays idle.
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    int emptyReads = 0;
    while (wall.elapsed() < 3000) {
        port.write("lost");
        port.purgeInput();
        if (readOnce(port, 20).isEmpty())
            ++emptyReads;
    }
    const double cpuUsed = cpuSeconds() - cpuBefore;
    const double share = cpuUsed / (static_cast<double>(wall.elapsed()) / 1000.0);
    qInfo("CPU while the device is absent: %.2f %% of one core (%d empty reads in %lld ms)", 100.0 * share,
          emptyReads, static_cast<long long>(wall.elapsed()));
    QVERIFY(emptyReads >= 5);
    QVERIFY2(share < 0.10, qPrintable(QStringLiteral("%1 % CPU while absent").arg(100.0 * share)));

    // Plugged back under the same names: opened again by itself, with the same settings.
    QVERIFY(plug());
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 2, 5000);
    QCOMPARE(states.at(1).at(0).toBool(), true);
    QVERIFY(port.devicePresent());
    QCOMPARE(port.port().baudRate(), 19200);
    // A pseudo-terminal clears PARENB but keeps PARODD: enough to see the parity asked for.
    termios settings{};
    QCOMPARE(::tcgetattr(static_cast<int>(port.port().handle()), &settings), 0);
    QVERIFY(settings.c_cflag & PARODD);
    QVERIFY(port.write("again"));
    received.clear();
    QTRY_COMPARE_WITH_TIMEOUT(received += farRead(), QByteArray("again"), 5000);
    QVERIFY(farWrite("back"));
    QCOMPARE(readOnce(port, 4), QByteArray("back"));

    // A second pull is noticed too.
    unplug();
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 3, 5000);
    QVERIFY(!port.devicePresent());
    port.close();
}

void HotPlugTest::closeWhileAbsentStopsLookingForTheDevice()
{
    auto owned = std::make_unique<QtSerialBackend>();
    QtSerialBackend* port = owned.get();
    port->setReconnectInterval(100);
    velt::testing::testLine().setBackend(std::move(owned));
    setPortMapping(1, m_byId);
    QSignalSpy relayed(&LinkState::instance(), &LinkState::changed);
    QVERIFY(velt::testing::testLine().open(0, 9600, 0));

    unplug();
    QTRY_COMPARE_WITH_TIMEOUT(relayed.count(), 1, 5000);
    QCOMPARE(relayed.at(0).at(0).toBool(), false);
    // Stop: the absence ends with the port closed, and nothing reopens it.
    velt::testing::testLine().close();
    QCOMPARE(relayed.count(), 2);
    QCOMPARE(relayed.at(1).at(0).toBool(), true);
    QVERIFY(!port->isOpen());
    QVERIFY(plug());
    QTest::qWait(500); // five reconnect intervals: none may open the device
    QVERIFY(!port->isOpen());
    QVERIFY(!port->port().isOpen());
    QCOMPARE(relayed.count(), 2);
    // Another program may take it now.
    QtSerialBackend other;
    QVERIFY(other.open(m_near, 9600, Parity::None));
}

QTEST_GUILESS_MAIN(HotPlugTest)
#include "tst_hotplug.moc"
