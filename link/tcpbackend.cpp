#include "link/tcpbackend.h"

#include "link/answers.h"
#include "link/frametap.h"
#include "link/mbap.h"
#include "link/serialport.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace velt::link {

namespace {

// RTU over TCP: what a transparent server sends unasked is kept only this far (the serial
// port's input queue is no larger either).
constexpr qsizetype kInputLimit = 1024;

std::span<const uint8_t> bytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

} // namespace

TcpBackend::TcpBackend(ReadTiming timing)
    : m_timing(timing)
{
    for (QTimer* timer : {&m_connectTimer, &m_retryTimer, &m_gapTimer, &m_totalTimer})
        timer->setSingleShot(true);
    m_gapTimer.setTimerType(Qt::PreciseTimer);
    m_totalTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_connectTimer, &QTimer::timeout, this, &TcpBackend::onConnectTimeout);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_open && !connected())
            connectNow();
    });
    connect(&m_gapTimer, &QTimer::timeout, this, &TcpBackend::onGapElapsed);
    connect(&m_totalTimer, &QTimer::timeout, this, &TcpBackend::onTotalElapsed);
    connect(&m_socket, &QTcpSocket::connected, this, &TcpBackend::onConnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &TcpBackend::onSocketError);
    connect(&m_socket, &QTcpSocket::readyRead, this, &TcpBackend::onReadyRead);
    connect(&m_socket, &QTcpSocket::bytesWritten, this, [this] { m_lastWriteNs = frameClockNs(); });
}

TcpBackend::~TcpBackend() { TcpBackend::close(); }

bool TcpBackend::open(const QString& device, int baud, Parity parity)
{
    (void)baud; // a gateway's serial side is set up on the gateway
    (void)parity;
    close();
    m_device = device;
    m_lastOpenError = {};
    std::string why;
    const std::optional<Endpoint> endpoint = parseEndpoint(device.toStdString(), &why);
    if (!endpoint) {
        m_lastOpenError.kind = OpenFailure::Other;
        m_lastOpenError.net = NetFailure::BadEndpoint;
        m_lastOpenError.systemText = QString::fromStdString(why);
        return false;
    }
    m_endpoint = *endpoint;
    m_open = true;
    m_lost = false;
    m_everConnected = false;
    m_retryMs = kFirstRetryMs;
    m_silentReads = 0;
    connectNow();
    if (!m_waitForConnection)
        return true;
    // Without a window nothing waits on the event loop meanwhile; the wait ends with the
    // connect time-out at the latest. The socket's own signals are held back: this decides.
    m_socket.blockSignals(true);
    const bool up = m_socket.waitForConnected(kConnectTimeoutMs);
    m_socket.blockSignals(false);
    m_connectTimer.stop();
    if (up) {
        onConnected();
        return true;
    }
    m_lastOpenError = describe(m_socket.error());
    m_open = false;
    m_socket.abort();
    return false;
}

void TcpBackend::connectNow()
{
    m_stream.clear();
    m_input.clear();
    m_networkInput.clear();
    m_awaiting = false;
    ++m_connectId;
    m_socket.abort();
    m_socket.connectToHost(QString::fromStdString(m_endpoint.host), m_endpoint.port);
    m_connectTimer.start(kConnectTimeoutMs);
}

void TcpBackend::onConnected()
{
    m_connectTimer.stop();
    // Requests are a few bytes each and wait for their answer: send each at once.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    m_retryMs = kFirstRetryMs;
    m_silentReads = 0;
    m_everConnected = true;
    m_lastOpenError = {};
    if (m_lost) {
        m_lost = false;
        emit linkStateChanged(true);
    }
    if (!m_pendingWrite.isEmpty())
        write(std::exchange(m_pendingWrite, QByteArray()));
}

OpenError TcpBackend::describe(QAbstractSocket::SocketError error) const
{
    OpenError e;
    e.kind = OpenFailure::Other;
    const QString host = QString::fromStdString(m_endpoint.host);
    const QString port = QString::number(m_endpoint.port);
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        e.net = NetFailure::Refused;
        e.systemText = QStringLiteral("connection refused: nothing listens on port %1 of %2").arg(port, host);
        break;
    case QAbstractSocket::HostNotFoundError:
        e.net = NetFailure::HostNotFound;
        e.systemText = QStringLiteral("host name not found: %1").arg(host);
        break;
    case QAbstractSocket::NetworkError:
        e.net = NetFailure::Unreachable;
        e.systemText = QStringLiteral("%1 is unreachable (%2)").arg(host, m_socket.errorString());
        break;
    case QAbstractSocket::SocketTimeoutError:
        e.net = NetFailure::TimedOut;
        e.systemText = QStringLiteral("no answer from %1 port %2 within %3 s").arg(host, port).arg(kConnectTimeoutMs / 1000);
        break;
    case QAbstractSocket::RemoteHostClosedError:
        e.net = NetFailure::Reset;
        e.systemText = QStringLiteral("%1 closed or reset the connection").arg(host);
        break;
    default:
        e.net = NetFailure::Other;
        e.systemText = m_socket.errorString();
        break;
    }
    return e;
}

void TcpBackend::onSocketError(QAbstractSocket::SocketError error)
{
    if (!m_open)
        return;
    connectionLost(describe(error));
}

void TcpBackend::onConnectTimeout()
{
    if (!m_open || connected())
        return;
    connectionLost(describe(QAbstractSocket::SocketTimeoutError));
}

void TcpBackend::connectionLost(const OpenError& why)
{
    // Like a pulled adapter: reads end empty after their time-out and count as time-outs,
    // writes go nowhere, and the connection is tried again, less often the longer it fails.
    m_connectTimer.stop();
    m_pendingWrite.clear();
    m_lastOpenError = why;
    m_stream.clear();
    m_input.clear();
    m_networkInput.clear();
    m_awaiting = false;
    m_silentReads = 0;
    // Not inside the socket's own signal: let it finish first.
    QMetaObject::invokeMethod(
        this,
        [this, id = m_connectId] {
            if (id == m_connectId && !connected())
                m_socket.abort();
        },
        Qt::QueuedConnection);
    const bool firstFailure = !m_everConnected && !m_lost;
    m_retryTimer.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, kLongestRetryMs);
    if (!m_lost) {
        m_lost = true;
        emit linkStateChanged(false);
    }
    if (firstFailure && !m_waitForConnection) {
        // The open itself could not reach the gateway: say why, as a failed open does.
        const QString text = openFailureMessage(why, m_device, {});
        QMetaObject::invokeMethod(this, [text] { showPortMessage(text); }, Qt::QueuedConnection);
    }
}

void TcpBackend::close()
{
    const bool wasAbsent = m_open && m_lost;
    m_open = false; // the socket's signals during the abort find the port closed
    cancelRead();
    m_connectTimer.stop();
    m_retryTimer.stop();
    ++m_connectId;
    m_socket.abort();
    m_pendingWrite.clear();
    m_stream.clear();
    m_input.clear();
    m_networkInput.clear();
    m_awaiting = false;
    m_lost = false;
    if (wasAbsent)
        emit linkStateChanged(true);
}

bool TcpBackend::write(const QByteArray& bytes)
{
    if (m_open && !m_lost && m_socket.state() != QAbstractSocket::ConnectedState) {
        // The window's open returns while the connection is still being made: its first
        // request goes out once it is up, within its read's time-out.
        m_pendingWrite = bytes;
        m_networkWritten.clear(); // framed once the connection is up
        m_wroteForRead = true;
        return true;
    }
    if (!m_open || !connected())
        return false;
    m_wroteForRead = true;
    m_firstByteNs = -1;
    if (m_endpoint.kind == EndpointKind::RtuOverTcp)
        return m_socket.write(bytes) == bytes.size();
    // One request on the connection at a time: a new one gives up on the answer to the one
    // before, and a late answer to it is told apart by its transaction id.
    ++m_transaction;
    const std::vector<uint8_t> frame = mbapFromRtu(bytesOf(bytes), m_transaction);
    if (frame.empty())
        return false;
    m_awaiting = true;
    m_awaitedTransaction = m_transaction;
    m_awaitedUnit = static_cast<uint8_t>(bytes[0]);
    const auto size = static_cast<qint64>(frame.size());
    m_networkWritten = QByteArray(reinterpret_cast<const char*>(frame.data()), size);
    return m_socket.write(reinterpret_cast<const char*>(frame.data()), size) == size;
}

void TcpBackend::purgeInput()
{
    m_input.clear();
    m_networkInput.clear();
    m_firstByteNs = -1;
    // A transparent server's stream has no frames to keep in step with; a Modbus TCP one does,
    // so what has come of a frame is kept (its transaction id settles whose it is).
    if (m_endpoint.kind == EndpointKind::RtuOverTcp && connected())
        m_socket.readAll();
}

void TcpBackend::onReadyRead()
{
    const QByteArray data = m_socket.readAll();
    if (data.isEmpty() || !m_open)
        return;
    if (m_firstByteNs < 0)
        m_firstByteNs = frameClockNs();
    if (m_endpoint.kind == EndpointKind::RtuOverTcp) {
        m_input.append(data);
        if (m_input.size() > kInputLimit)
            m_input.remove(0, m_input.size() - kInputLimit);
    } else {
        m_stream.append(data);
        takeFrames();
    }
    if (m_input.isEmpty())
        return;
    if (m_reading)
        takeBytes();
    else
        emit inputArrived();
}

void TcpBackend::takeFrames()
{
    for (;;) {
        const MbapFrame frame = decodeMbap(bytesOf(m_stream));
        if (frame.status == MbapStatus::NeedMore)
            return;
        if (frame.status == MbapStatus::Malformed) {
            // The stream lost its place: only a new connection starts again at a frame.
            ++m_rejected;
            m_stream.clear();
            m_socket.abort();
            m_retryTimer.start(0);
            return;
        }
        if (m_awaiting && frame.transactionId == m_awaitedTransaction && frame.unitId == m_awaitedUnit) {
            m_awaiting = false;
            const std::vector<uint8_t> rtu = rtuFromMbap(frame.unitId, frame.pdu);
            m_input.append(reinterpret_cast<const char*>(rtu.data()), static_cast<qsizetype>(rtu.size()));
            m_networkInput.append(m_stream.left(static_cast<qsizetype>(frame.length)));
        } else {
            ++m_rejected; // a late answer to a request given up, or another unit's
        }
        m_stream.remove(0, static_cast<qsizetype>(frame.length));
    }
}

void TcpBackend::startRead(int maxBytes, uint8_t expectedAddress, ReadDone onDone)
{
    cancelRead();
    ++m_readId;
    m_reading = true;
    m_countsSilence = true;
    m_maxBytes = std::max(maxBytes, 0);
    m_expectedAddress = expectedAddress;
    m_bytes.clear();
    m_networkTaken.clear();
    m_onDone = std::move(onDone);
    if (!m_open) {
        finishRead();
        return;
    }
    m_totalTimer.start(m_timing.totalFor(m_maxBytes));
    takeBytes();
}

void TcpBackend::startReadWithin(int maxBytes, uint8_t expectedAddress, int totalMs, ReadDone onDone)
{
    startRead(maxBytes, expectedAddress, std::move(onDone));
    // A probe of a bus scan expects silence from most addresses: that says nothing of the
    // connection.
    m_countsSilence = false;
    if (m_reading && m_totalTimer.isActive())
        m_totalTimer.start(std::max(totalMs, 0));
}

void TcpBackend::cancelRead()
{
    m_gapTimer.stop();
    m_totalTimer.stop();
    m_reading = false;
    m_onDone = nullptr;
    ++m_readId;
}

void TcpBackend::takeBytes()
{
    const qsizetype room = m_maxBytes - m_bytes.size();
    if (!m_reading || room <= 0 || m_input.isEmpty()) {
        if (m_reading && room <= 0)
            finishRead();
        return;
    }
    const qsizetype take = std::min(room, m_input.size());
    m_bytes.append(m_input.left(take));
    m_input.remove(0, take);
    // A frame's network bytes go with the read that takes the first of its RTU bytes.
    m_networkTaken.append(std::exchange(m_networkInput, QByteArray()));
    if (m_bytes.size() >= m_maxBytes || answerIsComplete(bytesOf(m_bytes), m_expectedAddress)) {
        finishRead();
        return;
    }
    m_gapTimer.start(m_timing.gapMs);
}

void TcpBackend::onGapElapsed()
{
    if (!m_reading)
        return;
    if (answerLooksUnfinished(bytesOf(m_bytes), m_expectedAddress, static_cast<std::size_t>(m_maxBytes)))
        return; // the rest comes in another segment; the total time-out still applies
    finishRead();
}

void TcpBackend::onTotalElapsed() { finishRead(); }

void TcpBackend::finishRead()
{
    if (!m_reading)
        return;
    m_gapTimer.stop();
    m_totalTimer.stop();
    m_reading = false;
    if (m_countsSilence && m_wroteForRead && m_open && connected()) {
        // Nothing back for several requests in a row on a connection that looks up: the
        // gateway may be gone without a word (power cut, cable pulled). A new connection tells.
        if (!m_bytes.isEmpty()) {
            m_silentReads = 0;
        } else if (++m_silentReads >= kSilentReadsBeforeReconnect) {
            m_silentReads = 0;
            m_socket.abort();
            m_retryTimer.start(0);
        }
    }
    m_wroteForRead = false;
    m_networkRead = std::exchange(m_networkTaken, QByteArray());
    ReadDone done = std::exchange(m_onDone, nullptr);
    const quint64 id = m_readId;
    QMetaObject::invokeMethod(
        this,
        [this, id, bytes = std::exchange(m_bytes, QByteArray()), done = std::move(done)] {
            if (id == m_readId && done)
                done(bytes);
        },
        Qt::QueuedConnection);
}

} // namespace velt::link
