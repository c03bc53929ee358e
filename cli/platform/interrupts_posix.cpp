// POSIX: a signal handler that writes a byte into a socket pair the event loop watches (the
// self-pipe), since a handler may call only async-signal-safe functions.
#include "cli/platform/interrupts.h"

#include "cli/commandline.h"

#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace velt::cli::platform {

namespace {
int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_blockingWaits = 0;
volatile std::sig_atomic_t g_signalSeen = 0;

[[noreturn]] void exitInterrupted()
{
    // Only async-signal-safe calls here: this also runs inside the signal handler.
    static const char message[] = "\nvelt-cli: interrupted; nothing written\n";
    [[maybe_unused]] const auto said = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(kExitFailure);
}

constexpr char kInterruptByte = 1;
constexpr char kHangupByte = 2;

void onHangup(int)
{
    const char byte = kHangupByte;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

void onSignal(int)
{
    g_signalSeen = 1;
    if (g_blockingWaits > 0)
        exitInterrupted(); // the process is inside a blocking read: the event loop cannot see it
    const char byte = kInterruptByte;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

BlockingWait::BlockingWait()
{
    g_blockingWaits = g_blockingWaits + 1;
    // A signal that came just before, on its way to the event loop, would otherwise be lost.
    if (g_signalSeen)
        exitInterrupted();
}

BlockingWait::~BlockingWait() { g_blockingWaits = g_blockingWaits - 1; }

struct SignalWatcher::Private {
    std::unique_ptr<QSocketNotifier> notifier;
};

SignalWatcher::SignalWatcher(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    d->notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
        if (byte == kHangupByte)
            emit hangup();
        else
            emit interrupted();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

SignalWatcher::~SignalWatcher()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
}

void SignalWatcher::watchHangup()
{
    if (!d->notifier)
        return;
    struct sigaction action {};
    action.sa_handler = onHangup;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &action, nullptr);
}

void ignoreClosedPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

} // namespace velt::cli::platform
