/*
 * Reads back the recording and alarm CSV files that the recorder writes, passing each parsed row
 * to a caller's `take` callback and returning a `RecordingReadResult` with row counts, the failing
 * line and its message, or a cancel flag. Both readers pull lines through `nextNumberedLine`,
 * which numbers them, asks the progress hook, drops the first line's byte-order mark and refuses
 * over-long lines. In a recording, the first line's headings fix the column positions
 * (`findColumns`) used by `parseRow` for every later line. Blank-line runs are capped and repeated
 * header lines are skipped. `countRecordingLines` and `recordingFileRefusal` are separate checks
 * that stop at the same limits and rewind or inspect without parsing.
 */
#include "monitor/recordingreader.h"

#include "monitor/alarms.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace velt::monitor {
namespace {

// Value slots are laid out with the temperature channels first and the analog ones after them, so
// a slot `i` below `link::kTempChannels` is a temperature and any other is analog channel `i -
// link::kTempChannels`.
constexpr int kValueChannels = link::kTempChannels + link::kAnalogChannels;

// Days from 1970-01-01 to the civil date (proleptic Gregorian), after H. Hinnant's algorithm.
qint64 daysFromCivil(int y, int m, int d)
{
    // Counts the year from March, so a leap day is the last day of its year. Worked for
    // 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 gives 0.
    y -= m <= 2;
    // Rounds the era down for negative years, where plain integer division would round toward
    // zero.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Reads exactly `count` ASCII digits starting at `at` ("2024" gives 2024). It returns false when
// the span runs past the end or holds any non-digit, and `*value` is then left untouched.
bool digits(std::string_view s, std::size_t at, std::size_t count, int* value)
{
    if (at + count > s.size())
        return false;
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// Splits one CSV record (RFC 4180) into fields; false when a quoted field does not close.
bool splitFields(std::string_view line, std::vector<std::string>& fields)
{
    // `fields` is reused by the callers, so it is emptied first. An empty line still yields one
    // empty field.
    fields.clear();
    std::string field;
    std::size_t i = 0;
    while (true) {
        field.clear();
        // In a quoted field, a doubled quote stands for one quote. After the closing quote, only a
        // comma or the end of the line may follow.
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (true) {
                if (i >= line.size())
                    return false;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (i < line.size() && line[i] != ',')
                return false;
        } else {
            // An unquoted field runs to the next comma, with any quotes inside kept as they are. A
            // trailing comma gives an empty last field, so "a," splits into "a" and "".
            const std::size_t end = line.find(',', i);
            field.assign(line.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
            i = end == std::string_view::npos ? line.size() : end;
        }
        fields.push_back(field);
        if (i >= line.size())
            return true;
        ++i; // the comma
    }
}

// Column positions taken from the header line, -1 where a heading is absent. `count` is the number
// of headings, and every data row must have exactly that many fields.
struct Columns {
    int time = -1;
    int status = -1;
    int detail = -1;
    std::array<int, kValueChannels> value{};
    std::array<int, kValueChannels> mark{};
    int count = 0;
};

// Finds the columns by their headings; an empty string when all are there, else what is missing.
QString findColumns(const std::vector<std::string>& headings, Columns& c)
{
    // Filled with -1 so that a channel with no heading shows up as missing below.
    c.value.fill(-1);
    c.mark.fill(-1);
    c.count = static_cast<int>(headings.size());
    // A channel heading is T or A, its number, a word boundary, then any rest. A rest containing
    // "mark" makes it the mark column, so "T3 mark" sets mark[2] and "A2" sets the value slot
    // `link::kTempChannels + 1`.
    static const QRegularExpression channel(QStringLiteral("^([TA])(\\d+)\\b(.*)$"));
    for (int i = 0; i < c.count; ++i) {
        const QString h = QString::fromStdString(headings[i]).trimmed();
        const QString lower = h.toLower();
        // The time is only taken from the first column. Status and detail may be anywhere, and a
        // later matching heading replaces an earlier one.
        if (i == 0 && lower.endsWith(QLatin1String("time"))) {
            c.time = i;
            continue;
        }
        if (lower.endsWith(QLatin1String("status"))) {
            c.status = i;
            continue;
        }
        if (lower.endsWith(QLatin1String("detail"))) {
            c.detail = i;
            continue;
        }
        const QRegularExpressionMatch m = channel.match(h);
        if (!m.hasMatch())
            continue;
        const bool analog = m.captured(1) == QLatin1String("A");
        const int n = m.captured(2).toInt();
        // Channel numbers outside the device's range are ignored rather than refused.
        if (n < 1 || n > (analog ? link::kAnalogChannels : link::kTempChannels))
            continue;
        const int index = (analog ? link::kTempChannels : 0) + n - 1;
        const bool isMark = m.captured(3).contains(QLatin1String("mark"), Qt::CaseInsensitive);
        (isMark ? c.mark : c.value)[index] = i;
    }
    QStringList missing;
    if (c.time < 0)
        missing << QStringLiteral("Time");
    if (c.status < 0)
        missing << QStringLiteral("Status");
    if (c.detail < 0)
        missing << QStringLiteral("Detail");
    // Each channel needs both its value and its mark column, or its name is listed as missing.
    for (int i = 0; i < kValueChannels; ++i) {
        const QString name = i < link::kTempChannels ? QStringLiteral("T%1").arg(i + 1) : QStringLiteral("A%1").arg(i - link::kTempChannels + 1);
        if (c.value[i] < 0 || c.mark[i] < 0)
            missing << name;
    }
    return missing.join(QStringLiteral(", "));
}

// Turns a decimal text into tenths, rounded: "23.45" gives 234.5, which rounds to 235. The whole
// text must be the number, so a trailing space fails, and results outside the int16 range are
// refused.
bool parseTenths(const std::string& text, int16_t* out)
{
    double v = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    if (r.ec != std::errc() || r.ptr != end)
        return false;
    const double tenths = std::round(v * 10.0);
    if (tenths < -32768 || tenths > 32767)
        return false;
    *out = static_cast<int16_t>(tenths);
    return true;
}

// Analog values are whole numbers that must fit in int16.
bool parseRaw(const std::string& text, int16_t* out)
{
    int v = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    if (r.ec != std::errc() || r.ptr != end || v < -32768 || v > 32767)
        return false;
    *out = static_cast<int16_t>(v);
    return true;
}

// One data row; an empty string when good, else what is wrong with it.
QString parseRow(const std::vector<std::string>& f, const Columns& c, RecordingRow& row)
{
    // A row with a different field count than the header cannot be mapped onto the columns.
    if (static_cast<int>(f.size()) != c.count)
        return QCoreApplication::translate("velt::RecordingReader", "%1 个字段，标题行有 %2 个").arg(f.size()).arg(c.count);
    if (!parseRecordingTime(f[c.time], &row.timeMs))
        return QCoreApplication::translate("velt::RecordingReader", "“%1” 不是时间").arg(QString::fromStdString(f[c.time]));
    const std::string& status = f[c.status];
    // `row` is reused from line to line, so every flag and value is reset before this line fills
    // it.
    row.live = false;
    row.silent = false;
    row.valid = 0;
    row.temperatureHigh = row.analogAlarm = row.invalid = 0;
    row.raw.fill(0);
    // A timed-out or rejected poll is a silent row: it is kept, with its time, but carries no
    // values.
    if (status == "timeout" || status == "rejected") {
        row.silent = true;
        return {};
    }
    if (status != "ok")
        return QCoreApplication::translate("velt::RecordingReader", "状态 “%1” 未知").arg(QString::fromStdString(status));
    // An ok row whose detail is not "live" is kept with no values and is not counted as live.
    if (f[c.detail] != "live")
        return {};
    row.live = true;
    for (int i = 0; i < kValueChannels; ++i) {
        const std::string& v = f[c.value[i]];
        const std::string& mark = f[c.mark[i]];
        const bool temperature = i < link::kTempChannels;
        // A temperature marked invalid sets its bit in `invalid`, and its value field is not read.
        if (temperature && mark == "invalid") {
            row.invalid |= uint16_t(1u << i);
            continue;
        }
        // An empty value leaves the channel without its `valid` bit.
        if (v.empty())
            continue;
        if (!(temperature ? parseTenths(v, &row.raw[i]) : parseRaw(v, &row.raw[i])))
            return QCoreApplication::translate("velt::RecordingReader", "“%1” 不是数值").arg(QString::fromStdString(v));
        row.valid |= 1u << i;
        // Only a channel whose mark holds '*' (alarm enabled) has its H or L letters taken.
        const bool enabled = mark.find('*') != std::string::npos;
        if (!enabled)
            continue;
        if (temperature && mark.find('H') != std::string::npos)
            row.temperatureHigh |= uint16_t(1u << i);
        if (!temperature) {
            const int a = i - link::kTempChannels;
            // Analog high alarms use bit `a` and lows use bit `a + 8`, with H winning over L. A2
            // marked "*L" sets bit 9.
            if (mark.find('H') != std::string::npos)
                row.analogAlarm |= uint16_t(1u << a);
            else if (mark.find('L') != std::string::npos)
                row.analogAlarm |= uint16_t(1u << (a + 8));
        }
    }
    return {};
}

// The next line of `device` without its line end, read into `buffer` (kept from line to line: a
// fresh 64 KB array a line made reading a day's file twenty times slower); a line longer than
// kMaxRecordingLineBytes is not read beyond that. End when nothing more can be read.
enum class LineRead { Line, TooLong, End, Cancelled };
LineRead nextLine(QIODevice& device, QByteArray& buffer, std::string_view& line)
{
    // `readLine` stores at most `room - 1` bytes, so a line of exactly the limit plus its '\n'
    // still fits whole.
    constexpr qint64 room = kMaxRecordingLineBytes + 2; // the line, one byte more, the terminating 0
    if (buffer.size() < room)
        buffer.resize(room);
    const qint64 n = device.readLine(buffer.data(), room);
    if (n <= 0)
        return LineRead::End;
    const bool ended = buffer[n - 1] == '\n';
    // A line too long is one whose content passes the limit, or one that filled the buffer with no
    // '\n' while more data follows. A last line without '\n' at the end of the file is fine.
    if (n - (ended ? 1 : 0) > kMaxRecordingLineBytes || (!ended && !device.atEnd()))
        return LineRead::TooLong;
    // The view points into `buffer` and holds only until the next read.
    line = std::string_view(buffer.constData(), static_cast<std::size_t>(n));
    // Both CR and LF are stripped, so files with CRLF line ends read the same as LF ones.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return LineRead::Line;
}

// The next line for either reader: counted in lineNumber (which stays at the lines read when the
// file ends), the progress hook asked every 256 lines (false cancels), the byte-order mark of the
// first line dropped.
LineRead nextNumberedLine(QIODevice& device, QByteArray& buffer, std::string_view& line, int& lineNumber,
                          const ReadProgress& progress)
{
    // Checked before counting, so `lineNumber` never goes past the last line read.
    if (device.atEnd())
        return LineRead::End;
    ++lineNumber;
    // The hook gets the byte position, once every 256 lines.
    if (progress && lineNumber % 256 == 0 && !progress(device.pos()))
        return LineRead::Cancelled;
    const LineRead read = nextLine(device, buffer, line);
    if (read == LineRead::End)
        --lineNumber;
    else if (read == LineRead::Line && lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF")
        line.remove_prefix(3);
    return read;
}

QString tooLongText()
{
    return QCoreApplication::translate("velt::RecordingReader", "行长超过 %1 KB，不是记录行").arg(kMaxRecordingLineBytes / 1024);
}

QString blankLinesText()
{
    return QCoreApplication::translate("velt::RecordingReader", "连续 %1 个空行，不是记录").arg(kMaxBlankLines);
}

} // namespace

// Counts non-blank lines, up to `cap`, without parsing them. It returns -1 when the progress hook
// cancels, and the device is rewound to 0 either way.
qint64 countRecordingLines(QIODevice& device, qint64 cap, const ReadProgress& progress)
{
    qint64 lines = 0;
    qint64 length = 0; // of the line so far, carriage returns not counted
    int blankRun = 0;
    QByteArray block;
    // Counting stops where the reading will: at a line longer than any row, or a run of blank
    // lines no recording has (a sea of blank lines or one endless line ends in milliseconds).
    while (lines < cap && !(block = device.read(1 << 20)).isEmpty()) {
        // Line ends found with memchr, as fast as counting them.
        const char* at = block.constData();
        const char* const end = at + block.size();
        while (at < end) {
            const auto* newline = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)));
            const char* stop = newline ? newline : end;
            // Carriage returns do not add to the length, matching how `nextLine` strips them.
            length += (stop - at) - std::count(at, stop, '\r');
            if (length > kMaxRecordingLineBytes)
                break;
            if (!newline)
                break;
            // Blank lines are not counted, but they do extend the blank run that can stop the
            // count.
            if (length > 0) {
                ++lines;
                blankRun = 0;
            } else if (++blankRun >= kMaxBlankLines) {
                break;
            }
            length = 0;
            at = newline + 1;
        }
        if (length > kMaxRecordingLineBytes || blankRun >= kMaxBlankLines)
            break;
        if (progress && !progress(device.pos())) {
            device.seek(0);
            return -1;
        }
    }
    // A last line with no '\n' is still counted, unless it is over the limit.
    if (length > 0 && length <= kMaxRecordingLineBytes)
        ++lines;
    device.seek(0);
    // The inner loop can pass `cap` within a block, so the result is clamped: a 250-line block
    // with a cap of 100 returns 100.
    return std::min(lines, cap);
}

// Returns an empty string only for a regular file; otherwise it returns why the path is refused.
// `std::filesystem::status` follows symbolic links.
QString recordingFileRefusal(const QString& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path.toStdString(), error);
    switch (status.type()) {
    case std::filesystem::file_type::regular:
        return {};
    case std::filesystem::file_type::not_found:
        return QCoreApplication::translate("velt::RecordingReader", "文件不存在");
    case std::filesystem::file_type::directory:
        return QCoreApplication::translate("velt::RecordingReader", "这是一个文件夹，不是记录文件");
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
        return QCoreApplication::translate("velt::RecordingReader", "这是一个设备，不是记录文件");
    case std::filesystem::file_type::fifo:
        return QCoreApplication::translate("velt::RecordingReader", "这是一个管道（FIFO），不是记录文件");
    case std::filesystem::file_type::socket:
        return QCoreApplication::translate("velt::RecordingReader", "这是一个套接字，不是记录文件");
    default:
        break;
    }
    // For any other type, or when the lookup failed, the system's message is used when there is
    // one.
    if (error)
        return QString::fromLocal8Bit(error.message().c_str());
    return QCoreApplication::translate("velt::RecordingReader", "不是普通文件");
}

bool parseRecordingTime(std::string_view s, qint64* msSinceEpoch)
{
    // yyyy-MM-ddTHH:mm:ss.zzz then Z or ±HH:MM
    int y, mo, d, h, mi, sec, ms;
    // Fixed positions: 23 characters of date and time, then a zone of at least "Z", hence 24 at
    // least. A space is accepted in place of 'T'.
    if (s.size() < 24 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':'
        || s[16] != ':' || s[19] != '.')
        return false;
    if (!digits(s, 0, 4, &y) || !digits(s, 5, 2, &mo) || !digits(s, 8, 2, &d) || !digits(s, 11, 2, &h)
        || !digits(s, 14, 2, &mi) || !digits(s, 17, 2, &sec) || !digits(s, 20, 3, &ms))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60)
        return false;
    int offsetMinutes = 0;
    const std::string_view zone = s.substr(23);
    if (zone == "Z") {
        offsetMinutes = 0;
    } else {
        int oh, om;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !digits(zone, 1, 2, &oh)
            || !digits(zone, 4, 2, &om))
            return false;
        // For example, "+08:00" gives 480 minutes, which is subtracted below.
        offsetMinutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
    }
    const qint64 days = daysFromCivil(y, mo, d);
    // Subtracting the offset gives UTC. "1970-01-01T08:00:00.000+08:00" gives 28800-28800 seconds,
    // that is 0 ms.
    const qint64 seconds = days * 86400 + h * 3600 + mi * 60 + sec - offsetMinutes * 60;
    *msSinceEpoch = seconds * 1000 + ms;
    return true;
}

namespace {

// "T1" gives a temperature channel with index 0, and "A3" gives an analog channel with index 2.
// Any other text, or a number outside the channel range, gives nothing.
std::optional<AlarmChannel> channelOfName(const std::string& name)
{
    if (name.size() < 2 || (name[0] != 'T' && name[0] != 'A'))
        return std::nullopt;
    int n = 0;
    const char* end = name.data() + name.size();
    const auto r = std::from_chars(name.data() + 1, end, n);
    const bool analog = name[0] == 'A';
    if (r.ec != std::errc() || r.ptr != end || n < 1 || n > (analog ? link::kAnalogChannels : link::kTempChannels))
        return std::nullopt;
    return AlarmChannel{analog, n - 1};
}

// An empty field means no value and is accepted. Non-finite results are refused.
bool parseOptionalNumber(const std::string& text, std::optional<double>* out)
{
    if (text.empty()) {
        out->reset();
        return true;
    }
    double v = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

} // namespace

RecordingReadResult readAlarmFile(QIODevice& device, const std::function<void(const AlarmTransition&)>& take,
                                  const ReadProgress& progress)
{
    RecordingReadResult result;
    std::vector<std::string> fields;
    std::vector<std::string> headings;
    std::vector<std::string> expected;
    // The exact header that `Recorder` writes to its alarm files.
    for (const QString& h : alarmCsvHeaderFields())
        expected.push_back(h.toStdString());
    int lineNumber = 0;
    // Records the current line number with the message and returns a copy of `result`.
    const auto fail = [&](const QString& why) {
        result.errorLine = lineNumber;
        result.error = QCoreApplication::translate("velt::RecordingReader", "第 %1 行：%2").arg(lineNumber).arg(why);
        return result;
    };
    QByteArray buffer;
    std::string_view line;
    int blank = 0;
    for (;;) {
        const LineRead read = nextNumberedLine(device, buffer, line, lineNumber, progress);
        if (read == LineRead::End)
            break;
        if (read == LineRead::Cancelled) {
            result.cancelled = true;
            return result;
        }
        if (read == LineRead::TooLong)
            return fail(tooLongText());
        if (line.empty()) {
            if (++blank >= kMaxBlankLines)
                return fail(blankLinesText());
            continue;
        }
        blank = 0;
        if (!splitFields(line, fields))
            return fail(QCoreApplication::translate("velt::RecordingReader", "引号未闭合"));
        if (lineNumber == 1 || fields == expected) {
            if (fields != expected)
                return fail(QCoreApplication::translate("velt::RecordingReader", "不是 velt 的报警文件"));
            continue;
        }
        if (fields.size() != expected.size())
            return fail(QCoreApplication::translate("velt::RecordingReader", "%1 个字段，标题行有 %2 个").arg(fields.size()).arg(expected.size()));
        AlarmTransition t;
        if (!parseRecordingTime(fields[0], &t.timeMs))
            return fail(QCoreApplication::translate("velt::RecordingReader", "“%1” 不是时间").arg(QString::fromStdString(fields[0])));
        int address = 0;
        // The address must be a whole number from 0 to 255, which is checked together with the
        // other fields below.
        const auto a = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), address);
        const auto channel = channelOfName(fields[2]);
        t.kind = AlarmKind::None;
        // The kind is looked up by its word, and a word that matches no kind leaves `None`, which
        // refuses the row.
        for (AlarmKind k : {AlarmKind::TemperatureHigh, AlarmKind::AnalogHigh, AlarmKind::AnalogLow, AlarmKind::SensorInvalid})
            if (fields[3] == alarmKindWord(k))
                t.kind = k;
        const bool raised = fields[6] == alarmEventWord(AlarmEvent::Raised);
        const bool cleared = fields[6] == alarmEventWord(AlarmEvent::Cleared);
        if (a.ec != std::errc() || a.ptr != fields[1].data() + fields[1].size() || address < 0 || address > 255 || !channel
            || t.kind == AlarmKind::None || (!raised && !cleared) || !parseOptionalNumber(fields[4], &t.value)
            || !parseOptionalNumber(fields[5], &t.limit))
            return fail(QCoreApplication::translate("velt::RecordingReader", "不是报警记录行"));
        t.address = uint8_t(address);
        t.channel = *channel;
        t.event = raised ? AlarmEvent::Raised : AlarmEvent::Cleared;
        ++result.rows;
        take(t);
    }
    // Only a file with no lines at all is an error here. A header with no rows is complete with
    // zero rows.
    if (lineNumber == 0) {
        result.error = QCoreApplication::translate("velt::RecordingReader", "文件是空的");
        return result;
    }
    result.complete = true;
    return result;
}

RecordingReadResult readRecording(QIODevice& device, const std::function<void(const RecordingRow&)>& take,
                                  const ReadProgress& progress)
{
    RecordingReadResult result;
    std::vector<std::string> fields;
    std::vector<std::string> headings;
    Columns columns;
    RecordingRow row;
    int lineNumber = 0;
    const auto fail = [&](const QString& why) {
        result.errorLine = lineNumber;
        result.error = QCoreApplication::translate("velt::RecordingReader", "第 %1 行：%2").arg(lineNumber).arg(why);
        return result;
    };
    QByteArray buffer;
    std::string_view line;
    int blank = 0;
    for (;;) {
        const LineRead read = nextNumberedLine(device, buffer, line, lineNumber, progress);
        if (read == LineRead::End)
            break;
        if (read == LineRead::Cancelled) {
            result.cancelled = true;
            return result;
        }
        if (read == LineRead::TooLong)
            return fail(tooLongText());
        // The first line sets the columns. Any missing heading means it is not a recording, which
        // includes an empty first line.
        if (lineNumber == 1) {
            if (!splitFields(line, headings))
                return fail(QCoreApplication::translate("velt::RecordingReader", "不是 velt 的记录文件"));
            const QString missing = findColumns(headings, columns);
            if (!missing.isEmpty())
                return fail(QCoreApplication::translate("velt::RecordingReader", "不是 velt 的记录文件（缺少列 %1）").arg(missing));
            continue;
        }
        if (line.empty()) {
            if (++blank >= kMaxBlankLines)
                return fail(blankLinesText());
            continue;
        }
        blank = 0;
        if (!splitFields(line, fields))
            return fail(QCoreApplication::translate("velt::RecordingReader", "引号未闭合"));
        // An exact repeat of the header starts another session appended to the file.
        if (fields == headings)
            continue; // a second recording appended to the first
        row.line = lineNumber;
        const QString problem = parseRow(fields, columns, row);
        if (!problem.isEmpty())
            return fail(problem);
        ++result.rows;
        // `rows` counts every data row, and `liveRows` counts only those carrying values.
        if (row.live)
            ++result.liveRows;
        take(row);
    }
    if (lineNumber == 0) {
        result.error = QCoreApplication::translate("velt::RecordingReader", "文件是空的");
        return result;
    }
    result.complete = true;
    // Complete, and nothing in it: a person is told why nothing is shown.
    if (result.rows == 0)
        result.error = QCoreApplication::translate("velt::RecordingReader", "只有标题行，没有数据行");
    return result;
}

} // namespace velt::monitor
