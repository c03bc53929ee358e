/*
 * Shows the frames a log holds as a live list. TrafficModel presents the log's sequence range from
 * m_first up to m_end as rows, builds each row's texts once into a ring keyed by sequence, and
 * turns the log's movement into row removals, insertions or a reset in sync(). TrafficWindow
 * appends frames to the log, and a single-shot timer gathers them into one flush(), which syncs
 * the model, lays the view out quietly and repaints only the strip that changed, or scrolls the
 * viewport by the rows that left. Pausing keeps a copy of the log in the model and stops sync(),
 * so only a count of new frames moves. FrameDelegate paints cell text from a cache of prepared
 * static texts, and a pane below shows the current frame whole.
 */
#include "windows/listcopy.h"
#include "windows/trafficwindow.h"
#include "windows/placement.h"

#include "monitor/framedescribe.h"
#include "link/registers.h"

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
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace velt::windows {

namespace {

// Carries a row's frame sequence number: the delegate alternates colours and keys its cache by it,
// and showDetail uses it to tell whether the current frame changed.
constexpr int kSequenceRole = Qt::UserRole + 1;


// The bytes column uses it so that hex digits line up column under column.
QFont fixedFont() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

// Paints a cell's text from a laid-out copy kept per frame, column and width: a row shaped once
// stays shaped, however often the list repaints or scrolls. The background, selection and focus
// are the style's, as with the standard delegate.
class FrameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Lets the style draw the cell with its text emptied, then draws the cached static text
    // itself, left or right aligned and centred vertically.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // With no text the style draws only background, selection and focus, and never lays the
        // text out; the text is drawn below from the cache.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        // The option may carry no widget, so the application's style stands in.
        QStyle* style = widget ? widget->style() : QApplication::style();
        const quint64 sequence = index.data(kSequenceRole).toULongLong();
        // Every other frame on the alternate colour, by its number rather than its row: rows that
        // move up as old frames leave keep their colour, so the list can move them as pixels.
        if (sequence & 1)
            painter->fillRect(opt.rect, opt.palette.brush(QPalette::AlternateBase));
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        if (text.isEmpty())
            return;

        // A 3-pixel inset on each side; a column narrower than that leaves no room, and nothing is
        // drawn.
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(3, 0, -3, 0);
        if (area.width() <= 0)
            return;
        const QStaticText& laidOut = cached(sequence, index.column(), text, opt.font, area.width());
        // Selected rows take the highlighted-text colour; others take the model's foreground,
        // which is set only for bad answers in the decoded column, or the palette's text colour.
        const QColor color = opt.state & QStyle::State_Selected
                                 ? opt.palette.color(QPalette::Active, QPalette::HighlightedText)
                                 : (index.data(Qt::ForegroundRole).isValid()
                                        ? index.data(Qt::ForegroundRole).value<QColor>()
                                        : opt.palette.color(QPalette::Text));
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(color);
        const QSizeF size = laidOut.size();
        double x = area.left();
        // Right-aligned columns (address, latency): text 40 pixels wide in an area whose right
        // edge is 99 starts at x = 60.
        if (opt.displayAlignment & Qt::AlignRight)
            x = area.right() + 1 - size.width();
        painter->drawStaticText(QPointF(x, area.top() + (area.height() - size.height()) / 2.0), laidOut);
        painter->restore();
    }

private:
    // One cache slot; the defaults (sequence all ones, column and width -1) match no real lookup,
    // so an unused slot is never a hit.
    struct Entry {
        quint64 sequence = ~quint64(0);
        int column = -1;
        int width = -1;
        QFont font;
        QStaticText text;
    };

    // A direct-mapped cache: the slot comes from sequence times ColumnCount plus column, modulo
    // 512, so neighbouring frames' cells fall into consecutive slots. A hit needs sequence,
    // column, width and font all equal; anything else overwrites the slot.
    const QStaticText& cached(quint64 sequence, int column, const QString& text, const QFont& font, int width) const
    {
        Entry& e = m_cache[std::size_t((sequence * TrafficModel::ColumnCount + quint64(column)) % m_cache.size())];
        if (e.sequence == sequence && e.column == column && e.width == width && e.font == font)
            return e.text;
        e.sequence = sequence;
        e.column = column;
        e.width = width;
        e.font = font;
        const QFontMetrics metrics(font);
        // Cut once, here: the detail pane below the list shows the whole frame.
        const QString shown = metrics.horizontalAdvance(text) <= width ? text : metrics.elidedText(text, Qt::ElideRight, width);
        e.text = QStaticText(shown);
        e.text.setTextFormat(Qt::PlainText);
        e.text.setPerformanceHint(QStaticText::AggressiveCaching);
        // Laid out here with the font and no transform, so drawStaticText only draws.
        e.text.prepare(QTransform(), font);
        return e.text;
    }

    // Mutable because paint() is const; each delegate, and so each view, has its own cache.
    mutable std::array<Entry, 512> m_cache;
};

} // namespace

// The list of frames. Qt's item views lay out and repaint the whole list whenever rows come or
// go; this one, asked to, keeps the picture and is told what moved (TrafficWindow::flush).
class FrameListView : public QTableView {
public:
    using QTableView::QTableView;

    // Lays out the rows now, without the repaint of everything that goes with it.
    void layOutQuietly()
    {
        // The flag sends this one layout through doItemsLayout's quiet branch and is cleared after
        // it, so Qt's own later layouts repaint as usual.
        m_quiet = true;
        executeDelayedItemsLayout();
        m_quiet = false;
    }

    void doItemsLayout() override
    {
        if (!m_quiet) {
            QTableView::doItemsLayout();
            return;
        }
        // With updates disabled the layout schedules no repaint of the whole viewport; flush()
        // decides what gets painted.
        viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
        QTableView::doItemsLayout();
        viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
    }

private:
    bool m_quiet = false;
};

// ---- TrafficModel ----

TrafficModel::TrafficModel(const link::FrameLog* log, QObject* parent)
    : QAbstractTableModel(parent), m_log(log), m_texts(std::make_unique<std::array<RowTexts, kRowCacheSize>>())
{
    // The model starts with no rows at the log's beginning: the first sync() finds nothing shown
    // and takes in every frame the log holds by a reset.
    m_first = m_end = m_log->beginSequence();
}

// One row per sequence in the half-open range from m_first to m_end.
int TrafficModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_end - m_first); }

int TrafficModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Row 0 is sequence m_first; rows map to sequences, not to fixed frames.
link::FrameEvent TrafficModel::frame(int row) const { return source().frame(m_first + quint64(row)); }

// A row's texts live in a ring of kRowCacheSize slots chosen by sequence modulo the size; a miss
// builds all of the row's cells at once, so later columns of the same row are hits.
QString TrafficModel::cellText(int row, int column) const
{
    if (row < 0 || quint64(row) >= m_end - m_first || column < 0 || column >= ColumnCount)
        return {};
    const quint64 sequence = m_first + quint64(row);
    RowTexts& texts = (*m_texts)[std::size_t(sequence % kRowCacheSize)];
    if (texts.sequence != sequence) {
        const link::FrameEvent f = source().frame(sequence);
        // A frame that has left the source gives empty text and is not cached, so its slot keeps
        // what it held.
        if (!source().holds(sequence))
            return {};
        texts.sequence = sequence;
        // Time of day only; rowText adds the date when saving.
        texts.cells[TimeColumn] = QDateTime::fromMSecsSinceEpoch(f.timeMs).toString(QStringLiteral("HH:mm:ss.zzz"));
        texts.cells[DirectionColumn] = f.direction == link::FrameDirection::Sent ? tr("发送") : tr("接收");
        // A negative address means the frame has none to show.
        const int address = monitor::frameAddress(f);
        texts.cells[AddressColumn] = address >= 0 ? QString::number(address) : QString();
        texts.cells[DecodedColumn] = monitor::describeFrame(f);
        // Latency only on received frames with a measured value; a negative value means none.
        texts.cells[LatencyColumn] = f.direction == link::FrameDirection::Received && f.latencyMs >= 0
                                         ? QStringLiteral("%1 ms").arg(f.latencyMs)
                                         : QString();
        // Over Modbus TCP the bytes as they went on the network, marked so: the RTU frame's CRC
        // never did.
        texts.cells[BytesColumn] = f.networkBytes.isEmpty() ? monitor::frameHex(f.bytes)
                                                            : tr("TCP: %1").arg(monitor::frameHex(f.networkBytes));
    }
    // The column was checked against ColumnCount at the top.
    return texts.cells[std::size_t(column)];
}

// Cells joined by tabs. Dated, the time cell is rebuilt with the date, but only when the frame
// still gave one.
QString TrafficModel::rowText(int row, bool dated) const
{
    QStringList cells;
    for (int c = 0; c < ColumnCount; ++c)
        cells << cellText(row, c);
    if (dated && !cells[TimeColumn].isEmpty())
        cells[TimeColumn] = QDateTime::fromMSecsSinceEpoch(frame(row).timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return cells.join(QLatin1Char('\t'));
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const
{
    // A view may still ask about rows past m_end; they give nothing.
    if (!index.isValid() || quint64(index.row()) >= m_end - m_first)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case kSequenceRole:
        // The sequence rather than the row, so the value stays with its frame as rows shift.
        return m_first + quint64(index.row());
    case Qt::FontRole:
        if (index.column() == BytesColumn)
            return fixedFont();
        return {};
    case Qt::ForegroundRole: {
        if (index.column() != DecodedColumn)
            return {};
        const link::FrameEvent f = frame(index.row());
        // Received answers whose verdict is not Ok show their decoded text in dark red.
        if (f.direction == link::FrameDirection::Received && f.verdict != link::AnswerStatus::Ok)
            return QColor(0xb0, 0x00, 0x00);
        return {};
    }
    case Qt::TextAlignmentRole:
        if (index.column() == LatencyColumn || index.column() == AddressColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

// Only horizontal display headings are the model's own; everything else goes to the base class.
QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn: return tr("时间");
    case DirectionColumn: return tr("方向");
    case AddressColumn: return tr("地址");
    case DecodedColumn: return tr("解读");
    case LatencyColumn: return tr("延迟");
    case BytesColumn: return tr("字节");
    default: return {};
    }
}

// Returns true only when it reset the model; while frozen it changes nothing and returns false.
// Otherwise rows leave at the top and arrive at the foot as the log moved.
bool TrafficModel::sync()
{
    if (m_frozen)
        return false;
    const link::FrameLog& log = *m_log;
    // Shown 100 to 150 while the log now holds 160 to 170: none of the shown rows survive, so the
    // model is reset to 160 to 170.
    if (log.beginSequence() >= m_end) {
        // Everything shown has left the log (cleared, or more new frames than it holds).
        if (m_end == m_first && log.size() == 0) {
            m_first = m_end = log.beginSequence();
            return false;
        }
        beginResetModel();
        m_first = log.beginSequence();
        m_end = log.endSequence();
        endResetModel();
        return true;
    }
    // Shown 100 to 150, log 105 to 160: rows 0 to 4 are removed and m_first becomes 105; then rows
    // 45 to 54 are inserted. Removal comes first, so the inserted rows are counted from the new
    // m_first.
    if (log.beginSequence() > m_first) {
        beginRemoveRows(QModelIndex(), 0, int(log.beginSequence() - m_first) - 1);
        m_first = log.beginSequence();
        endRemoveRows();
    }
    if (log.endSequence() > m_end) {
        beginInsertRows(QModelIndex(), int(m_end - m_first), int(log.endSequence() - m_first) - 1);
        m_end = log.endSequence();
        endInsertRows();
    }
    return false;
}

void TrafficModel::setFrozen(bool frozen)
{
    // The model counts as frozen exactly while it holds a copy.
    if (frozen == bool(m_frozen))
        return;
    if (frozen) {
        // The rows shown stay readable while the log moves on.
        m_frozen = std::make_unique<link::FrameLog>(*m_log);
        return;
    }
    // The next sync() takes in what came meanwhile.
    m_frozen.reset();
}

// Frames the log holds beyond the shown range; frames that already left the log do not count.
// m_end 150 with the log at 160 to 200 gives from = 160 and 40 pending.
std::size_t TrafficModel::pendingCount() const
{
    const quint64 from = std::max(m_end, m_log->beginSequence());
    return m_log->endSequence() > from ? std::size_t(m_log->endSequence() - from) : 0;
}

// ---- TrafficWindow ----

TrafficWindow::TrafficWindow(QWidget* parent, std::size_t capacity)
    : QWidget(parent, Qt::Window), m_ownLog(std::make_unique<link::FrameLog>(capacity)), m_log(m_ownLog.get())
{
    build();
}

// The window keeps this log pointer and appends to it for as long as it lives.
TrafficWindow::TrafficWindow(link::FrameLog* log, QWidget* parent) : QWidget(parent, Qt::Window), m_log(log) { build(); }

TrafficWindow::~TrafficWindow() = default;

QTableView* TrafficWindow::view() const { return m_view; }

TrafficModel::~TrafficModel() = default;

void TrafficWindow::build()
{
    setWindowTitle(tr("通信监视"));
    setAccessibleName(tr("通信监视"));
    // The model is made first; the view and the column fitting below read from it.
    m_model = new TrafficModel(m_log, this);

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

    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_view = new FrameListView(splitter);
    m_view->setObjectName(QStringLiteral("frames"));
    m_view->setAccessibleName(tr("帧列表"));
    m_view->setModel(m_model);
    // The delegate is parented to the view and lives as long as it.
    m_view->setItemDelegate(new FrameDelegate(m_view));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setWordWrap(false);
    // The standard alternation would follow rows, which shift as frames leave.
    m_view->setAlternatingRowColors(false); // the delegate alternates by frame
    m_view->verticalHeader()->hide();
    // Fixed row heights: the view never measures 10,000 rows.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // flush() also takes this height as every row's pixel height when it scrolls or repaints
    // strips.
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    QHeaderView* header = m_view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // Wide enough for the heading and the widest text of each column in either language; the
    // decoded line gets room for a write, longer lines end in "…" and show whole below.
    const QFontMetrics metrics = m_view->fontMetrics();
    // A column gets the widest of its heading and the sample texts, plus 18 pixels.
    const auto fit = [&](int column, const QStringList& texts) {
        int width = metrics.horizontalAdvance(m_model->headerData(column, Qt::Horizontal).toString());
        for (const QString& t : texts)
            width = std::max(width, metrics.horizontalAdvance(t));
        header->resizeSection(column, width + 18);
    };
    fit(TrafficModel::TimeColumn, {QStringLiteral("00:00:00.000")});
    // A received write-coil frame serves as the decoded column's sample of a write.
    link::FrameEvent sample;
    sample.direction = link::FrameDirection::Received;
    link::RequestFrame coilOff;
    link::buildWriteCoil(coilOff, 1, link::coil::relay(3), false);
    // Copies kFrameLength bytes of the built request into the sample's bytes.
    sample.bytes = QByteArray(reinterpret_cast<const char*>(coilOff.bytes.data()), qsizetype(link::kFrameLength));
    fit(TrafficModel::DirectionColumn, {TrafficModel::tr("发送"), TrafficModel::tr("接收")});
    fit(TrafficModel::AddressColumn, {QStringLiteral("247")});
    fit(TrafficModel::DecodedColumn, {monitor::describeFrame(sample), QStringLiteral("29=-1234 30=-1234 31=-1234 32=-1234")});
    fit(TrafficModel::LatencyColumn, {QStringLiteral("9999 ms")});

    m_detail = new QPlainTextEdit(splitter);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->setAccessibleName(tr("选中帧的全部内容"));
    m_detail->setReadOnly(true);
    m_detail->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_detail->setPlaceholderText(tr("选择一帧，这里显示它的全部内容"));
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    // Follows the current row; showDetail returns early while the current frame stays the same.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TrafficWindow::showDetail);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pauseButton);
    buttons->addWidget(clearButton);
    buttons->addWidget(copyButton);
    buttons->addWidget(saveButton);
    buttons->addStretch(1);
    buttons->addWidget(m_countLabel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(splitter, 1);

    // Single-shot: addFrame starts it only when it is not already running, so every frame that
    // comes within kUpdateMs is taken in by one flush().
    m_flushTimer = new QTimer(this);
    m_flushTimer->setSingleShot(true);
    connect(m_flushTimer, &QTimer::timeout, this, &TrafficWindow::flush);
    updateCount();
    resize(1000, 600);
    splitter->setSizes({460, 120});
}

// Every frame goes into the log, even while hidden or paused; a hidden window sets no timer and
// catches up when shown.
void TrafficWindow::addFrame(const link::FrameEvent& event)
{
    m_log->append(event);
    // Paused, the update only counts what came meanwhile.
    if (isVisible() && !m_flushTimer->isActive())
        m_flushTimer->start(kUpdateMs);
}

void TrafficWindow::flush()
{
    if (m_paused) {
        updateCount();
        return;
    }
    // Nothing new and every logged frame already a row: nothing to paint.
    if (m_model->pendingCount() == 0 && std::size_t(m_model->rowCount()) == m_log->size())
        return;
    // Only what changed is painted: in a list not yet full the new rows, and once old frames
    // leave at the top (the log is full: the steady state), the rows shown move up as pixels and
    // the new ones are painted at the foot. A reset, a list scrolled back, and a list that grows
    // past its window (Qt's own scroll then) are painted anew.
    QScrollBar* bar = m_view->verticalScrollBar();
    QWidget* viewport = m_view->viewport();
    // A frame the user selected and is looking at stays where it is: the list stops following
    // the newest frames until the selection is scrolled out of view or cleared.
    const QModelIndex current = m_view->currentIndex();
    // Holding needs a current index that is selected and at least partly inside the viewport.
    const bool holding = current.isValid() && m_view->selectionModel()->isSelected(current)
                         && m_view->visualRect(current).intersects(viewport->rect());
    // Following means the scroll bar was at its end before the new rows came.
    const bool following = !holding && bar->value() >= bar->maximum();
    const int valueBefore = bar->value();
    const quint64 firstBefore = m_model->firstSequence();
    const int rowsBefore = m_model->rowCount();
    const bool reset = m_model->sync();
    // Laid out now so the scroll bar's range covers the new rows before scrollToBottom and the
    // comparisons below.
    m_view->layOutQuietly();
    const quint64 removed = m_model->firstSequence() - firstBefore;
    const int rowHeight = m_view->verticalHeader()->defaultSectionSize();
    if (following)
        m_view->scrollToBottom();
    if (holding && !reset && removed > 0) {
        // The frames above it left the log: the rows shown move up, the view goes with them.
        const int step = m_view->verticalScrollMode() == QAbstractItemView::ScrollPerPixel ? rowHeight : 1;
        bar->setValue(std::max(0, valueBefore - int(removed) * step));
    }
    // A reset, or a list not following the newest frames, is repainted whole.
    if (reset || !following) {
        viewport->update();
    } else {
        // scrollToBottom moved the bar, so Qt scrolled the list and it is repainted whole.
        const bool scrolled = bar->value() != valueBefore;
        if (scrolled)
            viewport->update();
        else if (removed > 0)
            viewport->scroll(0, -int(removed) * rowHeight);
        else if (m_model->rowCount() > rowsBefore)
            viewport->update(QRect(0, m_view->rowViewportPosition(rowsBefore), viewport->width(),
                                   (m_model->rowCount() - rowsBefore) * rowHeight));
    }
    updateCount();
}

// Stops a pending timer so the same frames are not flushed twice.
void TrafficWindow::flushNow()
{
    m_flushTimer->stop();
    flush();
}

void TrafficWindow::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    m_pauseButton->setText(paused ? tr("继续") : tr("暂停"));
    // Frozen before any flush; unfreezing lets the flush below take in what came meanwhile.
    m_model->setFrozen(paused);
    if (!paused && isVisible())
        flushNow();
    updateCount();
}

// The model is unfrozen so that sync() sees the cleared log, then frozen again on it if paused.
void TrafficWindow::clear()
{
    m_log->clear();
    m_model->setFrozen(false);
    m_model->sync();
    if (m_paused)
        m_model->setFrozen(true);
    // Refreshes the pane for whatever is current after the sync.
    showDetail();
    updateCount();
}

void TrafficWindow::updateCount()
{
    QString text = tr("%1 帧（最多保留 %2 帧）").arg(m_model->rowCount()).arg(m_model->capacity());
    // Only while paused is the number of frames waiting shown.
    if (m_paused && m_model->pendingCount() > 0)
        text += tr("，暂停中又收到 %1 帧").arg(m_model->pendingCount());
    m_countLabel->setText(text);
}

void TrafficWindow::showDetail()
{
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid()) {
        // All ones matches no frame, so the next selection always fills the pane.
        m_detailSequence = ~quint64(0);
        m_detail->clear();
        return;
    }
    const quint64 sequence = current.data(kSequenceRole).toULongLong();
    if (sequence == m_detailSequence)
        return;
    m_detailSequence = sequence;
    const int row = current.row();
    const link::FrameEvent f = m_model->frame(row);
    QStringList lines;
    QString head = m_model->cellText(row, TrafficModel::TimeColumn) + QLatin1String("  ")
                   + m_model->cellText(row, TrafficModel::DirectionColumn);
    const QString address = m_model->cellText(row, TrafficModel::AddressColumn);
    if (!address.isEmpty())
        head += QLatin1String("  ") + tr("地址 %1").arg(address);
    const QString latency = m_model->cellText(row, TrafficModel::LatencyColumn);
    if (!latency.isEmpty())
        head += QLatin1String("  ") + tr("延迟 %1").arg(latency);
    lines << head << m_model->cellText(row, TrafficModel::DecodedColumn);
    // For Modbus TCP the network bytes are shown instead of the RTU frame's bytes.
    if (!f.networkBytes.isEmpty())
        lines << tr("%1 字节（Modbus TCP，网络上的字节：MBAP 报头与 PDU）:").arg(f.networkBytes.size())
              << monitor::frameHexBlock(f.networkBytes);
    else if (!f.bytes.isEmpty())
        lines << tr("%1 字节:").arg(f.bytes.size()) << monitor::frameHexBlock(f.bytes);
    m_detail->setPlainText(lines.join(QLatin1Char('\n')));
}

QString TrafficWindow::copyText() const
{
    // Rows copied with their time-of-day texts, as rowText gives them undated.
    return copiedRows(m_view, m_model->rowCount(), [this](int r) { return m_model->rowText(r); });
}

void TrafficWindow::copyToClipboard() const { QApplication::clipboard()->setText(copyText()); }

// A heading line and every row with the full date; false when the file cannot be opened or not
// every byte is written.
bool TrafficWindow::saveText(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QStringList heading;
    for (int c = 0; c < TrafficModel::ColumnCount; ++c)
        heading << m_model->headerData(c, Qt::Horizontal).toString();
    QString text = heading.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = 0; r < m_model->rowCount(); ++r)
        text += m_model->rowText(r, true) + QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size();
}

void TrafficWindow::saveClicked()
{
    // Suggests a file name stamped with the current date and time.
    const QString path = QFileDialog::getSaveFileName(
        this, tr("保存为文本"),
        QStringLiteral("traffic-%1.txt").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))),
        tr("文本 (*.txt)"));
    if (!path.isEmpty())
        saveText(path);
}

void TrafficWindow::showEvent(QShowEvent* event)
{
    // The first time it opens, beside the main window rather than over its lists.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        placeBesideMainWindow(this);
    }
    QWidget::showEvent(event);
    // A zero delay so the list catches up, after showing, with frames that came while it was
    // hidden.
    m_flushTimer->start(0);
}

void TrafficWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden window flushes nothing; addFrame will not restart the timer until the window is
    // visible again.
    m_flushTimer->stop();
}

} // namespace velt::windows
