/*
 * Keeps one Recorder per module address and moves it to a new file whenever a row's own day
 * differs from the day of its open file. record() and recordTransitions() both go through
 * recorderFor(). It reuses an open recorder, holds back a failing one until m_retryMs has passed
 * since its last failure, and runs deleteExpired() once per new day. Otherwise it stops the
 * recorder and starts it again in append mode on that day's path. The free functions build and
 * parse the file names, and expiredFiles() relies on the parser, so only names of that form are
 * ever deleted. Rows of stopped recorders accumulate in m_rowsClosed, so rowsWritten() spans every
 * file since start().
 */
#include "monitor/dailyfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace velt::monitor::daily {

namespace {
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
}

QString fileName(uint8_t address, QDate day)
{
    // The address is written in decimal without padding: address 7 gives velt-7-<day>.csv.
    return QStringLiteral("velt-%1-%2.csv").arg(address).arg(day.toString(kDateFormat));
}

std::optional<FileName> parseFileName(const QString& name)
{
    // Anchored at both ends, with an optional .alarms part, so the recording and its alarms file
    // both match and any longer or shorter name does not.
    static const QRegularExpression pattern(QStringLiteral("^velt-([0-9]{1,3})-([0-9]{4}-[0-9]{2}-[0-9]{2})(\\.alarms)?\\.csv$"));
    const auto match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    FileName parsed;
    parsed.address = match.captured(1).toInt();
    // A date-shaped but impossible day, such as month 13, yields an invalid QDate and is rejected
    // below.
    parsed.day = QDate::fromString(match.captured(2), kDateFormat);
    // The optional group is checked for both presence and content, so a plain recording reads as
    // not alarms.
    parsed.alarms = match.hasCaptured(3) && !match.captured(3).isEmpty();
    // Only what we write: a module address and a real day.
    if (parsed.address < 1 || parsed.address > 247 || !parsed.day.isValid())
        return std::nullopt;
    return parsed;
}

QStringList expiredFiles(const QStringList& names, QDate today, int keepDays)
{
    QStringList expired;
    // A keepDays of zero or less, or an invalid today, expires nothing.
    if (keepDays <= 0 || !today.isValid())
        return expired;
    // With keepDays 3, firstKept is two days before today: files of today, yesterday and the day
    // before stay, and older ones expire.
    const QDate firstKept = today.addDays(-(keepDays - 1));
    for (const QString& name : names) {
        const auto parsed = parseFileName(name);
        if (parsed && parsed->day < firstKept)
            expired << name;
    }
    return expired;
}

QDate localDay(qint64 msSinceEpoch) { return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).date(); }

} // namespace velt::monitor::daily

namespace velt::monitor {

DailyRecorders::DailyRecorders(QString folder, int keepDays, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_keepDays(keepDays)
{
}

DailyRecorders::~DailyRecorders() { stop(); }

// Without a clock set by a test, the wall clock decides.
qint64 DailyRecorders::now() const { return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch(); }

bool DailyRecorders::start(QString* error)
{
    const QFileInfo info(m_folder);
    // An existing path that is a file is refused before mkpath() is tried.
    if (info.exists() && !info.isDir()) {
        *error = QStringLiteral("%1 is not a folder").arg(m_folder);
        return false;
    }
    if (!info.exists() && !QDir().mkpath(m_folder)) {
        *error = QStringLiteral("cannot make the folder %1").arg(m_folder);
        return false;
    }
    // Written to later by every module: a folder we cannot write into is said now, not at the
    // first row (which would only log it and go on).
    if (!QFileInfo(m_folder).isWritable()) {
        *error = QStringLiteral("no permission to write into %1").arg(m_folder);
        return false;
    }
    // The closed-row count starts again for a new run, and the initial cleanup sets m_lastCleanup
    // so that recorderFor() cleans again only on a later day.
    m_rowsClosed = 0;
    deleteExpired(daily::localDay(now()));
    return true;
}

void DailyRecorders::stop()
{
    for (auto& [address, module] : m_modules) {
        if (module.recorder) {
            module.recorder->stop();
            // Rows are added before clear() destroys the recorders, so the total survives.
            m_rowsClosed += module.recorder->rowsWritten();
        }
    }
    m_modules.clear();
}

void DailyRecorders::reopen()
{
    // The next row of each module opens its file again (appending, or a new one when the old
    // was moved away).
    for (auto& [address, module] : m_modules) {
        if (module.recorder) {
            module.recorder->stop();
            m_rowsClosed += module.recorder->rowsWritten();
        }
        module.recorder.reset();
        module.day = QDate();
        // A failedAtMs of -1 skips the retry wait in recorderFor(), which only applies while the
        // stamp is >= 0.
        module.failedAtMs = -1; // a rotation is a good moment to try a failed file again
    }
}

QString DailyRecorders::currentFile(uint8_t address) const
{
    const auto it = m_modules.find(address);
    if (it == m_modules.end() || !it->second.recorder || !it->second.recorder->isRecording())
        return {};
    return it->second.recorder->filePath();
}

bool DailyRecorders::failing() const
{
    for (const auto& [address, module] : m_modules)
        if (module.failing)
            return true;
    return false;
}

qint64 DailyRecorders::rowsWritten() const
{
    qint64 rows = m_rowsClosed;
    for (const auto& [address, module] : m_modules)
        if (module.recorder)
            rows += module.recorder->rowsWritten();
    return rows;
}

void DailyRecorders::deleteExpired(QDate today)
{
    m_lastCleanup = today;
    // m_lastCleanup is set even when nothing is deleted, so recorderFor() does not call this again
    // for the same day.
    if (m_keepDays <= 0)
        return;
    QDir dir(m_folder);
    const QStringList expired = daily::expiredFiles(dir.entryList(QDir::Files), today, m_keepDays);
    QStringList removed;
    for (const QString& name : expired)
        if (dir.remove(name))
            removed << dir.filePath(name);
    if (!removed.isEmpty())
        emit deleted(removed);
}

Recorder* DailyRecorders::recorderFor(uint8_t address, QDate day)
{
    // operator[] creates an empty Module the first time an address is seen.
    Module& module = m_modules[address];
    Recorder* recorder = module.recorder.get();
    if (recorder && recorder->isRecording() && module.day == day)
        return recorder;
    // Within the pause the row is dropped: with m_retryMs 10000, a row 4000 ms after the failure
    // returns null, and one 10000 ms after it tries the file again.
    if (module.failing && module.failedAtMs >= 0 && now() - module.failedAtMs < m_retryMs)
        return nullptr;
    if (day > m_lastCleanup)
        deleteExpired(day);
    if (!module.recorder) {
        module.recorder = std::make_unique<Recorder>();
        // The address is captured so a failure is charged to its own module.
        connect(module.recorder.get(), &Recorder::failed, this, [this, address](const QString& message) { onFailed(address, message); });
        connect(module.recorder.get(), &Recorder::rowsWrittenChanged, this, &DailyRecorders::rowsWrittenChanged);
    }
    // The rows queued for the day before are written before its file closes.
    module.recorder->stop();
    // Counted before start() resets the recorder's count, so rowsWritten() loses nothing across
    // days.
    m_rowsClosed += module.recorder->rowsWritten(); // start() counts from zero again
    const QString path = QDir(m_folder).filePath(daily::fileName(address, day));
    QString why;
    // Appending: a restart on the same day goes on in that day's file.
    if (!module.recorder->start(path, Recorder::Mode::Append, &why)) {
        // onFailed() stamps the failure time, so the next rows wait out the pause.
        onFailed(address, why);
        return nullptr;
    }
    module.day = day;
    // Only a module that had failed signals resumed; a normal day change signals fileOpened alone.
    if (module.failing) {
        module.failing = false;
        emit resumed(path);
    }
    emit fileOpened(path);
    return module.recorder.get();
}

void DailyRecorders::onFailed(uint8_t address, const QString& message)
{
    Module& module = m_modules[address];
    module.failedAtMs = now();
    // A repeated failure only moves the time stamp forward, so the pause counts from the latest
    // try.
    if (module.failing)
        return; // said already; it is tried again quietly until it works
    module.failing = true;
    emit failed(message);
}

void DailyRecorders::record(const Sample& sample)
{
    // The day comes from the sample's own time, not from now(), so a row stamped just before
    // midnight still lands in that day's file.
    if (Recorder* recorder = recorderFor(sample.address, daily::localDay(sample.timeMs)))
        recorder->record(sample);
}

void DailyRecorders::recordTransitions(const std::vector<AlarmTransition>& transitions)
{
    for (const AlarmTransition& t : transitions)
        if (Recorder* recorder = recorderFor(t.address, daily::localDay(t.timeMs)))
            recorder->recordTransitions({t});
}

} // namespace velt::monitor
