/*
 * Maps baud positions to rates, packs and unpacks the communication word (register 16, with the
 * rate in hundreds in register 17), and builds the strings the windows show. All printf-style text
 * goes through a 128-byte snprintf helper that truncates longer output. The texts a window shows
 * pass through an optional process-wide translator set by setTextTranslator.
 */
#include "link/registers.h"

// Marks the texts the windows show for lupdate (context "velt"); this file stays free of Qt.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

#include <cstdio>

namespace velt::link {

const char* const kInvalidTemperatureText = QT_TRANSLATE_NOOP("velt", "无效 ");
const char* const kBlankValueText = "- ";
const char* const kBlankMarkText = " ";

int baudRateOfPosition(int position)
{
    if (position < 0 || position >= kBaudPositions)
        return 0;
    return kBaudRates[static_cast<std::size_t>(position)];
}

CommWordOut encodeCommWord(int address, std::optional<int> baudPosition, int parityPosition, bool restart,
                           uint16_t currentWord, uint16_t currentBaudHundreds)
{
    CommWordOut out{currentWord, currentBaudHundreds};
    if (baudPosition && *baudPosition >= 0 && *baudPosition < kBaudPositions) {
        const auto p = static_cast<std::size_t>(*baudPosition);
        out.baudHundreds = kBaudHundreds[p];
        // Example: address 5 at position 3 gives (5 << 8) + 4 = 0x0504 and 96 in register 17.
        // Positions 6 to 8 all write code 7, so only register 17 tells them apart.
        out.word = static_cast<uint16_t>((address << commbits::AddressShift) + kBaudCodes[p]);
    }
    // Bits are only ORed in, never cleared: on the path without a baud position, restart and
    // parity bits already set in currentWord stay set. Adding restart and odd parity to 0x0504
    // gives 0x054C.
    if (restart)
        out.word |= commbits::RestartWrite;
    if (parityPosition == 1)
        out.word |= commbits::ParityOdd;
    else if (parityPosition == 2)
        out.word |= commbits::ParityEven;
    return out;
}

CommWordIn decodeCommWord(uint16_t word, uint16_t baudHundreds, int currentBaudPosition)
{
    CommWordIn in{};
    // The address is the whole high byte.
    in.address = word >> commbits::AddressShift;
    in.parityPosition = (word & commbits::ParityMask) >> commbits::ParityShift;
    in.restart = (word & commbits::RestartRead) != 0;
    const int code = word & commbits::BaudCodeMask;
    // Codes 1 to 6 map straight to positions 0 to 5, and code 0 counts as 9600. Code 7 is resolved
    // by looking up register 17: for example, 576 gives position 7. A value not in the table keeps
    // currentBaudPosition.
    if (code >= 1 && code <= 6) {
        in.baudPosition = code - 1;
    } else if (code == 0) {
        in.baudPosition = 3; // 9600
    } else {
        in.baudPosition = currentBaudPosition;
        for (int p = 0; p < kBaudPositions; ++p) {
            if (kBaudHundreds[static_cast<std::size_t>(p)] == baudHundreds) {
                in.baudPosition = p;
                break;
            }
        }
    }
    return in;
}

namespace {

template <typename... Args>
std::string format(const char* pattern, Args... args)
{
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    if (n < 0)
        return {};
    // snprintf returns the length it would have written; an output of 200 characters is cut to the
    // 127 that fit before the terminator.
    return std::string(buffer, static_cast<std::size_t>(n < static_cast<int>(sizeof buffer) ? n : sizeof buffer - 1));
}

// Stays null until setTextTranslator is called; while null, texts are returned as written.
TextTranslator g_translator = nullptr;

// A window text in the installed language; without a translator (velt-cli) as written.
std::string translated(const char* source) { return g_translator ? g_translator(source) : std::string(source); }

} // namespace

void setTextTranslator(TextTranslator translator) { g_translator = translator; }

// For example, -123 tenths gives "-12.3 ".
std::string formatTemperature(int16_t tenths) { return format("%.1f ", tenths / 10.0); }

// For example, 1234 thousandths gives "1.234 ".
std::string formatAnalog(int16_t thousandths) { return format("%.3f ", thousandths / 1000.0); }

std::string temperatureMark(bool enabled, bool high)
{
    // The padding keeps H in the same column whether or not the star is shown.
    if (enabled && high)
        return " *  H";
    if (enabled)
        return " *";
    if (high)
        return "    H";
    return " ";
}

std::string analogMark(bool enabled, bool inAlarm, bool low)
{
    // Outside an alarm only the enable star shows; in an alarm, low picks L over H.
    if (!inAlarm)
        return enabled ? "*" : " ";
    if (enabled)
        return low ? "* L" : "* H";
    return low ? "  L" : "  H";
}

// For example, channel 3 with register 34 gives " 3  (0x22)".
std::string rowLabel(int channel, int reg) { return format("%2d  (0x%X)", channel, reg); }

std::string trafficText(uint32_t tx, uint32_t rx, uint32_t timeouts)
{
    // The translated text is the format itself, so a translation must keep the three %-6d fields
    // in order.
    return format(translated(QT_TRANSLATE_NOOP("velt", "发送:%-6d \r\n收到:%-6d \r\n超时:%-6d")).c_str(), static_cast<int>(tx), static_cast<int>(rx),
                  static_cast<int>(timeouts));
}

std::string legendText(std::optional<int16_t> warnTemperature)
{
    if (!warnTemperature)
        return translated(QT_TRANSLATE_NOOP("velt", "温度刻度0.1℃     *代表报警使能     H代表超过报警温度"));
    // The warning temperature is in tenths, so 850 prints as 85.0.
    return format(translated(QT_TRANSLATE_NOOP("velt", "温度刻度0.1℃     *代表报警使能     H代表超过%.1f ℃")).c_str(), *warnTemperature / 10.0);
}

std::string modelText(std::span<const uint16_t, 7> registers)
{
    std::string text;
    for (uint16_t value : registers) {
        for (uint8_t byte : {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)}) {
            // A zero byte ends the whole text, even when it is the low byte of a register.
            if (byte == 0)
                return text;
            // Each byte is one 8-bit character; bytes above 0x7F are kept as Latin-1 characters.
            if (byte < 0x80) {
                text.push_back(static_cast<char>(byte));
            } else {
                // Two-byte UTF-8 form of the same code point: 0xE9 becomes 0xC3 0xA9.
                text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
                text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
            }
        }
    }
    // Reached when none of the 14 bytes is zero.
    return text;
}

std::string modelLine(const std::string& text, int number)
{
    // For example, text "AB" with number 2 gives the translated prefix followed by "AB-2\r\n".
    return translated(QT_TRANSLATE_NOOP("velt", "型号:")) + text + "-" + std::to_string(number) + "\r\n";
}

} // namespace velt::link
