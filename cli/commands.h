// velt-cli's commands: small jobs that drive the engines on the event loop and end with an
// exit code. Qt Core only.
#pragma once
#include "link/line.h"
#include "link/modbus.h"
#include "cli/commandline.h"
#include "cli/platform/interrupts.h"
#include "scan/scan.h"

#include <QObject>
#include <QTextStream>

#include <memory>

namespace velt::cli {

// Where a job writes: stdout for results, stderr for errors and the progress line.
struct Output {
    QTextStream& out;
    QTextStream& err;
    bool progress = false; // stderr is a terminal: show a progress line there
};

// Why what was written to `stream` did not all arrive (empty when it did): a full disk, a
// closed pipe. Flushes the stream first.
QString streamFailure(QTextStream& stream);
// Flushes `out` (stdout) and says on `err`, once, why it failed; false on a failure.
bool stdoutWritten(QTextStream& out, QTextStream& err);
// True when `reason` is a reader that went away (a closed pipe): a monitor then just ends.
bool isClosedPipe(const QString& reason);

// Interruptions (cli/platform/interrupts.h).
using platform::BlockingWait;
using platform::SignalWatcher;

class Job : public QObject {
    Q_OBJECT
public:
    Job(link::Line& line, const Options& options, Output output);
    // Starts the job; it ends with done(exitCode), possibly before start returns.
    virtual void start() = 0;
    // SIGINT or SIGTERM: stop cleanly; the job still ends with done().
    virtual void interrupt();
    // SIGHUP, watched only where a job keeps files open: close and reopen them.
    virtual void hangup() {}

signals:
    void done(int exitCode);

protected:
    // Opens the line of the options on the job's Line; on failure says so and ends with kExitPortFailed.
    bool openLine();
    // Says why the port would not open and ends the job with kExitPortFailed.
    void failPortOpen();
    // Ends the job: closes the port (after reading the answer to a request still out) and emits
    // done(exitCode).
    void finish(int exitCode);
    // Writes `text` to stdout and flushes it; on a failure says so (naming stdout) and ends the job
    // with kExitFailure, returning false.
    bool writeOut(const QString& text);
    QString lineText() const; // "/dev/ttyUSB0 at 9600 baud, parity none, address 1"
    // Drops the job's exchanges still queued or under way on the line (a job whose exchanges
    // another object owns drops those too).
    virtual void cancelExchanges();

    link::Line& m_line;
    Options m_options;
    Output m_output;
    bool m_finished = false;

private:
    void close(int exitCode);
};

class RelayJob final : public Job {
    Q_OBJECT
public:
    using Job::Job;
    void start() override;

private:
    void onEcho(const QByteArray& bytes);
    link::RequestFrame m_frame;
};

class ScanJob final : public Job {
    Q_OBJECT
public:
    using Job::Job;
    void start() override;
    void interrupt() override;

private:
    void onProgress(int done, int total, qint64 remainingMs);
    void onFinished(bool cancelled);
    scan::BusScanner m_scanner{m_line};
    qint64 m_lastProgressMs = -1;
    bool m_portFailed = false;
};

// The job for a command on `line` (null for Command::None).
std::unique_ptr<Job> makeJob(link::Line& line, const Options& options, Output output);

} // namespace velt::cli
