#include "cli/mqttpublisher.h"

#include <QCoreApplication>

#include <dlfcn.h>
#include <mosquitto.h>

namespace velt::cli {

namespace {

// libmosquitto (and the TLS libraries it needs) is loaded when a run first publishes, not at
// every start: a one-shot read would otherwise spend a good part of its time having the dynamic
// loader map and relocate libraries it never calls. Only the declarations come from the header.
struct Mosquitto {
    decltype(&mosquitto_lib_init) lib_init = nullptr;
    decltype(&mosquitto_new) create = nullptr;
    decltype(&mosquitto_destroy) destroy = nullptr;
    decltype(&mosquitto_connect_callback_set) connect_callback_set = nullptr;
    decltype(&mosquitto_disconnect_callback_set) disconnect_callback_set = nullptr;
    decltype(&mosquitto_reconnect_delay_set) reconnect_delay_set = nullptr;
    decltype(&mosquitto_will_set) will_set = nullptr;
    decltype(&mosquitto_max_inflight_messages_set) max_inflight_messages_set = nullptr;
    decltype(&mosquitto_loop_start) loop_start = nullptr;
    decltype(&mosquitto_loop_stop) loop_stop = nullptr;
    decltype(&mosquitto_connect_async) connect_async = nullptr;
    decltype(&mosquitto_disconnect) disconnect = nullptr;
    decltype(&mosquitto_publish) publish = nullptr;
    decltype(&mosquitto_strerror) strerror = nullptr;
    QString error; // why the library could not be used; empty when it can
};

// The library's run-time name (its package's soname), the one a link against it records.
constexpr const char* kMosquittoLibrary = "libmosquitto.so.1";

template <typename F>
bool resolve(void* library, F& function, const char* name)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

const Mosquitto& mosquittoLibrary()
{
    static const Mosquitto api = [] {
        Mosquitto m;
        void* library = dlopen(kMosquittoLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            m.error = QStringLiteral("cannot load %1 (is libmosquitto1 installed?): %2")
                          .arg(QLatin1String(kMosquittoLibrary), QString::fromLocal8Bit(dlerror()));
            return m;
        }
        const bool all = resolve(library, m.lib_init, "mosquitto_lib_init") && resolve(library, m.create, "mosquitto_new")
                         && resolve(library, m.destroy, "mosquitto_destroy")
                         && resolve(library, m.connect_callback_set, "mosquitto_connect_callback_set")
                         && resolve(library, m.disconnect_callback_set, "mosquitto_disconnect_callback_set")
                         && resolve(library, m.reconnect_delay_set, "mosquitto_reconnect_delay_set")
                         && resolve(library, m.will_set, "mosquitto_will_set")
                         && resolve(library, m.max_inflight_messages_set, "mosquitto_max_inflight_messages_set")
                         && resolve(library, m.loop_start, "mosquitto_loop_start")
                         && resolve(library, m.loop_stop, "mosquitto_loop_stop")
                         && resolve(library, m.connect_async, "mosquitto_connect_async")
                         && resolve(library, m.disconnect, "mosquitto_disconnect")
                         && resolve(library, m.publish, "mosquitto_publish")
                         && resolve(library, m.strerror, "mosquitto_strerror");
        if (!all) {
            m.error = QStringLiteral("%1 lacks a function velt-cli needs").arg(QLatin1String(kMosquittoLibrary));
            return m;
        }
        // Never unloaded: its network threads may outlive any one publisher.
        m.lib_init();
        return m;
    }();
    return api;
}

const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");

} // namespace

MqttPublisher::MqttPublisher(Config config)
    : m_config(std::move(config))
{
    if (m_config.clientId.isEmpty())
        m_config.clientId = QStringLiteral("velt-cli-%1-%2").arg(QCoreApplication::applicationPid()).arg(m_config.topicPrefix);
    m_config.clientId = m_config.clientId.left(64);
}

MqttPublisher::~MqttPublisher()
{
    if (!m_client)
        return;
    if (m_loopRunning) {
        if (m_connected.load())
            publish(topic("status"), kOffline, 1, true);
        mosquittoLibrary().disconnect(m_client);
        // Waits for the network thread: it sends what is queued, then the disconnect, and ends.
        mosquittoLibrary().loop_stop(m_client, false);
    }
    mosquittoLibrary().destroy(m_client);
}

QString MqttPublisher::topic(const char* leaf) const { return m_config.topicPrefix + QLatin1Char('/') + QLatin1String(leaf); }

bool MqttPublisher::start(QString* error)
{
    const Mosquitto& mosq = mosquittoLibrary();
    if (!mosq.error.isEmpty()) {
        if (error)
            *error = mosq.error;
        return false;
    }
    const QByteArray id = m_config.clientId.toUtf8();
    m_client = mosq.create(id.constData(), true, this);
    if (!m_client) {
        if (error)
            *error = QStringLiteral("cannot create an MQTT client");
        return false;
    }
    mosq.connect_callback_set(m_client, &MqttPublisher::onConnect);
    mosq.disconnect_callback_set(m_client, &MqttPublisher::onDisconnect);
    mosq.reconnect_delay_set(m_client, static_cast<unsigned>(m_config.reconnectMinSeconds),
                                  static_cast<unsigned>(m_config.reconnectMaxSeconds), true);
    const QByteArray willTopic = topic("status").toUtf8();
    mosq.will_set(m_client, willTopic.constData(), static_cast<int>(kOffline.size()), kOffline.constData(), 1, true);
    // Samples queue up only while the network thread writes them; a broker that is away does not
    // let them pile up (QoS 0 publishes fail at once without a connection).
    mosq.max_inflight_messages_set(m_client, 100);

    if (mosq.loop_start(m_client) != MOSQ_ERR_SUCCESS) {
        if (error)
            *error = QStringLiteral("cannot start the MQTT network thread");
        return false;
    }
    m_loopRunning = true;
    const QByteArray host = m_config.host.toUtf8();
    const int rc = mosq.connect_async(m_client, host.constData(), m_config.port, m_config.keepAliveSeconds);
    if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_EAI) {
        if (error)
            *error = QStringLiteral("MQTT broker %1:%2: %3").arg(m_config.host).arg(m_config.port).arg(QString::fromUtf8(mosq.strerror(rc)));
        return false;
    }
    // Any other failure (connection refused: the broker is not up yet) is retried by the thread.
    return true;
}

void MqttPublisher::publish(const QString& topicName, const QByteArray& payload, int qos, bool retain)
{
    const QByteArray t = topicName.toUtf8();
    mosquittoLibrary().publish(m_client, nullptr, t.constData(), static_cast<int>(payload.size()), payload.constData(), qos, retain);
}

void MqttPublisher::publishSample(const monitor::Sample& sample, int address)
{
    if (!m_client)
        return;
    if (m_connected.load())
        publish(topic("sample"), sampleJson(sample, address), 0, false);
    if (!sample.hasLive)
        return; // a tick without live values says nothing about the alarms
    const AlarmState state = alarmState(sample);
    QByteArray payload;
    {
        std::lock_guard lock(m_alarmMutex);
        if (m_alarm && *m_alarm == state)
            return;
        m_alarm = state;
        m_alarmPayload = alarmJson(state, sample.timeMs, address);
        payload = m_alarmPayload;
    }
    // Without a connection the change is sent on reconnection (onConnect), retained; a change
    // lost with a connection that broke unnoticed is sent again then too.
    if (m_connected.load())
        publish(topic("alarms"), payload, 0, true);
}

void MqttPublisher::publishAlarmTransition(const monitor::AlarmTransition& transition)
{
    // QoS 1: a script acting on alarms must not miss one on a connection that drops a packet.
    if (m_client && m_connected.load())
        publish(topic("alarm-events"), alarmTransitionJson(transition), 1, false);
}

void MqttPublisher::onConnect(mosquitto*, void* self, int rc)
{
    auto* publisher = static_cast<MqttPublisher*>(self);
    if (rc != 0)
        return; // refused: the thread tries again
    publisher->m_connected.store(true);
    ++publisher->m_connections;
    publisher->publish(publisher->topic("status"), kOnline, 1, true);
    QByteArray alarms;
    {
        std::lock_guard lock(publisher->m_alarmMutex);
        alarms = publisher->m_alarmPayload;
    }
    // A broker that restarted without persistence has lost the retained state: send it again.
    if (!alarms.isEmpty())
        publisher->publish(publisher->topic("alarms"), alarms, 0, true);
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int)
{
    static_cast<MqttPublisher*>(self)->m_connected.store(false);
}

} // namespace velt::cli
