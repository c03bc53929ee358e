// velt-cli read and monitor: views of the sampling engine. The engine ticks when this job says
// (every --interval ms); each tick's Sample is printed, and with --mqtt published.
#pragma once
#include "commands.h"
#include "engine.h"
#include "mqttpublisher.h"

#include <QTimer>

#include <memory>

namespace velt::cli {

// Which samples a view shows: every live poll (whatever came of it) and every failed exchange;
// the configuration and limit reads the cycle makes on the way are the engine's business.
bool isReportedSample(const Sample& sample);

class ReadJob final : public Job {
    Q_OBJECT
public:
    using Job::Job;
    void start() override;

private:
    void onSample(const Sample& sample);
    SamplingEngine m_engine;
    QTimer m_ticks;
    int m_ticksSeen = 0;
};

class MonitorJob final : public Job {
    Q_OBJECT
public:
    using Job::Job;
    void start() override;
    void interrupt() override;

private:
    void onSample(const Sample& sample);
    SamplingEngine m_engine;
    QTimer m_ticks;
    std::unique_ptr<MqttPublisher> m_mqtt;
    QTimer m_mqttWatch;        // tells on stderr when the broker connection comes and goes
    bool m_mqttUp = false;
    bool m_mqttToldDown = false;
    int m_live = 0;      // reported samples so far (what --count counts)
    int m_answered = 0;  // of them, with an answer
};

} // namespace velt::cli
