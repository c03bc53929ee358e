// velt-cli's output: pure functions from samples, scan hits and outcomes to text.
#pragma once
#include "link/openerror.h"
#include "monitor/alarms.h"
#include "monitor/sample.h"
#include "scan/scan.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace velt::cli {

QString parityName(int parityPosition); // "none", "odd", "even"
QString outcomeName(monitor::SampleOutcome outcome);
QString kindName(monitor::SampleKind kind);

// ---- Samples ----
// The live values as a table (temperatures and analog values with their marks, limits when
// known, relays). A sample without live values gives one line saying what the tick got.
QString sampleTable(const monitor::Sample& sample);
// One line for `monitor` in table form: time, outcome, 16 temperatures, 8 analog values, relays.
QString sampleTableHeader();
QString sampleTableLine(const monitor::Sample& sample);

// One JSON object on one line (no newline): time, address, outcome, and with live values the
// temperatures, analog values, relays; the traffic counters always. Layout in the README.
QByteArray sampleJson(const monitor::Sample& sample, int address);

// The alarm state a sample shows: temperature channels above their warning temperature, analog
// channels in alarm above and below their limits, sensors without a valid reading whose alarm is
// enabled (the alarm tracker's sensor-invalid) (channels from 1).
struct AlarmState {
    QList<int> temperatureHigh;
    QList<int> analogHigh;
    QList<int> analogLow;
    QList<int> sensorInvalid;
    bool operator==(const AlarmState&) const = default;
};
AlarmState alarmState(const monitor::Sample& sample);
QByteArray alarmJson(const AlarmState& state, qint64 timeMs, int address);

// ---- Alarm transitions (monitor --alarms, PREFIX/alarm-events) ----
// One line a transition, in English words only (scripts read them): time (UTC), address,
// channel ("module" for the module as a whole: no-answer), event, kind, value and limit as the
// window shows them ("-" when unknown), and for a clearing how long the alarm stood.
QString alarmTransitionTableHeader();
QString alarmTransitionTableLine(const monitor::AlarmTransition& transition);
// One JSON object on one line (no newline): time, address, channel ("T4", "A5", "module"), event
// ("raised", "cleared"), kind, value and limit (null when unknown), durationMs (clearings only),
// and "cause": "module-silent" for a channel's alarm ended because its module stopped answering.
QByteArray alarmTransitionJson(const monitor::AlarmTransition& transition);

// ---- Scan ----
// `addressesOnly`: the scan went through a network gateway, whose rate and parity it neither
// chose nor tried ("-" in their columns, none in the progress line).
QString scanHitsTable(const QList<scan::ScanHit>& hits, bool addressesOnly = false);
QString scanProgressLine(scan::LineChoice line, int address, int done, int total, int found, qint64 remainingMs,
                         scan::ScanPass pass = scan::ScanPass::Quick, bool addressesOnly = false);
QString durationText(qint64 ms); // "12 s", "7 min 30 s"

// The time in UTC, ISO 8601 with milliseconds ("2026-12-17T02:40:00.123Z").
QString isoTime(qint64 timeMs);

// Why a port would not open, in plain words and with what to do ("busy: in use by velt (pid 4711)").
QString openFailureText(const link::OpenError& error);

} // namespace velt::cli
