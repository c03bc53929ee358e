// The line a program speaks on, defined once: the module's address range, the rates and parities
// each program accepts and how it spells them, the time bytes take on the wire, and the table of
// the line options velt, velt-cli and velt-sim parse their command lines from. Each program keeps
// its own number syntax, messages and help; what a value means comes from here. Pure C++, no Qt.
#pragma once
#include "link/registers.h"

#include <optional>
#include <string>
#include <string_view>

namespace velt::link {

// ---- The module's address ----
// 0 is broadcast, which the module never answers; above 247 Modbus reserves.
constexpr int kFirstModuleAddress = 1;
constexpr int kLastModuleAddress = 247;
constexpr bool isModuleAddress(long long address)
{
    return address >= kFirstModuleAddress && address <= kLastModuleAddress;
}

// ---- Parity (positions of the windows' parity lists and of register 16's field) ----
constexpr int kParityNone = 0;
constexpr int kParityOdd = 1;
constexpr int kParityEven = 2;
// "none", "odd", "even"; "unknown" for any other position.
const char* parityName(int position);

// How a program spells a parity on its command line.
struct ParitySpelling {
    bool anyCase = false; // "ODD" as "odd"
    bool letters = false; // "n", "o", "e" as well
};
std::optional<int> parityOfName(std::string_view text, ParitySpelling spelling);

// ---- Rates ----
// The rates a program takes are the first `positions` of the baud table (registers.h).
std::optional<int> baudPositionOfRate(long long rate, int positions);
// "1200, 2400, ..." with `separator` between the rates.
std::string rateList(int positions, const char* separator);

// ---- The wire ----
// One start bit, 8 data bits, the parity bit if any, one stop bit.
constexpr int bitsPerByte(bool parity) { return parity ? 11 : 10; }
// Time `bytes` bytes take on the wire at `baud` (0 for no rate).
double wireTimeMs(int bytes, int baud, bool parity);

// ---- The line options of the three programs ----
enum class LineOption { Device, Baud, Parity, Address };
enum class Program { Velt, Cli, Sim };

struct LineOptionEntry {
    Program program;
    LineOption option;
    const char* name; // as typed, "--baud"
};

// Every line option of every program. The device is named differently (velt: --port COMn=DEVICE
// and --com N; velt-cli: --port; velt-sim: --device, the pseudo-terminal without one).
inline constexpr LineOptionEntry kLineOptions[] = {
    {Program::Velt, LineOption::Device, "--port"},    {Program::Velt, LineOption::Device, "--com"},
    {Program::Velt, LineOption::Baud, "--baud"},      {Program::Velt, LineOption::Parity, "--parity"},
    {Program::Velt, LineOption::Address, "--address"},
    {Program::Cli, LineOption::Device, "--port"},     {Program::Cli, LineOption::Baud, "--baud"},
    {Program::Cli, LineOption::Parity, "--parity"},   {Program::Cli, LineOption::Address, "--address"},
    {Program::Sim, LineOption::Device, "--device"},   {Program::Sim, LineOption::Baud, "--baud"},
    {Program::Sim, LineOption::Parity, "--parity"},   {Program::Sim, LineOption::Address, "--address"},
};

// What each program accepts and assumes.
struct ProgramLine {
    int baudPositions;       // velt offers its windows' eight rates; velt-cli and velt-sim add 115200
    ParitySpelling parity;   // velt: words in any case; velt-cli: also n/o/e; velt-sim: lower-case words
    const char* rateSeparator; // in the list of rates its message shows
};
const ProgramLine& programLine(Program program);

// The line option `name` is for `program`, if it is one.
std::optional<LineOption> lineOptionOf(Program program, std::string_view name);

} // namespace velt::link
