/*
 * Runs a mosquitto broker as a child process on a loopback port and connects a libmosquitto client
 * that records what arrives. Broker::start writes a config file into its temporary directory,
 * launches the program named by VELT_MOSQUITTO, then tries TCP connections to the port until one
 * succeeds, the process exits or ten seconds pass. Subscriber runs libmosquitto's own network
 * thread, and its callbacks run on that thread: after each connect they subscribe again, and they
 * append messages under the mutex. The test thread reads messages through the locked accessors and
 * polls with QTest::qWait, so Qt events keep being processed.
 */
#include "tests/cli/broker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <mosquitto.h>

Broker::Broker()
{
    m_process.setProgram(QString::fromLocal8Bit(qgetenv("VELT_MOSQUITTO")));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

Broker::~Broker() { stop(); }

bool Broker::start()
{
    // The probe server closes at the end of this block, which frees the port before mosquitto
    // binds it.
    if (m_port == 0) {
        // A free port: let the system pick one, then give it to the broker.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            m_error = QStringLiteral("no free port");
            return false;
        }
        m_port = probe.serverPort();
    }
    const QString config = m_dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The broker listens only on loopback, takes clients without credentials and keeps nothing on
    // disk, so each start begins with no retained messages.
    file.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n").arg(m_port).toUtf8());
    file.close();
    m_process.setArguments({QStringLiteral("-c"), config});
    m_process.start();
    // A started process need not be listening yet, hence the connection attempts below.
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("mosquitto did not start: %1").arg(m_process.errorString());
        return false;
    }
    // Ready once the port takes a connection.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
        // Each attempt waits up to 200 ms and then pauses 20 ms, so the 10 s deadline allows about
        // 45 attempts.
        if (socket.waitForConnected(200))
            return true;
        // A broker that has exited will never listen, so stop trying and report its output.
        if (m_process.state() == QProcess::NotRunning)
            break;
        QTest::qWait(20);
    }
    // The channels were merged in the constructor, so this text holds both stdout and stderr.
    m_error = QStringLiteral("mosquitto did not listen on %1: %2").arg(m_port).arg(QString::fromLocal8Bit(m_process.readAll()));
    return false;
}

bool Broker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    // A broker still running 5 s after SIGTERM is killed, and false reports that it did not stop
    // on its own.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
        return false;
    }
    return true;
}

Subscriber::Subscriber(int port, const QString& filter)
    : m_filter(filter.toUtf8())
{
    mosquitto_lib_init();
    // `this` is the userdata that each static callback casts back to reach the object.
    m_client = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(m_client, &Subscriber::onConnect);
    mosquitto_message_callback_set(m_client, &Subscriber::onMessage);
    // Ready once the broker acknowledged the subscription.
    mosquitto_subscribe_callback_set(m_client, [](mosquitto*, void* self, int, int, const int*) {
        static_cast<Subscriber*>(self)->m_connected.store(true);
    });
    // After a reconnect, onConnect subscribes again and the next acknowledgement sets the flag
    // back.
    mosquitto_disconnect_callback_set(m_client, [](mosquitto*, void* self, int) {
        static_cast<Subscriber*>(self)->m_connected.store(false);
    });
    mosquitto_reconnect_delay_set(m_client, 1, 2, false);
    // Network I/O and all callbacks run on libmosquitto's thread from here on.
    mosquitto_loop_start(m_client);
    mosquitto_connect_async(m_client, "127.0.0.1", port, 10);
}

Subscriber::~Subscriber()
{
    mosquitto_disconnect(m_client);
    // The thread has ended before destroy, so no callback can reach a destroyed Subscriber.
    mosquitto_loop_stop(m_client, false);
    mosquitto_destroy(m_client);
}

void Subscriber::onConnect(mosquitto* client, void* self, int rc)
{
    auto* s = static_cast<Subscriber*>(self);
    if (rc != 0)
        return;
    mosquitto_subscribe(client, nullptr, s->m_filter.constData(), 1);
}

void Subscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* s = static_cast<Subscriber*>(self);
    // Runs on the network thread; the lock orders it against the test thread's reads.
    std::lock_guard lock(s->m_mutex);
    s->m_messages.append({QString::fromUtf8(message->topic),
                          QByteArray(static_cast<const char*>(message->payload), message->payloadlen), message->retain});
}

bool Subscriber::waitConnected(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // qWait keeps the Qt event loop running during the 10 ms polls.
    while (!m_connected.load() && !deadline.hasExpired())
        QTest::qWait(10);
    return m_connected.load();
}

QList<Subscriber::Message> Subscriber::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

int Subscriber::count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_messages.size());
}

bool Subscriber::waitFor(const QString& topic, int timeoutMs, int from)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The do-loop scans at least once, even with a timeout that has already run out.
    do {
        {
            std::lock_guard lock(m_mutex);
            // Starting at `from` skips messages already there, e.g. a count() taken before the
            // action under test.
            for (qsizetype i = from; i < m_messages.size(); ++i)
                if (m_messages[i].topic == topic)
                    return true;
        }
        QTest::qWait(10);
    } while (!deadline.hasExpired());
    return false;
}
