#include "params/paramanswers.h"

#include <algorithm>

namespace velt {

const ReadBlock& paramReadBlock(int step) { return kParameterBlocks[static_cast<std::size_t>(std::clamp(step, 0, 3))]; }

ParamReadResult decodeParamAnswer(std::span<const uint8_t> received, uint8_t address, int step,
                                  int currentBaudPosition)
{
    ParamReadResult result;
    result.step = std::clamp(step, 0, 3);
    const ReadBlock& block = paramReadBlock(result.step);
    const AnswerOutcome check = checkReadBlockAnswer(received, address, block);
    if (check.outcome == ExchangeOutcome::Timeout)
        return result;
    if (!check.counted) {
        result.answer = ParamAnswer::Rejected;
        return result;
    }
    if (check.outcome != ExchangeOutcome::Done) {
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
        c.modelText = blockModelText(received, block);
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
