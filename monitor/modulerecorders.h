// Recording several modules of one line: one recorder (recorder.h) per module, each with a file of
// its own in the single module's format. With NAME.csv chosen, module 3's rows go to NAME-3.csv
// and its alarm transitions to NAME-3.alarms.csv beside it; a single module keeps NAME.csv and
// NAME.alarms.csv. Samples and transitions find their file by the module's address.
// Qt Core only.
#pragma once
#include "monitor/recorder.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace velt::monitor {

class ModuleRecorders : public QObject {
    Q_OBJECT
public:
    explicit ModuleRecorders(QObject* parent = nullptr);
    ~ModuleRecorders() override;

    // The file of module `address` for the chosen `path`: NAME-<address>.EXT for NAME.EXT,
    // PATH-<address> for a name without an ending.
    static QString modulePath(const QString& path, uint8_t address);

    // Opens one file per address (NAME.csv itself for a single address); false with the first
    // failure's message when any cannot be written, and then none is left open.
    bool start(const QString& path, const std::vector<uint8_t>& addresses, Recorder::Mode mode, QString* error);
    // Writes what is queued and closes every file.
    void stop();

    bool isRecording() const;
    // The path chosen at the last start, and the files made of it, in the order of the addresses.
    QString path() const { return m_path; }
    QStringList filePaths() const;
    std::vector<uint8_t> addresses() const;
    // The recorder of one module (null when it is not recorded).
    const Recorder* recorder(uint8_t address) const;
    // Rows written into all files together.
    qint64 rowsWritten() const;
    // Why the last start failed or a file stopped (empty while all went well).
    QString lastError() const { return m_lastError; }

public slots:
    // Into the file of sample.address (nothing for a module not recorded).
    void record(const velt::monitor::Sample& sample);
    // Each transition into the alarm file of its module.
    void recordTransitions(const std::vector<velt::monitor::AlarmTransition>& transitions);

signals:
    void rowsWrittenChanged(qint64 rows);
    // One file stopped on an error (the others go on); `message` names the file.
    void failed(const QString& message);

private:
    struct Entry {
        uint8_t address = 0;
        std::unique_ptr<Recorder> recorder;
    };
    Recorder* find(uint8_t address) const;

    std::vector<Entry> m_entries;
    QString m_path;
    QString m_lastError;
};

} // namespace velt::monitor
