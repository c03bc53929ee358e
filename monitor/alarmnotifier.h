// Desktop notifications of alarms: a technician across the room, or in another window, learns
// that a channel went into alarm. Each module has one notification, replaced in place as its
// alarms change, so they never pile up on the screen: it names what stands, and says so when
// nothing stands any more. A channel raised again within a minute of its last notification is no
// news (a channel hovering at its limit would otherwise re-open the popup on every change).
// Sent through the desktop's notification service (org.freedesktop.Notifications on the session
// bus) without waiting for it: a desktop without the service, or without a session bus, loses the
// notification and nothing else. Qt Core and Qt D-Bus only.
#pragma once
#include "monitor/alarms.h"

#include <QDBusConnection>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace velt::monitor {

struct AlarmNotification {
    int address = 0;      // the module: its notification is replaced, not added to
    QString summary;      // "模块 7：2 路报警", "模块 7：报警已解除"
    QString body;         // plain text, "T4 26.6℃ > 25.0，A5 3.210 < 4.000"; empty once cleared
    bool cleared = false; // nothing of the module stands any more
};

class AlarmNotifier : public QObject {
    Q_OBJECT
public:
    using Sender = std::function<void(const AlarmNotification&)>;
    static constexpr qint64 kQuietMs = 60'000; // a channel is news at most once a minute

    explicit AlarmNotifier(Sender send, QObject* parent = nullptr);

    // The clock the minute is measured on (ms; the wall clock by default); tests set their own.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // Takes what the tracker confirmed and updates each module's notification: sent when a
    // channel is raised that was not notified within the last minute, when the module's first
    // alarm stands again after its notification said all clear, and when its last alarm clears.
    // Returns whether any was sent.
    bool take(const std::vector<AlarmTransition>& transitions);

    // The desktop's notification service on `bus` (the session bus unless a test gives another).
    // Each module's notification replaces its previous one (replaces_id), and its body is escaped
    // unless the server says it does not render markup.
    static Sender desktopSender(QDBusConnection bus = QDBusConnection::sessionBus());

private:
    struct Module {
        QMap<int, AlarmTransition> standing; // by channel (analog after temperature), as raised
        bool shown = false;                  // a notification of it is on the desktop
        bool shownCleared = false;           // ... and says that nothing stands
        bool stopped = false;                // the last clearing was a stop of sampling
    };
    AlarmNotification notificationOf(int address, const Module& module) const;

    Sender m_send;
    std::function<qint64()> m_clock;
    QHash<QString, qint64> m_lastNotified; // "address/channel" -> when
    QMap<int, Module> m_modules;            // by address
};

} // namespace velt::monitor
