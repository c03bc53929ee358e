// One line's session: the sampler over the modules on the line, and everything velt keeps of each
// module and of the line while it runs. Per module: its mirrors and commands (the sampler's), what
// the last answers said (values, limits, silence, counters, when it last answered, its model text),
// its alarm tracker and its trend record; for the line: the frame log, the recording (one file,
// a file per module, or daily files) and the alarm transitions every view and file takes.
//
// The main window, the module list, the trend, traffic and alarm-log windows and the tray are
// views of it: they subscribe to its signals and send it commands, and keep no second copy of a
// module's state. Qt Core only.
#pragma once
#include "link/frametap.h"
#include "monitor/alarms.h"
#include "monitor/history.h"
#include "monitor/modulerecorders.h"
#include "monitor/recorder.h"
#include "monitor/sampler.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velt::monitor {

class DailyRecorders;

// What the session knows of one module, so a view selecting it shows it at once.
struct ModuleRecord {
    Sample live;          // the last live values (hasLive false: none standing)
    ModuleLimits limits;  // configuration and limits as read this run
    int silentTicks = 0;  // time-outs in a row
    bool silent = false;  // silent long enough to say so, until the next good answer
    qint64 readingTimeMs = -1; // when the values standing were read (-1: none)
    bool readThisRun = false;
    uint32_t tx = 0, rx = 0, timeouts = 0; // as the last sample counted them
    qint64 lastAnswerMs = -1; // wall clock of the last good answer
    qint64 silentSinceMs = -1; // when the no-answer alarm was raised (-1: none stands)
    int lastException = -1; // the exception code of the last answer, -1 when it was none
    AlarmTracker tracker;
    TrendRecord trend;    // kept from the first sample; the trend window draws it
    bool modelAsked = false;
    QString model;        // registers 22..28, once read
    quint64 rejected = 0; // answers this run that failed the tests
};

// What a session keeps and does beyond sampling. The window's session keeps everything; a
// session for a command-line run keeps only what its views print, and sends nothing the
// sampling itself does not.
struct SessionOptions {
    // Frames kept for a traffic window opened later; 0 keeps none and watches no frame.
    std::size_t frameLogCapacity = 0;
    // Each module's trend record, for the trend window.
    bool keepTrends = true;
    // Several modules: each one's model text, asked once between the samples, for the module list.
    bool askModelText = true;
    // A module starts from the values the main window shows before its configuration is read
    // (else from zero, as the registers read before any answer).
    bool mainWindowDefaults = true;
    // A device that comes back (unplugged and plugged in again) has its configuration read again.
    bool rereadWhenDeviceReturns = true;
};

class Session : public QObject {
    Q_OBJECT
public:
    // Time-outs in a row after which a module counts as silent.
    static constexpr int kSilentTicksReported = 3;

    // The window's session: everything kept, `frameLogCapacity` frames in the log.
    Session(link::Line& line, std::size_t frameLogCapacity, QObject* parent = nullptr);
    Session(link::Line& line, const SessionOptions& options, QObject* parent = nullptr);
    ~Session() override;

    link::Line& line() const { return m_line; }
    Sampler& sampler() { return m_sampler; }
    const Sampler& sampler() const { return m_sampler; }

    // ---- The modules ----
    // Several modules on the line, from the next start (their records are kept from now on).
    void setSeveralModules(const std::vector<uint8_t>& addresses);
    bool severalModules() const { return m_several; }
    // The modules on the line: the list of several, or the one module last started (or chosen).
    std::vector<uint8_t> addresses() const;
    // One module: the address the next start samples (a record is kept for it).
    void setSingleAddress(uint8_t address);
    // A module's record (made when first asked for). One module has one record whatever its
    // address, as the window shows one module whichever address it is given.
    ModuleRecord& module(uint8_t address);
    const ModuleRecord* findModule(uint8_t address) const;
    // Its trend record (null for a module the session does not keep).
    TrendRecord* trendRecord(uint8_t address);
    // Its state in the sampler: mirrors and commands waiting (kept between runs).
    ModuleState& moduleState(uint8_t address);

    // ---- Sampling ----
    StartResult start(const EngineSettings& settings);
    // Several modules on the line the caller opened (the line is not opened again); false when
    // it is not open or sampling runs.
    bool start();
    // One module: honoured by the next tick; several: now (the line closes).
    void stop();
    bool isSampling() const;
    void setOutputCommand(uint8_t address, uint32_t command);
    void requestZeroCalibration(uint8_t address);
    // Every module (or one) reads its configuration and limits again: after the settings window
    // wrote, restored or cloned, so the legend and the marks follow what the module holds now.
    void rereadConfiguration(std::optional<uint8_t> address = std::nullopt) { m_sampler.rereadConfiguration(address); }
    // The window closing: nothing more is sent, the recording closes.
    void shutDown();

    // One-shot reading, without the sampling running: the module's cycle from its start
    // (configuration, then limits, then live values), one exchange at a time through the line's
    // queue, each answer taken as soon as it is whole. Its sample comes as sampled(), taken into
    // the module's record as any other. False while sampling runs or an exchange is out.
    bool restartCycle(uint8_t address);
    bool exchangeNow(uint8_t address);

    // The alarms standing on the line while sampling runs: every module's channel alarms whose
    // state is known, and a no-answer alarm for each silent module (what the alarm log counts as
    // standing). 0 while stopped.
    int standingAlarms() const;
    // Whether any module's state is unknown (no answer since its last time-out).
    bool alarmsUnknown() const;

    // ---- Recording ----
    // One file (several modules: a file per module beside it); false with the reason in `error`.
    bool startRecording(const QString& path, Recorder::Mode mode, QString* error);
    // Daily files in `folder`, a file per module and local day.
    bool startDailyRecording(const QString& folder, QString* error);
    // The same with files the caller made (its days kept, its signals connected before they
    // start, as the files deleted at the start are said then).
    bool startDailyRecording(std::unique_ptr<DailyRecorders> daily, QString* error);
    // Stops every recording; returns the rows the daily files took (0 without them).
    qint64 stopRecording();
    bool isRecording() const;
    Recorder& recorder() { return m_recorder; }
    ModuleRecorders& moduleRecorders() { return m_moduleRecorders; }
    DailyRecorders* dailyRecorders() const { return m_daily.get(); }

    // ---- The frame log and the trend ----
    link::FrameLog& frameLog() { return *m_frameLog; }
    // A view that takes the frames (or the samples) itself instead of the log (or the record):
    // the traffic monitor and the trend window, once open, append and redraw at once.
    void setFrameSink(std::function<void(const link::FrameEvent&)> sink) { m_frameSink = std::move(sink); }
    void setTrendSink(std::function<bool(const Sample&)> sink) { m_trendSink = std::move(sink); }
    // The channels' own warning temperatures, as the settings window read them from `address`.
    void setChannelWarnings(uint8_t address, const std::array<int16_t, link::kTempChannels>& tenths);

signals:
    // A sample the session has taken into the module's record (views show it now).
    void sampled(const velt::monitor::Sample& sample);
    // One module: a request went out without a sample (the counters changed).
    void requestSent();
    void started();
    void stopped();
    // Alarm transitions of every module, as they are confirmed.
    void alarmTransitions(const std::vector<velt::monitor::AlarmTransition>& transitions);
    // Something of a module changed besides a sample (its line state, its model text).
    void moduleChanged(int address);
    // The recording: rows written, a file that failed (the reason), a daily file writing again.
    void recordingRowsChanged();
    void recordingFailed(const QString& message);
    void recordingResumed();

private:
    void take(const Sample& sample);
    void resetRecords();
    void onStopped();
    void askModelText(uint8_t address);

    link::Line& m_line;
    SessionOptions m_options;
    Sampler m_sampler;
    bool m_several = false;
    std::vector<uint8_t> m_addresses; // several modules
    uint8_t m_single = 1;
    std::map<uint8_t, std::unique_ptr<ModuleRecord>> m_modules; // several modules
    std::unique_ptr<ModuleRecord> m_singleRecord;
    std::unique_ptr<link::FrameLog> m_frameLog;
    int m_frameObserver = -1; // -1: no frame watched
    std::function<void(const link::FrameEvent&)> m_frameSink;
    std::function<bool(const Sample&)> m_trendSink;
    Recorder m_recorder;
    ModuleRecorders m_moduleRecorders;
    std::unique_ptr<DailyRecorders> m_daily;
};

} // namespace velt::monitor
