// The module's parameters as one value set, the table of the registers a backup carries, and the
// pure decisions of a parameter exchange: decoding a read block, checking a write's echo, the next
// write of a chained pair. Qt Core only; the settings window and the parameter session both use
// these, so the window and the engine judge the line the same way.
#pragma once
#include "link/answers.h"
#include "link/tally.h"
#include "link/registers.h"

#include <QString>

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velt::params {

// ---- What became of one exchange ----
// The one outcome type of the link's answer checks (link/answers.h).
using Outcome = velt::link::ExchangeOutcome;

// An outcome as the parameter exchange reports it: the link's verdict, and why a refused write
// was not sent.
struct ExchangeResult {
    Outcome outcome = Outcome::Timeout;
    int exceptionCode = -1; // for Outcome::Exception
    bool counted = false;   // a valid answer or echo arrived (the traffic counter's "received")
    QString refusal;        // for Outcome::Refused: why the write was not sent
    bool operator==(const ExchangeResult&) const = default;
};

// The window's status texts: "完成", "失败", "异常NN", "未应答", "拒绝发送".
QString outcomeText(const ExchangeResult& result);
// English words for logs and the command line: "done", "failed", "exception 4", "time-out",
// "refused: ..." (for a read; a write's words are writeOutcomeWord's).
QString outcomeWord(const ExchangeResult& result);
// The same for a write, honest about what is known: silence after a write is "not confirmed
// (no echo)", since the module may have taken it and only its echo was lost.
QString writeOutcomeWord(const ExchangeResult& result);

// One register write: the register and the value sent.
struct RegisterWrite {
    uint16_t reg;
    uint16_t value;
    bool operator==(const RegisterWrite&) const = default;
};

// ---- The one check before the wire ----
// Why the register map refuses `write` (empty when it may be sent): a register the module does
// not take writes on, an analog limit outside 0..32767, a communication word whose address lies
// outside 1..247 or whose parity field names no setting, a rate in register 17 the module does
// not know, a relay function or temperature alarm mode outside its list, anything but the two
// guard values in register 0. Every write of the parameter session passes it before a byte goes
// out; velt-cli and the backup file check use it too.
QString writeRefusal(const RegisterWrite& write);
// The same for a coil: the input types of analog channels 2..6 and the three relays.
QString coilWriteRefusal(uint16_t coil);
// A number typed for `reg` (decimal, in the register's own type: signed registers -32768..32767,
// the others 0..65535) as the raw register content, or the reason it does not fit.
std::optional<uint16_t> rawOfTyped(uint16_t reg, long long typed, QString* why);
// Whether the register map types `reg` as signed (temperatures, limits): its raw content is
// printed sign-extended.
bool isSignedRegister(uint16_t reg);
// A register's name for messages ("warn_temperature", "temperature_ch03", "model_number").
QString registerName(uint16_t reg);

// ---- Pure decisions ----
// The link's verdict (link/answers.h) as an exchange result.
ExchangeResult exchangeResult(const link::AnswerOutcome& answer);
// The line's verdict on an exchange's answer (link/tally.h), as the parameter exchange reports it.
ExchangeResult exchangeResult(const link::Verdict& verdict);
// A write's echo: checkEchoAnswer for function 6. Only the echo of this register and value counts
// as done; the settings window's acknowledgement (with no expected echo) is never done.
ExchangeResult checkRegisterEcho(std::span<const uint8_t> answer, uint8_t address, uint16_t reg, uint16_t value);
ExchangeResult checkRegisterEcho(std::span<const uint8_t> answer, uint8_t address,
                                 std::optional<RegisterWrite> expected);
// A coil write's echo (function 5 repeats the request), with the same stepping over.
ExchangeResult checkCoilEcho(std::span<const uint8_t> answer, uint8_t address, uint16_t coil, bool on);
// A function-3 answer to `block`: done only when valid and carrying exactly the block's registers.
ExchangeResult checkBlockAnswer(std::span<const uint8_t> answer, uint8_t address, const link::ReadBlock& block);

// The four blocks the parameters are read in, in order (the link's table).
using velt::link::kParameterBlocks;

// Where a parameter read failed: its first block that did not end done, with that block's first
// and last register. Every report of a failed read (the dialogs, restore, velt-cli) names this one.
struct ReadFailure {
    int block;
    uint16_t first;
    uint16_t last;
    ExchangeResult result;
};
std::optional<ReadFailure> readFailure(const std::array<ExchangeResult, 4>& blocks);

// The two chained commands: register 17 then 16; register 0 with the two guard values.
enum class Chain { None, Communication, FactoryDefaults };
// Whether a pair goes on after its first write failed: the settings window always sends the
// second write; the session stops, so a module is never left with half of a pair it did not echo.
enum class ChainPolicy { AlwaysSecond, StopOnFailure };
// The second write of `chain`, if it follows a first write that ended with `first`.
// `commWord` is the register-16 word of the communication pair.
std::optional<RegisterWrite> chainSecondWrite(Chain chain, Outcome first, ChainPolicy policy, uint16_t commWord);
// The first write of `chain`.
RegisterWrite chainFirstWrite(Chain chain, uint16_t baudHundreds);

// ---- The parameter table ----
enum class ValueType { Unsigned, Signed, Bits };

struct ParameterInfo {
    uint16_t reg;
    const char* name;  // stable identifier used in backup files
    ValueType type;
    int min;           // in the register's own type: signed registers as signed numbers
    int max;
    bool communication; // 16 and 17: restored only on request, and last
};

// Every register a backup carries, in register order: the settings of registers 5..20 (without
// the unused 9 and the model number and countdown), the sixteen channel warning temperatures and
// the upper and lower analog limits of channels 1..8.
const std::vector<ParameterInfo>& parameterTable();
const ParameterInfo* parameterInfo(uint16_t reg);

// The raw register content as the number the table's type gives (signed registers sign-extended).
int typedValue(const ParameterInfo& info, uint16_t raw);
// The raw register content of a typed number (no range check).
uint16_t rawValue(const ParameterInfo& info, int typed);
// True when the typed number lies in the table's range for its register.
bool inRange(const ParameterInfo& info, int typed);

// ---- One module's parameters ----
struct ParameterSet {
    std::array<uint16_t, link::reg::LastRegister + 1> raw{};
    std::bitset<link::reg::LastRegister + 1> present;   // registers whose value is known
    QString modelText;                            // registers 22..28, up to the first zero byte
    int modelNumber = 0;                          // register 0
    uint16_t protectionSeconds = 0;               // register 1 as read

    bool has(uint16_t r) const { return r <= link::reg::LastRegister && present.test(r); }
    uint16_t value(uint16_t r) const { return r <= link::reg::LastRegister ? raw[r] : 0; }
    void set(uint16_t r, uint16_t v);
    // All table registers known.
    bool complete() const;
};

// Stores the registers of a checked answer to `block` in `set` (and the model text and number
// when the block carries them).
void storeBlock(ParameterSet& set, const link::ReadBlock& block, std::span<const uint8_t> answer);

// The module rule a restore has to respect: writing the default warning temperature (register
// 13) hands the value to all sixteen channel warning temperatures. Applies `write` to `set` as
// the module would.
void applyWrite(ParameterSet& set, const RegisterWrite& write);

// ---- The communication word's fields (register 16 with register 17) ----
struct CommFields {
    int address;    // 1..247
    int baud;       // rate in baud, 0 when the word names none
    int parity;     // 0 none, 1 odd, 2 even, 3 no such setting
};
CommFields commFields(uint16_t word, uint16_t baudHundreds);
// Register 16 and 17 for a module now at `current` that takes the fields chosen from `wanted`;
// the restart bit is set when `restart` (the new settings then wait for the module's restart).
struct CommChoice {
    bool address = false;
    bool rate = false;
    bool parity = false;
    bool any() const { return address || rate || parity; }
};
link::CommWordOut mergeCommWord(uint16_t currentWord, uint16_t currentHundreds, uint16_t wantedWord, uint16_t wantedHundreds,
                          CommChoice choice, bool restart);
// True when the module's word carries the chosen fields of the wanted word.
bool commFieldsMatch(uint16_t moduleWord, uint16_t moduleHundreds, uint16_t wantedWord, uint16_t wantedHundreds,
                     CommChoice choice);
QString parityName(int parity); // "none", "odd", "even"

} // namespace velt::params
