// velt-cli read and monitor. `monitor` is a view of the sampling engine: the engine ticks when
// this job says (every --interval ms); each tick's Sample is printed, and with --mqtt published.
// `read` is one-shot: it runs the poll cycle's three exchanges back to back, each request as soon
// as the answer before it is in, and sends nothing after the live answer.
#pragma once
#include "cli/commands.h"
#include "monitor/alarms.h"
#include "monitor/sampler.h"
#include "cli/mqttpublisher.h"
#include "cli/station.h"
#include "monitor/pollcycle.h"

#include <QTimer>

#include <memory>

namespace velt::cli {

// Which samples a view shows: every live poll (whatever came of it) and every failed exchange;
// the configuration and limit reads the cycle makes on the way are the engine's business.
bool isReportedSample(const monitor::Sample& sample);

// The length of the module's answer to `block`: a read of exactly that many bytes ends with the
// answer's last byte instead of a gap of silence after it.
std::size_t answerLength(const link::ReadBlock& block);

class ReadJob final : public Job {
    Q_OBJECT
public:
    using Job::Job;
    void start() override;

private:
    // Several modules on the line (--address 1,3,7-9): each read in turn, printed under its address.
    bool several() const { return m_options.addresses.size() > 1; }
    void readModule(std::size_t index);
    void sendNext();
    void onAnswer(const link::LineAnswer& answer);
    monitor::PollCycleState m_state;
    int m_exchanges = 0;
    std::size_t m_index = 0;
    int m_answered = 0;
    QString m_text; // several modules: every table, written once all were asked
};

class MonitorJob final : public Job {
    Q_OBJECT
public:
    using Job::Job;
    void start() override;
    void interrupt() override;
    void hangup() override;

private:
    void startSampling();
    void onSample(const monitor::Sample& sample);
    QString alarmTransitionsText(const std::vector<monitor::AlarmTransition>& transitions) const;
    bool writeMonitorOutput(const QString& text);
    // Ends with `exitCode` once the answer to the engine's last request is in (or clearly not
    // coming), so the next program on the line does not receive it.
    void end(int exitCode);
    monitor::Sampler m_engine{m_line};
    QTimer m_ticks;
    bool m_ending = false;
    bool m_lastAnswered = false;
    std::unique_ptr<MqttPublisher> m_mqtt;
    QTimer m_mqttWatch;        // tells on stderr when the broker connection comes and goes
    bool m_mqttUp = false;
    bool m_mqttToldDown = false;
    int m_live = 0;      // reported samples so far (what --count counts)
    int m_answered = 0;  // of them, with an answer
    monitor::AlarmTracker m_alarms; // transitions for --alarms and PREFIX/alarm-events
    std::unique_ptr<Station> m_station; // daily files, metrics, the service manager
};

} // namespace velt::cli
