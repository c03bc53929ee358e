// The tests by which the tool accepts the module's answers, and the one outcome of an exchange.
// Every engine and velt-cli judges read answers, write echoes, coil echoes and exception answers
// here, so the windows, the jobs and the traffic monitor cannot disagree on what the line said.
// Pure functions over byte spans: no I/O, no Qt. They never look past the bytes received.
#pragma once
#include "link/modbus.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velt::link {

// What an answer test found. The windows stay quiet about it; tests and tools can look.
enum class AnswerStatus {
    Ok,
    Timeout,        // no byte arrived
    WrongAddress,
    WrongFunction,  // a function byte the test does not accept
    Exception,      // the module's exception answer (function byte with bit 7 set)
    TooShort,       // fewer bytes arrived than the answer's own length says
    ByteCountTooLarge,
    BadCrc,
    // Verdicts of the tests that know the request:
    ByteCountMismatch, // a valid function-3 answer whose byte count is not what the request asked for
    EchoMismatch,      // a valid write echo that does not repeat the request's register (coil) and value
};

const char* answerStatusName(AnswerStatus status);

// What became of one exchange: the one outcome every engine, window and velt-cli speaks of.
enum class ExchangeOutcome {
    Done,      // the module echoed exactly this write (or sent the valid answer asked for)
    Failed,    // bytes came, but not the expected answer
    Exception, // the module's exception answer; the code travels beside it
    Timeout,   // no byte came
    Refused,   // the register map refuses the write: nothing was sent
};

struct AnswerOutcome {
    ExchangeOutcome outcome = ExchangeOutcome::Timeout;
    AnswerStatus status = AnswerStatus::Timeout; // why, when the outcome is not Done
    int exceptionCode = -1;                      // 0..255 with ExchangeOutcome::Exception
    bool counted = false;                        // a valid answer or echo of the kind asked for arrived
    bool operator==(const AnswerOutcome&) const = default;
};

// ---- Single frames ----

// Function-3 answer: address, function 3, byte count n <= 75, at least n + 5 bytes received,
// CRC over bytes 0..n+2 in bytes n+3 (low) and n+4 (high). Bytes after the CRC are ignored.
AnswerStatus checkReadAnswer(std::span<const uint8_t> received, uint8_t address);
bool isValidReadAnswer(std::span<const uint8_t> received, uint8_t address);

// A write echo of `function` (5 or 6): address, function, at least 8 bytes, CRC over bytes 0..5.
AnswerStatus checkEchoFrame(std::span<const uint8_t> received, uint8_t address, uint8_t function);
// The function-6 echo.
AnswerStatus checkWriteEcho(std::span<const uint8_t> received, uint8_t address);
bool isValidWriteEcho(std::span<const uint8_t> received, uint8_t address);

// True when a valid echo also repeats exactly this register (coil) and value.
bool echoMatches(std::span<const uint8_t> received, uint16_t field, uint16_t value);

// The exception code of an exception answer from `address` (5 bytes, CRC over 3), or -1.
int exceptionCode(std::span<const uint8_t> received, uint8_t address);

// True when the answer's byte count is exactly what `block` asked for.
bool answerFitsBlock(std::span<const uint8_t> answer, const ReadBlock& block);

// ---- Exchanges ----

// What a write sent; its echo repeats both (a coil's value is 0xFF00 or 0x0000).
struct WriteEcho {
    uint16_t field;
    uint16_t value;
};
constexpr WriteEcho coilEcho(uint16_t coil, bool on) { return {coil, static_cast<uint16_t>(on ? 0xFF00 : 0x0000)}; }

// The acknowledgement read of a write of `function` (5 or 6). Echoes of earlier writes of either
// kind (a coil switched just before, a write pressed twice) standing in front are stepped over;
// so is anything else in front of this write's own echo (bytes left over from an earlier
// exchange), since only the module sends exactly that echo. Done only for this write's echo;
// without `expected` never Done. An exception answer after the earlier echoes gives its code.
// `counted`: a valid echo of this kind from the module was seen. A failure's status says why:
// EchoMismatch when an echo of this kind repeated another write, otherwise the first frame's test.
AnswerOutcome checkEchoAnswer(std::span<const uint8_t> received, uint8_t address, uint8_t function,
                              std::optional<WriteEcho> expected);

// The answer to a function-3 request for `block`: Done when valid and carrying exactly the
// block's registers; a valid answer of another size is counted but Failed (ByteCountMismatch).
AnswerOutcome checkReadBlockAnswer(std::span<const uint8_t> received, uint8_t address, const ReadBlock& block);

// The verdict on `received` as the answer to `request` (the 8-byte frame that was sent:
// function 3, 5 or 6), one frame, nothing stepped over. Stricter than the poll cycle's counting,
// which counts an echo on its address and function alone and a function-3 answer of another
// length: the traffic monitor shows what the line carried, the windows keep their counting.
struct AnswerVerdict {
    AnswerStatus status = AnswerStatus::Ok;
    int exceptionCode = -1; // with status Exception
};
AnswerVerdict classifyAnswer(std::span<const uint8_t> request, std::span<const uint8_t> received);

// Used by the port's read timing: true while `sofar` is the unfinished start of an answer from
// `address` (the address alone, or address and function 3, 5 or 6 or its exception, with the
// answer's length saying more is due within `maxBytes`). Such a read keeps waiting past the
// 10 ms gap, because USB adapters deliver answers in chunks further apart than that.
bool answerLooksUnfinished(std::span<const uint8_t> sofar, uint8_t address, std::size_t maxBytes);
// Also for the read timing: true when `sofar` is exactly one whole answer to a register read from
// `address` (the length its head gives, or an exception) with a valid CRC. Such a read ends at once instead of after the 10 ms of
// silence: nothing more belongs to it, and what might still come is dropped before the next request.
bool answerIsComplete(std::span<const uint8_t> sofar, uint8_t address);
// Also for the read timing: how many bytes of the answer `sofar` begins are still due, when its
// head already gives its length and it fits `maxBytes`; 0 when that is not known or nothing is due.
std::size_t answerBytesStillDue(std::span<const uint8_t> sofar, uint8_t address, std::size_t maxBytes);

} // namespace velt::link
