// What the settings window makes of an answer: the echo check of a register write and the
// decoding of the four read-sequence answers. Beside crashes and out-of-bounds reads it traps
// when the results break the rules the window relies on.
#include "tests/fuzz/fuzz_settings.h"

#include "link/answers.h"
#include "params/paramanswers.h"
#include "link/registers.h"

#include <algorithm>
#include <vector>

using namespace velt;
using namespace velt::link;
using namespace velt::params;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

uint16_t get16(std::span<const uint8_t> bytes, std::size_t at)
{
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

bool holdsOwnEcho(std::span<const uint8_t> received, uint8_t address, const WriteEcho& expected)
{
    for (std::size_t at = 0; at + kFrameLength <= received.size(); ++at) {
        const auto frame = received.subspan(at, kFrameLength);
        if (isValidWriteEcho(frame, address) && echoMatches(frame, expected.field, expected.value))
            return true;
    }
    return false;
}

void checkAcknowledgement(uint8_t address, std::span<const uint8_t> received)
{
    // The write this read acknowledges: the register and value the bytes name where an echo
    // would carry them, so a valid echo at the start is this write's own.
    const WriteEcho expected = received.size() >= 6 ? WriteEcho{get16(received, 2), get16(received, 4)}
                                                       : WriteEcho{13, 250};
    const AnswerOutcome check = checkEchoAnswer(received, address, kFnWriteSingleRegister, expected);
    require((check.outcome == ExchangeOutcome::Timeout) == received.empty());
    // "完成" only when this write's very echo came back, and then it was counted.
    require((check.outcome == ExchangeOutcome::Done) == holdsOwnEcho(received, address, expected));
    if (check.outcome == ExchangeOutcome::Done)
        require(check.counted);
    if (check.outcome == ExchangeOutcome::Exception)
        require(check.exceptionCode >= 0 && check.exceptionCode <= 255);
    else
        require(check.exceptionCode == -1);
    if (isValidWriteEcho(received, address))
        require(check.outcome == ExchangeOutcome::Done && check.counted);

    // Without a write to acknowledge nothing is ever "完成".
    const AnswerOutcome none = checkEchoAnswer(received, address, kFnWriteSingleRegister, std::nullopt);
    require(none.outcome != ExchangeOutcome::Done);
    if (check.outcome != ExchangeOutcome::Done)
        require(none.outcome == check.outcome && none.counted == check.counted
                && none.exceptionCode == check.exceptionCode);

    // Whatever an earlier exchange left in front, the echo that follows still gives "完成".
    RequestFrame own;
    buildWriteRegister(own, address, expected.field, expected.value);
    std::vector<uint8_t> late(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(received.size(), 12)));
    const auto frame = own.request();
    late.insert(late.end(), frame.begin(), frame.end());
    const AnswerOutcome after = checkEchoAnswer(late, address, kFnWriteSingleRegister, expected);
    require(after.outcome == ExchangeOutcome::Done && after.counted);
}

void checkReadStep(uint8_t address, int step, int currentBaud, std::span<const uint8_t> received)
{
    const ParamReadResult r = decodeParamAnswer(received, address, step, currentBaud);
    const ReadBlock& block = paramReadBlock(step);
    require(r.step == std::clamp(step, 0, 3));
    const bool valid = isValidReadAnswer(received, address);
    switch (r.answer) {
    case ParamAnswer::NoAnswer: require(received.empty()); return;
    case ParamAnswer::Rejected: require(!received.empty() && !valid); return;
    case ParamAnswer::OtherSize: require(valid && !answerFitsBlock(received, block)); return;
    case ParamAnswer::Decoded: require(valid && answerFitsBlock(received, block)); break;
    }
    // Register k of the block is bytes 3 + 2k and 4 + 2k of the answer.
    auto raw = [&](uint16_t reg) { return get16(received, 3 + 2 * std::size_t(reg - block.start)); };
    switch (r.step) {
    case 0:
        require(r.basic.modelNumber == raw(reg::ModelNumber));
        require(r.basic.protectionSeconds == raw(reg::ProtectionCountdown));
        require(r.basic.warnTemperature == static_cast<int16_t>(raw(reg::WarnTemperature)));
        require(r.basic.tempAlarmMode == raw(reg::TempAlarmMode));
        break;
    case 1: {
        const CommIdentity& c = r.comm;
        require(c.commWord == raw(reg::CommWord) && c.baudHundreds == raw(reg::BaudHundreds));
        require(c.comm.address == c.commWord >> 8);
        // An address outside 1..247 is never one the window would talk to.
        require(c.addressUsable == (c.comm.address >= 1 && c.comm.address <= 247));
        require(c.comm.parityPosition >= 0 && c.comm.parityPosition <= 3);
        require(c.comm.baudPosition >= 0 && c.comm.baudPosition < kBaudPositions);
        require(c.ntcB == raw(reg::NtcB) && c.invalidTemperature == static_cast<int16_t>(raw(reg::InvalidTemperature)));
        // At most 14 characters (7 registers, a byte each), bytes above 0x7F as two-byte UTF-8.
        const auto characters = std::count_if(c.modelText.begin(), c.modelText.end(),
                                               [](char ch) { return (static_cast<uint8_t>(ch) & 0xC0) != 0x80; });
        require(characters <= 14 && c.modelText.size() <= 28 && c.modelText.find('\0') == std::string::npos);
        break;
    }
    case 2:
        for (int n = 1; n <= kTempChannels; ++n)
            require(r.warnings.temperature[std::size_t(n - 1)] == static_cast<int16_t>(raw(reg::channelWarn(n))));
        break;
    default:
        for (int c = 1; c <= kSettableAnalogChannels; ++c) {
            require(r.limits.upper[std::size_t(c - 1)] == static_cast<int16_t>(raw(reg::analogUpper(c))));
            require(r.limits.lower[std::size_t(c - 1)] == static_cast<int16_t>(raw(reg::analogLower(c))));
        }
        break;
    }
}

} // namespace

void fuzzSettingsAnswers(uint8_t address, uint8_t selector, std::span<const uint8_t> received)
{
    checkAcknowledgement(address, received);
    const int currentBaud = (selector >> 4) % kBaudPositions;
    for (int step = -1; step <= 4; ++step)
        checkReadStep(address, step, currentBaud, received);
}
