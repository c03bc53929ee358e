// The real QSerialPort backend over a socat pseudo-terminal pair: the module's read timing,
// line settings, chunked answers, purges, and a peer that disappears while the port is open.
#include "tests/support/fakeport.h"
#include "tests/support/testline.h"
#include "link/frametap.h"
#include "link/qtserialbackend.h"
#include "link/serialport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <asm/termbits.h> // termios2: the speed a custom rate really got

using namespace velt;
using namespace velt::link;
using velt::testing::exceptionFrame;
using velt::testing::readAnswerFrame;
using velt::testing::readRequestFrame;
using velt::testing::writeEchoFrame;

Q_DECLARE_METATYPE(velt::link::Parity)

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray liveAnswer()
{
    QList<uint16_t> values;
    for (int i = 0; i < 27; ++i)
        values << static_cast<uint16_t>(0x00F0 + 0x0111 * i);
    return readAnswerFrame(1, values); // 59 bytes
}

QList<int> splitPoints(const QList<int>& sizes)
{
    QList<int> points;
    int at = 0;
    for (int size : sizes)
        points << (at += size);
    return points;
}

struct ReadResult {
    bool done = false;
    QByteArray bytes;
    qint64 endedAtMs = -1; // on the test's clock
};

} // namespace

class LoopbackTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answerComesBackWholeAfterTheGap();
    void answerThatArrivedBeforeTheReadIsReturnedWhole();
    void firstByteIsTimedWhenItArrivesNotWhenItIsRead();
    void silenceGivesNothingAfterTheTotalTimeout_data();
    void silenceGivesNothingAfterTheTotalTimeout();
    void everyRateAndParityIsAccepted_data();
    void everyRateAndParityIsAccepted();
    void chunkedAnswerIsReadWhole_data();
    void chunkedAnswerIsReadWhole();
    void gapEndsWhatIsNoUnfinishedAnswer_data();
    void gapEndsWhatIsNoUnfinishedAnswer();
    void wholeReadAnswerEndsTheReadAtOnce_data();
    void wholeReadAnswerEndsTheReadAtOnce();
    void purgeDropsWaitingBytesEvenAFullQueue_data();
    void purgeDropsWaitingBytesEvenAFullQueue();
    void openSerialPortDrivesTheMappedPseudoTerminal();
    void missingDeviceFailsToOpen();
    void vanishedPeerGivesEmptyReadsWithoutSpinning();

private:
    void writePeer(const QByteArray& bytes);
    void writePeerLater(int ms, const QByteArray& bytes);
    QByteArray peerReceived();
    void startRead(QtSerialBackend& port, int maxBytes, ReadResult& result);

    QObject* m_scope = nullptr; // owns this test's pending peer writes
    QTemporaryDir* m_dir = nullptr;
    QProcess* m_socat = nullptr;
    QString m_near; // the device the backend opens
    QString m_far;  // the module's end, written by the test
    int m_farFd = -1;
    QByteArray m_farReceived;
    QElapsedTimer m_clock;
};

void LoopbackTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        QSKIP("socat is not installed: the pseudo-terminal pair cannot be made (scripts/setup.sh installs it)");
}

void LoopbackTest::init()
{
    m_scope = new QObject;
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_near = m_dir->filePath(QStringLiteral("near"));
    m_far = m_dir->filePath(QStringLiteral("far"));
    m_socat = new QProcess;
    m_socat->setProcessChannelMode(QProcess::SeparateChannels);
    m_socat->start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"),
                                             QStringLiteral("pty,raw,echo=0,link=%1").arg(m_near),
                                             QStringLiteral("pty,raw,echo=0,link=%1").arg(m_far)});
    QVERIFY2(m_socat->waitForStarted(5000), qPrintable(m_socat->errorString()));
    // Ready once both links exist and socat says it is passing data.
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += m_socat->readAllStandardError()).contains("starting data transfer loop")
                                 && QFile::exists(m_near) && QFile::exists(m_far),
                             10000);
    m_farFd = ::open(QFile::encodeName(m_far).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY2(m_farFd >= 0, strerror(errno));
    m_farReceived.clear();
    m_clock.start();
}

void LoopbackTest::cleanup()
{
    // A failed test may leave peer writes scheduled; they must not reach the next test's pair.
    delete m_scope;
    m_scope = nullptr;
    velt::testing::testLine().close();
    velt::testing::testLine().setBackend(nullptr);
    setPortMessageHook(nullptr);
    clearPortMappings();
    setFrameClock(nullptr);
    if (m_farFd >= 0)
        ::close(m_farFd);
    m_farFd = -1;
    if (m_socat) {
        if (m_socat->state() != QProcess::NotRunning) {
            m_socat->kill(); // its own pid
            m_socat->waitForFinished(5000);
        }
        delete m_socat;
        m_socat = nullptr;
    }
    delete m_dir;
    m_dir = nullptr;
}

void LoopbackTest::writePeer(const QByteArray& bytes)
{
    QCOMPARE(::write(m_farFd, bytes.constData(), static_cast<size_t>(bytes.size())), ssize_t(bytes.size()));
}

void LoopbackTest::writePeerLater(int ms, const QByteArray& bytes)
{
    QTimer::singleShot(ms, Qt::PreciseTimer, m_scope, [this, bytes] { writePeer(bytes); });
}

QByteArray LoopbackTest::peerReceived()
{
    char buffer[256];
    ssize_t n;
    while ((n = ::read(m_farFd, buffer, sizeof buffer)) > 0)
        m_farReceived.append(buffer, n);
    return m_farReceived;
}

void LoopbackTest::startRead(QtSerialBackend& port, int maxBytes, ReadResult& result)
{
    result = ReadResult{};
    port.startRead(maxBytes, 1, [this, &result](QByteArray bytes) {
        result.done = true;
        result.bytes = bytes;
        result.endedAtMs = m_clock.elapsed();
    });
}

void LoopbackTest::answerComesBackWholeAfterTheGap()
{
    QtSerialBackend port;
    QVERIFY(port.open(m_near, 9600, Parity::None));
    const QByteArray answer = liveAnswer();
    QCOMPARE(answer.size(), 59);

    ReadResult result;
    startRead(port, 80, result);
    qint64 writtenAt = -1;
    QTimer::singleShot(50, m_scope, [&] {
        writtenAt = m_clock.elapsed();
        writePeer(answer);
    });
    QTRY_VERIFY_WITH_TIMEOUT(result.done, 5000);
    QCOMPARE(result.bytes, answer);
    // Ended when the whole answer was in, far from the 940 ms total time-out.
    const qint64 took = result.endedAtMs - writtenAt;
    QVERIFY2(took >= 9 && took < 600, qPrintable(QStringLiteral("ended %1 ms after the answer").arg(took)));
}

void LoopbackTest::silenceGivesNothingAfterTheTotalTimeout_data()
{
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("totalMs");
    QTest::newRow("polling read, 80 bytes") << 80 << 940;
    QTest::newRow("acknowledgement read, 20 bytes") << 20 << 460;
}

void LoopbackTest::silenceGivesNothingAfterTheTotalTimeout()
{
    QFETCH(int, maxBytes);
    QFETCH(int, totalMs);
    QtSerialBackend port;
    QVERIFY(port.open(m_near, 9600, Parity::None));

    ReadResult result;
    const qint64 startedAt = m_clock.elapsed();
    startRead(port, maxBytes, result);
    QVERIFY(port.readPending());
    QTRY_VERIFY_WITH_TIMEOUT(result.done, 10000);
    QVERIFY(result.bytes.isEmpty());
    const qint64 took = result.endedAtMs - startedAt;
    QVERIFY2(took >= totalMs - 20 && took < totalMs + 1500,
             qPrintable(QStringLiteral("silence ended the read after %1 ms").arg(took)));
    QVERIFY(!port.readPending());
}

void LoopbackTest::everyRateAndParityIsAccepted_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<velt::link::Parity>("parity");
    for (int baud : {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600})
        QTest::addRow("%d, none", baud) << baud << Parity::None;
    for (int baud : {9600, 14400}) {
        QTest::addRow("%d, odd", baud) << baud << Parity::Odd;
        QTest::addRow("%d, even", baud) << baud << Parity::Even;
    }
}

void LoopbackTest::everyRateAndParityIsAccepted()
{
    QFETCH(int, baud);
    QFETCH(velt::link::Parity, parity);

    QtSerialBackend port;
    QVERIFY(port.open(m_near, baud, parity));
    QVERIFY(port.isOpen());

    // What the driver really holds: 14400 is no standard rate and goes through BOTHER.
    termios2 settings{};
    QCOMPARE(::ioctl(static_cast<int>(port.port().handle()), TCGETS2, &settings), 0);
    QCOMPARE(int(settings.c_ospeed), baud);
    QCOMPARE(int(settings.c_ispeed), baud);
    QCOMPARE(settings.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(settings.c_cflag & CSTOPB, tcflag_t(0));
    // A pseudo-terminal carries no parity bit and clears PARENB, but keeps PARODD: enough to see
    // which parity was asked for.
    if (parity == Parity::Odd)
        QVERIFY(settings.c_cflag & PARODD);
    if (parity == Parity::Even)
        QVERIFY(!(settings.c_cflag & PARODD));

    // And the line carries a request out and an answer back.
    const QByteArray request = readRequestFrame(1, 0, 16);
    QVERIFY(port.write(request));
    QTRY_COMPARE_WITH_TIMEOUT(peerReceived(), request, 5000);
    const QByteArray answer = readAnswerFrame(1, QList<uint16_t>(16, 0x1234));
    ReadResult result;
    startRead(port, 80, result);
    writePeer(answer);
    QTRY_VERIFY_WITH_TIMEOUT(result.done, 5000);
    QCOMPARE(result.bytes, answer);
}

void LoopbackTest::answerThatArrivedBeforeTheReadIsReturnedWhole()
{
    // The windows send a request at the end of one tick and read its answer on the next, so the
    // answer usually waits in the port before the read starts.
    QtSerialBackend port;
    QVERIFY(port.open(m_near, 9600, Parity::None));
    const QByteArray answer = liveAnswer();
    writePeer(answer);
    QTest::qWait(100);
    ReadResult result;
    startRead(port, 80, result);
    QTRY_VERIFY_WITH_TIMEOUT(result.done, 5000);
    QCOMPARE(result.bytes, answer);

    // Bytes past the read's size stay for the next read.
    writePeer(answer);
    QTest::qWait(100);
    startRead(port, 20, result);
    QTRY_VERIFY_WITH_TIMEOUT(result.done, 5000);
    QCOMPARE(result.bytes, answer.left(20));
    startRead(port, 80, result);
    QTRY_VERIFY_WITH_TIMEOUT(result.done, 5000);
    QCOMPARE(result.bytes, answer.mid(20));
}

void LoopbackTest::firstByteIsTimedWhenItArrivesNotWhenItIsRead()
{
    // A clock moved by hand, so that the times compared are the backend's, not the scheduler's.
    qint64 nowNs = 1'000'000'000;
    setFrameClock([&nowNs] { return nowNs; });
    QtSerialBackend port;
    QVERIFY(port.open(m_near, 9600, Parity::None));
    QCOMPARE(port.firstByteNs(), qint64(-1));

    const QByteArray request = readRequestFrame(1, 29, 27);
    QVERIFY(port.write(request));
    QTRY_COMPARE_WITH_TIMEOUT(peerReceived(), request, 5000);
    QCOMPARE(port.lastWriteNs(), qint64(1'000'000'000)); // handed to the driver
    QCOMPARE(port.firstByteNs(), qint64(-1));

    // The module answers at 1.040 s; no read waits for it.
    nowNs = 1'040'000'000;
    const QByteArray answer = liveAnswer();
    writePeer(answer);
    QTRY_VERIFY_WITH_TIMEOUT(port.firstByteNs() >= 0, 5000);
    QCOMPARE(port.firstByteNs(), qint64(1'040'000'000));

    // The tick that collects it comes at 1.300 s: the first byte keeps its time.
    nowNs = 1'300'000'000;
    ReadResult result;
    startRead(port, 80, result);
    QTRY_VERIFY_WITH_TIMEOUT(result.done, 5000);
    QCOMPARE(result.bytes, answer);
    QCOMPARE(port.firstByteNs(), qint64(1'040'000'000));

    // The next write and a purge each start afresh.
    QVERIFY(port.write(request));
    QCOMPARE(port.firstByteNs(), qint64(-1));
    writePeer(answer);
    QTRY_VERIFY_WITH_TIMEOUT(port.firstByteNs() >= 0, 5000);
    port.purgeInput();
    QCOMPARE(port.firstByteNs(), qint64(-1));
}

void LoopbackTest::chunkedAnswerIsReadWhole_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QList<int>>("chunks");

    const QByteArray live = liveAnswer();
    QTest::newRow("8-byte chunks") << live << 80 << QList<int>{8, 8, 8, 8, 8, 8, 8, 3};
    QTest::newRow("16-byte chunks") << live << 80 << QList<int>{16, 16, 16, 11};
    QTest::newRow("address alone first") << live << 80 << QList<int>{1, 58};
    QTest::newRow("split before the byte count") << live << 80 << QList<int>{2, 57};
    QTest::newRow("CRC split off") << live << 80 << QList<int>{57, 1, 1};
    QTest::newRow("write echo in halves") << writeEchoFrame(1, 13, 250) << 20 << QList<int>{4, 4};
    QTest::newRow("exception in pieces") << exceptionFrame(1, 0x03, 0x02) << 80 << QList<int>{2, 3};
}

void LoopbackTest::chunkedAnswerIsReadWhole()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, maxBytes);
    QFETCH(QList<int>, chunks);

    QtSerialBackend port;
    QVERIFY(port.open(m_near, 9600, Parity::None));
    ReadResult result;
    startRead(port, maxBytes, result);
    // An adapter's latency timer hands the answer over in pieces 16 ms apart, more than the
    // 10 ms gap that ends an answer.
    int from = 0;
    int delay = 20;
    for (int to : splitPoints(chunks)) {
        writePeerLater(delay, answer.mid(from, to - from));
        from = to;
        delay += 16;
    }
    QCOMPARE(from, int(answer.size()));
    QTRY_VERIFY_WITH_TIMEOUT(result.done, 5000);
    QCOMPARE(result.bytes, answer);
}

void LoopbackTest::gapEndsWhatIsNoUnfinishedAnswer_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("waitsForTotal");

    QTest::newRow("another address") << QByteArray::fromHex("0203360000") << false;
    QTest::newRow("unknown function") << QByteArray::fromHex("0110000000") << false;
    QTest::newRow("exception of an unknown function") << QByteArray::fromHex("0190") << false;
    QTest::newRow("byte count too large for the read") << QByteArray::fromHex("01034C0000") << false;
    QTest::newRow("complete answer") << readAnswerFrame(1, QList<uint16_t>(12, 5)) << false;
    QTest::newRow("unfinished start of an answer") << liveAnswer().left(16) << true;
}

void LoopbackTest::gapEndsWhatIsNoUnfinishedAnswer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, waitsForTotal);

    QtSerialBackend port;
    QVERIFY(port.open(m_near, 9600, Parity::None));
    ReadResult result;
    const qint64 startedAt = m_clock.elapsed();
    startRead(port, 80, result);
    writePeerLater(20, bytes);
    QTRY_VERIFY_WITH_TIMEOUT(result.done, 5000);
    QCOMPARE(result.bytes, bytes);
    const qint64 took = result.endedAtMs - startedAt;
    if (waitsForTotal)
        QVERIFY2(took >= 920, qPrintable(QStringLiteral("gave up waiting after %1 ms").arg(took)));
    else
        QVERIFY2(took < 600, qPrintable(QStringLiteral("the gap did not end the read: %1 ms").arg(took)));
}

void LoopbackTest::purgeDropsWaitingBytesEvenAFullQueue_data()
{
    QTest::addColumn<int>("staleBytes");
    QTest::newRow("a late echo") << 8;
    QTest::newRow("more than the 1024-byte queue") << 2000;
}

void LoopbackTest::purgeDropsWaitingBytesEvenAFullQueue()
{
    QFETCH(int, staleBytes);
    QtSerialBackend port;
    QVERIFY(port.open(m_near, 9600, Parity::None));

    writePeer(QByteArray(staleBytes, '\x06'));
    // Wait until all of it has crossed: what the port buffered plus what the driver still holds.
    const auto arrived = [&] {
        int driverHolds = 0;
        ::ioctl(static_cast<int>(port.port().handle()), FIONREAD, &driverHolds);
        return port.port().bytesAvailable() + driverHolds;
    };
    QTRY_COMPARE_WITH_TIMEOUT(arrived(), qint64(staleBytes), 5000);
    QVERIFY(port.port().bytesAvailable() <= QtSerialBackend::kInputQueueBytes);

    port.purgeInput();
    const QByteArray answer = readAnswerFrame(1, QList<uint16_t>(12, 9));
    ReadResult result;
    startRead(port, 80, result);
    writePeerLater(20, answer);
    QTRY_VERIFY_WITH_TIMEOUT(result.done, 5000);
    QCOMPARE(result.bytes, answer);
}

void LoopbackTest::openSerialPortDrivesTheMappedPseudoTerminal()
{
    velt::testing::testLine().setBackend(std::make_unique<QtSerialBackend>());
    setPortMapping(16, m_near);
    QVERIFY(velt::testing::testLine().open(15, 14400, 2));
    QCOMPARE(velt::testing::testLine().device(), m_near);
    const uint32_t sentBefore = velt::testing::testLine().counters().tx;
    velt::testing::testLine().sendReadRequest(1, kLiveBlock);
    QCOMPARE(velt::testing::testLine().counters().tx, sentBefore + 1);
    QTRY_COMPARE_WITH_TIMEOUT(peerReceived(), QByteArray::fromHex("0103001D001B95C7"), 5000);

    const QByteArray answer = liveAnswer();
    bool done = false;
    QByteArray got;
    velt::testing::readOnTestLine(80, 1, [&](QByteArray bytes) {
        got = bytes;
        done = true;
    });
    writePeerLater(20, answer);
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    QCOMPARE(got, answer);
    AnswerBuffer buffer;
    buffer.assign({reinterpret_cast<const uint8_t*>(got.constData()), static_cast<std::size_t>(got.size())});
    QVERIFY(isValidReadAnswer(buffer.answer(), 1));
    QVERIFY(answerFitsBlock(buffer.answer(), kLiveBlock));
}

void LoopbackTest::missingDeviceFailsToOpen()
{
    QStringList messages;
    setPortMessageHook([&](const QString& text) { messages << text; });
    velt::testing::testLine().setBackend(std::make_unique<QtSerialBackend>());
    setPortMapping(1, m_dir->filePath(QStringLiteral("no-such-device")));
    QVERIFY(!velt::testing::testLine().open(0, 9600, 0));
    // The message starts as ever and then says which device is missing.
    QCOMPARE(messages.size(), 1);
    const QStringList lines = messages[0].split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("串口打开失败！"));
    QCOMPARE(lines.value(1), QStringLiteral("COM1 对应的设备 %1 不存在。").arg(m_dir->filePath(QStringLiteral("no-such-device"))));
    QCOMPARE(velt::testing::testLine().isOpen(), uint8_t(0));

    // A read on the port that did not open gives nothing at once.
    bool done = false;
    QByteArray got = "x";
    velt::testing::readOnTestLine(80, 1, [&](QByteArray bytes) {
        got = bytes;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 200);
    QVERIFY(got.isEmpty());
}

void LoopbackTest::vanishedPeerGivesEmptyReadsWithoutSpinning()
{
    QtSerialBackend port;
    QVERIFY(port.open(m_near, 9600, Parity::None));
    QSignalSpy errors(&port.port(), &QSerialPort::errorOccurred);

    // The module's end goes away while the port is open (an adapter pulled out).
    m_socat->kill();
    QVERIFY(m_socat->waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(port.deviceLost(), 5000);

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!port.write(writeEchoFrame(1, 13, 250))); // fails, nobody is told
        port.purgeInput();
        ReadResult result;
        startRead(port, 20, result);
        QTRY_VERIFY_WITH_TIMEOUT(result.done, 5000);
        QVERIFY(result.bytes.isEmpty());
    }
    const double cpuUsed = cpuSeconds() - cpuBefore;
    const qint64 wallMs = wall.elapsed();

    // Three reads that each lasted their time-out, with the process idle meanwhile: a dead
    // descriptor left open keeps one core busy the whole time.
    QVERIFY2(wallMs >= 3 * 440, qPrintable(QStringLiteral("reads ended early: %1 ms").arg(wallMs)));
    QVERIFY2(cpuUsed < 0.3 * wallMs / 1000.0,
             qPrintable(QStringLiteral("%1 s of CPU in %2 ms").arg(cpuUsed).arg(wallMs)));
    QVERIFY2(errors.count() < 50, qPrintable(QStringLiteral("%1 port errors").arg(errors.count())));
    // For the windows the port is still open: they keep counting time-outs until they close it.
    QVERIFY(port.isOpen());
    port.close();
    QVERIFY(!port.isOpen());
}


void LoopbackTest::wholeReadAnswerEndsTheReadAtOnce_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<bool>("endsAtOnce");

    QByteArray badCrc = liveAnswer();
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x01);
    QTest::newRow("whole live answer") << liveAnswer() << 80 << true;
    QTest::newRow("whole read exception") << exceptionFrame(1, 0x03, 0x02) << 80 << true;
    QTest::newRow("live answer with a damaged CRC") << badCrc << 80 << false;
    // Earlier echoes may stand in front of a write's own: its read waits for the silence.
    QTest::newRow("whole write echo") << writeEchoFrame(1, 13, 250) << 20 << false;
}

// A gap of 1.5 s here: a read that ends well before it ended on the whole answer, not on silence.
void LoopbackTest::wholeReadAnswerEndsTheReadAtOnce()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, maxBytes);
    QFETCH(bool, endsAtOnce);

    ReadTiming timing;
    timing.gapMs = 1500;
    timing.constantMs = 5000;
    QtSerialBackend port(timing);
    QVERIFY(port.open(m_near, 9600, Parity::None));
    ReadResult result;
    startRead(port, maxBytes, result);
    qint64 writtenAt = -1;
    QTimer::singleShot(20, m_scope, [&] {
        writtenAt = m_clock.elapsed();
        writePeer(bytes);
    });
    QTRY_VERIFY_WITH_TIMEOUT(result.done, 10000);
    QCOMPARE(result.bytes, bytes);
    const qint64 took = result.endedAtMs - writtenAt;
    if (endsAtOnce)
        QVERIFY2(took < 1000, qPrintable(QStringLiteral("a whole answer waited %1 ms").arg(took)));
    else
        QVERIFY2(took >= 1400, qPrintable(QStringLiteral("ended after %1 ms, before the silence").arg(took)));
}
QTEST_GUILESS_MAIN(LoopbackTest)
#include "tst_loopback.moc"
