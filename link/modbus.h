// Modbus RTU frames the tool sends and the blocks it reads (the tests of answers: answers.h).
// Pure functions over byte spans: no I/O, no Qt.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace velt::link {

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

// The whole answer to a read of `block`: address, function, byte count, the registers, the CRC.
constexpr int readAnswerLength(const ReadBlock& block) { return 5 + block.byteCount(); }

constexpr ReadBlock kLiveBlock{29, 27};
constexpr ReadBlock kAnalogLimitBlock{82, 24};
constexpr ReadBlock kConfigBlock{9, 12};
constexpr ReadBlock kBasicParamBlock{0, 16};
constexpr ReadBlock kCommIdentityBlock{16, 16};
constexpr ReadBlock kChannelWarnBlock{66, 16};

// The four blocks the parameters are read in, in order: the read steps 0..3 of the settings
// window, and the blocks of a backup, a clone and velt-cli's dump.
constexpr std::array<ReadBlock, 4> kParameterBlocks{kBasicParamBlock, kCommIdentityBlock, kChannelWarnBlock,
                                                    kAnalogLimitBlock};

// Frame builders: fill bytes 0..7 of the frame, CRC low byte first.
void buildReadRequest(RequestFrame& frame, uint8_t address, uint16_t start, uint16_t quantity);
void buildWriteRegister(RequestFrame& frame, uint8_t address, uint16_t reg, uint16_t value);
void buildWriteCoil(RequestFrame& frame, uint8_t address, uint16_t coil, bool on);

// Register k (from 0) of a function-3 answer. The caller has checked the answer and that k
// lies inside its byte count; a register beyond the bytes received reads as 0.
uint16_t readRegisterValue(std::span<const uint8_t> answer, std::size_t k);

// Register `reg` of an answer to `block`, as a raw 16-bit value.
inline uint16_t blockRegister(std::span<const uint8_t> answer, const ReadBlock& block, uint16_t reg)
{
    return readRegisterValue(answer, static_cast<std::size_t>(reg - block.start));
}

// The model text an answer to `block` carries in registers 22..28 (the block holds them all):
// up to the first zero byte, at most 14 characters.
std::string blockModelText(std::span<const uint8_t> answer, const ReadBlock& block);

} // namespace velt::link
