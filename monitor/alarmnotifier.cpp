#include "monitor/alarmnotifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

namespace velt::monitor {

AlarmNotifier::AlarmNotifier(Sender send, QObject* parent)
    : QObject(parent), m_send(std::move(send)), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

bool AlarmNotifier::take(const std::vector<AlarmTransition>& transitions)
{
    const qint64 now = m_clock();
    QStringList named;
    QList<int> addresses;
    for (const AlarmTransition& t : transitions) {
        if (t.event != AlarmEvent::Raised)
            continue;
        const QString key = QStringLiteral("%1/%2").arg(t.address).arg(t.channel.name());
        const auto last = m_lastNotified.constFind(key);
        if (last != m_lastNotified.constEnd() && now - *last < kQuietMs)
            continue;
        m_lastNotified.insert(key, now);
        named << describeAlarm({t.channel, t.kind, t.timeMs, t.value, t.limit});
        if (!addresses.contains(t.address))
            addresses << t.address;
    }
    if (named.isEmpty() || !m_send)
        return false;
    QStringList modules;
    for (int a : addresses)
        modules << QString::number(a);
    AlarmNotification n;
    n.summary = QCoreApplication::translate("velt::AlarmNotifier", "模块 %1：%n 路报警", nullptr, int(named.size()))
                    .arg(modules.join(QStringLiteral(", ")));
    n.body = named.join(QCoreApplication::translate("velt::alarms", "，"));
    m_send(n);
    return true;
}

AlarmNotifier::Sender AlarmNotifier::desktopSender(QDBusConnection bus)
{
    return [bus](const AlarmNotification& n) {
        if (!bus.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2))); // critical: stays until seen
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("velt"));
        call << QStringLiteral("velt") << uint(0) << QStringLiteral("velt") << n.summary << n.body << QStringList()
             << hints << int(-1);
        // Sent without waiting for an answer: the sampling goes on whatever the desktop does.
        bus.asyncCall(call);
    };
}

} // namespace velt::monitor
