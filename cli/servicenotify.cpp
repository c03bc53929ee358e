/*
 * Implements the notify side: a $NOTIFY_SOCKET value becomes a sockaddr_un and its length,
 * $WATCHDOG_USEC becomes a ping period, and ServiceNotifier sends each message as one non-blocking
 * datagram on a socket opened in its constructor. The watchdog timer is armed only by the first
 * alive(), and each timeout pings only while the last alive() is recent, so progress must be
 * reported for the pings to go on.
 */
#include "cli/servicenotify.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace velt::cli {

std::optional<NotifyAddress> notifyAddress(const QByteArray& socketName)
{
    // Only an absolute path or an '@' name with at least one more character is taken; "/" or "@"
    // alone gives none.
    if (socketName.size() < 2 || (socketName[0] != '/' && socketName[0] != '@'))
        return std::nullopt;
    NotifyAddress a;
    // A path needs room for its terminating zero, an abstract name does not: with an N-byte
    // sun_path a path may have N-1 bytes, an abstract name N.
    if (static_cast<std::size_t>(socketName.size()) > sizeof a.address.sun_path - (socketName[0] == '/' ? 1 : 0))
        return std::nullopt;
    a.address.sun_family = AF_UNIX;
    // address{} zeroed sun_path, so a copied path is already zero-terminated.
    std::memcpy(a.address.sun_path, socketName.constData(), static_cast<std::size_t>(socketName.size()));
    // An abstract name starts with a zero byte and is as long as given (no terminating zero).
    if (socketName[0] == '@')
        a.address.sun_path[0] = '\0';
    // The family field plus the name bytes, plus the terminator for a path only; for "@x" it is
    // the offset plus 2, the leading zero byte counted as part of the name.
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<std::size_t>(socketName.size())
                                      + (socketName[0] == '/' ? 1 : 0));
    return a;
}

std::optional<qint64> watchdogPingMs(const QByteArray& usec, const QByteArray& pid, qint64 ownPid)
{
    bool ok = false;
    const qulonglong interval = usec.toULongLong(&ok);
    if (!ok || interval == 0)
        return std::nullopt;
    // A pid that does not parse reads as 0 and so also counts as another process's.
    if (!pid.isEmpty() && pid.toLongLong() != ownPid)
        return std::nullopt; // the watchdog is another process's
    // Microseconds to half the interval in ms: 30000000 gives 15000; anything under 2000 rounds up
    // to 1 so the timer never gets a zero period.
    return std::max<qint64>(1, static_cast<qint64>(interval / 2000));
}

ServiceNotifier::ServiceNotifier()
{
    m_address = notifyAddress(qgetenv("NOTIFY_SOCKET"));
    if (!m_address)
        return;
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Without a socket the address is dropped too, so active() is false and every send does
    // nothing.
    if (m_socket < 0) {
        m_address.reset();
        return;
    }
    m_pingMs = cli::watchdogPingMs(qgetenv("WATCHDOG_USEC"), qgetenv("WATCHDOG_PID"), ::getpid());
    if (!m_pingMs)
        return;
    m_ping.setTimerType(Qt::PreciseTimer);
    // QTimer takes an int; the clamp to one day keeps a very large $WATCHDOG_USEC from overflowing
    // it.
    m_ping.setInterval(static_cast<int>(std::min<qint64>(*m_pingMs, 24LL * 3600 * 1000)));
    QObject::connect(&m_ping, &QTimer::timeout, [this] {
        // A sampling that stopped making progress gets no more pings: the manager restarts it.
        if (m_sinceProgress.isValid() && m_sinceProgress.elapsed() < 2 * *m_pingMs)
            send("WATCHDOG=1\n");
    });
}

ServiceNotifier::~ServiceNotifier()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool ServiceNotifier::send(const QByteArray& message)
{
    if (!m_address)
        return false;
    // A manager that is gone or busy must not hold up the sampling.
    const ssize_t n = ::sendto(m_socket, message.constData(), static_cast<std::size_t>(message.size()), MSG_NOSIGNAL | MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&m_address->address), m_address->length);
    // A partial or failed send (EAGAIN on a full buffer, say) gives false; the calls here ignore
    // it.
    return n == message.size();
}

void ServiceNotifier::ready(const QString& status)
{
    if (m_ready)
        return;
    m_ready = true;
    m_status = status;
    send("READY=1\nSTATUS=" + status.toUtf8() + "\nMAINPID=" + QByteArray::number(::getpid()) + '\n');
}

void ServiceNotifier::status(const QString& status)
{
    if (status == m_status)
        return;
    m_status = status;
    send("STATUS=" + status.toUtf8() + '\n');
}

void ServiceNotifier::alive()
{
    if (!m_pingMs)
        return;
    // Each call restarts the progress clock; only the first sends a ping at once and starts the
    // timer.
    m_sinceProgress.start();
    if (!m_ping.isActive()) {
        send("WATCHDOG=1\n");
        m_ping.start();
    }
}

void ServiceNotifier::stopping() { send("STOPPING=1\n"); }

} // namespace velt::cli
