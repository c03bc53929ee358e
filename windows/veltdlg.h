// The main window: the connection settings, the relay commands and the ways into the settings,
// trend, traffic and alarm windows, over one line's session (monitor/session.h), which samples,
// records and keeps every module's state. The window shows what the session says and sends it
// what the user asks; it keeps no module state of its own.
#pragma once
#include <QDialog>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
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
class Session;
struct Sample;
struct ModuleLimits;
struct ModuleRecord;
struct AlarmTransition;
}
namespace velt::link {
class Line;
}

namespace velt::windows {

// The timer id of the sampling tick (the session's sampler ticks every 300 ms).
constexpr int kSamplingTimerId = 1;
// Command id of the version entry in the window menu.
constexpr int kVersionCommandId = 0x0010;

} // namespace velt::windows

class CVELTDlg : public QDialog {
    Q_OBJECT
public:
    // The window shows `session`, which outlives it (the application owns both).
    explicit CVELTDlg(velt::monitor::Session& session, QWidget* parent = nullptr);
    // A window with a session of its own on `line` (tests, and tools that need no other view).
    explicit CVELTDlg(velt::link::Line& line, QWidget* parent = nullptr);
    ~CVELTDlg() override;

    velt::monitor::Session& session() const { return m_session; }

    // Poll state: which block the next read request asks for (the sampler's, of the module shown).
    enum PollState : uint8_t { PollLive = 0, PollLimits = 1, PollConfig = 2 };
    uint8_t pollState() const;

    // The timer handler; tests call it directly to drive ticks (the sampler's tick).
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
    void setManualTicks(bool manual);
    bool samplingTimerRunning() const;
    // True while a tick waits for its answer.
    bool tickWaiting() const;
    QMenu* windowMenu() const { return m_windowMenu; }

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
    // `append`: rows go after those already in the file (an unattended restart).
    bool startRecording(const QString& path, bool append = false);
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
    // The proposed file of the record command: velt-YYYYMMDD-HHMMSS.csv in the documents folder.
    static QString proposedRecordingPath();

    // The question asked before a close that would end a run (sampling under way, or a recording
    // open): Enter, Escape, the close box and the close button all ask it. It gets the text and
    // returns true to close. Without one (the default) a message box asks, whose default answer
    // keeps velt running.
    void setCloseQuestion(std::function<bool(const QString&)> question) { m_closeQuestion = std::move(question); }
    // What that question says now; empty when nothing runs, and a close ends the program at once.
    QString closeQuestionText() const;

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
    // samples them all, and the window shows the module selected in the list.
    void setModuleAddresses(const std::vector<uint8_t>& addresses);
    bool severalModules() const { return m_moduleList != nullptr; }
    // The modules on the line, offered by the trend window's chooser and the alarm log's filter.
    void offerModules();
    velt::windows::ModuleListWindow* moduleListWindow() const { return m_moduleList.get(); }
    // The module the window shows (the address list's with one module).
    uint8_t selectedModule() const;
    void selectModule(uint8_t address);
    void onOpenModuleList();
    // Sampling runs (or a stop waits for its tick).
    bool isSampling() const;

protected:
    void done(int result) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void build();
    void OnInitDialog();
    void DoDataExchange(bool fromWindow);
    void connectCommands();

    // What the session reports.
    void showSample(const velt::monitor::Sample& sample);
    void showValues(const velt::monitor::Sample& sample);
    void showLimits(const velt::monitor::ModuleLimits& limits);
    void onStarted();
    void onStopped();
    void blankValues();
    void showTraffic();
    void onRequestSent();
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
    // A request's sent count waits for its answer, due within this timer, to be shown together.
    QTimer m_trafficDue;

    std::unique_ptr<velt::monitor::Session> m_ownSession; // with the line-only constructor
    velt::monitor::Session& m_session;
    velt::link::Line& m_line;
    std::unique_ptr<velt::windows::TrendWindow> m_trendWindow;
    std::unique_ptr<velt::windows::TrafficWindow> m_trafficWindow;
    velt::windows::ScanDialog* m_scanDialog = nullptr; // while the bus scan runs (tests reach it here)
    std::function<RecordingChoice(const QString&)> m_fileChooser;
    // The folder of the last daily recording and its rows, for the status line after it stopped.
    QString m_dailyFolder;
    qint64 m_dailyRows = 0;
    void showDailyRecordingState();
    QString m_recordMessage; // the last recording error, shown until the next recording
    std::function<bool(const QString&)> m_closeQuestion;
    bool m_askingToClose = false;
    bool m_hasRun = false; // a run has been started: the status line speaks of its end

    // Several modules: the module on screen and the list beside the window.
    void startSeveral();
    void showSelectedModule();
    void updateModuleRow(uint8_t address);
    void showModuleState(const velt::monitor::ModuleRecord& record);
    const velt::monitor::ModuleRecord& shownRecord() const;
    std::unique_ptr<velt::windows::ModuleListWindow> m_moduleList;
    QPushButton* m_moduleListButton = nullptr;
    uint8_t m_selected = 1;
    // The trend window was made over this module's record.
    uint8_t m_trendModule = 0;
};
