// velt-cli's log lines on stderr: one line per event. Under systemd (stderr is the journal's
// stream, $JOURNAL_STREAM) each line starts with its priority as the journal reads it ("<3>" an
// error, "<4>" a warning, "<6>" information); elsewhere the lines are plain.
#pragma once
#include <QByteArray>
#include <QString>
#include <QTextStream>

namespace velt::cli {

enum class LogLevel { Error = 3, Warning = 4, Info = 6 };

// True when $JOURNAL_STREAM ("DEVICE:INODE") names the file behind descriptor `fd`.
bool isJournalStream(const QByteArray& journalStream, int fd);

// "<4>velt-cli: text\n" for the journal, "velt-cli: text\n" otherwise.
QString logLine(LogLevel level, const QString& text, bool journal);

// Writes log lines to stderr.
class Log {
public:
    explicit Log(QTextStream& err);
    void error(const QString& text) { write(LogLevel::Error, text); }
    void warning(const QString& text) { write(LogLevel::Warning, text); }
    void info(const QString& text) { write(LogLevel::Info, text); }
    bool journal() const { return m_journal; }

private:
    void write(LogLevel level, const QString& text);
    QTextStream& m_err;
    bool m_journal = false;
};

} // namespace velt::cli
