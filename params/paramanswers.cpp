/*
 * Maps read steps to the four parameter blocks and decodes each answer into the step's typed part
 * of a ParamReadResult. The address overload rebuilds the step's request and judges the bytes
 * itself before handing over to the verdict overload. That overload sorts in a fixed order: a
 * time-out or no bytes gives NoAnswer, an uncounted answer Rejected, one not Done or not fitting
 * the block OtherSize, and only then Decoded, with only the step's part filled.
 */
#include "params/paramanswers.h"

#include <algorithm>

namespace velt::params {

// Negative steps read block 0 and steps above 3 read block 3: clamp(-1, 0, 3) is 0, clamp(7, 0, 3)
// is 3.
const link::ReadBlock& paramReadBlock(int step) { return link::kParameterBlocks[static_cast<std::size_t>(std::clamp(step, 0, 3))]; }

ParamReadResult decodeParamAnswer(std::span<const uint8_t> received, uint8_t address, int step,
                                  int currentBaudPosition)
{
    const link::ReadBlock& block = paramReadBlock(step);
    link::RequestFrame request;
    // The request is rebuilt so judgeAnswer can compare the answer with exactly what this step
    // asked for.
    link::buildReadRequest(request, address, block.start, block.quantity);
    const link::Verdict verdict = link::judgeAnswer(link::Acceptance::ReadAnswer, address, request.request(), received);
    return decodeParamAnswer(received, verdict, step, currentBaudPosition);
}

ParamReadResult decodeParamAnswer(std::span<const uint8_t> received, const link::Verdict& verdict, int step,
                                  int currentBaudPosition)
{
    ParamReadResult result;
    // Clamped like paramReadBlock, so step always names the block actually decoded.
    result.step = std::clamp(step, 0, 3);
    const link::ReadBlock& block = paramReadBlock(result.step);
    // Every part keeps its default values when nothing is decoded.
    if (verdict.tally == link::Tally::TimedOut || received.empty())
        return result;
    if (!verdict.counted()) {
        result.answer = ParamAnswer::Rejected;
        return result;
    }
    // Done only for a valid answer of the size the step's request asked for.
    if (verdict.outcome != link::ExchangeOutcome::Done || !link::answerFitsBlock(received, block)) {
        result.answer = ParamAnswer::OtherSize;
        return result;
    }
    result.answer = ParamAnswer::Decoded;
    auto raw = [&](uint16_t r) { return link::blockRegister(received, block, r); };
    // Reinterprets the 16 bits as two's complement: raw 0xFFF6 gives -10.
    auto signedValue = [&](uint16_t r) { return static_cast<int16_t>(raw(r)); };
    switch (result.step) {
    case 0: {
        BasicParams& b = result.basic;
        b.modelNumber = raw(link::reg::ModelNumber);
        b.protectionSeconds = raw(link::reg::ProtectionCountdown);
        b.analogInputMode = raw(link::reg::AnalogInputMode);
        b.relayFunction = raw(link::reg::RelayFunction);
        b.outOfRangeDelay = raw(link::reg::OutOfRangeDelay);
        b.backToNormalDelay = raw(link::reg::BackToNormalDelay);
        b.tempAlarmOnDelay = raw(link::reg::TempAlarmOnDelay);
        b.analogAlarmMask = raw(link::reg::AnalogAlarmMask);
        b.tempAlarmMask = raw(link::reg::TempAlarmMask);
        b.warnTemperature = signedValue(link::reg::WarnTemperature);
        b.tempAlarmOffDelay = raw(link::reg::TempAlarmOffDelay);
        b.tempAlarmMode = raw(link::reg::TempAlarmMode);
        break;
    }
    case 1: {
        CommIdentity& c = result.comm;
        c.commWord = raw(link::reg::CommWord);
        c.baudHundreds = raw(link::reg::BaudHundreds);
        // The same two registers can decode differently depending on the baud position passed in.
        c.comm = link::decodeCommWord(c.commWord, c.baudHundreds, currentBaudPosition);
        c.addressUsable = isUsableModuleAddress(c.comm.address);
        c.invalidTemperature = signedValue(link::reg::InvalidTemperature);
        c.ntcK = raw(link::reg::NtcK);
        c.ntcB = raw(link::reg::NtcB);
        c.modelText = link::blockModelText(received, block);
        break;
    }
    case 2:
        // Channels are numbered from 1, stored at index n - 1.
        for (int n = 1; n <= link::kTempChannels; ++n)
            result.warnings.temperature[static_cast<std::size_t>(n - 1)] = signedValue(link::reg::channelWarn(n));
        break;
    // After clamping, only step 3 reaches here.
    default:
        for (int c = 1; c <= link::kSettableAnalogChannels; ++c) {
            result.limits.upper[static_cast<std::size_t>(c - 1)] = signedValue(link::reg::analogUpper(c));
            result.limits.lower[static_cast<std::size_t>(c - 1)] = signedValue(link::reg::analogLower(c));
        }
        break;
    }
    return result;
}

} // namespace velt::params
