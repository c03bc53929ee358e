// The main window: connection settings, a view of the sampling engine (monitor/engine.h), relay
// commands, the recorder, and the ways into the settings, trend and traffic windows.
#pragma once
#include "monitor/engine.h"
#include "link/modbus.h"
#include "monitor/alarms.h"
#include "monitor/modulerecorders.h"
#include "monitor/recorder.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;
class QTableWidget;
class QWidget;

namespace velt::windows {
class MainWindowAlarms;
class TrendWindow;
class TrafficWindow;
class ScanDialog;
class ModuleListWindow;
} // namespace velt::windows
namespace velt::monitor {
struct TrendRecord;
class DailyRecorders;
class MultiSampler;
}
namespace velt::link {
class FrameLog;
}

namespace velt::windows {

// The pending stop, the commands waiting and kSamplingPeriodMs are the engine's (engine.h).
constexpr int kSamplingTimerId = 1;
// Command id of the version entry in the window menu.
constexpr int kVersionCommandId = 0x0010;

} // namespace velt::windows

class CVELTDlg : public QDialog {
    Q_OBJECT
public:
    // The window polls on `line`, which outlives it (the application owns it).
    explicit CVELTDlg(velt::link::Line& line, QWidget* parent = nullptr);
    ~CVELTDlg() override;

    // Poll state: which block the next read request asks for (the engine's).
    enum PollState : uint8_t { PollLive = velt::monitor::PollLive, PollLimits = velt::monitor::PollLimits, PollConfig = velt::monitor::PollConfig };

    // The timer handler; tests call it directly to drive ticks (the engine's tick).
    void OnTimer(int id);

    // Button handlers.
    void onStartStop();
    void onOpenSettings();
    void onZeroCalibration();
    void onOutputCommand(uint32_t command);

    // Window-menu command (the version entry is swallowed).
    void OnSysCommand(int id);

    // Tests drive ticks by hand: with manual ticks a start marks timer 1 as running without
    // starting a real timer.
    void setManualTicks(bool manual) { m_engine.setManualTicks(manual); }
    bool samplingTimerRunning() const { return m_engine.isRunning(); }
    // True while a tick waits for its answer.
    bool tickWaiting() const { return m_engine.tickWaiting(); }
    QMenu* windowMenu() const { return m_windowMenu; }

    // The engine this window shows, and the recorder it feeds (other views attach here).
    velt::monitor::SamplingEngine& engine() { return m_engine; }
    velt::monitor::Recorder& recorder() { return m_recorder; }
    // The trend chart and the traffic monitor: made when first opened (or asked for here), over
    // the history and the frame log this window keeps from the first tick, so opening them shows
    // what came before.
    velt::windows::TrendWindow* trendWindow();
    velt::windows::TrafficWindow* trafficWindow();
    velt::windows::ScanDialog* scanDialog() const { return m_scanDialog; }
    // The channels' alarms as this window shows them (colours, alarm line, title, alarm log).
    velt::windows::MainWindowAlarms& alarms() const { return *m_alarms; }

    // The record command: asks for a file (through the chooser) and starts recording, or stops
    // a recording under way. Recording works while stopped too: rows come from the next start.
    void onRecord();
    // Starts recording into `path`; false (and the reason in the status line) when the file
    // cannot be written.
    bool startRecording(const QString& path, velt::monitor::Recorder::Mode mode);
    void stopRecording();
    // What the record command's save dialog answered: the file, empty when cancelled, and whether
    // "按天分文件" was ticked (the file's folder then takes a file per module and day).
    struct RecordingChoice {
        QString path;
        bool daily = false;
    };
    // The file chooser of the record command (a save dialog unless a test installs another);
    // it gets the proposed path and returns the choice.
    void setRecordingChooser(std::function<RecordingChoice(const QString&)> chooser) { m_fileChooser = std::move(chooser); }
    // A chooser that only names a file (no daily split).
    void setFileChooser(std::function<QString(const QString&)> chooser)
    {
        setRecordingChooser([chooser = std::move(chooser)](const QString& proposed) { return RecordingChoice{chooser(proposed)}; });
    }
    // Starts recording into `folder` as daily files (velt-<address>-<YYYY-MM-DD>.csv, one per
    // module and local day); false (and the reason in the status line) when it cannot be written.
    bool startDailyRecording(const QString& folder);
    // The daily recording under way, if any.
    velt::monitor::DailyRecorders* dailyRecorders() const { return m_dailyRecorders.get(); }
    // The proposed file of the record command: velt-YYYYMMDD-HHMMSS.csv in the documents folder.
    static QString proposedRecordingPath();

    // The question asked before a close that would end a run (sampling under way, or a recording
    // open): Enter, Escape, the close box and the close button all ask it. It gets the text and
    // returns true to close. Without one (the default) a message box asks, whose default answer
    // keeps velt running.
    void setCloseQuestion(std::function<bool(const QString&)> question) { m_closeQuestion = std::move(question); }
    // What that question says now; empty when nothing runs, and a close ends the program at once.
    QString closeQuestionText() const;

    // Silent ticks in a row after which the status line says the module does not answer.
    static constexpr int kSilentTicksReported = 3;
    static QString noAnswerText();

    // Connection settings given on the command line (positions as in the lists; -1 keeps the
    // list's current entry).
    void selectConnection(int portPosition, int baudPosition, int parityPosition, int address);
    struct ConnectionChoice {
        int portPosition;
        int baudPosition;
        int parityPosition;
        int address;
    };
    ConnectionChoice connectionChoice() const;

    // ---- Several modules on the line ----
    // Lists these modules (two or more) in the module list beside the window: "开始采样" then
    // samples them all with a MultiSampler, and the window shows the module selected in the list.
    void setModuleAddresses(const std::vector<uint8_t>& addresses);
    bool severalModules() const { return m_moduleList != nullptr; }
    // The modules on the line, offered by the trend window's chooser and the alarm log's filter.
    void offerModules();
    velt::windows::ModuleListWindow* moduleListWindow() const { return m_moduleList.get(); }
    // The sampler of a run of several modules (null before the first start).
    velt::monitor::MultiSampler* multiSampler() const { return m_sampler.get(); }
    // The module the window shows (the address list's with one module).
    uint8_t selectedModule() const;
    void selectModule(uint8_t address);
    void onOpenModuleList();
    // The files a recording of several modules writes.
    velt::monitor::ModuleRecorders& moduleRecorders() { return m_moduleRecorders; }
    // What the trend keeps of each module from the first tick (null for an address not sampled).
    velt::monitor::TrendRecord* trendRecord(uint8_t address);
    // Each listed module's alarm tracker under its address (for the tray).
    std::vector<std::pair<uint8_t, const velt::monitor::AlarmTracker*>> moduleAlarmTrackers();
    // Sampling runs (or a stop waits for its tick).
    bool isSampling() const;

signals:
    // Alarm transitions of every module sampled, as they are confirmed.
    void alarmTransitions(const std::vector<velt::monitor::AlarmTransition>& transitions);
    // Several modules: sampling started, or what the window shows changed (a sample, a stop).
    void severalModulesStarted();
    void moduleViewChanged();

private:
    velt::link::Line& m_line;
    velt::monitor::SamplingEngine m_engine{m_line};

public:
    // The engine's poll state, read by tests as the window's.
    const uint8_t& m_pollState = m_engine.pollState();

protected:
    void done(int result) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnInitDialog();
    void DoDataExchange(bool fromWindow);
    void connectCommands();

    // What the engine reports.
    void showSample(const velt::monitor::Sample& sample);
    void showValues(const velt::monitor::Sample& sample);
    void showLimits(const velt::monitor::ModuleLimits& limits);
    void onEngineStopped();
    void blankValues();
    void showTraffic();
    void showRecordingState();
    void showSeveralRecordingState();
    void showSamplingState();

    void onOpenTrend();
    void onOpenTraffic();
    void onScanBus();
    void setConnectionControlsEnabled(bool enabled);
    void setCommandButtonsEnabled(bool enabled);
    void moveFocusOffChangedButton(QPushButton* button);
    void setCell(QTableWidget* list, int row, int column, const std::string& text);

    QComboBox* m_portList = nullptr;
    QComboBox* m_baudList = nullptr;
    QComboBox* m_addressList = nullptr;
    QComboBox* m_parityList = nullptr;
    QTableWidget* m_tempList = nullptr;
    QTableWidget* m_analogList = nullptr;
    QWidget* m_trafficBox = nullptr;
    QWidget* m_legendBox = nullptr;
    QPushButton* m_startButton = nullptr;
    QCheckBox* m_relayBoxes[3] = {};
    QPushButton* m_recordButton = nullptr;
    QWidget* m_recordStatus = nullptr;
    QWidget* m_samplingStatus = nullptr;
    std::unique_ptr<velt::windows::MainWindowAlarms> m_alarms;
    QMenu* m_windowMenu = nullptr;
    QAction* m_recordEntry = nullptr;

    QString m_trafficText;
    QString m_legendText;

    velt::monitor::Recorder m_recorder;
    std::unique_ptr<velt::monitor::TrendRecord> m_trendRecord;
    std::unique_ptr<velt::link::FrameLog> m_frameLog;
    std::unique_ptr<velt::windows::TrendWindow> m_trendWindow;
    std::unique_ptr<velt::windows::TrafficWindow> m_trafficWindow;
    int m_frameObserver = -1;
    velt::windows::ScanDialog* m_scanDialog = nullptr; // while the bus scan runs (tests reach it here)
    std::function<RecordingChoice(const QString&)> m_fileChooser;
    // The daily recording (while it runs), and the folder and rows of the last one for the
    // status line after it stopped.
    std::unique_ptr<velt::monitor::DailyRecorders> m_dailyRecorders;
    QString m_dailyFolder;
    qint64 m_dailyRows = 0;
    void showDailyRecordingState();
    QString m_recordMessage; // the last recording error, shown until the next recording
    std::function<bool(const QString&)> m_closeQuestion;
    bool m_askingToClose = false;
    // What the sampling status line says: silent ticks in a row, whether the module has been
    // silent long enough to say so (until the next good answer), when the values on screen were
    // read (-1: none shown) and whether in this run, and whether a run has been started.
    int m_silentTicks = 0;
    bool m_moduleSilent = false;
    qint64 m_readingTimeMs = -1;
    bool m_readThisRun = false;
    bool m_hasRun = false;

    // Several modules: what the window knows of each, so selecting one shows it at once.
    struct ModuleView {
        velt::monitor::Sample live;          // the last live values (hasLive false: none standing)
        velt::monitor::ModuleLimits limits;  // configuration and limits as read this run
        int silentTicks = 0;
        bool silent = false;
        qint64 readingTimeMs = -1;
        bool readThisRun = false;
        uint32_t tx = 0, rx = 0, timeouts = 0;
        qint64 lastAnswerMs = -1;            // wall clock of the last good answer
        velt::monitor::AlarmTracker tracker;
        bool modelAsked = false;
    };
    void startSeveral();
    void stopSeveral();
    void takeModuleSample(const velt::monitor::Sample& sample);
    void showSelectedModule();
    void updateModuleRow(uint8_t address);
    void askModelText(uint8_t address);
    // The selected module's counters, silence, reading time and alarms into the window.
    void showModuleState(const ModuleView& v);
    ModuleView& moduleView(uint8_t address);
    std::unique_ptr<velt::windows::ModuleListWindow> m_moduleList;
    std::unique_ptr<velt::monitor::MultiSampler> m_sampler;
    std::map<uint8_t, ModuleView> m_modules;
    std::map<uint8_t, std::unique_ptr<velt::monitor::TrendRecord>> m_trendRecords;
    velt::monitor::ModuleRecorders m_moduleRecorders;
    QPushButton* m_moduleListButton = nullptr;
    uint8_t m_selected = 1;
    // The trend window was made over this module's record.
    uint8_t m_trendModule = 0;
};
