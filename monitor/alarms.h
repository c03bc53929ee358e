// The alarm tracker: turns the sampling engine's samples into one state per channel and the
// transitions between states (raised, cleared), so the main window, the alarm log, the
// recorder's alarm file, velt-cli and MQTT all tell the same story. Qt Core only.
//
// The module itself decides whether a channel is in alarm (its status registers 29 and 30); the
// tracker adds what a person watching needs: a state that must hold for `holdSamples` live
// samples in a row before it counts (a channel hovering at its limit does not flap on every
// tick), the time, value and limit of each change, and how long an alarm lasted.
#pragma once
#include "monitor/sample.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

namespace velt::monitor {

enum class AlarmKind : uint8_t {
    None,
    TemperatureHigh, // above the channel's warning temperature
    AnalogHigh,      // above the channel's upper limit
    AnalogLow,       // below the channel's lower limit
    SensorInvalid,   // the NTC channel reports the module's invalid-temperature value
    NoAnswer,        // the module itself stopped answering (its channel is kModuleChannel)
};

enum class AlarmEvent : uint8_t { Raised, Cleared };

// Why an alarm stopped standing: the module said so, or velt no longer knows (sampling stopped,
// or the module went silent), so it ends what it showed rather than keep claiming it.
enum class ClearCause : uint8_t { Module, SamplingStopped, ModuleSilent };

// T1..T16 (temperature channels 0..15) and A1..A8 (analog channels 0..7).
struct AlarmChannel {
    bool analog = false;
    int index = 0; // 0-based
    QString name() const; // empty for the module itself
    bool isModule() const { return index < 0; }
    bool operator==(const AlarmChannel&) const = default;
};

// The channel of an alarm about the module as a whole (no-answer).
constexpr AlarmChannel kModuleChannel{false, -1};

struct AlarmTransition {
    qint64 timeMs = 0;           // the live sample that confirmed the change
    uint8_t address = 0;         // the module's address
    AlarmChannel channel;
    AlarmKind kind = AlarmKind::None; // the alarm raised or cleared
    AlarmEvent event = AlarmEvent::Raised;
    std::optional<double> value; // ℃, mA or V as shown (raw / 10, raw / 1000); none when invalid
    std::optional<double> limit; // the limit crossed, when known
    qint64 durationMs = -1;      // for a clearing: how long the alarm stood
    ClearCause cause = ClearCause::Module; // for a clearing
};

// One channel's alarm as it stands.
struct ActiveAlarm {
    AlarmChannel channel;
    AlarmKind kind = AlarmKind::None;
    qint64 sinceMs = 0;
    std::optional<double> value; // the latest live value
    std::optional<double> limit;
};

class AlarmTracker {
public:
    static constexpr int kDefaultHoldSamples = 2;
    explicit AlarmTracker(int holdSamples = kDefaultHoldSamples);

    // Takes one sample and returns the transitions it confirmed, clearings before raisings. Only
    // live answers change states; a time-out or a rejected answer makes the states unknown
    // (known() false) until the next live answer, and breaks a run of samples being held.
    std::vector<AlarmTransition> update(const Sample& sample);

    // The channels' own warning temperatures (registers 66..81, tenths of a degree), when read;
    // without them a temperature alarm's limit is the common warning temperature.
    void setChannelWarnings(const std::array<int16_t, link::kTempChannels>& tenths);

    // Forgets every state (a new start of sampling, another module).
    void reset();
    // Ends every alarm standing at `timeMs` (for the module at `address`), because velt no longer
    // knows the states (`cause`); the states are then unknown and nothing stands, so what still
    // stands when the module answers again is raised anew.
    std::vector<AlarmTransition> endAll(qint64 timeMs, uint8_t address, ClearCause cause);

    bool known() const { return m_known; }
    AlarmKind state(const AlarmChannel& channel) const;
    // The channels in alarm, temperatures first, in channel order.
    std::vector<ActiveAlarm> active() const;

private:
    struct Track {
        AlarmKind stable = AlarmKind::None;
        AlarmKind candidate = AlarmKind::None;
        int held = 0;
        qint64 sinceMs = 0;
        std::optional<double> value;
        std::optional<double> limit;
    };
    Track& track(const AlarmChannel& channel);
    const Track& track(const AlarmChannel& channel) const;
    void observe(const AlarmChannel& channel, AlarmKind seen, std::optional<double> value,
                 std::optional<double> limit, const Sample& sample, std::vector<AlarmTransition>& out);

    int m_hold;
    bool m_known = false;
    std::array<Track, link::kTempChannels> m_temperatures{};
    std::array<Track, link::kAnalogChannels> m_analog{};
    std::optional<std::array<int16_t, link::kTempChannels>> m_channelWarnings;
};

// An alarm as a stretch of time, for the trend's shading along its time axis.
struct AlarmPeriod {
    AlarmChannel channel;
    AlarmKind kind = AlarmKind::None;
    qint64 fromMs = 0;
    qint64 toMs = -1; // -1 while it stands
    bool operator==(const AlarmPeriod&) const = default;
};

// The run's (or a recording's) alarm periods, built from transitions, and the limits those
// transitions named: a channel's own warning temperature is known from its raising even where
// velt never read the module's channel warnings. Bounded: past kCapacity periods the oldest
// half goes.
class AlarmPeriods {
public:
    static constexpr std::size_t kCapacity = 100000;

    void take(const AlarmTransition& transition);
    void take(const std::vector<AlarmTransition>& transitions);
    // Sampling stopped at `ms`: what stood is unknown from then on, so its periods end there.
    void endAll(qint64 ms);
    void clear();

    const std::vector<AlarmPeriod>& periods() const { return m_periods; }
    // The limit the latest transition of `kind` on `channel` named.
    std::optional<double> limit(const AlarmChannel& channel, AlarmKind kind) const;

private:
    static int slot(const AlarmChannel& channel) { return channel.analog ? link::kTempChannels + channel.index : channel.index; }
    std::vector<AlarmPeriod> m_periods;
    std::array<int, link::kTempChannels + link::kAnalogChannels> m_open = filledOpen();
    std::array<std::array<std::optional<double>, 4>, link::kTempChannels + link::kAnalogChannels> m_limits{};
    static std::array<int, link::kTempChannels + link::kAnalogChannels> filledOpen()
    {
        std::array<int, link::kTempChannels + link::kAnalogChannels> a{};
        a.fill(-1);
        return a;
    }
};

// What a sample shows a channel to be in, before any holding (the module's marks, for enabled
// channels only).
AlarmKind temperatureCondition(const TemperatureReading& reading);
AlarmKind analogCondition(const AnalogReading& reading);

// "raised"/"cleared" and "temperature-high", "analog-high", "analog-low", "sensor-invalid": the
// words of files, JSON and the command line (never translated).
const char* alarmEventWord(AlarmEvent event);
const char* alarmKindWord(AlarmKind kind);

// The alarm file (NAME.alarms.csv beside a recording NAME.csv) and the alarm log's CSV: one row a
// transition, with the recording's time format. Columns: time, address, channel (T1..T16,
// A1..A8), kind (alarmKindWord), value and limit (℃, mA or V as shown; empty when unknown),
// event (raised, cleared); the alarm log adds the duration in seconds of a clearing.
QStringList alarmCsvHeaderFields(bool withDuration = false);
QStringList alarmCsvFields(const AlarmTransition& transition, bool withDuration = false);

// For a person, translated: "温度高", "高于上限", "低于下限", "传感器无效", "无应答"; "报警", "恢复".
QString alarmKindText(AlarmKind kind);
QString alarmEventText(AlarmEvent event);
// A transition's event for a person: "报警", "恢复", or why velt ended it ("采样停止",
// "模块无应答").
QString alarmEventText(const AlarmTransition& transition);
// A value as the window shows it: one decimal for a temperature, three for an analog value.
QString alarmValueText(const AlarmChannel& channel, std::optional<double> value);

// One alarm for a person, as the trend names channels: "T4 26.6℃ > 25.0", "A5 3.210 < 4.000",
// "T7 无效".
QString describeAlarm(const ActiveAlarm& alarm);
// The status line: "报警 3 路：T4 26.6℃ > 25.0，A5 3.210 < 4.000 …" with at most `shown` alarms
// named (all of them with shown = -1); empty without alarms.
QString alarmSummary(const std::vector<ActiveAlarm>& alarms, int shown = 3);

} // namespace velt::monitor
