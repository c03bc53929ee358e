// Telling the service manager how velt-cli is doing, by its notify protocol: one datagram of
// "KEY=value" lines to the AF_UNIX socket named in $NOTIFY_SOCKET (a path, or an abstract name
// written with a leading '@'). READY=1 once the line is open and every module answered or timed
// out, STATUS= in words when it changes, WATCHDOG=1 at half the interval the manager asked for
// ($WATCHDOG_USEC) while the sampling makes progress, so a sampling (or an event loop) that hangs
// gets the service restarted.
// Without $NOTIFY_SOCKET every call does nothing.
#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>

namespace velt::cli {

// The socket address of a $NOTIFY_SOCKET value and its length; none for an empty value, a
// relative path or one too long for sun_path.
struct NotifyAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};
std::optional<NotifyAddress> notifyAddress(const QByteArray& socketName);

// Half the watchdog interval in ms from $WATCHDOG_USEC and $WATCHDOG_PID (the interval is ours
// only when no pid is given or it is `ownPid`); none when there is no watchdog.
std::optional<qint64> watchdogPingMs(const QByteArray& usec, const QByteArray& pid, qint64 ownPid);

class ServiceNotifier {
public:
    // Reads $NOTIFY_SOCKET, $WATCHDOG_USEC and $WATCHDOG_PID.
    ServiceNotifier();
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    bool active() const { return m_address.has_value(); }
    std::optional<qint64> watchdogPingMs() const { return m_pingMs; }

    // READY=1 with the status (once).
    void ready(const QString& status);
    // STATUS=, only when it differs from the last one sent.
    void status(const QString& status);
    // The sampling made progress. From the first call on, WATCHDOG=1 goes out every half watchdog
    // interval as long as the last progress lies less than a whole interval back.
    void alive();
    // STOPPING=1.
    void stopping();

private:
    bool send(const QByteArray& message);

    std::optional<NotifyAddress> m_address;
    int m_socket = -1;
    std::optional<qint64> m_pingMs;
    QElapsedTimer m_sinceProgress;
    QTimer m_ping;
    QString m_status;
    bool m_ready = false;
};

} // namespace velt::cli
