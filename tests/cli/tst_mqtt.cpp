// The MQTT publisher against a real mosquitto broker on a loopback port: samples and retained
// alarm state arrive, the publisher survives a broker restart without blocking, and says
// "offline" at the end.
#include "tests/cli/broker.h"
#include "cli/mqttpublisher.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace velt;
using namespace velt::monitor;
using namespace velt::cli;

namespace {

const QString kPrefix = QStringLiteral("velt/test/3");

Sample sampleWithAlarm(int highChannel)
{
    Sample s;
    s.timeMs = 1797474000000;
    s.outcome = SampleOutcome::Decoded;
    s.hasLive = true;
    for (std::size_t i = 0; i < s.temperatures.size(); ++i) {
        s.temperatures[i].raw = 215;
        s.temperatures[i].aboveWarning = static_cast<int>(i + 1) == highChannel;
    }
    return s;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

QList<Subscriber::Message> on(const Subscriber& subscriber, const QString& topic)
{
    QList<Subscriber::Message> found;
    for (const auto& m : subscriber.messages())
        if (m.topic == topic)
            found << m;
    return found;
}

QJsonObject json(const QByteArray& payload) { return QJsonDocument::fromJson(payload).object(); }

MqttPublisher::Config config(int port)
{
    MqttPublisher::Config c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = port;
    c.topicPrefix = kPrefix;
    return c;
}

} // namespace

class MqttTest : public QObject {
    Q_OBJECT

private slots:
    void samplesAndRetainedAlarmsReachSubscribers()
    {
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        Subscriber live(broker.port(), kPrefix + QStringLiteral("/#"));
        QVERIFY(live.waitConnected(10000));

        MqttPublisher publisher(config(broker.port()));
        QString error;
        QVERIFY2(publisher.start(&error), qPrintable(error));
        QVERIFY(waitUntil([&] { return publisher.isConnected(); }, 10000));
        QVERIFY(live.waitFor(kPrefix + QStringLiteral("/status"), 5000));
        QCOMPARE(on(live, kPrefix + QStringLiteral("/status")).first().payload, QByteArray("online"));

        publisher.publishSample(sampleWithAlarm(2), 3);
        QVERIFY(live.waitFor(kPrefix + QStringLiteral("/sample"), 5000));
        QVERIFY(live.waitFor(kPrefix + QStringLiteral("/alarms"), 5000));
        const QJsonObject sample = json(on(live, kPrefix + QStringLiteral("/sample")).first().payload);
        QCOMPARE(sample.value("address").toInt(), 3);
        QCOMPARE(sample.value("temperatures").toArray().at(0).toObject().value("value").toDouble(), 21.5);
        const QJsonObject alarms = json(on(live, kPrefix + QStringLiteral("/alarms")).first().payload);
        QCOMPARE(alarms.value("temperatureHigh").toArray(), QJsonArray{2});

        // The same alarm state again: a sample, but no alarm message; a change: a new one.
        const int before = live.count();
        publisher.publishSample(sampleWithAlarm(2), 3);
        publisher.publishSample(sampleWithAlarm(9), 3);
        QVERIFY(waitUntil([&] { return on(live, kPrefix + QStringLiteral("/sample")).size() == 3; }, 5000));
        QVERIFY(waitUntil([&] { return on(live, kPrefix + QStringLiteral("/alarms")).size() == 2; }, 5000));
        QCOMPARE(json(on(live, kPrefix + QStringLiteral("/alarms")).last().payload).value("temperatureHigh").toArray(), QJsonArray{9});
        QVERIFY(live.count() >= before + 3);

        // Whoever subscribes later gets the current alarm state and status at once (retained).
        Subscriber late(broker.port(), kPrefix + QStringLiteral("/#"));
        QVERIFY(late.waitFor(kPrefix + QStringLiteral("/alarms"), 10000));
        QVERIFY(late.waitFor(kPrefix + QStringLiteral("/status"), 5000));
        const auto retained = on(late, kPrefix + QStringLiteral("/alarms"));
        QVERIFY(retained.first().retained);
        QCOMPARE(json(retained.first().payload).value("temperatureHigh").toArray(), QJsonArray{9});
        QVERIFY(on(late, kPrefix + QStringLiteral("/sample")).isEmpty()); // samples are not retained
    }

    void survivesBrokerRestartWithoutBlocking()
    {
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        MqttPublisher publisher(config(broker.port()));
        QString error;
        QVERIFY2(publisher.start(&error), qPrintable(error));
        QVERIFY(waitUntil([&] { return publisher.isConnected(); }, 10000));
        publisher.publishSample(sampleWithAlarm(1), 3);

        QVERIFY(broker.stop());
        QVERIFY(waitUntil([&] { return !publisher.isConnected(); }, 10000));
        // While the broker is away, publishing returns at once and the alarm change is kept.
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 50; ++i)
            publisher.publishSample(sampleWithAlarm(i % 2 ? 4 : 5), 3);
        QVERIFY2(clock.elapsed() < 1000, "publishing waited for the network");

        // The broker comes back (same port, without its retained messages): the publisher
        // reconnects by itself and sends the alarm state of the last sample again.
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        QVERIFY(waitUntil([&] { return publisher.connections() == 2 && publisher.isConnected(); }, 20000));
        // (An alarm message still unacknowledged when the broker went down may be delivered
        // first; the state that stays retained is the latest.)
        Subscriber after(broker.port(), kPrefix + QStringLiteral("/#"));
        QVERIFY(waitUntil([&] {
            const auto alarms = on(after, kPrefix + QStringLiteral("/alarms"));
            return !alarms.isEmpty() && json(alarms.last().payload).value("temperatureHigh").toArray() == QJsonArray{4};
        }, 10000));
        Subscriber fresh(broker.port(), kPrefix + QStringLiteral("/alarms"));
        QVERIFY(fresh.waitFor(kPrefix + QStringLiteral("/alarms"), 10000));
        QCOMPARE(json(fresh.messages().first().payload).value("temperatureHigh").toArray(), QJsonArray{4});
        QVERIFY(after.waitConnected(10000));
        publisher.publishSample(sampleWithAlarm(4), 3);
        QVERIFY(after.waitFor(kPrefix + QStringLiteral("/sample"), 5000));
    }

    void brokerStartingLaterIsReachedAndEndSaysOffline()
    {
        Broker broker;
        // Take a port, then let the broker go before the publisher starts.
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        QVERIFY(broker.stop());
        auto publisher = std::make_unique<MqttPublisher>(config(broker.port()));
        QString error;
        QVERIFY2(publisher->start(&error), qPrintable(error)); // not there yet: no failure
        QVERIFY(!publisher->isConnected());
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        QVERIFY(waitUntil([&] { return publisher->isConnected(); }, 20000));

        Subscriber watcher(broker.port(), kPrefix + QStringLiteral("/status"));
        QVERIFY(watcher.waitConnected(10000));
        QVERIFY(watcher.waitFor(kPrefix + QStringLiteral("/status"), 5000)); // retained "online"
        const int seen = watcher.count();
        publisher.reset();
        QVERIFY(watcher.waitFor(kPrefix + QStringLiteral("/status"), 5000, seen));
        QCOMPARE(watcher.messages().last().payload, QByteArray("offline"));
    }
};

QTEST_GUILESS_MAIN(MqttTest)
#include "tst_mqtt.moc"
