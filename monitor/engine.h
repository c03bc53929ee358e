// The sampling engine: the main poll cycle without widgets. It opens the Line it was given,
// asks for the configuration, the analog limits and then the live block every tick, sends relay
// and zero-calibration commands in place of a read request, honours a stop at the next tick,
// wraps the line's traffic counters, and describes every answer as a Sample. The main window,
// the recorder and the command-line tool are views of it. Qt Core only.
//
// The requests keep the tick's rhythm: one goes out at each tick. Its answer is taken as soon as
// it is complete: when the Line says bytes came in, the read starts once the whole answer can be
// there (its length on the wire at the line's rate), so the sample follows the answer's last byte,
// not the next tick, and the read takes the answer in one go. When nothing came before the next
// tick, that tick reads (and counts) the answer as it always did, then sends the next request.
#pragma once
#include "link/line.h"
#include "monitor/pollcycle.h"
#include "monitor/sample.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace velt::monitor {

constexpr int kSamplingPeriodMs = 300;

// Where and how to poll. Positions as in the window's lists: port 0 = COM1, parity 0 none,
// 1 odd, 2 even.
struct EngineSettings {
    int portPosition = 0;
    int baud = 9600;
    int parityPosition = 0;
    int address = 1; // 1..247
};

enum class StartError { None, AlreadyRunning, BadSettings, PortOpenFailed };

struct StartResult {
    StartError error = StartError::None;
    QString message; // for a person: what went wrong (empty on success)
    bool ok() const { return error == StartError::None; }
};

class SamplingEngine : public QObject {
    Q_OBJECT
public:
    explicit SamplingEngine(link::Line& line, QObject* parent = nullptr);
    ~SamplingEngine() override;

    link::Line& line() const { return m_line; }

    // Opens the port, sends the configuration request at once and starts the 300 ms tick.
    // A port that cannot be opened is also reported through link's message hook, as always.
    StartResult start(const EngineSettings& settings);
    // A stop honoured by the next tick (the port and the tick run until then).
    void requestStop();
    // Stops now: drops a read under way and closes the port.
    void stopNow();
    // Stops ticking and drops a read under way, leaving the port open (the window closing).
    void abandon();

    // One tick; the timer calls it, and so do tests and tools that drive the cycle themselves.
    // It sends the next request when the last answer was taken already, else reads it first.
    void tick();
    // With manual ticks a start runs no timer: the caller calls tick().
    void setManualTicks(bool manual) { m_manualTicks = manual; }
    // The wall clock stamped on samples (ms since the epoch); tests may fix it.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // Commands sent by the next tick in place of its read request (a relay command wins over a
    // zero calibration waiting beside it, which is dropped).
    void setOutputCommand(uint32_t command) { m_module.pendingOutputCommand = command; }
    void requestZeroCalibration() { m_module.zeroCalibrationPending = true; }

    // The module's state: its mirrors (which the settings window reads and writes) and the
    // commands waiting. It outlives a run.
    ModuleState& module() { return m_module; }
    const ModuleState& module() const { return m_module; }

    bool isRunning() const { return m_running; }   // ticking (a stop may be pending)
    bool tickWaiting() const { return m_tickWaiting; } // a read is under way
    // The last request's answer was taken before its tick; the tick only sends the next one.
    bool answerTaken() const { return m_answerTaken; }
    bool stopPending() const { return m_stopRequested; }
    const uint8_t& pollState() const { return m_module.cycle.pollState; }
    uint8_t address() const { return m_module.cycle.address; }
    const Sample& lastSample() const { return m_lastSample; }

signals:
    // After every read (a decoded answer, a time-out, a rejected answer), the counters wrapped:
    // as soon as an answer is complete, or at the tick that read it when nothing came before;
    // a tick's read emits when the next frame has gone out.
    void sampled(const velt::monitor::Sample& sample);
    // A tick sent its request without reading (the last answer was taken before it): the
    // line's counters changed with no sample (a view showing them can show them again).
    void requestSent();
    void started();
    // The port is closed and the tick stopped (at the stop tick, or by stopNow).
    void stopped();

private:
    void startRead();
    void onInputArrived();
    void startEarlyRead();
    void noteRequest(int answerBytes);
    void finishRead(const QByteArray& bytes);
    void sendNextFrame();
    void shutDown();
    void wrapCounters();

    link::Line& m_line;
    ModuleState m_module;
    bool m_stopRequested = false; // honoured (and cleared) by the next tick; cleared by a start
    Sample m_lastSample;
    QTimer m_timer;
    QTimer m_answerDue; // from the answer's first byte to when its last can be in
    int m_answerBytes = 0; // the length of the answer to the request out
    std::function<qint64()> m_clock;
    bool m_manualTicks = false;
    bool m_running = false;
    bool m_tickWaiting = false; // a read is under way
    bool m_earlyRead = false;   // ... started because the answer began before its tick
    bool m_tickDue = false;     // a tick fell due while that read was under way
    bool m_frameOut = false;    // a request went out whose answer has not been read
    bool m_answerTaken = false; // that answer was read before the tick
};

} // namespace velt::monitor
