// Every frame on the line, as it is sent and as its answer (or the silence) comes back: the
// traffic monitor and the command-line tool watch these on the Line every exchange passes.
#pragma once
#include "link/answers.h"
#include "link/blockstore.h"
#include "link/lineoptions.h" // wireTimeMs

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

namespace velt::link {

enum class FrameDirection : uint8_t { Sent, Received };

struct FrameEvent {
    qint64 timeMs = 0;            // wall clock, ms since the epoch
    FrameDirection direction = FrameDirection::Sent;
    QByteArray bytes;             // empty for a read that timed out
    // Over Modbus TCP: the same frame as it went on the network (MBAP header and PDU, no CRC;
    // a received one as every frame its answer came in). Empty where the line carries the RTU
    // frames themselves (serial, RTU over TCP).
    QByteArray networkBytes;
    // For a received frame: why the line's verdict on it (tally.h) is not Ok, against the
    // request it answers (Timeout when nothing came). Ok for a sent frame.
    AnswerStatus verdict = AnswerStatus::Ok;
    int exceptionCode = -1;       // with verdict Exception
    // Received: from the end of the request on the wire to the answer's first byte at the port
    // (the module's turnaround); -1 unknown.
    int latencyMs = -1;
    // Received: the request it answers, so its values can be named and a silence has an
    // address. -1 when not known.
    int requestAddress = -1;
    int requestStart = -1;        // the first register a function-3 request asked for
};

using FrameObserver = std::function<void(const FrameEvent&)>;

// Observers are attached to a Line (line.h): they are called on the event loop's thread, in
// the order added, and a received frame reaches them before the asker handles it.

// The monotonic clock the port stamps writes and first bytes with (ns, steady). Tests replace it
// with one they move by hand; an empty function restores the steady clock.
qint64 frameClockNs();
void setFrameClock(std::function<qint64()> clock);

// The last `capacity` frames: however long the line talks and whether or not anyone looks, it
// never holds more. The ring's memory is taken a block at a time as frames come (nothing at
// start-up), up to its capacity. Frames up to kInlineBytes long (every answer the tool asks for)
// live in the ring itself; a longer one keeps its bytes beside it until its place is taken. Each
// frame gets a sequence number, counting from 0 since the log was made.
class FrameLog {
public:
    static constexpr std::size_t kInlineBytes = kPollReadBytes;

    explicit FrameLog(std::size_t capacity);

    void append(const FrameEvent& event);
    // Forgets every frame kept; sequence numbers go on counting.
    void clear();

    std::size_t capacity() const { return m_entries.capacity(); }
    std::size_t size() const { return std::size_t(m_end - m_begin); }
    // Sequence numbers of the oldest frame kept and one past the newest.
    quint64 beginSequence() const { return m_begin; }
    quint64 endSequence() const { return m_end; }
    bool holds(quint64 sequence) const { return sequence >= m_begin && sequence < m_end; }
    // The frame of a sequence number that holds() (an empty event otherwise).
    FrameEvent frame(quint64 sequence) const;
    // Bytes the ring takes once full, and the longer frames it keeps: what it never grows past.
    std::size_t memoryBytes() const;
    // Bytes of the ring taken so far (it grows to its capacity as frames come).
    std::size_t ringBytesTaken() const { return m_entries.memoryBytes(); }

private:
    struct Entry {
        qint64 timeMs;
        int32_t latencyMs;
        int32_t requestStart;
        int16_t exceptionCode;
        int16_t requestAddress;
        uint16_t length;
        bool network;             // its network bytes are kept in m_network
        FrameDirection direction;
        AnswerStatus verdict;
        std::array<uint8_t, kInlineBytes> bytes;
    };

    BlockStore<Entry> m_entries;
    std::unordered_map<quint64, QByteArray> m_long; // frames longer than kInlineBytes, by sequence
    std::unordered_map<quint64, QByteArray> m_network; // network bytes, by sequence
    quint64 m_begin = 0;
    quint64 m_end = 0;
};

} // namespace velt::link
