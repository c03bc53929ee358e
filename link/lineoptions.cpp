#include "link/lineoptions.h"

#include <algorithm>
#include <cctype>

namespace velt::link {

namespace {

constexpr ProgramLine kVeltLine{kListedBaudPositions, {true, false}, ", "};
constexpr ProgramLine kCliLine{kBaudPositions, {true, true}, " "};
constexpr ProgramLine kSimLine{kBaudPositions, {false, false}, ", "};

struct ParityWord {
    const char* word;
    char letter;
};
constexpr ParityWord kParityWords[] = {{"none", 'n'}, {"odd", 'o'}, {"even", 'e'}};

} // namespace

const char* parityName(int position)
{
    if (position < 0 || position > kParityEven)
        return "unknown";
    return kParityWords[position].word;
}

std::optional<int> parityOfName(std::string_view text, ParitySpelling spelling)
{
    std::string t(text);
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
    return 1000.0 * bytes * bitsPerByte(parity) / baud;
}

const ProgramLine& programLine(Program program)
{
    switch (program) {
    case Program::Velt: return kVeltLine;
    case Program::Cli: return kCliLine;
    case Program::Sim: return kSimLine;
    }
    return kCliLine;
}

std::optional<LineOption> lineOptionOf(Program program, std::string_view name)
{
    for (const LineOptionEntry& entry : kLineOptions)
        if (entry.program == program && name == entry.name)
            return entry.option;
    return std::nullopt;
}

} // namespace velt::link
