// velt-sim as a child process on a pseudo-terminal, for end-to-end tests.
#pragma once
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>


class SimProcess {
public:
    SimProcess();
    ~SimProcess();

    // Starts `velt-sim --pty --quiet --stats FILE extra...` and waits for its device line.
    bool start(const QStringList& extra = {});
    // SIGTERM and wait; true when it exited with status 0.
    bool stop();
    // SIGKILL: the module vanishes with its pseudo-terminal.
    void kill();

    QString device() const { return m_device; }
    qint64 pid() const { return m_process.processId(); }
    QString errorText() const { return m_error; }

    // The module's own tally (see velt-sim --help) and its registers after the last request.
    QMap<QString, qint64> tally() const;
    QList<uint16_t> registers() const;
    uint16_t reg(int r) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_device;
    QString m_error;
};
