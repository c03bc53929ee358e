// Desktop notifications of newly raised alarms: a technician across the room, or in another
// window, learns that a channel went into alarm. At most one notification per channel a minute,
// and the alarms raised together make one notification. Sent through the desktop's
// notification service (org.freedesktop.Notifications on the session bus) without waiting for
// it: a desktop without the service, or without a session bus, loses the notification and
// nothing else. Qt Core and Qt D-Bus only.
#pragma once
#include "monitor/alarms.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace velt::monitor {

struct AlarmNotification {
    QString summary; // "模块 7：2 路报警"
    QString body;    // "T4 26.6℃ > 25.0，A5 3.210 < 4.000"
};

class AlarmNotifier : public QObject {
    Q_OBJECT
public:
    using Sender = std::function<void(const AlarmNotification&)>;
    static constexpr qint64 kQuietMs = 60'000; // one notification per channel a minute

    explicit AlarmNotifier(Sender send, QObject* parent = nullptr);

    // The clock the minute is measured on (ms; the wall clock by default); tests set their own.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // Takes what the tracker confirmed: the raisings not notified within the last minute go out
    // as one notification. Returns whether one was sent.
    bool take(const std::vector<AlarmTransition>& transitions);

    // The desktop's notification service on `bus` (the session bus unless a test gives another).
    static Sender desktopSender(QDBusConnection bus = QDBusConnection::sessionBus());

private:
    Sender m_send;
    std::function<qint64()> m_clock;
    QHash<QString, qint64> m_lastNotified; // "address/channel" -> when
};

} // namespace velt::monitor
