#include "link/qtserialbackend.h"

#include "link/frametap.h"
#include "link/lineoptions.h"
#include "link/modbus.h"
#include "link/platform/portlatency.h"
#include "link/portcatalog.h"

#include <QFileInfo>
#include <QMetaObject>

#include <cerrno>
#include <cmath>

namespace velt::link {

QtSerialBackend::QtSerialBackend(ReadTiming timing)
    : m_timing(timing)
    , m_byIdFolder(defaultByIdFolder())
{
    m_gapTimer.setSingleShot(true);
    m_gapTimer.setTimerType(Qt::PreciseTimer);
    m_totalTimer.setSingleShot(true);
    m_totalTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_gapTimer, &QTimer::timeout, this, &QtSerialBackend::onGapElapsed);
    connect(&m_totalTimer, &QTimer::timeout, this, &QtSerialBackend::onTotalElapsed);
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_batchTimer, &QTimer::timeout, this, &QtSerialBackend::intake);
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialBackend::onReadyRead);
    connect(&m_port, &QSerialPort::bytesWritten, this, [this] { m_lastWriteNs = frameClockNs(); });
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialBackend::onError);
    // A coarse timer: a missing device costs one stat a second.
    m_reconnectTimer.setInterval(1000);
    m_reconnectTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &QtSerialBackend::tryReconnect);
}

QtSerialBackend::~QtSerialBackend() { QtSerialBackend::close(); }

namespace {

constexpr int kMaxBatchMs = 9;
// While a batch is armed, QSerialPort takes one byte and then stops listening until the batch
// is taken: that byte only tells that the line is talking.
constexpr qint64 kDoorbellBytes = 1;

QSerialPort::Parity toQt(Parity parity)
{
    switch (parity) {
    case Parity::Odd: return QSerialPort::OddParity;
    case Parity::Even: return QSerialPort::EvenParity;
    case Parity::None: break;
    }
    return QSerialPort::NoParity;
}

} // namespace

bool QtSerialBackend::open(const QString& device, int baud, Parity parity)
{
    close();
    m_device = device;
    m_baud = baud;
    m_parity = parity;
    if (!openDevice(m_device))
        return false;
    rememberDevice();
    m_open = true;
    m_deviceLost = false;
    return true;
}

void QtSerialBackend::rememberDevice()
{
    m_node = {};
    if (QFileInfo(m_device).isSymLink()) {
        m_reopenPath = m_device; // a stable name: whatever it points to is the device
        return;
    }
    if (const QString link = byIdLinkFor(m_device, m_byIdFolder); !link.isEmpty()) {
        m_reopenPath = link; // the adapter, under whatever name it comes back
        return;
    }
    m_reopenPath = m_device;
    m_node = m_lock.node();
}

bool QtSerialBackend::sameDevice(const platform::DeviceNode& now) const
{
    if (!m_node.known)
        return true;
    if (!now.known || now.rdev != m_node.rdev)
        return false;
    // A pseudo-terminal's number is handed to the next program that asks for one; its node is
    // made anew then, with a new change time.
    return !m_node.pty || (now.ctimeSec == m_node.ctimeSec && now.ctimeNsec == m_node.ctimeNsec);
}

bool QtSerialBackend::openDevice(const QString& device)
{
    ++m_openId;
    m_lastOpenError = {};
    // Our own hold first: its errors say why a device cannot be opened, and it tells whether
    // another program talks on the device.
    if (const int failure = m_lock.acquire(device)) {
        m_lastOpenError = describeOpenFailure(device, failure);
        return false;
    }
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite)) {
        // Qt's own lock file (keyed by the name) refuses with a permission error: some program
        // that takes no flock has the device under this name.
        const bool lockedByName = m_port.error() == QSerialPort::PermissionError;
        const QString text = m_port.errorString();
        m_port.clearError();
        releaseLock();
        m_lastOpenError = describeOpenFailure(device, lockedByName ? EBUSY : EIO);
        if (!lockedByName)
            m_lastOpenError.systemText = text;
        return false;
    }
    // Results are not examined: a port that rejects a setting still counts as open. 14400 baud
    // goes through QSerialPort's custom-rate path on Linux.
    m_port.setBaudRate(m_baud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(toQt(m_parity));
    m_port.setStopBits(QSerialPort::OneStop);
    // Gather bytes for up to 9 ms when at least three of them fit into that time (4800 baud and
    // up, 11 bit times per byte at worst); slower lines deliver so few bytes that each is taken
    // as it comes. The gap rule then runs from the moment the bytes were taken, so an answer
    // ends at most one batch later than with per-byte wake-ups: well inside a polling tick.
    m_batchMs = m_baud > 0 && 3 * 11000 / m_baud <= kMaxBatchMs ? kMaxBatchMs : 0;
    listen();
    const int saved = platform::requestLowLatency(m_port.handle());
    m_lowLatencySet = saved >= 0;
    m_savedSerialFlags = saved;
    // Bytes that waited in the device before we opened it are no answer to anything we will
    // ask: an answer to the last request of the program that had the line before, say.
    m_lock.dropPendingInput();
    m_port.clear(QSerialPort::Input);
    m_port.clearError();
    return true;
}

void QtSerialBackend::releaseLock() { m_lock.release(); }

void QtSerialBackend::restoreLowLatency()
{
    if (m_lowLatencySet && m_port.isOpen())
        platform::restoreLatency(m_port.handle(), m_savedSerialFlags);
    m_lowLatencySet = false;
}

void QtSerialBackend::close()
{
    const bool wasAbsent = m_open && m_deviceLost;
    cancelRead();
    ++m_openId;
    if (m_port.isOpen()) {
        // A frame written just before the close still goes out, as it would have with a
        // synchronous write.
        if (m_port.bytesToWrite() > 0)
            m_port.flush();
        restoreLowLatency();
        m_port.close();
    }
    releaseLock();
    m_reconnectTimer.stop();
    m_port.clearError();
    m_lowLatencySet = false;
    m_open = false;
    m_deviceLost = false;
    if (wasAbsent)
        emit linkStateChanged(true); // no device missing any more
}

bool QtSerialBackend::isOpen() const { return m_open; }

bool QtSerialBackend::write(const QByteArray& bytes)
{
    if (!m_port.isOpen())
        return false;
    m_firstByteNs = -1; // what comes from now on answers this
    // QSerialPort hands the bytes to the driver on the next turn of the event loop. No flush
    // here: it would wait for the line to drain (67 ms for 8 bytes at 1200 baud) on the UI
    // thread, and the answer cannot come before the request has left anyway.
    return m_port.write(bytes) == bytes.size();
}

void QtSerialBackend::purgeInput()
{
    if (!m_port.isOpen())
        return;
    m_port.clear(QSerialPort::Input);
    m_firstByteNs = -1;
    // Once its read buffer was full QSerialPort stops listening to the device until the buffer
    // is read from; a purge empties it without that, so start listening again or every later
    // read would time out.
    listen();
}

void QtSerialBackend::listen()
{
    // Between reads, and while a read gathers its bytes in batches, QSerialPort takes one byte and
    // then leaves the rest in the driver's queue (which holds a few kilobytes) until a read takes
    // them: the event loop does not wake for every byte of an answer nobody reads yet. Only a
    // read on a slow line listens to each byte. Setting the size also makes QSerialPort listen
    // again after its buffer had filled.
    if (m_port.isOpen())
        m_port.setReadBufferSize(m_reading && m_batchMs == 0 && !m_restDue ? kInputQueueBytes : kDoorbellBytes);
}

void QtSerialBackend::purgeOutput()
{
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Output);
}

void QtSerialBackend::startRead(int maxBytes, uint8_t expectedAddress, ReadDone onDone)
{
    cancelRead();
    ++m_readId;
    m_reading = true;
    m_restDue = false;
    m_maxBytes = maxBytes > 0 ? maxBytes : 0;
    m_expectedAddress = expectedAddress;
    m_bytes.clear();
    m_onDone = std::move(onDone);

    if (!m_open) {
        // A read on a port that is not open fails at once.
        finishRead();
        return;
    }
    // A vanished device reads nothing: the read lasts its total time-out like a silent module,
    // so the caller's polling pace (and CPU use) stays what it is with a module that is off.
    m_totalTimer.start(m_timing.totalFor(m_maxBytes));
    if (m_port.isOpen())
        intake();
}

void QtSerialBackend::startReadWithin(int maxBytes, uint8_t expectedAddress, int totalMs, ReadDone onDone)
{
    startRead(maxBytes, expectedAddress, std::move(onDone));
    // The read began microseconds ago: restarting its total timer gives it totalMs from now.
    if (m_reading && m_totalTimer.isActive())
        m_totalTimer.start(totalMs > 0 ? totalMs : 0);
}

void QtSerialBackend::cancelRead()
{
    m_gapTimer.stop();
    m_totalTimer.stop();
    m_batchTimer.stop();
    const bool wasReading = m_reading;
    m_reading = false;
    m_restDue = false;
    if (wasReading)
        listen(); // bytes that come now wait for the next read
    m_onDone = nullptr;
    ++m_readId;
}

bool QtSerialBackend::readPending() const { return m_reading; }

void QtSerialBackend::onReadyRead()
{
    // The moment the line answered, read or no read: the tick that collects the answer comes
    // later. Bytes pulled in by a read's own intake were not seen arriving and get no time.
    if (!m_inIntake && m_firstByteNs < 0)
        m_firstByteNs = frameClockNs();
    // Without a read the bytes wait in the port's buffer for the next read, or a purge; whoever
    // waits for them hears that they began.
    if (!m_reading && !m_inIntake)
        emit inputArrived();
    if (!m_reading || m_inIntake)
        return;
    if (m_batchTimer.isActive())
        return; // the rest of the answer is taken when its batch falls due
    if (m_batchMs == 0)
        takeBytes();
    else if (!m_batchTimer.isActive())
        m_batchTimer.start(m_batchMs); // the doorbell rang: let the rest of the burst arrive
}

void QtSerialBackend::intake()
{
    if (!m_reading || !m_port.isOpen())
        return;
    // Pull what the driver holds right now into QSerialPort's buffer. A zero time-out never
    // waits: it only polls the device once.
    m_inIntake = true;
    m_port.setReadBufferSize(kInputQueueBytes);
    if (!m_port.waitForReadyRead(0) && m_port.error() == QSerialPort::TimeoutError)
        m_port.clearError();
    m_inIntake = false;
    takeBytes();
    if (m_reading)
        listen();
}

void QtSerialBackend::takeBytes()
{
    const qint64 room = m_maxBytes - m_bytes.size();
    if (room <= 0 || m_port.bytesAvailable() <= 0)
        return;
    m_bytes.append(m_port.read(room));
    m_restDue = false;
    const auto sofar = std::span(reinterpret_cast<const uint8_t*>(m_bytes.constData()), static_cast<std::size_t>(m_bytes.size()));
    if (m_bytes.size() >= m_maxBytes || answerIsComplete(sofar, m_expectedAddress)) {
        finishRead();
        return;
    }
    const std::size_t due = answerBytesStillDue(sofar, m_expectedAddress, static_cast<std::size_t>(m_maxBytes));
    if (due > 0) {
        // The head gives the answer's length: take the rest in one batch when it can all be in,
        // rather than a batch every few milliseconds (or, on a slow line, every byte) while it
        // arrives, each a wake-up. Meanwhile only a doorbell byte is listened to. An answer cut
        // short waits for its total time-out, as with the gap.
        const double restMs = wireTimeMs(static_cast<int>(due), m_baud, m_parity != Parity::None);
        m_gapTimer.stop();
        m_restDue = true;
        listen();
        m_batchTimer.start(static_cast<int>(std::ceil(restMs)) + 1);
        return;
    }
    m_gapTimer.start(m_timing.gapMs);
}

void QtSerialBackend::onGapElapsed()
{
    if (!m_reading || m_batchTimer.isActive())
        return; // a byte rang the doorbell: the batch takes it and starts the gap again
    const auto sofar = std::span(reinterpret_cast<const uint8_t*>(m_bytes.constData()), static_cast<std::size_t>(m_bytes.size()));
    if (answerLooksUnfinished(sofar, m_expectedAddress, static_cast<std::size_t>(m_maxBytes)))
        return; // the rest of a chunked answer is still due; the total time-out still applies
    finishRead();
}

void QtSerialBackend::onTotalElapsed()
{
    intake(); // what has arrived by now belongs to this read
    finishRead();
}

void QtSerialBackend::finishRead()
{
    if (!m_reading)
        return;
    m_gapTimer.stop();
    m_totalTimer.stop();
    m_batchTimer.stop();
    m_reading = false;
    m_restDue = false;
    listen();
    deliverLater(std::exchange(m_bytes, QByteArray()));
}

void QtSerialBackend::deliverLater(QByteArray bytes)
{
    ReadDone done = std::exchange(m_onDone, nullptr);
    const quint64 id = m_readId;
    QMetaObject::invokeMethod(
        this,
        [this, id, bytes = std::move(bytes), done = std::move(done)] {
            if (id == m_readId && done)
                done(bytes);
        },
        Qt::QueuedConnection);
}

void QtSerialBackend::onError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::PermissionError:
        if (m_port.isOpen())
            releaseLostDevice();
        break;
    default:
        break;
    }
}

void QtSerialBackend::releaseLostDevice()
{
    // The device is gone. Qt would keep the port open and report the dead descriptor again and
    // again, spinning a core; let go of it instead. Writes now fail unnoticed and reads return
    // nothing after their time-out, which the windows count as time-outs. The close waits for
    // the next turn of the event loop because the error may come from inside a QSerialPort call.
    if (m_deviceLost)
        return;
    m_deviceLost = true;
    const quint64 openId = m_openId;
    m_port.blockSignals(true); // no error storm before the close runs
    QMetaObject::invokeMethod(
        this,
        [this, openId] {
            m_port.blockSignals(false);
            if (openId != m_openId)
                return; // closed or opened again meanwhile: that port is not the lost one
            if (m_port.isOpen()) {
                m_lowLatencySet = false; // nothing left to restore on a vanished device
                m_port.close();
            }
            releaseLock();
            m_port.clearError();
            m_reconnectTimer.start();
            emit linkStateChanged(false);
        },
        Qt::QueuedConnection);
}

void QtSerialBackend::tryReconnect()
{
    if (!m_open || !m_deviceLost) {
        m_reconnectTimer.stop();
        return;
    }
    // The same device must exist again (reconnectPath()); until then nothing is opened, so a
    // missing device costs no more than this stat.
    const platform::DeviceNode now = platform::deviceNodeAt(m_reopenPath);
    if (!now.known)
        return;
    // Another device under the name is not opened at all: an open would set its line.
    if (m_node.known && (m_node.pty || now.rdev != m_node.rdev))
        return; // (a pseudo-terminal never comes back: this is another one under its name)
    if (!openDevice(m_reopenPath))
        return; // not ready yet (udev still setting its rights, say): try again next time
    if (!sameDevice(m_lock.node())) {
        // It changed between the look and the open: let go of it at once.
        m_port.close();
        releaseLock();
        m_port.clearError();
        return;
    }
    m_deviceLost = false;
    m_reconnectTimer.stop();
    // A read under way keeps its time-out; what the module sends from now on belongs to it.
    if (m_reading)
        intake();
    emit linkStateChanged(true);
}

} // namespace velt::link
