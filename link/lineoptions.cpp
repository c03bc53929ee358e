/*
 * Reads and describes the serial-line options that each program (velt, velt-cli, velt-sim) takes
 * on its command line: device, rate, parity and module address. Each program's ProgramLine fixes
 * which rate positions it offers, how parity may be spelled, how numbers are read and whether an
 * address always goes through the list parser. readLineValue uses that record to turn one option's
 * text into a LineValue, which carries a fault when the text does not read. The help builders walk
 * kLineOptions for the program and fill each entry's placeholders with its rate list and the
 * endpoint help.
 */
#include "link/lineoptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "link/addresslist.h"

namespace velt::link {

namespace {

// velt offers only the listed rate positions and reads numbers as Decimal; velt-cli offers every
// position and also takes hex; velt-sim reads numbers strictly and sends every address through the
// list path unless it is a short hex.
constexpr ProgramLine kVeltLine{kListedBaudPositions, {true, false}, ", ", NumberSyntax::Decimal, false};
constexpr ProgramLine kCliLine{kBaudPositions, {true, true}, " ", NumberSyntax::DecimalOrHex, false};
constexpr ProgramLine kSimLine{kBaudPositions, {false, false}, ", ", NumberSyntax::Strict, true};

struct ParityWord {
    const char* word;
    char letter;
};
// Both parity functions index this table by parity position, so its order must match kParityNone
// through kParityEven.
constexpr ParityWord kParityWords[] = {{"none", 'n'}, {"odd", 'o'}, {"even", 'e'}};

} // namespace

const char* parityName(int position)
{
    // A negative position or one past even gives "unknown" instead of reading past the table.
    if (position < 0 || position > kParityEven)
        return "unknown";
    return kParityWords[position].word;
}

std::optional<int> parityOfName(std::string_view text, ParitySpelling spelling)
{
    std::string t(text);
    // With anyCase, "ODD" matches "odd"; without it only lower case does. With letters, a lone "e"
    // also names even.
    if (spelling.anyCase)
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (int p = kParityNone; p <= kParityEven; ++p) {
        if (t == kParityWords[p].word || (spelling.letters && t.size() == 1 && t[0] == kParityWords[p].letter))
            return p;
    }
    return std::nullopt;
}

std::optional<int> baudPositionOfRate(long long rate, int positions)
{
    // Rates past the program's positions are refused even when the table holds them.
    for (int p = 0; p < std::min(positions, kBaudPositions); ++p)
        if (kBaudRates[static_cast<std::size_t>(p)] == rate)
            return p;
    return std::nullopt;
}

std::string rateList(int positions, const char* separator)
{
    std::string list;
    for (int p = 0; p < std::min(positions, kBaudPositions); ++p) {
        if (p > 0)
            list += separator;
        list += std::to_string(kBaudRates[static_cast<std::size_t>(p)]);
    }
    return list;
}

double wireTimeMs(int bytes, int baud, bool parity)
{
    if (baud <= 0)
        return 0.0;
    // Milliseconds the bytes take on the wire. A rate of zero or less gives 0 instead of dividing
    // by zero.
    return 1000.0 * bytes * bitsPerByte(parity) / baud;
}

const ProgramLine& programLine(Program program)
{
    switch (program) {
    case Program::Velt: return kVeltLine;
    case Program::Cli: return kCliLine;
    case Program::Sim: return kSimLine;
    }
    // Reached only for a value outside the enum; falls back to velt-cli's line.
    return kCliLine;
}

std::optional<LineOption> lineOptionOf(Program program, std::string_view name)
{
    for (const LineOptionEntry& entry : kLineOptions)
        if (entry.program == program && name == entry.name)
            return entry.option;
    return std::nullopt;
}

std::optional<long long> readNumber(std::string_view text, NumberSyntax syntax)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    // Decimal trims blanks on both sides and takes a + or -. DecimalOrHex takes a "0x" prefix as
    // base 16, and otherwise only a leading '-', as Strict does. So " +42 " reads 42 as Decimal,
    // but fails as Strict because blanks are not digits.
    int base = 10;
    bool negative = false;
    if (syntax == NumberSyntax::Decimal) {
        while (!text.empty() && isBlank(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && isBlank(text.back()))
            text.remove_suffix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
    } else if (syntax == NumberSyntax::DecimalOrHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
        if (text.size() > 15)
            return std::nullopt;
    } else if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Digits only: from_chars would take a sign of its own.
    const auto digit = [base](unsigned char c) { return base == 16 ? std::isxdigit(c) != 0 : std::isdigit(c) != 0; };
    // At most 18 decimal digits stay below 10^18, within long long. Hex was capped at 15 digits
    // above.
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), digit))
        return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}

namespace {

bool isAddressRange(std::string_view text)
{
    const std::size_t dash = text.find('-');
    const auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // "3-7" is a range; "-5" and "3-" are not, because both sides need digits.
    return dash != std::string_view::npos && digits(text.substr(0, dash)) && digits(text.substr(dash + 1));
}

// velt-sim's one address in hex, "0x05", as velt-cli takes it.
std::optional<long long> shortHex(std::string_view text)
{
    // One to four hex digits after "0x". The end check refuses "0x5g", where from_chars stops
    // early.
    if (text.size() < 3 || text.size() > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

LineValue readLineValue(Program program, LineOption option, std::string_view text)
{
    const ProgramLine& line = programLine(program);
    LineValue v;
    switch (option) {
    case LineOption::Device:
        // The device text is not checked here; the returned value has no fault.
        break;
    case LineOption::Baud: {
        const std::optional<long long> rate = readNumber(text, line.numbers);
        const std::optional<int> position = rate ? baudPositionOfRate(*rate, line.baudPositions) : std::nullopt;
        if (!position) {
            v.fault = LineValue::Fault::Rate;
            break;
        }
        // The rate is kept as given, and the position is its index in the program's rate table.
        v.baud = static_cast<int>(*rate);
        v.baudPosition = *position;
        break;
    }
    case LineOption::Parity:
        v.parity = parityOfName(text, line.parity).value_or(-1);
        if (v.parity < 0)
            v.fault = LineValue::Fault::Parity;
        break;
    case LineOption::Address: {
        // For velt-sim, "0x05" reads as the single address 5, while "5" goes to the list parser.
        // For velt-cli, "1-3" or "1,2" go to the list parser and "0x05" reads as one hex number.
        const std::optional<long long> hex = line.addressAlwaysList ? shortHex(text) : std::nullopt;
        if (hex || (!line.addressAlwaysList && text.find(',') == std::string_view::npos && !isAddressRange(text))) {
            const std::optional<long long> address = hex ? hex : readNumber(text, line.numbers);
            if (!address || !isModuleAddress(*address)) {
                v.fault = LineValue::Fault::Address;
                break;
            }
            v.addresses = {static_cast<int>(*address)};
            break;
        }
        if (!parseAddressList(std::string(text), v.addresses, v.why)) {
            // On a failed list no addresses are kept, but v.why keeps the parser's reason.
            v.addresses.clear();
            v.fault = LineValue::Fault::AddressList;
        }
        break;
    }
    }
    return v;
}

std::string endpointHelp()
{
    return "a network endpoint: tcp://HOST[:PORT], a Modbus TCP\n"
           "gateway (port 502 by default), or rtu+tcp://HOST:PORT,\n"
           "a transparent serial server (RTU frames through TCP);\n"
           "HOST a name, an IPv4 or a bracketed IPv6 address\n"
           "(tcp://[fe80::1%eth0]); rate and parity do not apply\n"
           "to an endpoint";
}

namespace {

void appendEntryHelp(std::string& out, const LineOptionEntry& entry, int column)
{
    const ProgramLine& line = programLine(entry.program);
    std::string help = entry.help;
    // Only the first occurrence of each placeholder is replaced.
    const auto fill = [&help](std::string_view key, const std::string& with) {
        if (const std::size_t at = help.find(key); at != std::string::npos)
            help.replace(at, key.size(), with);
    };
    fill("{rates}", rateList(line.baudPositions, " "));
    fill("{endpoints}", endpointHelp());

    std::string head = std::string("  ") + entry.name + " " + entry.value;
    const std::string indent(static_cast<std::size_t>(column), ' ');
    // With column 24, "  --baud RATE" is 13 characters, and 13 + 2 fits, so it is padded to column
    // 24 and the help follows on the same line. A longer head gets its own line, and the help
    // starts on the next line at the indent.
    if (static_cast<int>(head.size()) + 2 > column) {
        out += head + "\n";
        head = indent;
    } else {
        head.resize(static_cast<std::size_t>(column), ' ');
    }
    std::size_t start = 0;
    // The `<=` test writes one line even for empty help, and a trailing '\n' adds an empty
    // indented line.
    while (start <= help.size()) {
        const std::size_t end = std::min(help.find('\n', start), help.size());
        out += (start == 0 ? head : indent) + help.substr(start, end - start) + "\n";
        start = end + 1;
    }
}

} // namespace

// Entries come out in kLineOptions order; an option the program does not list gives an empty
// string.
std::string lineOptionHelp(Program program, LineOption option, int column)
{
    std::string out;
    for (const LineOptionEntry& entry : kLineOptions)
        if (entry.program == program && entry.option == option)
            appendEntryHelp(out, entry, column);
    return out;
}

std::string lineOptionsHelp(Program program, int column)
{
    std::string out;
    for (const LineOptionEntry& entry : kLineOptions)
        if (entry.program == program)
            appendEntryHelp(out, entry, column);
    return out;
}

} // namespace velt::link
