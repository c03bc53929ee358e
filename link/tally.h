// What one read's bytes count as on the line: received, rejected or timed out, and what they
// are. The one rule behind the traffic counters ("发送/收到/超时") of every exchange, whoever
// asked for it, and the one judgment the asker, the frame tap and the decoders take from the
// line instead of testing the bytes again. Pure functions over byte spans: no I/O, no Qt.
#pragma once
#include "link/answers.h"

#include <cstddef>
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

// The line's judgment of one read, made once when the read ends.
struct Verdict {
    Tally tally = Tally::TimedOut; // what the counters count it as
    // What became of the exchange by the asker's rule: for an echo the walk over the echoes in
    // front (Done only for the awaited write's own echo); for a read the answer against the
    // request (Done for a valid answer of the size asked for). Why, when not Done.
    ExchangeOutcome outcome = ExchangeOutcome::Timeout;
    AnswerStatus status = AnswerStatus::Timeout;
    int exceptionCode = -1;        // 0..255 with ExchangeOutcome::Exception
    // The register bytes of a valid function-3 answer: received[3 .. 3 + payloadBytes).
    std::size_t payloadBytes = 0;

    bool counted() const { return tally == Tally::Received; }
    std::span<const uint8_t> payload(std::span<const uint8_t> received) const;
    bool operator==(const Verdict&) const = default;
};

// Judges `received` as the answer to `request` (the frame sent; empty when not known: then only
// its address and the function the rule expects are checked) from `address` by `accept`.
// The tally is tallyAnswer's.
Verdict judgeAnswer(Acceptance accept, uint8_t address, std::span<const uint8_t> request,
                    std::span<const uint8_t> received, std::optional<AwaitedEcho> awaited = std::nullopt);

} // namespace velt::link
