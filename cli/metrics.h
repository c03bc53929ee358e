// velt-cli monitor --metrics [ADDR:]PORT: the modules' state for Prometheus, served as
// GET /metrics in the text exposition format 0.0.4. The text is a pure function of a snapshot;
// the server is a small QTcpServer handler that answers each request with the snapshot of the
// moment and closes the connection.
#pragma once
#include "monitor/alarms.h"
#include "monitor/sample.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace velt::cli {

// One module as the metrics show it.
struct ModuleMetrics {
    int address = 0;
    bool up = false;                 // its last exchange was answered
    qint64 lastAnswerMs = -1;        // wall clock of its last answer; -1: none yet
    quint64 rejected = 0;            // answers that failed the tests
    std::optional<monitor::Sample> live; // its live values, while they stand (not after a time-out)
    std::optional<uint16_t> inputModes;  // register 5: bit n-1 set, channel n measures volts
    // Each channel's alarm state; none while unknown (no live answer since the last time-out).
    std::optional<std::vector<monitor::ActiveAlarm>> alarms;
};

struct MetricsSnapshot {
    std::vector<ModuleMetrics> modules;
    quint64 requests = 0; // exchanges on the line
    quint64 answers = 0;
    quint64 timeouts = 0;
};

// The Prometheus text (format 0.0.4) of a snapshot: HELP and TYPE before each family, a sensor
// without a valid reading (or not known at all) left out rather than given a made-up number.
QByteArray renderMetrics(const MetricsSnapshot& snapshot);

// "9105", "127.0.0.1:9105", "0.0.0.0:9105", "[::1]:9105": the address (loopback when none is
// given) and port to listen on; none for anything else.
struct ListenAddress {
    QHostAddress host;
    quint16 port = 0;
};
std::optional<ListenAddress> parseListenAddress(const QString& text);

// The reply to one HTTP request head ("GET /metrics HTTP/1.1\r\n..."): the whole response
// with status line and headers. `body` makes the metrics text when the request asks for it.
QByteArray httpReply(const QByteArray& requestHead, const std::function<QByteArray()>& body);

class MetricsServer : public QObject {
    Q_OBJECT
public:
    explicit MetricsServer(std::function<MetricsSnapshot()> snapshot, QObject* parent = nullptr);
    ~MetricsServer() override;

    // Listens; false with the reason (a port in use, an address not on this machine).
    bool listen(const ListenAddress& where, QString* error);
    quint16 port() const;

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);

    std::function<MetricsSnapshot()> m_snapshot;
    QTcpServer* m_server = nullptr;
};

} // namespace velt::cli
