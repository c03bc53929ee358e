#include "cli/journal.h"

#include <QList>

#include <sys/stat.h>
#include <unistd.h>

namespace velt::cli {

bool isJournalStream(const QByteArray& journalStream, int fd)
{
    const QList<QByteArray> parts = journalStream.split(':');
    if (parts.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts[0].toULongLong(&deviceOk);
    const qulonglong inode = parts[1].toULongLong(&inodeOk);
    struct stat st{};
    if (!deviceOk || !inodeOk || ::fstat(fd, &st) != 0)
        return false;
    // A child that inherited the variable but writes elsewhere (a redirect) stays plain.
    return static_cast<qulonglong>(st.st_dev) == device && static_cast<qulonglong>(st.st_ino) == inode;
}

QString logLine(LogLevel level, const QString& text, bool journal)
{
    QString line = journal ? QStringLiteral("<%1>").arg(static_cast<int>(level)) : QString();
    line += QStringLiteral("velt-cli: ");
    // One event, one line: a line break inside the text would start a new journal entry.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line + flat + QLatin1Char('\n');
}

Log::Log(QTextStream& err)
    : m_err(err)
    , m_journal(isJournalStream(qgetenv("JOURNAL_STREAM"), STDERR_FILENO))
{
}

void Log::write(LogLevel level, const QString& text)
{
    m_err << logLine(level, text, m_journal);
    m_err.flush();
}

} // namespace velt::cli
