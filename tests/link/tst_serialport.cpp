// The line over scripted ports: port names and mapping, opening and closing, the send
// operations and the asynchronous read.
#include "tests/support/fakeport.h"
#include "tests/support/testline.h"
#include "link/frametap.h"
#include "link/serialport.h"

#include <QtTest>

using namespace velt;
using namespace velt::link;
using velt::testing::FakePort;
using velt::testing::hex;
using velt::testing::readAnswerFrame;
using velt::testing::writeEchoFrame;

// Registers Parity with Qt's meta-type system, so the data-driven open test can carry it in a
// QTest column and QCOMPARE can compare it.
Q_DECLARE_METATYPE(velt::link::Parity)

namespace {

// Records the order of the port operations, which the fake port does not keep.
class RecordingPort final : public PortBackend {
public:
    // Each backend call adds one text entry in call order, so a test can compare the whole
    // sequence with a single QStringList, such as "open /dev/ttyS0", "purge input", "purge
    // output".
    QStringList calls;
    // Only write's return value changes. The call is still recorded, which lets a test show that a
    // failed write still counts as a sent frame.
    bool writesSucceed = true;

    bool open(const QString& device, int, Parity) override
    {
        calls << QStringLiteral("open %1").arg(device);
        m_open = true;
        return true;
    }
    void close() override
    {
        calls << QStringLiteral("close");
        m_open = false;
    }
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray& bytes) override
    {
        calls << QStringLiteral("write %1").arg(QString::fromLatin1(bytes.toHex(' ')));
        return writesSucceed;
    }
    void purgeInput() override { calls << QStringLiteral("purge input"); }
    void purgeOutput() override { calls << QStringLiteral("purge output"); }
    // Records the read but never runs the completion, so reads on this backend stay unanswered. It
    // suits tests that look only at what was sent.
    void startRead(int, uint8_t, ReadDone) override { calls << QStringLiteral("read"); }
    void cancelRead() override {}
    bool readPending() const override { return false; }

private:
    // Tracks open and close, so the line's own isOpen checks see a port that opened and then
    // closed.
    bool m_open = false;
};

} // namespace

// Every test works on the one line returned by testLine(). So init and cleanup reset what a test
// changes on it: the backend, the message hook, the mappings, the counters and the frame clock.
class SerialPortTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void portNamesRunFromCom1ToCom16();
    void goodPortMappingsAreParsed_data();
    void goodPortMappingsAreParsed();
    void malformedPortMappingsAreClearErrors_data();
    void malformedPortMappingsAreClearErrors();
    void comPortsOpenTtySByDefaultOrTheirMappedDevice();

    void openUsesPositionRateAndParity_data();
    void openUsesPositionRateAndParity();
    void openPurgesInputThenOutput();
    void failedOpenShowsTheMessageAndLeavesThePortClosed();
    void openingWhileOpenClosesFirst();
    void closeOfAClosedPortDoesNothing();

    void sendOperationsWriteTheFrameAndOnlyTheReadPurges_data();
    void sendOperationsWriteTheFrameAndOnlyTheReadPurges();
    void framesAreCountedEvenWhenTheWriteFails();
    void readRequestDropsBytesThatWereWaiting();
    void readCompletesOnTheEventLoopNeverInsideTheCall();
    void readOnAClosedPortGivesNothing();
    void latencyRunsFromTheRequestsEndToTheFirstByte_data();
    void latencyRunsFromTheRequestsEndToTheFirstByte();
    void frameLogKeepsTheLastFramesInFixedMemory();
    void frameLogTakesItsRingAsFramesCome_data();
    void frameLogTakesItsRingAsFramesCome();
    void frameLogCopyHoldsTheSameFrames();

private:
    // Hands a new FakePort to the test line and returns a non-owning pointer. The line owns the
    // port, so the pointer is usable only until the backend is replaced, which cleanup does.
    FakePort* installFake();
    // Collects every text passed to the port message hook during one test, so a test can check
    // both the text and how many messages were shown.
    QStringList m_messages;
};

FakePort* SerialPortTest::installFake()
{
    auto fake = std::make_unique<FakePort>();
    FakePort* raw = fake.get();
    velt::testing::testLine().setBackend(std::move(fake));
    return raw;
}

void SerialPortTest::init()
{
    m_messages.clear();
    // Captures messages instead of showing them. The lambda holds this, so cleanup removes the
    // hook.
    setPortMessageHook([this](const QString& text) { m_messages << text; });
    // Mappings are global. Clearing them here means a mapping left by another test cannot change
    // which device a COM port opens.
    clearPortMappings();
    // The counters belong to the line that all the tests share, so comparisons such as tx == 1
    // hold only from a zero start.
    velt::testing::testLine().counters().tx = velt::testing::testLine().counters().rx = velt::testing::testLine().counters().timeouts = 0;
}

void SerialPortTest::cleanup()
{
    // Closes before dropping the backend, so the close still reaches the backend that is
    // installed.
    velt::testing::testLine().close();
    velt::testing::testLine().setBackend(nullptr);
    setPortMessageHook(nullptr);
    clearPortMappings();
    // The latency test installs a clock that reads one of its locals by reference. Leaving that
    // clock in place would let later frames read a variable that no longer exists.
    setFrameClock(nullptr);
}

void SerialPortTest::portNamesRunFromCom1ToCom16()
{
    // Positions are zero-based: position 0 names COM1 and position 15 names COM16.
    QCOMPARE(portName(0), QStringLiteral("COM1"));
    QCOMPARE(portName(15), QStringLiteral("COM16"));
}

void SerialPortTest::goodPortMappingsAreParsed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("com");
    QTest::addColumn<QString>("device");
    QTest::newRow("USB adapter") << "COM1=/dev/ttyUSB0" << 1 << "/dev/ttyUSB0";
    QTest::newRow("lower case, COM16") << "com16=/tmp/velt/a" << 16 << "/tmp/velt/a";
    // Only the first '=' separates the name from the device. Everything after it, further '='
    // signs included, is the device path.
    QTest::newRow("device with an equals sign") << "COM3=/dev/serial/by-id/usb-x=y" << 3 << "/dev/serial/by-id/usb-x=y";
    // 256 is accepted, while the malformed rows reject COM0 and COM257, so the valid range is 1 to
    // 256.
    QTest::newRow("highest port number") << "COM256=/dev/ttyS255" << 256 << "/dev/ttyS255";
}

void SerialPortTest::goodPortMappingsAreParsed()
{
    QFETCH(QString, text);
    QFETCH(int, com);
    QFETCH(QString, device);
    QString error;
    const auto mapping = parsePortMapping(text, &error);
    QVERIFY2(mapping.has_value(), qPrintable(error));
    QCOMPARE(mapping->comNumber, com);
    QCOMPARE(mapping->device, device);
}

void SerialPortTest::malformedPortMappingsAreClearErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("no device") << "COM1";
    QTest::newRow("empty device") << "COM1=";
    QTest::newRow("blank device") << "COM1=   ";
    QTest::newRow("no number") << "COM=/dev/ttyUSB0";
    QTest::newRow("COM0") << "COM0=/dev/ttyUSB0";
    QTest::newRow("COM257") << "COM257=/dev/ttyUSB0";
    QTest::newRow("not a COM name") << "ttyS0=/dev/ttyUSB0";
    QTest::newRow("letters for the number") << "COMx=/dev/ttyUSB0";
}

void SerialPortTest::malformedPortMappingsAreClearErrors()
{
    QFETCH(QString, text);
    QString error;
    QVERIFY(!parsePortMapping(text, &error).has_value());
    // The error must say what kind of text failed and quote the input exactly as given, so a user
    // can find the bad entry.
    QVERIFY2(error.contains(QStringLiteral("port mapping")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1Char('\'') + text + QLatin1Char('\'')), qPrintable(error));
    // A null error pointer must still give an empty result, so the parser has to check the pointer
    // before writing a message.
    QVERIFY(!parsePortMapping(text, nullptr).has_value()); // no place for the message: no crash
}

void SerialPortTest::comPortsOpenTtySByDefaultOrTheirMappedDevice()
{
    // Without a mapping, COMn opens /dev/ttyS(n-1): COM1 is ttyS0 and COM16 is ttyS15.
    QCOMPARE(deviceForPort(1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(deviceForPort(16), QStringLiteral("/dev/ttyS15"));
    setPortMapping(16, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(deviceForPort(16), QStringLiteral("/dev/ttyUSB0"));
    // A mapping replaces the device for its own COM number only, so COM15 keeps its default.
    QCOMPARE(deviceForPort(15), QStringLiteral("/dev/ttyS14"));
    clearPortMappings();
    QCOMPARE(deviceForPort(16), QStringLiteral("/dev/ttyS15"));
}

void SerialPortTest::openUsesPositionRateAndParity_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parityPosition");
    QTest::addColumn<QString>("device");
    QTest::addColumn<velt::link::Parity>("parity");
    // Columns are the zero-based port position, the baud rate (passed through unchanged), the
    // parity position, and what the backend should receive. Parity position 0 means none, 1 odd
    // and 2 even.
    QTest::newRow("COM1, 9600, none") << 0 << 9600 << 0 << "/dev/ttyS0" << Parity::None;
    // Position 15 is COM16, whose mapping the test body sets, so the backend gets the mapped path
    // instead of /dev/ttyS15.
    QTest::newRow("COM16 is the device mapped for it") << 15 << 14400 << 1 << "/dev/pts/velt16" << Parity::Odd;
    QTest::newRow("even parity") << 3 << 57600 << 2 << "/dev/ttyS3" << Parity::Even;
    // A parity position beyond 2 falls back to no parity instead of failing the open.
    QTest::newRow("unknown parity position is none") << 1 << 1200 << 7 << "/dev/ttyS1" << Parity::None;
}

void SerialPortTest::openUsesPositionRateAndParity()
{
    QFETCH(int, position);
    QFETCH(int, baud);
    QFETCH(int, parityPosition);
    QFETCH(QString, device);
    QFETCH(velt::link::Parity, parity);

    // Set for every row, but only position 15 uses it. The other rows show that a COM16 mapping
    // leaves the other ports on their ttyS devices.
    setPortMapping(16, QStringLiteral("/dev/pts/velt16"));
    FakePort* fake = installFake();
    QVERIFY(velt::testing::testLine().open(position, baud, parityPosition));
    // isOpen returns uint8_t, so the expected value is cast to match the type QCOMPARE needs.
    QCOMPARE(velt::testing::testLine().isOpen(), uint8_t(1));
    QCOMPARE(fake->openedDevice, device);
    // The line reports the device it actually opened, which for a mapped port is the mapped path.
    QCOMPARE(velt::testing::testLine().device(), device);
    QCOMPARE(fake->openedBaud, baud);
    QCOMPARE(fake->openedParity, parity);
    QVERIFY(m_messages.isEmpty());
}

void SerialPortTest::openPurgesInputThenOutput()
{
    auto recorder = std::make_unique<RecordingPort>();
    RecordingPort* port = recorder.get();
    velt::testing::testLine().setBackend(std::move(recorder));
    QVERIFY(velt::testing::testLine().open(0, 9600, 0));
    // The purges come right after a successful open, input before output, so bytes left from
    // before the open are gone before the first request.
    QCOMPARE(port->calls, QStringList({"open /dev/ttyS0", "purge input", "purge output"}));
}

void SerialPortTest::failedOpenShowsTheMessageAndLeavesThePortClosed()
{
    FakePort* fake = installFake();
    fake->openSucceeds = false;
    QVERIFY(!velt::testing::testLine().open(2, 9600, 0));
    // A failed open gives exactly one message, and open returns false.
    QCOMPARE(m_messages, QStringList{QStringLiteral("串口打开失败！")});
    QCOMPARE(velt::testing::testLine().isOpen(), uint8_t(0));
    // No purge is attempted on a port that never opened.
    QCOMPARE(fake->inputPurges, 0);
    QCOMPARE(fake->outputPurges, 0);
}

void SerialPortTest::openingWhileOpenClosesFirst()
{
    FakePort* fake = installFake();
    QVERIFY(velt::testing::testLine().open(0, 9600, 0));
    QCOMPARE(fake->closeCount, 0);

    QVERIFY(velt::testing::testLine().open(1, 19200, 2));
    // Opening while open closes the old port first and then opens the new one: one close and two
    // opens so far.
    QCOMPARE(fake->closeCount, 1);
    QCOMPARE(fake->openCount, 2);
    QCOMPARE(velt::testing::testLine().isOpen(), uint8_t(1));

    // The old port is closed before the new open fails: the port ends up closed.
    fake->openSucceeds = false;
    QVERIFY(!velt::testing::testLine().open(2, 9600, 0));
    // The open port is still closed before the failing open, so the line ends with no port open
    // rather than keeping the previous one.
    QCOMPARE(fake->closeCount, 2);
    QCOMPARE(velt::testing::testLine().isOpen(), uint8_t(0));
    QVERIFY(!fake->isOpen());
    // Only the failed open produced a message; the two successful opens produced none.
    QCOMPARE(m_messages.size(), 1);
}

void SerialPortTest::closeOfAClosedPortDoesNothing()
{
    FakePort* fake = installFake();
    // Closing a line that was never opened does not reach the backend.
    velt::testing::testLine().close();
    QCOMPARE(fake->closeCount, 0);
    QVERIFY(velt::testing::testLine().open(0, 9600, 0));
    velt::testing::testLine().close();
    velt::testing::testLine().close();
    // The second close finds the port already closed and is ignored, so only one close reaches the
    // backend.
    QCOMPARE(fake->closeCount, 1);
    QCOMPARE(velt::testing::testLine().isOpen(), uint8_t(0));
}

void SerialPortTest::sendOperationsWriteTheFrameAndOnlyTheReadPurges_data()
{
    // op selects the send operation by the Modbus function code of its frame: 3 is the read
    // request, 6 write register and 5 write coil.
    QTest::addColumn<int>("op");
    QTest::addColumn<QStringList>("calls");
    // Only a read request purges input, and only after its write, so bytes left on the line
    // beforehand cannot be taken as its answer.
    QTest::newRow("read request purges input after the write")
        << 3 << QStringList{"write 01 03 00 09 00 0c 95 cd", "purge input"};
    QTest::newRow("write register does not purge") << 6 << QStringList{"write 01 06 00 0d 00 fa 98 4a"};
    QTest::newRow("write coil does not purge") << 5 << QStringList{"write 01 05 00 50 ff 00 8c 2b"};
}

void SerialPortTest::sendOperationsWriteTheFrameAndOnlyTheReadPurges()
{
    QFETCH(int, op);
    QFETCH(QStringList, calls);

    auto recorder = std::make_unique<RecordingPort>();
    RecordingPort* port = recorder.get();
    velt::testing::testLine().setBackend(std::move(recorder));
    QVERIFY(velt::testing::testLine().open(0, 9600, 0));
    // Drops the open and its purges, so the comparison covers only the send.
    port->calls.clear();
    if (op == 3)
        velt::testing::testLine().sendReadRequest(1, kConfigBlock);
    else if (op == 6)
        velt::testing::testLine().sendWriteRegister(1, 13, 250);
    else
        velt::testing::testLine().sendWriteCoil(1, 80, true);
    QCOMPARE(port->calls, calls);
    // Each send operation counts exactly one transmitted frame.
    QCOMPARE(velt::testing::testLine().counters().tx, 1u);
}

void SerialPortTest::framesAreCountedEvenWhenTheWriteFails()
{
    auto recorder = std::make_unique<RecordingPort>();
    RecordingPort* port = recorder.get();
    port->writesSucceed = false;
    velt::testing::testLine().setBackend(std::move(recorder));
    QVERIFY(velt::testing::testLine().open(0, 9600, 0));
    velt::testing::testLine().sendReadRequest(1, kLiveBlock);
    velt::testing::testLine().sendWriteRegister(1, 13, 250);
    velt::testing::testLine().sendWriteCoil(1, 81, false);
    // Three sends give three counted frames, although no write succeeded.
    QCOMPARE(velt::testing::testLine().counters().tx, 3u);

    // A closed port takes nothing, and the frame still counts.
    velt::testing::testLine().close();
    port->calls.clear();
    velt::testing::testLine().sendWriteCoil(1, 81, false);
    QCOMPARE(velt::testing::testLine().counters().tx, 4u);
    // No backend call reaches a closed port, yet tx still rose to 4.
    QVERIFY(port->calls.isEmpty());
}

void SerialPortTest::readRequestDropsBytesThatWereWaiting()
{
    FakePort* fake = installFake();
    QVERIFY(velt::testing::testLine().open(0, 9600, 0));
    // Bytes are already waiting before the request is sent, as a write's unread echo would leave
    // them.
    fake->injectWaitingInput(writeEchoFrame(1, 13, 250)); // an echo nobody read
    const QByteArray answer = readAnswerFrame(1, QList<uint16_t>(12, 7));
    fake->queueAnswer(answer);
    // The request's purge runs after its write and drops the waiting echo, so the read sees only
    // the queued answer.
    velt::testing::testLine().sendReadRequest(1, kConfigBlock);
    QByteArray got;
    bool done = false;
    // Asks for at most 80 bytes from address 1. The result comes back only through the callback.
    velt::testing::readOnTestLine(80, 1, [&](QByteArray bytes) {
        got = bytes;
        done = true;
    });
    // The read finishes on the event loop, so the test spins the loop until the callback has run.
    QTRY_VERIFY(done);
    QCOMPARE(got, answer);
}

void SerialPortTest::readCompletesOnTheEventLoopNeverInsideTheCall()
{
    FakePort* fake = installFake();
    QVERIFY(velt::testing::testLine().open(0, 9600, 0));
    const QByteArray echo = writeEchoFrame(1, 1, 60);
    fake->queueAnswer(echo);

    int calls = 0;
    QByteArray got;
    velt::testing::readOnTestLine(20, 1, [&](QByteArray bytes) {
        ++calls;
        got = bytes;
    });
    // Even with an answer ready, the callback has not run by the time readOnTestLine returns.
    QCOMPARE(calls, 0);
    // The byte limit and the address given to the read reach the backend unchanged.
    QCOMPARE(fake->lastReadMax, 20);
    QCOMPARE(fake->lastReadAddress, uint8_t(1));
    QTRY_COMPARE(calls, 1);
    QCOMPARE(got, echo);

    // An abandoned read never calls back.
    fake->queueAnswer(echo);
    velt::testing::readOnTestLine(20, 1, [&](QByteArray) { ++calls; });
    // Cancelling before the event loop turns must prevent the callback, even though an answer is
    // queued.
    velt::testing::testLine().cancelRead();
    // Gives the event loop time in which a stray callback would show up.
    QTest::qWait(20);
    QCOMPARE(calls, 1);
}

void SerialPortTest::readOnAClosedPortGivesNothing()
{
    FakePort* fake = installFake();
    // An answer is queued, but the port is never opened, so that answer must not be delivered.
    fake->queueAnswer(hex("01 06 00 01 00 3C"));
    bool done = false;
    // Starts non-empty, so an empty result proves that the callback overwrote it.
    QByteArray got = "x";
    velt::testing::readOnTestLine(80, 1, [&](QByteArray bytes) {
        got = bytes;
        done = true;
    });
    // Even on a closed port, the callback does not run inside the call.
    QVERIFY(!done);
    QTRY_VERIFY(done);
    QVERIFY(got.isEmpty());
}

void SerialPortTest::latencyRunsFromTheRequestsEndToTheFirstByte_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("firstByteMs"); // after the write; -1: the answer comes with the read
    QTest::addColumn<int>("readStartsMs");
    QTest::addColumn<int>("readEndsMs");
    // Latency is the first byte's time minus the moment the 8-byte request ended on the wire. In
    // the first row the request ends about 8.33 ms after the write and the first byte comes at 40
    // ms; 40 − 8.33 = 31.67 is expected as 32. The read's own start does not count.
    QTest::addColumn<int>("latencyMs");
    // 8 bytes take 8.33 ms on the wire at 9600 baud, 66.7 ms at 1200.
    QTest::newRow("answer waits for the next tick") << 9600 << 40 << 300 << 300 << 32;
    // 12 − 8.33 = 3.67, expected as 4. Waiting bytes are timed by when they arrived, not by the
    // read at 300 or 310 ms.
    QTest::newRow("answer long before the tick") << 9600 << 12 << 300 << 310 << 4;
    // Here the answer is timed at the read's end: 120 − 8.33 = 111.67 gives 112.
    QTest::newRow("answer while the read waits") << 9600 << -1 << 0 << 120 << 112;
    // At 1200 baud the request ends at 66.7 ms. The first byte at 100 ms gives 33.3, expected as
    // 33.
    QTest::newRow("slow line") << 1200 << 100 << 300 << 700 << 33;
    // The first byte at 5 ms comes before the request has left at 8.33 ms. The latency is 0, never
    // negative.
    QTest::newRow("first byte before the request left") << 9600 << 5 << 300 << 300 << 0;
}

void SerialPortTest::latencyRunsFromTheRequestsEndToTheFirstByte()
{
    QFETCH(int, baud);
    QFETCH(int, firstByteMs);
    QFETCH(int, readStartsMs);
    QFETCH(int, readEndsMs);
    QFETCH(int, latencyMs);
    // A clock moved by hand: the write at 1 s, then the moments the rows name.
    qint64 nowNs = 1'000'000'000;
    const qint64 writeNs = nowNs;
    // Frames are stamped from nowNs from here on. cleanup removes this clock because it refers to
    // a local.
    setFrameClock([&nowNs] { return nowNs; });
    // Moves the clock to ms milliseconds after the write; for example, at(40) sets it to 1.04 s.
    const auto at = [&](int ms) { nowNs = writeNs + qint64(ms) * 1'000'000; };

    FakePort* fake = installFake();
    QVERIFY(velt::testing::testLine().open(0, baud, 0));
    QList<FrameEvent> frames;
    // Records every frame event. The id is needed to remove the observer before frames goes out of
    // scope.
    const int observer = velt::testing::testLine().addFrameObserver([&](const FrameEvent& e) { frames << e; });
    velt::testing::testLine().sendReadRequest(1, kLiveBlock);
    const QByteArray answer = readAnswerFrame(1, QList<uint16_t>(27, 7));
    // -1 in the table means the answer arrives only when the read asks for it, not as input
    // waiting beforehand.
    if (firstByteMs >= 0) {
        at(firstByteMs);
        // Injected after the send, so the read request's purge has already run and cannot drop it.
        fake->injectWaitingInput(answer); // the module answered; nobody reads yet
    } else {
        fake->queueAnswer(answer);
    }
    // Stamps the moments the read starts and ends before the event loop lets the read complete.
    at(readStartsMs);
    bool done = false;
    velt::testing::readOnTestLine(80, 1, [&](QByteArray) { done = true; });
    at(readEndsMs);
    QTRY_VERIFY(done);
    velt::testing::testLine().removeFrameObserver(observer);

    // One sent event for the request and one received event for its answer.
    QCOMPARE(frames.size(), 2);
    const FrameEvent& received = frames[1];
    QCOMPARE(received.direction, FrameDirection::Received);
    QCOMPARE(received.bytes, answer);
    QCOMPARE(received.latencyMs, latencyMs);
    // What the answer's line needs to name its values and its address.
    QCOMPARE(received.requestStart, 29);
    // The received event carries the address of the request it answers.
    QCOMPARE(received.requestAddress, 1);

    // A silence has no latency, and still names the address it was waiting for.
    frames.clear();
    const int again = velt::testing::testLine().addFrameObserver([&](const FrameEvent& e) { frames << e; });
    // Nothing is queued for address 7, so this read ends in silence.
    velt::testing::testLine().sendReadRequest(7, kLiveBlock);
    done = false;
    velt::testing::readOnTestLine(80, 7, [&](QByteArray) { done = true; });
    QTRY_VERIFY(done);
    velt::testing::testLine().removeFrameObserver(again);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[1].verdict, AnswerStatus::Timeout);
    QCOMPARE(frames[1].latencyMs, -1);
    QCOMPARE(frames[1].requestAddress, 7);
}

void SerialPortTest::frameLogKeepsTheLastFramesInFixedMemory()
{
    FrameLog log(50);
    const std::size_t fixed = log.memoryBytes();
    // The fixed part covers at least kInlineBytes for each of the fifty slots.
    QVERIFY(fixed >= 50 * FrameLog::kInlineBytes);
    QByteArray longFrame(200, char(0x5A)); // longer than the ring's room for a frame
    const auto event = [&](int i) {
        FrameEvent e;
        e.timeMs = 1000 + i;
        e.direction = i % 2 ? FrameDirection::Received : FrameDirection::Sent;
        // Every seventh frame is the 200-byte frame; the others are answer frames whose value
        // count cycles from 0 to 36.
        e.bytes = i % 7 == 0 ? longFrame : readAnswerFrame(1, QList<uint16_t>(i % 37, uint16_t(i)));
        e.verdict = i % 2 ? AnswerStatus::BadCrc : AnswerStatus::Ok;
        // Cycles through -1 to 3, so the log must keep negative codes as well as positive ones.
        e.exceptionCode = i % 5 - 1;
        // Received frames carry their index as latency and sent frames carry -1, so a field stored
        // in the wrong place would show up in the check below.
        e.latencyMs = i % 2 ? i : -1;
        e.requestAddress = i % 2 ? 247 : -1;
        e.requestStart = i % 2 ? 100 + i : -1;
        return e;
    };
    for (int i = 0; i < 1000; ++i) {
        log.append(event(i));
        // Any 50 consecutive indices hold at most 8 multiples of 7, so at most eight 200-byte
        // frames are in the log at once. Memory may exceed the fixed part by 8 × 200 bytes at
        // most.
        QVERIFY(log.size() <= 50);
        // The ring, and the few long frames among the last fifty: never more.
        QVERIFY(log.memoryBytes() <= fixed + 8 * std::size_t(longFrame.size()));
    }
    QCOMPARE(log.size(), std::size_t(50));
    // Sequence numbers count every frame ever appended. After 1000 appends the oldest frame held
    // is 950, and endSequence is one past the newest.
    QCOMPARE(log.beginSequence(), quint64(950));
    QCOMPARE(log.endSequence(), quint64(1000));
    QVERIFY(!log.holds(949));
    // Asking for a sequence number no longer held gives an empty event rather than failing.
    QCOMPARE(log.frame(949).bytes, QByteArray());
    // Every field of every held frame, the long ones included, must come back exactly as it was
    // appended.
    for (quint64 q = log.beginSequence(); q < log.endSequence(); ++q) {
        const FrameEvent want = event(int(q));
        const FrameEvent got = log.frame(q);
        QCOMPARE(got.timeMs, want.timeMs);
        QCOMPARE(got.direction, want.direction);
        QCOMPARE(got.bytes, want.bytes);
        QCOMPARE(got.verdict, want.verdict);
        QCOMPARE(got.exceptionCode, want.exceptionCode);
        QCOMPARE(got.latencyMs, want.latencyMs);
        QCOMPARE(got.requestAddress, want.requestAddress);
        QCOMPARE(got.requestStart, want.requestStart);
    }
    // Cleared, it holds nothing and numbers on.
    log.clear();
    QCOMPARE(log.size(), std::size_t(0));
    // Clearing gives back the memory the long frames used and leaves only the fixed part.
    QCOMPARE(log.memoryBytes(), fixed);
    log.append(event(3));
    // Sequence numbers continue from 1000 after a clear instead of restarting at 0.
    QCOMPARE(log.beginSequence(), quint64(1000));
    // The frame at 1000 is event(3), whose time is 1000 + 3.
    QCOMPARE(log.frame(1000).timeMs, qint64(1003));
}

void SerialPortTest::frameLogTakesItsRingAsFramesCome_data()
{
    QTest::addColumn<int>("capacity");
    QTest::newRow("the main window's 10,000") << 10000;
    // The last block is not full, so growth must stop at exactly the ring's size.
    QTest::newRow("a few blocks, the last one short") << 2051;
    QTest::newRow("one") << 1;
}

void SerialPortTest::frameLogTakesItsRingAsFramesCome()
{
    // Nothing of the ring at start-up; block by block as frames come; once full, not a byte more
    // however long the line talks.
    QFETCH(int, capacity);
    FrameLog log{std::size_t(capacity)};
    // memoryBytes reports the full ring's size before any of the ring is taken. The test uses it
    // as the most the ring may reach.
    const std::size_t bound = log.memoryBytes();
    const std::size_t empty = log.ringBytesTaken();
    QVERIFY2(empty < 1024, qPrintable(QString::number(empty)));
    FrameEvent e;
    e.bytes = readAnswerFrame(1, QList<uint16_t>(16, 0x1234));
    std::size_t taken = empty;
    int steps = 0;
    // Fills exactly to capacity, checking after each append how much of the ring is taken.
    for (int i = 0; i < capacity; ++i) {
        e.timeMs = i;
        log.append(e);
        const std::size_t now = log.ringBytesTaken();
        QVERIFY(now >= taken);
        // Counts the appends that took a new block.
        steps += now > taken ? 1 : 0;
        taken = now;
        // The first append takes at most one block: 32768 bytes, or the ring's share per frame
        // when that is larger.
        if (i == 0)
            QVERIFY2(taken - empty <= std::max<std::size_t>(32768, bound / std::size_t(capacity)), qPrintable(QString::number(taken)));
    }
    // Once full, the taken part is the whole ring and equals the size reported at the start.
    QCOMPARE(taken, bound);
    if (capacity >= 10000)
        QVERIFY(steps > 10);
    // More than three times the capacity again, so the ring wraps many times.
    for (int i = 0; i < 3 * capacity + 5; ++i)
        log.append(e);
    QCOMPARE(log.ringBytesTaken(), bound);
    QCOMPARE(log.memoryBytes(), bound);
    // The size stays at the capacity; older frames are overwritten.
    QCOMPARE(log.size(), std::size_t(capacity));
}

void SerialPortTest::frameLogCopyHoldsTheSameFrames()
{
    // The traffic monitor copies the log it is handed; partly filled, the copy has the same frames.
    FrameLog log(2000);
    for (int i = 0; i < 700; ++i) {
        FrameEvent e;
        e.timeMs = i;
        // Every fiftieth frame is 150 bytes, longer than a slot. The others vary in address and
        // value count.
        e.bytes = i % 50 ? readAnswerFrame(uint8_t(1 + i % 200), QList<uint16_t>(i % 30, uint16_t(i))) : QByteArray(150, char(i));
        log.append(e);
    }
    // The copy must hold the same frames and take the same part of the ring, not a fully grown
    // ring.
    const FrameLog copy(log);
    QCOMPARE(copy.size(), log.size());
    QCOMPARE(copy.ringBytesTaken(), log.ringBytesTaken());
    // Both logs are read under the same sequence numbers, which the copy must keep.
    for (quint64 q = copy.beginSequence(); q < copy.endSequence(); ++q) {
        QCOMPARE(copy.frame(q).timeMs, log.frame(q).timeMs);
        QCOMPARE(copy.frame(q).bytes, log.frame(q).bytes);
    }
}

QTEST_GUILESS_MAIN(SerialPortTest)
#include "tst_serialport.moc"
