#include "windows/alarmview.h"

#include "windows/dialogbuilder.h"
#include "windows/linkstatus.h"

#include <QCheckBox>
#include <QColor>
#include <QFontMetrics>
#include <QTableWidget>
#include <QWidget>

namespace velt::windows {
namespace {

// Relay boxes are disabled (they show, they do not switch): without this their state would be
// greyed out with everything else. An energised relay gets a green field (the text keeps its
// weight, so the box keeps its size in either language).
const char* const kRelayOffStyle = "QCheckBox:disabled { color: palette(window-text); }";
const char* const kRelayOnStyle =
    "QCheckBox { background: #b4e6b4; }"
    "QCheckBox:disabled { color: palette(window-text); }";

} // namespace

MainWindowAlarms::MainWindowAlarms(QWidget* window, std::array<ChannelCells, link::kTempChannels> temperatures,
                                   std::array<ChannelCells, link::kAnalogChannels> analog,
                                   std::array<QCheckBox*, link::kRelayCount> relays, QWidget* alarmLine)
    : QObject(window)
    , m_window(window)
    , m_temperatures(temperatures)
    , m_analog(analog)
    , m_relays(relays)
    , m_line(alarmLine)
{
    // The line names temperatures in ℃: a font that draws it (the legend's choice).
    if (m_line)
        m_line->setFont(windows::fontShowing(m_line->font(), QStringLiteral("T1 25.0℃ > 25.0")));
    for (int i = 0; i < link::kRelayCount; ++i) {
        if (QCheckBox* box = m_relays[static_cast<std::size_t>(i)])
            box->setStyleSheet(QString::fromLatin1(kRelayOffStyle));
    }
}

MainWindowAlarms::~MainWindowAlarms() = default;

QColor MainWindowAlarms::stateColour(monitor::AlarmKind kind)
{
    return alarmColour(kind);
}

void MainWindowAlarms::reset()
{
    m_tracker.reset();
    colourCells();
    showLine(true);
}

void MainWindowAlarms::take(const monitor::Sample& sample, bool running)
{
    const std::vector<monitor::AlarmTransition> confirmed = m_tracker.update(sample);
    if (sample.outcome == monitor::SampleOutcome::Decoded && sample.kind == monitor::SampleKind::Live && sample.hasLive)
        showRelays(sample);
    colourCells();
    showLine(running);
    if (confirmed.empty())
        return;
    for (const monitor::AlarmTransition& t : confirmed) {
        m_history.push_back(t);
        if (m_history.size() > kHistoryCapacity)
            m_history.pop_front();
    }
    if (m_log)
        m_log->addTransitions(confirmed);
    emit transitions(confirmed);
}

void MainWindowAlarms::follow(const monitor::AlarmTracker& tracker, const monitor::Sample& sample, bool running)
{
    m_tracker = tracker;
    if (sample.outcome == monitor::SampleOutcome::Decoded && sample.kind == monitor::SampleKind::Live && sample.hasLive)
        showRelays(sample);
    colourCells();
    showLine(running);
}

void MainWindowAlarms::showModule(const monitor::AlarmTracker& tracker, const monitor::Sample* live, bool running)
{
    m_tracker = tracker;
    if (live && live->hasLive)
        showRelays(*live);
    else
        clearRelays();
    colourCells();
    showLine(running);
}

void MainWindowAlarms::addToLog(const std::vector<monitor::AlarmTransition>& transitions)
{
    for (const monitor::AlarmTransition& t : transitions) {
        m_history.push_back(t);
        if (m_history.size() > kHistoryCapacity)
            m_history.pop_front();
    }
    if (m_log && !transitions.empty())
        m_log->addTransitions(transitions);
}

void MainWindowAlarms::stopped()
{
    showLine(false);
}

void MainWindowAlarms::colourCells()
{
    // Cells of a channel whose state is unknown (after a time-out the values are blank) carry no
    // colour; otherwise the colour of the channel's state.
    const auto paint = [&](const ChannelCells& cells, monitor::AlarmKind kind) {
        if (!cells.list)
            return;
        const QColor colour = m_tracker.known() ? stateColour(kind) : QColor();
        for (int column : {cells.valueColumn, cells.markColumn}) {
            QTableWidgetItem* item = cells.list->item(cells.row, column);
            if (!item)
                continue;
            if (colour.isValid())
                item->setBackground(colour);
            else
                item->setData(Qt::BackgroundRole, QVariant());
        }
    };
    for (int i = 0; i < link::kTempChannels; ++i)
        paint(m_temperatures[static_cast<std::size_t>(i)], m_tracker.state({false, i}));
    for (int i = 0; i < link::kAnalogChannels; ++i)
        paint(m_analog[static_cast<std::size_t>(i)], m_tracker.state({true, i}));
}

void MainWindowAlarms::showRelays(const monitor::Sample& sample)
{
    for (int i = 0; i < link::kRelayCount; ++i) {
        QCheckBox* box = m_relays[static_cast<std::size_t>(i)];
        if (!box)
            continue;
        const bool on = sample.relays[static_cast<std::size_t>(i)];
        const QString state = on ? tr("继电器 %1 吸合").arg(i + 1) : tr("继电器 %1 释放").arg(i + 1);
        if (box->toolTip() == state)
            continue;
        box->setStyleSheet(QString::fromLatin1(on ? kRelayOnStyle : kRelayOffStyle));
        box->setToolTip(state);
        box->setAccessibleDescription(state);
    }
}

void MainWindowAlarms::clearRelays()
{
    // No values of this module yet: no relay state is claimed.
    for (QCheckBox* box : m_relays) {
        if (!box)
            continue;
        box->setStyleSheet(QString::fromLatin1(kRelayOffStyle));
        box->setToolTip({});
        box->setAccessibleDescription({});
    }
}

void MainWindowAlarms::showLine(bool running)
{
    const std::vector<monitor::ActiveAlarm> active = m_tracker.active();
    QString text;
    QString full;
    if (running && !active.empty()) {
        full = m_moduleLabel + monitor::alarmSummary(active, -1);
        text = monitor::alarmSummary(active, 3);
        if (!m_tracker.known())
            text = tr("报警状态未知（模块无应答）；最后一次应答时：%1").arg(text);
        text = m_moduleLabel + text;
    }
    if (text != m_lineText || full != m_lineFullText) {
        m_lineText = text;
        m_lineFullText = full;
        if (m_line) {
            // Cut to the line's width at a whole character, with "…": never half a glyph.
            QFont bold = m_line->font();
            bold.setBold(true); // as the style below draws it
            const QFontMetrics metrics(bold);
            const int width = m_line->contentsRect().width();
            const QString shown = width > 0 && metrics.horizontalAdvance(text) > width
                                      ? metrics.elidedText(text, Qt::ElideRight, width)
                                      : text;
            windows::setControlText(m_line, shown);
            m_line->setToolTip(full);
            m_line->setAccessibleDescription(full);
            // Red letters: an alarm is read from across the room.
            // Only when it changes: a style sheet set again polishes the line anew.
            const QString sheet = text.isEmpty() ? QString() : QStringLiteral("color: #c00000; font-weight: bold;");
            if (m_line->styleSheet() != sheet)
                m_line->setStyleSheet(sheet);
        }
    }
    recount(running);
}

void MainWindowAlarms::recount(bool running)
{
    // The title counts what is known to stand: alarms whose state is unknown are not claimed.
    const int standing = m_standing ? m_standing() : (m_tracker.known() ? static_cast<int>(m_tracker.active().size()) : 0);
    setTitlePrefix(running && standing > 0 ? QStringLiteral("(%1) ").arg(standing) : QString());
}

void MainWindowAlarms::setTitlePrefix(const QString& prefix)
{
    if (prefix == m_titlePrefix)
        return;
    m_titlePrefix = prefix;
    windows::setWindowTitlePart(m_window, windows::TitlePart::Prefix, prefix);
}

AlarmLogWindow* MainWindowAlarms::logWindow()
{
    if (!m_log) {
        m_log = std::make_unique<AlarmLogWindow>();
        m_log->addTransitions(std::vector<monitor::AlarmTransition>(m_history.begin(), m_history.end()));
        m_log->setModules(m_modules);
    }
    return m_log.get();
}

void MainWindowAlarms::setModules(const std::vector<uint8_t>& addresses)
{
    m_modules = addresses;
    if (m_log)
        m_log->setModules(m_modules);
}

void MainWindowAlarms::openLog()
{
    AlarmLogWindow* log = logWindow();
    log->show();
    log->raise();
    log->activateWindow();
}

} // namespace velt::windows
