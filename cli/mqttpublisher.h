// Publishes samples to an MQTT broker through libmosquitto (opened at the first start, so runs
// that do not publish never load it). The connection lives on
// libmosquitto's own network thread (mosquitto_loop_start): publishing only queues a message and
// never waits for the network, and after the broker goes away the thread reconnects by itself
// while the polling goes on. Samples sent while the broker is away are dropped; the alarm state
// and the status are retained and sent again on every (re)connection.
//
// Topics under the prefix:
//   PREFIX/sample   every sample as one JSON object (QoS 0, not retained)
//   PREFIX/alarms   the alarm state as JSON when it changes and on every connection (QoS 0,
//                   retained: a QoS 1 message left unacknowledged by a broker that went down
//                   would be sent again after the newer state and replace it)
//   PREFIX/alarm-events  every alarm transition (raised, cleared) as JSON, as it happens (QoS 1,
//                   not retained: an event is news once; the state above is what stands)
//   PREFIX/status   "online" after connecting, "offline" at the end or as the last will (QoS 1, retained)
#pragma once
#include "cli/format.h"
#include "monitor/sample.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

struct mosquitto;

namespace velt::cli {

class MqttPublisher {
public:
    struct Config {
        QString host;
        int port = 1883;
        QString topicPrefix;
        QString clientId;       // empty: velt-cli-<pid>-<prefix>
        int keepAliveSeconds = 10;
        int reconnectMinSeconds = 1;
        int reconnectMaxSeconds = 5;
    };

    explicit MqttPublisher(Config config);
    ~MqttPublisher(); // says "offline", disconnects and joins the network thread

    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts the network thread and the first connection attempt. A broker that is not there
    // yet is no failure: the thread keeps trying. False only when the client cannot be set up
    // (out of memory, an invalid host name); `error` says why.
    bool start(QString* error);

    // Queues the sample (and the alarm state when it changed). Never blocks.
    void publishSample(const monitor::Sample& sample, int address);
    // Queues one transition of the alarm tracker. Never blocks; dropped while the broker is
    // away (the retained state tells a newcomer what stands).
    void publishAlarmTransition(const monitor::AlarmTransition& transition);

    bool isConnected() const { return m_connected.load(); }
    int connections() const { return m_connections.load(); } // successful connections so far
    QString topic(const char* leaf) const;

private:
    static void onConnect(mosquitto* client, void* self, int rc);
    static void onDisconnect(mosquitto* client, void* self, int rc);
    void publish(const QString& topic, const QByteArray& payload, int qos, bool retain);

    Config m_config;
    mosquitto* m_client = nullptr;
    bool m_loopRunning = false;
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_connections{0};
    std::mutex m_alarmMutex; // the alarm state is read by the network thread on reconnection
    std::optional<AlarmState> m_alarm;
    QByteArray m_alarmPayload;
};

} // namespace velt::cli
