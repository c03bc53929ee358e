// Sampling several modules on one line: each module runs the main cycle of its own
// (configuration, limits, then live values; relay and zero-calibration commands in place of a
// read), with its own counters and mirrors, and the line's schedule (pollschedule.h) decides
// whose exchange goes next. Exchanges go through the Line's queue, so a parameter session, a
// backup or a scan on the same line takes its turn between them, and every answer is taken the
// moment it is complete. With one module the sampling engine (engine.h) runs instead, unchanged.
// Qt Core only.
#pragma once
#include "link/line.h"
#include "monitor/pollcycle.h"
#include "monitor/pollschedule.h"
#include "monitor/sample.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace velt::monitor {

class MultiSampler : public QObject {
    Q_OBJECT
public:
    MultiSampler(link::Line& line, std::vector<uint8_t> addresses, QObject* parent = nullptr,
                 PollScheduleSettings settings = {});
    ~MultiSampler() override;

    // Starts serving the modules on the (open) line; false when it is not open.
    bool start();
    // Stops: its exchange under way is abandoned, nothing more goes out. The line stays open.
    void stop();
    bool isRunning() const { return m_running; }

    // A relay command (as SamplingEngine::setOutputCommand) or a zero calibration for one
    // module, sent in place of its next read; a later command for the same module replaces it.
    void setOutputCommand(uint8_t address, uint32_t command);
    void requestZeroCalibration(uint8_t address);

    const std::vector<uint8_t>& addresses() const { return m_schedule.addresses(); }
    const PollSchedule& schedule() const { return m_schedule; }
    // The module's last sample (address 0 and no values before its first).
    const Sample& lastSample(uint8_t address) const;
    // The module's state: its mirrors (which the settings window reads and writes) and the
    // commands waiting; null for an address not sampled.
    ModuleState* module(uint8_t address);

    // The wall clock stamped on samples (ms since the epoch); tests may fix it.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

signals:
    // After every exchange with a module, as soon as its answer is complete (or timed out).
    void sampled(const velt::monitor::Sample& sample);
    // A module's line state changed (ok, no answer, offline).
    void moduleStateChanged(int address);

private:
    struct Module {
        ModuleState state;
        Sample last;
        uint32_t tx = 0;
        uint32_t rx = 0;
        uint32_t timeouts = 0;
    };

    void serveNext();
    void serve(const PollSchedule::Turn& turn);
    void answered(int index, const link::LineAnswer& answer);
    qint64 nowMs() const { return m_monotonic.elapsed(); }

    link::Line& m_line;
    PollSchedule m_schedule;
    std::vector<Module> m_modules;
    QTimer m_timer;
    QElapsedTimer m_monotonic;
    std::function<qint64()> m_clock;
    bool m_running = false;
    bool m_inFlight = false;
};

} // namespace velt::monitor
