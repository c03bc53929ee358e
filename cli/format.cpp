/*
 * Turns monitor samples, alarm states and transitions, scan hits, scan progress and port-open
 * errors into the command line's text tables and one-line JSON. Each public function reads only
 * its arguments and returns a new string or byte array, so no state is kept between calls and they
 * can be called in any order. The helpers in the unnamed namespaces are shared by several
 * formatters, so the table, line and JSON forms of one sample say the same thing. Every time goes
 * through isoTime, so all outputs show UTC with milliseconds.
 */
#include "cli/format.h"

#include "link/lineoptions.h"
#include "link/mbap.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>


#include <cmath>

namespace velt::cli {

namespace {

// Converts and strips leading and trailing whitespace, so each caller sets its own column width
// with arg or leftJustified.
QString trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

// The window's text of a temperature, in English: a channel without a valid reading is "invalid".
QString temperatureText(const monitor::TemperatureReading& t)
{
    return t.invalid ? QStringLiteral("invalid") : trimmed(t.text);
}

// Numbers relays from 1 and joins them with two blanks: relays {true, false} would give "1 on  2
// off".
QString relayText(const std::array<bool, link::kRelayCount>& relays)
{
    QStringList parts;
    for (int i = 0; i < link::kRelayCount; ++i)
        parts << QStringLiteral("%1 %2").arg(i + 1).arg(relays[static_cast<std::size_t>(i)] ? QStringLiteral("on") : QStringLiteral("off"));
    return parts.join(QStringLiteral("  "));
}

// The marks are padded for the columns; a line needs no blanks at its end. By hand, not by a
// regular expression: a one-shot read would spend longer compiling it than formatting its table.
QString withoutTrailingBlanks(const QString& text)
{
    // Blanks are counted rather than copied, because only the next character shows whether they
    // sit before a line break.
    QString out;
    out.reserve(text.size());
    qsizetype blanks = 0; // held back until the next character says whether the line ends
    for (const QChar c : text) {
        if (c == QLatin1Char(' ')) {
            ++blanks;
            continue;
        }
        // Blanks before a newline are dropped; before any other character they are written back.
        // "ab  \ncd" becomes "ab\ncd", while "a  b" stays as it is.
        if (c != QLatin1Char('\n'))
            out += QString(blanks, QLatin1Char(' '));
        blanks = 0;
        out += c;
    }
    // Blanks at the very end of the text have no newline after them, so they are kept as they
    // were.
    out += QString(blanks, QLatin1Char(' '));
    return out;
}

// The single line for a sample without live values: a time-out, a rejection with its reason, or
// for a decoded answer the kind of block that was read instead.
QString withoutLive(const monitor::Sample& sample)
{
    switch (sample.outcome) {
    case monitor::SampleOutcome::Timeout:
        return QStringLiteral("no answer (time-out)");
    case monitor::SampleOutcome::Rejected:
        // For an exception the code is printed. A parenthesis is added only when the gateway
        // helper returns words for that code.
        if (sample.reason == link::AnswerStatus::Exception) {
            // A gateway's own exception (0x0A, 0x0B) says it is the gateway's.
            const QString gateway = QLatin1String(link::gatewayExceptionWords(sample.exceptionCode));
            return QStringLiteral("answer rejected: exception %1").arg(sample.exceptionCode)
                   + (gateway.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(gateway));
        }
        return QStringLiteral("answer rejected: %1").arg(QLatin1String(link::answerStatusName(sample.reason)));
    case monitor::SampleOutcome::Decoded:
        // A decoded sample without live values was a read of another block, so it falls through to
        // the kind line below. A value outside the enum ends there too.
        break;
    }
    // For example "limits block read" or "config block read".
    return QStringLiteral("%1 block read").arg(kindName(sample.kind));
}

} // namespace

QString parityName(int parityPosition)
{
    // velt-cli's own positions are always 0..2; anything else reads as its default, none.
    const bool known = parityPosition >= link::kParityNone && parityPosition <= link::kParityEven;
    // Only a position inside the known range reaches link::parityName.
    return QLatin1String(link::parityName(known ? parityPosition : link::kParityNone));
}

// Fixed English words that scripts match, also used in the JSON "outcome" field.
QString outcomeName(monitor::SampleOutcome outcome)
{
    switch (outcome) {
    case monitor::SampleOutcome::Decoded: return QStringLiteral("ok");
    case monitor::SampleOutcome::Timeout: return QStringLiteral("timeout");
    case monitor::SampleOutcome::Rejected: return QStringLiteral("rejected");
    }
    // Reached only for a value outside the enum: an empty string.
    return {};
}

// Short kind words for the JSON "kind" field and for the no-live line; "echo" stands for
// CommandEcho.
QString kindName(monitor::SampleKind kind)
{
    switch (kind) {
    case monitor::SampleKind::Live: return QStringLiteral("live");
    case monitor::SampleKind::Limits: return QStringLiteral("limits");
    case monitor::SampleKind::Config: return QStringLiteral("config");
    case monitor::SampleKind::CommandEcho: return QStringLiteral("echo");
    }
    // An empty string for a value outside the enum.
    return {};
}

QString isoTime(qint64 timeMs)
{
    // Milliseconds since the epoch, always rendered in UTC, so the text ends in "Z" whatever the
    // local zone.
    return QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString sampleTable(const monitor::Sample& sample)
{
    QString out;
    out += QStringLiteral("time %1\n").arg(isoTime(sample.timeMs));
    // This early return skips withoutTrailingBlanks: the two lines carry no column padding.
    if (!sample.hasLive) {
        out += withoutLive(sample) + QLatin1Char('\n');
        return out;
    }
    const monitor::ModuleLimits& limits = sample.limits;
    out += QStringLiteral("temperatures (degC; * alarm enabled, H above the warning temperature");
    if (limits.configKnown)
        out += QStringLiteral(" %1").arg(limits.warnTemperature / 10.0, 0, 'f', 1);
    out += QStringLiteral(")\n");
    // Two channels per row. Row r shows channel r+1 on the left and r+1+kTempChannels/2 on the
    // right, so with 16 channels row 0 holds 1 and 9, and row 7 holds 8 and 16.
    for (int row = 0; row < link::kTempChannels / 2; ++row) {
        for (int half = 0; half < 2; ++half) {
            const int channel = row + 1 + half * (link::kTempChannels / 2);
            const monitor::TemperatureReading& t = sample.temperatures[static_cast<std::size_t>(channel - 1)];
            // Channel number right-aligned in 2, reading right-aligned in 6, mark left-aligned in
            // 5 (a negative width pads on the right). That padding is what withoutTrailingBlanks
            // removes later.
            out += QStringLiteral("%1  %2 %3").arg(channel, 2).arg(temperatureText(t), 6).arg(QString::fromStdString(t.mark), -5);
            // Five blanks separate the left half from the right; the right half ends the row.
            out += half == 0 ? QStringLiteral("     ") : QStringLiteral("\n");
        }
    }
    out += QStringLiteral("analog (mA or V; * alarm enabled, H above the upper limit, L below the lower)\n");
    for (int channel = 1; channel <= link::kAnalogChannels; ++channel) {
        const monitor::AnalogReading& a = sample.analog[static_cast<std::size_t>(channel - 1)];
        out += QStringLiteral("%1  %2 %3").arg(channel, 2).arg(trimmed(a.text), 8).arg(QString::fromStdString(a.mark), -3);
        // Limits are printed only once they are known. Each one is formatted by
        // link::formatAnalog, trimmed, and right-aligned in 7.
        if (limits.limitsKnown) {
            out += QStringLiteral("  upper %1  lower %2")
                       .arg(QString::fromStdString(link::formatAnalog(limits.analogUpper[static_cast<std::size_t>(channel - 1)])).trimmed(), 7)
                       .arg(QString::fromStdString(link::formatAnalog(limits.analogLower[static_cast<std::size_t>(channel - 1)])).trimmed(), 7);
        }
        out += QLatin1Char('\n');
    }
    out += QStringLiteral("relays  %1\n").arg(relayText(sample.relays));
    // Strips the padding that the mark columns leave at the end of each row.
    return withoutTrailingBlanks(out);
}

QString sampleTableHeader()
{
    // The titles are padded to the widths sampleTableLine gives each cell: 24 characters for an
    // ISO time such as "2026-12-17T02:40:00.123Z", and 8 for the result.
    QStringList columns{QStringLiteral("time                    "), QStringLiteral("result  ")};
    for (int c = 1; c <= link::kTempChannels; ++c)
        columns << QStringLiteral("T%1").arg(c, -5);
    for (int c = 1; c <= link::kAnalogChannels; ++c)
        columns << QStringLiteral("A%1").arg(c, -7);
    columns << QStringLiteral("relays");
    return columns.join(QLatin1Char(' ')).trimmed();
}

QString sampleTableLine(const monitor::Sample& sample)
{
    // leftJustified pads to 8 but never cuts, so "rejected", at exactly 8, still fits.
    QStringList columns{isoTime(sample.timeMs), outcomeName(sample.outcome).leftJustified(8)};
    // Without live values the row ends after the result with the same words as sampleTable's
    // single line.
    if (!sample.hasLive) {
        columns << withoutLive(sample);
        return columns.join(QLatin1Char(' '));
    }
    for (const monitor::TemperatureReading& t : sample.temperatures) {
        QString cell = temperatureText(t);
        // The H mark is appended before padding, so a cell reads like "26.5H".
        if (t.aboveWarning)
            cell += QLatin1Char('H');
        columns << cell.leftJustified(6);
    }
    for (const monitor::AnalogReading& a : sample.analog) {
        QString cell = trimmed(a.text);
        // A mark is added only while the channel is in alarm. The low flag chooses L over H.
        if (a.inAlarm)
            cell += a.low ? QLatin1Char('L') : QLatin1Char('H');
        columns << cell.leftJustified(8);
    }
    QStringList relays;
    for (bool on : sample.relays)
        relays << (on ? QStringLiteral("on") : QStringLiteral("off"));
    // Commas with no blanks keep the relay column a single whitespace-free field: "on,off,…".
    columns << relays.join(QLatin1Char(','));
    return columns.join(QLatin1Char(' '));
}

QByteArray sampleJson(const monitor::Sample& sample, int address)
{
    QJsonObject o;
    o.insert(QStringLiteral("time"), isoTime(sample.timeMs));
    o.insert(QStringLiteral("address"), address);
    o.insert(QStringLiteral("outcome"), outcomeName(sample.outcome));
    o.insert(QStringLiteral("kind"), kindName(sample.kind));
    // Reason and exception appear only for a rejected answer. A negative exceptionCode means there
    // was none, so the field is left out.
    if (sample.outcome == monitor::SampleOutcome::Rejected) {
        o.insert(QStringLiteral("reason"), QLatin1String(link::answerStatusName(sample.reason)));
        if (sample.exceptionCode >= 0)
            o.insert(QStringLiteral("exception"), sample.exceptionCode);
    }
    if (sample.hasLive) {
        QJsonArray temperatures;
        for (std::size_t i = 0; i < sample.temperatures.size(); ++i) {
            const monitor::TemperatureReading& t = sample.temperatures[i];
            // The raw register value is kept beside the scaled value, so a reader can redo the
            // scaling.
            QJsonObject entry{{QStringLiteral("channel"), static_cast<int>(i + 1)},
                              {QStringLiteral("raw"), t.raw},
                              {QStringLiteral("alarmEnabled"), t.alarmEnabled},
                              {QStringLiteral("high"), t.aboveWarning}};
            // An invalid channel has no temperature: null, so a plant's chart shows a gap.
            entry.insert(QStringLiteral("value"), t.invalid ? QJsonValue() : QJsonValue(t.raw / 10.0));
            temperatures.append(entry);
        }
        o.insert(QStringLiteral("temperatures"), temperatures);
        QJsonArray analog;
        for (std::size_t i = 0; i < sample.analog.size(); ++i) {
            const monitor::AnalogReading& a = sample.analog[i];
            QJsonObject entry{{QStringLiteral("channel"), static_cast<int>(i + 1)},
                              {QStringLiteral("raw"), a.raw},
                              {QStringLiteral("value"), a.raw / 1000.0},
                              {QStringLiteral("alarmEnabled"), a.alarmEnabled},
                              {QStringLiteral("alarm"), a.inAlarm ? (a.low ? QStringLiteral("low") : QStringLiteral("high"))
                                                                  : QStringLiteral("none")}};
            analog.append(entry);
        }
        o.insert(QStringLiteral("analog"), analog);
        QJsonArray relays;
        for (bool on : sample.relays)
            relays.append(on);
        o.insert(QStringLiteral("relays"), relays);
    }
    // The counters are written whether or not live values came; they are cast to qint64 for
    // QJsonValue.
    o.insert(QStringLiteral("counters"), QJsonObject{{QStringLiteral("tx"), static_cast<qint64>(sample.txCount)},
                                                     {QStringLiteral("rx"), static_cast<qint64>(sample.rxCount)},
                                                     {QStringLiteral("timeouts"), static_cast<qint64>(sample.timeoutCount)}});
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

AlarmState alarmState(const monitor::Sample& sample)
{
    AlarmState state;
    // A sample without live values reports no alarms at all: every list stays empty.
    if (!sample.hasLive)
        return state;
    for (std::size_t i = 0; i < sample.temperatures.size(); ++i) {
        // Channels are listed from 1, matching the table and JSON channel numbers.
        if (sample.temperatures[i].aboveWarning)
            state.temperatureHigh << static_cast<int>(i + 1);
        // Sensor-invalid is decided by monitor::temperatureCondition, not by the invalid flag
        // alone, so this list agrees with the alarm tracker.
        if (monitor::temperatureCondition(sample.temperatures[i]) == monitor::AlarmKind::SensorInvalid)
            state.sensorInvalid << static_cast<int>(i + 1);
    }
    for (std::size_t i = 0; i < sample.analog.size(); ++i) {
        if (sample.analog[i].inAlarm)
            (sample.analog[i].low ? state.analogLow : state.analogHigh) << static_cast<int>(i + 1);
    }
    return state;
}

QByteArray alarmJson(const AlarmState& state, qint64 timeMs, int address)
{
    auto array = [](const QList<int>& channels) {
        QJsonArray a;
        for (int c : channels)
            a.append(c);
        return a;
    };
    // "active" is true as soon as any of the four lists holds a channel.
    const bool any = !state.temperatureHigh.isEmpty() || !state.analogHigh.isEmpty() || !state.analogLow.isEmpty()
                     || !state.sensorInvalid.isEmpty();
    // All four arrays are always present, empty when clear, so a reader never has to check for a
    // missing key.
    QJsonObject o{{QStringLiteral("time"), isoTime(timeMs)},
                  {QStringLiteral("address"), address},
                  {QStringLiteral("active"), any},
                  {QStringLiteral("temperatureHigh"), array(state.temperatureHigh)},
                  {QStringLiteral("analogHigh"), array(state.analogHigh)},
                  {QStringLiteral("analogLow"), array(state.analogLow)},
                  {QStringLiteral("sensorInvalid"), array(state.sensorInvalid)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

namespace {

// T1..T16, A1..A8, or "module" for an alarm of the module as a whole (no answer).
QString transitionChannel(const monitor::AlarmTransition& t)
{
    return t.channel.isModule() ? QStringLiteral("module") : t.channel.name();
}

// ℃ with one decimal, mA or V with three, as the window shows them.
QString transitionNumber(const monitor::AlarmTransition& t, std::optional<double> v)
{
    // Temperatures get one decimal and analog values three. A missing value prints "-".
    return v ? QString::number(*v, 'f', t.channel.analog ? 3 : 1) : QStringLiteral("-");
}

} // namespace

QString alarmTransitionTableHeader()
{
    return QStringLiteral("time                     address channel event   kind             value    limit    duration");
}

QString alarmTransitionTableLine(const monitor::AlarmTransition& t)
{
    // Left-aligned widths that match the columns of alarmTransitionTableHeader.
    QString line = QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                       .arg(isoTime(t.timeMs), -24)
                       .arg(t.address, -7)
                       .arg(transitionChannel(t), -7)
                       .arg(QString::fromLatin1(monitor::alarmEventWord(t.event)), -7)
                       .arg(QString::fromLatin1(monitor::alarmKindWord(t.kind)), -16)
                       .arg(transitionNumber(t, t.value), -8)
                       .arg(transitionNumber(t, t.limit), -8);
    // Only a clearing with a known, non-negative duration gets it, in seconds with one decimal:
    // 90500 ms gives " 90.5 s".
    if (t.event == monitor::AlarmEvent::Cleared && t.durationMs >= 0)
        line += QLatin1Char(' ') + QString::number(t.durationMs / 1000.0, 'f', 1) + QStringLiteral(" s");
    // Without a duration, the last column's padding would trail the line; trimmed removes it.
    return line.trimmed();
}

QByteArray alarmTransitionJson(const monitor::AlarmTransition& t)
{
    // The value as shown (26.6, not 26.600000000000001): the decimals the window gives.
    const auto number = [&](std::optional<double> v) -> QJsonValue {
        if (!v)
            return QJsonValue(QJsonValue::Null);
        // The number goes through text, so JSON carries the same rounded value as the table line:
        // 26.6, not the binary neighbour of 26.6.
        return QString::number(*v, 'f', t.channel.analog ? 3 : 1).toDouble();
    };
    QJsonObject o{{QStringLiteral("time"), isoTime(t.timeMs)},
                  {QStringLiteral("address"), t.address},
                  {QStringLiteral("channel"), transitionChannel(t)},
                  {QStringLiteral("event"), QString::fromLatin1(monitor::alarmEventWord(t.event))},
                  {QStringLiteral("kind"), QString::fromLatin1(monitor::alarmKindWord(t.kind))},
                  {QStringLiteral("value"), number(t.value)},
                  {QStringLiteral("limit"), number(t.limit)}};
    // Duration appears only on clearings, and only when it is non-negative.
    if (t.event == monitor::AlarmEvent::Cleared && t.durationMs >= 0)
        o.insert(QStringLiteral("durationMs"), t.durationMs);
    // A channel's alarm ended because its module went silent: not the module's word that it is over.
    if (t.event == monitor::AlarmEvent::Cleared && t.cause == monitor::ClearCause::ModuleSilent)
        o.insert(QStringLiteral("cause"), QStringLiteral("module-silent"));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString scanHitsTable(const QList<scan::ScanHit>& hits, bool addressesOnly)
{
    QString out = QStringLiteral("address  baud    parity  model           number  module's communication word\n");
    for (const scan::ScanHit& hit : hits) {
        QString model = hit.modelText.isEmpty() ? QStringLiteral("-") : hit.modelText;
        // The model number is shown only when the basic read succeeded; otherwise "-".
        QString number = hit.basicRead ? QString::number(hit.modelNumber) : QStringLiteral("-");
        QString word = QStringLiteral("-");
        // With the identity read, the word shows the module's own address, rate and parity.
        // Failing that, an exception on register 0 is reported; otherwise the word stays "-".
        if (hit.identityRead) {
            const link::CommWordIn w = hit.wordSettings();
            // Parity positions above 2 have no name here, so the raw field value is printed
            // instead.
            word = QStringLiteral("address %1, %2 baud, %3").arg(w.address).arg(link::baudRateOfPosition(w.baudPosition))
                       .arg(w.parityPosition <= 2 ? parityName(w.parityPosition) : QStringLiteral("parity field %1").arg(w.parityPosition));
            if (w.restart)
                word += QStringLiteral(" (after a restart)");
        } else if (hit.exceptionCode >= 0) {
            word = QStringLiteral("register 0 refused with exception %1").arg(hit.exceptionCode);
        }
        // The patient-pass note is appended to whatever word was chosen, "-" included.
        if (hit.patient)
            word += QStringLiteral("; slow: found by the patient pass");
        // In addressesOnly mode, baud and parity print "-": those hits carry no line settings of
        // their own.
        out += QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                   .arg(hit.address, -7)
                   .arg(addressesOnly ? QStringLiteral("-") : QString::number(link::baudRateOfPosition(hit.baudPosition)), -6)
                   .arg(addressesOnly ? QStringLiteral("-") : parityName(hit.parityPosition), -6)
                   .arg(model, -14)
                   .arg(number, -6)
                   .arg(word);
    }
    return out;
}

QString durationText(qint64 ms)
{
    // Rounds up to whole seconds and treats a negative time as 0. 1 ms gives "1 s", 120000 ms
    // gives "2 min", and 450000 ms gives "7 min 30 s".
    const qint64 seconds = (std::max<qint64>(0, ms) + 999) / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds % 60 == 0)
        return QStringLiteral("%1 min").arg(seconds / 60);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

QString scanProgressLine(scan::LineChoice line, int address, int done, int total, int found, qint64 remainingMs, scan::ScanPass pass,
                         bool addressesOnly)
{
    // The product is taken in 64 bits and then truncated. For 37 of 247 done: 3700 / 247 = 14 %. A
    // total of 0 counts as 100 %.
    const int percent = total > 0 ? static_cast<int>(100LL * done / total) : 100;
    // In addressesOnly mode the baud and parity are left out, since the scan never set them.
    if (addressesOnly)
        return QStringLiteral("scan%1: address %2 - %3% done, %4 found, about %5 left")
            .arg(pass == scan::ScanPass::Patient ? QStringLiteral(" (patient pass)") : QString())
            .arg(address)
            .arg(percent)
            .arg(found)
            .arg(durationText(remainingMs));
    return QStringLiteral("scan%1: %2 baud %3, address %4 - %5% done, %6 found, about %7 left")
        .arg(pass == scan::ScanPass::Patient ? QStringLiteral(" (patient pass)") : QString())
        .arg(link::baudRateOfPosition(line.baudPosition))
        .arg(parityName(line.parityPosition))
        .arg(address)
        .arg(percent)
        .arg(found)
        .arg(durationText(remainingMs));
}

QString openFailureText(const link::OpenError& error)
{
    switch (error.kind) {
    case link::OpenFailure::NoDevice:
        return QStringLiteral("no such device (is the adapter plugged in?)");
    case link::OpenFailure::PermissionDenied:
        // With no device group known, no advice can be given beyond the bare refusal.
        if (error.deviceGroup.isEmpty())
            return QStringLiteral("permission denied");
        // The user is already in the group but this login session is not yet, so only logging in
        // again helps.
        if (error.groupNeedsNewLogin)
            return QStringLiteral("permission denied: %1 is in the '%2' group, but this login is not yet; log out and in again")
                .arg(error.userName, error.deviceGroup);
        // Without a user name, the shell's $USER is suggested in the usermod command.
        return QStringLiteral("permission denied: add your user to the '%1' group (sudo usermod -aG %1 %2), then log in again")
            .arg(error.deviceGroup, error.userName.isEmpty() ? QStringLiteral("$USER") : error.userName);
    case link::OpenFailure::Busy:
        // The holder's name and process id in English words; the window's label is Chinese.
        if (error.holderPid > 0)
            return QStringLiteral("busy: in use by %1 (pid %2)").arg(error.holderName).arg(error.holderPid);
        return QStringLiteral("busy: in use by another program");
    case link::OpenFailure::NotSerial:
        return error.isDirectory ? QStringLiteral("a directory, not a serial device") : QStringLiteral("not a serial device");
    case link::OpenFailure::Other:
        // Prefers the system's own text and falls back to the numeric error.
        return error.systemText.isEmpty() ? QStringLiteral("error %1").arg(error.systemError) : error.systemText;
    // None, like any value outside the enum, ends at the generic text below.
    case link::OpenFailure::None: break;
    }
    return QStringLiteral("missing, in use, or no permission");
}

} // namespace velt::cli
