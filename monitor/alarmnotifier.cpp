#include "monitor/alarmnotifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace velt::monitor {

namespace {

int channelKey(const AlarmChannel& channel)
{
    return (channel.analog ? 100 : 0) + channel.index;
}

} // namespace

AlarmNotifier::AlarmNotifier(Sender send, QObject* parent)
    : QObject(parent), m_send(std::move(send)), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

AlarmNotification AlarmNotifier::notificationOf(int address, const Module& module) const
{
    AlarmNotification n;
    n.address = address;
    if (module.standing.isEmpty()) {
        n.cleared = true;
        // A stop is no all-clear: velt no longer watches, so it says that.
        n.summary = module.stopped ? QCoreApplication::translate("velt::AlarmNotifier", "模块 %1：采样已停止，报警状态未知").arg(address)
                                   : QCoreApplication::translate("velt::AlarmNotifier", "模块 %1：报警已解除").arg(address);
        return n;
    }
    QStringList named;
    for (const AlarmTransition& t : module.standing)
        named << describeAlarm({t.channel, t.kind, t.timeMs, t.value, t.limit});
    n.summary = QCoreApplication::translate("velt::AlarmNotifier", "模块 %1：%n 路报警", nullptr, int(named.size()))
                    .arg(address);
    n.body = named.join(QCoreApplication::translate("velt::alarms", "，"));
    return n;
}

bool AlarmNotifier::take(const std::vector<AlarmTransition>& transitions)
{
    const qint64 now = m_clock();
    QList<int> changed; // modules whose notification is due, in the order they came
    for (const AlarmTransition& t : transitions) {
        Module& module = m_modules[t.address];
        const int key = channelKey(t.channel);
        if (t.event == AlarmEvent::Cleared) {
            module.stopped = t.cause == ClearCause::SamplingStopped;
            module.standing.remove(key);
            if (module.standing.isEmpty() && module.shown && !module.shownCleared && !changed.contains(t.address))
                changed << t.address;
            continue;
        }
        module.standing.insert(key, t);
        const QString quietKey = QStringLiteral("%1/%2").arg(t.address).arg(t.channel.name());
        const auto last = m_lastNotified.constFind(quietKey);
        const bool news = last == m_lastNotified.constEnd() || now - *last >= kQuietMs;
        if (news)
            m_lastNotified.insert(quietKey, now);
        // Raised again within the minute is no news, unless the desktop says all is clear.
        if ((news || (module.shown && module.shownCleared)) && !changed.contains(t.address))
            changed << t.address;
    }
    bool sent = false;
    for (int address : changed) {
        Module& module = m_modules[address];
        // A module whose alarms came and went within these transitions: nothing to tell, unless
        // the desktop still shows them.
        if (module.standing.isEmpty() && (!module.shown || module.shownCleared))
            continue;
        const AlarmNotification n = notificationOf(address, module);
        module.shown = true;
        module.shownCleared = n.cleared;
        if (m_send) {
            m_send(n);
            sent = true;
        }
    }
    return sent;
}

AlarmNotifier::Sender AlarmNotifier::desktopSender(QDBusConnection bus)
{
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    const QString path = QStringLiteral("/org/freedesktop/Notifications");
    struct Desktop {
        // Most servers render a subset of HTML in the body, where "A8 2.700 < 4.000" is broken
        // markup and dropped; the server's capabilities say whether it does.
        bool markup = true;
        QHash<int, uint> ids; // module address -> the id of its notification on the desktop
    };
    auto desktop = std::make_shared<Desktop>();
    if (bus.isConnected()) {
        auto* asked = new QDBusPendingCallWatcher(
            bus.asyncCall(QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetCapabilities"))));
        QObject::connect(asked, &QDBusPendingCallWatcher::finished, asked, [desktop](QDBusPendingCallWatcher* w) {
            const QDBusPendingReply<QStringList> reply = *w;
            if (reply.isValid())
                desktop->markup = reply.value().contains(QStringLiteral("body-markup"));
            w->deleteLater();
        });
    }
    return [bus, desktop, service, path](const AlarmNotification& n) {
        if (!bus.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
        QVariantMap hints;
        // Normal, not critical: critical notifications stay until dismissed, and the title, the
        // tray and the alarm log already keep what stands; the desktop's history keeps the rest.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("velt"));
        const QString body = desktop->markup ? n.body.toHtmlEscaped() : n.body;
        call << QStringLiteral("velt") << desktop->ids.value(n.address, 0u) << QStringLiteral("velt") << n.summary
             << body << QStringList() << hints << int(-1);
        // Sent without waiting for an answer: the sampling goes on whatever the desktop does. The
        // answer, when it comes, is the id the module's next notification replaces.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        const int address = n.address;
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [desktop, address](QDBusPendingCallWatcher* w) {
                             const QDBusPendingReply<uint> reply = *w;
                             if (reply.isValid() && reply.value() != 0)
                                 desktop->ids.insert(address, reply.value());
                             w->deleteLater();
                         });
    };
}

} // namespace velt::monitor
