/*
 * Keeps sent and received frames as rows of a table model over a fixed ring, and shows them in a
 * window with pause, clear, copy and save buttons. Frames arrive through addFrame into a pending
 * queue. A single-shot timer, started only while the window is visible and not paused, moves the
 * whole queue into the model in one append. The model maps row r to ring slot (head + r) modulo
 * capacity, so dropping the oldest rows only advances head. Copy and save read rows back through
 * rowText as tab-separated text.
 */
#include "trafficwindow.h"

#include "framedescribe.h"
#include "registers.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace velt {

TrafficModel::TrafficModel(std::size_t capacity, QObject* parent)
    : QAbstractTableModel(parent), m_ring(std::max<std::size_t>(capacity, 1))
{
}

int TrafficModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_count); }

int TrafficModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Row 0 is the oldest frame: with capacity 4 and head 3, row 2 is slot (3 + 2) % 4 = 1. There is
// no bounds check here, so callers keep row below m_count.
const FrameEvent& TrafficModel::frame(int row) const { return m_ring[(m_head + std::size_t(row)) % m_ring.size()]; }

QString TrafficModel::cellText(int row, int column) const
{
    // Out-of-range rows give empty text, so rowText on such a row yields only the separating tabs.
    if (row < 0 || std::size_t(row) >= m_count)
        return {};
    const FrameEvent& f = frame(row);
    switch (column) {
    case TimeColumn:
        return QDateTime::fromMSecsSinceEpoch(f.timeMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    case DirectionColumn:
        return f.direction == FrameDirection::Sent ? tr("发送") : tr("接收");
    case DecodedColumn:
        return describeFrame(f);
    case LatencyColumn:
        // Latency shows only on received frames, and a negative latencyMs leaves the cell empty.
        return f.direction == FrameDirection::Received && f.latencyMs >= 0 ? QStringLiteral("%1 ms").arg(f.latencyMs)
                                                                           : QString();
    case BytesColumn:
        return frameHex(f.bytes);
    default:
        return {};
    }
}

QString TrafficModel::rowText(int row) const
{
    QStringList cells;
    for (int c = 0; c < ColumnCount; ++c)
        cells << cellText(row, c);
    return cells.join(QLatin1Char('\t'));
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= m_count)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::ToolTipRole:
        return index.column() == BytesColumn ? cellText(index.row(), index.column()) : QVariant();
    case Qt::FontRole:
        if (index.column() == BytesColumn)
            return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return {};
    case Qt::ForegroundRole: {
        const FrameEvent& f = frame(index.row());
        // Received frames whose verdict is not Ok get their decoded text in dark red.
        if (index.column() == DecodedColumn && f.direction == FrameDirection::Received && f.verdict != AnswerStatus::Ok)
            return QColor(0xb0, 0x00, 0x00);
        return {};
    }
    case Qt::TextAlignmentRole:
        if (index.column() == LatencyColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and roles other than display go to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn: return tr("时间");
    case DirectionColumn: return tr("方向");
    case DecodedColumn: return tr("解读");
    case LatencyColumn: return tr("延迟");
    case BytesColumn: return tr("字节");
    default: return {};
    }
}

void TrafficModel::append(std::vector<FrameEvent> frames)
{
    if (frames.empty())
        return;
    const std::size_t capacity = m_ring.size();
    // A batch at least as large as the ring replaces it whole. With capacity 4 and 6 frames,
    // frames 2..5 land in slots 0..3, and the view is reset instead of being told about single
    // rows.
    if (frames.size() >= capacity) {
        beginResetModel();
        std::move(frames.end() - std::ptrdiff_t(capacity), frames.end(), m_ring.begin());
        m_head = 0;
        m_count = capacity;
        endResetModel();
        return;
    }
    // Otherwise the overflow leaves from the front first. With capacity 4, 3 rows and 2 new
    // frames, leaving = 1, so row 0 is removed, head advances by 1, and 2 rows remain before rows
    // 2..3 are inserted.
    if (m_count + frames.size() > capacity) {
        const std::size_t leaving = m_count + frames.size() - capacity;
        beginRemoveRows(QModelIndex(), 0, int(leaving) - 1);
        m_head = (m_head + leaving) % capacity;
        m_count -= leaving;
        endRemoveRows();
    }
    // The inserts are announced as one range and written to the slots after the last row, wrapping
    // past the end of the vector.
    beginInsertRows(QModelIndex(), int(m_count), int(m_count + frames.size()) - 1);
    for (FrameEvent& f : frames) {
        m_ring[(m_head + m_count) % capacity] = std::move(f);
        ++m_count;
    }
    endInsertRows();
}

void TrafficModel::clear()
{
    beginResetModel();
    // Overwriting every slot releases the old frames' data as well as resetting the row count.
    for (FrameEvent& f : m_ring)
        f = FrameEvent{};
    m_head = 0;
    m_count = 0;
    endResetModel();
}

TrafficWindow::TrafficWindow(QWidget* parent, std::size_t capacity) : QWidget(parent, Qt::Window)
{
    setWindowTitle(tr("通信监视"));
    setAccessibleName(tr("通信监视"));
    m_model = new TrafficModel(capacity, this);

    m_pauseButton = new QPushButton(tr("暂停"), this);
    m_pauseButton->setObjectName(QStringLiteral("pause"));
    m_pauseButton->setAccessibleName(tr("暂停或继续列表"));
    connect(m_pauseButton, &QPushButton::clicked, this, [this] { setPaused(!m_paused); });
    auto* clearButton = new QPushButton(tr("清除"), this);
    clearButton->setObjectName(QStringLiteral("clear"));
    clearButton->setAccessibleName(tr("清除列表"));
    connect(clearButton, &QPushButton::clicked, this, &TrafficWindow::clear);
    auto* copyButton = new QPushButton(tr("复制"), this);
    copyButton->setObjectName(QStringLiteral("copy"));
    copyButton->setAccessibleName(tr("复制选中的帧"));
    connect(copyButton, &QPushButton::clicked, this, &TrafficWindow::copyToClipboard);
    auto* saveButton = new QPushButton(tr("保存…"), this);
    saveButton->setObjectName(QStringLiteral("save"));
    saveButton->setAccessibleName(tr("保存为文本"));
    connect(saveButton, &QPushButton::clicked, this, &TrafficWindow::saveClicked);
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("count"));
    m_countLabel->setAccessibleName(tr("帧数"));

    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("frames"));
    m_view->setAccessibleName(tr("帧列表"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setWordWrap(false);
    m_view->setAlternatingRowColors(true);
    m_view->verticalHeader()->hide();
    // Fixed row heights: the view never measures 10,000 rows.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    QHeaderView* header = m_view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // Wide enough for the heading and the widest text of each column in either language.
    const QFontMetrics metrics = m_view->fontMetrics();
    const auto fit = [&](int column, const QStringList& texts) {
        int width = metrics.horizontalAdvance(m_model->headerData(column, Qt::Horizontal).toString());
        for (const QString& t : texts)
            width = std::max(width, metrics.horizontalAdvance(t));
        header->resizeSection(column, width + 18);
    };
    fit(TrafficModel::TimeColumn, {QStringLiteral("00:00:00.000")});
    // A received write-coil frame built here gives describeFrame a text whose width sizes the
    // decoded column; only its direction and bytes are filled in.
    FrameEvent sample;
    sample.direction = FrameDirection::Received;
    RequestFrame coilOff;
    buildWriteCoil(coilOff, 1, coil::relay(3), false);
    sample.bytes = QByteArray(reinterpret_cast<const char*>(coilOff.bytes.data()), qsizetype(kFrameLength));
    fit(TrafficModel::DirectionColumn, {TrafficModel::tr("发送"), TrafficModel::tr("接收")});
    fit(TrafficModel::DecodedColumn, {describeFrame(sample)});
    // The bytes column is not fitted: as the last section it stretches.
    fit(TrafficModel::LatencyColumn, {QStringLiteral("9999 ms")});

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pauseButton);
    buttons->addWidget(clearButton);
    buttons->addWidget(copyButton);
    buttons->addWidget(saveButton);
    buttons->addStretch(1);
    buttons->addWidget(m_countLabel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_view, 1);

    // Single-shot, and addFrame starts it only when idle, so frames arriving during the wait join
    // the same batch.
    m_flushTimer = new QTimer(this);
    m_flushTimer->setSingleShot(true);
    connect(m_flushTimer, &QTimer::timeout, this, &TrafficWindow::flush);
    updateCount();
    resize(960, 520);
}

void TrafficWindow::addFrame(const FrameEvent& event)
{
    m_pending.push_back(event);
    // The queue never grows beyond the ring's capacity and drops its oldest frame first, since
    // append would keep only the last capacity frames anyway.
    if (m_pending.size() > m_model->capacity())
        m_pending.pop_front();
    // While hidden or paused, frames only queue. Otherwise the first frame after a flush starts
    // the timer, so the list updates about once per kUpdateMs.
    if (isVisible() && !m_paused && !m_flushTimer->isActive())
        m_flushTimer->start(kUpdateMs);
}

void TrafficWindow::flush()
{
    // While paused, the queue is kept so its frames appear on resuming.
    if (m_pending.empty() || m_paused)
        return;
    QScrollBar* bar = m_view->verticalScrollBar();
    // This is measured before the append, so only a view already scrolled to the bottom follows
    // the new rows, and one showing older rows stays where it is.
    const bool following = bar->value() >= bar->maximum();
    m_model->append(std::vector<FrameEvent>(std::make_move_iterator(m_pending.begin()),
                                            std::make_move_iterator(m_pending.end())));
    m_pending.clear();
    if (following)
        m_view->scrollToBottom();
    updateCount();
}

void TrafficWindow::flushNow()
{
    m_flushTimer->stop();
    flush();
}

void TrafficWindow::setPaused(bool paused)
{
    // Setting the same state again changes neither the button nor the timer.
    if (paused == m_paused)
        return;
    m_paused = paused;
    m_pauseButton->setText(paused ? tr("继续") : tr("暂停"));
    if (paused)
        m_flushTimer->stop();
    else if (isVisible())
        flushNow();
    updateCount();
}

void TrafficWindow::clear()
{
    m_pending.clear();
    m_model->clear();
    updateCount();
}

void TrafficWindow::updateCount()
{
    QString text = tr("%1 帧（最多保留 %2 帧）").arg(m_model->rowCount()).arg(m_model->capacity());
    // While paused, the label also counts the frames waiting in the queue.
    if (m_paused && !m_pending.empty())
        text += tr("，暂停中又收到 %1 帧").arg(m_pending.size());
    m_countLabel->setText(text);
}

QString TrafficWindow::copyText() const
{
    QList<int> rows;
    // selectedRows lists each fully selected row once, and sorting puts the text in table order,
    // oldest first.
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty()) {
        for (int r = 0; r < m_model->rowCount(); ++r)
            rows << r;
    }
    std::sort(rows.begin(), rows.end());
    QString text;
    for (int r : rows)
        text += m_model->rowText(r) + QLatin1Char('\n');
    return text;
}

void TrafficWindow::copyToClipboard() const { QApplication::clipboard()->setText(copyText()); }

bool TrafficWindow::saveText(const QString& path) const
{
    QFile file(path);
    // Text mode lets the platform convert line ends. A file that cannot be opened gives false
    // before anything is written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QStringList heading;
    // The heading line uses the same tab layout as the rows, so the file reads as one table.
    for (int c = 0; c < TrafficModel::ColumnCount; ++c)
        heading << m_model->headerData(c, Qt::Horizontal).toString();
    QString text = heading.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = 0; r < m_model->rowCount(); ++r)
        text += m_model->rowText(r) + QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    // The whole text is encoded first and written in one call, and the result is true only when
    // every byte was written.
    return file.write(bytes) == bytes.size();
}

void TrafficWindow::saveClicked()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("保存为文本"),
        QStringLiteral("traffic-%1.txt").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))),
        tr("文本 (*.txt)"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty())
        saveText(path);
}

void TrafficWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A zero delay flushes frames queued while hidden at the next turn of the event loop. While
    // paused, the queue waits for setPaused(false).
    if (!m_paused)
        m_flushTimer->start(0);
}

void TrafficWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // While hidden, no timer runs and frames only queue.
    m_flushTimer->stop();
}

} // namespace velt
