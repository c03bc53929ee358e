/*
 * Works out the alarm state from one tracker or from several modules' trackers and shows it as a
 * coloured dot on velt's icon, with the standing alarms as its tooltip. AlarmTray creates the
 * QSystemTrayIcon lazily on the first show call and tries only once. After that it repaints the
 * icon only when the state changes and sets the tooltip only when the text differs.
 */
#include "windows/alarmtray.h"

#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace velt::windows {

AlarmTrayState trayState(bool sampling, bool known, std::size_t activeAlarms)
{
    // Unknown whenever sampling is stopped or the tracker's state is not known, whatever the alarm
    // count; otherwise any active alarm gives Alarm.
    if (!sampling || !known)
        return AlarmTrayState::Unknown;
    return activeAlarms > 0 ? AlarmTrayState::Alarm : AlarmTrayState::Quiet;
}

QColor trayColour(AlarmTrayState state)
{
    switch (state) {
    case AlarmTrayState::Quiet:
        return QColor(0x2e, 0xa0, 0x43);
    case AlarmTrayState::Alarm:
        return QColor(0xd7, 0x26, 0x1e);
    case AlarmTrayState::Unknown:
        break;
    }
    return QColor(0x9a, 0x9a, 0x9a);
}

QIcon trayIcon(AlarmTrayState state)
{
    QPixmap base = QIcon(QStringLiteral(":/velt.png")).pixmap(64, 64);
    // Falls back to a transparent 64 x 64 pixmap when the resource cannot be loaded, so the dot
    // alone still shows.
    if (base.isNull()) {
        base = QPixmap(64, 64);
        base.fill(Qt::transparent);
    }
    QPainter painter(&base);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 4));
    painter.setBrush(trayColour(state));
    // The 32 px dot spans 30 to 62 on both axes inside the 64 px pixmap; its 4 px white rim sets
    // it off from the icon beneath.
    painter.drawEllipse(QRectF(30, 30, 32, 32));
    painter.end();
    return QIcon(base);
}

AlarmTray::AlarmTray(QObject* parent) : QObject(parent) {}

AlarmTray::~AlarmTray() = default;

AlarmTrayState trayState(bool sampling, const std::vector<ModuleAlarms>& modules)
{
    // An empty module list counts as Unknown. An alarm in any module returns at once, even after a
    // silent one: a silent module 1 and module 2 with a standing alarm give Alarm, while silent
    // plus quiet gives Unknown.
    if (!sampling || modules.empty())
        return AlarmTrayState::Unknown;
    bool silent = false;
    for (const ModuleAlarms& m : modules) {
        if (!m.tracker || !m.tracker->known())
            silent = true;
        else if (!m.tracker->active().empty())
            return AlarmTrayState::Alarm;
    }
    return silent ? AlarmTrayState::Unknown : AlarmTrayState::Quiet;
}

QString modulesToolTip(const std::vector<ModuleAlarms>& modules)
{
    QStringList lines;
    for (const ModuleAlarms& m : modules) {
        // Modules without a tracker, and those whose summary is empty, add no line.
        if (!m.tracker)
            continue;
        const QString summary = monitor::alarmSummary(m.tracker->active(), -1);
        if (!summary.isEmpty())
            lines << QStringLiteral("%1: %2").arg(m.address).arg(summary);
    }
    return lines.join(QLatin1Char('\n'));
}

void AlarmTray::show(bool sampling, const std::vector<ModuleAlarms>& modules)
{
    // Called with every answer: without a tray nothing is shown, and the tooltip's summaries are
    // not worth making.
    if (!iconMade())
        return;
    showState(trayState(sampling, modules), modulesToolTip(modules));
}

void AlarmTray::show(bool sampling, const monitor::AlarmTracker& tracker)
{
    if (!iconMade())
        return;
    const std::vector<monitor::ActiveAlarm> active = tracker.active();
    showState(trayState(sampling, tracker.known(), active.size()), monitor::alarmSummary(active, -1));
}

bool AlarmTray::iconMade()
{
    // m_tried makes the tray check happen once, so a desktop without a tray at the first call
    // never gets an icon later. The icon is drawn with the current m_state, so a first showState
    // with that same state does not redraw it.
    if (!m_tried) {
        m_tried = true;
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            m_icon = std::make_unique<QSystemTrayIcon>();
            connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    emit activated();
            });
            m_icon->setIcon(trayIcon(m_state));
            m_icon->show();
        }
    }
    return m_icon != nullptr;
}

void AlarmTray::showState(AlarmTrayState state, QString tip)
{
    // Needs iconMade() to have returned true, because m_icon is used here without a check.
    if (state != m_state) {
        m_state = state;
        m_icon->setIcon(trayIcon(state));
    }
    // An empty tip is replaced by a fixed text chosen by the state: unknown or no alarm.
    if (tip.isEmpty())
        tip = state == AlarmTrayState::Unknown ? tr("velt：状态未知") : tr("velt：无报警");
    // The same tooltip again is not handed on: the tray may take it over the session bus.
    if (m_icon->toolTip() != tip)
        m_icon->setToolTip(tip);
}

} // namespace velt::windows
