/*
 * Turns each write into a queued exchange on the shared Line and hands the answers back through
 * reads. write copies the request's first kFrameLength bytes into a command-priority Exchange and
 * counts it under way; answered appends each answer to m_input, and a read completes, on a later
 * turn of the event loop, only when no exchange is under way. m_generation drops the answers of
 * exchanges written before a close, and m_readId drops the completions of cancelled or replaced
 * reads.
 */
#include "link/queuedbackend.h"

#include "link/modbus.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace velt::link {

QueuedBackend::QueuedBackend(Line& shared)
    : m_shared(shared)
{
}

QueuedBackend::~QueuedBackend() { m_shared.cancel(this); }

bool QueuedBackend::open(const QString& device, int baud, Parity parity)
{
    (void)device;
    (void)baud;
    (void)parity;
    m_open = m_shared.isOpen();
    return m_open;
}

void QueuedBackend::close()
{
    m_open = false;
    m_shared.cancel(this);
    // A new generation makes answered ignore exchanges still queued from before, so the count
    // reset on the next line stays correct.
    ++m_generation;
    m_underWay = 0;
    m_input.clear();
    cancelRead();
}

bool QueuedBackend::isOpen() const { return m_open && m_shared.isOpen(); }

bool QueuedBackend::devicePresent() const { return !m_shared.isOpen() || m_shared.devicePresent(); }

bool QueuedBackend::write(const QByteArray& bytes)
{
    // Shorter frames are refused; of a longer one only the first kFrameLength bytes go out.
    if (!isOpen() || bytes.size() < static_cast<qsizetype>(kFrameLength))
        return false;
    Exchange exchange;
    std::copy_n(reinterpret_cast<const uint8_t*>(bytes.constData()), kFrameLength, exchange.request.begin());
    const uint8_t function = exchange.request[1];
    exchange.rule.address = exchange.request[0];
    exchange.rule.maxBytes = static_cast<int>(kPollReadBytes);
    // The function code in byte 1 picks what counts as an answer: a holding-register read expects
    // a read answer, a single-coil write expects its echo, and any other function expects a
    // register echo.
    exchange.rule.accept = function == kFnReadHoldingRegisters ? Acceptance::ReadAnswer
                           : function == kFnWriteSingleCoil    ? Acceptance::CoilEcho
                                                               : Acceptance::RegisterEcho;
    // A person's settings go before the next periodic read.
    exchange.priority = Priority::Command;
    exchange.owner = this;
    const quint64 generation = m_generation;
    exchange.done = [this, generation](const LineAnswer& answer) { answered(generation, answer.bytes); };
    ++m_underWay;
    m_shared.submit(std::move(exchange));
    return true;
}

void QueuedBackend::answered(quint64 generation, const QByteArray& bytes)
{
    if (generation != m_generation)
        return;
    // Clamped because startRead on a closed line zeroes the count without a new generation, so a
    // late answer could otherwise push it below zero.
    m_underWay = std::max(0, m_underWay - 1);
    m_input += bytes;
    deliverWhenDone();
}

void QueuedBackend::purgeInput() { m_input.clear(); }

void QueuedBackend::startRead(int maxBytes, uint8_t expectedAddress, ReadDone onDone)
{
    (void)expectedAddress;
    cancelRead();
    m_readMax = maxBytes;
    m_readDone = std::move(onDone);
    if (!isOpen()) {
        // As on a closed port: no bytes, on the next turn of the event loop.
        m_underWay = 0;
        m_input.clear();
    }
    deliverWhenDone();
}

void QueuedBackend::deliverWhenDone()
{
    // The read ends once every exchange written has been answered (or timed out) on the shared
    // line; never from inside startRead.
    if (!m_readDone || m_underWay > 0)
        return;
    // Say 14 bytes are waiting and m_readMax is 8: this read gets the first 8, and the other 6
    // stay for the next read.
    QByteArray bytes = m_input.left(m_readMax);
    m_input.remove(0, bytes.size());
    ReadDone done = std::move(m_readDone);
    m_readDone = nullptr;
    // A later cancelRead or startRead bumps m_readId, so this queued call sees a different id and
    // drops its bytes; the QPointer covers a backend deleted before the call runs.
    const quint64 id = ++m_readId;
    QPointer<QueuedBackend> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, id, done = std::move(done), bytes = std::move(bytes)] {
            if (self && self->m_readId == id)
                done(bytes);
        },
        Qt::QueuedConnection);
}

void QueuedBackend::cancelRead()
{
    // Only the callback goes; m_input and the count under way are kept, so answers still arriving
    // wait for the next read.
    m_readDone = nullptr;
    ++m_readId;
}

} // namespace velt::link
