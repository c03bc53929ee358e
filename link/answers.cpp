/*
 * Judges raw bytes from the line as Modbus answers from one module address. checkHead tests the
 * address and function byte every frame shares. checkReadAnswer and checkEchoFrame add the length
 * and CRC rules of a function-3 answer and an 8-byte echo, and exceptionCode recognises the 5-byte
 * exception answer. checkEchoAnswer and checkReadBlockAnswer turn these frame tests into one
 * AnswerOutcome per exchange, and classifyAnswer judges one frame against the request sent. The
 * last three functions share expectedAnswerLength to tell the port's read timing how long the
 * arriving answer will be.
 */
#include "link/answers.h"

#include "link/bytes.h"
#include "link/crc.h"

#include <algorithm>

namespace velt::link {

namespace {

// CRC over the first `length` bytes compared with the two bytes that follow, low byte first.
bool crcMatches(std::span<const uint8_t> bytes, std::size_t length)
{
    // Callers guarantee length + 2 bytes; the span's size is not checked here.
    const uint16_t crc = modbusCrc16(bytes.data(), static_cast<uint16_t>(length));
    return bytes[length] == (crc & 0xFF) && bytes[length + 1] == (crc >> 8);
}

// Order matters: a lone byte from another address is WrongAddress, not TooShort, and an exception
// function byte is recognised before a mismatching function is reported.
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

// Why a frame that is not the expected echo failed: an exception answer that is not sound says
// what is wrong with it rather than "exception".
AnswerStatus echoFailure(std::span<const uint8_t> frame, uint8_t address, uint8_t function)
{
    // Example: the three bytes address, function | 0x80, code pass the head as Exception, but
    // exceptionCode gives -1, so the result is TooShort. Five or more bytes with a wrong CRC give
    // BadCrc.
    const AnswerStatus status = checkEchoFrame(frame, address, function);
    if (status == AnswerStatus::Exception && exceptionCode(frame, address) < 0)
        return frame.size() < 5 ? AnswerStatus::TooShort : AnswerStatus::BadCrc;
    return status;
}

} // namespace

// "?" is returned only for a value outside the enum's named members.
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

AnswerStatus checkReadAnswer(std::span<const uint8_t> received, uint8_t address)
{
    const AnswerStatus head = checkHead(received, address, kFnReadHoldingRegisters);
    if (head != AnswerStatus::Ok)
        return head;
    if (received.size() < 3)
        return AnswerStatus::TooShort;
    // Example: n = 4 (two registers) needs 9 bytes; the CRC over bytes 0..6 sits in bytes 7 and 8.
    const std::size_t n = received[2];
    // The count limit is tested before the length, so an impossible count is named as such, not as
    // TooShort.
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

AnswerStatus checkEchoFrame(std::span<const uint8_t> received, uint8_t address, uint8_t function)
{
    const AnswerStatus head = checkHead(received, address, function);
    if (head != AnswerStatus::Ok)
        return head;
    if (received.size() < kFrameLength)
        return AnswerStatus::TooShort;
    // The CRC covers the address, the function and the four data bytes; bytes past kFrameLength
    // are ignored.
    return crcMatches(received, 6) ? AnswerStatus::Ok : AnswerStatus::BadCrc;
}

AnswerStatus checkWriteEcho(std::span<const uint8_t> received, uint8_t address)
{
    return checkEchoFrame(received, address, kFnWriteSingleRegister);
}

bool isValidWriteEcho(std::span<const uint8_t> received, uint8_t address)
{
    return checkWriteEcho(received, address) == AnswerStatus::Ok;
}

bool echoMatches(std::span<const uint8_t> received, uint16_t field, uint16_t value)
{
    // The field is in bytes 2..3 and the value in 4..5; the CRC is not looked at, so callers test
    // the frame first.
    return received.size() >= kFrameLength && get16(&received[2]) == field && get16(&received[4]) == value;
}

int exceptionCode(std::span<const uint8_t> received, uint8_t address)
{
    // Exception answer: address, function | 0x80, code, CRC (5 bytes).
    if (received.size() < 5 || received[0] != address || !(received[1] & kExceptionBit))
        return -1;
    if (!crcMatches(received, 3))
        return -1;
    // Only bit 7 of the function byte was tested, not which function it marks; classifyAnswer
    // compares that itself.
    return received[2];
}

bool answerFitsBlock(std::span<const uint8_t> answer, const ReadBlock& block)
{
    // Only the byte count is compared; checkReadBlockAnswer calls this after checkReadAnswer has
    // passed.
    return answer.size() >= 3 && answer[2] == block.byteCount();
}

AnswerOutcome checkEchoAnswer(std::span<const uint8_t> received, uint8_t address, uint8_t function,
                              std::optional<WriteEcho> expected)
{
    AnswerOutcome result;
    // A default AnswerOutcome has Timeout in both fields and is not counted.
    if (received.empty())
        return result; // time-out
    // Without `expected` no frame is ever this write's own echo, so the outcome is never Done.
    const auto isOwn = [&](std::span<const uint8_t> frame) {
        return expected && checkEchoFrame(frame, address, function) == AnswerStatus::Ok
            && echoMatches(frame, expected->field, expected->value);
    };
    const auto done = [&result] {
        result.counted = true;
        result.outcome = ExchangeOutcome::Done;
        result.status = AnswerStatus::Ok;
        return result;
    };
    // Echoes of earlier writes may stand in front of this write's echo.
    bool otherEcho = false; // an echo of this kind that repeated another write
    // pos ends at the first frame that is neither a register nor a coil echo, or at the end. For
    // function 5 or 6, an own echo at offset 0 is found in this walk's first step, so the sliding
    // search below starts at offset 1.
    std::size_t pos = 0;
    while (pos + kFrameLength <= received.size()) {
        const auto frame = received.subspan(pos, kFrameLength);
        const bool registerEcho = checkEchoFrame(frame, address, kFnWriteSingleRegister) == AnswerStatus::Ok;
        const bool coilEcho = checkEchoFrame(frame, address, kFnWriteSingleCoil) == AnswerStatus::Ok;
        // An echo of the other kind, such as a coil echo while a register write waits, is stepped
        // over without being counted.
        const bool sameKind = function == kFnWriteSingleCoil ? coilEcho : registerEcho;
        if (sameKind) {
            result.counted = true;
            if (isOwn(frame))
                return done();
            otherEcho = true;
        }
        // Only valid echoes are walked in 8-byte steps; anything else ends the aligned walk.
        if (!registerEcho && !coilEcho)
            break;
        pos += kFrameLength;
    }
    // Bytes left over from an earlier exchange may stand in front too: this write's echo counts
    // wherever it starts.
    for (std::size_t at = 1; at + kFrameLength <= received.size(); ++at)
        if (isOwn(received.subspan(at, kFrameLength)))
            return done();
    // An exception is looked for only where the aligned walk stopped. Example: an 8-byte echo of
    // an earlier coil write followed by a 5-byte exception gives pos 8 and that exception's code.
    // With pos at the end the span is empty and gives -1.
    const int code = exceptionCode(received.subspan(pos), address);
    if (code >= 0) {
        result.outcome = ExchangeOutcome::Exception;
        result.status = AnswerStatus::Exception;
        result.exceptionCode = code;
        return result;
    }
    result.outcome = ExchangeOutcome::Failed;
    // Example: a register write's check receives only coil echoes. No echo of this kind was seen
    // and pos reached the end, so the whole data is judged from its first frame, a coil echo,
    // giving WrongFunction.
    if (otherEcho)
        result.status = AnswerStatus::EchoMismatch;
    else
        result.status = echoFailure(pos < received.size() ? received.subspan(pos) : received, address, function);
    return result;
}

AnswerOutcome checkReadBlockAnswer(std::span<const uint8_t> received, uint8_t address, const ReadBlock& block)
{
    AnswerOutcome result;
    if (received.empty())
        return result; // time-out
    // A valid function-3 answer of the wrong size still counts as an answer from the module.
    result.status = checkReadAnswer(received, address);
    if (result.status == AnswerStatus::Ok) {
        result.counted = true;
        if (answerFitsBlock(received, block)) {
            result.outcome = ExchangeOutcome::Done;
            return result;
        }
        result.status = AnswerStatus::ByteCountMismatch;
        result.outcome = ExchangeOutcome::Failed;
        return result;
    }
    const int code = exceptionCode(received, address);
    if (code >= 0) {
        result.outcome = ExchangeOutcome::Exception;
        result.status = AnswerStatus::Exception;
        result.exceptionCode = code;
        return result;
    }
    result.outcome = ExchangeOutcome::Failed;
    // checkReadAnswer reports Exception from the function byte alone. When exceptionCode refused
    // the frame, the status says instead whether it was short or had a wrong CRC, as echoFailure
    // does for echoes.
    if (result.status == AnswerStatus::Exception)
        result.status = received.size() < 5 ? AnswerStatus::TooShort : AnswerStatus::BadCrc;
    return result;
}

AnswerVerdict classifyAnswer(std::span<const uint8_t> request, std::span<const uint8_t> received)
{
    if (received.empty())
        return {AnswerStatus::Timeout};
    // With no request the address comes from the answer itself, so WrongAddress cannot occur, and
    // the function defaults to 3.
    const uint8_t address = request.empty() ? received[0] : request[0];
    const uint8_t function = request.size() > 1 ? request[1] : kFnReadHoldingRegisters;
    if (received[0] != address)
        return {AnswerStatus::WrongAddress};
    if (received.size() < 2)
        return {AnswerStatus::TooShort};
    if (received[1] & kExceptionBit) {
        // The exception must belong to the function that was asked for.
        if ((received[1] & ~kExceptionBit) != function)
            return {AnswerStatus::WrongFunction};
        if (received.size() < 5)
            return {AnswerStatus::TooShort};
        // Address and length are already checked, so -1 here means the CRC failed.
        const int code = exceptionCode(received, address);
        if (code < 0)
            return {AnswerStatus::BadCrc};
        return {AnswerStatus::Exception, code};
    }
    if (received[1] != function)
        return {AnswerStatus::WrongFunction};
    if (function == kFnReadHoldingRegisters) {
        const AnswerStatus status = checkReadAnswer(received, address);
        if (status != AnswerStatus::Ok)
            return {status};
        // Example: a request for 10 registers (bytes 4..5) expects a byte count of 20. A request
        // shorter than 8 bytes skips this comparison.
        if (request.size() >= kFrameLength && received[2] != 2 * get16(&request[4]))
            return {AnswerStatus::ByteCountMismatch};
        return {};
    }
    if (function == kFnWriteSingleCoil || function == kFnWriteSingleRegister) {
        const AnswerStatus status = checkEchoFrame(received, address, function);
        if (status != AnswerStatus::Ok)
            return {status};
        // The echo must repeat the request's bytes 2..5, the register (coil) and the value.
        if (request.size() >= kFrameLength && !echoMatches(received, get16(&request[2]), get16(&request[4])))
            return {AnswerStatus::EchoMismatch};
        return {};
    }
    // Any other function in the request is not judged and is reported as WrongFunction.
    return {AnswerStatus::WrongFunction};
}

namespace {

// The length of the answer from `address` that `sofar` begins, as its head says: 0 when the head
// is not that of an answer from it, or when it does not say yet (`unknownYet`).
std::size_t expectedAnswerLength(std::span<const uint8_t> sofar, uint8_t address, bool& unknownYet)
{
    unknownYet = false;
    if (sofar.empty() || sofar[0] != address)
        return 0;
    if (sofar.size() < 2) {
        unknownYet = true; // the address alone: the rest of the answer is still on its way
        return 0;
    }
    const uint8_t function = sofar[1];
    const auto known = [](uint8_t fn) {
        return fn == kFnReadHoldingRegisters || fn == kFnWriteSingleCoil || fn == kFnWriteSingleRegister;
    };
    // An exception's length is known only for functions 3, 5 and 6; any other function byte gives
    // 0.
    if ((function & kExceptionBit) && known(static_cast<uint8_t>(function & ~kExceptionBit)))
        return 5; // address, function | 0x80, code, CRC
    if (function == kFnReadHoldingRegisters) {
        if (sofar.size() < 3) {
            unknownYet = true;
            return 0;
        }
        // Example: the head address, 3, 20 gives 25 bytes: three of head, 20 of data, two of CRC.
        return static_cast<std::size_t>(sofar[2]) + 5;
    }
    if (function == kFnWriteSingleCoil || function == kFnWriteSingleRegister)
        return kFrameLength;
    return 0;
}

} // namespace

bool answerLooksUnfinished(std::span<const uint8_t> sofar, uint8_t address, std::size_t maxBytes)
{
    bool unknownYet = false;
    const std::size_t expected = expectedAnswerLength(sofar, address, unknownYet);
    if (unknownYet)
        return true;
    // A length beyond maxBytes is not waited for; such a head is not treated as an answer in
    // progress.
    return expected != 0 && expected <= maxBytes && sofar.size() < expected;
}

std::size_t answerBytesStillDue(std::span<const uint8_t> sofar, uint8_t address, std::size_t maxBytes)
{
    bool unknownYet = false;
    const std::size_t expected = expectedAnswerLength(sofar, address, unknownYet);
    if (expected == 0 || expected > maxBytes || sofar.size() >= expected)
        return 0;
    // Example: the head address, 3, 20 with three bytes received and maxBytes of at least 25 gives
    // 22.
    return expected - sofar.size();
}

bool answerIsComplete(std::span<const uint8_t> sofar, uint8_t address)
{
    bool unknownYet = false;
    const std::size_t expected = expectedAnswerLength(sofar, address, unknownYet);
    // Only read answers: a write's echo may have earlier echoes standing in front of it, so its
    // read keeps gathering until the line goes quiet.
    const bool read = sofar.size() >= 2 && (sofar[1] & ~kExceptionBit) == kFnReadHoldingRegisters;
    // expected >= 4 rules out 0, where expected - 2 would wrap. Any byte past the expected length
    // makes the answer not complete.
    return read && expected >= 4 && sofar.size() == expected && crcMatches(sofar, expected - 2);
}

} // namespace velt::link
