// A real mosquitto broker on a free loopback port for the tests, and a libmosquitto subscriber
// that collects what arrives.
#pragma once
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

struct mosquitto;

class Broker {
public:
    Broker();
    ~Broker();
    // Starts mosquitto (path from $VELT_MOSQUITTO) on 127.0.0.1 and polls until the port takes
    // connections. The port is chosen at the first start and kept for restarts.
    bool start();
    // SIGTERM by pid, then wait for the process to end.
    bool stop();
    int port() const { return m_port; }
    QString errorText() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

class Subscriber {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    // Connects to 127.0.0.1:port and subscribes to `filter`; reconnects by itself (and
    // subscribes again) after the broker restarts.
    Subscriber(int port, const QString& filter);
    ~Subscriber();
    bool waitConnected(int timeoutMs);
    QList<Message> messages() const;
    // Waits (on the Qt event loop) until a message on `topic` arrived after `from` messages.
    bool waitFor(const QString& topic, int timeoutMs, int from = 0);
    int count() const;

private:
    static void onConnect(mosquitto*, void*, int);
    static void onMessage(mosquitto*, void*, const struct mosquitto_message*);
    mosquitto* m_client = nullptr;
    QByteArray m_filter;
    mutable std::mutex m_mutex;
    QList<Message> m_messages;
    std::atomic<bool> m_connected{false};
};
