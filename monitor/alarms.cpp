/*
 * Turns decoded samples into one held alarm state per temperature and analog channel, and into the
 * raised and cleared transitions between those states. `update` classifies each channel through
 * `temperatureCondition` or `analogCondition` and passes the result to `observe`. `observe` counts
 * how many live samples in a row show a new kind and confirms the change only after `m_hold` of
 * them. `active` and `endAll` read the tracks that `update` fills. `AlarmPeriods` turns the same
 * transitions into stretches of time with their limits, and the rest renders transitions as CSV
 * words or translated text.
 */
#include "monitor/alarms.h"

#include "monitor/csvformat.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace velt::monitor {
namespace {

// The raw value is in tenths of a degree, so 266 gives 26.6. An invalid reading has no value at
// all rather than a bogus number.
std::optional<double> temperatureValue(const TemperatureReading& t)
{
    if (t.invalid)
        return std::nullopt;
    return t.raw / 10.0;
}

} // namespace

// Temperature index 3 gives "T4" and analog index 4 gives "A5". The module channel has a negative
// index and so has no name.
QString AlarmChannel::name() const
{
    if (isModule())
        return {};
    return QStringLiteral("%1%2").arg(analog ? QLatin1Char('A') : QLatin1Char('T')).arg(index + 1);
}

// The order of the checks matters: a disabled channel is None even when its sensor is invalid, and
// an invalid sensor is reported before any over-warning mark.
AlarmKind temperatureCondition(const TemperatureReading& reading)
{
    if (!reading.alarmEnabled)
        return AlarmKind::None;
    if (reading.invalid)
        return AlarmKind::SensorInvalid;
    return reading.aboveWarning ? AlarmKind::TemperatureHigh : AlarmKind::None;
}

AlarmKind analogCondition(const AnalogReading& reading)
{
    if (!reading.alarmEnabled || !reading.inAlarm)
        return AlarmKind::None;
    return reading.low ? AlarmKind::AnalogLow : AlarmKind::AnalogHigh;
}

// A hold below 1 is raised to 1, so that every confirmed change still needs at least one live
// sample.
AlarmTracker::AlarmTracker(int holdSamples) : m_hold(holdSamples < 1 ? 1 : holdSamples) {}

void AlarmTracker::setChannelWarnings(const std::array<int16_t, link::kTempChannels>& tenths)
{
    m_channelWarnings = tenths;
}

void AlarmTracker::reset()
{
    m_known = false;
    m_temperatures = {};
    m_analog = {};
}

std::vector<AlarmTransition> AlarmTracker::endAll(qint64 timeMs, uint8_t address, ClearCause cause)
{
    std::vector<AlarmTransition> out;
    // The clearings are collected before the tracks are wiped. Each one carries the last live
    // value and limit, and its duration runs from the alarm's start to `timeMs`.
    for (const ActiveAlarm& a : active()) {
        AlarmTransition t{timeMs, address, a.channel, a.kind, AlarmEvent::Cleared, a.value, a.limit, timeMs - a.sinceMs};
        t.cause = cause;
        out.push_back(t);
    }
    // The holds' channel warnings stay: they are the module's, not a state.
    m_known = false;
    m_temperatures = {};
    m_analog = {};
    return out;
}

AlarmTracker::Track& AlarmTracker::track(const AlarmChannel& channel)
{
    return channel.analog ? m_analog[channel.index] : m_temperatures[channel.index];
}

const AlarmTracker::Track& AlarmTracker::track(const AlarmChannel& channel) const
{
    return channel.analog ? m_analog[channel.index] : m_temperatures[channel.index];
}

AlarmKind AlarmTracker::state(const AlarmChannel& channel) const
{
    return track(channel).stable;
}

std::vector<AlarmTransition> AlarmTracker::update(const Sample& sample)
{
    std::vector<AlarmTransition> out;
    // A decoded sample that is not live returns nothing and leaves holds and `known()` untouched;
    // only a non-decoded outcome resets them below.
    const bool live = sample.outcome == SampleOutcome::Decoded && sample.kind == SampleKind::Live && sample.hasLive;
    if (!live) {
        // A silent or rejected tick says nothing about the channels: what stood stays, but
        // nobody knows whether it still does, and a run being held starts again.
        if (sample.outcome != SampleOutcome::Decoded) {
            m_known = false;
            for (Track& t : m_temperatures)
                t.held = 0, t.candidate = t.stable;
            for (Track& t : m_analog)
                t.held = 0, t.candidate = t.stable;
        }
        return out;
    }
    m_known = true;
    const ModuleLimits& limits = sample.limits;
    for (int i = 0; i < link::kTempChannels; ++i) {
        const TemperatureReading& t = sample.temperatures[i];
        const AlarmKind seen = temperatureCondition(t);
        std::optional<double> limit;
        // Only a high or normal reading gets a limit, so an invalid sensor never has one.
        // Per-channel warnings, when set, win over the module's common warning temperature.
        if (seen == AlarmKind::TemperatureHigh || seen == AlarmKind::None) {
            if (m_channelWarnings)
                limit = (*m_channelWarnings)[i] / 10.0;
            else if (limits.configKnown)
                limit = limits.warnTemperature / 10.0;
        }
        observe({false, i}, seen, temperatureValue(t), limit, sample, out);
    }
    for (int i = 0; i < link::kAnalogChannels; ++i) {
        const AnalogReading& a = sample.analog[i];
        const AlarmKind seen = analogCondition(a);
        std::optional<double> limit;
        // Analog limits are in thousandths, so 4000 gives 4.000, and the limit taken matches the
        // side that was crossed.
        if (limits.limitsKnown && seen == AlarmKind::AnalogHigh)
            limit = limits.analogUpper[i] / 1000.0;
        else if (limits.limitsKnown && seen == AlarmKind::AnalogLow)
            limit = limits.analogLower[i] / 1000.0;
        observe({true, i}, seen, a.raw / 1000.0, limit, sample, out);
    }
    // Clearings first, so a log read top to bottom never shows two alarms on one channel.
    std::stable_partition(out.begin(), out.end(),
                          [](const AlarmTransition& t) { return t.event == AlarmEvent::Cleared; });
    return out;
}

// With a hold of 2, a channel standing at None that sees TemperatureHigh once has held 1 and
// nothing is emitted. A second High confirms it and pushes a raising. A None in between resets the
// count, because it matches the stable state.
void AlarmTracker::observe(const AlarmChannel& channel, AlarmKind seen, std::optional<double> value,
                           std::optional<double> limit, const Sample& sample, std::vector<AlarmTransition>& out)
{
    Track& t = track(channel);
    t.value = value;
    // While the state is unchanged, the limit is refreshed whenever one is known, so a later
    // clearing reports the current limit.
    if (seen == t.stable) {
        t.candidate = seen;
        t.held = 0;
        if (seen != AlarmKind::None && limit)
            t.limit = limit;
        return;
    }
    // A third kind, different from both the stable state and the candidate, restarts the count at
    // 1 rather than adding to the old run.
    if (seen == t.candidate) {
        ++t.held;
    } else {
        t.candidate = seen;
        t.held = 1;
    }
    if (t.held < m_hold)
        return;
    // A direct change from one alarm kind to another yields a clearing of the old kind, with its
    // old limit and duration, followed by a raising of the new one.
    if (t.stable != AlarmKind::None) {
        AlarmTransition cleared{sample.timeMs, sample.address, channel, t.stable, AlarmEvent::Cleared,
                                value, t.limit, sample.timeMs - t.sinceMs};
        out.push_back(cleared);
    }
    t.stable = seen;
    t.held = 0;
    t.sinceMs = sample.timeMs;
    // The raising has a duration of -1; only clearings carry a duration.
    t.limit = seen == AlarmKind::None ? std::nullopt : limit;
    if (seen != AlarmKind::None)
        out.push_back({sample.timeMs, sample.address, channel, seen, AlarmEvent::Raised, value, t.limit, -1});
}

// Temperatures are collected before analog channels, each in index order, so callers see a stable
// ordering.
std::vector<ActiveAlarm> AlarmTracker::active() const
{
    std::vector<ActiveAlarm> alarms;
    auto collect = [&](const auto& tracks, bool analog) {
        for (int i = 0; i < static_cast<int>(tracks.size()); ++i) {
            const Track& t = tracks[i];
            if (t.stable != AlarmKind::None)
                alarms.push_back({{analog, i}, t.stable, t.sinceMs, t.value, t.limit});
        }
    };
    collect(m_temperatures, false);
    collect(m_analog, true);
    return alarms;
}

const char* alarmEventWord(AlarmEvent event)
{
    return event == AlarmEvent::Raised ? "raised" : "cleared";
}

const char* alarmKindWord(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::TemperatureHigh:
        return "temperature-high";
    case AlarmKind::AnalogHigh:
        return "analog-high";
    case AlarmKind::AnalogLow:
        return "analog-low";
    case AlarmKind::SensorInvalid:
        return "sensor-invalid";
    case AlarmKind::NoAnswer:
        return "no-answer";
    case AlarmKind::None:
        break;
    }
    return "none";
}

QStringList alarmCsvHeaderFields(bool withDuration)
{
    QStringList h{QStringLiteral("time"),  QStringLiteral("address"), QStringLiteral("channel"),
                  QStringLiteral("kind"),  QStringLiteral("value"),   QStringLiteral("limit"),
                  QStringLiteral("event")};
    if (withDuration)
        h << QStringLiteral("duration_s");
    return h;
}

QStringList alarmCsvFields(const AlarmTransition& t, bool withDuration)
{
    // Analog values get 3 decimals and temperatures 1, and an unknown value gives an empty field.
    const auto number = [&](std::optional<double> v) {
        return v ? QString::number(*v, 'f', t.channel.analog ? 3 : 1) : QString();
    };
    QStringList f{csv::isoLocalTime(t.timeMs),
                  QString::number(t.address),
                  t.channel.name(),
                  QString::fromLatin1(alarmKindWord(t.kind)),
                  number(t.value),
                  number(t.limit),
                  QString::fromLatin1(alarmEventWord(t.event))};
    // The duration is shown in seconds to one decimal, so 12345 ms gives "12.3". A raising, with
    // its -1 duration, leaves the field empty.
    if (withDuration)
        f << (t.durationMs >= 0 ? QString::number(t.durationMs / 1000.0, 'f', 1) : QString());
    return f;
}

void AlarmPeriods::take(const AlarmTransition& t)
{
    // The module channel has a negative slot and is ignored, as is kind None. Each kind's limit is
    // stored at its enum value minus one.
    const int k = slot(t.channel);
    if (k < 0 || k >= int(m_open.size()) || t.kind == AlarmKind::None)
        return;
    if (t.limit)
        m_limits[std::size_t(k)][std::size_t(t.kind) - 1] = t.limit;
    int& open = m_open[std::size_t(k)];
    // Any transition on a channel first closes the period standing there, at the transition's
    // time, so each slot has at most one open period.
    if (open >= 0) {
        // A raising while one stands (another kind) or a clearing ends the standing one.
        m_periods[std::size_t(open)].toMs = t.timeMs;
        open = -1;
    }
    if (t.event == AlarmEvent::Cleared)
        return;
    // When full, the oldest half is erased and the open indices are shifted. With 50000 dropped,
    // open 70000 becomes 20000, while open 30000 was erased and becomes -1, so its later clearing
    // closes nothing.
    if (m_periods.size() >= kCapacity) {
        const std::size_t dropped = kCapacity / 2;
        m_periods.erase(m_periods.begin(), m_periods.begin() + std::ptrdiff_t(dropped));
        for (int& o : m_open)
            o = o >= int(dropped) ? o - int(dropped) : -1;
    }
    m_periods.push_back({t.channel, t.kind, t.timeMs, -1});
    open = int(m_periods.size()) - 1;
}

void AlarmPeriods::take(const std::vector<AlarmTransition>& transitions)
{
    for (const AlarmTransition& t : transitions)
        take(t);
}

// The end is clamped to the start, so a stop stamped earlier than a period's start never gives a
// negative stretch.
void AlarmPeriods::endAll(qint64 ms)
{
    for (int& open : m_open) {
        if (open >= 0)
            m_periods[std::size_t(open)].toMs = std::max(ms, m_periods[std::size_t(open)].fromMs);
        open = -1;
    }
}

void AlarmPeriods::clear()
{
    m_periods.clear();
    m_open = filledOpen();
    m_limits = {};
}

// This returns the latest limit any transition of that kind named, even after the alarm cleared.
// The module channel and None give none.
std::optional<double> AlarmPeriods::limit(const AlarmChannel& channel, AlarmKind kind) const
{
    const int k = slot(channel);
    if (k < 0 || k >= int(m_limits.size()) || kind == AlarmKind::None)
        return std::nullopt;
    return m_limits[std::size_t(k)][std::size_t(kind) - 1];
}

QString alarmKindText(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::TemperatureHigh:
        return QCoreApplication::translate("velt::alarms", "温度高");
    case AlarmKind::AnalogHigh:
        return QCoreApplication::translate("velt::alarms", "高于上限");
    case AlarmKind::AnalogLow:
        return QCoreApplication::translate("velt::alarms", "低于下限");
    case AlarmKind::SensorInvalid:
        return QCoreApplication::translate("velt::alarms", "传感器无效");
    case AlarmKind::NoAnswer:
        return QCoreApplication::translate("velt::alarms", "无应答");
    case AlarmKind::None:
        break;
    }
    return {};
}

QString alarmEventText(AlarmEvent event)
{
    return event == AlarmEvent::Raised ? QCoreApplication::translate("velt::alarms", "报警")
                                       : QCoreApplication::translate("velt::alarms", "恢复");
}

QString alarmEventText(const AlarmTransition& transition)
{
    // Only a clearing looks at its cause. A Module cause falls through to the plain event text,
    // "恢复".
    if (transition.event == AlarmEvent::Cleared) {
        switch (transition.cause) {
        case ClearCause::SamplingStopped:
            return QCoreApplication::translate("velt::alarms", "采样停止");
        case ClearCause::ModuleSilent:
            return QCoreApplication::translate("velt::alarms", "模块无应答");
        case ClearCause::Module:
            break;
        }
    }
    return alarmEventText(transition.event);
}

QString alarmValueText(const AlarmChannel& channel, std::optional<double> value)
{
    if (!value)
        return {};
    return QString::number(*value, 'f', channel.analog ? 3 : 1);
}

// No-answer names no channel, and an invalid sensor shows no value. Otherwise a missing value
// prints "?", and the relation is "<" only for AnalogLow. A limit, when known, is printed with the
// same decimals as the value.
QString describeAlarm(const ActiveAlarm& alarm)
{
    if (alarm.kind == AlarmKind::NoAnswer)
        return QCoreApplication::translate("velt::alarms", "模块无应答");
    const QString name = alarm.channel.name();
    if (alarm.kind == AlarmKind::SensorInvalid)
        return QCoreApplication::translate("velt::alarms", "%1 无效").arg(name);
    const bool analog = alarm.channel.analog;
    const int decimals = analog ? 3 : 1;
    const QString value = alarm.value ? QString::number(*alarm.value, 'f', decimals) : QStringLiteral("?");
    const QString unit = analog ? QString() : QStringLiteral("℃");
    QString text = name + QLatin1Char(' ') + value + unit;
    if (alarm.limit) {
        const QChar relation = alarm.kind == AlarmKind::AnalogLow ? QLatin1Char('<') : QLatin1Char('>');
        text += QStringLiteral(" %1 %2").arg(relation).arg(*alarm.limit, 0, 'f', decimals);
    }
    return text;
}

// The count covers every alarm even when fewer are named. With 5 alarms and shown 3, three are
// named and " …" marks the rest; a negative shown names them all.
QString alarmSummary(const std::vector<ActiveAlarm>& alarms, int shown)
{
    if (alarms.empty())
        return {};
    const int count = static_cast<int>(alarms.size());
    const int named = shown < 0 ? count : std::min(shown, count);
    QStringList parts;
    for (int i = 0; i < named; ++i)
        parts << describeAlarm(alarms[i]);
    QString text = QCoreApplication::translate("velt::alarms", "报警 %n 路：", nullptr, count)
                   + parts.join(QCoreApplication::translate("velt::alarms", "，"));
    if (named < count)
        text += QStringLiteral(" …");
    return text;
}

} // namespace velt::monitor
