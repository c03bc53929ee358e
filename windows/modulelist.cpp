/*
 * Holds one row per module address and shows the rows in a tree view, in a window with an address
 * field and add and remove buttons. update() receives each module answer. A change of state,
 * alarms, model or stop repaints the whole row at once; a change of last-answer time or period is
 * recorded in m_gathered and reported when the single-shot m_gather timer fires. The window turns
 * typed or scanned addresses into a new ordered list through setAddresses, which rebuilds the
 * model and keeps the rows of addresses still listed. Edits and selection changes are reported
 * through the two signals.
 */
#include "windows/modulelist.h"

#include "link/addresslist.h"
#include "windows/alarmlogwindow.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace velt::windows {

ModuleListModel::ModuleListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    m_gather.setSingleShot(true);
    m_gather.setInterval(kGatherMs);
    // Single-shot, and update() starts it only when idle, so gathered cells are reported once per
    // kGatherMs counted from the first mark; later answers do not keep postponing it.
    connect(&m_gather, &QTimer::timeout, this, &ModuleListModel::tellGathered);
}

int ModuleListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ModuleListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString ModuleListModel::stateText(monitor::ModuleLineState state)
{
    switch (state) {
    case monitor::ModuleLineState::Unknown: return tr("未询问");
    case monitor::ModuleLineState::Ok: return tr("正常");
    case monitor::ModuleLineState::NoAnswer: return tr("无应答");
    case monitor::ModuleLineState::Offline: return tr("离线");
    }
    // Reached only for a value outside the enum; the cell then stays blank.
    return {};
}

QString ModuleListModel::cellText(int row, int column) const
{
    const ModuleRow& r = m_rows.at(static_cast<std::size_t>(row));
    switch (column) {
    case AddressColumn: return QString::number(r.address);
    case ModelColumn: return r.model;
    // After a stop the last state is history, not how the module is: "正常" would claim it answers.
    case StateColumn: return r.stopped && r.state != monitor::ModuleLineState::Unknown ? tr("已停止") : stateText(r.state);
    case AlarmsColumn: return r.activeAlarms < 0 ? QString() : QString::number(r.activeAlarms);
    case LastAnswerColumn: {
        if (r.lastAnswerMs < 0)
            return {};
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(r.lastAnswerMs);
        // Compared in local time: today's answer shows only HH:mm:ss, while one from an earlier
        // day also carries its date.
        const bool today = when.date() == QDate::currentDate();
        return when.toString(today ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case PeriodColumn:
        // A period of 0 (not yet measured) leaves the cell blank rather than showing "0 ms".
        return r.periodMs > 0 ? tr("%1 ms").arg(r.periodMs) : QString();
    default: return {};
    }
}

QVariant ModuleListModel::data(const QModelIndex& index, int role) const
{
    // Invalid or out-of-range indexes give an empty QVariant instead of reaching m_rows.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // The accessible text is the drawn text, so assistive tools read exactly what is shown.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return cellText(index.row(), index.column());
    // Numbers and times are right-aligned; model and state are text and keep the default
    // alignment.
    if (role == Qt::TextAlignmentRole && index.column() != ModelColumn && index.column() != StateColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::BackgroundRole) {
        // Coloured like the channels: a module in alarm red, a silent one amber, an offline one
        // grey. After a stop nothing is known to stand, so no colour claims it.
        const ModuleRow& r = m_rows[static_cast<std::size_t>(index.row())];
        if (r.stopped)
            return {};
        switch (r.state) {
        case monitor::ModuleLineState::Offline:
            return alarmColour(monitor::AlarmKind::SensorInvalid);
        case monitor::ModuleLineState::NoAnswer:
            return alarmColour(monitor::AlarmKind::NoAnswer);
        case monitor::ModuleLineState::Ok:
            // An answering module is coloured only with standing alarms; -1 (not known) and 0
            // leave it plain.
            if (r.activeAlarms > 0)
                return alarmColour(monitor::AlarmKind::TemperatureHigh);
            break;
        case monitor::ModuleLineState::Unknown:
            break;
        }
    }
    return {};
}

QVariant ModuleListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal header gets labels; row numbers and other roles get nothing.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case AddressColumn: return tr("地址");
    case ModelColumn: return tr("型号");
    case StateColumn: return tr("状态");
    case AlarmsColumn: return tr("报警");
    case LastAnswerColumn: return tr("最后应答");
    case PeriodColumn: return tr("周期");
    default: return {};
    }
}

void ModuleListModel::setAddresses(const std::vector<uint8_t>& addresses)
{
    // Built in a separate vector so that rowOf still searches the old rows while their contents
    // are copied.
    std::vector<ModuleRow> rows;
    for (uint8_t address : addresses) {
        const int old = rowOf(address);
        if (old >= 0) {
            rows.push_back(m_rows[static_cast<std::size_t>(old)]);
        } else {
            ModuleRow row;
            row.address = address;
            rows.push_back(row);
        }
    }
    // A full reset rather than row inserts and removals: the view loses its current index, which
    // is why ModuleListWindow::setAddresses sets the current row again afterwards.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

std::vector<uint8_t> ModuleListModel::addresses() const
{
    std::vector<uint8_t> list;
    for (const ModuleRow& row : m_rows)
        list.push_back(row.address);
    return list;
}

void ModuleListModel::update(const ModuleRow& row)
{
    const int index = rowOf(row.address);
    // Answers from addresses that are not listed are dropped.
    if (index < 0)
        return;
    // Every answer of every module comes here. What a person acts on (the state, the alarms, the
    // colour, the model) is told at once, for the whole row. The last answer's time and the period
    // move with nearly every answer: those cells are told together every kGatherMs, so the list
    // repaints a few times a second rather than once an answer (each repaint of a list window
    // costs more here than the answer's own handling). The rows hold the news at once either way.
    ModuleRow& shown = m_rows[static_cast<std::size_t>(index)];
    const bool atOnce = row.state != shown.state || row.stopped != shown.stopped || row.activeAlarms != shown.activeAlarms
                        || row.model != shown.model;
    // Compared in whole seconds, because the cell shows seconds only: 12 345 ms and 12 999 ms both
    // give 12, so no repaint. The sign test is needed because -1/1000 and 500/1000 are both 0.
    const bool timeMoved = row.lastAnswerMs / 1000 != shown.lastAnswerMs / 1000 || (row.lastAnswerMs < 0) != (shown.lastAnswerMs < 0);
    const bool periodMoved = row.periodMs != shown.periodMs;
    shown = row;
    if (atOnce) {
        // The whole row includes time and period; cells already gathered for this row stay queued
        // and are simply reported again later.
        emit dataChanged(this->index(index, 0), this->index(index, ColumnCount - 1));
        return;
    }
    if (!timeMoved && !periodMoved)
        return;
    // A cell is recorded once however many answers move it before the timer fires. It is keyed by
    // address, so tellGathered finds the row again after the list is rebuilt.
    const auto mark = [this](uint8_t address, int column) {
        const Cell cell{address, column};
        if (std::find(m_gathered.begin(), m_gathered.end(), cell) == m_gathered.end())
            m_gathered.push_back(cell);
    };
    if (timeMoved)
        mark(row.address, LastAnswerColumn);
    if (periodMoved)
        mark(row.address, PeriodColumn);
    if (!m_gather.isActive())
        m_gather.start();
}

void ModuleListModel::tellGathered()
{
    // Also cancels the pending timeout when tellGathered is called directly.
    m_gather.stop();
    // Moved out before emitting, so an update() called from a slot during the loop starts a new
    // gathering instead of changing the vector being walked.
    const std::vector<Cell> cells = std::exchange(m_gathered, {});
    for (const Cell& cell : cells) {
        const int r = rowOf(cell.address);
        // Addresses removed since they were marked are skipped.
        if (r >= 0)
            emit dataChanged(index(r, cell.column), index(r, cell.column));
    }
}

int ModuleListModel::rowOf(uint8_t address) const
{
    // A linear search that returns the first row with that address.
    const auto it = std::find_if(m_rows.begin(), m_rows.end(), [address](const ModuleRow& r) { return r.address == address; });
    return it == m_rows.end() ? -1 : static_cast<int>(it - m_rows.begin());
}

ModuleListWindow::ModuleListWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_model(new ModuleListModel(this))
    , m_view(new QTreeView(this))
    , m_addressEdit(new QLineEdit(this))
    , m_editRow(new QWidget(this))
    , m_message(new QLabel(this))
{
    setWindowTitle(tr("模块列表"));
    setObjectName(QStringLiteral("moduleList"));
    m_view->setObjectName(QStringLiteral("modules"));
    m_view->setAccessibleName(tr("模块列表"));
    m_view->setModel(m_model);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->header()->setStretchLastSection(true);

    m_addressEdit->setObjectName(QStringLiteral("addModules"));
    m_addressEdit->setAccessibleName(tr("添加地址"));
    m_addressEdit->setPlaceholderText(tr("地址，例如 1,2,5-8"));
    auto* addButton = new QPushButton(tr("添加"), m_editRow);
    addButton->setObjectName(QStringLiteral("addModulesButton"));
    auto* removeButton = new QPushButton(tr("移除所选"), m_editRow);
    removeButton->setObjectName(QStringLiteral("removeModuleButton"));
    auto* editLayout = new QHBoxLayout(m_editRow);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->addWidget(m_addressEdit, 1);
    editLayout->addWidget(addButton);
    editLayout->addWidget(removeButton);
    m_message->setObjectName(QStringLiteral("moduleListMessage"));
    m_message->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_editRow);
    layout->addWidget(m_message);

    connect(addButton, &QPushButton::clicked, this, &ModuleListWindow::addTyped);
    connect(m_addressEdit, &QLineEdit::returnPressed, this, &ModuleListWindow::addTyped);
    connect(removeButton, &QPushButton::clicked, this, &ModuleListWindow::removeSelected);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Tracks the current row, which both clicks and keyboard moves change; an invalid
                // current index emits nothing.
                if (current.isValid())
                    emit selectedAddressChanged(m_model->row(current.row()).address);
            });
    resize(640, 260);
}

void ModuleListWindow::setAddresses(const std::vector<uint8_t>& addresses, uint8_t selected)
{
    // Blocks currentRowChanged, so rebuilding and reselecting are not reported as a user's choice;
    // callers emit selectedAddressChanged themselves where needed.
    const QSignalBlocker block(m_view->selectionModel());
    m_model->setAddresses(addresses);
    if (addresses.empty())
        return;
    const int row = m_model->rowOf(selected);
    // With no row for `selected` (for example the default 0 when address 0 is not listed), the
    // first row becomes current.
    m_view->setCurrentIndex(m_model->index(row < 0 ? 0 : row, 0));
}

uint8_t ModuleListWindow::selectedAddress() const
{
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid())
        return m_model->rowCount() > 0 ? m_model->row(0).address : 0;
    return m_model->row(current.row()).address;
}

void ModuleListWindow::selectAddress(uint8_t address)
{
    const int row = m_model->rowOf(address);
    if (row >= 0)
        m_view->setCurrentIndex(m_model->index(row, 0));
}

void ModuleListWindow::addAddresses(const std::vector<uint8_t>& addresses)
{
    std::vector<uint8_t> list = m_model->addresses();
    bool added = false;
    for (uint8_t address : addresses) {
        // New addresses go to the end in the given order. Repeats, even within `addresses`, are
        // skipped because `list` grows as it is checked.
        if (std::find(list.begin(), list.end(), address) == list.end()) {
            list.push_back(address);
            added = true;
        }
    }
    if (!added)
        return;
    // Read before the rebuild, which resets the current index, so the same module stays selected.
    const uint8_t selected = selectedAddress();
    setAddresses(list, selected);
    emit addressesEdited(list);
}

void ModuleListWindow::setEditable(bool editable)
{
    m_editRow->setEnabled(editable);
    // An empty text clears an earlier notice.
    showMessage(editable ? QString() : tr("采样时模块列表不能更改；停止后再添加或移除。"));
}

void ModuleListWindow::addTyped()
{
    std::vector<int> parsed;
    std::string why;
    if (!link::parseAddressList(m_addressEdit->text().trimmed().toStdString(), parsed, why)) {
        // The typed text stays in the field so it can be corrected.
        showMessage(tr("地址无效：%1").arg(QString::fromStdString(why)));
        return;
    }
    std::vector<uint8_t> addresses;
    for (int a : parsed)
        addresses.push_back(static_cast<uint8_t>(a));
    showMessage({});
    // Cleared before adding, so the field also empties when every address was listed already and
    // addAddresses does nothing.
    m_addressEdit->clear();
    addAddresses(addresses);
}

void ModuleListWindow::removeSelected()
{
    std::vector<uint8_t> list = m_model->addresses();
    // At least one module must remain, so the last one cannot be removed.
    if (list.size() <= 1) {
        showMessage(tr("至少保留一个模块。"));
        return;
    }
    // The current row's address, or the first row's when no row is current.
    const uint8_t gone = selectedAddress();
    list.erase(std::remove(list.begin(), list.end(), gone), list.end());
    // The first remaining module becomes current. Because setAddresses blocks the signal, it is
    // reported explicitly after addressesEdited.
    setAddresses(list, list.front());
    emit addressesEdited(list);
    emit selectedAddressChanged(list.front());
}

void ModuleListWindow::showMessage(const QString& text) { m_message->setText(text); }

} // namespace velt::windows
