// velt-cli read and monitor: views of a monitor::Session on the job's Line, for one module or
// several (--address 1,3,7-9). The session's sampler asks, its module records keep each
// module's state (alarm tracker, counters, silence, last values); the jobs print and publish
// what it tells them and keep no copy of it.
// - `monitor` ticks one module when this job says (every --interval ms); several modules share
//   the wire by the sampler's schedule. Each sample is printed (with the module's address when
//   there are several), and with --mqtt published; the session's alarm transitions go to
//   --alarms and PREFIX/alarm-events.
// - `read` is one-shot: the cycle's three exchanges back to back, each request as soon as the
//   answer before it is in, and nothing after the live answer; several modules in turn.
#pragma once
#include "cli/commands.h"
#include "cli/mqttpublisher.h"
#include "cli/station.h"
#include "monitor/alarms.h"
#include "monitor/session.h"

#include <QTimer>

#include <map>
#include <memory>

namespace velt::cli {

// Which samples a view shows: every live poll (whatever came of it) and every failed exchange;
// the configuration and limit reads the cycle makes on the way are the sampler's business.
bool isReportedSample(const monitor::Sample& sample);

// The MQTT topic prefix of one module among several: the given prefix with "/<address>" after
// it, or velt/<device name>/<address>.
QString moduleTopicPrefix(const Options& options, int address);

// What velt-cli keeps of a session: no frame log, no trend, no exchange the sampling does not
// make, and modules starting from zero until their configuration is read.
monitor::SessionOptions commandLineSession();

class ReadJob final : public Job {
    Q_OBJECT
public:
    ReadJob(link::Line& line, const Options& options, Output output);
    void start() override;

protected:
    void cancelExchanges() override;

private:
    // Several modules on the line (--address 1,3,7-9): each read in turn, printed under its address.
    bool several() const { return m_options.addresses.size() > 1; }
    void readModule(std::size_t index);
    void sendNext();
    void onSample(const monitor::Sample& sample);
    monitor::Session m_session;
    uint8_t m_address = 0;
    int m_exchanges = 0;
    std::size_t m_index = 0;
    int m_answered = 0;
    QString m_text; // several modules: every table, written once all were asked
};

class MonitorJob final : public Job {
    Q_OBJECT
public:
    MonitorJob(link::Line& line, const Options& options, Output output);
    void start() override;
    void interrupt() override;
    void hangup() override;

private:
    bool several() const { return m_options.addresses.size() > 1; }
    // The publishers, one a module; false when one cannot be set up (said on stderr).
    bool startMqtt();
    void watchMqtt();
    QString header() const;
    void startSampling();
    void onSample(const monitor::Sample& sample);
    void onTransitions(const std::vector<monitor::AlarmTransition>& transitions);
    QString sampleText(const monitor::Sample& sample, bool reported) const;
    QString transitionText(const monitor::AlarmTransition& transition) const;
    bool writeMonitorOutput(const QString& text);
    // Ends with `exitCode`; one module: once the answer to the sampler's last request is in (or
    // clearly not coming), so the next program on the line does not receive it.
    void end(int exitCode);

    monitor::Session m_session;
    QTimer m_ticks; // one module: the --interval ticks
    bool m_ending = false;
    int m_exitCode = kExitOk; // while ending
    bool m_lastAnswered = false;
    std::map<int, std::unique_ptr<MqttPublisher>> m_mqtt; // by address
    QTimer m_mqttWatch; // one module: tells on stderr when the broker connection comes and goes
    bool m_mqttUp = false;
    bool m_mqttToldDown = false;
    int m_live = 0;     // reported samples so far (what --count counts)
    int m_answered = 0; // of them, with live values
    std::unique_ptr<Station> m_station; // daily files, metrics, the service manager
};

} // namespace velt::cli
