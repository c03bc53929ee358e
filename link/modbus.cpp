#include "link/modbus.h"

#include "link/bytes.h"
#include "link/crc.h"

#include <algorithm>

namespace velt {

void AnswerBuffer::assign(std::span<const uint8_t> data)
{
    received = std::min(data.size(), bytes.size());
    std::copy_n(data.begin(), received, bytes.begin());
}

namespace {

void sealFrame(RequestFrame& frame)
{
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

// CRC over the first `length` bytes compared with the two bytes that follow, low byte first.
bool crcMatches(std::span<const uint8_t> bytes, std::size_t length)
{
    const uint16_t crc = modbusCrc16(bytes.data(), static_cast<uint16_t>(length));
    return bytes[length] == (crc & 0xFF) && bytes[length + 1] == (crc >> 8);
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

const char* answerStatusName(AnswerStatus status)
{
    switch (status) {
    case AnswerStatus::Ok: return "ok";
    case AnswerStatus::Timeout: return "time-out";
    case AnswerStatus::WrongAddress: return "wrong address";
    case AnswerStatus::WrongFunction: return "wrong function";
    case AnswerStatus::Exception: return "exception";
    case AnswerStatus::TooShort: return "too short";
    case AnswerStatus::ByteCountTooLarge: return "byte count too large";
    case AnswerStatus::BadCrc: return "bad CRC";
    case AnswerStatus::ByteCountMismatch: return "byte count mismatch";
    case AnswerStatus::EchoMismatch: return "echo mismatch";
    }
    return "?";
}

namespace {

AnswerStatus checkHead(std::span<const uint8_t> received, uint8_t address, uint8_t function)
{
    if (received.empty())
        return AnswerStatus::Timeout;
    if (received[0] != address)
        return AnswerStatus::WrongAddress;
    if (received.size() < 2)
        return AnswerStatus::TooShort;
    if (received[1] == (function | kExceptionBit))
        return AnswerStatus::Exception;
    if (received[1] != function)
        return AnswerStatus::WrongFunction;
    return AnswerStatus::Ok;
}

} // namespace

AnswerStatus checkReadAnswer(std::span<const uint8_t> received, uint8_t address)
{
    const AnswerStatus head = checkHead(received, address, kFnReadHoldingRegisters);
    if (head != AnswerStatus::Ok)
        return head;
    if (received.size() < 3)
        return AnswerStatus::TooShort;
    const std::size_t n = received[2];
    if (n > kMaxReadByteCount)
        return AnswerStatus::ByteCountTooLarge;
    if (received.size() < n + 5)
        return AnswerStatus::TooShort;
    return crcMatches(received, n + 3) ? AnswerStatus::Ok : AnswerStatus::BadCrc;
}

bool isValidReadAnswer(std::span<const uint8_t> received, uint8_t address)
{
    return checkReadAnswer(received, address) == AnswerStatus::Ok;
}

AnswerStatus checkWriteEcho(std::span<const uint8_t> received, uint8_t address)
{
    const AnswerStatus head = checkHead(received, address, kFnWriteSingleRegister);
    if (head != AnswerStatus::Ok)
        return head;
    if (received.size() < kFrameLength)
        return AnswerStatus::TooShort;
    return crcMatches(received, 6) ? AnswerStatus::Ok : AnswerStatus::BadCrc;
}

bool isValidWriteEcho(std::span<const uint8_t> received, uint8_t address)
{
    return checkWriteEcho(received, address) == AnswerStatus::Ok;
}

bool echoMatches(std::span<const uint8_t> received, uint16_t reg, uint16_t value)
{
    return received.size() >= kFrameLength && get16(&received[2]) == reg && get16(&received[4]) == value;
}

int exceptionCode(std::span<const uint8_t> received, uint8_t address)
{
    // Exception answer: address, function | 0x80, code, CRC (5 bytes).
    if (received.size() < 5 || received[0] != address || !(received[1] & kExceptionBit))
        return -1;
    if (!crcMatches(received, 3))
        return -1;
    return received[2];
}

uint16_t readRegisterValue(std::span<const uint8_t> answer, std::size_t k)
{
    // Never past the bytes received, even if a caller got k wrong.
    if (k >= answer.size() || 4 + 2 * k >= answer.size())
        return 0;
    return get16(&answer[3 + 2 * k]);
}

AnswerVerdict classifyAnswer(std::span<const uint8_t> request, std::span<const uint8_t> received)
{
    if (received.empty())
        return {AnswerStatus::Timeout};
    const uint8_t address = request.empty() ? received[0] : request[0];
    const uint8_t function = request.size() > 1 ? request[1] : kFnReadHoldingRegisters;
    if (received[0] != address)
        return {AnswerStatus::WrongAddress};
    if (received.size() < 2)
        return {AnswerStatus::TooShort};
    if (received[1] & kExceptionBit) {
        if ((received[1] & ~kExceptionBit) != function)
            return {AnswerStatus::WrongFunction};
        if (received.size() < 5)
            return {AnswerStatus::TooShort};
        if (!crcMatches(received, 3))
            return {AnswerStatus::BadCrc};
        return {AnswerStatus::Exception, received[2]};
    }
    if (received[1] != function)
        return {AnswerStatus::WrongFunction};
    if (function == kFnReadHoldingRegisters) {
        const AnswerStatus status = checkReadAnswer(received, address);
        if (status != AnswerStatus::Ok)
            return {status};
        if (request.size() >= kFrameLength && received[2] != 2 * get16(&request[4]))
            return {AnswerStatus::ByteCountMismatch};
        return {};
    }
    if (function == kFnWriteSingleCoil || function == kFnWriteSingleRegister) {
        if (received.size() < kFrameLength)
            return {AnswerStatus::TooShort};
        if (!crcMatches(received, 6))
            return {AnswerStatus::BadCrc};
        if (request.size() >= kFrameLength && !std::equal(request.begin() + 2, request.begin() + 6, received.begin() + 2))
            return {AnswerStatus::EchoMismatch};
        return {};
    }
    return {AnswerStatus::WrongFunction};
}

bool answerFitsBlock(std::span<const uint8_t> answer, const ReadBlock& block)
{
    return answer.size() >= 3 && answer[2] == block.byteCount();
}

bool answerLooksUnfinished(std::span<const uint8_t> sofar, uint8_t address, std::size_t maxBytes)
{
    if (sofar.empty() || sofar[0] != address)
        return false;
    if (sofar.size() < 2)
        return true; // the address alone: the rest of the answer is still on its way
    std::size_t expected = 0;
    const uint8_t function = sofar[1];
    const auto known = [](uint8_t fn) {
        return fn == kFnReadHoldingRegisters || fn == kFnWriteSingleCoil || fn == kFnWriteSingleRegister;
    };
    if ((function & kExceptionBit) && known(static_cast<uint8_t>(function & ~kExceptionBit))) {
        expected = 5; // address, function | 0x80, code, CRC
    } else if (function == kFnReadHoldingRegisters) {
        if (sofar.size() < 3)
            return true;
        expected = static_cast<std::size_t>(sofar[2]) + 5;
    } else if (function == kFnWriteSingleCoil || function == kFnWriteSingleRegister) {
        expected = kFrameLength;
    } else {
        return false;
    }
    return expected <= maxBytes && sofar.size() < expected;
}

} // namespace velt
