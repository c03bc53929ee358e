/*
 * Runs the simulator program named by VELT_SIM on a pseudo-terminal and reads back what it
 * reports. start launches it and waits for its "PTY " line to learn the device path. stop and the
 * destructor end it with SIGTERM, and kill forces an end. tally, registers and reg re-read the
 * key=value stats file the simulator writes into m_dir on every call.
 */
#include "tests/e2e/simprocess.h"

#include <QDeadlineTimer>
#include <QFile>

#include <csignal>

SimProcess::SimProcess()
{
    m_process.setProgram(QString::fromLocal8Bit(qgetenv("VELT_SIM")));
}

SimProcess::~SimProcess()
{
    // SIGTERM asks for a normal end; only after five seconds is the process killed, and the last
    // wait reaps it.
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool SimProcess::start(const QStringList& extra)
{
    // Cleared so a failed start leaves no device path from an earlier run.
    m_device.clear();
    QStringList args{QStringLiteral("--pty"), QStringLiteral("--quiet"), QStringLiteral("--stats"),
                     m_dir.filePath(QStringLiteral("stats"))};
    args += extra;
    m_process.setArguments(args);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("velt-sim did not start: %1").arg(m_process.errorString());
        return false;
    }
    QByteArray out;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // Each wait uses what is left of the ten-second deadline; no data in that time or a closed
        // channel ends the search.
        if (!m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        out += m_process.readAllStandardOutput();
        // Output can arrive in pieces, so it is collected until a newline follows "PTY ": "PTY
        // /dev/pts/5\n" gives at 0, end 14 and mid(4, 10), which is "/dev/pts/5".
        const int at = out.indexOf("PTY ");
        const int end = out.indexOf('\n', at);
        if (at >= 0 && end > at) {
            m_device = QString::fromLocal8Bit(out.mid(at + 4, end - at - 4)).trimmed();
            return true;
        }
    }
    m_error = QStringLiteral("velt-sim printed no device line: %1 %2")
                  .arg(QString::fromLocal8Bit(out), QString::fromLocal8Bit(m_process.readAllStandardError()));
    return false;
}

bool SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return false;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(5000))
        return false;
    // True only for a normal exit with code 0 within five seconds.
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void SimProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

QMap<QString, qint64> SimProcess::tally() const
{
    QMap<QString, qint64> values;
    QFile file(m_dir.filePath(QStringLiteral("stats")));
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        // eq > 0 skips lines without '=' or starting with it; the registers line is left to
        // registers().
        if (eq > 0 && !line.startsWith("registers="))
            values.insert(QString::fromLatin1(line.left(eq)), line.mid(eq + 1).toLongLong());
    }
    return values;
}

QList<uint16_t> SimProcess::registers() const
{
    QList<uint16_t> regs;
    QFile file(m_dir.filePath(QStringLiteral("stats")));
    if (!file.open(QIODevice::ReadOnly))
        return regs;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("registers=")) {
            // mid(10) drops "registers="; a value that is not a number becomes 0.
            for (const QByteArray& v : line.mid(10).split(' '))
                regs.append(static_cast<uint16_t>(v.toUInt()));
        }
    }
    return regs;
}

uint16_t SimProcess::reg(int r) const
{
    const QList<uint16_t> regs = registers();
    // An index past the end reads as 0, as does any index when the stats file is missing.
    return r < regs.size() ? regs[r] : 0;
}
