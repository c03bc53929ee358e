/*
 * Implements a scripted serial-port backend for tests, plus helpers that build Modbus RTU frames
 * with a CRC. Writes are recorded and timestamped. startRead stores at most one pending request
 * under a fresh id, and complete later finishes it from the Qt event loop with the waiting input
 * followed by the next scripted answer. Holding reads keeps a request pending until releaseRead
 * queues its completion. A newer read, cancelRead or close drops the pending request, and the id
 * check turns its already queued completion into a no-op.
 */
#include "tests/support/fakeport.h"

#include "link/crc.h"
#include "link/frametap.h"

#include <QMetaObject>

using namespace velt::link;

namespace velt::testing {

bool FakePort::open(const QString& device, int baud, Parity parity)
{
    ++openCount;
    openedDevice = device;
    openedBaud = baud;
    openedParity = parity;
    // A failed open leaves the port closed, so lastOpenError returns openError instead of an empty
    // error.
    m_open = openSucceeds;
    return m_open;
}

void FakePort::setDevicePresent(bool present)
{
    // Only a real change emits linkStateChanged; repeating the current state is silent.
    if (present == m_present)
        return;
    m_present = present;
    emit linkStateChanged(present);
}

void FakePort::close()
{
    // Dropping the pending read means its queued completion finds no matching id, so the callback
    // never runs.
    cancelRead();
    // Only closing a port that was open counts.
    if (m_open)
        ++closeCount;
    m_open = false;
}

bool FakePort::write(const QByteArray& bytes)
{
    written.append(bytes);
    // Stamping the write and forgetting the first-byte time makes the next arrival count from this
    // request.
    m_lastWriteNs = frameClockNs();
    m_firstByteNs = -1;
    // The bytes are recorded even when the port is closed or the device is absent; only the result
    // reports the failure.
    return m_open && m_present;
}

void FakePort::purgeInput()
{
    ++inputPurges;
    m_waiting.clear();
    m_firstByteNs = -1;
}

void FakePort::injectWaitingInput(const QByteArray& bytes)
{
    // Only the first non-empty arrival since the last write or purge sets the first-byte time.
    if (!bytes.isEmpty() && m_firstByteNs < 0)
        m_firstByteNs = frameClockNs();
    m_waiting.append(bytes);
}

void FakePort::startRead(int maxBytes, uint8_t expectedAddress, ReadDone onDone)
{
    // One read at a time: a new read replaces any pending one.
    cancelRead();
    ++readsStarted;
    lastReadMax = maxBytes;
    lastReadAddress = expectedAddress;
    lastReadTotalMs = -1;
    const quint64 id = m_nextId++;
    m_pending = Pending{id, maxBytes, std::move(onDone)};
    // Without hold, or on a closed port, completion is queued at once; on a closed port it
    // delivers no bytes.
    if (!m_hold || !m_open)
        QMetaObject::invokeMethod(this, [this, id] { complete(id); }, Qt::QueuedConnection);
}

void FakePort::startReadWithin(int maxBytes, uint8_t expectedAddress, int totalMs, ReadDone onDone)
{
    startRead(maxBytes, expectedAddress, std::move(onDone));
    // Set after startRead, because startRead resets it to -1.
    lastReadTotalMs = totalMs;
}

void FakePort::releaseRead()
{
    if (m_pending) {
        const quint64 id = m_pending->id;
        QMetaObject::invokeMethod(this, [this, id] { complete(id); }, Qt::QueuedConnection);
    }
}

void FakePort::cancelRead() { m_pending.reset(); }

void FakePort::complete(quint64 id)
{
    // Ignores a completion queued for a read that was cancelled or replaced since.
    if (!m_pending || m_pending->id != id)
        return;
    // The request is moved out and cleared before the callback, so the callback may start the next
    // read.
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    QByteArray bytes;
    if (m_open && m_present) {
        // Waiting input comes first, then exactly one scripted entry. While the device is absent,
        // the script is not consumed.
        bytes = std::exchange(m_waiting, QByteArray());
        if (!m_script.empty()) {
            bytes.append(m_script.front());
            m_script.pop_front();
        }
        if (!bytes.isEmpty() && m_firstByteNs < 0)
            m_firstByteNs = frameClockNs();
    }
    // With maxBytes 5 and 8 bytes gathered, the callback gets 5 and the other 3 wait for the next
    // read.
    if (bytes.size() > pending.maxBytes) {
        // What does not fit stays in the receive queue, as on a real port.
        m_waiting = bytes.mid(pending.maxBytes);
        bytes.truncate(pending.maxBytes);
    }
    if (pending.onDone)
        pending.onDone(bytes);
}

QByteArray withCrc(QByteArray bytes)
{
    const uint16_t crc = modbusCrc16(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<uint16_t>(bytes.size()));
    // The CRC goes out low byte first.
    bytes.append(static_cast<char>(crc & 0xFF));
    bytes.append(static_cast<char>(crc >> 8));
    return bytes;
}

namespace {
void append16(QByteArray& b, uint16_t v)
{
    // Register fields are big-endian, unlike the CRC.
    b.append(static_cast<char>(v >> 8));
    b.append(static_cast<char>(v & 0xFF));
}
} // namespace

QByteArray readAnswerFrame(uint8_t address, const QList<uint16_t>& registers)
{
    QByteArray b;
    b.append(static_cast<char>(address));
    b.append(char(0x03));
    // The byte count is twice the register count: three registers give 6.
    b.append(static_cast<char>(registers.size() * 2));
    for (uint16_t r : registers)
        append16(b, r);
    return withCrc(b);
}

QByteArray writeEchoFrame(uint8_t address, uint16_t reg, uint16_t value) { return writeRegisterFrame(address, reg, value); }

QByteArray coilEchoFrame(uint8_t address, uint16_t coil, bool on) { return writeCoilFrame(address, coil, on); }

QByteArray exceptionFrame(uint8_t address, uint8_t function, uint8_t code)
{
    QByteArray b;
    b.append(static_cast<char>(address));
    // Setting the high bit marks an exception answer, so function 3 becomes 0x83.
    b.append(static_cast<char>(function | 0x80));
    b.append(static_cast<char>(code));
    return withCrc(b);
}

QByteArray readRequestFrame(uint8_t address, uint16_t start, uint16_t quantity)
{
    QByteArray b;
    b.append(static_cast<char>(address));
    b.append(char(0x03));
    append16(b, start);
    append16(b, quantity);
    return withCrc(b);
}

QByteArray writeRegisterFrame(uint8_t address, uint16_t reg, uint16_t value)
{
    QByteArray b;
    b.append(static_cast<char>(address));
    b.append(char(0x06));
    append16(b, reg);
    append16(b, value);
    return withCrc(b);
}

QByteArray writeCoilFrame(uint8_t address, uint16_t coil, bool on)
{
    QByteArray b;
    b.append(static_cast<char>(address));
    b.append(char(0x05));
    append16(b, coil);
    // A coil is switched on with 0xFF00 and off with 0x0000.
    append16(b, on ? 0xFF00 : 0x0000);
    return withCrc(b);
}

// Spaces are removed first, so "01 03" and "0103" give the same two bytes.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

} // namespace velt::testing
