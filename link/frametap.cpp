/*
 * Holds the clock that tests can replace, and FrameLog, a ring of fixed capacity addressed by
 * sequence numbers that only grow. m_begin and m_end count frames dropped and appended, and a
 * sequence's slot is the sequence modulo the capacity, so slots are reused without moving entries.
 * Each Entry keeps the event's fields and up to kInlineBytes of its frame. Longer frames and
 * network bytes go to maps keyed by sequence and are erased when their frame leaves the ring.
 */
#include "link/frametap.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace velt::link {

namespace {

// A function-local static shared by frameClockNs and setFrameClock, made on first use.
std::function<qint64()>& frameClock()
{
    static std::function<qint64()> clock;
    return clock;
}

} // namespace

qint64 frameClockNs()
{
    // An installed clock wins; an empty function falls back to steady_clock.
    if (frameClock())
        return frameClock()();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void setFrameClock(std::function<qint64()> clock) { frameClock() = std::move(clock); }

FrameLog::FrameLog(std::size_t capacity) : m_entries(capacity) {}

void FrameLog::append(const FrameEvent& event)
{
    // With capacity 4, sequence 6 goes to slot 2, where sequence 2 was kept.
    const std::size_t slot = std::size_t(m_end % m_entries.capacity());
    // When full, m_begin and m_end leave the same remainder, so the oldest frame is the one in
    // this slot; its map entries are erased before the slot is overwritten.
    if (size() == m_entries.capacity()) {
        // The oldest frame gives up its place.
        if (!m_long.empty())
            m_long.erase(m_begin);
        if (!m_network.empty())
            m_network.erase(m_begin);
        ++m_begin;
    }
    Entry& e = m_entries.write(slot);
    e.timeMs = event.timeMs;
    e.latencyMs = event.latencyMs;
    e.requestStart = event.requestStart;
    e.exceptionCode = int16_t(event.exceptionCode);
    e.requestAddress = int16_t(event.requestAddress);
    e.direction = event.direction;
    e.verdict = event.verdict;
    e.network = !event.networkBytes.isEmpty();
    if (e.network)
        m_network[m_end] = event.networkBytes;
    const std::size_t length = std::size_t(event.bytes.size());
    // frame() tells an inline frame from one kept in m_long by this length alone.
    e.length = uint16_t(std::min<std::size_t>(length, 0xFFFF));
    if (length <= kInlineBytes)
        std::memcpy(e.bytes.data(), event.bytes.constData(), length);
    else
        m_long[m_end] = event.bytes;
    ++m_end;
}

void FrameLog::clear()
{
    // holds() now fails for every old sequence; the ring's slots stay allocated and later appends
    // overwrite them.
    m_begin = m_end;
    m_long.clear();
    m_network.clear();
}

FrameEvent FrameLog::frame(quint64 sequence) const
{
    FrameEvent event;
    // A sequence outside the log yields the default event: empty bytes, verdict Ok and -1 in the
    // numeric fields.
    if (!holds(sequence))
        return event;
    const Entry& e = m_entries[std::size_t(sequence % m_entries.capacity())];
    event.timeMs = e.timeMs;
    event.latencyMs = e.latencyMs;
    event.requestStart = e.requestStart;
    event.exceptionCode = e.exceptionCode;
    event.requestAddress = e.requestAddress;
    event.direction = e.direction;
    event.verdict = e.verdict;
    if (e.network) {
        const auto it = m_network.find(sequence);
        if (it != m_network.end())
            event.networkBytes = it->second;
    }
    if (e.length <= kInlineBytes) {
        event.bytes = QByteArray(reinterpret_cast<const char*>(e.bytes.data()), qsizetype(e.length));
    } else {
        const auto it = m_long.find(sequence);
        if (it != m_long.end())
            event.bytes = it->second;
    }
    return event;
}

std::size_t FrameLog::memoryBytes() const
{
    // Counts the ring at its full bound, however many blocks are taken yet, plus the bytes of
    // every frame kept in the maps.
    std::size_t bytes = m_entries.boundBytes();
    for (const auto& [sequence, frame] : m_long)
        bytes += std::size_t(frame.size());
    for (const auto& [sequence, frame] : m_network)
        bytes += std::size_t(frame.size());
    return bytes;
}

} // namespace velt::link
