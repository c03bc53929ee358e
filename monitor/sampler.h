// The sampler: the main poll cycle over the modules of one line, without widgets. Each module
// runs the same cycle (configuration, analog limits, then the live block on every further turn;
// relay and zero-calibration commands in place of a read) with its own mirrors, and every answer
// is described as a Sample. The session (session.h), the command-line tool and their tests are
// its users. Qt Core only.
//
// Whose exchange goes next depends on how many modules there are:
// - One module keeps its own rhythm: one request at each 300 ms tick, counted in the line's
//   counters. Its answer is taken as soon as it is complete: when the Line says bytes came in, the
//   read starts once the whole answer can be there (its length on the wire at the line's rate),
//   so the sample follows the answer's last byte, not the next tick. When nothing came before the
//   next tick, that tick reads (and counts) the answer, then sends the next request. A stop is
//   honoured by the next tick.
// - Several modules share the wire through the Line's queue in the order of the schedule
//   (pollschedule.h): each is served once a period when the wire allows, silent addresses get a
//   bounded share, and each module counts its own exchanges. A parameter session, a backup or a
//   scan on the same line takes its turn between them.
#pragma once
#include "link/line.h"
#include "monitor/pollcycle.h"
#include "monitor/pollschedule.h"
#include "monitor/sample.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velt::monitor {

constexpr int kSamplingPeriodMs = 300;

// Where and how to poll. Positions as in the window's lists: port 0 = COM1, parity 0 none,
// 1 odd, 2 even.
struct EngineSettings {
    int portPosition = 0;
    int baud = 9600;
    int parityPosition = 0;
    int address = 1; // 1..247: the module, when one is sampled
};

enum class StartError { None, AlreadyRunning, BadSettings, PortOpenFailed };

struct StartResult {
    StartError error = StartError::None;
    QString message; // for a person: what went wrong (empty on success)
    bool ok() const { return error == StartError::None; }
};

class Sampler : public QObject {
    Q_OBJECT
public:
    // One module, whose address the start's settings give.
    explicit Sampler(link::Line& line, QObject* parent = nullptr);
    // The modules at `addresses`, served by the schedule on a line opened by the caller (start())
    // or by start(settings).
    Sampler(link::Line& line, std::vector<uint8_t> addresses, QObject* parent = nullptr, PollScheduleSettings settings = {});
    ~Sampler() override;

    link::Line& line() const { return m_line; }

    // The modules sampled from the next start. A module listed before keeps its state (mirrors,
    // commands waiting, last sample); one no longer listed is forgotten. Ignored while running.
    void setAddresses(std::vector<uint8_t> addresses);
    const std::vector<uint8_t>& addresses() const { return m_schedule.addresses(); }
    // Several modules share the wire (the schedule and each module's own counters).
    bool scheduled() const { return m_scheduled; }

    // Opens the port and starts. With one module (or none listed) the module is settings.address:
    // its configuration request goes out at once and the 300 ms tick starts. With several, the
    // schedule starts serving them. A port that cannot be opened is also reported through
    // link's message hook, as always.
    StartResult start(const EngineSettings& settings);
    // Starts serving the listed modules on the (open) line; false when it is not open.
    bool start();
    // One module: a stop honoured by the next tick (the port and the tick run until then).
    // Several: stops now (stop()).
    void requestStop();
    // Stops now: a read or an exchange under way is dropped and the port closed.
    void stopNow();
    // Several modules: stops serving, the exchange under way abandoned; the line stays open.
    void stop();
    // Stops ticking and drops a read under way, leaving the port open (the window closing).
    void abandon();

    // One-shot reading while not running: the cycle of the module at `address` starts again
    // (configuration first, limits unknown), and exchangeNow() sends its next request through
    // the line's queue at once, reading exactly the answer's length so the answer is taken with
    // its last byte. Its sample comes as sampled() with the line's counters. False for a module
    // not listed, while running, or while the exchange before is out.
    bool restartCycle(uint8_t address);
    bool exchangeNow(uint8_t address);

    // One module's tick; the timer calls it, and so do tests and tools that drive the cycle
    // themselves. It sends the next request when the last answer was taken already, else reads
    // it first.
    void tick();
    // With manual ticks a start runs no timer: the caller calls tick().
    void setManualTicks(bool manual) { m_manualTicks = manual; }
    // The wall clock stamped on samples (ms since the epoch); tests may fix it.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // Commands sent in place of the module's next read (a relay command wins over a zero
    // calibration waiting beside it, which is dropped; a later relay command replaces one
    // waiting). Without an address: the first module.
    void setOutputCommand(uint32_t command);
    void requestZeroCalibration();
    void setOutputCommand(uint8_t address, uint32_t command);
    void requestZeroCalibration(uint8_t address);

    // A module's state: its mirrors (which the settings window reads and writes) and the commands
    // waiting. It outlives a run. Without an address: the first module; null for one not listed.
    ModuleState& module() { return m_modules.front().state; }
    const ModuleState& module() const { return m_modules.front().state; }
    ModuleState* module(uint8_t address);

    bool isRunning() const { return m_running; }       // sampling (a stop may be pending)
    bool tickWaiting() const { return m_tickWaiting; } // one module: a read is under way
    // The last request's answer was taken before its tick; the tick only sends the next one.
    bool answerTaken() const { return m_answerTaken; }
    bool stopPending() const { return m_stopRequested; }
    const uint8_t& pollState() const { return m_modules.front().state.cycle.pollState; }
    uint8_t address() const { return m_modules.front().state.cycle.address; }
    // The last sample (of the first module, or of the module at `address`: address 0 and no
    // values before its first).
    const Sample& lastSample() const { return m_modules.front().last; }
    const Sample& lastSample(uint8_t address) const;
    const PollSchedule& schedule() const { return m_schedule; }

signals:
    // After every exchange (a decoded answer, a time-out, a rejected answer), the counters
    // wrapped, as soon as the answer is complete; with one module, at the tick that read it when
    // nothing came before (that tick's read emits when the next frame has gone out).
    void sampled(const velt::monitor::Sample& sample);
    // One module: a tick sent its request without reading (the last answer was taken before it):
    // the line's counters changed with no sample.
    void requestSent();
    void started();
    // Sampling ended (one module: the port is closed and the tick stopped).
    void stopped();
    // Several modules: a module's line state changed (ok, no answer, offline).
    void moduleStateChanged(int address);

private:
    struct Module {
        ModuleState state;
        Sample last;
        uint32_t tx = 0; // several modules: each counts its own exchanges
        uint32_t rx = 0;
        uint32_t timeouts = 0;
        // The configuration is to be read again: from the module's next read request on (the
        // answer on its way is still taken as what it was asked as).
        bool rereadPending = false;
    };
    Module* find(uint8_t address);
    // The module's next exchange: a command waiting, else the cycle's next read (its length in
    // `answerBytes`).
    link::Exchange nextExchange(Module& m, int& answerBytes);
    // The answer's Sample, the module's mirrors and cycle moved on; time and counters left.
    Sample takeAnswer(Module& m, const link::LineAnswer& answer);

    // One module's rhythm.
    void startRead();
    void onInputArrived();
    void startEarlyRead();
    void noteRequest(int answerBytes);
    void finishRead(const link::LineAnswer& answer);
    void sendNextFrame();
    // Nothing of a run is under way any more (the tick stopped, no read, no answer owed).
    void clearRhythm();
    void shutDown();
    void wrapCounters();
    // The line's counters into a sample (one module, and a one-shot read, count on the line's).
    void stampLineCounters(Sample& sample) const;

    // Several modules' schedule.
    void serveNext();
public:
    // Every module (or the one at `address`) reads its configuration and limits again at its next
    // turn: after a write, a restore or a clone changed them, or a device that came back.
    void rereadConfiguration(std::optional<uint8_t> address = std::nullopt);
private:
    void serve(const PollSchedule::Turn& turn);
    void answered(int index, const link::LineAnswer& answer);
    qint64 nowMs() const { return m_monotonic.elapsed(); }

    link::Line& m_line;
    PollScheduleSettings m_scheduleSettings;
    PollSchedule m_schedule;
    std::vector<Module> m_modules; // in the order of addresses(); at least one
    std::function<qint64()> m_clock;
    bool m_scheduled = false;
    bool m_running = false;
    bool m_manualTicks = false;

    // One module's rhythm.
    bool m_stopRequested = false; // honoured (and cleared) by the next tick; cleared by a start
    QTimer m_timer;
    QTimer m_answerDue; // from the answer's first byte to when its last can be in
    int m_answerBytes = 0; // the length of the answer to the request out
    bool m_tickWaiting = false; // a read is under way
    bool m_earlyRead = false;   // ... started because the answer began before its tick
    bool m_tickDue = false;     // a tick fell due while that read was under way
    bool m_frameOut = false;    // a request went out whose answer has not been read
    bool m_answerTaken = false; // that answer was read before the tick

    // Several modules' schedule.
    QTimer m_turnDue;
    QElapsedTimer m_monotonic;
    bool m_inFlight = false;
};

} // namespace velt::monitor
