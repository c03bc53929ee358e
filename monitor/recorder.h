// Records the engine's samples to a CSV file (csvformat.h), one row per tick. Rows are written
// and flushed by a worker thread as they are made, so the tick never waits for the disk and a
// killed process loses at most the row being written. A write error (a full disk, a vanished
// folder or drive) stops the recording and is reported through failed(), in words ("磁盘已满");
// sampling goes on. Appending to a file whose last row was cut never runs a row on from it.
// Beside a recording file NAME.csv the alarm transitions go to NAME.alarms.csv, written and
// flushed the same way, a row per transition (alarmCsvHeaderFields).
// Qt Core only.
#pragma once
#include "monitor/alarms.h"
#include "monitor/sample.h"

#include <QObject>
#include <QString>

#include <vector>

class QThread;

namespace velt::monitor {

class RecorderWriter;

class Recorder : public QObject {
    Q_OBJECT
public:
    // Truncate: a new file (the save dialog has asked before replacing one). Append: rows go
    // after what the file holds, with the header only when it is empty (unattended logging
    // must not destroy an earlier session's rows).
    enum class Mode { Truncate, Append };

    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override;

    // Opens the file and writes the byte-order mark and the header, and the same for the alarm
    // file beside it (not for a device or a pipe); false with a message when that fails.
    bool start(const QString& path, Mode mode, QString* error);
    // Writes what is queued and closes the file.
    void stop();

    bool isRecording() const { return m_writer != nullptr; }
    // Why the last start failed, or why the recording stopped (empty while all went well).
    QString lastError() const { return m_lastError; }
    QString filePath() const { return m_path; }
    // NAME.alarms.csv beside NAME.csv (NAME.EXT.alarms.csv for another ending).
    static QString alarmFilePath(const QString& recordingPath);
    // The alarm file of this recording; empty when it has none (a device or a pipe).
    QString alarmPath() const { return m_alarmPath; }
    qint64 alarmRowsWritten() const { return m_alarmRowsWritten; }
    // Rows the writer has written and flushed (the header not counted).
    qint64 rowsWritten() const { return m_rowsWritten; }

public slots:
    void record(const velt::monitor::Sample& sample);
    // Alarm transitions into the alarm file, while recording.
    void recordTransitions(const std::vector<velt::monitor::AlarmTransition>& transitions);

signals:
    void rowsWrittenChanged(qint64 rows);
    // The recording stopped on an error; `message` says what happened and to which file.
    void failed(const QString& message);

private:
    void onWriterFailed(const QString& message);

    QThread* m_thread = nullptr;
    RecorderWriter* m_writer = nullptr;
    RecorderWriter* m_alarmWriter = nullptr;
    QString m_path;
    QString m_alarmPath;
    qint64 m_alarmRowsWritten = 0;
    QString m_lastError;
    qint64 m_rowsWritten = 0;
    quint64 m_generation = 0;
};

} // namespace velt::monitor
