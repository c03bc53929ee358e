// velt-cli monitor of several modules on one line (--address 1,3,7-9): a view of the multi-module
// sampler, printing each module's samples as they come, each carrying its address, and
// publishing each module under its own MQTT topic prefix. With one address the single-module
// monitor (samplejobs.h) runs instead; `read` of several modules is ReadJob's.
#pragma once
#include "cli/commands.h"
#include "cli/mqttpublisher.h"
#include "cli/station.h"
#include "monitor/alarms.h"
#include "monitor/sampler.h"

#include <QTimer>

#include <map>
#include <memory>
#include <optional>

namespace velt::cli {

// The MQTT topic prefix of one module among several: the given prefix with "/<address>" after
// it, or velt/<device name>/<address>.
QString moduleTopicPrefix(const Options& options, int address);

class MultiMonitorJob final : public Job {
    Q_OBJECT
public:
    using Job::Job;
    void start() override;
    void interrupt() override;
    void hangup() override;

private:
    void startSampling(std::vector<uint8_t> addresses);
    void onSample(const monitor::Sample& sample);
    void end(int exitCode);
    std::optional<monitor::Sampler> m_sampler;
    std::map<int, std::unique_ptr<MqttPublisher>> m_mqtt;
    std::map<int, monitor::AlarmTracker> m_alarms;
    std::unique_ptr<Station> m_station; // daily files, metrics, the service manager
    bool m_csvHeaderWritten = false;
    int m_live = 0;
    int m_answered = 0;
};

} // namespace velt::cli
