// Modbus RTU frames the tool sends and the tests by which it accepts answers.
// Pure functions over byte spans: no I/O, no Qt.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velt {

constexpr uint8_t kFnReadHoldingRegisters = 0x03;
constexpr uint8_t kFnWriteSingleCoil = 0x05;
constexpr uint8_t kFnWriteSingleRegister = 0x06;
constexpr uint8_t kExceptionBit = 0x80;

constexpr std::size_t kFrameLength = 8;     // every request the tool sends
constexpr std::size_t kPollReadBytes = 80;  // read size of the polling ticks
constexpr std::size_t kEchoReadBytes = 20;  // read size of the write acknowledgement
constexpr std::size_t kMaxReadByteCount = 75; // n + 5 must fit into an 80-byte read

// A window's request buffer. Every request uses its first 8 bytes.
struct RequestFrame {
    std::array<uint8_t, 50> bytes{};
    std::span<const uint8_t> request() const { return {bytes.data(), kFrameLength}; }
};

// A window's receive buffer. A read lands at its start; `received` says how many bytes that
// read delivered, and nothing beyond them is ever looked at.
struct AnswerBuffer {
    std::array<uint8_t, 200> bytes{};
    std::size_t received = 0;
    std::span<const uint8_t> answer() const { return {bytes.data(), received}; }
    void assign(std::span<const uint8_t> data);
};

// One fixed function-3 request.
struct ReadBlock {
    uint16_t start;
    uint16_t quantity;
    constexpr uint8_t byteCount() const { return static_cast<uint8_t>(quantity * 2); }
    constexpr bool operator==(const ReadBlock&) const = default;
};

constexpr ReadBlock kLiveBlock{29, 27};
constexpr ReadBlock kAnalogLimitBlock{82, 24};
constexpr ReadBlock kConfigBlock{9, 12};
constexpr ReadBlock kBasicParamBlock{0, 16};
constexpr ReadBlock kCommIdentityBlock{16, 16};
constexpr ReadBlock kChannelWarnBlock{66, 16};

// Frame builders: fill bytes 0..7 of the frame, CRC low byte first.
void buildReadRequest(RequestFrame& frame, uint8_t address, uint16_t start, uint16_t quantity);
void buildWriteRegister(RequestFrame& frame, uint8_t address, uint16_t reg, uint16_t value);
void buildWriteCoil(RequestFrame& frame, uint8_t address, uint16_t coil, bool on);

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
    // Verdicts only the classifier below gives, which knows the request:
    ByteCountMismatch, // a valid function-3 answer whose byte count is not what the request asked for
    EchoMismatch,      // a valid write echo that does not repeat the request's register (coil) and value
};

const char* answerStatusName(AnswerStatus status);

// Function-3 answer: address, function 3, byte count n <= 75, at least n + 5 bytes received,
// CRC over bytes 0..n+2 in bytes n+3 (low) and n+4 (high). Bytes after the CRC are ignored.
AnswerStatus checkReadAnswer(std::span<const uint8_t> received, uint8_t address);
bool isValidReadAnswer(std::span<const uint8_t> received, uint8_t address);

// Function-6 echo: address, function 6, at least 8 bytes, CRC over bytes 0..5.
AnswerStatus checkWriteEcho(std::span<const uint8_t> received, uint8_t address);
bool isValidWriteEcho(std::span<const uint8_t> received, uint8_t address);

// True when a valid echo also repeats exactly this register and value.
bool echoMatches(std::span<const uint8_t> received, uint16_t reg, uint16_t value);

// The exception code of an exception answer from `address`, or -1.
int exceptionCode(std::span<const uint8_t> received, uint8_t address);

// Register k (from 0) of a function-3 answer. The caller has checked the answer and that k
// lies inside its byte count; a register beyond the bytes received reads as 0.
uint16_t readRegisterValue(std::span<const uint8_t> answer, std::size_t k);

// Register `reg` of an answer to `block`, as a raw 16-bit value.
inline uint16_t blockRegister(std::span<const uint8_t> answer, const ReadBlock& block, uint16_t reg)
{
    return readRegisterValue(answer, static_cast<std::size_t>(reg - block.start));
}

// The verdict on `received` as the answer to `request` (the 8-byte frame that was sent:
// function 3, 5 or 6). Stricter than the windows' own tests, which accept some answers these
// reject (an echo is counted on its address and function alone, a function-3 answer of another
// length is counted): the traffic monitor shows what the line carried, the windows keep their
// historic counting.
struct AnswerVerdict {
    AnswerStatus status = AnswerStatus::Ok;
    int exceptionCode = -1; // with status Exception
};
AnswerVerdict classifyAnswer(std::span<const uint8_t> request, std::span<const uint8_t> received);

// True when the answer's byte count is exactly what `block` asked for.
bool answerFitsBlock(std::span<const uint8_t> answer, const ReadBlock& block);

// Used by the port's read timing: true while `sofar` is the unfinished start of an answer from
// `address` (the address alone, or address and function 3, 5 or 6 or its exception, with the
// answer's length saying more is due within `maxBytes`). Such a read keeps waiting past the
// 10 ms gap, because USB adapters deliver answers in chunks further apart than that.
bool answerLooksUnfinished(std::span<const uint8_t> sofar, uint8_t address, std::size_t maxBytes);

} // namespace velt
