// A module behind a network gateway: Modbus TCP (each request wrapped in MBAP, the answer handed
// back as the RTU frame the rest of velt expects) or RTU over TCP (the bytes pass as they are).
// QTcpSocket on the event loop; the read timing is the serial port's (port.h).
#pragma once
#include "link/endpoint.h"
#include "link/port.h"

#include <QAbstractSocket>
#include <QTcpSocket>
#include <QTimer>

namespace velt::link {

class TcpBackend final : public PortBackend {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 3000;
    static constexpr int kFirstRetryMs = 1000;  // after a lost connection; doubles each failure
    static constexpr int kLongestRetryMs = 30000;
    // Reads in a row that got nothing while connected before the connection is taken for
    // half-open (the gateway gone without a word) and opened anew.
    static constexpr int kSilentReadsBeforeReconnect = 3;

    explicit TcpBackend(ReadTiming timing = {});
    ~TcpBackend() override;

    // `device` is an endpoint (endpoint.h); baud and parity do not apply. Without
    // setWaitForConnection the connection is made on the event loop and open() returns true at
    // once: a failure then reads as a lost connection, retried with back-off, its reason in
    // lastOpenError() and shown through the port message hook.
    bool open(const QString& device, int baud, Parity parity) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray& bytes) override;
    void purgeInput() override;
    void purgeOutput() override {}
    void startRead(int maxBytes, uint8_t expectedAddress, ReadDone onDone) override;
    void startReadWithin(int maxBytes, uint8_t expectedAddress, int totalMs, ReadDone onDone) override;
    void cancelRead() override;
    bool readPending() const override { return m_reading; }
    qint64 lastWriteNs() const override { return m_lastWriteNs; }
    qint64 firstByteNs() const override { return m_firstByteNs; }
    OpenError lastOpenError() const override { return m_lastOpenError; }
    bool devicePresent() const override { return !m_lost; }
    bool framedOnNetwork() const override { return m_open && m_endpoint.kind == EndpointKind::ModbusTcp; }
    QByteArray networkBytesWritten() const override { return m_networkWritten; }
    QByteArray networkBytesRead() const override { return m_networkRead; }

    // A program without a window (velt-cli) waits for the connection in open(), so a gateway that
    // is not there fails the open like a missing serial device.
    void setWaitForConnection(bool wait) { m_waitForConnection = wait; }
    // Answers dropped because they were not the answer to the request out (another transaction
    // or unit id, a frame that lost its place in the stream).
    quint64 rejectedAnswers() const { return m_rejected; }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    int retryDelayMs() const { return m_retryMs; }
    Endpoint endpoint() const { return m_endpoint; }

private:
    void connectNow();
    void onConnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onConnectTimeout();
    void onReadyRead();
    void takeFrames();
    void takeBytes();
    void onGapElapsed();
    void onTotalElapsed();
    void finishRead();
    void connectionLost(const OpenError& why);
    OpenError describe(QAbstractSocket::SocketError error) const;

    ReadTiming m_timing;
    QTcpSocket m_socket;
    QTimer m_connectTimer;
    QTimer m_retryTimer;
    QTimer m_gapTimer;
    QTimer m_totalTimer;
    Endpoint m_endpoint;
    QString m_device;
    bool m_open = false;
    bool m_lost = false;           // the connection is down and being retried
    bool m_everConnected = false;  // since open(): a first failure is reported as the open's
    bool m_waitForConnection = false;
    int m_retryMs = kFirstRetryMs;
    quint64 m_connectId = 0; // a clean-up queued for an earlier connection is dropped by its id
    OpenError m_lastOpenError;

    QByteArray m_pendingWrite; // written while the first connection was being made
    QByteArray m_stream;  // Modbus TCP: received bytes not yet a whole frame
    QByteArray m_input;   // RTU bytes waiting for a read
    // Modbus TCP: the frames as they came off the network whose RTU bytes wait in m_input, the
    // frames the read under way took from, the last request and the last ended read's frames.
    QByteArray m_networkInput;
    QByteArray m_networkTaken;
    QByteArray m_networkWritten;
    QByteArray m_networkRead;
    uint16_t m_transaction = 0;
    bool m_awaiting = false; // a Modbus TCP request is out and its answer not yet here
    uint16_t m_awaitedTransaction = 0;
    uint8_t m_awaitedUnit = 0;
    quint64 m_rejected = 0;
    int m_silentReads = 0;

    bool m_reading = false;
    bool m_countsSilence = false; // a read with the module's own timing (not a scan's probe)
    bool m_wroteForRead = false;  // a request went out since the last read ended
    int m_maxBytes = 0;
    uint8_t m_expectedAddress = 0;
    QByteArray m_bytes;
    ReadDone m_onDone;
    quint64 m_readId = 0;
    qint64 m_lastWriteNs = -1;
    qint64 m_firstByteNs = -1;
};

} // namespace velt::link
