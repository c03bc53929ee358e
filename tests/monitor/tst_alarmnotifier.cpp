// Desktop notifications of alarms: when a module's notification is due (news once per channel a
// minute, all clear, alarms again after all clear), one per module, and the real D-Bus calls
// reaching a fake notification service on a private session bus: the body escaped where the
// server renders markup, each module's notification replacing its last one.
#include "monitor/alarmnotifier.h"

#include <QDBusConnection>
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

AlarmTransition cleared(int address, int tempChannel)
{
    AlarmTransition t = raised(address, tempChannel, 24.0);
    t.event = AlarmEvent::Cleared;
    return t;
}

AlarmTransition analogLow(int address, int channel, double value, double limit)
{
    AlarmTransition t;
    t.address = uint8_t(address);
    t.channel = {true, channel};
    t.kind = AlarmKind::AnalogLow;
    t.value = value;
    t.limit = limit;
    return t;
}

// The desktop's notification service, as far as velt uses it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotifications(bool markup) : m_markup(markup) {}
    QStringList received; // "replaces_id|summary|body|urgency"
public slots:
    uint Notify(const QString& app, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        received << QStringLiteral("%1|%2|%3|%4|%5").arg(app).arg(replaces).arg(summary, body)
                        .arg(hints.value(QStringLiteral("urgency")).toInt());
        emit notified();
        return replaces != 0 ? replaces : uint(100 + received.size());
    }
    QStringList GetCapabilities()
    {
        return m_markup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                        : QStringList{QStringLiteral("body")};
    }
signals:
    void notified();

private:
    bool m_markup;
};

// A private session bus started from the tests' own configuration: with the system's, a
// notification daemon installed on the machine would be activated and take the calls.
struct PrivateBus {
    QProcess daemon;
    QString address;
    bool start()
    {
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=" VELT_TEST_BUS_CONFIG),
                                                     QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(10000))
            return false;
        address = QString::fromLocal8Bit(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~PrivateBus()
    {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

} // namespace

class TestAlarmNotifier : public QObject {
    Q_OBJECT
private slots:
    void oneNotificationPerModuleFollowsItsAlarms()
    {
        QList<AlarmNotification> sent;
        AlarmNotifier notifier([&](const AlarmNotification& n) { sent << n; });
        qint64 now = 1'000'000;
        notifier.setClock([&] { return now; });

        // Two channels raised at once: one notification naming both.
        QVERIFY(notifier.take({raised(7, 3, 26.6), raised(7, 5, 27.0)}));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].address, 7);
        QCOMPARE(sent[0].summary, QStringLiteral("模块 7：2 路报警"));
        QCOMPARE(sent[0].body, QStringLiteral("T4 26.6℃ > 25.0，T6 27.0℃ > 25.0"));
        QVERIFY(!sent[0].cleared);

        // One of them clears and comes back within the minute: no news while the other stands.
        now += AlarmNotifier::kQuietMs - 1;
        QVERIFY(!notifier.take({cleared(7, 3)}));
        QVERIFY(!notifier.take({raised(7, 3, 26.7)}));
        // Another channel, or the same channel of another module, is news: each module its own
        // notification, naming everything of it that stands.
        QVERIFY(notifier.take({raised(7, 3, 26.7), raised(8, 3, 30.1), analogLow(7, 4, 2.7, 4.0)}));
        // (In the order their news came: module 7's T4 again was none, its A5 is.)
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[1].address, 8);
        QCOMPARE(sent[1].summary, QStringLiteral("模块 8：1 路报警"));
        QCOMPARE(sent[2].address, 7);
        QCOMPARE(sent[2].summary, QStringLiteral("模块 7：3 路报警"));
        QCOMPARE(sent[2].body, QStringLiteral("T4 26.7℃ > 25.0，T6 27.0℃ > 25.0，A5 2.700 < 4.000"));
        // A minute after it was notified, the channel is news again.
        now += 1;
        QVERIFY(notifier.take({raised(7, 3, 26.8)}));
        QCOMPARE(sent.size(), 4);
        QVERIFY(!notifier.take({}));

        // The module's last alarm clears: its notification says so.
        AlarmTransition a5 = analogLow(7, 4, 4.2, 4.0);
        a5.event = AlarmEvent::Cleared;
        QVERIFY(!notifier.take({cleared(7, 3), a5}));
        QVERIFY(notifier.take({cleared(7, 5)}));
        QCOMPARE(sent.size(), 5);
        QCOMPARE(sent[4].address, 7);
        QCOMPARE(sent[4].summary, QStringLiteral("模块 7：报警已解除"));
        QVERIFY(sent[4].cleared);
        QVERIFY(sent[4].body.isEmpty());
        // Raised again within the minute: not news, but the desktop says all clear, so it is told.
        now += 10;
        QVERIFY(notifier.take({raised(7, 5, 27.5)}));
        QCOMPARE(sent.last().summary, QStringLiteral("模块 7：1 路报警"));
        QCOMPARE(sent.last().body, QStringLiteral("T6 27.5℃ > 25.0"));
        // A clearing of a module never notified, or alarms that came and went at once: nothing.
        QVERIFY(!notifier.take({cleared(9, 1)}));
        now += AlarmNotifier::kQuietMs;
        QVERIFY(!notifier.take({raised(9, 1, 26.0), cleared(9, 1)}));
    }

    // A silent module is news of its own; a stop is no all-clear, and says so.
    void aSilentModuleAndAStopAreSaidAsSuch()
    {
        QList<AlarmNotification> sent;
        AlarmNotifier notifier([&](const AlarmNotification& n) { sent << n; });
        qint64 now = 1'000'000;
        notifier.setClock([&] { return now; });
        AlarmTransition silent{now, 5, kModuleChannel, AlarmKind::NoAnswer, AlarmEvent::Raised, std::nullopt, std::nullopt, -1};
        QVERIFY(notifier.take({silent}));
        QCOMPARE(sent.last().summary, QStringLiteral("模块 5：1 路报警"));
        QCOMPARE(sent.last().body, QStringLiteral("模块无应答"));
        AlarmTransition ended = silent;
        ended.event = AlarmEvent::Cleared;
        ended.cause = ClearCause::SamplingStopped;
        QVERIFY(notifier.take({ended}));
        QCOMPARE(sent.last().summary, QStringLiteral("模块 5：采样已停止，报警状态未知"));
        QVERIFY(sent.last().cleared);
    }

    void reachesTheDesktopServiceOverDBus_data()
    {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::newRow("server renders markup") << true << QStringLiteral("T4 26.6℃ &gt; 25.0，A5 2.700 &lt; 4.000");
        QTest::newRow("plain text server") << false << QStringLiteral("T4 26.6℃ > 25.0，A5 2.700 < 4.000");
    }

    void reachesTheDesktopServiceOverDBus()
    {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        PrivateBus bus;
        QVERIFY2(bus.start(), "dbus-daemon did not start");
        {
            QDBusConnection service = QDBusConnection::connectToBus(bus.address, QStringLiteral("fake-service"));
            QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("velt"));
            QVERIFY(service.isConnected() && client.isConnected());

            // Without the service: nothing breaks and nothing waits.
            AlarmNotifier lonely(AlarmNotifier::desktopSender(client));
            QElapsedTimer clock;
            clock.start();
            QVERIFY(lonely.take({raised(7, 0, 26.0)}));
            QVERIFY(clock.elapsed() < 5000); // an async call: far less in practice, bound generous

            FakeNotifications fake(markup);
            QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                           QDBusConnection::ExportAllSlots));
            QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
            QSignalSpy spy(&fake, &FakeNotifications::notified);
            AlarmNotifier notifier(AlarmNotifier::desktopSender(client));
            // The server's capabilities arrive before the first alarm can (it holds two samples).
            QTest::qWait(200);
            QVERIFY(notifier.take({raised(7, 3, 26.6), analogLow(7, 4, 2.7, 4.0)}));
            QVERIFY(spy.wait(10000));
            QCOMPARE(fake.received, QStringList{QStringLiteral("velt|0|模块 7：2 路报警|%1|1").arg(body)});

            // Module 8 gets one of its own; module 7's next one replaces its first.
            QVERIFY(notifier.take({raised(8, 0, 30.0)}));
            QTRY_COMPARE_WITH_TIMEOUT(fake.received.size(), 2, 10000);
            QTest::qWait(200); // the id of module 8's notification comes back
            QVERIFY(!notifier.take({cleared(7, 3)})); // A5 still stands
            AlarmTransition a5 = analogLow(7, 4, 4.1, 4.0);
            a5.event = AlarmEvent::Cleared;
            QVERIFY(notifier.take({a5}));
            QTRY_COMPARE_WITH_TIMEOUT(fake.received.size(), 3, 10000);
            QCOMPARE(fake.received[1], QStringLiteral("velt|0|模块 8：1 路报警|T1 30.0℃ %1 25.0|1")
                                           .arg(markup ? QStringLiteral("&gt;") : QStringLiteral(">")));
            QCOMPARE(fake.received[2], QStringLiteral("velt|101|模块 7：报警已解除||1"));

            // Without any bus: nothing at all.
            AlarmNotifier offline(AlarmNotifier::desktopSender(QDBusConnection(QStringLiteral("no such bus"))));
            QVERIFY(offline.take({raised(7, 9, 26.0)}));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("velt"));
    }
};

QTEST_GUILESS_MAIN(TestAlarmNotifier)
#include "tst_alarmnotifier.moc"
