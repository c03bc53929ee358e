// What makes `velt-cli monitor` an unattended station: daily files (--record-dir, --keep-days),
// Prometheus metrics (--metrics), the service manager's notify protocol and the log lines. It
// is a view of the monitor's session: the session writes the daily files (its samples and alarm
// transitions, no-answer alarms among them) and keeps each module's state; the metrics read it
// from the session's module records. The station keeps only what the session has no use for: the
// line's unwrapped totals, each module's input modes and its last counted answer, and what its
// log lines last said.
#pragma once
#include "cli/commandline.h"
#include "cli/journal.h"
#include "cli/metrics.h"
#include "cli/servicenotify.h"
#include "link/line.h"
#include "monitor/alarms.h"
#include "monitor/sample.h"
#include "monitor/session.h"

#include <QObject>
#include <QTextStream>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velt::cli {

// The service's status line: "3 modules, 1 silent, recording to /var/lib/velt".
struct StationStatus {
    int modules = 0;
    int silent = 0;
    bool atStart = false;   // said at READY: the silent ones gave no answer yet
    QString recordDir;      // empty: not recording
    QString recordFailure;  // why the files cannot be written now
    QString metrics;        // "127.0.0.1:9105", empty without metrics
};
QString statusText(const StationStatus& status);

class Station : public QObject {
    Q_OBJECT
public:
    Station(link::Line& line, monitor::Session& session, const Options& options, QTextStream& err, QObject* parent = nullptr);
    ~Station() override;

    // Opens the record folder (the session's daily files) and the metrics port; false when one
    // cannot be had (said on stderr).
    bool start();
    // On the open line, before the sampling starts: with metrics, reads each module's analog
    // input modes (register 5), which say whether a channel's value is mA or V; then calls `then`.
    void prepare(std::function<void()> then);
    // Every sample of the sampling, once the session took it into the module's record.
    void sample(const monitor::Sample& sample);
    // SIGHUP: the files are closed and opened again.
    void hangup();
    // The sampling ends.
    void stopping();

    MetricsSnapshot snapshot() const;
    Log& log() { return m_log; }

private:
    struct Module {
        bool seen = false;        // answered or timed out at least once
        bool toldUp = false;      // answering, as the log last said
        qint64 lastAnswerMs = -1; // its last answer counted as received (one that failed a test too)
        std::optional<uint16_t> inputModes; // register 5, read before the sampling
    };
    // Answering: its last exchange had an answer (the session's record counts the silence).
    bool answering(int address) const;
    StationStatus status() const;
    // Recording, serving metrics or under a service manager: events are logged on stderr.
    bool stationMode() const;
    void readInputModes(std::size_t index, std::function<void()> then);

    link::Line& m_line;
    monitor::Session& m_session;
    Options m_options;
    Log m_log;
    ServiceNotifier m_notifier;
    std::unique_ptr<MetricsServer> m_metrics;
    std::map<int, Module> m_modules;
    MetricsSnapshot m_totals; // the line's counts (modules stay empty)
    QString m_recordFailure;
    QString m_metricsAddress; // "127.0.0.1:9105" while serving
    bool m_ready = false;
};

} // namespace velt::cli
