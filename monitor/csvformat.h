// The recorder's CSV rows as pure functions (RFC 4180, CRLF line ends, UTF-8 text; the file's
// byte-order mark is the writer's business). One row per tick; the command-line tool's
// `monitor --csv` prints the same rows.
//
// Columns, in order (the header names each with its unit):
//   时间 Time          ISO 8601 local time with milliseconds and UTC offset,
//                      2026-12-17T14:30:00.123+01:00
//   状态 Status        ok | timeout | rejected
//   说明 Detail        ok: live, config, limits, echo; timeout: what was asked (live, config,
//                      limits, command); rejected: the reason (bad CRC, wrong address, wrong
//                      function, exception 2, too short, byte count too large, byte count mismatch)
//   T1..T16 (℃)        the temperature, one decimal; empty when the row has no live values or the
//                      channel reads the module's invalid-temperature value
//   T1..T16 标记 mark  * alarm enabled, H above the warning temperature (so "", "*", "H", "*H");
//                      "invalid" for a channel without a valid reading (its value is empty)
//   A1..A8 原始值 raw (µA|mV)   the raw analog value, an integer: µA for a current input, mV
//                      for a voltage input (register 5), where the window shows mA or V
//   A1..A8 标记 mark   * alarm enabled, H above the upper limit, L below the lower limit
//   继电器1..3 Relay   1 on, 0 off
//   发送 Sent, 收到 Received, 超时 Time-outs   the traffic counters after the tick
// Every value of a row without live values (time-out, rejected, configuration, limits, echo)
// is empty except time, status, detail and the counters.
#pragma once
#include "monitor/sample.h"

#include <QString>
#include <QStringList>

namespace velt::monitor::csv {

// RFC 4180: a field with a comma, a double quote, CR or LF is quoted, its quotes doubled.
QString field(const QString& text);
// The text quoted whatever it holds, its quotes doubled (for a column that is always quoted).
QString quoted(const QString& text);
// The fields joined with commas, each through field().
QString fields(const QStringList& values);
// The fields joined with commas and ended with CRLF.
QString line(const QStringList& values);

QStringList headerFields();
QString header();

// ISO 8601 in the local time zone, with milliseconds and the UTC offset.
QString isoLocalTime(qint64 msSinceEpoch);

QStringList rowFields(const Sample& sample);
QString row(const Sample& sample);

// The status and detail columns on their own.
QString statusText(const Sample& sample);
QString detailText(const Sample& sample);

// The default file name of a recording started at `msSinceEpoch`: velt-YYYYMMDD-HHMMSS.csv.
QString defaultFileName(qint64 msSinceEpoch);

constexpr int kColumnCount = 3 + 16 + 16 + 8 + 8 + 3 + 3;

} // namespace velt::monitor::csv
