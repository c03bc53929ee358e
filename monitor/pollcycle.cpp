#include "monitor/pollcycle.h"

#include "link/registers.h"

namespace velt {

namespace {

SampleKind kindOf(LastRequest request)
{
    switch (request) {
    case LastRequest::Live: return SampleKind::Live;
    case LastRequest::Limits: return SampleKind::Limits;
    case LastRequest::Config: return SampleKind::Config;
    case LastRequest::Command: return SampleKind::CommandEcho;
    }
    return SampleKind::Live;
}

SampleKind kindOf(uint8_t pollState)
{
    switch (pollState) {
    case PollConfig: return SampleKind::Config;
    case PollLimits: return SampleKind::Limits;
    default: return SampleKind::Live;
    }
}

// Why an answer the cycle does not count was rejected.
void describeRejection(Sample& s, std::span<const uint8_t> answer, uint8_t address)
{
    s.outcome = SampleOutcome::Rejected;
    s.blanksValues = true;
    if (answer[0] != address) {
        s.reason = AnswerStatus::WrongAddress;
    } else if (answer.size() < 2) {
        s.reason = AnswerStatus::TooShort;
    } else if (answer[1] & kExceptionBit) {
        s.reason = AnswerStatus::Exception;
        s.exceptionCode = exceptionCode(answer, address);
        if (s.exceptionCode < 0)
            s.reason = answer.size() < 5 ? AnswerStatus::TooShort : AnswerStatus::BadCrc;
    } else if (answer[1] != kFnReadHoldingRegisters) {
        s.reason = AnswerStatus::WrongFunction;
    } else {
        s.reason = checkReadAnswer(answer, address);
    }
}

void decodeConfiguration(PollCycleState& state, std::span<const uint8_t> answer)
{
    const auto value = [&](uint16_t r) { return blockRegister(answer, kConfigBlock, r); };
    PollMirrors& m = state.mirrors;
    m.analogAlarmMaskView = value(reg::AnalogAlarmMask);
    m.tempAlarmMask = value(reg::TempAlarmMask);
    m.warnTemperature = static_cast<int16_t>(value(reg::WarnTemperature));
    m.tempAlarmMode = value(reg::TempAlarmMode);
    m.commWord = value(reg::CommWord);
    m.baudHundreds = value(reg::BaudHundreds);
    m.invalidTemperature = static_cast<int16_t>(value(reg::InvalidTemperature));
    m.ntcK = value(reg::NtcK);
    m.ntcB = value(reg::NtcB);
    state.limits.configKnown = true;
}

void decodeLimits(PollCycleState& state, std::span<const uint8_t> answer)
{
    for (int a = 1; a <= kAnalogChannels; ++a) {
        state.limits.analogUpper[a - 1] = static_cast<int16_t>(blockRegister(answer, kAnalogLimitBlock, reg::analogUpper(a)));
        state.limits.analogLower[a - 1] = static_cast<int16_t>(blockRegister(answer, kAnalogLimitBlock, reg::analogLower(a)));
    }
    state.limits.limitsKnown = true;
}

void decodeLive(PollCycleState& state, Sample& s, std::span<const uint8_t> answer)
{
    const auto value = [&](uint16_t r) { return blockRegister(answer, kLiveBlock, r); };
    PollMirrors& m = state.mirrors;
    m.analogAlarmStatus = value(reg::AnalogAlarmStatus);
    m.tempAlarmStatus = value(reg::TempAlarmStatus);

    const uint16_t relays = value(reg::RelayStatus);
    for (int i = 0; i < kRelayCount; ++i)
        s.relays[static_cast<std::size_t>(i)] = (relays >> i) & 1;

    for (int c = 1; c <= kTempChannels; ++c) {
        TemperatureReading& t = s.temperatures[static_cast<std::size_t>(c - 1)];
        const uint16_t raw = value(reg::temperature(c));
        const uint32_t bit = 1u << (c - 1);
        t.raw = static_cast<int16_t>(raw);
        t.alarmEnabled = (m.tempAlarmMask & bit) != 0;
        t.aboveWarning = (m.tempAlarmStatus & bit) != 0;
        if (raw == static_cast<uint16_t>(m.invalidTemperature)) {
            t.invalid = true;
            t.text = kInvalidTemperatureText;
            t.mark = kBlankMarkText;
            continue;
        }
        t.text = formatTemperature(t.raw);
        t.mark = temperatureMark(t.alarmEnabled, t.aboveWarning);
    }

    for (int a = 1; a <= kAnalogChannels; ++a) {
        AnalogReading& r = s.analog[static_cast<std::size_t>(a - 1)];
        const uint32_t bit = 1u << (a - 1);
        r.raw = static_cast<int16_t>(value(reg::analogValue(a)));
        r.alarmEnabled = (m.analogAlarmMaskView & bit) != 0;
        r.inAlarm = (m.analogAlarmStatus & bit) != 0;
        r.low = r.inAlarm && (m.analogAlarmStatus & (bit << 8)) != 0;
        r.text = formatAnalog(r.raw);
        r.mark = analogMark(r.alarmEnabled, r.inAlarm, (m.analogAlarmStatus & (bit << 8)) != 0);
    }
    s.hasLive = true;
}

void fillLimits(const PollCycleState& state, Sample& s)
{
    s.limits = state.limits;
    s.limits.warnTemperature = state.mirrors.warnTemperature;
    s.limits.invalidTemperature = state.mirrors.invalidTemperature;
    s.limits.tempAlarmMask = static_cast<uint16_t>(state.mirrors.tempAlarmMask);
    s.limits.analogAlarmMask = static_cast<uint16_t>(state.mirrors.analogAlarmMaskView);
}

} // namespace

ReadBlock nextCycleRead(PollCycleState& state)
{
    switch (state.pollState) {
    case PollConfig:
        state.lastRequest = LastRequest::Config;
        return kConfigBlock;
    case PollLimits:
        state.lastRequest = LastRequest::Limits;
        return kAnalogLimitBlock;
    default:
        state.lastRequest = LastRequest::Live;
        return kLiveBlock;
    }
}

Sample handleAnswer(PollCycleState& state, std::span<const uint8_t> received)
{
    Sample s;
    s.address = state.address;
    s.kind = kindOf(state.lastRequest);
    const uint8_t address = state.address;

    // What the tick's bytes count as is the line's one rule (link/tally.h).
    const Tally tally = tallyAnswer(Acceptance::PollAnswer, address, received);
    if (tally == Tally::TimedOut) {
        s.outcome = SampleOutcome::Timeout;
        s.reason = AnswerStatus::Timeout;
        s.blanksValues = true;
    } else if (tally == Tally::Rejected) {
        describeRejection(s, received, address);
    } else if (received[1] == kFnWriteSingleCoil || received[1] == kFnWriteSingleRegister) {
        // The echo of a relay or zero-calibration command: counted, nothing more.
        s.counted = true;
        s.outcome = SampleOutcome::Decoded;
        s.kind = SampleKind::CommandEcho;
    } else {
        // A valid function-3 answer: counted before its byte count is looked at.
        s.counted = true;
        s.kind = kindOf(state.pollState);
        s.outcome = SampleOutcome::Decoded;
        switch (state.pollState) {
        case PollConfig:
            if (answerFitsBlock(received, kConfigBlock))
                decodeConfiguration(state, received);
            else
                s.outcome = SampleOutcome::Rejected;
            state.pollState = PollLimits;
            break;
        case PollLimits:
            if (answerFitsBlock(received, kAnalogLimitBlock))
                decodeLimits(state, received);
            else
                s.outcome = SampleOutcome::Rejected;
            state.pollState = PollLive;
            break;
        default:
            // A live answer of another length is counted and not decoded.
            if (answerFitsBlock(received, kLiveBlock))
                decodeLive(state, s, received);
            else
                s.outcome = SampleOutcome::Rejected;
            break;
        }
        if (s.outcome == SampleOutcome::Rejected)
            s.reason = AnswerStatus::ByteCountMismatch;
    }
    fillLimits(state, s);
    return s;
}

void wrapTrafficCounters(uint32_t& tx, uint32_t& rx, uint32_t& timeouts)
{
    for (uint32_t* counter : {&tx, &rx, &timeouts})
        if (*counter > kMaxTrafficCounter)
            *counter = 0;
}

} // namespace velt
