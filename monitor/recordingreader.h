// Reading a recording back: velt's own CSV files and `velt-cli monitor --csv` output, row by row,
// for the trend window's look back at a run. Qt Core only.
//
// The columns are found by their headings (time, status, detail, T1..T16 (℃) and their marks,
// A1..A8 with their marks), so a file whose columns carry other unit words still reads. A day at
// the 300 ms tick is 288,000 rows: the reader streams line by line, parses times and numbers by
// hand, and keeps nothing but the row it is on.
#pragma once
#include "link/registers.h"

#include <QIODevice>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <functional>

namespace velt::monitor {

struct RecordingRow {
    qint64 timeMs = 0;     // ms since the epoch
    int line = 0;          // 1-based line of the file
    bool live = false;     // a live answer: the values below are this row's
    bool silent = false;   // a time-out or a rejected answer: a gap in every channel
    // T1..T16 in tenths of a degree, then A1..A8 raw (µA or mV); a channel whose bit in `valid`
    // is clear has no value (an invalid sensor, or no live values).
    std::array<int16_t, link::kTempChannels + link::kAnalogChannels> raw{};
    uint32_t valid = 0;
    // The module's marks: temperature channels above their warning value (bits 0..15), analog
    // channels above (bits 0..7) and below (bits 8..15) their limits, each for enabled channels
    // only; NTC channels marked invalid (bits 0..15).
    uint16_t temperatureHigh = 0;
    uint16_t analogAlarm = 0;
    uint16_t invalid = 0;
};

struct RecordingReadResult {
    bool complete = false; // every line read; otherwise `error` names the first bad line
    bool cancelled = false; // the progress callback asked to stop
    int errorLine = 0;
    QString error;         // for a person, naming the line; also when a heading has no rows
    qint64 rows = 0;       // rows delivered (before the bad line, when there is one)
    qint64 liveRows = 0;
};

// A velt row is under 400 bytes: a line longer than this is no row, and it is never read whole
// (a 2 GB line would otherwise take 8 GB as text).
constexpr qint64 kMaxRecordingLineBytes = 64 * 1024;
// A recording has no blank lines; this many in a row is some other file, and reading it a line at
// a time would take minutes.
constexpr int kMaxBlankLines = 10'000;

// Asked every few hundred lines with the device's position; false stops the reading (cancelled).
using ReadProgress = std::function<bool(qint64 position)>;

// Reads `device` from its start, giving every good row to `take` in file order. Stops at the first
// line that is not a row of a recording (a foreign file stops at line 1), keeping what came
// before it. A repeated heading line (files recorded one after another into one) is stepped over.
RecordingReadResult readRecording(QIODevice& device, const std::function<void(const RecordingRow&)>& take,
                                  const ReadProgress& progress = {});

// Lines of `device` that are not blank, at most `cap`: the rows a reading can give, counted a
// block at a time (no line is held whole). The device is left at its start. -1 when cancelled.
qint64 countRecordingLines(QIODevice& device, qint64 cap, const ReadProgress& progress = {});

// Why `path` cannot be read as a recording, asked before it is opened: empty for a regular file (or
// a link to one). A device, a FIFO or a socket may never end (/dev/zero, a pipe nobody closes) and
// opening a FIFO waits for a writer, so each is refused by name, as are folders and missing files.
QString recordingFileRefusal(const QString& path);

struct AlarmTransition;

// Reads an alarm file (NAME.alarms.csv, alarmCsvHeaderFields) the same way: every good row to
// `take` in file order, stopping at the first bad line. A clearing's duration is not in the file
// (durationMs stays -1).
RecordingReadResult readAlarmFile(QIODevice& device, const std::function<void(const AlarmTransition&)>& take,
                                  const ReadProgress& progress = {});

// The time column's ISO 8601 local time with milliseconds and UTC offset
// ("2026-12-17T14:30:00.123+01:00"; "Z" for UTC), as ms since the epoch; false when it is not one.
bool parseRecordingTime(std::string_view text, qint64* msSinceEpoch);

} // namespace velt::monitor
