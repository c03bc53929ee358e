// The main window's alarms: the tracker fed by every sample the window shows, the channel cells
// coloured by state (texts and marks untouched), the relay boxes readable at a glance, the alarm
// line under the lists with the full summary in its tooltip and accessible description, the
// count in front of the window's title, and the alarm log the "报警记录" button opens.
#pragma once
#include "windows/alarmlogwindow.h"
#include "monitor/alarms.h"

#include <QObject>
#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QTableWidget;
class QWidget;

namespace velt::windows {

// Where a channel's value and mark stand in the main window's lists.
struct ChannelCells {
    QTableWidget* list = nullptr;
    int row = 0;
    int valueColumn = 0;
    int markColumn = 0;
};

class MainWindowAlarms : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kHistoryCapacity = AlarmLogModel::kCapacity;

    MainWindowAlarms(QWidget* window, std::array<ChannelCells, link::kTempChannels> temperatures,
                     std::array<ChannelCells, link::kAnalogChannels> analog, std::array<QCheckBox*, link::kRelayCount> relays,
                     QWidget* alarmLine);
    ~MainWindowAlarms() override;

    // A new start: every state unknown, nothing standing.
    void reset();
    // After the window has shown `sample`: states, colours, the line and the title.
    void take(const monitor::Sample& sample, bool running);
    // Sampling ended: the line and the title no longer claim live alarms; the colours stay with
    // the values they belong to.
    void stopped();

    // After the window has shown `sample`: the states `tracker` confirmed (the session's tracker
    // of the module on screen), the colours, the line and the title.
    void follow(const monitor::AlarmTracker& tracker, const monitor::Sample& sample, bool running);
    // Several modules on the line: shows the module whose alarms `tracker` follows (its relays from
    // `live`, none standing without it), confirming nothing: the transitions were that tracker's.
    void showModule(const monitor::AlarmTracker& tracker, const monitor::Sample* live, bool running);
    // Transitions confirmed elsewhere (another module's tracker) into the alarm log.
    void addToLog(const std::vector<monitor::AlarmTransition>& transitions);

    const monitor::AlarmTracker& tracker() const { return m_tracker; }
    // The channels' own warning temperatures (tenths of a degree), once read.
    void setChannelWarnings(const std::array<int16_t, link::kTempChannels>& tenths) { m_tracker.setChannelWarnings(tenths); }
    // What the title counts: the standing alarms of every module on the line (the session's
    // count). Without it, those of the module shown whose state is known.
    void setStandingCount(std::function<int()> count) { m_standing = std::move(count); }
    // Counts again for the title (another module's alarms changed).
    void recount(bool running);
    // With several modules the alarm line names the module it speaks of ("模块 2："); empty with one.
    void setModuleLabel(const QString& label) { m_moduleLabel = label; }
    // The log window, made when first opened and filled with the run so far.
    AlarmLogWindow* logWindow();
    void openLog();
    // The modules on the line, for the log's module filter (hidden with one).
    void setModules(const std::vector<uint8_t>& addresses);
    bool logWindowMade() const { return m_log != nullptr; }

    // The colour a state gives a channel's cells (invalid when none).
    static QColor stateColour(monitor::AlarmKind kind);
    // What the alarm line says now, and its full text.
    QString lineText() const { return m_lineText; }
    QString lineFullText() const { return m_lineFullText; }
    // The title's prefix with the count of standing alarms ("(3) "), empty without alarms.
    QString titlePrefix() const { return m_titlePrefix; }

signals:
    // Transitions confirmed by a sample, in order (for notifications and files).
    void transitions(const std::vector<velt::monitor::AlarmTransition>& transitions);

private:
    void colourCells();
    void showRelays(const monitor::Sample& sample);
    void clearRelays();
    void showLine(bool running);
    void setTitlePrefix(const QString& prefix);

    QWidget* m_window;
    std::array<ChannelCells, link::kTempChannels> m_temperatures;
    std::array<ChannelCells, link::kAnalogChannels> m_analog;
    std::array<QCheckBox*, link::kRelayCount> m_relays;
    QWidget* m_line;
    monitor::AlarmTracker m_tracker;
    std::deque<monitor::AlarmTransition> m_history; // the run's transitions, for a log opened later
    std::unique_ptr<AlarmLogWindow> m_log;
    std::vector<uint8_t> m_modules;
    std::function<int()> m_standing;
    QString m_moduleLabel;
    QString m_lineText;
    QString m_lineFullText;
    QString m_titlePrefix;
};

} // namespace velt::windows
