/*
 * Keeps the register image of one simulated module and answers reads and writes against it. The
 * constructor fills factory registers from the power-up line settings. Every change then runs
 * refreshDerived, which rewrites the measured values, the alarm status words and the relay status,
 * so a read always sees derived registers that match the rest. Writes other than the countdown
 * register need parametersUnlocked(), and secondTick counts that countdown down. A new
 * communication word either takes effect at once or is only stored until restart() decodes it.
 * Factory defaults need two writes to register 0 within kFactoryWindowSeconds.
 */
#include "sim/module.h"

#include "link/lineoptions.h"
#include "link/registers.h"

#include <cstring>

namespace velt::sim {

namespace {

constexpr uint16_t kFactoryWarnTemperature = 250;  // 25.0 degC
constexpr uint16_t kFactoryUpperLimit = 20000;
constexpr uint16_t kFactoryLowerLimit = 4000;
constexpr uint16_t kFactoryAlarmMode = 2;           // some channel above its warning
constexpr uint16_t kFactoryAnalogMask = 0x00FF;
constexpr uint16_t kFactoryTempMask = 0xFFFF;
// Stored in its uint16_t register as the two's complement bit pattern, and read back as signed by
// the code that compares it.
constexpr int16_t kFactoryInvalidTemperature = -1000;
constexpr uint16_t kFactoryNtcK = 10;
constexpr uint16_t kFactoryNtcB = 3950;
constexpr uint16_t kFactoryOutOfRangeDelay = 1;
constexpr uint16_t kFactoryBackToNormalDelay = 3;
constexpr uint16_t kMaxRelayFunction = 2;
constexpr uint16_t kMaxAlarmMode = 5;

// Only the low three bits of m_relays reach the relay status register.
constexpr uint16_t kRelayCoilsMask = 0x0007;

bool isRelayCoil(uint16_t address)
{
    // Half-open range: RelayFirst up to, but not including, RelayFirst + kRelayCount.
    return address >= link::coil::RelayFirst && address < link::coil::RelayFirst + link::kRelayCount;
}

bool isInputTypeCoil(uint16_t address)
{
    // Closed range; input-type coils map onto AnalogInputMode starting at bit 1 (see coil() and
    // writeCoil()), so no coil ever touches bit 0.
    return address >= link::coil::InputTypeFirst && address <= link::coil::inputType(link::kSettableAnalogChannels);
}

// Registers the module fills itself: the model text and the live block.
bool isModuleOwned(uint16_t address)
{
    // writeRegister refuses this whole inclusive range with IllegalDataAddress; the model text is
    // set only by factoryRegisters and the rest only by refreshDerived.
    return address >= link::reg::ModelTextFirst && address <= link::reg::analogValue(link::kAnalogChannels);
}

int positionOfRate(int baud)
{
    // Gives -1 for a rate with no position among the first kBaudPositions.
    return link::baudPositionOfRate(baud, link::kBaudPositions).value_or(-1);
}

int positionOfHundreds(uint16_t hundreds)
{
    // Linear search; -1 when the hundreds value is not in the table, which writeRegister turns
    // into IllegalDataValue and decodeLine into a failure.
    for (int p = 0; p < link::kBaudPositions; ++p)
        if (link::kBaudHundreds[static_cast<std::size_t>(p)] == hundreds)
            return p;
    return -1;
}

} // namespace

const char* parityName(Parity parity)
{
    return velt::link::parityName(static_cast<int>(parity)); // None, Odd, Even are positions 0, 1, 2
}

int bitsPerByte(Parity parity)
{
    return velt::link::bitsPerByte(parity != Parity::None);
}

Module::Module(const LineSettings& powerUp)
    : m_regs(factoryRegisters(powerUp))
    , m_line(powerUp)
{
    refreshDerived();
}

bool Module::encodeLine(const LineSettings& line, uint16_t& word, uint16_t& baudHundreds)
{
    const int position = positionOfRate(line.baud);
    // On failure neither output is touched.
    if (position < 0 || !link::isModuleAddress(line.address))
        return false;
    const auto p = static_cast<std::size_t>(position);
    // The address sits above AddressShift, the baud code for the rate's position fills the low
    // bits, and parity bits are ORed in; Parity::None adds none.
    word = static_cast<uint16_t>((line.address << link::commbits::AddressShift) | link::kBaudCodes[p]);
    if (line.parity == Parity::Odd)
        word |= link::commbits::ParityOdd;
    else if (line.parity == Parity::Even)
        word |= link::commbits::ParityEven;
    baudHundreds = link::kBaudHundreds[p];
    return true;
}

bool Module::decodeLine(uint16_t word, uint16_t baudHundreds, LineSettings& line)
{
    // Built in a local copy so that `line` changes only when the whole word decodes.
    LineSettings out;
    out.address = word >> link::commbits::AddressShift;
    if (!link::isModuleAddress(out.address))
        return false;
    // A parity field of 3 is rejected.
    switch ((word & link::commbits::ParityMask) >> link::commbits::ParityShift) {
    case 0: out.parity = Parity::None; break;
    case 1: out.parity = Parity::Odd; break;
    case 2: out.parity = Parity::Even; break;
    default: return false;
    }
    // Code 0 means 9600 and codes 1 to 6 index kBaudRates at code - 1 (code 3 gives
    // kBaudRates[2]); every code from 7 up takes the else branch.
    const int code = word & link::commbits::BaudCodeMask;
    if (code == 0) {
        out.baud = 9600;
    } else if (code < 7) {
        out.baud = link::kBaudRates[static_cast<std::size_t>(code - 1)];
    } else {
        // Code 7 takes its rate from register 17.
        const int position = positionOfHundreds(baudHundreds);
        if (position < 0)
            return false;
        out.baud = link::kBaudRates[static_cast<std::size_t>(position)];
    }
    line = out;
    return true;
}

std::array<uint16_t, kRegisterCount> Module::factoryRegisters(const LineSettings& line)
{
    std::array<uint16_t, kRegisterCount> r{};
    r[link::reg::ModelNumber] = kModelNumber;
    r[link::reg::OutOfRangeDelay] = kFactoryOutOfRangeDelay;
    r[link::reg::BackToNormalDelay] = kFactoryBackToNormalDelay;
    r[link::reg::AnalogAlarmMask] = kFactoryAnalogMask;
    r[link::reg::TempAlarmMask] = kFactoryTempMask;
    r[link::reg::WarnTemperature] = kFactoryWarnTemperature;
    r[link::reg::TempAlarmMode] = kFactoryAlarmMode;
    // Power-up settings that do not encode fall back to a default LineSettings; the result of the
    // second call is not checked.
    if (!encodeLine(line, r[link::reg::CommWord], r[link::reg::BaudHundreds]))
        encodeLine(LineSettings{}, r[link::reg::CommWord], r[link::reg::BaudHundreds]);
    r[link::reg::InvalidTemperature] = static_cast<uint16_t>(kFactoryInvalidTemperature);
    r[link::reg::NtcK] = kFactoryNtcK;
    r[link::reg::NtcB] = kFactoryNtcB;

    // Model text, two characters per register, high byte first, zero padded.
    const std::size_t length = std::strlen(kModelText);
    // Worked case: the characters 'A' and 'B' give (0x41 << 8) | 0x42; with an odd text length the
    // last used register has a zero low byte, and registers past the text are 0.
    for (int i = 0; i <= link::reg::ModelTextLast - link::reg::ModelTextFirst; ++i) {
        const std::size_t hi = static_cast<std::size_t>(2 * i);
        const uint8_t a = hi < length ? static_cast<uint8_t>(kModelText[hi]) : 0;
        const uint8_t b = hi + 1 < length ? static_cast<uint8_t>(kModelText[hi + 1]) : 0;
        r[static_cast<std::size_t>(link::reg::ModelTextFirst + i)] = static_cast<uint16_t>((a << 8) | b);
    }

    for (int n = 1; n <= link::kTempChannels; ++n)
        r[link::reg::channelWarn(n)] = kFactoryWarnTemperature;
    for (int n = 1; n <= link::kAnalogChannels; ++n) {
        r[link::reg::analogUpper(n)] = kFactoryUpperLimit;
        r[link::reg::analogLower(n)] = kFactoryLowerLimit;
    }
    return r;
}

bool Module::coil(int address) const
{
    // Addresses outside 0..0xFFFF, and coils that are neither relay nor input type, read as off.
    if (address < 0 || address > 0xFFFF)
        return false;
    const auto a = static_cast<uint16_t>(address);
    if (isRelayCoil(a))
        return (m_relays >> (a - link::coil::RelayFirst)) & 1;
    if (isInputTypeCoil(a))
        return (m_regs[link::reg::AnalogInputMode] >> (a - link::coil::InputTypeFirst + 1)) & 1;
    return false;
}

Exception Module::checkRead(uint16_t start, uint16_t quantity) const
{
    // The sum is computed in int, so start 0xFFFF with quantity 2 gives IllegalDataAddress rather
    // than wrapping.
    if (quantity < 1 || quantity > 125)
        return IllegalDataValue;
    if (start + quantity > kRegisterCount)
        return IllegalDataAddress;
    return NoException;
}

bool Module::restartPending() const
{
    LineSettings next;
    // A stored word that does not decode counts as no restart pending.
    return decodeLine(m_regs[link::reg::CommWord], m_regs[link::reg::BaudHundreds], next) && next != m_line;
}

Exception Module::writeRegister(uint16_t address, uint16_t value, double now)
{
    // Checked before the lock, so these addresses answer IllegalDataAddress even while parameters
    // are locked.
    if (address >= kRegisterCount || isModuleOwned(address))
        return IllegalDataAddress;
    // Register 1 is the key itself: it can always be written, 0 locks at once.
    if (address == link::reg::ProtectionCountdown) {
        m_regs[address] = value;
        return NoException;
    }
    if (!parametersUnlocked())
        return DeviceFailure;

    switch (address) {
    case link::reg::ModelNumber:
        // Register 0 only takes the factory-defaults pair, in order and close together.
        if (value == link::kFactoryGuardFirst) {
            m_factoryArmed = true;
            m_factoryArmedAt = now;
            return NoException;
        }
        if (value == link::kFactoryGuardSecond && m_factoryArmed && now - m_factoryArmedAt <= kFactoryWindowSeconds) {
            m_factoryArmed = false;
            restoreFactory();
            return NoException;
        }
        m_factoryArmed = false;
        return IllegalDataValue;
    case link::reg::RelayFunction:
        if (value > kMaxRelayFunction)
            return IllegalDataValue;
        break;
    case link::reg::TempAlarmMode:
        if (value > kMaxAlarmMode)
            return IllegalDataValue;
        break;
    case link::reg::BaudHundreds:
        // Only checked against the table; m_line does not change until a communication word or a
        // restart uses it.
        if (positionOfHundreds(value) < 0)
            return IllegalDataValue;
        break;
    case link::reg::CommWord: {
        LineSettings next;
        // Decoded against the stored BaudHundreds, so for baud code 7 the hundreds register must
        // be written first.
        if (!decodeLine(value, m_regs[link::reg::BaudHundreds], next))
            return IllegalDataValue;
        m_regs[address] = value;
        // With RestartRead set, the word is stored but m_line keeps its old value until restart();
        // otherwise m_line changes now, and Runner reconfigures the line once the pending answer
        // has left.
        if (value & link::commbits::RestartRead) {
            m_event = std::string("communication: address ") + std::to_string(next.address) + ", "
                + std::to_string(next.baud) + " baud, parity " + parityName(next.parity) + " after a restart";
        } else {
            m_line = next;
            m_event = std::string("communication: now address ") + std::to_string(next.address) + ", "
                + std::to_string(next.baud) + " baud, parity " + parityName(next.parity);
        }
        refreshDerived();
        return NoException;
    }
    case link::reg::WarnTemperature:
        // The default warning temperature is handed to every channel; a channel's own
        // register can then differ until the default is written again.
        for (int n = 1; n <= link::kTempChannels; ++n)
            m_regs[link::reg::channelWarn(n)] = value;
        break;
    default:
        break;
    }
    // Registers with no case above are stored without any range check.
    m_regs[address] = value;
    refreshDerived();
    return NoException;
}

Exception Module::writeCoil(uint16_t address, bool on)
{
    if (isRelayCoil(address)) {
        const auto bit = static_cast<uint8_t>(1u << (address - link::coil::RelayFirst));
        m_relays = static_cast<uint8_t>(on ? (m_relays | bit) : (m_relays & ~bit));
    } else if (isInputTypeCoil(address)) {
        // The same +1 bit offset that coil() reads back.
        const auto bit = static_cast<uint16_t>(1u << (address - link::coil::InputTypeFirst + 1));
        uint16_t& mode = m_regs[link::reg::AnalogInputMode];
        mode = static_cast<uint16_t>(on ? (mode | bit) : (mode & ~bit));
    } else {
        return IllegalDataAddress;
    }
    refreshDerived();
    return NoException;
}

void Module::secondTick()
{
    // Stops at 0 rather than wrapping.
    if (m_regs[link::reg::ProtectionCountdown] > 0)
        --m_regs[link::reg::ProtectionCountdown];
}

void Module::restart()
{
    // Restart clears the countdown and any armed factory restore, and applies the stored
    // communication registers if they decode; otherwise the old line stays.
    m_regs[link::reg::ProtectionCountdown] = 0;
    m_factoryArmed = false;
    LineSettings next;
    if (decodeLine(m_regs[link::reg::CommWord], m_regs[link::reg::BaudHundreds], next))
        m_line = next;
    refreshDerived();
}

void Module::restoreFactory()
{
    // Saved so the restore below does not reset the countdown.
    const uint16_t countdown = m_regs[link::reg::ProtectionCountdown];
    // The communication registers get the defaults too, while m_line does not change, so
    // restartPending() reports true whenever the defaults differ from the live line.
    m_regs = factoryRegisters(LineSettings{});
    // The countdown keeps running, so the user can go on configuring; the factory
    // communication settings wait for a restart, so the link is not cut mid-sequence.
    m_regs[link::reg::ProtectionCountdown] = countdown;
    m_event = "factory defaults restored (communication settings after a restart)";
    refreshDerived();
}

void Module::setMeasurements(const Measurements& m)
{
    m_measurements = m;
    refreshDerived();
}

void Module::setInvalidChannels(uint16_t mask)
{
    m_invalid = mask;
    refreshDerived();
}

uint16_t Module::temperatureStatus() const
{
    const uint16_t mode = m_regs[link::reg::TempAlarmMode];
    // Modes 2 and 3 alarm above the warning, modes 4 and 5 below it; any other mode raises
    // nothing.
    const bool above = mode == 2 || mode == 3;
    const bool below = mode == 4 || mode == 5;
    if (!above && !below)
        return 0; // manual relay modes raise no alarm
    uint16_t status = 0;
    for (int n = 1; n <= link::kTempChannels; ++n) {
        const uint16_t bit = static_cast<uint16_t>(1u << (n - 1));
        // Channels masked off, or marked invalid, never raise a bit.
        if (!(m_regs[link::reg::TempAlarmMask] & bit) || (m_invalid & bit))
            continue;
        const int16_t value = m_measurements.temperatures[static_cast<std::size_t>(n - 1)];
        const auto warn = static_cast<int16_t>(m_regs[link::reg::channelWarn(n)]);
        // A signed comparison: with warning 250 (25.0 degC), a reading of 251 sets the bit in an
        // above mode, and a reading equal to the warning sets none.
        if ((above && value > warn) || (below && value < warn))
            status |= bit;
    }
    return status;
}

uint16_t Module::analogStatus() const
{
    uint16_t status = 0;
    for (int n = 1; n <= link::kAnalogChannels; ++n) {
        if (!(m_regs[link::reg::AnalogAlarmMask] & (1u << (n - 1))))
            continue;
        const int16_t value = m_measurements.analog[static_cast<std::size_t>(n - 1)];
        const auto upper = static_cast<int16_t>(m_regs[link::reg::analogUpper(n)]);
        const auto lower = static_cast<int16_t>(m_regs[link::reg::analogLower(n)]);
        // Above the upper limit only the channel bit is set; below the lower limit bit n + 7 is
        // set as well. With the factory limits, channel 2 reading 3999 sets 0x0202, and a value
        // equal to a limit sets nothing.
        if (value > upper)
            status |= static_cast<uint16_t>(1u << (n - 1));
        else if (value < lower)
            status |= static_cast<uint16_t>((1u << (n - 1)) | (1u << (n + 7)));
    }
    return status;
}

void Module::refreshDerived()
{
    // An invalid channel shows the InvalidTemperature register value instead of its measurement.
    const auto invalidValue = m_regs[link::reg::InvalidTemperature];
    for (int n = 1; n <= link::kTempChannels; ++n) {
        const bool invalid = m_invalid & (1u << (n - 1));
        m_regs[link::reg::temperature(n)] = invalid
            ? invalidValue
            : static_cast<uint16_t>(m_measurements.temperatures[static_cast<std::size_t>(n - 1)]);
    }
    for (int n = 1; n <= link::kAnalogChannels; ++n)
        m_regs[link::reg::analogValue(n)] = static_cast<uint16_t>(m_measurements.analog[static_cast<std::size_t>(n - 1)]);
    // Computed after the value registers, from the same measurements, so status and values agree.
    m_regs[link::reg::AnalogAlarmStatus] = analogStatus();
    m_regs[link::reg::TempAlarmStatus] = temperatureStatus();
    m_regs[link::reg::RelayStatus] = m_relays & kRelayCoilsMask;
}

} // namespace velt::sim
