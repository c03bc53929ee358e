// The virtual module's behaviour, driven directly: protection, alarm status, coils, the
// communication word and the factory-defaults pair.
#include "sim/module.h"
#include "link/registers.h"

#include <QtTest>

using namespace velt;
using namespace velt::link;
using namespace velt::sim;

namespace {

// A fixed clock reading handed to every register write here. Only the factory-pair tests add
// offsets to it, so only the time between writes matters, never its absolute value.
constexpr double kNow = 100.0;

// A module with parameters unlocked for a minute and every measurement at `temperature`
// and `analog`, so a test changes only what it is about.
Module unlockedModule(int16_t temperature = 250, int16_t analog = 12000, const LineSettings& line = {})
{
    // Default LineSettings are the factory line. Later tests compare line() with LineSettings{} to
    // mean "still on the factory settings".
    Module m(line);
    // A non-zero countdown in register 1 unlocks parameter writes for that many seconds. Sixty
    // seconds is far more than any test advances with secondTick, so every later parameter write
    // is accepted.
    m.writeRegister(reg::ProtectionCountdown, 60, kNow);
    Measurements values;
    values.temperatures.fill(temperature);
    values.analog.fill(analog);
    // Measurements go in as one whole struct, so the per-channel helpers below read the current
    // set back, change one entry and hand the whole set in again.
    m.setMeasurements(values);
    return m;
}

// Channels are numbered from 1, as the register helpers take them, so channel 16 lands at index
// 15.
void setTemperature(Module& m, int channel, int16_t value)
{
    // Read-modify-write keeps every other channel at the value unlockedModule gave it. The tests
    // depend on those channels staying inside their limits.
    Measurements values = m.measurements();
    values.temperatures[static_cast<std::size_t>(channel - 1)] = value;
    m.setMeasurements(values);
}

// The same read-modify-write for the eight analog channels, also numbered from 1.
void setAnalog(Module& m, int channel, int16_t value)
{
    Measurements values = m.measurements();
    values.analog[static_cast<std::size_t>(channel - 1)] = value;
    m.setMeasurements(values);
}

} // namespace

// Needed so Exception can be a QTest data column (addColumn<Exception> and QFETCH) in the
// data-driven tests below.
Q_DECLARE_METATYPE(velt::sim::Exception)

class TestSimModule : public QObject {
    Q_OBJECT
private slots:
    void freshModuleHoldsTheFactoryValues();
    void parameterWritesAreRefusedUntilRegisterOneIsSet();
    void countdownRunsOutOnceASecondAndLocksAgain();
    void writingZeroToRegisterOneLocksAtOnce();
    void coilWritesWorkWhileLocked();
    void restartLocksTheParameters();
    void registerWritesAreChecked_data();
    void registerWritesAreChecked();
    void readRangesAreChecked_data();
    void readRangesAreChecked();
    void temperatureStatusFollowsWarningsMaskAndMode_data();
    void temperatureStatusFollowsWarningsMaskAndMode();
    void defaultWarningTemperatureIsHandedToEveryChannel();
    void invalidChannelReportsRegister18AndRaisesNoAlarm();
    void analogStatusFollowsLimitsAndMask_data();
    void analogStatusFollowsLimitsAndMask();
    void relayCoilsShowInRegister31();
    void inputTypeCoilsShowInRegister5();
    void unknownCoilsAreOutsideTheMap_data();
    void unknownCoilsAreOutsideTheMap();
    void powerUpSettingsShowInTheCommunicationWord_data();
    void powerUpSettingsShowInTheCommunicationWord();
    void communicationWordTakesEffectAtOnceWithoutRestartBit_data();
    void communicationWordTakesEffectAtOnceWithoutRestartBit();
    void communicationWordWithRestartBitWaitsForARestart_data();
    void communicationWordWithRestartBitWaitsForARestart();
    void factoryPairRestoresTheDefaults();
    void factoryPairIsRefusedOutOfOrderOrTooSlow_data();
    void factoryPairIsRefusedOutOfOrderOrTooSlow();
};

void TestSimModule::freshModuleHoldsTheFactoryValues()
{
    // A default-constructed module, never written to, so every value here is what power-up puts in
    // the registers.
    const Module m;
    QCOMPARE(m.reg(reg::ModelNumber), kModelNumber);
    QCOMPARE(m.reg(reg::ProtectionCountdown), 0);
    QCOMPARE(m.reg(reg::WarnTemperature), 250);
    QCOMPARE(m.reg(reg::TempAlarmMask), 0xFFFF);
    QCOMPARE(m.reg(reg::TempAlarmMode), 2);
    QCOMPARE(m.reg(reg::CommWord), 0x0104);
    QCOMPARE(m.reg(reg::BaudHundreds), 96);
    // Registers are read as unsigned 16-bit words, so the signed invalid-temperature marker is
    // cast back. -1000 is stored as 0xFC18.
    QCOMPARE(static_cast<int16_t>(m.reg(reg::InvalidTemperature)), -1000);
    QCOMPARE(m.reg(reg::NtcK), 10);
    QCOMPARE(m.reg(reg::NtcB), 3950);
    QCOMPARE(m.reg(reg::channelWarn(16)), 250);
    QCOMPARE(m.reg(reg::analogUpper(8)), 20000);
    QCOMPARE(m.reg(reg::analogLower(1)), 4000);
    // The model text spans seven consecutive registers from ModelTextFirst, and modelText turns
    // that word array into the string compared below.
    std::array<uint16_t, 7> text{};
    for (int i = 0; i < 7; ++i)
        text[static_cast<std::size_t>(i)] = m.reg(reg::ModelTextFirst + i);
    QCOMPARE(QString::fromStdString(modelText(text)), QStringLiteral("NTC16-A8"));
    // The countdown reads 0 at power-up, so parameters start locked.
    QVERIFY(!m.parametersUnlocked());
}

void TestSimModule::parameterWritesAreRefusedUntilRegisterOneIsSet()
{
    Module m;
    // While locked, parameter writes answer DeviceFailure and leave the register unchanged, as the
    // two reads after them confirm.
    QCOMPARE(m.writeRegister(reg::WarnTemperature, 300, kNow), DeviceFailure);
    QCOMPARE(m.writeRegister(reg::CommWord, 0x0204, kNow), DeviceFailure);
    // Even the first factory-guard value is refused while locked, so the factory pair cannot start
    // without unlocking.
    QCOMPARE(m.writeRegister(reg::ModelNumber, kFactoryGuardFirst, kNow), DeviceFailure);
    QCOMPARE(m.reg(reg::WarnTemperature), 250);
    QCOMPARE(m.reg(reg::CommWord), 0x0104);

    // Register 1 itself stays writable while locked; otherwise nothing could ever unlock the
    // module.
    QCOMPARE(m.writeRegister(reg::ProtectionCountdown, 30, kNow), NoException);
    QCOMPARE(m.reg(reg::ProtectionCountdown), 30);
    QCOMPARE(m.writeRegister(reg::WarnTemperature, 300, kNow), NoException);
    QCOMPARE(m.reg(reg::WarnTemperature), 300);
}

// Starting from 2, one tick leaves 1 second, which still accepts writes. The second tick reaches 0
// and locks again. A third tick keeps 0 rather than wrapping to 65535.
void TestSimModule::countdownRunsOutOnceASecondAndLocksAgain()
{
    Module m;
    m.writeRegister(reg::ProtectionCountdown, 2, kNow);
    m.secondTick();
    QCOMPARE(m.reg(reg::ProtectionCountdown), 1);
    QCOMPARE(m.writeRegister(reg::NtcB, 3435, kNow), NoException);
    m.secondTick();
    QCOMPARE(m.reg(reg::ProtectionCountdown), 0);
    QCOMPARE(m.writeRegister(reg::NtcB, 4000, kNow), DeviceFailure);
    // The refused write at countdown 0 left the earlier accepted value 3435 in place.
    QCOMPARE(m.reg(reg::NtcB), 3435);
    m.secondTick();
    QCOMPARE(m.reg(reg::ProtectionCountdown), 0);
}

void TestSimModule::writingZeroToRegisterOneLocksAtOnce()
{
    Module m = unlockedModule();
    // Writing 0 locks at once, without waiting for the next secondTick.
    QCOMPARE(m.writeRegister(reg::ProtectionCountdown, 0, kNow), NoException);
    QCOMPARE(m.writeRegister(reg::NtcK, 5, kNow), DeviceFailure);
}

void TestSimModule::coilWritesWorkWhileLocked()
{
    // A locked module: coils are outputs and input choices, not protected parameters, so they
    // accept writes without register 1.
    Module m;
    QCOMPARE(m.writeCoil(coil::relay(2), true), NoException);
    QCOMPARE(m.writeCoil(coil::inputType(3), true), NoException);
    QVERIFY(m.coil(coil::relay(2)));
    QVERIFY(m.coil(coil::inputType(3)));
}

void TestSimModule::restartLocksTheParameters()
{
    // restart clears the countdown, so a module restarted in the middle of an unlocked minute
    // comes back locked.
    Module m = unlockedModule();
    m.restart();
    QCOMPARE(m.reg(reg::ProtectionCountdown), 0);
    QCOMPARE(m.writeRegister(reg::NtcK, 5, kNow), DeviceFailure);
}

void TestSimModule::registerWritesAreChecked_data()
{
    // Each row is one write to an unlocked module and the exception it must answer; NoException
    // rows must also store the value.
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<Exception>("expected");

    QTest::newRow("per-channel warning") << 70 << 300 << NoException;
    // Register 18 holds a signed value. 0xFC18 is -1000 in two's complement, the factory
    // invalid-temperature marker.
    QTest::newRow("signed invalid value") << 18 << 0xFC18 << NoException;
    QTest::newRow("upper limit of channel 6") << 98 << 32767 << NoException;
    QTest::newRow("zero calibration target") << 99 << 0x00FF << NoException;
    QTest::newRow("last register") << 105 << 1 << NoException;
    // Registers inside the map that have no role still take any value.
    QTest::newRow("unused register") << 60 << 7 << NoException;
    QTest::newRow("beyond the map") << 106 << 1 << IllegalDataAddress;
    // Model text, alarm status and the measured values (up to register 55) are read-only. Writing
    // them is an address error, not a value error.
    QTest::newRow("model text") << 22 << 0x4142 << IllegalDataAddress;
    QTest::newRow("temperature alarm status") << 30 << 0 << IllegalDataAddress;
    QTest::newRow("measured temperature") << 32 << 250 << IllegalDataAddress;
    QTest::newRow("last analog value") << 55 << 0 << IllegalDataAddress;
    // Register 6 takes 0 to 2, register 15 takes 0 to 5, and register 17 is checked against known
    // rates, so 1152 passes and 100 does not.
    QTest::newRow("relay function 2") << 6 << 2 << NoException;
    QTest::newRow("relay function 3") << 6 << 3 << IllegalDataValue;
    QTest::newRow("alarm mode 5") << 15 << 5 << NoException;
    QTest::newRow("alarm mode 6") << 15 << 6 << IllegalDataValue;
    QTest::newRow("alarm mode without selection") << 15 << 0xFFFF << IllegalDataValue;
    QTest::newRow("baud hundreds 1152") << 17 << 1152 << NoException;
    QTest::newRow("baud hundreds 100") << 17 << 100 << IllegalDataValue;
    // Register 0 only takes the factory-guard values. Any other value is an IllegalDataValue, not
    // a locked-write DeviceFailure, because the module is unlocked here.
    QTest::newRow("model number") << 0 << 7 << IllegalDataValue;
}

void TestSimModule::registerWritesAreChecked()
{
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(Exception, expected);
    Module m = unlockedModule();
    // A copy of the whole register image, so a refused write can be shown to change nothing
    // anywhere, not only at its own address.
    const auto before = m.registers();
    QCOMPARE(m.writeRegister(static_cast<uint16_t>(address), static_cast<uint16_t>(value), kNow), expected);
    if (expected == NoException) {
        // reg returns the unsigned word, which matches the int column because every value column
        // holds the 16-bit pattern, for example 0xFC18.
        QCOMPARE(m.reg(address), value);
    } else {
        QVERIFY(m.registers() == before);
    }
}

void TestSimModule::readRangesAreChecked_data()
{
    // Read ranges are checked against the 106-register map (0 to 105) and a quantity of 1 to 125.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<Exception>("expected");
    // Starting at 29, 27 registers reach register 55, the whole live block.
    QTest::newRow("live block") << 29 << 27 << NoException;
    // 82 + 24 - 1 = 105 is the last register. One more register would need register 106, which
    // does not exist.
    QTest::newRow("up to register 105") << 82 << 24 << NoException;
    QTest::newRow("one beyond register 105") << 82 << 25 << IllegalDataAddress;
    QTest::newRow("start beyond the map") << 106 << 1 << IllegalDataAddress;
    // A zero quantity and a quantity over 125 are value errors even from register 0, where the
    // address itself is valid.
    QTest::newRow("no register") << 0 << 0 << IllegalDataValue;
    QTest::newRow("more than 125") << 0 << 126 << IllegalDataValue;
}

void TestSimModule::readRangesAreChecked()
{
    QFETCH(int, start);
    QFETCH(int, quantity);
    QFETCH(Exception, expected);
    // Reads need no unlock, so a fresh module is enough.
    QCOMPARE(Module().checkRead(static_cast<uint16_t>(start), static_cast<uint16_t>(quantity)), expected);
}

void TestSimModule::temperatureStatusFollowsWarningsMaskAndMode_data()
{
    // Every channel reads 25.0 degC against warnings of 25.0 degC unless the row says so.
    QTest::addColumn<int>("mode");
    // Temperatures are in tenths of a degree, so 250 is 25.0 degC. Channel n sets bit n-1 of the
    // status: channel 5 is 0x0010, channel 9 is 0x0100 and channel 16 is 0x8000.
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("channel");       // the channel whose temperature differs
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("channelWarning"); // its own warning, or 0 to keep 25.0
    QTest::addColumn<int>("expected");

    QTest::newRow("mode 2, channel 1 above") << 2 << 0xFFFF << 1 << 251 << 0 << 0x0001;
    // With mode 2 the reading must be strictly above the warning, so 250 against 250 raises
    // nothing.
    QTest::newRow("mode 2, equal is not above") << 2 << 0xFFFF << 1 << 250 << 0 << 0x0000;
    QTest::newRow("mode 3, channel 16 above") << 3 << 0xFFFF << 16 << 300 << 0 << 0x8000;
    QTest::newRow("mode 2, channel below") << 2 << 0xFFFF << 5 << 100 << 0 << 0x0000;
    // Modes 2 and 3 alarm above the warning, modes 4 and 5 below it, and modes 0 and 1 never
    // alarm, as the rows below show.
    QTest::newRow("mode 4, channel below") << 4 << 0xFFFF << 5 << 100 << 0 << 0x0010;
    QTest::newRow("mode 5, negative below") << 5 << 0xFFFF << 9 << -55 << 0 << 0x0100;
    // Mask 0xFFFE clears bit 0, so channel 1 at 30.0 degC stays quiet even though it is above the
    // warning.
    QTest::newRow("mode 2, masked out") << 2 << 0xFFFE << 1 << 300 << 0 << 0x0000;
    QTest::newRow("mode 2, only channel 9 in mask") << 2 << 0x0100 << 9 << 300 << 0 << 0x0100;
    QTest::newRow("mode 0 raises nothing") << 0 << 0xFFFF << 1 << 300 << 0 << 0x0000;
    QTest::newRow("mode 1 raises nothing") << 1 << 0xFFFF << 1 << 300 << 0 << 0x0000;
    // The per-channel warning replaces the common one: 22.0 degC is above its own 20.0 degC, so
    // bit 6 (0x0040) is set for channel 7.
    QTest::newRow("own warning below the reading") << 2 << 0xFFFF << 7 << 220 << 200 << 0x0040;
    QTest::newRow("own warning above the reading") << 2 << 0xFFFF << 7 << 300 << 350 << 0x0000;
}

void TestSimModule::temperatureStatusFollowsWarningsMaskAndMode()
{
    QFETCH(int, mode);
    QFETCH(int, mask);
    QFETCH(int, channel);
    QFETCH(int, temperature);
    QFETCH(int, channelWarning);
    QFETCH(int, expected);

    Module m = unlockedModule(250);
    // Mode and mask are parameters, which is why the module comes from unlockedModule.
    QCOMPARE(m.writeRegister(reg::TempAlarmMode, static_cast<uint16_t>(mode), kNow), NoException);
    QCOMPARE(m.writeRegister(reg::TempAlarmMask, static_cast<uint16_t>(mask), kNow), NoException);
    // A zero channelWarning skips the write, so that channel keeps the 25.0 degC it received from
    // the common warning.
    if (channelWarning)
        QCOMPARE(m.writeRegister(reg::channelWarn(channel), static_cast<uint16_t>(channelWarning), kNow), NoException);
    setTemperature(m, channel, static_cast<int16_t>(temperature));
    // The status is read straight after setMeasurements, with no tick between them, so the status
    // already reflects the new readings.
    QCOMPARE(m.reg(reg::TempAlarmStatus), expected);
    // A valid channel reports its measurement unchanged, including negative values such as -55.
    QCOMPARE(static_cast<int16_t>(m.reg(reg::temperature(channel))), temperature);
}

void TestSimModule::defaultWarningTemperatureIsHandedToEveryChannel()
{
    // All sixteen channels read 26.0 degC against 25.0 degC in the factory mode 2 with a full
    // mask, so every bit is set: 0xFFFF.
    Module m = unlockedModule(260);
    QCOMPARE(m.reg(reg::TempAlarmStatus), 0xFFFF);
    QCOMPARE(m.writeRegister(reg::channelWarn(3), 270, kNow), NoException);
    // Channel 3's own warning of 27.0 degC is no longer exceeded, so only bit 2 clears: 0xFFFF
    // minus 0x0004 gives 0xFFFB.
    QCOMPARE(m.reg(reg::TempAlarmStatus), 0xFFFB);

    // Writing the common warning overwrites every per-channel warning, including channel 3's own
    // 27.0 degC. At 26.5 degC no channel is above it, so the status drops to 0.
    QCOMPARE(m.writeRegister(reg::WarnTemperature, 265, kNow), NoException);
    QCOMPARE(m.reg(reg::channelWarn(3)), 265);
    QCOMPARE(m.reg(reg::channelWarn(16)), 265);
    QCOMPARE(m.reg(reg::TempAlarmStatus), 0x0000);
}

void TestSimModule::invalidChannelReportsRegister18AndRaisesNoAlarm()
{
    // Every channel reads 30.0 degC, above the 25.0 degC default, so all channels would alarm.
    Module m = unlockedModule(300);
    // Mask 0x0005 marks channels 1 and 3 invalid. They report register 18 instead of their
    // reading, and their alarm bits clear: 0xFFFF with 0x0005 removed is 0xFFFA.
    m.setInvalidChannels(0x0005);
    QCOMPARE(static_cast<int16_t>(m.reg(reg::temperature(1))), -1000);
    QCOMPARE(static_cast<int16_t>(m.reg(reg::temperature(3))), -1000);
    QCOMPARE(static_cast<int16_t>(m.reg(reg::temperature(2))), 300);
    QCOMPARE(m.reg(reg::TempAlarmStatus), 0xFFFA);

    // The report follows a new invalid-temperature value.
    QCOMPARE(m.writeRegister(reg::InvalidTemperature, static_cast<uint16_t>(-999), kNow), NoException);
    // The invalid channel reports the new register 18 value at once, without new measurements
    // being set.
    QCOMPARE(static_cast<int16_t>(m.reg(reg::temperature(1))), -999);
}

void TestSimModule::analogStatusFollowsLimitsAndMask_data()
{
    // Every channel reads 12000 against limits 20000/4000 unless the row says so.
    QTest::addColumn<int>("mask");
    // Analog bit n-1 in the low byte marks any alarm on channel n. The same bit in the high byte
    // also marks that the value is below its lower limit. That is why channel 1 low is 0x0101 and
    // channel 8 low is 0x8080.
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("expected");

    QTest::newRow("channel 1 high") << 0xFF << 1 << 25000 << 20000 << 4000 << 0x0001;
    QTest::newRow("channel 1 low") << 0xFF << 1 << 3000 << 20000 << 4000 << 0x0101;
    QTest::newRow("channel 8 low") << 0xFF << 8 << 100 << 20000 << 4000 << 0x8080;
    QTest::newRow("channel 8 high") << 0xFF << 8 << 20001 << 20000 << 4000 << 0x0080;
    // The limits are inclusive, so values exactly on either limit raise nothing.
    QTest::newRow("on the upper limit") << 0xFF << 2 << 20000 << 20000 << 4000 << 0x0000;
    QTest::newRow("on the lower limit") << 0xFF << 2 << 4000 << 20000 << 4000 << 0x0000;
    QTest::newRow("masked out") << 0xFE << 1 << 25000 << 20000 << 4000 << 0x0000;
    // The lower limit is signed: -600 is below -500, so channel 4 raises 0x0808.
    QTest::newRow("signed lower limit") << 0xFF << 4 << -600 << 1000 << -500 << 0x0808;
    // Channel 6 reads the common 12000. It alarms only because its own upper limit was lowered to
    // 11000.
    QTest::newRow("own limits of channel 6") << 0xFF << 6 << 12000 << 11000 << 4000 << 0x0020;
}

void TestSimModule::analogStatusFollowsLimitsAndMask()
{
    QFETCH(int, mask);
    QFETCH(int, channel);
    QFETCH(int, value);
    QFETCH(int, upper);
    QFETCH(int, lower);
    QFETCH(int, expected);

    Module m = unlockedModule();
    QCOMPARE(m.writeRegister(reg::AnalogAlarmMask, static_cast<uint16_t>(mask), kNow), NoException);
    // Negative limits travel as their 16-bit pattern, so the unsigned cast keeps -500 intact.
    QCOMPARE(m.writeRegister(reg::analogUpper(channel), static_cast<uint16_t>(upper), kNow), NoException);
    QCOMPARE(m.writeRegister(reg::analogLower(channel), static_cast<uint16_t>(lower), kNow), NoException);
    setAnalog(m, channel, static_cast<int16_t>(value));
    QCOMPARE(m.reg(reg::AnalogAlarmStatus), expected);
    // Analog values are reported signed, as the -600 row needs.
    QCOMPARE(static_cast<int16_t>(m.reg(reg::analogValue(channel))), value);
}

void TestSimModule::relayCoilsShowInRegister31()
{
    Module m;
    // Relay n shows as bit n-1 of register 31. Relays 1 and 3 together give 0x0005. The writeCoil
    // results are not checked here, because coilWritesWorkWhileLocked covers them.
    QCOMPARE(m.reg(reg::RelayStatus), 0);
    m.writeCoil(coil::relay(1), true);
    QCOMPARE(m.reg(reg::RelayStatus), 0x0001);
    m.writeCoil(coil::relay(3), true);
    QCOMPARE(m.reg(reg::RelayStatus), 0x0005);
    m.writeCoil(coil::relay(1), false);
    QCOMPARE(m.reg(reg::RelayStatus), 0x0004);
    m.writeCoil(coil::relay(3), true); // switching on twice changes nothing
    QCOMPARE(m.reg(reg::RelayStatus), 0x0004);
}

void TestSimModule::inputTypeCoilsShowInRegister5()
{
    // Unlocked only because of the register 5 write further down; the coil writes themselves need
    // no unlock.
    Module m = unlockedModule();
    m.writeCoil(coil::inputType(2), true);
    // Input-type coil n is bit n-1 of register 5: coil 2 gives 0x0002 and coil 6 adds 0x0020.
    QCOMPARE(m.reg(reg::AnalogInputMode), 0x0002);
    m.writeCoil(coil::inputType(6), true);
    QCOMPARE(m.reg(reg::AnalogInputMode), 0x0022);
    m.writeCoil(coil::inputType(2), false);
    QCOMPARE(m.reg(reg::AnalogInputMode), 0x0020);

    // Register 5 and the coils are one setting.
    QCOMPARE(m.writeRegister(reg::AnalogInputMode, 0x0009, kNow), NoException);
    // 0x0009 sets bits 0 and 3, so coils 1 and 4 read true and coil 6 reads false.
    QVERIFY(m.coil(coil::inputType(4)));
    QVERIFY(!m.coil(coil::inputType(6)));
    m.writeCoil(coil::inputType(5), true);
    // A later coil write builds on the value written to register 5: 0x0009 plus bit 4 for coil 5
    // gives 0x0019.
    QCOMPARE(m.reg(reg::AnalogInputMode), 0x0019);
}

void TestSimModule::unknownCoilsAreOutsideTheMap_data()
{
    QTest::addColumn<int>("address");
    // Each address sits just outside one of the two coil blocks, or far beyond both.
    QTest::newRow("below the input types") << 56;
    QTest::newRow("after the input types") << 62;
    QTest::newRow("below the relays") << 79;
    QTest::newRow("after the relays") << 83;
    QTest::newRow("far away") << 0x1000;
}

void TestSimModule::unknownCoilsAreOutsideTheMap()
{
    QFETCH(int, address);
    Module m;
    const auto before = m.registers();
    // A refused coil write must leave every register unchanged, including registers 5 and 31,
    // which mirror the coils.
    QCOMPARE(m.writeCoil(static_cast<uint16_t>(address), true), IllegalDataAddress);
    QVERIFY(m.registers() == before);
}

void TestSimModule::powerUpSettingsShowInTheCommunicationWord_data()
{
    // The address is in the high byte of the communication word, and a rate code and parity bits
    // are in the low byte. BaudHundreds holds the rate divided by 100.
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("hundreds");
    QTest::newRow("factory") << 1 << 9600 << int(Parity::None) << 0x0104 << 96;
    // Address 247 goes into the high byte (247 * 256), and 1200 baud is code 1.
    QTest::newRow("247 at 1200") << 247 << 1200 << int(Parity::None) << (247 * 256 + 1) << 12;
    // 57600 and 115200 use code 7, and their rate is read from BaudHundreds (576 or 1152).
    QTest::newRow("57600 odd") << 1 << 57600 << int(Parity::Odd) << (0x0107 | commbits::ParityOdd) << 576;
    QTest::newRow("19200 even") << 5 << 19200 << int(Parity::Even) << (0x0506 | commbits::ParityEven) << 192;
    QTest::newRow("115200") << 2 << 115200 << int(Parity::None) << 0x0207 << 1152;
}

void TestSimModule::powerUpSettingsShowInTheCommunicationWord()
{
    QFETCH(int, address);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, word);
    QFETCH(int, hundreds);
    // LineSettings is address, baud, parity in that order.
    const LineSettings line{address, baud, static_cast<Parity>(parity)};
    const Module m(line);
    QCOMPARE(m.reg(reg::CommWord), word);
    QCOMPARE(m.reg(reg::BaudHundreds), hundreds);
    QVERIFY(m.line() == line);
    // Power-up settings are already in effect, so there is nothing waiting for a restart.
    QVERIFY(!m.restartPending());

    // velt reads the word back as the same settings.
    const CommWordIn in = decodeCommWord(static_cast<uint16_t>(word), static_cast<uint16_t>(hundreds), 3);
    QCOMPARE(in.address, address);
    QCOMPARE(baudRateOfPosition(in.baudPosition), baud);
    // The parity position is compared with the Parity enum's integer value, so the enum order must
    // match the positions velt uses.
    QCOMPARE(in.parityPosition, parity);
}

void TestSimModule::communicationWordTakesEffectAtOnceWithoutRestartBit_data()
{
    QTest::addColumn<int>("hundreds");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    // The words velt writes (encodeCommWord) for a few choices.
    const auto written = [](int address, int position, int parity) {
        return encodeCommWord(address, position, parity, false, 0x0104, 96);
    };
    const CommWordOut a = written(2, 5, 2);
    QTest::newRow("address 2, 19200, even") << int(a.baudHundreds) << int(a.word) << 2 << 19200 << int(Parity::Even);
    const CommWordOut b = written(247, 7, 1);
    QTest::newRow("address 247, 57600, odd") << int(b.baudHundreds) << int(b.word) << 247 << 57600 << int(Parity::Odd);
    const CommWordOut c = written(1, 0, 0);
    QTest::newRow("address 1, 1200") << int(c.baudHundreds) << int(c.word) << 1 << 1200 << int(Parity::None);
    // A word with code 0 means 9600 baud; its high byte 0x03 selects address 3.
    QTest::newRow("code 0 is 9600") << 96 << 0x0300 << 3 << 9600 << int(Parity::None);
    // Code 7 takes the rate from register 17: 384 hundreds is 38400 baud.
    QTest::newRow("code 7 takes register 17") << 384 << 0x0107 << 1 << 38400 << int(Parity::None);
}

void TestSimModule::communicationWordTakesEffectAtOnceWithoutRestartBit()
{
    QFETCH(int, hundreds);
    QFETCH(int, word);
    QFETCH(int, address);
    QFETCH(int, baud);
    QFETCH(int, parity);
    Module m = unlockedModule();
    // Register 17 is written first, so a code-7 word finds its rate already in place when the word
    // arrives.
    QCOMPARE(m.writeRegister(reg::BaudHundreds, static_cast<uint16_t>(hundreds), kNow), NoException);
    QVERIFY(m.line() == LineSettings{}); // register 17 alone changes nothing yet
    QCOMPARE(m.writeRegister(reg::CommWord, static_cast<uint16_t>(word), kNow), NoException);
    // Without a restart bit, the new address, rate and parity apply as soon as the word is
    // written.
    QVERIFY(m.line() == (LineSettings{address, baud, static_cast<Parity>(parity)}));
    QVERIFY(!m.restartPending());
    // The register keeps the word exactly as written.
    QCOMPARE(m.reg(reg::CommWord), word);
}

void TestSimModule::communicationWordWithRestartBitWaitsForARestart_data()
{
    QTest::addColumn<int>("restartBit");
    // The restart bit is recognised in either bit 6 or bit 7.
    QTest::newRow("bit 6, as velt writes it") << int(commbits::RestartWrite);
    QTest::newRow("bit 7") << 0x80;
}

void TestSimModule::communicationWordWithRestartBitWaitsForARestart()
{
    QFETCH(int, restartBit);
    Module m = unlockedModule();
    QCOMPARE(m.writeRegister(reg::BaudHundreds, 48, kNow), NoException);
    // 0x0903 names address 9 in the high byte. After the restart the line runs at 4800 baud with
    // no parity.
    QCOMPARE(m.writeRegister(reg::CommWord, static_cast<uint16_t>(0x0903 | restartBit), kNow), NoException);
    // With a restart bit, the line stays on its old settings until restart. This is how the answer
    // to this very write still goes out on the old settings.
    QVERIFY(m.line() == LineSettings{});
    QVERIFY(m.restartPending());
    m.restart();
    QVERIFY(m.line() == (LineSettings{9, 4800, Parity::None}));
    QVERIFY(!m.restartPending());
}

void TestSimModule::factoryPairRestoresTheDefaults()
{
    const LineSettings powerUp{5, 19200, Parity::Even};
    // A module powered up on a non-factory line, so the test can show that the factory link
    // settings do not apply before a restart.
    Module m = unlockedModule(250, 12000, powerUp);
    m.writeRegister(reg::WarnTemperature, 400, kNow);
    m.writeRegister(reg::analogUpper(2), 15000, kNow);
    m.writeRegister(reg::TempAlarmMode, 4, kNow);
    m.writeCoil(coil::relay(2), true);
    // One tick takes the countdown from 60 to 59. The check further down then shows that the
    // factory pair leaves the countdown alone.
    m.secondTick();

    QCOMPARE(m.writeRegister(reg::ModelNumber, kFactoryGuardFirst, kNow), NoException);
    QCOMPARE(m.reg(reg::WarnTemperature), 400); // the first value alone restores nothing
    // Guard values are not stored; register 0 keeps the model number.
    QCOMPARE(m.reg(reg::ModelNumber), kModelNumber);
    // The second value arrives 0.3 s after the first, well inside the factory window.
    QCOMPARE(m.writeRegister(reg::ModelNumber, kFactoryGuardSecond, kNow + 0.3), NoException);

    QCOMPARE(m.reg(reg::WarnTemperature), 250);
    QCOMPARE(m.reg(reg::channelWarn(1)), 250);
    QCOMPARE(m.reg(reg::analogUpper(2)), 20000);
    QCOMPARE(m.reg(reg::TempAlarmMode), 2);
    QCOMPARE(m.reg(reg::ModelNumber), kModelNumber);
    QCOMPARE(m.reg(reg::ProtectionCountdown), 59); // still unlocked
    // Relay 2 is still on. Coils are outputs, so the factory pair leaves them unchanged.
    QCOMPARE(m.reg(reg::RelayStatus), 0x0002);     // outputs are not parameters
    // The factory link settings wait for a restart, so the answer still reaches velt.
    QCOMPARE(m.reg(reg::CommWord), 0x0104);
    QVERIFY(m.line() == powerUp);
    QVERIFY(m.restartPending());
    m.restart();
    QVERIFY(m.line() == LineSettings{});
}

void TestSimModule::factoryPairIsRefusedOutOfOrderOrTooSlow_data()
{
    // Each row is a sequence of register 0 writes at offsets from kNow, the exception answered to
    // the last write, and whether the parameters came back.
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<int>("lastException");
    QTest::addColumn<bool>("restored");

    QTest::newRow("second alone") << QList<int>{kFactoryGuardSecond} << QList<double>{0} << int(IllegalDataValue)
                                  << false;
    // The first guard written after the second one is accepted, but it only opens a new pair that
    // is never completed, so nothing is restored.
    QTest::newRow("reversed") << QList<int>{kFactoryGuardSecond, kFactoryGuardFirst} << QList<double>{0, 1}
                              << int(NoException) << false;
    QTest::newRow("second too late") << QList<int>{kFactoryGuardFirst, kFactoryGuardSecond}
                                     << QList<double>{0, kFactoryWindowSeconds + 0.5} << int(IllegalDataValue)
                                     << false;
    // Any other value written to register 0 between the two guards breaks the pair, so the second
    // guard is refused.
    QTest::newRow("another value between") << QList<int>{kFactoryGuardFirst, 1, kFactoryGuardSecond}
                                           << QList<double>{0, 0.1, 0.2} << int(IllegalDataValue) << false;
    // After a completed pair, a repeated second guard is refused. The restore from the first pair
    // still stands.
    QTest::newRow("second again after a pair") << QList<int>{kFactoryGuardFirst, kFactoryGuardSecond, kFactoryGuardSecond}
                                               << QList<double>{0, 0.1, 0.2} << int(IllegalDataValue) << true;
}

void TestSimModule::factoryPairIsRefusedOutOfOrderOrTooSlow()
{
    QFETCH(QList<int>, values);
    QFETCH(QList<double>, times);
    QFETCH(int, lastException);
    QFETCH(bool, restored);
    Module m = unlockedModule();
    // NtcB is moved off its factory 3950 as a marker: it reads 3950 again only if a restore
    // happened.
    m.writeRegister(reg::NtcB, 3435, kNow);
    Exception last = NoException;
    for (qsizetype i = 0; i < values.size(); ++i)
        last = m.writeRegister(reg::ModelNumber, static_cast<uint16_t>(values[i]), kNow + times[i]);
    QCOMPARE(int(last), lastException);
    QCOMPARE(m.reg(reg::NtcB), restored ? 3950 : 3435);
    QCOMPARE(m.reg(reg::ModelNumber), kModelNumber);
}

QTEST_APPLESS_MAIN(TestSimModule)
#include "tst_simmodule.moc"
