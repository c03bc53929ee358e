// Recording into one file per module and local day: DIR/velt-<address>-<YYYY-MM-DD>.csv in the
// recorder's format (recorder.h, csvformat.h), its alarms in velt-<address>-<YYYY-MM-DD>.alarms.csv
// beside it. A row goes into the file of the day its own time stamp falls on, so the row that
// crosses midnight opens the next day's file and none is written twice or lost. Files of days
// older than the ones kept are deleted (only names of this form). A file that fails (a full
// disk, a vanished folder, no permission) says why once; sampling goes on, and the next rows try
// it again after a pause, so recording resumes when the disk has room again.
// Qt Core only.
#pragma once
#include "monitor/alarms.h"
#include "monitor/recorder.h"
#include "monitor/sample.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velt::monitor::daily {

// "velt-7-2026-12-17.csv"
QString fileName(uint8_t address, QDate day);

struct FileName {
    int address = 0;
    QDate day;
    bool alarms = false; // the .alarms.csv beside a recording
};
// The address and day of one of our daily file names; none for any other name.
std::optional<FileName> parseFileName(const QString& name);

// Of `names` (file names in the folder), those of days before the `keepDays` days that end with
// `today` (today counts as one). Names that are not ours are never among them.
QStringList expiredFiles(const QStringList& names, QDate today, int keepDays);

// The local day of a time stamp (ms since the epoch).
QDate localDay(qint64 msSinceEpoch);

} // namespace velt::monitor::daily

namespace velt::monitor {

class DailyRecorders : public QObject {
    Q_OBJECT
public:
    // `keepDays` 0: nothing is deleted.
    DailyRecorders(QString folder, int keepDays, QObject* parent = nullptr);
    ~DailyRecorders() override;

    // Checks that the folder can be written (making it when missing); false with the reason
    // otherwise. Files open with the first row of each module.
    bool start(QString* error);
    // Closes every file (what is queued is written first).
    void stop();
    // Closes and reopens every file (after a log rotation moved them away).
    void reopen();

    QString folder() const { return m_folder; }
    // The file module `address` writes to now (empty before its first row or while failed).
    QString currentFile(uint8_t address) const;
    // True while some module's file failed and waits to be tried again.
    bool failing() const;
    // Rows written since start(), over every module and day.
    qint64 rowsWritten() const;

    // How long a failed file waits before the next try; tests shorten it.
    void setRetryMs(qint64 ms) { m_retryMs = ms; }
    // The wall clock (ms since the epoch) that decides when to try again; tests may fix it.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

public slots:
    void record(const velt::monitor::Sample& sample);
    void recordTransitions(const std::vector<velt::monitor::AlarmTransition>& transitions);

signals:
    // A file could not be opened or written; `message` says why and which file. Once per failure.
    void failed(const QString& message);
    // Rows go into `path` again after a failure.
    void resumed(const QString& path);
    // A module's file for a new day (or the first one) is open.
    void fileOpened(const QString& path);
    // Old files were deleted.
    void deleted(const QStringList& paths);
    // Some module's file took rows (rowsWritten() has the total).
    void rowsWrittenChanged();

private:
    struct Module {
        std::unique_ptr<Recorder> recorder;
        QDate day;              // the day of the open file
        qint64 failedAtMs = -1; // the last failure (to try again after m_retryMs)
        bool failing = false;
    };
    // The recorder of `address` for `day`, opening (or rolling to) that day's file; null while
    // the file cannot be written.
    Recorder* recorderFor(uint8_t address, QDate day);
    void deleteExpired(QDate today);
    void onFailed(uint8_t address, const QString& message);
    qint64 now() const;

    QString m_folder;
    int m_keepDays = 0;
    qint64 m_retryMs = 10000;
    std::function<qint64()> m_clock;
    std::map<uint8_t, Module> m_modules;
    QDate m_lastCleanup;
    qint64 m_rowsClosed = 0; // rows of the files closed since start()
};

} // namespace velt::monitor
