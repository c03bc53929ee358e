/*
 * Turns the link's answer checks into exchange results and their texts, holds the table of the
 * registers a backup carries, checks each register or coil write against the register map, and
 * provides the value set and communication-word helpers that the parameter exchange and the
 * restore share. The table is built once, on first use, by parameterTable. parameterInfo,
 * isSignedRegister, registerName, writeRefusal and rawOfTyped consult it first and then fall back
 * to fixed register ranges. ParameterSet keeps raw contents indexed by register number, with one
 * presence bit each. storeBlock fills it from checked read answers, and applyWrite mirrors the
 * module's own side effect of a write.
 */
#include "params/parameters.h"

#include "link/lineoptions.h"

#include <QCoreApplication>
#include <QStringList>

#include <limits>

namespace velt::params {

QString outcomeText(const ExchangeResult& result)
{
    // An exception code is padded to two decimal digits, so code 4 shows as 04. A Refused result
    // shows no reason here, unlike outcomeWord.
    switch (result.outcome) {
    case Outcome::Done: return QCoreApplication::translate("velt::params", "完成");
    case Outcome::Failed: return QCoreApplication::translate("velt::params", "失败");
    case Outcome::Exception: return QCoreApplication::translate("velt::params", "异常%1").arg(result.exceptionCode, 2, 10, QLatin1Char('0'));
    case Outcome::Timeout: return QCoreApplication::translate("velt::params", "未应答");
    case Outcome::Refused: return QCoreApplication::translate("velt::params", "未发送");
    }
    // Reached only for a value outside the enumerators, which yields an empty text.
    return QString();
}

QString outcomeWord(const ExchangeResult& result)
{
    switch (result.outcome) {
    case Outcome::Done: return QStringLiteral("done");
    case Outcome::Failed: return QStringLiteral("failed");
    // The code is not padded here: code 4 gives "exception 4".
    case Outcome::Exception: return QStringLiteral("exception %1").arg(result.exceptionCode);
    case Outcome::Timeout: return QStringLiteral("time-out");
    // The refusal text set by the caller is appended after the colon.
    case Outcome::Refused: return QStringLiteral("not sent: %1").arg(result.refusal);
    }
    return QString();
}

QString writeOutcomeWord(const ExchangeResult& result)
{
    switch (result.outcome) {
    // Only the wording differs from outcomeWord; Refused reads the same in both.
    case Outcome::Done: return QStringLiteral("echoed");
    case Outcome::Failed: return QStringLiteral("failed (the answer was not this write's echo)");
    case Outcome::Exception: return QStringLiteral("refused by the module with exception %1").arg(result.exceptionCode);
    // The request went out and nothing came back: the module may have taken it all the same.
    case Outcome::Timeout: return QStringLiteral("not confirmed (no echo): whether the module took it is unknown (time-out)");
    case Outcome::Refused: return QStringLiteral("not sent: %1").arg(result.refusal);
    }
    return QString();
}

ExchangeResult exchangeResult(const link::AnswerOutcome& answer)
{
    ExchangeResult result;
    // The three verdict fields are copied; refusal stays empty, because neither link type supplies
    // one.
    result.outcome = answer.outcome;
    result.exceptionCode = answer.exceptionCode;
    result.counted = answer.counted;
    return result;
}

ExchangeResult exchangeResult(const link::Verdict& verdict)
{
    ExchangeResult result;
    result.outcome = verdict.outcome;
    result.exceptionCode = verdict.exceptionCode;
    // Verdict gives counted through a call rather than a field.
    result.counted = verdict.counted();
    return result;
}

ExchangeResult checkRegisterEcho(std::span<const uint8_t> answer, uint8_t address,
                                 std::optional<RegisterWrite> expected)
{
    std::optional<link::WriteEcho> echo;
    // With no expected write, checkEchoAnswer gets no echo to compare against.
    if (expected)
        echo = link::WriteEcho{expected->reg, expected->value};
    return exchangeResult(link::checkEchoAnswer(answer, address, link::kFnWriteSingleRegister, echo));
}

ExchangeResult checkRegisterEcho(std::span<const uint8_t> answer, uint8_t address, uint16_t reg, uint16_t value)
{
    // Bundles the register and value as the expected write and defers to the optional form.
    return checkRegisterEcho(answer, address, RegisterWrite{reg, value});
}

ExchangeResult checkCoilEcho(std::span<const uint8_t> answer, uint8_t address, uint16_t coil, bool on)
{
    // coilEcho builds the echo that a function-5 request for this coil and state is compared with.
    return exchangeResult(link::checkEchoAnswer(answer, address, link::kFnWriteSingleCoil, link::coilEcho(coil, on)));
}

ExchangeResult checkBlockAnswer(std::span<const uint8_t> answer, uint8_t address, const link::ReadBlock& block)
{
    return exchangeResult(link::checkReadBlockAnswer(answer, address, block));
}

std::optional<ReadFailure> readFailure(const std::array<ExchangeResult, 4>& blocks)
{
    // Blocks are scanned in read order, so the earliest failure is the one reported. With all four
    // done the result is empty.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].outcome != Outcome::Done) {
            const link::ReadBlock& b = link::kParameterBlocks[i];
            // The last register is start plus quantity minus one: a block starting at 30 with 10
            // registers reports 30..39.
            return ReadFailure{static_cast<int>(i), b.start, static_cast<uint16_t>(b.start + b.quantity - 1), blocks[i]};
        }
    }
    return std::nullopt;
}

RegisterWrite chainFirstWrite(Chain chain, uint16_t baudHundreds)
{
    // Factory defaults begins with the first guard value in the model-number register. Every other
    // chain, None included, begins with the baud register, so register 17 is written before 16.
    if (chain == Chain::FactoryDefaults)
        return {link::reg::ModelNumber, link::kFactoryGuardFirst};
    return {link::reg::BaudHundreds, baudHundreds};
}

std::optional<RegisterWrite> chainSecondWrite(Chain chain, Outcome first, ChainPolicy policy, uint16_t commWord)
{
    // None never has a second write. Under StopOnFailure any first outcome other than Done also
    // ends the pair, while AlwaysSecond sends it whatever the first gave.
    if (chain == Chain::None)
        return std::nullopt;
    if (policy == ChainPolicy::StopOnFailure && first != Outcome::Done)
        return std::nullopt;
    if (chain == Chain::Communication)
        return RegisterWrite{link::reg::CommWord, commWord};
    // The only chain left is FactoryDefaults, which finishes with the second guard value.
    return RegisterWrite{link::reg::ModelNumber, link::kFactoryGuardSecond};
}

// ---------------------------------------------------------------------------------------------
// The table

namespace {

// Kept as int, so the table's int min and max fields hold 65535 without conversion.
constexpr int kU16 = std::numeric_limits<uint16_t>::max();
constexpr int kS16Min = std::numeric_limits<int16_t>::min();
constexpr int kS16Max = std::numeric_limits<int16_t>::max();
// Upper bound of every analog limit, the largest positive signed 16-bit value.
constexpr int kAnalogLimitMax = 32767;

std::vector<ParameterInfo> buildTable()
{
    std::vector<ParameterInfo> t;
    // comm defaults to false. Only comm_word and baud_hundreds pass true, which is what keeps them
    // out of planRestore's ordinary writes.
    auto add = [&](uint16_t r, const char* name, ValueType type, int min, int max, bool comm = false) {
        t.push_back({r, name, type, min, max, comm});
    };
    // Plans, reports and plannedChanges walk the table in the order of these calls.
    add(link::reg::AnalogInputMode, "analog_input_mode", ValueType::Bits, 0, kU16);
    add(link::reg::RelayFunction, "relay_function", ValueType::Unsigned, 0, 2);
    add(link::reg::OutOfRangeDelay, "analog_alarm_on_delay", ValueType::Unsigned, 0, kU16);
    add(link::reg::BackToNormalDelay, "analog_alarm_off_delay", ValueType::Unsigned, 0, kU16);
    add(link::reg::TempAlarmOnDelay, "temp_alarm_on_delay", ValueType::Unsigned, 0, kU16);
    add(link::reg::AnalogAlarmMask, "analog_alarm_channels", ValueType::Bits, 0, kU16);
    add(link::reg::TempAlarmMask, "temp_alarm_channels", ValueType::Bits, 0, kU16);
    add(link::reg::WarnTemperature, "warn_temperature", ValueType::Signed, kS16Min, kS16Max);
    add(link::reg::TempAlarmOffDelay, "temp_alarm_off_delay", ValueType::Unsigned, 0, kU16);
    add(link::reg::TempAlarmMode, "temp_alarm_mode", ValueType::Unsigned, 0, 5);
    add(link::reg::CommWord, "comm_word", ValueType::Bits, 0, kU16, true);
    add(link::reg::BaudHundreds, "baud_hundreds", ValueType::Unsigned, 0, kU16, true);
    add(link::reg::InvalidTemperature, "invalid_temperature", ValueType::Signed, kS16Min, kS16Max);
    add(link::reg::NtcK, "ntc_k", ValueType::Unsigned, 0, kU16);
    add(link::reg::NtcB, "ntc_b", ValueType::Unsigned, 0, kU16);
    // Indexed by channel minus one; the array is sized kTempChannels, the same bound as the loop
    // below.
    static const char* const warnNames[link::kTempChannels] = {
        "warn_temperature_ch01", "warn_temperature_ch02", "warn_temperature_ch03", "warn_temperature_ch04",
        "warn_temperature_ch05", "warn_temperature_ch06", "warn_temperature_ch07", "warn_temperature_ch08",
        "warn_temperature_ch09", "warn_temperature_ch10", "warn_temperature_ch11", "warn_temperature_ch12",
        "warn_temperature_ch13", "warn_temperature_ch14", "warn_temperature_ch15", "warn_temperature_ch16"};
    for (int n = 1; n <= link::kTempChannels; ++n)
        add(link::reg::channelWarn(n), warnNames[n - 1], ValueType::Signed, kS16Min, kS16Max);
    static const char* const upperNames[link::kAnalogChannels] = {"analog_upper_ch1", "analog_upper_ch2", "analog_upper_ch3",
                                                            "analog_upper_ch4", "analog_upper_ch5", "analog_upper_ch6",
                                                            "analog_upper_ch7", "analog_upper_ch8"};
    static const char* const lowerNames[link::kAnalogChannels] = {"analog_lower_ch1", "analog_lower_ch2", "analog_lower_ch3",
                                                            "analog_lower_ch4", "analog_lower_ch5", "analog_lower_ch6",
                                                            "analog_lower_ch7", "analog_lower_ch8"};
    for (int c = 1; c <= link::kAnalogChannels; ++c) {
        // Analog limits are typed Signed but ranged 0..32767. A raw 40000 therefore reads as
        // -25536 and fails inRange.
        add(link::reg::analogUpper(c), upperNames[c - 1], ValueType::Signed, 0, kAnalogLimitMax);
        add(link::reg::analogLower(c), lowerNames[c - 1], ValueType::Signed, 0, kAnalogLimitMax);
    }
    return t;
}

} // namespace

const std::vector<ParameterInfo>& parameterTable()
{
    // Built on the first call and never changed afterwards, so the pointers that parameterInfo
    // returns stay valid. Initialising a function-local static is thread-safe since C++11.
    static const std::vector<ParameterInfo> table = buildTable();
    return table;
}

const ParameterInfo* parameterInfo(uint16_t r)
{
    // Linear search by register number; registers outside the table give nullptr.
    for (const ParameterInfo& info : parameterTable())
        if (info.reg == r)
            return &info;
    return nullptr;
}

int typedValue(const ParameterInfo& info, uint16_t raw)
{
    // Only Signed sign-extends: raw 0xFFFF gives -1 for a Signed register and 65535 for Unsigned
    // or Bits.
    return info.type == ValueType::Signed ? static_cast<int16_t>(raw) : raw;
}

uint16_t rawValue(const ParameterInfo&, int typed)
{
    // The info goes unused, because truncating to 16 bits serves every type: -1 becomes 0xFFFF,
    // 300 stays 300.
    return static_cast<uint16_t>(typed);
}

bool inRange(const ParameterInfo& info, int typed)
{
    // Both bounds are inclusive.
    return typed >= info.min && typed <= info.max;
}

// ---------------------------------------------------------------------------------------------
// The one check before the wire

namespace {

bool isAnalogLimitRegister(uint16_t r) { return r >= 82 && r <= link::reg::LastRegister; }

QString withName(uint16_t r)
{
    // Gives, for example, "register 13 (warn_temperature)".
    return QStringLiteral("register %1 (%2)").arg(r).arg(registerName(r));
}

} // namespace

bool isSignedRegister(uint16_t r)
{
    // The table's type wins. Registers outside the table are signed only in the live temperature
    // and analog range or in the analog-limit area.
    if (const ParameterInfo* info = parameterInfo(r))
        return info->type == ValueType::Signed;
    // The live temperatures and analog values, and the unused registers among the limits.
    return (r >= link::reg::TemperatureFirst && r < link::reg::AnalogValueFirst + link::kAnalogChannels) || isAnalogLimitRegister(r);
}

QString registerName(uint16_t r)
{
    // Table names come first, then fixed names for the registers the table leaves out. Anything
    // else, registers past the map included, is "unused".
    if (const ParameterInfo* info = parameterInfo(r))
        return QLatin1String(info->name);
    if (r == link::reg::ModelNumber)
        return QStringLiteral("model_number");
    if (r == link::reg::ProtectionCountdown)
        return QStringLiteral("protection_countdown");
    if (r >= link::reg::ModelTextFirst && r <= link::reg::ModelTextLast)
        return QStringLiteral("model_text");
    if (r == link::reg::AnalogAlarmStatus)
        return QStringLiteral("analog_alarm_status");
    if (r == link::reg::TempAlarmStatus)
        return QStringLiteral("temp_alarm_status");
    if (r == link::reg::RelayStatus)
        return QStringLiteral("relay_status");
    if (r >= link::reg::TemperatureFirst && r < link::reg::AnalogValueFirst)
        return QStringLiteral("temperature_ch%1").arg(r - link::reg::TemperatureFirst + 1, 2, 10, QLatin1Char('0'));
    if (r >= link::reg::AnalogValueFirst && r < link::reg::AnalogValueFirst + link::kAnalogChannels)
        return QStringLiteral("analog_ch%1").arg(r - link::reg::AnalogValueFirst + 1);
    return QStringLiteral("unused");
}

QString writeRefusal(const RegisterWrite& write)
{
    // Checks run in order: the model-number guard pair, the countdown, presence in the table, the
    // table range, then the field checks of registers 16 and 17. The first failing check supplies
    // the text, and an empty result means the write may go out.
    const uint16_t r = write.reg;
    const uint16_t v = write.value;
    if (r == link::reg::ModelNumber) {
        // The model number is the module's own; the register takes only the factory-defaults pair.
        if (v == link::kFactoryGuardFirst || v == link::kFactoryGuardSecond)
            return {};
        // The guard values print as four hex digits; the rejected value prints in decimal.
        return QStringLiteral("register 0 (model_number) takes only the factory-defaults command (0x%1, then 0x%2), not %3")
            .arg(link::kFactoryGuardFirst, 4, 16, QLatin1Char('0'))
            .arg(link::kFactoryGuardSecond, 4, 16, QLatin1Char('0'))
            .arg(v);
    }
    if (r == link::reg::ProtectionCountdown)
        return {}; // any number of seconds; 0 locks at once
    const ParameterInfo* info = parameterInfo(r);
    // Registers outside the table are refused whether they lie past the map or inside it.
    if (!info) {
        if (r > link::reg::LastRegister)
            return QStringLiteral("register %1 lies outside the module's registers 0 to %2").arg(r).arg(link::reg::LastRegister);
        return QStringLiteral("%1 is not written: the module sets it, or it is not used").arg(withName(r));
    }
    // The range check uses the typed value, so 0xFFFF in a signed register is checked as -1.
    const int typed = typedValue(*info, v);
    if (!inRange(*info, typed))
        return QStringLiteral("%1 takes %2..%3, not %4").arg(withName(r)).arg(info->min).arg(info->max).arg(typed);
    if (r == link::reg::CommWord) {
        // The address is the word shifted down by AddressShift; isModuleAddress decides whether it
        // is acceptable.
        const int address = v >> link::commbits::AddressShift;
        if (!link::isModuleAddress(address))
            return QStringLiteral("register 16 (comm_word) 0x%1 would give the module the address %2 (1..247)")
                .arg(v, 4, 16, QLatin1Char('0'))
                .arg(address);
        // The parity field allows 0, 1 or 2; the one remaining field value, 3, is refused.
        const int parity = (v & link::commbits::ParityMask) >> link::commbits::ParityShift;
        if (parity > 2)
            return QStringLiteral("register 16 (comm_word) 0x%1 has parity field %2, which names no setting (0 none, 1 odd, 2 even)")
                .arg(v, 4, 16, QLatin1Char('0'))
                .arg(parity);
    }
    if (r == link::reg::BaudHundreds) {
        bool known = false;
        QStringList rates;
        // The loop does not stop at a match, because every known rate is also collected for the
        // message.
        for (uint16_t hundreds : link::kBaudHundreds) {
            known = known || hundreds == v;
            rates << QString::number(hundreds);
        }
        if (!known)
            return QStringLiteral("register 17 (baud_hundreds) takes a known rate in hundreds of baud (%1), not %2")
                .arg(rates.join(QStringLiteral(", ")))
                .arg(v);
    }
    return {};
}

QString coilWriteRefusal(uint16_t coil)
{
    // Accepts two contiguous ranges: input-type coils of channels 2 to kSettableAnalogChannels and
    // relay coils 1 to kRelayCount. Channel 1's input type falls outside both.
    if ((coil >= velt::link::coil::inputType(2) && coil <= velt::link::coil::inputType(link::kSettableAnalogChannels))
        || (coil >= velt::link::coil::relay(1) && coil <= velt::link::coil::relay(link::kRelayCount)))
        return {};
    return QStringLiteral("coil %1 is none of the module's coils (57 to 61, 80 to 82)").arg(coil);
}

std::optional<uint16_t> rawOfTyped(uint16_t r, long long typed, QString* why)
{
    // The reason is written only when the caller passes somewhere to put it.
    auto fail = [&](const QString& text) -> std::optional<uint16_t> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    if (const ParameterInfo* info = parameterInfo(r)) {
        // The range is checked on the long long before any narrowing, so a very large input cannot
        // wrap into range.
        if (typed < info->min || typed > info->max)
            return fail(QStringLiteral("%1 takes %2..%3, not %4").arg(withName(r)).arg(info->min).arg(info->max).arg(typed));
        return rawValue(*info, static_cast<int>(typed));
    }
    // Outside the table the full 16-bit range of the register's signedness applies: -1 becomes
    // 0xFFFF for a signed register and is refused for an unsigned one.
    const bool isSigned = isSignedRegister(r);
    const long long low = isSigned ? std::numeric_limits<int16_t>::min() : 0;
    const long long high = isSigned ? std::numeric_limits<int16_t>::max() : std::numeric_limits<uint16_t>::max();
    if (typed < low || typed > high)
        return fail(QStringLiteral("%1 is %2 16-bit: %3..%4, not %5")
                        .arg(withName(r), isSigned ? QStringLiteral("signed") : QStringLiteral("unsigned"))
                        .arg(low)
                        .arg(high)
                        .arg(typed));
    return static_cast<uint16_t>(typed);
}

// ---------------------------------------------------------------------------------------------
// Parameter sets

void ParameterSet::set(uint16_t r, uint16_t v)
{
    // Registers past the map are dropped silently, which keeps raw and present within bounds.
    if (r > link::reg::LastRegister)
        return;
    raw[r] = v;
    present.set(r);
}

bool ParameterSet::complete() const
{
    // Only table registers count. The model number, countdown and live values need not be present.
    for (const ParameterInfo& info : parameterTable())
        if (!has(info.reg))
            return false;
    return true;
}

void storeBlock(ParameterSet& set, const link::ReadBlock& block, std::span<const uint8_t> answer)
{
    // Copies every register of the block; set drops any that lie past the map.
    for (uint16_t r = block.start; r < block.start + block.quantity; ++r)
        set.set(r, link::blockRegister(answer, block, r));
    // The model number and countdown are copied only when the block spans every register from
    // ModelNumber through ProtectionCountdown.
    if (block.start <= link::reg::ModelNumber && block.start + block.quantity > link::reg::ProtectionCountdown) {
        set.modelNumber = set.value(link::reg::ModelNumber);
        set.protectionSeconds = set.value(link::reg::ProtectionCountdown);
    }
    // The model text is taken only when the block covers the whole text range; its bytes are read
    // as Latin-1.
    if (block.start <= link::reg::ModelTextFirst && block.start + block.quantity > link::reg::ModelTextLast) {
        const std::string s = link::blockModelText(answer, block);
        set.modelText = QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
    }
}

void applyWrite(ParameterSet& set, const RegisterWrite& write)
{
    // A write of the default warning temperature is copied into all sixteen channel warnings, as
    // the module does. planRestore relies on this to skip channel writes the side effect already
    // covers.
    set.set(write.reg, write.value);
    if (write.reg == link::reg::WarnTemperature)
        for (int n = 1; n <= link::kTempChannels; ++n)
            set.set(link::reg::channelWarn(n), write.value);
}

// ---------------------------------------------------------------------------------------------
// Communication word

CommFields commFields(uint16_t word, uint16_t baudHundreds)
{
    // The address and parity fields are read the same way writeRefusal reads them.
    CommFields f{};
    f.address = word >> link::commbits::AddressShift;
    f.parity = (word & link::commbits::ParityMask) >> link::commbits::ParityShift;
    const int code = word & link::commbits::BaudCodeMask;
    // Baud code 0 means 9600, and codes 1..6 index kBaudRates from zero, so code 3 gives
    // kBaudRates[2]. Any higher code takes the rate from register 17: the position of baudHundreds
    // in kBaudHundreds picks the rate, and 0 means no position matched.
    if (code == 0) {
        f.baud = 9600;
    } else if (code <= 6) {
        f.baud = link::kBaudRates[static_cast<std::size_t>(code - 1)];
    } else {
        f.baud = 0;
        for (int p = 0; p < link::kBaudPositions; ++p)
            if (link::kBaudHundreds[static_cast<std::size_t>(p)] == baudHundreds)
                f.baud = link::kBaudRates[static_cast<std::size_t>(p)];
    }
    return f;
}

link::CommWordOut mergeCommWord(uint16_t currentWord, uint16_t currentHundreds, uint16_t wantedWord, uint16_t wantedHundreds,
                          CommChoice choice, bool restart)
{
    // The address field is the word's upper byte.
    constexpr uint16_t addressBits = 0xFF00;
    constexpr uint16_t rateBits = link::commbits::BaudCodeMask;
    // Starts from the module's word with the RestartRead bit cleared and the module's register 17,
    // so any field left unchosen keeps the module's value.
    link::CommWordOut out{static_cast<uint16_t>(currentWord & ~link::commbits::RestartRead), currentHundreds};
    // Replaces only the given bits with the wanted word's. From current 0x0123 and wanted 0x0A45,
    // taking 0xFF00 gives 0x0A23.
    auto take = [&](uint16_t bits) { out.word = static_cast<uint16_t>((out.word & ~bits) | (wantedWord & bits)); };
    if (choice.address)
        take(addressBits);
    if (choice.parity)
        take(link::commbits::ParityMask);
    // Choosing the rate moves both the baud code bits and register 17, since commFields may need
    // both.
    if (choice.rate) {
        take(rateBits);
        out.baudHundreds = wantedHundreds;
    }
    // RestartWrite is added on top of whatever fields were taken.
    if (restart)
        out.word |= link::commbits::RestartWrite;
    return out;
}

bool commFieldsMatch(uint16_t moduleWord, uint16_t moduleHundreds, uint16_t wantedWord, uint16_t wantedHundreds,
                     CommChoice choice)
{
    // Fields are compared after decoding, so two words with different baud codes that give the
    // same rate in baud match. Unchosen fields are ignored.
    const CommFields m = commFields(moduleWord, moduleHundreds);
    const CommFields w = commFields(wantedWord, wantedHundreds);
    return (!choice.address || m.address == w.address) && (!choice.parity || m.parity == w.parity)
        && (!choice.rate || m.baud == w.baud);
}

QString parityName(int parity)
{
    // Converts the link's name for a parity value into a QString.
    return QLatin1String(velt::link::parityName(parity));
}

} // namespace velt::params
