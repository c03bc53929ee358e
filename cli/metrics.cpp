/*
 * Renders module readings, alarm states and line counters as Prometheus text-format metrics, and
 * serves them over a minimal HTTP endpoint. renderMetrics writes each metric family through
 * Family, which emits the HELP and TYPE lines once and then one line per sample.
 * parseListenAddress turns a "host:port" or bare port text into a ListenAddress. MetricsServer
 * accepts connections and keeps each socket's request head in a dynamic property until a blank
 * line or a size cap arrives. It then answers through httpReply and closes the socket; the
 * snapshot function is called only for a GET of /metrics.
 */
#include "cli/metrics.h"

#include "link/registers.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace velt::cli {

namespace {

// One metric family: its HELP and TYPE lines, then its samples.
class Family {
public:
    // The header lines are written at once, so a family appears even when no module adds a sample
    // to it.
    Family(QByteArray& out, const char* name, const char* type, const char* help)
        : m_out(out), m_name(name)
    {
        m_out += "# HELP " + m_name + ' ' + help + '\n';
        m_out += "# TYPE " + m_name + ' ' + type + '\n';
    }
    // `labels` already written as name="value" pairs (our values need no escaping: numbers and
    // fixed words).
    void add(const QByteArray& labels, const QByteArray& value)
    {
        // Each sample line has the form name{labels} value; the braces are left out when there are
        // no labels.
        m_out += m_name;
        if (!labels.isEmpty())
            m_out += '{' + labels + '}';
        m_out += ' ' + value + '\n';
    }

private:
    // Refers to the caller's buffer, which must outlive the Family.
    QByteArray& m_out;
    QByteArray m_name;
};

// Builds name="value". The int overload writes the number in decimal.
QByteArray label(const char* name, const QByteArray& value) { return QByteArray(name) + "=\"" + value + '"'; }
QByteArray label(const char* name, int value) { return label(name, QByteArray::number(value)); }
QByteArray addressLabel(const ModuleMetrics& m) { return label("address", m.address); }

// Bit channelIndex of the input-mode register, set for volts: modes 0b101 put channels 0 and 2 on
// volts. The caller must have checked that inputModes holds a value.
bool measuresVolts(const ModuleMetrics& m, int channelIndex) { return (*m.inputModes >> channelIndex) & 1u; }

// The kinds of alarm a channel can be in.
std::vector<monitor::AlarmKind> kindsOf(const monitor::AlarmChannel& channel)
{
    // Analog channels can be high or low; temperature channels can be high or sensor-invalid. Each
    // pair gets its own alarm line.
    if (channel.analog)
        return {monitor::AlarmKind::AnalogHigh, monitor::AlarmKind::AnalogLow};
    return {monitor::AlarmKind::TemperatureHigh, monitor::AlarmKind::SensorInvalid};
}

} // namespace

QByteArray renderMetrics(const MetricsSnapshot& snapshot)
{
    QByteArray out;
    {
        Family f(out, "velt_temperature_celsius", "gauge", "Temperature of an NTC channel; absent while the sensor reads invalid.");
        for (const ModuleMetrics& m : snapshot.modules) {
            if (!m.live)
                continue;
            for (int c = 0; c < link::kTempChannels; ++c) {
                const monitor::TemperatureReading& t = m.live->temperatures[static_cast<std::size_t>(c)];
                // Invalid channels are skipped, so the series has a gap. Raw tenths become one
                // decimal: 266 gives 26.6.
                if (!t.invalid)
                    f.add(addressLabel(m) + ',' + label("channel", c + 1), QByteArray::number(t.raw / 10.0, 'f', 1));
            }
        }
    }
    // A channel's unit follows its input mode (register 5), so each value goes under the family
    // of its unit; until the mode is known neither shows it.
    for (const bool volts : {false, true}) {
        Family f(out, volts ? "velt_analog_volts" : "velt_analog_milliamperes", "gauge",
                 volts ? "Value of an analog channel set to 0-10 V voltage input."
                       : "Value of an analog channel set to 20 mA current input.");
        for (const ModuleMetrics& m : snapshot.modules) {
            // A module is skipped until both its live values and its input modes are known.
            if (!m.live || !m.inputModes)
                continue;
            for (int c = 0; c < link::kAnalogChannels; ++c)
                if (measuresVolts(m, c) == volts)
                    f.add(addressLabel(m) + ',' + label("channel", c + 1),
                          QByteArray::number(m.live->analog[static_cast<std::size_t>(c)].raw / 1000.0, 'f', 3));
        }
    }
    {
        Family f(out, "velt_alarm_active", "gauge",
                 "1 while a channel is in this kind of alarm (held for two samples), else 0; absent while unknown.");
        for (const ModuleMetrics& m : snapshot.modules) {
            // Without a known alarm list the module's alarm series are all left out rather than
            // reported as 0.
            if (!m.alarms)
                continue;
            auto add = [&](const monitor::AlarmChannel& channel) {
                // Every channel and kind pair gets one line, 1 if a matching active alarm exists
                // and 0 otherwise. So a module contributes 2 × (temperature + analog channels)
                // lines.
                for (const monitor::AlarmKind kind : kindsOf(channel)) {
                    bool active = false;
                    for (const monitor::ActiveAlarm& a : *m.alarms)
                        active = active || (a.channel == channel && a.kind == kind);
                    f.add(addressLabel(m) + ',' + label("channel", channel.name().toUtf8()) + ','
                              + label("kind", monitor::alarmKindWord(kind)),
                          active ? "1" : "0");
                }
            };
            // Channels are built from 0-based indexes; channel.name() gives the label text.
            for (int c = 0; c < link::kTempChannels; ++c)
                add({false, c});
            for (int c = 0; c < link::kAnalogChannels; ++c)
                add({true, c});
        }
    }
    {
        Family f(out, "velt_relay_on", "gauge", "1 while a relay output is switched on.");
        for (const ModuleMetrics& m : snapshot.modules) {
            if (!m.live)
                continue;
            for (int r = 0; r < link::kRelayCount; ++r)
                f.add(addressLabel(m) + ',' + label("relay", r + 1), m.live->relays[static_cast<std::size_t>(r)] ? "1" : "0");
        }
    }
    {
        Family f(out, "velt_module_up", "gauge", "1 when the module answered its last request, 0 when it was silent.");
        // Every module gets an up line, including one that has never answered.
        for (const ModuleMetrics& m : snapshot.modules)
            f.add(addressLabel(m), m.up ? "1" : "0");
    }
    // Line-wide counters carry no labels. A temporary Family writes its header and single sample
    // in one statement.
    Family(out, "velt_requests_total", "counter", "Requests sent on the line.").add({}, QByteArray::number(snapshot.requests));
    Family(out, "velt_answers_total", "counter", "Answers received on the line.").add({}, QByteArray::number(snapshot.answers));
    Family(out, "velt_timeouts_total", "counter", "Requests that had no answer.").add({}, QByteArray::number(snapshot.timeouts));
    {
        Family f(out, "velt_rejected_total", "counter", "Answers of a module that failed the tests (CRC, length, exception).");
        for (const ModuleMetrics& m : snapshot.modules)
            f.add(addressLabel(m), QByteArray::number(m.rejected));
    }
    {
        Family f(out, "velt_last_answer_timestamp_seconds", "gauge", "Time of the module's last answer, in seconds since the epoch.");
        // A negative time means no answer yet, and that module's line is left out. Milliseconds
        // become seconds with three decimals.
        for (const ModuleMetrics& m : snapshot.modules)
            if (m.lastAnswerMs >= 0)
                f.add(addressLabel(m), QByteArray::number(m.lastAnswerMs / 1000.0, 'f', 3));
    }
    return out;
}

std::optional<ListenAddress> parseListenAddress(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(?:(\\[[^\\]]+\\]|[^:\\[\\]]+):)?([0-9]{1,5})$"));
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const int port = match.captured(2).toInt();
    // Five digits also allow 0 and up to 99999, so the range is checked here.
    if (port < 1 || port > 65535)
        return std::nullopt;
    ListenAddress where;
    where.port = static_cast<quint16>(port);
    QString host = match.captured(1);
    // A bare port listens on loopback.
    if (host.isEmpty()) {
        where.host = QHostAddress(QHostAddress::LocalHost); // loopback unless asked otherwise
        return where;
    }
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    // setAddress takes only literal addresses, so the name localhost is mapped by hand; any other
    // name fails the parse.
    if (host == QLatin1String("localhost"))
        where.host = QHostAddress(QHostAddress::LocalHost);
    else if (!where.host.setAddress(host))
        return std::nullopt;
    return where;
}

QByteArray httpReply(const QByteArray& requestHead, const std::function<QByteArray()>& body)
{
    const auto reply = [](const QByteArray& status, const QByteArray& type, const QByteArray& content, bool withBody) {
        // Content-Length always gives the body's size, even when a HEAD reply leaves the body out.
        QByteArray r = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: "
                       + QByteArray::number(content.size()) + "\r\nConnection: close\r\n";
        // A 405 reply names the methods that are accepted.
        if (status.startsWith("405"))
            r += "Allow: GET, HEAD\r\n";
        r += "\r\n";
        if (withBody)
            r += content;
        return r;
    };
    // The request line ends at the first CRLF. Without one, left(-1) keeps the whole head.
    const QByteArray requestLine = requestHead.left(requestHead.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    // Exactly method, path and an HTTP version are needed; anything else is a bad request.
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/"))
        return reply("400 Bad Request", "text/plain; charset=utf-8", "bad request\n", true);
    const QByteArray& method = parts[0];
    const bool head = method == "HEAD";
    if (method != "GET" && !head)
        return reply("405 Method Not Allowed", "text/plain; charset=utf-8", "only GET\n", true);
    QByteArray path = parts[1];
    // A query string is ignored, so "/metrics?x=1" still matches.
    if (const qsizetype query = path.indexOf('?'); query >= 0)
        path.truncate(query);
    if (path != "/metrics")
        return reply("404 Not Found", "text/plain; charset=utf-8", "velt-cli serves /metrics\n", !head);
    // The body function, and with it the snapshot, is called only for this path.
    return reply("200 OK", "text/plain; version=0.0.4; charset=utf-8", body(), !head);
}

MetricsServer::MetricsServer(std::function<MetricsSnapshot()> snapshot, QObject* parent)
    : QObject(parent)
    , m_snapshot(std::move(snapshot))
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &MetricsServer::onConnection);
}

MetricsServer::~MetricsServer() = default;

// On failure the reason is written to *error, which must therefore not be null; on success it is
// not touched.
bool MetricsServer::listen(const ListenAddress& where, QString* error)
{
    if (m_server->listen(where.host, where.port))
        return true;
    *error = QStringLiteral("cannot serve metrics on %1 port %2: %3")
                 .arg(where.host.toString())
                 .arg(where.port)
                 .arg(m_server->errorString());
    return false;
}

quint16 MetricsServer::port() const { return m_server->serverPort(); }

void MetricsServer::onConnection()
{
    // All pending connections are taken, since one signal can stand for several.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // The socket frees itself once the peer or the server closes the connection.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its request does not hold a connection for ever.
        QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
    }
}

void MetricsServer::onReadable(QTcpSocket* socket)
{
    constexpr qsizetype kMaxHead = 16 * 1024;
    // Bytes from earlier readyRead calls are kept on the socket itself and joined with the new
    // ones.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    // The code waits for a blank line in either line-ending style, or gives up waiting at 16 KiB
    // and answers with what it has.
    if (!head.contains("\r\n\r\n") && !head.contains("\n\n") && head.size() < kMaxHead) {
        socket->setProperty("head", head);
        return;
    }
    // CRLF is first folded to LF, so the next step turns every line end into exactly one CRLF and
    // bare-LF requests parse like proper ones.
    head.replace("\r\n", "\n");
    head.replace("\n", "\r\n");
    socket->write(httpReply(head, [this] { return renderMetrics(m_snapshot()); }));
    // Called after the write, so the reply already queued is sent before the connection closes.
    socket->disconnectFromHost();
}

} // namespace velt::cli
