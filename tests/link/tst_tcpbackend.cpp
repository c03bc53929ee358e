// The network backends against gateways of the test's own on the loopback: Modbus TCP framing,
// answers that are not the request's, a stream that lost its place, a silent or vanished
// gateway, and RTU over TCP passing bytes unchanged.
#include "link/crc.h"
#include "link/endpointbackend.h"
#include "link/mbap.h"
#include "link/modbus.h"
#include "link/qtserialbackend.h"
#include "link/serialport.h"
#include "link/tcpbackend.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace velt::link;

namespace {

// Turns hex text into raw bytes, so the test frames can be written as hex.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// A view over the array's storage for the span-based link functions. It is valid only while the
// array lives and is unchanged.
std::span<const uint8_t> span(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// Appends the Modbus CRC of everything before it, low byte first, giving the RTU frame the backend
// should deliver.
QByteArray withCrc(QByteArray frame)
{
    const uint16_t crc = modbusCrc16(span(frame));
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

// A read request as the Line sends it: the same read, built with 29 and 2, for any address, cut to
// kFrameLength bytes.
QByteArray readRequest(uint8_t address)
{
    RequestFrame frame;
    buildReadRequest(frame, address, 29, 2);
    return QByteArray(reinterpret_cast<const char*>(frame.bytes.data()), qsizetype(kFrameLength));
}

// A gateway on the loopback whose answers the test writes: `onRequest` gets every whole MBAP
// frame (or, for RTU over TCP, every chunk of bytes) and the connection it came on.
class FakeGateway : public QObject {
public:
    // Called for each complete MBAP frame, or each raw chunk in RTU mode, with the socket to
    // answer on. While unset, the gateway stays silent.
    std::function<void(QTcpSocket*, const QByteArray&)> onRequest;
    // When true, received bytes are passed on as they came instead of being split into MBAP
    // frames, and the endpoint uses the rtu+tcp scheme.
    bool rtu = false;
    // Counts accepted connections, which is how the tests see that the backend reconnected.
    int connections = 0;
    // Every frame or chunk received, in order, for checking what the backend sent.
    QList<QByteArray> requests;
    // The open server-side sockets, kept so stop can abort them and tests can write unasked bytes.
    QList<QTcpSocket*> sockets;

    // Port 0 lets the system choose a free port. A fixed port lets a new gateway take over the
    // port an earlier one left.
    bool listen(quint16 port = 0)
    {
        if (!m_server.listen(QHostAddress::LocalHost, port))
            return false;
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Several connections may be pending at once, so the handler drains them all.
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                ++connections;
                sockets << s;
                // Each socket reads into its own buffer, so bytes from one connection never join a
                // frame from another.
                connect(s, &QTcpSocket::readyRead, this, [this, s] { take(s); });
            }
        });
        return true;
    }
    quint16 port() const { return m_server.serverPort(); }
    // The scheme tells the backend which protocol to speak on this connection.
    QString endpoint() const { return QStringLiteral("%1://127.0.0.1:%2").arg(rtu ? "rtu+tcp" : "tcp").arg(port()); }
    void stop()
    {
        // Stops accepting and aborts every open connection, so the backend sees the gateway
        // vanish.
        m_server.close();
        for (QTcpSocket* s : sockets)
            s->abort();
        sockets.clear();
    }

private:
    void take(QTcpSocket* s)
    {
        // Bytes left from an earlier readyRead stay here until a whole frame has arrived.
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        if (rtu) {
            requests << buffer;
            // Takes the buffer and leaves it empty in one step, so no chunk is passed on twice.
            const QByteArray chunk = std::exchange(buffer, {});
            if (onRequest)
                onRequest(s, chunk);
            return;
        }
        // Six bytes are the MBAP header up to and including its length field. Until they are here,
        // the frame's size is unknown.
        while (buffer.size() >= 6) {
            // The length field in bytes 4–5 counts the bytes that follow it, so a length of 6
            // makes a 12-byte frame.
            const int total = 6 + ((uchar(buffer[4]) << 8) | uchar(buffer[5]));
            // A partial frame waits for the next readyRead.
            if (buffer.size() < total)
                break;
            const QByteArray frame = buffer.left(total);
            // Removed before the callback runs, so nothing the callback does can make this frame
            // be taken again.
            buffer.remove(0, total);
            requests << frame;
            if (onRequest)
                onRequest(s, frame);
        }
    }
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// The answer a gateway gives to `request` (an MBAP frame) with this PDU, under its transaction
// id plus `idShift` and its unit id plus `unitShift`.
QByteArray mbapAnswer(const QByteArray& request, const QByteArray& pdu, int idShift = 0, int unitShift = 0)
{
    // The request's transaction id from bytes 0–1, shifted when a test wants an answer that
    // belongs to no request.
    const int id = ((uchar(request[0]) << 8) | uchar(request[1])) + idShift;
    QByteArray answer;
    answer.append(char(id >> 8)).append(char(id & 0xFF)).append('\0').append('\0');
    // The MBAP length counts the unit id plus the PDU, so the six-byte PDU most tests use gives 7.
    const int length = pdu.size() + 1;
    answer.append(char(length >> 8)).append(char(length & 0xFF));
    // The unit id, copied from the request's byte 6 plus unitShift.
    answer.append(char(uchar(request[6]) + unitShift));
    return answer + pdu;
}

struct ReadResult {
    bool done = false;
    QByteArray bytes;
    // Stays -1 until the callback has run.
    qint64 ms = -1;
};

// Writes `request` and reads its answer on the event loop, as the Line does.
ReadResult exchange(PortBackend& port, const QByteArray& request, int maxBytes = 80, int waitMs = 5000)
{
    // Shared with the callback, so a callback that comes after the wait gave up still writes to
    // live memory.
    auto result = std::make_shared<ReadResult>();
    QElapsedTimer clock;
    clock.start();
    port.write(request);
    // The address to match is the request's first byte, its RTU address.
    port.startRead(maxBytes, uint8_t(request[0]), [result, clock](QByteArray bytes) {
        result->done = true;
        result->bytes = bytes;
        result->ms = clock.elapsed();
    });
    const QDeadlineTimer deadline(waitMs);
    // Turns the event loop in 5 ms steps, since the backend completes reads only from the loop.
    while (!result->done && !deadline.hasExpired())
        QTest::qWait(5);
    // qFail marks the test as failed, but the function still returns the unfinished result.
    if (!result->done)
        QTest::qFail("the read never ended", __FILE__, __LINE__);
    return *result;
}

} // namespace

// Each test makes its own gateway and backend. Only the message hook is shared, installed and
// removed around each test.
class TcpBackendTest : public QObject {
    Q_OBJECT

private slots:
    // Collects user messages, so tests can check that a failure is shown once, or not at all.
    void init() { setPortMessageHook([this](const QString& text) { m_messages << text; }); }
    void cleanup()
    {
        setPortMessageHook(nullptr);
        m_messages.clear();
    }

    void requestsGoOutInMbapAndAnswersComeBackAsRtu()
    {
        FakeGateway gateway;
        QVERIFY(gateway.listen());
        gateway.onRequest = [](QTcpSocket* s, const QByteArray& frame) { s->write(mbapAnswer(frame, hex("0304000a0014"))); };
        TcpBackend port;
        // Makes open wait until the connection is up or has failed, so the test can exchange
        // frames right away.
        port.setWaitForConnection(true);
        QVERIFY(port.open(gateway.endpoint(), 9600, Parity::None));
        QVERIFY(port.isOpen());
        QVERIFY(port.devicePresent());

        const ReadResult first = exchange(port, readRequest(7));
        // The MBAP answer comes back as an RTU frame: the unit id as the address, then the PDU,
        // then a CRC the backend adds.
        QCOMPARE(first.bytes.toHex(), withCrc(hex("070304000a0014")).toHex());
        // An answer that came whole ends the read at once, not after a gap of silence.
        QVERIFY2(first.ms < 300, qPrintable(QString::number(first.ms)));
        const ReadResult second = exchange(port, readRequest(7));
        QCOMPARE(second.bytes, first.bytes);

        // What the gateway saw: no CRC, the address as unit id, a new transaction id each time.
        QCOMPARE(gateway.requests.size(), 2);
        // Skips the transaction id, which changes each time. The rest holds protocol 0, the
        // length, and the request without its CRC.
        QCOMPARE(gateway.requests[0].mid(2).toHex(), hex("000000060703001d0002").toHex());
        // Consecutive requests carry different transaction ids.
        QVERIFY(gateway.requests[0].left(2) != gateway.requests[1].left(2));
        // Both answers matched their requests, so none was rejected.
        QCOMPARE(port.rejectedAnswers(), quint64(0));
    }

    void answersThatAreNotTheRequestsAreDropped_data()
    {
        QTest::addColumn<int>("idShift");
        QTest::addColumn<int>("unitShift");
        QTest::newRow("wrong transaction id") << 1 << 0;
        QTest::newRow("an earlier transaction's") << -1 << 0;
        QTest::newRow("wrong unit id") << 0 << 1;
    }
    void answersThatAreNotTheRequestsAreDropped()
    {
        QFETCH(int, idShift);
        QFETCH(int, unitShift);
        FakeGateway gateway;
        QVERIFY(gateway.listen());
        // Captures the shifts by value, since each data row gives its own.
        gateway.onRequest = [=](QTcpSocket* s, const QByteArray& frame) {
            s->write(mbapAnswer(frame, hex("0304000a0014"), idShift, unitShift));
        };
        TcpBackend port;
        port.setWaitForConnection(true);
        QVERIFY(port.open(gateway.endpoint(), 9600, Parity::None));
        const ReadResult result = exchange(port, readRequest(2));
        QVERIFY(result.bytes.isEmpty()); // the read waits its time-out for the real answer
        // The mismatched answer is counted once.
        QCOMPARE(port.rejectedAnswers(), quint64(1));
    }

    void aLateAnswerIsNeverTakenForTheNextRequest()
    {
        // The gateway answers each request only when the next one comes: every answer is late.
        FakeGateway gateway;
        QVERIFY(gateway.listen());
        QByteArray held;
        // held keeps the last request, so it is answered only when the next request comes.
        gateway.onRequest = [&](QTcpSocket* s, const QByteArray& frame) {
            if (!held.isEmpty())
                s->write(mbapAnswer(held, hex("0302002a")));
            held = frame;
        };
        TcpBackend port;
        port.setWaitForConnection(true);
        QVERIFY(port.open(gateway.endpoint(), 9600, Parity::None));
        // The first request gets nothing; its answer comes only after the next request is written.
        QVERIFY(exchange(port, readRequest(1)).bytes.isEmpty());
        // The answer that now arrives is the first request's, so it must not be taken as the
        // second's.
        QVERIFY(exchange(port, readRequest(1)).bytes.isEmpty());
        // Only that one late answer was rejected.
        QCOMPARE(port.rejectedAnswers(), quint64(1));
    }

    void gatewayExceptionsComeBackAsTheGatewaysAnswer()
    {
        FakeGateway gateway;
        QVERIFY(gateway.listen());
        gateway.onRequest = [](QTcpSocket* s, const QByteArray& frame) { s->write(mbapAnswer(frame, hex("830b"))); };
        TcpBackend port;
        port.setWaitForConnection(true);
        QVERIFY(port.open(gateway.endpoint(), 9600, Parity::None));
        const ReadResult result = exchange(port, readRequest(9));
        // An exception PDU is delivered as an RTU exception frame, with the request's address and
        // a CRC, not as an error.
        QCOMPARE(result.bytes.toHex(), withCrc(hex("09830b")).toHex());
        QCOMPARE(gatewayExceptionCode(span(result.bytes)), int(kExceptionGatewayTarget));
    }

    void anAnswerInPiecesIsPutTogether()
    {
        FakeGateway gateway;
        QVERIFY(gateway.listen());
        gateway.onRequest = [](QTcpSocket* s, const QByteArray& frame) {
            const QByteArray answer = mbapAnswer(frame, hex("0304000a0014"));
            // Stops inside the header, before the length field is complete, so the backend must
            // wait for the rest before it knows the frame's size.
            s->write(answer.left(5));
            s->flush();
            // The rest follows 30 ms later in a separate write.
            QTimer::singleShot(30, s, [s, answer] { s->write(answer.mid(5)); });
        };
        TcpBackend port;
        port.setWaitForConnection(true);
        QVERIFY(port.open(gateway.endpoint(), 9600, Parity::None));
        QCOMPARE(exchange(port, readRequest(3)).bytes.toHex(), withCrc(hex("030304000a0014")).toHex());
    }

    void anImpossibleLengthDropsTheConnectionAndOpensANewOne()
    {
        FakeGateway gateway;
        QVERIFY(gateway.listen());
        gateway.onRequest = [&](QTcpSocket* s, const QByteArray& frame) {
            // Only the first connection gets the broken header. After a reconnect the gateway
            // answers properly, so a good answer proves the connection is new.
            if (gateway.connections == 1)
                s->write(hex("00010000ffff01"));
            else
                s->write(mbapAnswer(frame, hex("0302002a")));
        };
        TcpBackend port;
        port.setWaitForConnection(true);
        QVERIFY(port.open(gateway.endpoint(), 9600, Parity::None));
        const ReadResult bad = exchange(port, readRequest(1));
        QVERIFY(bad.bytes.isEmpty());
        // The broken header counts as at least one rejected answer.
        QVERIFY(port.rejectedAnswers() >= 1);
        // The backend dropped the first connection and opened a second one on its own.
        QTRY_COMPARE_WITH_TIMEOUT(gateway.connections, 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(port.connected(), 5000);
        QCOMPARE(exchange(port, readRequest(1)).bytes.toHex(), withCrc(hex("010302002a")).toHex());
    }

    void aTrickleOfOneByteASecondEndsInTheReadsTimeOut()
    {
        FakeGateway gateway;
        QVERIFY(gateway.listen());
        QTimer trickle;
        QByteArray pending;
        QTcpSocket* peer = nullptr;
        // Keeps the socket and the whole answer, then starts sending one byte a second.
        gateway.onRequest = [&](QTcpSocket* s, const QByteArray& frame) {
            peer = s;
            pending = mbapAnswer(frame, hex("0304000a0014"));
            trickle.start(1000);
        };
        connect(&trickle, &QTimer::timeout, this, [&] {
            if (peer && !pending.isEmpty()) {
                peer->write(pending.left(1));
                pending.remove(0, 1);
            }
        });
        TcpBackend port;
        port.setWaitForConnection(true);
        QVERIFY(port.open(gateway.endpoint(), 9600, Parity::None));
        // Waits up to 10 s, so only the backend's time-out can end the read. With 80 bytes asked,
        // the time-out is 80 × 8 + 300 = 940 ms, inside the 900–3000 ms window.
        const ReadResult result = exchange(port, readRequest(1), 80, 10000);
        QVERIFY(result.bytes.isEmpty());
        // Ended by the module's total time-out (8 ms a byte asked for, plus 300 ms), not by the trickle.
        QVERIFY2(result.ms >= 900 && result.ms < 3000, qPrintable(QString::number(result.ms)));
    }

    void aSilentGatewayIsReconnectedAfterThreeTimeOuts()
    {
        FakeGateway gateway;
        QVERIFY(gateway.listen()); // accepts, never answers
        TcpBackend port;
        port.setWaitForConnection(true);
        QVERIFY(port.open(gateway.endpoint(), 9600, Parity::None));
        // Watches for reported link changes; a quiet reconnect must emit none.
        QSignalSpy lost(&port, &PortBackend::linkStateChanged);
        QVERIFY(exchange(port, readRequest(1)).bytes.isEmpty());
        QVERIFY(exchange(port, readRequest(1)).bytes.isEmpty());
        // Two time-outs leave the connection alone.
        QCOMPARE(gateway.connections, 1);
        QVERIFY(exchange(port, readRequest(1)).bytes.isEmpty());
        // The third time-out makes the backend open a new connection.
        QTRY_COMPARE_WITH_TIMEOUT(gateway.connections, 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(port.connected(), 5000);
        // Reopened quietly: the connection was never reported lost.
        QCOMPARE(lost.size(), 0);
        QVERIFY(port.devicePresent());
    }

    void aBusScansSilenceSaysNothingOfTheConnection()
    {
        FakeGateway gateway;
        QVERIFY(gateway.listen());
        TcpBackend port;
        port.setWaitForConnection(true);
        QVERIFY(port.open(gateway.endpoint(), 9600, Parity::None));
        // Four reads to different addresses, each allowed 50 ms, none answered.
        for (int i = 0; i < 4; ++i) {
            bool done = false;
            port.write(readRequest(uint8_t(10 + i)));
            // startReadWithin sets this read's own time limit. Silence within it does not lead to
            // a reconnect.
            port.startReadWithin(80, uint8_t(10 + i), 50, [&](QByteArray) { done = true; });
            QTRY_VERIFY_WITH_TIMEOUT(done, 3000);
        }
        // Leaves time for any reconnect to appear before the connections are counted.
        QTest::qWait(100);
        QCOMPARE(gateway.connections, 1);
    }

    void aMissingGatewayFailsTheOpenWithItsReason()
    {
        // A port nothing listens on: the one a server just gave up.
        quint16 closedPort = 0;
        {
            // The probe frees its port when it goes out of scope, leaving a port that nothing
            // listens on.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        TcpBackend port;
        port.setWaitForConnection(true);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!port.open(QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort), 9600, Parity::None));
        // A refused connection fails the open within 3.5 s.
        QVERIFY(clock.elapsed() < 3500);
        QVERIFY(!port.isOpen());
        const OpenError error = port.lastOpenError();
        QCOMPARE(error.net, NetFailure::Refused);
        // The system's reason is kept as text as well as classified.
        QVERIFY2(error.systemText.contains(QLatin1String("connection refused")), qPrintable(error.systemText));
        // Builds the user-facing message from the error and the endpoint. It must begin with its
        // heading line and name the refusal.
        const QString message = openFailureMessage(error, QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort), {});
        QVERIFY2(message.startsWith(QStringLiteral("网络连接失败！\n")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("拒绝了连接")), qPrintable(message));
    }

    void aNameThatDoesNotResolveIsSaidSo()
    {
        TcpBackend port;
        port.setWaitForConnection(true);
        // .invalid never resolves (RFC 2606); the resolver answers without the network.
        QVERIFY(!port.open(QStringLiteral("tcp://gateway.invalid:502"), 9600, Parity::None));
        // A name that fails to resolve is classified apart from a refused connection.
        QCOMPARE(port.lastOpenError().net, NetFailure::HostNotFound);
    }

    void aMalformedEndpointIsRefusedWithoutConnecting()
    {
        TcpBackend port;
        // The rtu+tcp endpoint lacks a port, so the open fails before any network use.
        QVERIFY(!port.open(QStringLiteral("rtu+tcp://10.0.0.7"), 9600, Parity::None));
        QCOMPARE(port.lastOpenError().net, NetFailure::BadEndpoint);
        QVERIFY(port.lastOpenError().systemText.contains(QLatin1String("needs a port")));
    }

    void theWindowsOpenDoesNotWaitAndReportsAMissingGateway()
    {
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        TcpBackend port; // no waiting: the window's event loop keeps running
        // Records linkStateChanged emissions; the first argument of each is the link's new state.
        QSignalSpy state(&port, &PortBackend::linkStateChanged);
        QElapsedTimer clock;
        clock.start();
        // Without waiting, open accepts the endpoint and returns true at once. The failure is
        // reported later.
        QVERIFY(port.open(QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort), 9600, Parity::None));
        QVERIFY(clock.elapsed() < 200);
        // The refusal shows up as a single change to link down.
        QTRY_COMPARE_WITH_TIMEOUT(state.size(), 1, 5000);
        QCOMPARE(state[0][0].toBool(), false);
        QVERIFY(!port.devicePresent());
        // The failure is also shown once as a message that names the refusal.
        QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, 2000);
        QVERIFY2(m_messages[0].contains(QStringLiteral("拒绝了连接")), qPrintable(m_messages[0]));
        // Reads meanwhile end empty after their time-out, as with a pulled adapter.
        QVERIFY(exchange(port, readRequest(1)).bytes.isEmpty());

        // The gateway comes up on that port: the retry finds it and the link is back.
        FakeGateway gateway;
        gateway.onRequest = [](QTcpSocket* s, const QByteArray& frame) { s->write(mbapAnswer(frame, hex("0302002a"))); };
        // Listens on the very port the open was refused on.
        QVERIFY(gateway.listen(closedPort));
        // The backend keeps retrying on its own and reports the link up once a try succeeds.
        QTRY_COMPARE_WITH_TIMEOUT(state.size(), 2, 10000);
        QCOMPARE(state[1][0].toBool(), true);
        QVERIFY(port.devicePresent());
        QCOMPARE(exchange(port, readRequest(1)).bytes.toHex(), withCrc(hex("010302002a")).toHex());
        QCOMPARE(m_messages.size(), 1); // said once, not at every retry
    }

    void aRequestWrittenWhileConnectingGoesOutOnceConnected()
    {
        FakeGateway gateway;
        QVERIFY(gateway.listen());
        gateway.onRequest = [](QTcpSocket* s, const QByteArray& frame) { s->write(mbapAnswer(frame, hex("0302002a"))); };
        TcpBackend port; // the window's open: returns before the connection is up
        // Returns before the connection is up, as connected() then shows.
        QVERIFY(port.open(gateway.endpoint(), 9600, Parity::None));
        QVERIFY(!port.connected());
        // The window's first tick comes at once: its request waits for the connection.
        QCOMPARE(exchange(port, readRequest(1)).bytes.toHex(), withCrc(hex("010302002a")).toHex());
        // The request written early went out exactly once.
        QCOMPARE(gateway.requests.size(), 1);
    }

    void aLostConnectionIsRetriedWithBackOffAndResumes()
    {
        FakeGateway gateway;
        QVERIFY(gateway.listen());
        // Kept so a second gateway can listen on the same port later.
        const quint16 tcpPort = gateway.port();
        gateway.onRequest = [](QTcpSocket* s, const QByteArray& frame) { s->write(mbapAnswer(frame, hex("0302002a"))); };
        TcpBackend port;
        QVERIFY(port.open(gateway.endpoint(), 9600, Parity::None));
        // This backend does not wait in open, so the test waits for the connection itself.
        QTRY_VERIFY_WITH_TIMEOUT(port.connected(), 5000);
        // Created after connecting, so it sees only the loss and the return.
        QSignalSpy state(&port, &PortBackend::linkStateChanged);
        QVERIFY(!exchange(port, readRequest(1)).bytes.isEmpty());

        gateway.stop();
        QTRY_COMPARE_WITH_TIMEOUT(state.size(), 1, 5000);
        QCOMPARE(state[0][0].toBool(), false);
        QVERIFY(!port.devicePresent());
        QVERIFY(m_messages.isEmpty()); // a loss while running is shown as the link's state, not a box
        // Each failed try waits longer, up to 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(port.retryDelayMs() >= 4000, 10000);
        // The delay never goes past the backend's ceiling.
        QVERIFY(port.retryDelayMs() <= TcpBackend::kLongestRetryMs);

        FakeGateway back;
        // The new gateway answers as the first one did.
        back.onRequest = gateway.onRequest;
        QVERIFY(back.listen(tcpPort));
        // A retry finds the new gateway and reports the link up.
        QTRY_COMPARE_WITH_TIMEOUT(state.size(), 2, 10000);
        QCOMPARE(state[1][0].toBool(), true);
        QCOMPARE(exchange(port, readRequest(1)).bytes.toHex(), withCrc(hex("010302002a")).toHex());
    }

    void aCloseWhileTheGatewayIsAwayEndsTheAbsence()
    {
        FakeGateway gateway;
        QVERIFY(gateway.listen());
        TcpBackend port;
        QVERIFY(port.open(gateway.endpoint(), 9600, Parity::None));
        QTRY_VERIFY_WITH_TIMEOUT(port.connected(), 5000);
        QSignalSpy state(&port, &PortBackend::linkStateChanged);
        gateway.stop();
        QTRY_COMPARE_WITH_TIMEOUT(state.size(), 1, 5000);
        port.close();
        // close emits the up state before it returns, so no wait is needed.
        QCOMPARE(state.size(), 2);
        QCOMPARE(state[1][0].toBool(), true);
        QVERIFY(!port.isOpen());
    }

    void rtuOverTcpPassesTheBytesAsTheyAre()
    {
        FakeGateway server;
        server.rtu = true;
        QVERIFY(server.listen());
        const QByteArray answer = withCrc(hex("040304000a0014"));
        // Answers each chunk with the whole RTU answer, sent in two writes.
        server.onRequest = [&](QTcpSocket* s, const QByteArray&) {
            // A transparent server forwards what the serial side gives, in whatever pieces.
            s->write(answer.left(3));
            s->flush();
            // The second piece comes 5 ms later, so the backend must join the pieces itself.
            QTimer::singleShot(5, s, [s, answer] { s->write(answer.mid(3)); });
        };
        TcpBackend port;
        port.setWaitForConnection(true);
        QVERIFY(port.open(server.endpoint(), 9600, Parity::None));
        // The answer arrives exactly as the server sent it, CRC included and with no MBAP header.
        QCOMPARE(exchange(port, readRequest(4)).bytes.toHex(), answer.toHex());
        // The request reaches the server exactly as written; join rebuilds it from however many
        // chunks arrived.
        QCOMPARE(server.requests.join().toHex(), readRequest(4).toHex());
    }

    void rtuOverTcpPurgeDropsWhatCameUnasked()
    {
        FakeGateway server;
        server.rtu = true;
        QVERIFY(server.listen());
        TcpBackend port;
        port.setWaitForConnection(true);
        QVERIFY(port.open(server.endpoint(), 9600, Parity::None));
        // Used to know the unasked bytes reached the backend before the purge runs.
        QSignalSpy arrived(&port, &PortBackend::inputArrived);
        QTRY_COMPARE_WITH_TIMEOUT(server.sockets.size(), 1, 3000);
        // Bytes sent while no request is outstanding.
        server.sockets[0]->write(hex("0103"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 3000);
        port.purgeInput();
        bool done = false;
        QByteArray got;
        // A 100 ms read that has nothing left to take after the purge.
        port.startReadWithin(80, 1, 100, [&](QByteArray bytes) {
            done = true;
            got = bytes;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 3000);
        QVERIFY(got.isEmpty());
    }

    void theDefaultBackendPicksByTheDeviceName()
    {
        FakeGateway gateway;
        QVERIFY(gateway.listen());
        gateway.onRequest = [](QTcpSocket* s, const QByteArray& frame) { s->write(mbapAnswer(frame, hex("0302002a"))); };
        // Chooses its backend from the device name given to open.
        EndpointBackend port;
        // Makes the network open wait for the connection. The setting is turned off again so it
        // does not carry into later tests.
        setNetworkOpenWaits(true);
        QVERIFY(port.open(gateway.endpoint(), 9600, Parity::None));
        setNetworkOpenWaits(false);
        // A network endpoint makes a network backend current.
        QVERIFY(port.network() != nullptr);
        QCOMPARE(exchange(port, readRequest(1)).bytes.toHex(), withCrc(hex("010302002a")).toHex());

        // A device path goes to the serial port, with the serial port's reasons.
        QVERIFY(!port.open(QStringLiteral("/dev/velt-no-such-device"), 9600, Parity::None));
        // Opening a device path replaces the network backend with the serial one.
        QVERIFY(port.network() == nullptr);
        QVERIFY(qobject_cast<QtSerialBackend*>(&port.current()) != nullptr);
        // The failure reason comes from the serial side, and no network reason is set.
        QCOMPARE(port.lastOpenError().kind, OpenFailure::NoDevice);
        QCOMPARE(port.lastOpenError().net, NetFailure::None);
    }

private:
    QStringList m_messages;
};

// QTEST_MAIN creates the application object whose event loop drives the sockets, timers and reads.
QTEST_MAIN(TcpBackendTest)
#include "tst_tcpbackend.moc"
