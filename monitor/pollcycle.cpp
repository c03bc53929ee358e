/*
 * Holds one module's poll cycle as pure functions. nextCycleRead picks the block from pollState
 * and records it in lastRequest before the read goes out; handleAnswer, given the answer's bytes
 * and the line's verdict, sorts them into time-out, rejection, command echo or a read answer. A
 * read answer that fits its block is decoded into the mirrors, the limits or the sample, and the
 * state then moves from configuration to limits to live values, where it stays. Helpers pick the
 * command that replaces a read, wrap the traffic counters and set the mirrors' starting values.
 */
#include "monitor/pollcycle.h"

#include "link/registers.h"

namespace velt::monitor {

namespace {

// Used for time-outs and rejections, which end the exchange lastRequest names; the final return
// covers values outside the enum.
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

// A decoded read's kind follows pollState as it was before handleAnswer moves it on.
SampleKind kindOf(uint8_t pollState)
{
    switch (pollState) {
    case PollConfig: return SampleKind::Config;
    case PollLimits: return SampleKind::Limits;
    default: return SampleKind::Live;
    }
}

void decodeConfiguration(PollCycleState& state, std::span<const uint8_t> answer)
{
    const auto value = [&](uint16_t r) { return link::blockRegister(answer, link::kConfigBlock, r); };
    ModuleMirrors& m = state.mirrors;
    m.analogAlarmMaskView = value(link::reg::AnalogAlarmMask);
    m.tempAlarmMask = value(link::reg::TempAlarmMask);
    m.warnTemperature = static_cast<int16_t>(value(link::reg::WarnTemperature));
    m.tempAlarmMode = value(link::reg::TempAlarmMode);
    m.commWord = value(link::reg::CommWord);
    m.baudHundreds = value(link::reg::BaudHundreds);
    m.invalidTemperature = static_cast<int16_t>(value(link::reg::InvalidTemperature));
    m.ntcK = value(link::reg::NtcK);
    m.ntcB = value(link::reg::NtcB);
    state.limits.configKnown = true;
}

void decodeLimits(PollCycleState& state, std::span<const uint8_t> answer)
{
    // Channels are numbered from 1 and stored from index 0.
    for (int a = 1; a <= link::kAnalogChannels; ++a) {
        state.limits.analogUpper[a - 1] = static_cast<int16_t>(link::blockRegister(answer, link::kAnalogLimitBlock, link::reg::analogUpper(a)));
        state.limits.analogLower[a - 1] = static_cast<int16_t>(link::blockRegister(answer, link::kAnalogLimitBlock, link::reg::analogLower(a)));
    }
    state.limits.limitsKnown = true;
}

void decodeLive(PollCycleState& state, Sample& s, std::span<const uint8_t> answer)
{
    const auto value = [&](uint16_t r) { return link::blockRegister(answer, link::kLiveBlock, r); };
    ModuleMirrors& m = state.mirrors;
    m.analogAlarmStatus = value(link::reg::AnalogAlarmStatus);
    m.tempAlarmStatus = value(link::reg::TempAlarmStatus);

    const uint16_t relays = value(link::reg::RelayStatus);
    // Bit i of the relay status word sets relays[i].
    for (int i = 0; i < link::kRelayCount; ++i)
        s.relays[static_cast<std::size_t>(i)] = (relays >> i) & 1;

    for (int c = 1; c <= link::kTempChannels; ++c) {
        TemperatureReading& t = s.temperatures[static_cast<std::size_t>(c - 1)];
        const uint16_t raw = value(link::reg::temperature(c));
        // Channel c's flag is bit c-1 of both temperature masks; channel 3 tests 0x4.
        const uint32_t bit = 1u << (c - 1);
        t.raw = static_cast<int16_t>(raw);
        t.alarmEnabled = (m.tempAlarmMask & bit) != 0;
        t.aboveWarning = (m.tempAlarmStatus & bit) != 0;
        // The reading is compared with the invalid marker as 16 bits; with the default -1000 a raw
        // 0xFC18 matches. Its alarm flags are still set, but text and mark are the fixed blanks.
        if (raw == static_cast<uint16_t>(m.invalidTemperature)) {
            t.invalid = true;
            t.text = link::kInvalidTemperatureText;
            t.mark = link::kBlankMarkText;
            continue;
        }
        t.text = link::formatTemperature(t.raw);
        t.mark = link::temperatureMark(t.alarmEnabled, t.aboveWarning);
    }

    for (int a = 1; a <= link::kAnalogChannels; ++a) {
        AnalogReading& r = s.analog[static_cast<std::size_t>(a - 1)];
        const uint32_t bit = 1u << (a - 1);
        r.raw = static_cast<int16_t>(value(link::reg::analogValue(a)));
        r.alarmEnabled = (m.analogAlarmMaskView & bit) != 0;
        r.inAlarm = (m.analogAlarmStatus & bit) != 0;
        // A low alarm is flagged 8 bits above the channel's bit; analog 2 uses 0x2 and 0x200. low
        // needs inAlarm too, while the mark gets the low bit alone.
        r.low = r.inAlarm && (m.analogAlarmStatus & (bit << 8)) != 0;
        r.text = link::formatAnalog(r.raw);
        r.mark = link::analogMark(r.alarmEnabled, r.inAlarm, (m.analogAlarmStatus & (bit << 8)) != 0);
    }
    s.hasLive = true;
}

void fillLimits(const PollCycleState& state, Sample& s)
{
    // Copies the decoded limits, then the temperature fields and masks from the mirrors, the masks
    // cut to 16 bits; called on every path, time-outs included.
    s.limits = state.limits;
    s.limits.warnTemperature = state.mirrors.warnTemperature;
    s.limits.invalidTemperature = state.mirrors.invalidTemperature;
    s.limits.tempAlarmMask = static_cast<uint16_t>(state.mirrors.tempAlarmMask);
    s.limits.analogAlarmMask = static_cast<uint16_t>(state.mirrors.analogAlarmMaskView);
}

} // namespace

// Does not advance pollState; handleAnswer moves it once an answer is decoded.
link::ReadBlock nextCycleRead(PollCycleState& state)
{
    switch (state.pollState) {
    case PollConfig:
        state.lastRequest = LastRequest::Config;
        return link::kConfigBlock;
    case PollLimits:
        state.lastRequest = LastRequest::Limits;
        return link::kAnalogLimitBlock;
    default:
        state.lastRequest = LastRequest::Live;
        return link::kLiveBlock;
    }
}

Sample handleAnswer(PollCycleState& state, std::span<const uint8_t> received)
{
    // Judges the bytes itself by the poll-answer rule for the state's address, then handles them
    // as a verdict from the line would be.
    return handleAnswer(state, received, link::judgeAnswer(link::Acceptance::PollAnswer, state.address, {}, received));
}

Sample handleAnswer(PollCycleState& state, std::span<const uint8_t> received, const link::Verdict& verdict)
{
    Sample s;
    s.address = state.address;
    s.kind = kindOf(state.lastRequest);

    // What the tick's bytes count as, and why one is not taken, is the line's verdict.
    if (verdict.tally == link::Tally::TimedOut || received.empty()) {
        s.outcome = SampleOutcome::Timeout;
        s.reason = link::AnswerStatus::Timeout;
        s.blanksValues = true;
    } else if (verdict.tally == link::Tally::Rejected) {
        s.outcome = SampleOutcome::Rejected;
        s.blanksValues = true;
        s.reason = verdict.status;
        // The exception code is kept only for an exception answer, else -1.
        s.exceptionCode = verdict.status == link::AnswerStatus::Exception ? verdict.exceptionCode : -1;
    } else if (received.size() < 2) {
        // Counted by a rule other than the cycle's (nothing the cycle could decode).
        s.outcome = SampleOutcome::Rejected;
        s.blanksValues = true;
        s.reason = link::AnswerStatus::TooShort;
    } else if (received[1] == link::kFnWriteSingleCoil || received[1] == link::kFnWriteSingleRegister) {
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
            if (link::answerFitsBlock(received, link::kConfigBlock))
                decodeConfiguration(state, received);
            else
                s.outcome = SampleOutcome::Rejected;
            // Moves on to limits even when the answer was rejected, so configuration is asked for
            // once per cycle start.
            state.pollState = PollLimits;
            break;
        case PollLimits:
            if (link::answerFitsBlock(received, link::kAnalogLimitBlock))
                decodeLimits(state, received);
            else
                s.outcome = SampleOutcome::Rejected;
            // From here every further tick reads live values.
            state.pollState = PollLive;
            break;
        default:
            // A live answer of another length is counted and not decoded.
            if (link::answerFitsBlock(received, link::kLiveBlock))
                decodeLive(state, s, received);
            else
                s.outcome = SampleOutcome::Rejected;
            break;
        }
        // Each rejection in this branch is a byte count not fitting the block.
        if (s.outcome == SampleOutcome::Rejected)
            s.reason = link::AnswerStatus::ByteCountMismatch;
    }
    fillLimits(state, s);
    return s;
}

std::optional<CycleCommand> nextCycleCommand(uint32_t outputCommand, bool zeroPending)
{
    // Example: 0x0102 switches relay 2 on, 0x0002 switches it off; any bit in 0xFF00 means on.
    constexpr uint32_t kOutputNumberMask = 0x0F;
    constexpr uint32_t kOutputOnMask = 0xFF00;
    if (outputCommand != 0)
        return CycleCommand{false, link::coil::relay(static_cast<int>(outputCommand & kOutputNumberMask)),
                            (outputCommand & kOutputOnMask) != 0};
    // The coil field is unused for a zero calibration and left 0.
    if (zeroPending)
        return CycleCommand{true, 0, false};
    return std::nullopt;
}

void wrapTrafficCounters(uint32_t& tx, uint32_t& rx, uint32_t& timeouts)
{
    // 1000000 becomes 0; 999999 stays.
    for (uint32_t* counter : {&tx, &rx, &timeouts})
        if (*counter > kMaxTrafficCounter)
            *counter = 0;
}

// Leaves analogAlarmMaskView, analogAlarmMask, the settings window's registers and protectionState
// as they are.
void storeMainWindowDefaults(ModuleMirrors& m)
{
    m.warnTemperature = 250;
    m.ntcK = 10;
    m.invalidTemperature = -1000;
    m.tempAlarmMask = 0xFFFF;
    m.tempAlarmMode = 0;
    m.commWord = 256;
    m.baudHundreds = 96;
    m.ntcB = 3950;
    m.tempAlarmStatus = 0;
    m.analogAlarmStatus = 0;
}

} // namespace velt::monitor
