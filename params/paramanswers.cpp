#include "params/paramanswers.h"

#include "link/crc.h"

#include <algorithm>

namespace velt {

namespace {

// The four blocks of the read sequence, by read step.
constexpr ReadBlock kReadSteps[4] = {kBasicParamBlock, kCommIdentityBlock, kChannelWarnBlock, kAnalogLimitBlock};

bool isCoilEcho(std::span<const uint8_t> frame, uint8_t address)
{
    if (frame.size() < kFrameLength || frame[0] != address || frame[1] != kFnWriteSingleCoil)
        return false;
    const uint16_t crc = modbusCrc16(frame.data(), 6);
    return frame[6] == (crc & 0xFF) && frame[7] == (crc >> 8);
}

bool isOwnEcho(std::span<const uint8_t> frame, uint8_t address, const ExpectedEcho& expected)
{
    return isValidWriteEcho(frame, address) && echoMatches(frame, expected.reg, expected.value);
}

} // namespace

EchoCheck checkWriteAcknowledgement(std::span<const uint8_t> received, uint8_t address,
                                    std::optional<ExpectedEcho> expected)
{
    EchoCheck check;
    if (received.empty())
        return check;
    // Echoes of earlier writes (a coil switched just before, a write pressed twice) may stand in
    // front of this write's echo.
    std::size_t pos = 0;
    while (pos + kFrameLength <= received.size()) {
        const auto frame = received.subspan(pos, kFrameLength);
        const bool echo = isValidWriteEcho(frame, address);
        if (echo)
            check.counted = true;
        if (echo && expected && echoMatches(frame, expected->reg, expected->value)) {
            check.outcome = EchoOutcome::Done;
            return check;
        }
        if (!echo && !isCoilEcho(frame, address))
            break;
        pos += kFrameLength;
    }
    // Bytes left over from an earlier exchange may stand in front too: this write's echo counts
    // wherever it starts.
    if (expected) {
        for (std::size_t at = 1; at + kFrameLength <= received.size(); ++at) {
            if (isOwnEcho(received.subspan(at, kFrameLength), address, *expected)) {
                check.counted = true;
                check.outcome = EchoOutcome::Done;
                return check;
            }
        }
    }
    const int code = exceptionCode(received.subspan(pos), address);
    if (code >= 0) {
        check.outcome = EchoOutcome::Exception;
        check.exceptionCode = code;
        return check;
    }
    check.outcome = EchoOutcome::Failed;
    return check;
}

const ReadBlock& paramReadBlock(int step) { return kReadSteps[std::clamp(step, 0, 3)]; }

ParamReadResult decodeParamAnswer(std::span<const uint8_t> received, uint8_t address, int step,
                                  int currentBaudPosition)
{
    ParamReadResult result;
    result.step = std::clamp(step, 0, 3);
    if (received.empty())
        return result;
    if (!isValidReadAnswer(received, address)) {
        result.answer = ParamAnswer::Rejected;
        return result;
    }
    const ReadBlock& block = paramReadBlock(result.step);
    if (!answerFitsBlock(received, block)) {
        result.answer = ParamAnswer::OtherSize;
        return result;
    }
    result.answer = ParamAnswer::Decoded;
    auto raw = [&](uint16_t r) { return blockRegister(received, block, r); };
    auto signedValue = [&](uint16_t r) { return static_cast<int16_t>(raw(r)); };
    switch (result.step) {
    case 0: {
        BasicParams& b = result.basic;
        b.modelNumber = raw(reg::ModelNumber);
        b.protectionSeconds = raw(reg::ProtectionCountdown);
        b.analogInputMode = raw(reg::AnalogInputMode);
        b.relayFunction = raw(reg::RelayFunction);
        b.outOfRangeDelay = raw(reg::OutOfRangeDelay);
        b.backToNormalDelay = raw(reg::BackToNormalDelay);
        b.tempAlarmOnDelay = raw(reg::TempAlarmOnDelay);
        b.analogAlarmMask = raw(reg::AnalogAlarmMask);
        b.tempAlarmMask = raw(reg::TempAlarmMask);
        b.warnTemperature = signedValue(reg::WarnTemperature);
        b.tempAlarmOffDelay = raw(reg::TempAlarmOffDelay);
        b.tempAlarmMode = raw(reg::TempAlarmMode);
        break;
    }
    case 1: {
        CommIdentity& c = result.comm;
        c.commWord = raw(reg::CommWord);
        c.baudHundreds = raw(reg::BaudHundreds);
        c.comm = decodeCommWord(c.commWord, c.baudHundreds, currentBaudPosition);
        c.addressUsable = isUsableModuleAddress(c.comm.address);
        c.invalidTemperature = signedValue(reg::InvalidTemperature);
        c.ntcK = raw(reg::NtcK);
        c.ntcB = raw(reg::NtcB);
        std::array<uint16_t, 7> text{};
        for (uint16_t r = reg::ModelTextFirst; r <= reg::ModelTextLast; ++r)
            text[r - reg::ModelTextFirst] = raw(r);
        c.modelText = modelText(std::span<const uint16_t, 7>(text));
        break;
    }
    case 2:
        for (int n = 1; n <= kTempChannels; ++n)
            result.warnings.temperature[static_cast<std::size_t>(n - 1)] = signedValue(reg::channelWarn(n));
        break;
    default:
        for (int c = 1; c <= kSettableAnalogChannels; ++c) {
            result.limits.upper[static_cast<std::size_t>(c - 1)] = signedValue(reg::analogUpper(c));
            result.limits.lower[static_cast<std::size_t>(c - 1)] = signedValue(reg::analogLower(c));
        }
        break;
    }
    return result;
}

} // namespace velt
