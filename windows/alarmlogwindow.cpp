/*
 * Keeps the run's alarm transitions in a bounded table model and shows them in a window with
 * filters, copying and CSV export. AlarmLogModel stores each kept transition in a deque with an
 * open flag per raising. Only while a filter is on, it also keeps a vector of indices into that
 * deque, which rowCount, transition and data read through. The window feeds the model through
 * addTransitions, drives its two filters from the check box and the module combo, and refreshes
 * the count label after each change. Copying works on the rows the view shows, while the CSV
 * export walks the kept rows of the chosen module and ignores active-only.
 */
#include "windows/listcopy.h"
#include "windows/alarmlogwindow.h"

#include "monitor/csvformat.h"
#include "windows/placement.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace velt::windows {

// None leaves the switch and gets a default-constructed QColor, which is invalid, so it paints
// nothing.
QColor alarmColour(monitor::AlarmKind kind)
{
    switch (kind) {
    case monitor::AlarmKind::TemperatureHigh:
    case monitor::AlarmKind::AnalogHigh:
        return QColor(0xff, 0xc8, 0xc8);
    case monitor::AlarmKind::AnalogLow:
        return QColor(0xc8, 0xdc, 0xff);
    case monitor::AlarmKind::SensorInvalid:
        return QColor(0xdc, 0xdc, 0xdc);
    case monitor::AlarmKind::NoAnswer:
        return QColor(0xff, 0xe0, 0xa0); // amber: the module, not a channel
    case monitor::AlarmKind::None:
        break;
    }
    return {};
}

namespace {

// Picks one of three formats: under a minute, seconds with one decimal (1500 gives "1.5 s"); under
// an hour, m:ss (75000 gives s 75, "1:15"); otherwise h:mm:ss (3725000 gives s 3725, "1:02:05"). A
// negative value gives an empty cell.
QString durationText(qint64 ms)
{
    if (ms < 0)
        return {};
    // Whole seconds choose the format, but the first branch still divides ms by 1000.0 so the
    // tenths survive.
    const qint64 s = ms / 1000;
    if (s < 60)
        return QStringLiteral("%1 s").arg(ms / 1000.0, 0, 'f', 1);
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// ---- The model ----

AlarmLogModel::AlarmLogModel(QObject* parent, std::size_t capacity) : QAbstractTableModel(parent), m_capacity(capacity) {}

int AlarmLogModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // Unfiltered, the deque size is the count; filtered, only the indices rebuildVisible
    // collected. Child indexes get zero rows, as a flat table requires.
    return static_cast<int>(filtered() ? m_visible.size() : m_rows.size());
}

int AlarmLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Maps a view row to its kept row, through m_visible when a filter is on and directly otherwise.
// The row must be below rowCount(), and nothing here checks it.
const monitor::AlarmTransition& AlarmLogModel::transition(int row) const
{
    return m_rows[filtered() ? m_visible[static_cast<std::size_t>(row)] : static_cast<std::size_t>(row)].transition;
}

// Builds one cell's text for both display and copying, so the clipboard holds what the table
// shows. Time is local with millisecond precision, and an unknown column gives an empty string.
QString AlarmLogModel::cellText(int row, int column) const
{
    const monitor::AlarmTransition& t = transition(row);
    switch (column) {
    case TimeColumn:
        return QDateTime::fromMSecsSinceEpoch(t.timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case AddressColumn:
        return QString::number(t.address);
    case ChannelColumn:
        return t.channel.name();
    case KindColumn:
        return monitor::alarmKindText(t.kind);
    case ValueColumn:
        return monitor::alarmValueText(t.channel, t.value);
    case LimitColumn:
        return monitor::alarmValueText(t.channel, t.limit);
    case EventColumn:
        return monitor::alarmEventText(t);
    case DurationColumn:
        return durationText(t.durationMs);
    default:
        return {};
    }
}

// Joins the columns in their enum order with tabs, with no trailing tab or newline.
QString AlarmLogModel::rowText(int row) const
{
    QStringList cells;
    for (int c = 0; c < ColumnCount; ++c)
        cells << cellText(row, c);
    return cells.join(QLatin1Char('\t'));
}

QVariant AlarmLogModel::data(const QModelIndex& index, int role) const
{
    // Out-of-range indexes get an empty QVariant before transition() indexes the containers, which
    // it does without a check.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::BackgroundRole: {
        // A raising in its alarm's colour; a clearing plain, so the eye finds what happened.
        const monitor::AlarmTransition& t = transition(index.row());
        if (t.event == monitor::AlarmEvent::Raised)
            return alarmColour(t.kind);
        return {};
    }
    case Qt::TextAlignmentRole:
        // Numeric columns (address, value, limit, duration) are right-aligned so their digits line
        // up; text columns keep the default.
        if (index.column() == ValueColumn || index.column() == LimitColumn || index.column() == DurationColumn
            || index.column() == AddressColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant AlarmLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal display headings are supplied here; the vertical header, which the
    // window hides, and all other roles go to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn: return tr("时间");
    case AddressColumn: return tr("地址");
    case ChannelColumn: return tr("通道");
    case KindColumn: return tr("类型");
    case ValueColumn: return tr("数值");
    case LimitColumn: return tr("限值");
    case EventColumn: return tr("事件");
    case DurationColumn: return tr("持续时间");
    default: return {};
    }
}

// Appends a batch under one model reset, because dropping the oldest rows shifts every index and
// m_visible must be rebuilt anyway. An empty batch returns before the reset, so the view is not
// refreshed for nothing.
void AlarmLogModel::append(const std::vector<monitor::AlarmTransition>& transitions)
{
    if (transitions.empty())
        return;
    beginResetModel();
    for (const monitor::AlarmTransition& t : transitions) {
        // A clearing closes at most one raising: searching from the newest end, the first open row
        // with the same address and channel. If that raising was already dropped by the capacity,
        // nothing is closed, and the clearing is still logged.
        if (t.event == monitor::AlarmEvent::Cleared) {
            // The raising it ends is the newest open one of the same module and channel.
            for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
                if (it->open && it->transition.address == t.address && it->transition.channel == t.channel) {
                    it->open = false;
                    break;
                }
            }
        }
        // Only a raising starts open; the clearing row is kept closed, so active-only never shows
        // it.
        m_rows.push_back({t, t.event == monitor::AlarmEvent::Raised});
        // Checked after each push: with capacity 3 and 3 rows kept, a fourth transition makes 4
        // and the oldest is dropped, leaving 3. An open raising that is dropped simply stops
        // counting in openCount.
        if (m_rows.size() > m_capacity)
            m_rows.pop_front();
    }
    // Must run before endResetModel, so rowCount is already right when the view reads it again.
    rebuildVisible();
    endResetModel();
}

void AlarmLogModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_visible.clear();
    endResetModel();
}

void AlarmLogModel::setActiveOnly(bool activeOnly)
{
    // An unchanged setting returns early, since a reset would discard the view's selection and
    // scroll position for nothing.
    if (activeOnly == m_activeOnly)
        return;
    beginResetModel();
    m_activeOnly = activeOnly;
    rebuildVisible();
    endResetModel();
}

void AlarmLogModel::setAddressFilter(std::optional<uint8_t> address)
{
    // The same early return as setActiveOnly; nullopt against nullopt counts as unchanged.
    if (address == m_address)
        return;
    beginResetModel();
    m_address = address;
    rebuildVisible();
    endResetModel();
}

std::size_t AlarmLogModel::moduleCount() const
{
    // Counts the chosen module's kept rows and ignores active-only, so toggling that box leaves
    // the number as it is.
    if (!m_address)
        return m_rows.size();
    return static_cast<std::size_t>(std::count_if(m_rows.begin(), m_rows.end(), [this](const Row& r) { return ofModule(r); }));
}

std::size_t AlarmLogModel::openCount() const
{
    // Counts the open raisings of the chosen module from the flags that append maintains;
    // active-only makes no difference here either.
    return static_cast<std::size_t>(
        std::count_if(m_rows.begin(), m_rows.end(), [this](const Row& r) { return r.open && ofModule(r); }));
}

void AlarmLogModel::rebuildVisible()
{
    // Leaves m_visible empty when no filter is on, since rowCount and transition then bypass it.
    // Otherwise it collects, in kept order, the indices that pass both filters, and each reset
    // that changes rows or filters calls it.
    m_visible.clear();
    if (!filtered())
        return;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (visible(m_rows[i]))
            m_visible.push_back(i);
    }
}

// ---- The window ----

AlarmLogWindow::AlarmLogWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(tr("报警记录"));
    setObjectName(QStringLiteral("alarmLog"));
    m_model = new AlarmLogModel(this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("alarmList"));
    m_view->setAccessibleName(tr("报警记录"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row gets the same height, one text line plus 4 px, rather than being sized by its
    // contents.
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    QHeaderView* header = m_view->horizontalHeader();
    // The last column, duration, takes whatever width remains, which is why it is not fitted
    // below.
    header->setStretchLastSection(true);
    const QFontMetrics metrics = m_view->fontMetrics();
    // Sets a column to the wider of its heading and a sample of its widest content, plus 18 px of
    // margin; a 40 px heading and a 60 px sample give 78 px.
    const auto fit = [&](int column, const QString& widest) {
        const int heading = metrics.horizontalAdvance(m_model->headerData(column, Qt::Horizontal).toString());
        header->resizeSection(column, std::max(heading, metrics.horizontalAdvance(widest)) + 18);
    };
    fit(AlarmLogModel::TimeColumn, QStringLiteral("0000-00-00 00:00:00.000"));
    fit(AlarmLogModel::AddressColumn, QStringLiteral("247"));
    fit(AlarmLogModel::ChannelColumn, QStringLiteral("T16"));
    // The widest kind text is chosen by pixel width rather than by character count.
    fit(AlarmLogModel::KindColumn, std::max({monitor::alarmKindText(monitor::AlarmKind::TemperatureHigh), monitor::alarmKindText(monitor::AlarmKind::AnalogHigh),
                                             monitor::alarmKindText(monitor::AlarmKind::AnalogLow), monitor::alarmKindText(monitor::AlarmKind::SensorInvalid)},
                                            [&](const QString& a, const QString& b) {
                                                return metrics.horizontalAdvance(a) < metrics.horizontalAdvance(b);
                                            }));
    fit(AlarmLogModel::ValueColumn, QStringLiteral("-32.768"));
    fit(AlarmLogModel::LimitColumn, QStringLiteral("-32.768"));
    // Both event texts side by side are wider than either alone, which leaves room for whichever
    // one a row shows.
    fit(AlarmLogModel::EventColumn, monitor::alarmEventText(monitor::AlarmEvent::Cleared) + monitor::alarmEventText(monitor::AlarmEvent::Raised));

    m_activeOnly = new QCheckBox(tr("仅显示活动报警"), this);
    m_activeOnly->setObjectName(QStringLiteral("activeOnly"));
    m_moduleFilter = new QComboBox(this);
    m_moduleFilter->setObjectName(QStringLiteral("moduleFilter"));
    m_moduleFilter->setAccessibleName(tr("模块"));
    m_moduleFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Stays hidden until setModules lists more than one module.
    m_moduleFilter->hide();
    auto* copyButton = new QPushButton(tr("复制"), this);
    copyButton->setObjectName(QStringLiteral("copy"));
    auto* saveButton = new QPushButton(tr("保存为 CSV…"), this);
    saveButton->setObjectName(QStringLiteral("save"));
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("count"));
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    // Shown only after a failed save; the next successful save hides it again.
    m_message->hide();

    connect(m_activeOnly, &QCheckBox::toggled, this, [this](bool on) {
        m_model->setActiveOnly(on);
        updateCount();
    });
    connect(m_moduleFilter, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The item data holds the address, or -1 for all modules; an index of -1 (an emptied
        // combo) also means all. Either case becomes nullopt, and any other value becomes that
        // address.
        const int address = index < 0 ? -1 : m_moduleFilter->itemData(index).toInt();
        m_model->setAddressFilter(address < 0 ? std::nullopt : std::optional<uint8_t>(uint8_t(address)));
        updateCount();
    });
    connect(copyButton, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(copyText()); });
    connect(saveButton, &QPushButton::clicked, this, &AlarmLogWindow::saveClicked);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_moduleFilter);
    buttons->addWidget(m_activeOnly);
    buttons->addWidget(copyButton);
    buttons->addWidget(saveButton);
    buttons->addStretch(1);
    buttons->addWidget(m_countLabel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_message);
    layout->addWidget(m_view, 1);
    updateCount();
    resize(820, 420);
}

void AlarmLogWindow::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example when the window is
    // restored. Only the first show the program asks for places the window, so later moves by the
    // user are kept.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        placeBesideMainWindow(this);
    }
    QWidget::showEvent(event);
}

void AlarmLogWindow::addTransitions(const std::vector<monitor::AlarmTransition>& transitions)
{
    if (transitions.empty())
        return;
    QScrollBar* bar = m_view->verticalScrollBar();
    // Read before appending, because the append raises the scroll bar's maximum. Only a view that
    // was at the end is moved to the new end.
    const bool following = bar->value() >= bar->maximum();
    m_model->append(transitions);
    if (following)
        m_view->scrollToBottom();
    updateCount();
}

void AlarmLogWindow::clear()
{
    m_model->clear();
    updateCount();
}

void AlarmLogWindow::setModules(std::vector<uint8_t> addresses)
{
    const std::optional<uint8_t> chosen = m_model->addressFilter();
    const bool several = addresses.size() > 1;
    {
        // Blocks currentIndexChanged while the items are cleared and refilled, so the passing
        // indexes never reach the model; the filter is set once below instead.
        const QSignalBlocker blocker(m_moduleFilter);
        m_moduleFilter->clear();
        m_moduleFilter->addItem(tr("全部模块"), -1);
        for (const uint8_t address : addresses)
            m_moduleFilter->addItem(tr("地址 %1").arg(int(address)), int(address));
        // Index 0 is "all modules", so a found module has index > 0. A missing module makes
        // findData return -1, and std::max turns that into 0 with a nullopt filter. Chosen 5 with
        // list {3, 5} gives index 2 and keeps 5; list {3} makes several false, so all modules
        // show.
        const int index = several && chosen ? m_moduleFilter->findData(int(*chosen)) : -1;
        m_moduleFilter->setCurrentIndex(std::max(index, 0));
        m_model->setAddressFilter(index > 0 ? chosen : std::nullopt);
    }
    m_moduleFilter->setVisible(several);
    updateCount();
}

void AlarmLogWindow::updateCount()
{
    // The chosen module's rows and standing alarms (active-only does not change the count).
    m_countLabel->setText(tr("%n 条记录", nullptr, static_cast<int>(m_model->moduleCount()))
                          + tr("，%n 路报警中", nullptr, static_cast<int>(m_model->openCount())));
}

QString AlarmLogWindow::copyText() const
{
    // copiedRows gets the shown row count and rowText as its formatter, so both go through the
    // filters.
    return copiedRows(m_view, m_model->rowCount(), [this](int r) { return m_model->rowText(r); });
}

bool AlarmLogWindow::saveCsv(const QString& path, QString* error) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += monitor::csv::line(monitor::alarmCsvHeaderFields(true)).toUtf8();
    // What the module filter shows is what is saved: the chosen module's transitions only. The
    // active-only filter does not thin the file: it stays the whole story, raisings with their
    // clearings.
    for (std::size_t i = 0; i < m_model->allCount(); ++i)
        if (m_model->isOfModule(i))
            bytes += monitor::csv::line(monitor::alarmCsvFields(m_model->keptTransition(i), true)).toUtf8();
    // A short write fails just as a failed commit does; either way the file's errorString is
    // reported and the target is not replaced.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void AlarmLogWindow::saveClicked()
{
    // Stamped with the local time to the second, so successive saves propose different names.
    const QString proposed =
        QStringLiteral("velt-alarms-%1.csv").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // A chooser set through setFileChooser replaces the dialog; an empty path, as a cancelled
    // dialog returns, saves nothing.
    const QString path = m_fileChooser ? m_fileChooser(proposed)
                                       : QFileDialog::getSaveFileName(this, tr("保存报警记录"), proposed, tr("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    // Success also hides the message left by an earlier failure.
    if (saveCsv(path, &error)) {
        m_message->hide();
        return;
    }
    m_message->setText(tr("无法保存 %1：%2").arg(path, error));
    m_message->show();
}

} // namespace velt::windows
