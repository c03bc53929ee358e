// What the sampling engine learns on each tick, as plain values: the window, the recorder, the
// trend chart, the traffic monitor and the command-line tool all read these and nothing else.
// Qt Core only; no widgets.
#pragma once
#include "link/answers.h"
#include "link/registers.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <string>

namespace velt::monitor {

// What a tick's read came to.
enum class SampleOutcome : uint8_t {
    Decoded,  // a valid answer (live block, a parameter block, or a command's echo)
    Timeout,  // no byte arrived
    Rejected, // bytes arrived but failed the answer tests; `reason` says which
};

// Which exchange the tick completed.
enum class SampleKind : uint8_t { Live, Limits, Config, CommandEcho };

struct TemperatureReading {
    int16_t raw = 0;          // tenths of a degree, as the register carries it
    std::string text;         // the list's text ("23.5 ", "无效 ")
    std::string mark;         // the list's mark text (" *  H" ...)
    bool invalid = false;     // raw equals the module's invalid-temperature value
    bool alarmEnabled = false;
    bool aboveWarning = false;
};

struct AnalogReading {
    int16_t raw = 0;          // µA or mV
    std::string text;         // "%.3f "
    std::string mark;         // "* H" ...
    bool alarmEnabled = false;
    bool inAlarm = false;
    bool low = false;         // in alarm below the lower limit (else above the upper)
};

// Configuration and limits as far as the engine has read them since the start.
struct ModuleLimits {
    bool configKnown = false;  // the configuration block has been decoded
    bool limitsKnown = false;  // the analog-limit block has been decoded
    int16_t warnTemperature = 0;   // tenths of a degree
    int16_t invalidTemperature = 0;
    uint16_t tempAlarmMask = 0;
    uint16_t analogAlarmMask = 0;
    std::array<int16_t, link::kAnalogChannels> analogUpper{};
    std::array<int16_t, link::kAnalogChannels> analogLower{};
};

struct Sample {
    qint64 timeMs = 0;                       // wall clock, ms since the epoch, when the read ended
    SampleOutcome outcome = SampleOutcome::Timeout;
    SampleKind kind = SampleKind::Live;
    link::AnswerStatus reason = link::AnswerStatus::Ok;  // why an answer was rejected
    int exceptionCode = -1;                  // the module's exception code, when reason is Exception
    bool hasLive = false;                    // temperatures, analog values and relays below are current
    std::array<TemperatureReading, link::kTempChannels> temperatures{};
    std::array<AnalogReading, link::kAnalogChannels> analog{};
    std::array<bool, link::kRelayCount> relays{};
    ModuleLimits limits;
    // The window blanks its values as after a time-out: a time-out, or an answer that failed the
    // tests and was counted nowhere. (A valid function-3 answer of the wrong length is counted
    // as received, rejected with ByteCountMismatch, and leaves the values standing.)
    bool blanksValues = false;
    bool counted = false;                    // the answer was counted as received ("收到")
    uint8_t address = 0;                     // the module address polled
    uint32_t txCount = 0;                    // the traffic counters after this tick
    uint32_t rxCount = 0;
    uint32_t timeoutCount = 0;
};

} // namespace velt::monitor
