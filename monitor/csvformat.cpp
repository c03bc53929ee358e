/*
 * Builds the recorder's CSV text from a Sample. headerFields() and rowFields() produce the column
 * values, and rowFields() walks the temperature, analog and relay arrays in the same loop order as
 * the header. line() joins the values through fields() and field(), which quote only the values
 * that need it, and ends each line with CRLF. Every function depends only on its arguments and the
 * local time zone, so header and rows can be built in any order.
 */
#include "monitor/csvformat.h"

#include "link/registers.h"

#include <QDateTime>


namespace velt::monitor::csv {

QString quoted(const QString& text)
{
    QString inner = text;
    // Each quote is doubled before the outer quotes are added, so a"b becomes "a""b".
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString field(const QString& text)
{
    // Any one of comma, double quote, CR or LF forces the whole field into quotes: 1,5 is written
    // "1,5", while 23.5 stays bare.
    static const QString special = QStringLiteral(",\"\r\n");
    for (QChar c : text)
        if (special.contains(c))
            return quoted(text);
    return text;
}

QString fields(const QStringList& values)
{
    QString out;
    for (qsizetype i = 0; i < values.size(); ++i) {
        // The comma goes before every field but the first, so an empty list gives an empty string
        // and a single field gets no comma.
        if (i)
            out += QLatin1Char(',');
        out += field(values[i]);
    }
    return out;
}

QString line(const QStringList& values)
{
    return fields(values) + QLatin1String("\r\n");
}

QStringList headerFields()
{
    QStringList h{QStringLiteral("时间 Time"), QStringLiteral("状态 Status"), QStringLiteral("说明 Detail")};
    for (int c = 1; c <= link::kTempChannels; ++c)
        h << QStringLiteral("T%1 (℃)").arg(c);
    for (int c = 1; c <= link::kTempChannels; ++c)
        h << QStringLiteral("T%1 标记 mark").arg(c);
    // The raw register value, not the mA or V the window shows: µA for a current input, mV
    // for a voltage input (register 5 chooses per channel).
    for (int a = 1; a <= link::kAnalogChannels; ++a)
        h << QStringLiteral("A%1 原始值 raw (µA|mV)").arg(a);
    for (int a = 1; a <= link::kAnalogChannels; ++a)
        h << QStringLiteral("A%1 标记 mark").arg(a);
    for (int r = 1; r <= link::kRelayCount; ++r)
        h << QStringLiteral("继电器%1 Relay %1").arg(r);
    h << QStringLiteral("发送 Sent") << QStringLiteral("收到 Received") << QStringLiteral("超时 Time-outs");
    return h;
}

QString header() { return line(headerFields()); }

QString isoLocalTime(qint64 msSinceEpoch)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::LocalTime);
    // offsetFromUtc() is in seconds. The sign is taken apart from the magnitude so both hour and
    // minute print unsigned: 3600 gives +01:00, and -12600 gives 210 minutes, which prints as
    // -03:30.
    const int offset = t.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
           + QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

QString statusText(const Sample& sample)
{
    switch (sample.outcome) {
    case SampleOutcome::Decoded: return QStringLiteral("ok");
    case SampleOutcome::Timeout: return QStringLiteral("timeout");
    case SampleOutcome::Rejected: return QStringLiteral("rejected");
    }
    // Reached only by an outcome outside the three cases, which leaves the status column empty.
    return QString();
}

QString detailText(const Sample& sample)
{
    if (sample.outcome == SampleOutcome::Rejected) {
        // The numbered form is used only when a code was kept (>= 0); any other rejection uses the
        // status name from link.
        if (sample.reason == link::AnswerStatus::Exception && sample.exceptionCode >= 0)
            return QStringLiteral("exception %1").arg(sample.exceptionCode);
        return QString::fromLatin1(link::answerStatusName(sample.reason));
    }
    switch (sample.kind) {
    case SampleKind::Live: return QStringLiteral("live");
    case SampleKind::Limits: return QStringLiteral("limits");
    case SampleKind::Config: return QStringLiteral("config");
    case SampleKind::CommandEcho:
        // A command that timed out reports what was asked; one that was answered reports the echo.
        return sample.outcome == SampleOutcome::Timeout ? QStringLiteral("command") : QStringLiteral("echo");
    }
    return QString();
}

QStringList rowFields(const Sample& s)
{
    QStringList f{isoLocalTime(s.timeMs), statusText(s), detailText(s)};
    const bool live = s.hasLive;
    for (const TemperatureReading& t : s.temperatures)
        f << (live && !t.invalid ? QString::asprintf("%.1f", t.raw / 10.0) : QString());
    for (const TemperatureReading& t : s.temperatures) {
        if (!live)
            f << QString();
        else if (t.invalid)
            f << QStringLiteral("invalid");
        else
            f << QString::fromLatin1(t.alarmEnabled ? "*" : "") + QString::fromLatin1(t.aboveWarning ? "H" : "");
    }
    for (const AnalogReading& a : s.analog)
        f << (live ? QString::number(a.raw) : QString());
    for (const AnalogReading& a : s.analog) {
        if (!live) {
            f << QString();
            continue;
        }
        QString mark = QString::fromLatin1(a.alarmEnabled ? "*" : "");
        if (a.inAlarm)
            mark += QLatin1Char(a.low ? 'L' : 'H');
        f << mark;
    }
    for (bool on : s.relays)
        f << (live ? QString::number(on ? 1 : 0) : QString());
    // The counters are filled on every row, live or not.
    f << QString::number(s.txCount) << QString::number(s.rxCount) << QString::number(s.timeoutCount);
    return f;
}

QString row(const Sample& sample) { return line(rowFields(sample)); }

QString defaultFileName(qint64 msSinceEpoch)
{
    // The quoted parts of the format are literal text, so the letters in velt and csv are not read
    // as date fields.
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::LocalTime)
        .toString(QStringLiteral("'velt-'yyyyMMdd-HHmmss'.csv'"));
}

} // namespace velt::monitor::csv
