// The module's register and coil map, the shared mirrors of module registers, the
// communication word and the display conversions. Pure C++, no Qt.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velt::link {

// ---- Registers (0-based protocol addresses) ----
namespace reg {
constexpr uint16_t ModelNumber = 0;          // also takes the factory-defaults guard values
constexpr uint16_t ProtectionCountdown = 1;  // writes are accepted only while non-zero
constexpr uint16_t AnalogInputMode = 5;      // bit n-1 set: channel n measures 0-10 V
constexpr uint16_t RelayFunction = 6;
constexpr uint16_t OutOfRangeDelay = 7;
constexpr uint16_t BackToNormalDelay = 8;
constexpr uint16_t TempAlarmOnDelay = 10;
constexpr uint16_t AnalogAlarmMask = 11;
constexpr uint16_t TempAlarmMask = 12;
constexpr uint16_t WarnTemperature = 13;
constexpr uint16_t TempAlarmOffDelay = 14;
constexpr uint16_t TempAlarmMode = 15;
constexpr uint16_t CommWord = 16;
constexpr uint16_t BaudHundreds = 17;
constexpr uint16_t InvalidTemperature = 18;
constexpr uint16_t NtcK = 19;
constexpr uint16_t NtcB = 20;
constexpr uint16_t ModelTextFirst = 22;      // 22..28, 14 bytes, high byte first
constexpr uint16_t ModelTextLast = 28;
constexpr uint16_t AnalogAlarmStatus = 29;
constexpr uint16_t TempAlarmStatus = 30;
constexpr uint16_t RelayStatus = 31;
constexpr uint16_t TemperatureFirst = 32;    // NTC channel n: 31 + n
constexpr uint16_t AnalogValueFirst = 48;    // analog channel n: 47 + n
constexpr uint16_t ChannelWarnFirst = 66;    // NTC channel n: 65 + n
constexpr uint16_t ZeroCalibration = 99;
constexpr uint16_t LastRegister = 105;

constexpr uint16_t temperature(int channel) { return static_cast<uint16_t>(31 + channel); }
constexpr uint16_t analogValue(int channel) { return static_cast<uint16_t>(47 + channel); }
constexpr uint16_t channelWarn(int channel) { return static_cast<uint16_t>(65 + channel); }
constexpr uint16_t analogUpper(int channel) { return static_cast<uint16_t>(80 + 3 * channel); }
constexpr uint16_t analogLower(int channel) { return static_cast<uint16_t>(81 + 3 * channel); }
} // namespace reg

namespace coil {
constexpr uint16_t InputTypeFirst = 57;      // analog channel n (2..6): 55 + n
constexpr uint16_t RelayFirst = 80;          // relay n (1..3): 79 + n
constexpr uint16_t inputType(int channel) { return static_cast<uint16_t>(55 + channel); }
constexpr uint16_t relay(int output) { return static_cast<uint16_t>(79 + output); }
} // namespace coil

constexpr int kTempChannels = 16;
constexpr int kAnalogChannels = 8;
constexpr int kSettableAnalogChannels = 6;
constexpr int kRelayCount = 3;

constexpr uint16_t kZeroCalibrationValue = 0x00FF;

// The factory-defaults command writes these two values to register 0, in this order.
constexpr uint16_t kFactoryGuardFirst = 0xA55A;
constexpr uint16_t kFactoryGuardSecond = 0x5AA5;

// ---- Baud positions (both windows' baud lists; position 8 arises only from a read) ----
constexpr int kBaudPositions = 9;
constexpr int kListedBaudPositions = 8;
constexpr std::array<int, kBaudPositions> kBaudRates{1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};
constexpr std::array<uint16_t, kBaudPositions> kBaudHundreds{12, 24, 48, 96, 144, 192, 384, 576, 1152};
// Baud code written into bits 2..0 of register 16 for each position.
constexpr std::array<uint8_t, kBaudPositions> kBaudCodes{1, 2, 3, 4, 5, 6, 7, 7, 7};

// Rate of a baud position, or 0 when the position is outside the table.
int baudRateOfPosition(int position);

// ---- Register 16, communication word: the one definition of its bits ----
namespace commbits {
constexpr uint16_t AddressShift = 8;
constexpr uint16_t BaudCodeMask = 0x0007;
constexpr uint16_t ParityShift = 3;
constexpr uint16_t ParityMask = 0x0018;   // bits 4..3 read as a number
constexpr uint16_t ParityOdd = 0x0008;    // field value 1
constexpr uint16_t ParityEven = 0x0010;   // field value 2
constexpr uint16_t RestartWrite = 0x0040; // what the tool writes for "restart"
constexpr uint16_t RestartRead = 0x00C0;  // either bit read as "restart"
} // namespace commbits

struct CommWordOut {
    uint16_t word;        // register 16
    uint16_t baudHundreds; // register 17
};

// Packs the communication word. Without a baud position the word starts from `currentWord`
// (address unchanged) and register 17 stays `currentBaudHundreds`; restart and parity bits are
// then added to the old word.
CommWordOut encodeCommWord(int address, std::optional<int> baudPosition, int parityPosition, bool restart,
                           uint16_t currentWord, uint16_t currentBaudHundreds);

struct CommWordIn {
    int address;
    int baudPosition;
    int parityPosition; // 0 none, 1 odd, 2 even, 3 no such entry
    bool restart;
};

CommWordIn decodeCommWord(uint16_t word, uint16_t baudHundreds, int currentBaudPosition);

// ---- Display conversions ----
std::string formatTemperature(int16_t tenths);      // "%.1f "
std::string formatAnalog(int16_t thousandths);      // "%.3f "
std::string temperatureMark(bool enabled, bool high);
std::string analogMark(bool enabled, bool inAlarm, bool low);
std::string rowLabel(int channel, int reg);        // "%2d  (0x%X)"
std::string trafficText(uint32_t tx, uint32_t rx, uint32_t timeouts);
std::string legendText(std::optional<int16_t> warnTemperature);
// Model text of registers 22..28 (14 bytes, high byte first): up to the first zero byte.
std::string modelText(std::span<const uint16_t, 7> registers);
// The texts above that a window shows (traffic counts, legend, model line) pass through this
// hook; the installed language sets it. Without one they stay as written.
using TextTranslator = std::string (*)(const char* source);
void setTextTranslator(TextTranslator translator);

std::string modelLine(const std::string& text, int number); // "型号:%s-%d\r\n"

extern const char* const kInvalidTemperatureText; // "无效 "
extern const char* const kBlankValueText;         // "- "
extern const char* const kBlankMarkText;          // " "

} // namespace velt::link
