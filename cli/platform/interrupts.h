// SIGINT and SIGTERM (Ctrl+C, a service manager's stop) as velt-cli takes them. Implemented per
// system (interrupts_posix.cpp); see the README's "Porting".
#pragma once
#include <QObject>

#include <memory>

namespace velt::cli::platform {

// Turns an interruption into a Qt signal on the event loop.
class SignalWatcher final : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    // From now on SIGHUP (a log rotation's "reopen your files") is hangup(), not the end.
    void watchHangup();

signals:
    void interrupted();
    void hangup();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// While one lives, an interruption ends velt-cli at once with "interrupted; nothing written":
// it waits in a blocking read (a backup file that is a FIFO, the answer to a question) where the
// event loop cannot see the signal, and it has sent nothing yet.
class BlockingWait {
public:
    BlockingWait();
    ~BlockingWait();
    BlockingWait(const BlockingWait&) = delete;
    BlockingWait& operator=(const BlockingWait&) = delete;
};

// A reader that went away (a closed pipe, as after `| head -3`) is an error of the write, which
// the commands handle, not a signal that ends the process.
void ignoreClosedPipeSignal();

} // namespace velt::cli::platform
