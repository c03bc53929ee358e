// The real port: QSerialPort with the module's read timing, completed on the event loop.
#pragma once
#include "link/platform/portlock.h"
#include "link/port.h"

#include <QSerialPort>
#include <QTimer>

namespace velt::link {

class QtSerialBackend final : public PortBackend {
    Q_OBJECT
public:
    // Unread input kept for the next read: the tool asks for a 1024-byte input queue. QSerialPort
    // has no driver queue setting (nor has Linux), so its own read buffer carries the limit.
    static constexpr qint64 kInputQueueBytes = 1024;

    explicit QtSerialBackend(ReadTiming timing = {});
    ~QtSerialBackend() override;

    bool open(const QString& device, int baud, Parity parity) override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray& bytes) override;
    void purgeInput() override;
    void purgeOutput() override;
    void startRead(int maxBytes, uint8_t expectedAddress, ReadDone onDone) override;
    void startReadWithin(int maxBytes, uint8_t expectedAddress, int totalMs, ReadDone onDone) override;
    void cancelRead() override;
    bool readPending() const override;
    qint64 lastWriteNs() const override { return m_lastWriteNs; }
    qint64 firstByteNs() const override { return m_firstByteNs; }
    OpenError lastOpenError() const override { return m_lastOpenError; }
    bool devicePresent() const override { return !m_deviceLost; }

    // True once the device vanished while open (adapter pulled, peer of a pseudo-terminal gone),
    // until it has been opened again.
    bool deviceLost() const { return m_deviceLost; }
    // How often a vanished device is looked for (a stat of its path, and an open once it exists).
    void setReconnectInterval(int ms) { m_reconnectTimer.setInterval(ms); }
    // Where the stable links of serial devices are (tests use a folder of their own).
    void setByIdFolder(const QString& folder) { m_byIdFolder = folder; }
    // Looks for the vanished device once, as the reconnect timer does.
    void tryReconnect();
    // What a reconnect opens: the name opened when it is a link (a stable name, such as the
    // /dev/serial/by-id link of an adapter); else the device's by-id link when it had one at the
    // open; else the same name, but only while it still names the same device: a
    // pseudo-terminal that vanished never comes back, and a new one under its reused name is
    // another program's.
    QString reconnectPath() const { return m_reopenPath; }
    // Line settings as the driver took them (for tests).
    const QSerialPort& port() const { return m_port; }

private:
    void onReadyRead();
    void onGapElapsed();
    void onTotalElapsed();
    void intake();
    void listen();
    void onError(QSerialPort::SerialPortError error);
    void takeBytes();
    void finishRead();
    void deliverLater(QByteArray bytes);
    void releaseLostDevice();
    void restoreLowLatency();
    bool openDevice(const QString& path);
    void releaseLock();
    void rememberDevice();
    bool sameDevice(const platform::DeviceNode& now) const;

    QSerialPort m_port;
    ReadTiming m_timing;
    QTimer m_gapTimer;
    QTimer m_totalTimer;
    // At higher rates the bytes of an answer are gathered for a few milliseconds before they are
    // taken, rather than waking the event loop once per byte (0: take each byte as it comes).
    QTimer m_batchTimer;
    bool m_restDue = false; // the head gave the answer's length; its rest is taken in one batch
    int m_batchMs = 0;
    bool m_inIntake = false;
    bool m_open = false;
    bool m_deviceLost = false;
    quint64 m_openId = 0;          // a release queued for an earlier opening is dropped by its id
    bool m_lowLatencySet = false;  // we switched the driver to low latency and undo it at close
    int m_savedSerialFlags = 0;

    // The settings of the open, to open the same device the same way when it comes back.
    QString m_device;
    int m_baud = 0;
    Parity m_parity = Parity::None;
    // One program at a time talks on a device, whichever of its names it opened and whether or
    // not it runs as root.
    platform::PortLock m_lock;
    OpenError m_lastOpenError;
    QTimer m_reconnectTimer;
    QString m_byIdFolder;
    QString m_reopenPath;
    // The device node opened under a bare name, to tell it from another under the same name.
    platform::DeviceNode m_node;

    bool m_reading = false;
    int m_maxBytes = 0;
    uint8_t m_expectedAddress = 0;
    QByteArray m_bytes;
    ReadDone m_onDone;
    quint64 m_readId = 0; // a completion queued for an abandoned read is dropped by its id
    qint64 m_lastWriteNs = -1;  // frame clock: the last write handed to the driver
    qint64 m_firstByteNs = -1;  // frame clock: the first byte since that write or the last purge
};

} // namespace velt::link
