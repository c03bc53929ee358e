// What one read's bytes count as on the line: received, rejected or timed out. The one rule
// behind the traffic counters ("发送/收到/超时") of every exchange, whoever asked for it.
// Pure functions over byte spans: no I/O, no Qt.
#pragma once
#include "link/answers.h"

#include <cstdint>
#include <optional>
#include <span>

namespace velt::link {

// Which answers the asker takes, and so which of them count as received.
enum class Acceptance : uint8_t {
    Uncounted,    // the bus scan: it keeps a tally of its own, the line's counters stay as they are
    PollAnswer,   // the main window's tick: a valid function-3 answer, or an answer whose address
                  // and function byte (5 or 6) make it the echo of a relay or zero command
    ReadAnswer,   // a valid function-3 answer, whatever its byte count
    RegisterEcho, // a valid function-6 echo among the echoes in front, or the awaited one anywhere
    CoilEcho,     // a valid function-5 echo among the echoes in front
};

enum class Tally : uint8_t { Received, Rejected, TimedOut };

// The register write (or coil, value 0xFF00/0) whose echo a read waits for.
using AwaitedEcho = WriteEcho;

// No bytes is a time-out; otherwise Received when `accept` takes the answer from `address`.
Tally tallyAnswer(Acceptance accept, uint8_t address, std::span<const uint8_t> received,
                  std::optional<AwaitedEcho> awaited = std::nullopt);

} // namespace velt::link
