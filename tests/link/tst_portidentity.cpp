// What the real port opens and what it takes over: input that waited in the device before the
// open is no answer to anything; a device that vanished is opened again only when the same
// device comes back (through its stable by-id link when it had one), never another program's
// pseudo-terminal that took its number. Pseudo-terminals of the test's own play the devices.
#include "link/qtserialbackend.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

using namespace velt;
using namespace velt::link;

namespace {

// One pseudo-terminal: the test writes and reads at the master; the backend opens `path`.
struct Pty {
    int master = -1;
    int slave = -1; // held so the line lives until the test pulls it
    QString path;

    bool make()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return false;
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        path = QString::fromLocal8Bit(name);
        return true;
    }
    void pull()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
        slave = master = -1;
    }
    bool write(const QByteArray& bytes) const
    {
        return ::write(master, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }
    QByteArray read() const
    {
        QByteArray got;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            got.append(buffer, static_cast<qsizetype>(n));
        return got;
    }
    ~Pty() { pull(); }
};

QByteArray readOnce(QtSerialBackend& port, int maxBytes)
{
    bool done = false;
    QByteArray got;
    QEventLoop loop;
    port.startRead(maxBytes, 1, [&](QByteArray bytes) {
        got = bytes;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return done ? got : QByteArray("no completion");
}

// True when no program holds an exclusive lock on `path` (the backend locks what it opens).
bool unlocked(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Pulls `pty` from under the open port and waits until the port has let go of it.
bool pullAndWait(QtSerialBackend& port, QSignalSpy& states, Pty& pty)
{
    const QString path = pty.path;
    pty.pull();
    return QTest::qWaitFor([&] { return states.size() == 1 && !QFile::exists(path); }, 10000)
        && !port.devicePresent();
}

} // namespace

class PortIdentityTest : public QObject {
    Q_OBJECT
private slots:
    void inputThatWaitedIsDroppedWhenThePortOpens();
    void aReusedPseudoTerminalNameIsNotTakenOver();
    void aBareDeviceComesBackThroughItsStableLink();
};

void PortIdentityTest::inputThatWaitedIsDroppedWhenThePortOpens()
{
    Pty pty;
    QVERIFY(pty.make());
    // The tail of an answer meant for the program that had the line before.
    QVERIFY(pty.write(QByteArray::fromHex("0103020000b844")));
    QtSerialBackend port;
    QVERIFY(port.open(pty.path, 9600, Parity::None));
    QCOMPARE(readOnce(port, 20), QByteArray());
    QVERIFY(pty.write("fresh"));
    QCOMPARE(readOnce(port, 5), QByteArray("fresh"));
}

void PortIdentityTest::aReusedPseudoTerminalNameIsNotTakenOver()
{
    Pty first;
    QVERIFY(first.make());
    QtSerialBackend port;
    QSignalSpy states(&port, &PortBackend::linkStateChanged);
    QVERIFY(port.open(first.path, 9600, Parity::None));
    QCOMPARE(port.reconnectPath(), first.path);
    const QString name = first.path;
    QVERIFY(pullAndWait(port, states, first));

    // Another program's pseudo-terminal under the same name (numbers are handed out lowest
    // first, so it comes within a few).
    std::vector<std::unique_ptr<Pty>> others;
    Pty* reused = nullptr;
    for (int i = 0; i < 64 && !reused; ++i) {
        others.push_back(std::make_unique<Pty>());
        QVERIFY(others.back()->make());
        if (others.back()->path == name)
            reused = others.back().get();
    }
    if (!reused)
        QSKIP("another program took the pseudo-terminal's number");
    port.tryReconnect();
    QVERIFY(!port.devicePresent());
    QCOMPARE(states.size(), 1);
    QVERIFY(unlocked(name));
    // Its bytes are not taken, and nothing is written to it.
    QVERIFY(reused->write("theirs"));
    QCOMPARE(readOnce(port, 6), QByteArray());
    port.write("ours");
    QTest::qWait(50);
    QCOMPARE(reused->read(), QByteArray());
}

void PortIdentityTest::aBareDeviceComesBackThroughItsStableLink()
{
    QTemporaryDir byId;
    const QString link = byId.filePath(QStringLiteral("usb-Velt_Bench_Adapter_VB0002-if00-port0"));
    Pty adapter;
    QVERIFY(adapter.make());
    QVERIFY(QFile::link(adapter.path, link));
    QtSerialBackend port;
    port.setByIdFolder(byId.path());
    QSignalSpy states(&port, &PortBackend::linkStateChanged);
    // Opened under its bare name, as a --port mapping may name it.
    QVERIFY(port.open(adapter.path, 9600, Parity::None));
    QCOMPARE(port.reconnectPath(), link);
    const QString oldName = adapter.path;
    QVERIFY(QFile::remove(link));
    QVERIFY(pullAndWait(port, states, adapter));

    // Plugged back under another name (its old one may meanwhile belong to another device).
    std::vector<std::unique_ptr<Pty>> held;
    Pty* back = nullptr;
    for (int i = 0; i < 64 && !back; ++i) {
        held.push_back(std::make_unique<Pty>());
        QVERIFY(held.back()->make());
        if (held.back()->path != oldName)
            back = held.back().get();
    }
    QVERIFY(back);
    port.tryReconnect();
    QVERIFY(!port.devicePresent()); // no link yet: not back
    QVERIFY(back->write("stale"));
    QVERIFY(QFile::link(back->path, link));
    port.tryReconnect();
    QVERIFY(port.devicePresent());
    QCOMPARE(states.size(), 2);
    QCOMPARE(readOnce(port, 5), QByteArray()); // what waited before the reopen is dropped
    QVERIFY(port.write("ping"));
    QByteArray received; // (read() takes the bytes, so they are gathered)
    QTRY_COMPARE_WITH_TIMEOUT(received += back->read(), QByteArray("ping"), 5000);
    for (const auto& other : held)
        if (other.get() != back)
            QCOMPARE(other->read(), QByteArray());
}

QTEST_GUILESS_MAIN(PortIdentityTest)
#include "tst_portidentity.moc"
