/*
 * Builds the eight-byte RTU requests (address, function, two big-endian fields, CRC) and reads
 * registers out of function-3 answers.
 */
#include "link/modbus.h"

#include "link/bytes.h"
#include "link/crc.h"
#include "link/registers.h"

#include <algorithm>

namespace velt::link {

void AnswerBuffer::assign(std::span<const uint8_t> data)
{
    // Data past the 200-byte buffer is dropped, so received never exceeds it.
    received = std::min(data.size(), bytes.size());
    std::copy_n(data.begin(), received, bytes.begin());
}

namespace {

void sealFrame(RequestFrame& frame)
{
    // The CRC covers bytes 0 to 5 and goes out low byte first.
    const uint16_t crc = modbusCrc16(frame.bytes.data(), 6);
    frame.bytes[6] = static_cast<uint8_t>(crc & 0xFF);
    frame.bytes[7] = static_cast<uint8_t>(crc >> 8);
}

void buildFrame(RequestFrame& frame, uint8_t address, uint8_t function, uint16_t field1, uint16_t field2)
{
    frame.bytes[0] = address;
    frame.bytes[1] = function;
    put16(&frame.bytes[2], field1);
    put16(&frame.bytes[4], field2);
    sealFrame(frame);
}

} // namespace

void buildReadRequest(RequestFrame& frame, uint8_t address, uint16_t start, uint16_t quantity)
{
    buildFrame(frame, address, kFnReadHoldingRegisters, start, quantity);
}

void buildWriteRegister(RequestFrame& frame, uint8_t address, uint16_t reg, uint16_t value)
{
    buildFrame(frame, address, kFnWriteSingleRegister, reg, value);
}

void buildWriteCoil(RequestFrame& frame, uint8_t address, uint16_t coil, bool on)
{
    buildFrame(frame, address, kFnWriteSingleCoil, coil, on ? 0xFF00 : 0x0000);
}

// Register k lies at bytes 3+2k and 4+2k; with 9 bytes received, k=1 passes (6 < 9) and reads
// bytes 5 and 6. Testing k first stops a huge k before 2*k can wrap.
uint16_t readRegisterValue(std::span<const uint8_t> answer, std::size_t k)
{
    // Never past the bytes received, even if a caller got k wrong.
    if (k >= answer.size() || 4 + 2 * k >= answer.size())
        return 0;
    return get16(&answer[3 + 2 * k]);
}

std::string blockModelText(std::span<const uint8_t> answer, const ReadBlock& block)
{
    // Registers are read by their offset from the block's start; any the answer lacks reads as 0.
    std::array<uint16_t, 7> text{};
    for (uint16_t r = reg::ModelTextFirst; r <= reg::ModelTextLast; ++r)
        text[r - reg::ModelTextFirst] = blockRegister(answer, block, r);
    return modelText(std::span<const uint16_t, 7>(text));
}

} // namespace velt::link
