// velt-cli read and monitor of several modules on one line (--address 1,3,7-9). One Line, one
// queue: `read` reads every module in turn (configuration, limits, live values, each answer as
// soon as it is in); `monitor` is a view of the multi-module sampler, printing each module's
// samples as they come, each carrying its address, and publishing each module under its own
// MQTT topic prefix. With one address the single-module jobs (samplejobs.h) run instead.
#pragma once
#include "cli/commands.h"
#include "cli/mqttpublisher.h"
#include "monitor/alarms.h"
#include "monitor/multisampler.h"
#include "monitor/pollcycle.h"

#include <QTimer>

#include <map>
#include <memory>
#include <optional>

namespace velt::cli {

// The MQTT topic prefix of one module among several: the given prefix with "/<address>" after
// it, or velt/<device name>/<address>.
QString moduleTopicPrefix(const Options& options, int address);

class MultiReadJob final : public Job {
    Q_OBJECT
public:
    using Job::Job;
    void start() override;

private:
    void readModule(std::size_t index);
    void sendNext();
    void onAnswer(const QByteArray& bytes);
    std::size_t m_index = 0;
    PollCycleState m_state;
    int m_exchanges = 0;
    int m_answered = 0;
    QString m_text;
};

class MultiMonitorJob final : public Job {
    Q_OBJECT
public:
    using Job::Job;
    void start() override;
    void interrupt() override;

private:
    void onSample(const Sample& sample);
    void end(int exitCode);
    std::optional<MultiSampler> m_sampler;
    std::map<int, std::unique_ptr<MqttPublisher>> m_mqtt;
    std::map<int, AlarmTracker> m_alarms;
    bool m_csvHeaderWritten = false;
    int m_live = 0;
    int m_answered = 0;
};

} // namespace velt::cli
