// Desktop notifications of raised alarms: which raisings make a notification (one per channel a
// minute, several at once in one), and the real D-Bus call reaching a fake notification service
// on a private session bus.
#include "monitor/alarmnotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace velt;
using namespace velt::monitor;

namespace {

AlarmTransition raised(int address, int tempChannel, double value, qint64 timeMs = 0)
{
    AlarmTransition t;
    t.timeMs = timeMs;
    t.address = uint8_t(address);
    t.channel = {false, tempChannel};
    t.kind = AlarmKind::TemperatureHigh;
    t.event = AlarmEvent::Raised;
    t.value = value;
    t.limit = 25.0;
    return t;
}

// The desktop's notification service, as far as velt uses it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList received; // "app|summary|body|urgency"
public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        received << QStringLiteral("%1|%2|%3|%4").arg(app, summary, body).arg(hints.value(QStringLiteral("urgency")).toInt());
        emit notified();
        return uint(received.size());
    }
signals:
    void notified();
};

} // namespace

class TestAlarmNotifier : public QObject {
    Q_OBJECT
private slots:
    void oneNotificationPerChannelAMinute()
    {
        QList<AlarmNotification> sent;
        AlarmNotifier notifier([&](const AlarmNotification& n) { sent << n; });
        qint64 now = 1'000'000;
        notifier.setClock([&] { return now; });

        // Two channels raised at once: one notification naming both.
        QVERIFY(notifier.take({raised(7, 3, 26.6), raised(7, 5, 27.0)}));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].summary, QStringLiteral("模块 7：2 路报警"));
        QCOMPARE(sent[0].body, QStringLiteral("T4 26.6℃ > 25.0，T6 27.0℃ > 25.0"));

        // The same channel again within the minute: nothing; a clearing never notifies.
        now += AlarmNotifier::kQuietMs - 1;
        AlarmTransition cleared = raised(7, 3, 24.0);
        cleared.event = AlarmEvent::Cleared;
        QVERIFY(!notifier.take({raised(7, 3, 26.7), cleared}));
        // Another channel, or the same channel of another module, is news.
        QVERIFY(notifier.take({raised(7, 3, 26.7), raised(8, 3, 30.1)}));
        QCOMPARE(sent.last().summary, QStringLiteral("模块 8：1 路报警"));
        QCOMPARE(sent.last().body, QStringLiteral("T4 30.1℃ > 25.0"));
        // A minute after it was notified, the channel notifies again.
        now += 1;
        QVERIFY(notifier.take({raised(7, 3, 26.8)}));
        QCOMPARE(sent.size(), 3);
        QVERIFY(!notifier.take({}));
    }

    void reachesTheDesktopServiceOverDBus()
    {
        // A private session bus with a fake notification service on a connection of its own.
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        QVERIFY2(daemon.waitForStarted(5000), "dbus-daemon did not start");
        QVERIFY(daemon.waitForReadyRead(10000));
        const QString address = QString::fromLocal8Bit(daemon.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        {
            QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("fake-service"));
            QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("velt"));
            QVERIFY(service.isConnected() && client.isConnected());

            // Without the service: nothing breaks and nothing waits.
            AlarmNotifier lonely(AlarmNotifier::desktopSender(client));
            QElapsedTimer clock;
            clock.start();
            QVERIFY(lonely.take({raised(7, 0, 26.0)}));
            QVERIFY(clock.elapsed() < 5000); // an async call: far less in practice, bound generous

            FakeNotifications fake;
            QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                           QDBusConnection::ExportAllSlots));
            QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
            QSignalSpy spy(&fake, &FakeNotifications::notified);
            AlarmNotifier notifier(AlarmNotifier::desktopSender(client));
            QVERIFY(notifier.take({raised(7, 3, 26.6), raised(7, 4, 25.5)}));
            QVERIFY(spy.wait(10000));
            QCOMPARE(fake.received, QStringList{QStringLiteral("velt|模块 7：2 路报警|T4 26.6℃ > 25.0，T5 25.5℃ > 25.0|2")});

            // Without any bus: nothing at all.
            AlarmNotifier offline(AlarmNotifier::desktopSender(QDBusConnection(QStringLiteral("no such bus"))));
            QVERIFY(offline.take({raised(7, 9, 26.0)}));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("velt"));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestAlarmNotifier)
#include "tst_alarmnotifier.moc"
