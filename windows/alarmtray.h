// The tray icon: velt's icon with a dot in the colour of the alarm state (green: no alarm, red:
// an alarm stands, grey: the module is silent or sampling is stopped), and the alarm summary as
// its tooltip, so the state shows from the task bar while the window is hidden. Only where the
// desktop offers a tray; elsewhere nothing is made.
#pragma once
#include "monitor/alarms.h"

#include <QColor>
#include <QIcon>
#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

class QSystemTrayIcon;

namespace velt::windows {

enum class AlarmTrayState { Quiet, Alarm, Unknown };

// The state the tray shows for what the tracker knows.
AlarmTrayState trayState(bool sampling, bool known, std::size_t activeAlarms);

// Several modules on the line: each module's tracker under its address.
struct ModuleAlarms {
    uint8_t address = 0;
    const monitor::AlarmTracker* tracker = nullptr;
};
// Red when any module has an alarm standing, else grey when any is silent, else green (grey while
// stopped).
AlarmTrayState trayState(bool sampling, const std::vector<ModuleAlarms>& modules);
// The standing alarms, a line per module that has any, each naming its module: "2: 报警 1 路：…".
QString modulesToolTip(const std::vector<ModuleAlarms>& modules);
QColor trayColour(AlarmTrayState state);
// velt's icon with the state's dot in its lower right corner.
QIcon trayIcon(AlarmTrayState state);

class AlarmTray : public QObject {
    Q_OBJECT
public:
    explicit AlarmTray(QObject* parent = nullptr);
    ~AlarmTray() override;

    // Shows the state; the first call makes the tray icon where a tray exists.
    void show(bool sampling, const monitor::AlarmTracker& tracker);
    void show(bool sampling, const std::vector<ModuleAlarms>& modules);
    bool available() const { return m_icon != nullptr; }
    AlarmTrayState state() const { return m_state; }

signals:
    // A click on the icon: the window should come to the front.
    void activated();

private:
    // Makes the icon on first use where the desktop has a tray; false where it has none.
    bool iconMade();
    void showState(AlarmTrayState state, QString tip);

    std::unique_ptr<QSystemTrayIcon> m_icon;
    AlarmTrayState m_state = AlarmTrayState::Unknown;
    bool m_tried = false;
};

} // namespace velt::windows
