// The main poll cycle's answer handling as pure functions: what a tick makes of the bytes its
// read received, given the cycle's state. No I/O, no timers; the engine (engine.h) wraps these
// with the port, the module's mirrors and the traffic counters.
#pragma once
#include "link/answers.h"
#include "link/tally.h"
#include "monitor/sample.h"

#include <cstdint>
#include <optional>
#include <span>

namespace velt::monitor {

// Which block the next read request asks for (the order of the cycle: configuration, limits,
// then live values on every further tick).
enum PollState : uint8_t { PollLive = 0, PollLimits = 1, PollConfig = 2 };

// What the last frame sent asked for, so a time-out or a rejected answer can say which exchange
// it ended.
enum class LastRequest : uint8_t { Live, Limits, Config, Command };

// Counters above this wrap to 0 (after each tick and at the stop tick).
constexpr uint32_t kMaxTrafficCounter = 999999;

// One module's register mirrors: what the last reads of the cycle and of the settings window
// said, and what the settings window wrote. Each module has its own (monitor/modulestate.h); the
// cycle updates registers 11..30 from its answers, the settings window all of them.
struct ModuleMirrors {
    uint32_t analogInputModeMask = 0; // 5, the settings window's
    uint32_t relayFunction = 0;       // 6, the settings window's
    uint32_t analogAlarmMask = 0;     // 11 as the settings window read or wrote it
    uint32_t analogAlarmMaskView = 0; // 11 as the main window's cycle read it
    uint32_t tempAlarmMask = 0;       // 12
    int16_t warnTemperature = 0;      // 13
    uint32_t tempAlarmMode = 0;       // 15
    uint32_t commWord = 0;            // 16
    uint32_t baudHundreds = 0;        // 17
    int16_t invalidTemperature = 0;   // 18
    uint16_t ntcK = 0;                // 19
    uint16_t ntcB = 0;                // 20
    uint32_t analogAlarmStatus = 0;   // 29
    uint32_t tempAlarmStatus = 0;     // 30
    // Parameter protection: 0 locked, 1 unlocked (countdown running), 2 unlock write sent. It
    // outlives the settings window that unlocked it.
    int32_t protectionState = 0;
};

// The values the main window starts a module's mirrors from, before its configuration is read
// (its view of register 11 and the settings window's registers are left as they are).
void storeMainWindowDefaults(ModuleMirrors& mirrors);

struct PollCycleState {
    uint8_t address = 1;
    uint8_t pollState = PollConfig;
    LastRequest lastRequest = LastRequest::Config;
    ModuleMirrors mirrors;
    ModuleLimits limits;        // configKnown/limitsKnown since the start; analog limits as decoded
};

// One module's state in a sampler: its cycle with the mirrors, and the commands waiting to go
// out in place of its next read.
struct ModuleState {
    PollCycleState cycle;
    // 0 none; low four bits relay 1..3, 0x100 switch on. One command: a later one replaces it.
    uint32_t pendingOutputCommand = 0;
    bool zeroCalibrationPending = false;
    ModuleMirrors& mirrors() { return cycle.mirrors; }
    const ModuleMirrors& mirrors() const { return cycle.mirrors; }
};

// Handles one tick's received bytes (none: a time-out): decodes, moves the poll state on,
// updates the mirrors in `state`, and describes the tick; whether the answer counts as received
// (Sample::counted) is the line's rule, Acceptance::PollAnswer of link/tally.h. The sample's time
// and its counters are left for the caller, whose Line counted the read. Reads nothing past
// `received`.
Sample handleAnswer(PollCycleState& state, std::span<const uint8_t> received);
// The same with the line's verdict on `received` (link::judgeAnswer by Acceptance::PollAnswer),
// as a read on the Line hands it over: the bytes are not judged again.
Sample handleAnswer(PollCycleState& state, std::span<const uint8_t> received, const link::Verdict& verdict);

// The block the cycle's next read asks for (configuration, limits, else the live values), noted
// in state.lastRequest so the answer's handling knows which exchange it ends.
link::ReadBlock nextCycleRead(PollCycleState& state);

// A command that goes out instead of the cycle's next read: a relay's coil, or the zero
// calibration (register 14).
struct CycleCommand {
    bool zeroCalibration = false;
    uint16_t coil = 0; // for a relay
    bool on = false;
};

// The command waiting, if any: `outputCommand` is a relay command (relay number in the low
// nibble, 0xFF00 to switch it on; 0 for none). A relay command wins; a zero calibration waiting
// beside it is dropped, so the caller clears both once a command is taken.
std::optional<CycleCommand> nextCycleCommand(uint32_t outputCommand, bool zeroPending);

// Wraps each counter above kMaxTrafficCounter to 0.
void wrapTrafficCounters(uint32_t& tx, uint32_t& rx, uint32_t& timeouts);

} // namespace velt::monitor
