// A port that is another line's queue: what is written goes out as a queued exchange on the
// shared Line (line.h), between the exchanges of whoever else samples there, and the answer
// waits here until it is read. So a window that speaks in paced frames (send now, read at its
// tick) can talk on a line that a sampler of several modules keeps busy, and never puts a
// request on the wire while another one waits for its answer.
//
// Usage: Line own(std::make_unique<QueuedBackend>(shared)); own.open(...) succeeds while the
// shared line is open (the device and settings are the shared line's). Each write becomes one
// exchange, read up to kPollReadBytes from the request's address; the bytes of every exchange
// completed since the last purge are what the next read gets, in order.
#pragma once
#include "link/line.h"
#include "link/port.h"

#include <QByteArray>

namespace velt::link {

class QueuedBackend : public PortBackend {
    Q_OBJECT
public:
    explicit QueuedBackend(Line& shared);
    ~QueuedBackend() override;

    bool open(const QString& device, int baud, Parity parity) override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray& bytes) override;
    // Drops the answers already come; an exchange still on its way keeps its answer.
    void purgeInput() override;
    void purgeOutput() override {}
    void startRead(int maxBytes, uint8_t expectedAddress, ReadDone onDone) override;
    void cancelRead() override;
    bool readPending() const override { return static_cast<bool>(m_readDone); }
    bool devicePresent() const override;

    // Exchanges written and not yet answered (or timed out) on the shared line.
    int exchangesUnderWay() const { return m_underWay; }

private:
    void answered(quint64 generation, const QByteArray& bytes);
    void deliverWhenDone();

    Line& m_shared;
    bool m_open = false;
    int m_underWay = 0;
    quint64 m_generation = 0; // a close drops the answers of exchanges still under way
    QByteArray m_input;       // answers come and not yet read
    int m_readMax = 0;
    ReadDone m_readDone;
    quint64 m_readId = 0;
};

} // namespace velt::link
