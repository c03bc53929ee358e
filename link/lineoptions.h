// The line a program speaks on, defined once: the module's address range, the rates and parities
// each program accepts and how it spells them, the time bytes take on the wire, and the table of
// the line options velt, velt-cli and velt-sim parse their command lines and write their help
// from. Each program keeps its own wording for a refusal. Pure C++, no Qt.
#pragma once
#include "link/registers.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// One table of the options velt, velt-cli and velt-sim have in common: how each program names
// them, what their values are, how each reads a value and what its help says. Each program adds
// its own options and keeps its own wording for a refusal; what a value means comes from here.
enum class LineOption { Device, Baud, Parity, Address };
enum class Program { Velt, Cli, Sim };

struct LineOptionEntry {
    Program program;
    LineOption option;
    const char* name;  // as typed, "--baud"
    const char* value; // the value as help names it, "RATE"
    // Help, lines split by '\n'; "{rates}" stands for the program's rates, "{endpoints}" for the
    // network endpoints a device may be.
    const char* help;
};

// Every line option of every program, in the order their help lists them. The device is named
// differently (velt: --port COMn=DEVICE and --com N; velt-cli: --port; velt-sim: --device, the
// pseudo-terminal without one).
inline constexpr LineOptionEntry kLineOptions[] = {
    {Program::Velt, LineOption::Device, "--port", "COMn=DEVICE",
     "let the port COMn of the window open DEVICE (repeatable),\n"
     "for example --port COM1=/dev/ttyUSB0; DEVICE may also be\n"
     "{endpoints};\n"
     "without a mapping COMn opens /dev/ttyS(n-1); COM17..COM256 join\n"
     "the port list after COM16; the first mapping chooses its port"},
    {Program::Velt, LineOption::Device, "--com", "N", "choose COMN in the window's port list (1 to 16)"},
    {Program::Velt, LineOption::Baud, "--baud", "RATE", "choose the baud rate: {rates}"},
    {Program::Velt, LineOption::Parity, "--parity", "P", "choose the parity: none, odd or even"},
    {Program::Velt, LineOption::Address, "--address", "N|LIST",
     "choose the module address (1 to 247), or sample several modules\n"
     "on the line, for example 1,2,5-8: the module list beside the main\n"
     "window shows them, and a recording NAME.csv becomes\n"
     "NAME-<address>.csv for each"},

    {Program::Cli, LineOption::Device, "--port", "COMn|DEVICE",
     "COMn opens what velt opens for it (/dev/ttyS{n-1} on Linux);\n"
     "COMn=DEVICE or a device path opens that device (default COM1);\n"
     "or {endpoints}"},
    {Program::Cli, LineOption::Baud, "--baud", "N", "{rates} (default 9600)"},
    {Program::Cli, LineOption::Parity, "--parity", "P", "none, odd or even (default none)"},
    {Program::Cli, LineOption::Address, "--address", "N",
     "module address, 1 to 247 (default 1); read and monitor also take\n"
     "several modules on the line: 1,3,7-9"},

    {Program::Sim, LineOption::Device, "--device", "PATH", "serve an existing serial device instead; prints \"DEVICE PATH\""},
    {Program::Sim, LineOption::Address, "--address", "LIST",
     "module address, 1..247 (default 1) or 0x01..0xF7, or a list such as\n"
     "1,2,5-8: one module per address on the same line, each with its own\n"
     "registers, alarms, protection, drift, faults and tally, answering only\n"
     "its own address (a broadcast to address 0 reaches every one of them)"},
    {Program::Sim, LineOption::Baud, "--baud", "N", "{rates} (default 9600)"},
    {Program::Sim, LineOption::Parity, "--parity", "P", "none, odd or even (default none)"},
};

// How a program reads the numbers of its line options.
enum class NumberSyntax {
    Decimal,      // velt: decimal, a sign and blanks around allowed
    DecimalOrHex, // velt-cli: decimal with an optional minus, or 0x and hex digits
    Strict,       // velt-sim: decimal digits only (an address may be 0x and up to 4 hex digits)
};

// What each program accepts and assumes.
struct ProgramLine {
    int baudPositions;       // velt offers its windows' eight rates; velt-cli and velt-sim add 115200
    ParitySpelling parity;   // velt: words in any case; velt-cli: also n/o/e; velt-sim: lower-case words
    const char* rateSeparator; // in the list of rates its message shows
    NumberSyntax numbers;
    bool addressAlwaysList;  // velt-sim reads one address as a list of one, with the list's reasons
};
const ProgramLine& programLine(Program program);

// The line option `name` is for `program`, if it is one.
std::optional<LineOption> lineOptionOf(Program program, std::string_view name);

// A number as `syntax` reads it; nothing for anything else.
std::optional<long long> readNumber(std::string_view text, NumberSyntax syntax);

// A line option's value as `program` reads it. Device values are the program's own business.
struct LineValue {
    enum class Fault { None, Rate, Parity, Address, AddressList };
    Fault fault = Fault::None;
    int baud = 0;
    int baudPosition = -1;
    int parity = -1;
    std::vector<int> addresses; // in the order written; one for a single address
    std::string why;            // AddressList: the list's own reason
    bool ok() const { return fault == Fault::None; }
};
LineValue readLineValue(Program program, LineOption option, std::string_view text);

// The network endpoints a device may be, for help texts.
std::string endpointHelp();

// The help lines of `program`'s line options, each "  --name VALUE" with its text from `column`
// on (on the next line when the name reaches the column): of every one, or of `option` only.
std::string lineOptionsHelp(Program program, int column);
std::string lineOptionHelp(Program program, LineOption option, int column);

} // namespace velt::link
