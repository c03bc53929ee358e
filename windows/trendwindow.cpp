/*
 * Draws a module's trend as two Qt Charts panes, temperatures above and analog values below, over
 * a TrendRecord: a live one fed by addSample, or one read from a recording file for a look back. A
 * sample marks the window dirty and starts a single-shot redraw timer. redraw() queries the
 * record's history for both panes in one event-loop turn, and applyStep() then applies each pane
 * in a turn of its own: it moves the queried segments into m_plotted, places the limit lines, sets
 * the axes and merges the alarm shading. CurveLayer paints m_plotted with gaps left where a
 * segment ends, and the readout and markers read the same data back. A recording is read on a
 * worker thread and opens in a new TrendWindow of its own.
 */
#include "windows/trendwindow.h"

#include "monitor/recorder.h"
#include "monitor/recordingreader.h"
#include "windows/dialogbuilder.h"
#include "windows/placement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QImage>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <functional>
#include <limits>

namespace velt::windows {

namespace {

// All times here are milliseconds since the epoch, so a minute is 60 000 of them.
constexpr qint64 kMinute = 60'000;
// A redraw lays out both charts' axes (Qt Charts makes each label a small rich-text document) and
// paints both charts whole, about 8 ms of CPU with the window on an X server: the charts move on
// once per three pixels of time and at most every 2 s.
constexpr double kRedrawColumns = 3.0;
// redrawIntervalMs() clamps to these bounds. With a 900-pixel plot: a 10-minute span gives 3 × 600
// 000 / 900 = 2000 ms; one minute gives 200, raised to 2000; one hour gives 12 000, cut to 5000.
constexpr int kMinRedrawMs = 2000;
constexpr int kMaxRedrawMs = 5000;

// Temperature hues are spread evenly over the circle by channel index, odd channels turned a
// further 180°, and the brightness alternates in pairs (channel % 4 of 0 or 1 bright, 2 or 3
// darker). Analog channels take a fixed table entry by their 0-based analog index.
QColor channelColor(int channel)
{
    if (monitor::isTemperatureChannel(channel)) {
        // Neighbouring channels differ in hue and in brightness.
        return QColor::fromHsv((channel * 360 / link::kTempChannels + (channel % 2) * 180) % 360, 220,
                               channel % 4 < 2 ? 215 : 150);
    }
    // The analog index must stay below kAnalogChannels for the table read below.
    const int a = channel - link::kTempChannels;
    static const QColor colors[link::kAnalogChannels] = {
        QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c), QColor(0x94, 0x67, 0xbd),
        QColor(0xff, 0x7f, 0x0e), QColor(0x8c, 0x56, 0x4b), QColor(0x17, 0xbe, 0xcf), QColor(0x7f, 0x7f, 0x7f),
    };
    return colors[a];
}

// A solid 12 × 12 square, the icon of a channel's check box, so that the list works as the charts'
// legend.
QPixmap swatch(const QColor& color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    return pixmap;
}

// A cosmetic pen keeps its 1.5-pixel width on screen whatever scale the chart's transform applies.
QPen warningPen()
{
    QPen pen(Qt::black, 1.5, Qt::DashLine);
    pen.setCosmetic(true);
    return pen;
}

// The same dash as the common warning line, but thinner and in the channel's own colour.
QPen limitPen(const QColor& color)
{
    QPen pen(color, 1.2, Qt::DashLine);
    pen.setCosmetic(true);
    return pen;
}

// A short sample of a line's pen, for the key under the channel list.
QPixmap penSample(const QPen& pen)
{
    // Transparent, so that the key shows only the line, drawn across the middle row.
    QPixmap pixmap(28, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(pen);
    painter.drawLine(1, 6, 27, 6);
    return pixmap;
}

// An alarm period's shade: high red, low blue, an invalid sensor grey, as the main window's cells.
QColor shadeColor(monitor::AlarmKind kind)
{
    // Low alpha so that the curves stay readable over the shade; every kind not named (the high
    // alarms among them) falls to the red.
    switch (kind) {
    case monitor::AlarmKind::AnalogLow: return QColor(0, 70, 230, 38);
    case monitor::AlarmKind::SensorInvalid: return QColor(110, 110, 110, 45);
    default: return QColor(230, 0, 0, 38);
    }
}

// Trend channels number temperatures first, then analogs, so analog index 2 becomes kTempChannels
// + 2.
int trendChannelOf(const monitor::AlarmChannel& channel) { return channel.analog ? link::kTempChannels + channel.index : channel.index; }

// One-based for the user: channel 0 is "T1", channel kTempChannels is "A1".
QString shortName(int channel)
{
    return monitor::isTemperatureChannel(channel) ? QStringLiteral("T%1").arg(channel + 1)
                                         : QStringLiteral("A%1").arg(channel - link::kTempChannels + 1);
}

// Temperatures with one decimal and the degree sign; analog values with three decimals and no
// unit.
QString valueText(int channel, double value)
{
    return monitor::isTemperatureChannel(channel) ? QString::number(value, 'f', 1) + QStringLiteral("℃")
                                         : QString::number(value, 'f', 3);
}

// An explicit sign for differences between markers: 0.5 on an analog channel reads "+0.500".
QString signedValueText(int channel, double value)
{
    return (value >= 0 ? QStringLiteral("+") : QString()) + valueText(channel, value);
}

// One chooser shared by every window; while it is empty, openRecordingClicked() shows a file
// dialog instead.
std::function<QString(QWidget*)>& recordingChooser()
{
    static std::function<QString(QWidget*)> chooser;
    return chooser;
}

// All yields 0 because its width comes from the history itself; query() and redrawIntervalMs()
// handle it apart. The final return covers a value outside the enum.
qint64 spanMs(TrendWindow::Span span)
{
    switch (span) {
    case TrendWindow::Span::OneMinute: return kMinute;
    case TrendWindow::Span::TenMinutes: return 10 * kMinute;
    case TrendWindow::Span::OneHour: return 60 * kMinute;
    case TrendWindow::Span::All: return 0;
    }
    return 0;
}

} // namespace

namespace trend {

// The lines of a chart's channels, drawn straight over its plot area. Qt Charts' own line series
// joins every point to the next and drops NaN, so it cannot leave a gap for a time-out; this layer
// draws each gap-free segment as its own polyline. Axes, grid, legend, zoom and the limit lines
// stay Qt Charts'.
class CurveLayer : public QGraphicsItem {
public:
    // A curve points into the window's m_plotted rather than holding points, so the layer always
    // paints whatever applyPane last moved there.
    struct Curve {
        const std::vector<monitor::TrendSegment>* segments;
        QPen pen;
        bool visible = true;
    };

    // Parented to the chart, so it lives in the chart's scene and goes with it.
    CurveLayer(QChart* chart, QDateTimeAxis* x, QValueAxis* y) : QGraphicsItem(chart), m_chart(chart), m_x(x), m_y(y)
    {
        setZValue(5); // over the grid and the plot background
        // Without this flag Qt would skip paint() for the item.
        setFlag(ItemHasNoContents, false);
    }

    std::vector<Curve> curves;
    std::vector<monitor::AlarmPeriod> shaded;       // the shown channels' periods
    std::vector<monitor::AlarmPeriod> bands;        // what is drawn under the curves: their union per kind
    std::optional<qint64> pointer;         // a thin line where the pointer is
    // Times of the two markers, each drawn as a solid line labelled with its number.
    std::optional<qint64> marker1, marker2;

    // boundingRect() follows the plot area, so the scene must be told before that area changes or
    // it keeps the old extent.
    void areaChanged()
    {
        prepareGeometryChange();
        update();
    }

    QRectF boundingRect() const override { return m_chart->plotArea(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        // Time maps linearly onto x and value onto y, inverted because screen y grows downwards.
        // With a 600-pixel width over 60 000 ms, sx is 0.01 and a point 30 000 ms after x0 lands
        // 300 pixels from the left edge.
        const QRectF area = m_chart->plotArea();
        const double x0 = double(m_x->min().toMSecsSinceEpoch());
        const double x1 = double(m_x->max().toMSecsSinceEpoch());
        const double y0 = m_y->min();
        const double y1 = m_y->max();
        // A zero-size area or a collapsed axis range would make sx or sy infinite.
        if (area.isEmpty() || x1 <= x0 || y1 <= y0)
            return;
        const double sx = area.width() / (x1 - x0);
        const double sy = area.height() / (y1 - y0);
        painter->save();
        // Points the query returned just outside the range, and bands reaching past it, must not
        // spill over the axes.
        painter->setClipRect(area);
        const auto xOf = [&](qint64 ms) { return area.left() + (double(ms) - x0) * sx; };
        // Bands are clipped to the area and given at least one pixel, so that a brief alarm still
        // shows.
        for (const monitor::AlarmPeriod& p : bands) {
            const double left = std::max(area.left(), xOf(p.fromMs));
            const double right = std::min(area.right(), xOf(p.toMs));
            painter->fillRect(QRectF(left, area.top(), std::max(1.0, right - left), area.height()), shadeColor(p.kind));
        }
        painter->setRenderHint(QPainter::Antialiasing, true);
        // One polygon reused for every segment, resized instead of reallocated.
        QPolygonF polyline;
        for (const Curve& curve : curves) {
            if (!curve.visible)
                continue;
            painter->setPen(curve.pen);
            for (const monitor::TrendSegment& segment : *curve.segments) {
                // Each segment is its own polyline, so the space between two segments stays empty.
                polyline.resize(qsizetype(segment.size()));
                for (std::size_t i = 0; i < segment.size(); ++i)
                    polyline[qsizetype(i)] = QPointF(area.left() + (double(segment[i].timeMs) - x0) * sx,
                                                     area.bottom() - (segment[i].value - y0) * sy);
                if (polyline.size() == 1) {
                    // A lone value between two gaps: a dot, so that it is not lost.
                    QPen dot = curve.pen;
                    dot.setWidthF(3);
                    dot.setCapStyle(Qt::RoundCap);
                    painter->setPen(dot);
                    painter->drawPoint(polyline[0]);
                    // Back to the curve's pen for the next segment.
                    painter->setPen(curve.pen);
                } else {
                    painter->drawPolyline(polyline);
                }
            }
        }
        // The pointer and marker lines are straight verticals and look sharper without
        // antialiasing.
        painter->setRenderHint(QPainter::Antialiasing, false);
        if (pointer) {
            QPen pen(QColor(90, 90, 90), 1, Qt::DotLine);
            pen.setCosmetic(true);
            painter->setPen(pen);
            painter->drawLine(QPointF(xOf(*pointer), area.top()), QPointF(xOf(*pointer), area.bottom()));
        }
        // n counts both slots, so the second marker is labelled 2 even when the first is not set.
        int n = 1;
        for (const std::optional<qint64>& m : {marker1, marker2}) {
            if (m) {
                QPen pen(QColor(20, 20, 20), 1.5);
                pen.setCosmetic(true);
                painter->setPen(pen);
                const double x = xOf(*m);
                painter->drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
                painter->drawText(QPointF(x + 3, area.top() + 12), QString::number(n));
            }
            ++n;
        }
        painter->restore();
    }

private:
    QChart* m_chart;
    QDateTimeAxis* m_x;
    QValueAxis* m_y;
};

// One chart: a time axis, a value axis, the channels' lines, and limit lines.
class ChartPane {
public:
    // plotted is the window's array and must outlive the pane, because the curves keep pointers
    // into it. The pane's channels are firstChannel up to firstChannel + channelCount.
    ChartPane(const QString& accessibleName, const QString& valueTitle, int firstChannel, int channelCount,
              std::array<std::vector<monitor::TrendSegment>, monitor::kTrendChannels>& plotted, QWidget* parent)
        : m_first(firstChannel), m_count(channelCount)
    {
        chart = new QChart;
        chart->setMargins(QMargins(4, 4, 4, 4));
        chart->setBackgroundRoundness(0);
        chart->setDropShadowEnabled(false);
        // The window's channel list, with each channel's colour, is the legend.
        chart->legend()->hide();
        x = new QDateTimeAxis;
        // Seven ticks: six intervals across the shown time.
        x->setTickCount(7);
        y = new QValueAxis;
        y->setTitleText(valueTitle);
        // Only until the first setRange(), which chooses decimals to suit the step.
        y->setLabelFormat(QStringLiteral("%.1f"));
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);

        // Made after the axes are attached, since it reads their ranges on every paint.
        layer = new CurveLayer(chart, x, y);
        for (int c = firstChannel; c < firstChannel + channelCount; ++c) {
            QPen pen(channelColor(c), 1.0);
            pen.setCosmetic(true);
            pen.setJoinStyle(Qt::RoundJoin);
            layer->curves.push_back({&plotted[std::size_t(c)], pen, true});
        }

        // The view takes the chart over; the pane only keeps pointers to it.
        view = new QChartView(chart, parent);
        // Grid, axes, background and the straight limit lines need no antialiasing, and it made
        // every grid line a stroked path: only the curves (CurveLayer) are drawn antialiased.
        view->setRenderHint(QPainter::Antialiasing, false);
        // A drag zooms time only; the value axis is always set by the window from the data.
        view->setRubberBand(QChartView::HorizontalRubberBand);
        view->setAccessibleName(accessibleName);
        view->setMinimumSize(480, 220);

        QObject::connect(chart, &QChart::plotAreaChanged, view, [this] { layer->areaChanged(); });
        // Both the rubber band and right-click zoom-out arrive here. m_settingRange separates them
        // from setRange()'s own changes, so only a user's zoom reaches onUserZoom.
        QObject::connect(x, &QDateTimeAxis::rangeChanged, view, [this](const QDateTime& from, const QDateTime& to) {
            layer->update();
            if (!m_settingRange && onUserZoom)
                onUserZoom(from.toMSecsSinceEpoch(), to.toMSecsSinceEpoch());
        });
        QObject::connect(y, &QValueAxis::rangeChanged, view, [this] { layer->update(); });
    }

    // A dashed line across the chart.
    QLineSeries* addLimitLine(const QPen& pen)
    {
        // Hidden until applyPane() gives it a value; an unplaced line then reads as absent through
        // lineValue().
        auto* series = new QLineSeries;
        series->setPen(pen);
        attach(series);
        series->setVisible(false);
        return series;
    }

    // Channels outside this pane's range are ignored, so the caller need not know which pane holds
    // a channel.
    void setChannelVisible(int channel, bool visible)
    {
        const int i = channel - m_first;
        if (i < 0 || i >= m_count)
            return;
        layer->curves[std::size_t(i)].visible = visible;
        layer->update();
    }

    // Low 20.3, high 27.8: rough 1.25, magnitude 1, and 2 is the first factor at least 1.25, so
    // the step is 2; the axis runs 20 to 28 with 5 ticks and one decimal. Low 0, high 14: rough
    // 2.33 gives step 2.5, axis 0 to 15 with 7 ticks, and the 2.5 step adds a decimal so that 2.5
    // and 7.5 show. A step of 0.002 gives three decimals.
    void setRange(qint64 fromMs, qint64 toMs, double low, double high)
    {
        // Set around x->setRange() so that the rangeChanged signal it raises is not taken for a
        // user zoom.
        m_settingRange = true;
        x->setRange(QDateTime::fromMSecsSinceEpoch(fromMs), QDateTime::fromMSecsSinceEpoch(toMs));
        // Round ticks, at most six intervals.
        const double rough = (high - low) / 6;
        const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
        // The fallback when rough lies above five times the magnitude, for example rough 7 gives
        // step 10.
        double step = magnitude * 10;
        for (double f : {1.0, 2.0, 2.5, 5.0}) {
            if (magnitude * f >= rough) {
                step = magnitude * f;
                break;
            }
        }
        const double first = std::floor(low / step) * step;
        const double last = std::ceil(high / step) * step;
        y->setRange(first, last);
        y->setTickCount(int(std::lround((last - first) / step)) + 1);
        // At least one decimal: with one-digit labels ("4".."8") Qt Charts has too little room
        // beside them and cuts the axis title, the unit, down to "…".
        const int decimals = std::clamp(int(-std::floor(std::log10(step) + 1e-9)) + (step / magnitude == 2.5 ? 1 : 0), 1, 3);
        y->setLabelFormat(QStringLiteral("%.") + QString::number(decimals) + QStringLiteral("f"));
        m_settingRange = false;
        layer->update();
    }

    QChart* chart = nullptr;
    QChartView* view = nullptr;
    QDateTimeAxis* x = nullptr;
    QValueAxis* y = nullptr;
    CurveLayer* layer = nullptr;
    // Limit lines: the warning temperature, or each analog channel's upper and lower limit.
    QLineSeries* warning = nullptr;
    // Indexed by temperature channel; upper and lower below are indexed by analog channel.
    // buildControls() fills all of them.
    std::vector<QLineSeries*> channelWarning; // each temperature channel's own
    std::vector<QLineSeries*> upper;
    std::vector<QLineSeries*> lower;
    // Given the range the user zoomed to; the window sets it to userZoomed().
    std::function<void(qint64, qint64)> onUserZoom;
    int extraLeft = 0;   // added to the left margin so that both charts' time axes line up
    int naturalLeft = 0; // where the plot area would start without it, as the last layout found

private:
    // A series must be in the chart before it can attach to the chart's axes.
    void attach(QLineSeries* series)
    {
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    }

    // First channel and count, against which setChannelVisible() checks membership.
    int m_first;
    int m_count;
    bool m_settingRange = false;
};

} // namespace trend

// With a record given, the window draws that one (kept by the caller); otherwise it makes one of
// its own. m_baseRecord remembers which, for setModuleSource() to return to.
TrendWindow::TrendWindow(QWidget* parent, monitor::TrendRecord* record)
    : QWidget(parent, Qt::Window), m_ownRecord(record ? nullptr : std::make_unique<monitor::TrendRecord>()),
      m_record(record ? record : m_ownRecord.get()), m_baseRecord(m_record)
{
    setWindowTitle(tr("趋势图"));
    setAccessibleName(tr("趋势图"));
    // Every channel is shown at first.
    m_visible.fill(true);
    // Single-shot and started only when idle (scheduleRedraw), so a burst of samples costs one
    // redraw per interval.
    m_redrawTimer = new QTimer(this);
    m_redrawTimer->setSingleShot(true);
    connect(m_redrawTimer, &QTimer::timeout, this, &TrendWindow::redraw);
    // The 1 ms timer that puts the second pane's apply into a later event-loop turn than the
    // first's.
    m_applyTimer = new QTimer(this);
    m_applyTimer->setSingleShot(true);
    connect(m_applyTimer, &QTimer::timeout, this, &TrendWindow::applyStep);
    buildControls();
    resize(1100, 720);
}

TrendWindow::~TrendWindow()
{
    // A recording still being read for a window of ours: stopped, and waited for (it reads a
    // block at a time, so this is short).
    if (m_loader) {
        m_loadControl->cancel = true;
        // Disconnected first, so that the finished handler, which uses this window, cannot run
        // during or after its destruction.
        m_loader->disconnect(this);
        m_loader->wait();
        delete m_loader;
    }
    // The panes are plain objects, not QObjects, so nothing else frees them; their chart views are
    // child widgets.
    delete m_tempPane;
    delete m_analogPane;
}

// The check box text: the channel's short name with its register address in upper-case hex,
// without padding. Its first word also names the box's object.
QString TrendWindow::channelName(int channel)
{
    const auto hex = [](int reg) { return QString::number(reg, 16).toUpper(); };
    if (monitor::isTemperatureChannel(channel))
        return QStringLiteral("T%1 (0x%2)").arg(channel + 1).arg(hex(link::reg::temperature(channel + 1)));
    const int a = channel - link::kTempChannels + 1;
    return QStringLiteral("A%1 (0x%2)").arg(a).arg(hex(link::reg::analogValue(a)));
}

void TrendWindow::buildControls()
{
    auto* top = new QHBoxLayout;
    // The module chooser, shown only with several modules (setModuleSource).
    m_moduleLabel = new QLabel(tr("模块"), this);
    m_moduleBox = new QComboBox(this);
    m_moduleBox->setObjectName(QStringLiteral("module"));
    m_moduleBox->setAccessibleName(tr("模块"));
    m_moduleBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_moduleLabel->setBuddy(m_moduleBox);
    m_moduleLabel->hide();
    m_moduleBox->hide();
    // Index -1 arrives when the box is emptied; setModuleSource() fills it under a signal blocker,
    // so this handler only runs for a choice of the user or of chooseModule().
    connect(m_moduleBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        // Each item carries its address as a uint.
        const auto address = uint8_t(m_moduleBox->itemData(index).toUInt());
        showModule(address);
        emit moduleChosen(address);
    });

    auto* spanLabel = new QLabel(tr("时间范围:"), this);
    m_spanBox = new QComboBox(this);
    m_spanBox->setObjectName(QStringLiteral("span"));
    m_spanBox->setAccessibleName(tr("时间范围"));
    m_spanBox->addItems({tr("1 分钟"), tr("10 分钟"), tr("1 小时"),
                         tr("全部")});
    // The items follow the Span enum's order, which the handler below relies on in Span(index).
    m_spanBox->setCurrentIndex(int(m_span));
    spanLabel->setBuddy(m_spanBox);
    connect(m_spanBox, &QComboBox::currentIndexChanged, this, [this](int index) { setSpan(Span(index)); });

    m_pauseButton = new QPushButton(tr("暂停"), this);
    m_pauseButton->setObjectName(QStringLiteral("pause"));
    m_pauseButton->setAccessibleName(tr("暂停或继续图表"));
    connect(m_pauseButton, &QPushButton::clicked, this, [this] { setPaused(!m_paused); });

    m_resetZoomButton = new QPushButton(tr("复位缩放"), this);
    m_resetZoomButton->setObjectName(QStringLiteral("resetZoom"));
    m_resetZoomButton->setAccessibleName(tr("复位缩放"));
    // Enabled only while zoomed: userZoomed() turns it on, setSpan() and resetZoom() turn it off.
    m_resetZoomButton->setEnabled(false);
    connect(m_resetZoomButton, &QPushButton::clicked, this, &TrendWindow::resetZoom);

    m_exportButton = new QPushButton(tr("导出 PNG…"), this);
    m_exportButton->setObjectName(QStringLiteral("exportPng"));
    m_exportButton->setAccessibleName(tr("导出 PNG"));
    connect(m_exportButton, &QPushButton::clicked, this, &TrendWindow::exportClicked);

    m_openButton = new QPushButton(tr("打开记录…"), this);
    m_openButton->setObjectName(QStringLiteral("openRecording"));
    m_openButton->setAccessibleName(tr("打开记录"));
    connect(m_openButton, &QPushButton::clicked, this, &TrendWindow::openRecordingClicked);

    m_clearMarkersButton = new QPushButton(tr("清除标记"), this);
    m_clearMarkersButton->setObjectName(QStringLiteral("clearMarkers"));
    m_clearMarkersButton->setAccessibleName(tr("清除标记"));
    m_clearMarkersButton->setEnabled(false);
    connect(m_clearMarkersButton, &QPushButton::clicked, this, [this] {
        setMarker(1, std::nullopt);
        setMarker(2, std::nullopt);
    });

    auto* hint = new QLabel(tr("拖动放大，右键缩小，单击放标记"), this);
    hint->setAccessibleName(tr("缩放说明"));
    // Disabled so that it looks greyed, as a hint rather than a control.
    hint->setEnabled(false);

    top->addWidget(m_moduleLabel);
    top->addWidget(m_moduleBox);
    top->addWidget(spanLabel);
    top->addWidget(m_spanBox);
    top->addWidget(m_pauseButton);
    top->addWidget(m_resetZoomButton);
    top->addWidget(m_exportButton);
    top->addWidget(m_openButton);
    top->addWidget(m_clearMarkersButton);
    top->addStretch(1);
    top->addWidget(hint);

    auto* charts = new QVBoxLayout;
    charts->setSpacing(2);
    // Both panes read the one m_plotted array: the temperature pane its first kTempChannels
    // entries, the analog pane the rest.
    m_tempPane = new trend::ChartPane(tr("温度趋势图"), tr("温度 ℃"), 0, link::kTempChannels,
                                      m_plotted, this);
    m_analogPane = new trend::ChartPane(tr("模拟量趋势图"), tr("电流 mA / 电压 V"),
                                        link::kTempChannels, link::kAnalogChannels, m_plotted, this);
    // All limit lines exist from the start and are only shown, moved or hidden by applyPane().
    m_tempPane->warning = m_tempPane->addLimitLine(warningPen());
    for (int c = 0; c < link::kTempChannels; ++c)
        m_tempPane->channelWarning.push_back(m_tempPane->addLimitLine(limitPen(channelColor(c))));
    for (int a = 0; a < link::kAnalogChannels; ++a) {
        const QPen pen = limitPen(channelColor(link::kTempChannels + a));
        m_analogPane->upper.push_back(m_analogPane->addLimitLine(pen));
        m_analogPane->lower.push_back(m_analogPane->addLimitLine(pen));
    }
    // The temperature chart gets three parts of the height, the analog chart two.
    charts->addWidget(m_tempPane->view, 3);
    charts->addWidget(m_analogPane->view, 2);
    // The two plots share one time axis: their left edges line up, whatever their value labels' widths.
    // Each layout's plot area is measured against the margins that layout used (read as it reports,
    // before a margin set meanwhile can make the reading stale), and the margins follow a moment
    // later.
    const auto align = [this] {
        // Plot areas naturally starting at 60 and 45 give target 60: the analog chart's margin
        // grows by 15 to 19, the temperature chart's stays at 4.
        const int target = std::max(m_tempPane->naturalLeft, m_analogPane->naturalLeft);
        for (trend::ChartPane* p : {m_tempPane, m_analogPane}) {
            const int extra = target - p->naturalLeft;
            // Margins are set only when the extra changes, so the plotAreaChanged that a new
            // margin causes comes back here, finds nothing to change and stops.
            if (extra != p->extraLeft) {
                p->extraLeft = extra;
                p->chart->setMargins(QMargins(4 + extra, 4, 4, 4));
            }
        }
    };
    for (trend::ChartPane* p : {m_tempPane, m_analogPane}) {
        // The extra margin in use is taken back off: a plot area starting at 64 with margin 19
        // gives a natural left of 49.
        connect(p->chart, &QChart::plotAreaChanged, this, [p](const QRectF& area) {
            p->naturalLeft = int(std::lround(area.left())) - (p->chart->margins().left() - 4);
        });
        // Queued: the direct handler above records the reading first, and the margins change after
        // Qt Charts' layout has returned.
        connect(p->chart, &QChart::plotAreaChanged, this, align, Qt::QueuedConnection);
    }
    for (trend::ChartPane* p : {m_tempPane, m_analogPane}) {
        // Mouse tracking delivers moves with no button down, for the readout; eventFilter()
        // handles both viewports.
        p->view->viewport()->setMouseTracking(true);
        p->view->viewport()->installEventFilter(this);
    }
    // A zoom in either chart becomes the window's zoom, and the next redraw gives it to both.
    const auto zoomed = [this](qint64 from, qint64 to) { userZoomed(from, to); };
    m_tempPane->onUserZoom = zoomed;
    m_analogPane->onUserZoom = zoomed;

    // Channel selection: a group box per list, a check box for the whole group and one per channel.
    auto* side = new QVBoxLayout;
    for (const bool temperatures : {true, false}) {
        auto* group = new QGroupBox(temperatures ? tr("温度") : tr("模拟量"), this);
        group->setAccessibleName(temperatures ? tr("温度通道") : tr("模拟量通道"));
        auto* grid = new QGridLayout(group);
        grid->setVerticalSpacing(2);
        auto* all = new QCheckBox(temperatures ? tr("全部温度") : tr("全部模拟量"), group);
        all->setObjectName(temperatures ? QStringLiteral("allTemperatures") : QStringLiteral("allAnalog"));
        all->setAccessibleName(all->text());
        // Tristate so that the group box can show a partial choice; updateGroupBox() keeps it in
        // step.
        all->setTristate(true);
        all->setCheckState(Qt::Checked);
        grid->addWidget(all, 0, 0, 1, 2);
        (temperatures ? m_tempGroupBox : m_analogGroupBox) = all;
        // The result follows m_visible, not the box's cycled tristate: all shown hides all,
        // anything less shows all. Each setChannelVisible() call redraws while the window is
        // shown.
        connect(all, &QCheckBox::clicked, this, [this, temperatures] {
            const int first = temperatures ? 0 : link::kTempChannels;
            const int count = temperatures ? link::kTempChannels : link::kAnalogChannels;
            bool allShown = true;
            for (int c = first; c < first + count; ++c)
                allShown = allShown && m_visible[std::size_t(c)];
            for (int c = first; c < first + count; ++c)
                setChannelVisible(c, !allShown);
        });
        const int first = temperatures ? 0 : link::kTempChannels;
        const int count = temperatures ? link::kTempChannels : link::kAnalogChannels;
        // Two columns: with 8 channels, rows is 4 and channel index 5 goes to row 2, column 1.
        const int rows = count / 2;
        for (int i = 0; i < count; ++i) {
            const int c = first + i;
            auto* box = new QCheckBox(channelName(c), group);
            // The first word of the name, e.g. "channelT1".
            box->setObjectName(QStringLiteral("channel") + channelName(c).section(QLatin1Char(' '), 0, 0));
            box->setAccessibleName(tr("显示 ") + channelName(c));
            box->setIcon(swatch(channelColor(c)));
            box->setChecked(true);
            // setChannelVisible() sets the box back under a signal blocker, so this cannot loop.
            connect(box, &QCheckBox::toggled, this, [this, c](bool on) { setChannelVisible(c, on); });
            m_channelBoxes[std::size_t(c)] = box;
            // Column by column, as the main window's temperature list runs: 1-8 left, 9-16 right.
            grid->addWidget(box, 1 + i % rows, i / rows);
        }
        // The key of the dashed lines.
        auto* keyLine = new QLabel(group);
        // The analog key is grey because each analog channel's two lines take its own colour.
        keyLine->setPixmap(penSample(temperatures ? warningPen() : limitPen(Qt::darkGray)));
        auto* key = new QLabel(temperatures ? tr("报警温度") : tr("上限/下限报警值（同色）"), group);
        key->setAccessibleName(temperatures ? tr("报警温度线") : tr("报警值线"));
        // applyPane() rewrites this text with the warning temperatures it places.
        if (temperatures)
            m_warningKey = key;
        auto* keyRow = new QHBoxLayout;
        keyRow->addWidget(keyLine);
        keyRow->addWidget(key, 1);
        // The key sits below the last channel row, across both columns.
        grid->addLayout(keyRow, 1 + rows, 0, 1, 2);
        side->addWidget(group);
    }
    side->addStretch(1);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_statusLabel->setAccessibleName(tr("历史记录状态"));
    m_readout = new QLabel(this);
    m_readout->setObjectName(QStringLiteral("readout"));
    m_readout->setAccessibleName(tr("指针读数"));
    m_readout->setWordWrap(true);
    m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_markers = new QLabel(this);
    m_markers->setObjectName(QStringLiteral("markers"));
    m_markers->setAccessibleName(tr("标记读数"));
    m_markers->setWordWrap(true);
    m_markers->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Both set their resting texts and clear the overlays before anything is drawn.
    hideReadout();
    showMarkers();

    // What an export shows: the charts and the channel list that is their legend.
    m_chartsArea = new QWidget(this);
    m_chartsArea->setObjectName(QStringLiteral("charts"));
    m_chartsArea->setAccessibleName(tr("趋势图表"));
    auto* middle = new QHBoxLayout(m_chartsArea);
    middle->setContentsMargins(0, 0, 0, 0);
    middle->addLayout(charts, 1);
    middle->addLayout(side);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_chartsArea, 1);
    layout->addWidget(m_readout);
    layout->addWidget(m_markers);
    layout->addWidget(m_statusLabel);
}

// Without a module source every sample goes into the one record. With one, the sample's address
// picks the record, samples without one are dropped, and only the shown module's samples trigger a
// redraw.
void TrendWindow::addSample(const monitor::Sample& sample)
{
    if (!m_recordOf) {
        m_record->add(sample);
        scheduleRedraw();
        return;
    }
    monitor::TrendRecord* record = m_recordOf(sample.address);
    if (!record)
        return;
    record->add(sample);
    if (record == m_record)
        scheduleRedraw();
}

// A look-back window keeps its recording and ignores this. An empty list or no lookup returns the
// window to the record it was made with.
void TrendWindow::setModuleSource(std::vector<uint8_t> addresses, uint8_t selected,
                                  std::function<monitor::TrendRecord*(uint8_t)> recordOf)
{
    if (isLookBack())
        return;
    if (addresses.empty() || !recordOf) {
        m_addresses.clear();
        m_recordOf = {};
        {
            // Blocked so that emptying the box does not call showModule() or emit moduleChosen.
            const QSignalBlocker blocker(m_moduleBox);
            m_moduleBox->clear();
        }
        m_moduleLabel->hide();
        m_moduleBox->hide();
        // Redrawn only when the shown record actually changes back.
        if (m_record != m_baseRecord) {
            m_record = m_baseRecord;
            m_dirty = true;
            if (isVisible())
                redrawNow();
        }
        updateTitle();
        return;
    }
    m_addresses = std::move(addresses);
    m_recordOf = std::move(recordOf);
    // An address not in the list falls back to the first one.
    if (std::find(m_addresses.begin(), m_addresses.end(), selected) == m_addresses.end())
        selected = m_addresses.front();
    {
        const QSignalBlocker blocker(m_moduleBox);
        m_moduleBox->clear();
        for (const uint8_t address : m_addresses)
            m_moduleBox->addItem(tr("地址 %1").arg(int(address)), uint(address));
        // Selected without signals; showModule() is called directly below, so moduleChosen is not
        // emitted for the source's own choice.
        m_moduleBox->setCurrentIndex(m_moduleBox->findData(uint(selected)));
    }
    // One module hides the chooser, but its record is still looked up through recordOf.
    const bool several = m_addresses.size() > 1;
    m_moduleLabel->setVisible(several);
    m_moduleBox->setVisible(several);
    showModule(selected);
}

// An address not in the box, or no module source, changes nothing. A different index emits
// currentIndexChanged, whose handler shows the module and emits moduleChosen.
void TrendWindow::chooseModule(uint8_t address)
{
    const int index = m_moduleBox->findData(uint(address));
    if (index < 0 || !m_recordOf)
        return;
    if (index != m_moduleBox->currentIndex())
        m_moduleBox->setCurrentIndex(index); // shows it and tells
}

// Empty unless a module source is set; exportTitle() then names the module another way.
std::optional<uint8_t> TrendWindow::shownModule() const
{
    return m_recordOf ? std::optional<uint8_t>(m_module) : std::nullopt;
}

// An address with no record gets an empty record kept by the window, so m_record is never null.
void TrendWindow::showModule(uint8_t address)
{
    m_module = address;
    monitor::TrendRecord* record = m_recordOf ? m_recordOf(address) : nullptr;
    if (!record) {
        if (!m_noRecord)
            m_noRecord = std::make_unique<monitor::TrendRecord>();
        record = m_noRecord.get();
    }
    updateTitle();
    m_record = record;
    // Spans, zoom, pause (the moment held), shown channels and markers stay; what is drawn is the
    // other module's from now on. Hidden, nothing of the previous module waits to be shown.
    if (isVisible()) {
        redrawNow();
        return;
    }
    // Pending timers would apply data queried from the previous module's record, so they and the
    // queried m_next go with the drawn lines.
    m_redrawTimer->stop();
    m_applyTimer->stop();
    m_panesPending = 0;
    for (std::size_t c = 0; c < m_plotted.size(); ++c) {
        m_plotted[c].clear();
        m_next[c].clear();
    }
    for (trend::ChartPane* p : {m_tempPane, m_analogPane}) {
        p->layer->shaded.clear();
        p->layer->bands.clear();
        p->layer->update();
    }
    // Nor a line under the charts about the previous module's record until the next redraw.
    m_statusLabel->clear();
    // Back to the plain label until applyPane() knows this module's limits.
    m_warningKey->setText(tr("报警温度"));
    // Dirty, so that the next redraw or showEvent draws the new module.
    m_dirty = true;
}

// A look-back window keeps its file-name title. The address appears only while there are several
// modules to tell apart.
void TrendWindow::updateTitle()
{
    if (isLookBack())
        return;
    setWindowTitle(m_recordOf && m_addresses.size() > 1 ? tr("趋势图 - %1").arg(tr("地址 %1").arg(int(m_module)))
                                                        : tr("趋势图"));
}

// The record is always marked dirty. The timer starts only when the window is shown, not paused
// and not already waiting; otherwise showEvent() or resuming draws later.
void TrendWindow::scheduleRedraw()
{
    m_dirty = true;
    if (!isVisible() || m_paused || m_redrawTimer->isActive())
        return;
    m_redrawTimer->start(redrawIntervalMs());
}

// The shown width in time, over the plot width, gives ms per pixel. A 5-minute zoom on 600 pixels
// gives 1500, raised to 2000; 'All' over two hours on 600 pixels gives 36 000, cut to 5000. The
// 100-pixel floor covers a chart not laid out yet.
int TrendWindow::redrawIntervalMs() const
{
    qint64 shown = spanMs(m_span);
    if (m_zoomed)
        shown = m_zoomToMs - m_zoomFromMs;
    else if (m_span == Span::All)
        shown = m_record->history.lastTimeMs() - m_record->history.firstTimeMs();
    const double pixels = std::max(100.0, m_tempPane->chart->plotArea().width());
    return int(std::clamp(kRedrawColumns * double(shown) / pixels, double(kMinRedrawMs), double(kMaxRedrawMs)));
}

// Both panes at once, within this call, cancelling whatever is pending so that no stale apply
// follows.
void TrendWindow::redrawNow()
{
    m_redrawTimer->stop();
    m_applyTimer->stop();
    query();
    apply();
}

void TrendWindow::apply()
{
    m_panesPending = 2;
    finishApply();
}

// Any pane still waiting is applied now, so that both charts show the same query.
void TrendWindow::finishApply()
{
    m_applyTimer->stop();
    while (m_panesPending > 0)
        applyStep();
}

// Two pending means the temperature pane goes first, and applyPane(true) also takes the new time
// range that the analog pane then uses, so the order cannot be swapped.
void TrendWindow::applyStep()
{
    if (m_panesPending <= 0)
        return;
    applyPane(m_panesPending == 2);
    if (--m_panesPending > 0) {
        if (!m_applyTimer->isActive())
            m_applyTimer->start(1);
    } else {
        m_applyTimer->stop();
        // m_redraws counts finished redraws; exportPng() draws first when it is still 0.
        ++m_redraws;
        // The values under the pointer and at the markers, as now drawn.
        showMarkers();
        if (m_pointerMs)
            showReadout(*m_pointerMs);
    }
}

void TrendWindow::redraw()
{
    // The queries in this turn of the event loop, each chart a moment later in a turn of its own,
    // so that a tick or a click waits for one of them at most.
    query();
    m_panesPending = 2;
    m_applyTimer->start(1);
}

// The range ends at the last sample, or now with no samples, or at the held moment while paused.
// 'All' starts at the first sample but spans at least a minute: 20 s of history ending at 100 000
// gives 40 000 to 100 000.
void TrendWindow::query()
{
    qint64 end = m_record->history.isEmpty() ? QDateTime::currentMSecsSinceEpoch() : m_record->history.lastTimeMs();
    if (m_paused)
        end = m_pausedAtMs;
    if (m_zoomed) {
        m_nextFromMs = m_zoomFromMs;
        m_nextToMs = m_zoomToMs;
    } else if (m_span == Span::All) {
        m_nextToMs = end;
        m_nextFromMs = std::min(m_record->history.isEmpty() ? end : m_record->history.firstTimeMs(), end - kMinute);
    } else {
        m_nextToMs = end;
        m_nextFromMs = end - spanMs(m_span);
    }
    // A bit per shown channel, which needs kTrendChannels to stay within 32.
    uint32_t shown = 0;
    for (int c = 0; c < monitor::kTrendChannels; ++c)
        if (m_visible[std::size_t(c)])
            shown |= 1u << c;
    // A column of two pixels keeps each line's lowest and highest value: the envelope looks the same
    // as at one pixel, and the chart paints half the points.
    const int columns = std::max(100, int(m_tempPane->chart->plotArea().width()) / 2);
    // Held in m_next until each pane's applyPane() moves its channels out.
    m_next = m_record->history.queryMany(shown, m_nextFromMs, m_nextToMs, columns);
    // Cleared at the query, so samples added before the apply mark the record dirty again.
    m_dirty = false;
}

// The y range is taken only from points inside the shown time, so points the query returned just
// beyond it do not widen the axis.
void TrendWindow::applyPane(bool temperatures)
{
    if (temperatures) {
        m_fromMs = m_nextFromMs;
        m_toMs = m_nextToMs;
    }
    // Starts empty as low above high, the test padded() uses.
    struct Range {
        double low = std::numeric_limits<double>::infinity();
        double high = -std::numeric_limits<double>::infinity();
        void take(double v)
        {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    };
    Range range;
    for (int c = 0; c < monitor::kTrendChannels; ++c) {
        if (monitor::isTemperatureChannel(c) != temperatures)
            continue;
        m_plotted[std::size_t(c)] = std::move(m_next[std::size_t(c)]);
        m_next[std::size_t(c)] = {};
        for (const monitor::TrendSegment& segment : m_plotted[std::size_t(c)])
            for (const monitor::TrendPoint& p : segment)
                if (p.timeMs >= m_fromMs && p.timeMs <= m_toMs)
                    range.take(p.value);
    }

    // Limit lines run across the whole chart, for channels that are shown and limits already read.
    const auto placeLine = [this](QLineSeries* line, bool shown, double value, Range& range) {
        line->setVisible(shown);
        if (!shown)
            return;
        line->replace(QList<QPointF>{{double(m_fromMs), value}, {double(m_toMs), value}});
        range.take(value);
    };
    // A temperature range of 24.6 to 24.8 is widened to 1.0 about its middle (24.2 to 25.2), then
    // padded by 5 % of that span to 24.15 to 25.25. No values and no lines give the fallback
    // range.
    const auto padded = [](Range r, double emptyLow, double emptyHigh, double minimumSpan) {
        if (r.low > r.high)
            return std::pair{emptyLow, emptyHigh};
        double span = r.high - r.low;
        if (span < minimumSpan) {
            const double mid = (r.high + r.low) / 2;
            r.low = mid - minimumSpan / 2;
            r.high = mid + minimumSpan / 2;
            span = minimumSpan;
        }
        return std::pair{r.low - span * 0.05, r.high + span * 0.05};
    };
    trend::ChartPane* pane = temperatures ? m_tempPane : m_analogPane;
    if (temperatures) {
        bool anyTemperature = false;
        for (int c = 0; c < link::kTempChannels; ++c)
            anyTemperature = anyTemperature || m_visible[std::size_t(c)];
        // Each shown channel's own warning temperature where it is known; the common one for
        // the shown channels without.
        bool withoutOwn = false;
        bool anyOwn = false;
        for (int c = 0; c < link::kTempChannels; ++c) {
            const bool shown = m_visible[std::size_t(c)];
            const std::optional<double> own = ownWarning(c);
            // The 0 is a placeholder only passed when the line is hidden.
            placeLine(m_tempPane->channelWarning[std::size_t(c)], shown && own.has_value(), own.value_or(0), range);
            withoutOwn = withoutOwn || (shown && !own);
            anyOwn = anyOwn || (shown && own);
        }
        // Stored in tenths of a degree: 650 draws at 65.0. Shown only with the configuration read,
        // some temperature channel shown, and at least one shown channel without a warning of its
        // own.
        placeLine(m_tempPane->warning, m_record->limits.configKnown && anyTemperature && withoutOwn,
                  m_record->limits.warnTemperature / 10.0, range);
        if (anyOwn)
            m_warningKey->setText(m_record->limits.configKnown && withoutOwn
                                      ? tr("报警温度 %1℃；各路报警温度（同色）").arg(m_record->limits.warnTemperature / 10.0, 0, 'f', 1)
                                      : tr("各路报警温度（同色）"));
        else if (m_record->limits.configKnown)
            m_warningKey->setText(tr("报警温度 %1℃").arg(m_record->limits.warnTemperature / 10.0, 0, 'f', 1));
        else
            m_warningKey->setText(tr("报警温度")); // not read yet (another module's is not this one's)
        const auto [low, high] = padded(range, 0.0, 50.0, 1.0);
        pane->setRange(m_fromMs, m_toMs, low, high);
    } else {
        for (int a = 0; a < link::kAnalogChannels; ++a) {
            const bool visible = m_visible[std::size_t(link::kTempChannels + a)];
            std::optional<double> upper;
            std::optional<double> lower;
            if (m_record->limits.limitsKnown) {
                // Stored in thousandths: 20 000 draws at 20.000.
                upper = m_record->limits.analogUpper[std::size_t(a)] / 1000.0;
                lower = m_record->limits.analogLower[std::size_t(a)] / 1000.0;
            } else if (isLookBack()) {
                // A recording holds no limits; its alarm file names those that were crossed.
                upper = m_record->alarms.limit({true, a}, monitor::AlarmKind::AnalogHigh);
                lower = m_record->alarms.limit({true, a}, monitor::AlarmKind::AnalogLow);
            }
            placeLine(m_analogPane->upper[std::size_t(a)], visible && upper, upper.value_or(0), range);
            placeLine(m_analogPane->lower[std::size_t(a)], visible && lower, lower.value_or(0), range);
        }
        // A minimum span of 0.01 keeps a flat analog line from collapsing the axis.
        const auto [low, high] = padded(range, 0.0, 20.0, 0.01);
        pane->setRange(m_fromMs, m_toMs, low, high);
    }
    // The alarm periods of the shown channels, under the curves.
    pane->layer->shaded.clear();
    // A period still open (toMs negative) runs to the last sample, or to its own start if that is
    // later.
    const qint64 last = m_record->history.isEmpty() ? m_toMs : m_record->history.lastTimeMs();
    for (const monitor::AlarmPeriod& period : m_record->alarms.periods()) {
        const int c = trendChannelOf(period.channel);
        const qint64 to = period.toMs < 0 ? std::max(last, period.fromMs) : period.toMs;
        // Skips the other pane's channels, hidden channels and periods wholly outside the shown
        // time.
        if (monitor::isTemperatureChannel(c) != temperatures || !m_visible[std::size_t(c)] || to < m_fromMs || period.fromMs > m_toMs)
            continue;
        // A copy clipped to the shown range; shadedPeriods() returns these.
        monitor::AlarmPeriod shown = period;
        shown.fromMs = std::max(period.fromMs, m_fromMs);
        shown.toMs = std::min(to, m_toMs);
        pane->layer->shaded.push_back(shown);
    }
    // Channels in alarm together shade once, not darker and darker: the union of each kind.
    std::vector<monitor::AlarmPeriod> sorted = pane->layer->shaded;
    // Sorted by kind, then start, so that overlapping periods of one kind sit together. High 10–20
    // and high 15–30 merge into 10–30; high 35–40 stays apart.
    std::sort(sorted.begin(), sorted.end(), [](const monitor::AlarmPeriod& a, const monitor::AlarmPeriod& b) {
        return std::tie(a.kind, a.fromMs) < std::tie(b.kind, b.fromMs);
    });
    pane->layer->bands.clear();
    for (const monitor::AlarmPeriod& p : sorted) {
        // Periods that just touch merge as well.
        if (!pane->layer->bands.empty() && pane->layer->bands.back().kind == p.kind && p.fromMs <= pane->layer->bands.back().toMs)
            pane->layer->bands.back().toMs = std::max(pane->layer->bands.back().toMs, p.toMs);
        else
            pane->layer->bands.push_back(p);
    }
    pane->layer->update();
    // Up to 10 minutes shown: seconds; up to a day: minutes; longer: the date as well.
    const QString format = (m_toMs - m_fromMs) <= 10 * kMinute ? QStringLiteral("HH:mm:ss")
                           : (m_toMs - m_fromMs) <= 24 * 60 * kMinute ? QStringLiteral("HH:mm")
                                                                      : QStringLiteral("MM-dd HH:mm");
    pane->x->setFormat(format);
    // The axes' new labels are laid out now rather than in a later turn of the event loop, so the
    // chart paints once per redraw, not once for the lines and again for the axes.
    if (QGraphicsLayout* layout = pane->chart->layout())
        layout->activate();

    // Only the temperature pane sets the status line, so it changes once per redraw.
    if (temperatures && isLookBack())
        m_statusLabel->setText(m_recordingSummary);
    else if (temperatures)
        m_statusLabel->setText(tr("历史: 最近 %1 个采样完整保存，更早的每 %2 秒合并为最小/最大值，占用 %3 MB")
                                   .arg(qulonglong(m_record->history.recentCount()))
                                   .arg(m_record->history.bucketWidthMs() / 1000)
                                   .arg(double(m_record->history.memoryBytes()) / 1e6, 0, 'f', 1));
}

// A chosen span ends any zoom. Hidden, the window only marks itself dirty and draws when shown.
void TrendWindow::setSpan(Span span)
{
    m_span = span;
    if (m_spanBox->currentIndex() != int(span))
        m_spanBox->setCurrentIndex(int(span));
    m_zoomed = false;
    m_resetZoomButton->setEnabled(false);
    if (isVisible())
        redrawNow();
    else
        m_dirty = true;
}

// The held moment is the last sample at the time of pausing; query() keeps ending there. Resuming
// draws up to the newest sample at once.
void TrendWindow::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    m_pauseButton->setText(paused ? tr("继续") : tr("暂停"));
    if (paused) {
        m_pausedAtMs = m_record->history.isEmpty() ? QDateTime::currentMSecsSinceEpoch() : m_record->history.lastTimeMs();
        m_redrawTimer->stop();
        finishApply(); // both charts show the same moment
    } else if (isVisible()) {
        redrawNow();
    }
}

// An empty or reversed range is ignored.
void TrendWindow::userZoomed(qint64 fromMs, qint64 toMs)
{
    if (toMs <= fromMs)
        return;
    m_zoomed = true;
    m_zoomFromMs = fromMs;
    m_zoomToMs = toMs;
    m_resetZoomButton->setEnabled(true);
    // Qt Charts is still inside its zoom; the redraw sets both charts' ranges after it.
    QMetaObject::invokeMethod(this, &TrendWindow::redrawNow, Qt::QueuedConnection);
}

// Back to the chosen span; a hidden window draws it when shown.
void TrendWindow::resetZoom()
{
    m_zoomed = false;
    m_resetZoomButton->setEnabled(false);
    if (isVisible())
        redrawNow();
}

// Channels out of range are ignored. The box is set under a signal blocker, since its toggled
// handler would call this again.
void TrendWindow::setChannelVisible(int channel, bool visible)
{
    if (channel < 0 || channel >= monitor::kTrendChannels)
        return;
    m_visible[std::size_t(channel)] = visible;
    QCheckBox* box = m_channelBoxes[std::size_t(channel)];
    if (box->isChecked() != visible) {
        const QSignalBlocker blocker(box);
        box->setChecked(visible);
    }
    (monitor::isTemperatureChannel(channel) ? m_tempPane : m_analogPane)->setChannelVisible(channel, visible);
    // The group box then shows all, none or partial.
    updateGroupBox(monitor::isTemperatureChannel(channel));
    if (isVisible())
        redrawNow();
    else
        m_dirty = true;
}

bool TrendWindow::isChannelVisible(int channel) const
{
    return channel >= 0 && channel < monitor::kTrendChannels && m_visible[std::size_t(channel)];
}

void TrendWindow::updateGroupBox(bool temperatures)
{
    const int first = temperatures ? 0 : link::kTempChannels;
    const int count = temperatures ? link::kTempChannels : link::kAnalogChannels;
    int shown = 0;
    for (int c = first; c < first + count; ++c)
        shown += m_visible[std::size_t(c)] ? 1 : 0;
    QCheckBox* box = temperatures ? m_tempGroupBox : m_analogGroupBox;
    box->setCheckState(shown == count ? Qt::Checked : shown == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
}

// Out-of-range channels get an empty list rather than an error.
const std::vector<monitor::TrendSegment>& TrendWindow::plotted(int channel) const
{
    static const std::vector<monitor::TrendSegment> none;
    return channel >= 0 && channel < monitor::kTrendChannels ? m_plotted[std::size_t(channel)] : none;
}

namespace {

// Both points of a limit line share one y, so the first gives its value; a hidden or never placed
// line has none. These read what was drawn, not the record.
std::optional<double> lineValue(const QLineSeries* line)
{
    if (!line->isVisible() || line->count() == 0)
        return std::nullopt;
    return line->at(0).y();
}

} // namespace

std::optional<double> TrendWindow::warningLine() const { return lineValue(m_tempPane->warning); }

std::optional<double> TrendWindow::channelWarningLine(int temperature) const
{
    if (temperature < 0 || temperature >= link::kTempChannels)
        return std::nullopt;
    return lineValue(m_tempPane->channelWarning[std::size_t(temperature)]);
}

const std::vector<monitor::AlarmPeriod>& TrendWindow::shadedPeriods(bool temperatures) const
{
    return (temperatures ? m_tempPane : m_analogPane)->layer->shaded;
}

// A live record's own warnings are in tenths of a degree, like the common one.
std::optional<double> TrendWindow::ownWarning(int temperature) const
{
    if (m_record->channelWarnings)
        return (*m_record->channelWarnings)[std::size_t(temperature)] / 10.0;
    // A recording holds no warning values; its alarm file names those that were crossed.
    if (isLookBack())
        return m_record->alarms.limit({false, temperature}, monitor::AlarmKind::TemperatureHigh);
    return std::nullopt;
}

std::optional<double> TrendWindow::upperLimitLine(int analog) const
{
    if (analog < 0 || analog >= link::kAnalogChannels)
        return std::nullopt;
    return lineValue(m_analogPane->upper[std::size_t(analog)]);
}

std::optional<double> TrendWindow::lowerLimitLine(int analog) const
{
    if (analog < 0 || analog >= link::kAnalogChannels)
        return std::nullopt;
    return lineValue(m_analogPane->lower[std::size_t(analog)]);
}

// The span is rounded to whole seconds (+500) and never negative: 90 s reads "1 分 30 秒", 120 s "2
// 分钟", 5420 s "1 小时 30 分" with the seconds dropped.
QString TrendWindow::exportTitle(const QString& module, qint64 fromMs, qint64 toMs)
{
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMs);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(toMs);
    const QString dateTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The date once when the span stays within a day.
    const QString end = to.date() == from.date() ? to.toString(QStringLiteral("HH:mm:ss")) : to.toString(dateTime);
    const qint64 seconds = std::max<qint64>(0, (toMs - fromMs + 500) / 1000);
    QString span;
    if (seconds < 60)
        span = tr("%1 秒").arg(seconds);
    else if (seconds < 3600)
        span = seconds % 60 ? tr("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60) : tr("%1 分钟").arg(seconds / 60);
    else
        span = (seconds % 3600) / 60 ? tr("%1 小时 %2 分").arg(seconds / 3600).arg((seconds % 3600) / 60)
                                     : tr("%1 小时").arg(seconds / 3600);
    return tr("%1  %2 至 %3（%4）").arg(module, from.toString(dateTime), end, span);
}

// A look back names its file; several modules name the shown address; otherwise the module is
// named by the main window's address list, when there is one.
QString TrendWindow::exportTitle() const
{
    QString module;
    if (isLookBack()) {
        module = tr("记录 %1").arg(QFileInfo(m_recordingPath).fileName());
    } else if (const auto shown = shownModule()) {
        module = tr("地址 %1").arg(int(*shown));
    } else if (const QWidget* main = mainWindow()) {
        // One module on the line: the main window's address list names it.
        if (const auto* addresses = control<QComboBox>(main, 1003))
            module = tr("地址 %1").arg(addresses->currentText());
    }
    return exportTitle(module, m_fromMs, m_toMs);
}

bool TrendWindow::exportPng(const QString& path)
{
    // A stale or never drawn window is redrawn first, so the grab shows the current data.
    if (m_dirty || m_redraws == 0)
        redrawNow();
    // The charts under a line that says what they are: the module, the date and the span.
    const QPixmap charts = m_chartsArea->grab();
    QFont font = this->font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The title band is two lines of the bold font high.
    const int titleHeight = metrics.height() * 2;
    const QString title = exportTitle();
    const qreal ratio = charts.devicePixelRatio();
    // The grab is in device pixels, so the title band is scaled by the ratio: 40 logical rows at
    // ratio 2 add 80 rows.
    QImage image(charts.width(), charts.height() + int(std::ceil(titleHeight * ratio)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // Painted in logical coordinates, indented by one average character.
        painter.drawText(QRect(metrics.averageCharWidth(), 0, int(charts.width() / ratio), titleHeight),
                         Qt::AlignVCenter | Qt::AlignLeft, title);
        painter.drawPixmap(0, titleHeight, charts);
    }
    // The title is also stored as the PNG's "Title" text.
    image.setText(QStringLiteral("Title"), title);
    return image.save(path, "PNG");
}

void TrendWindow::exportClicked()
{
    // A cancelled dialog returns an empty path, and nothing is written.
    const QString path = QFileDialog::getSaveFileName(
        this, tr("导出 PNG"),
        QStringLiteral("trend-%1.png").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))),
        QStringLiteral("PNG (*.png)"));
    if (!path.isEmpty())
        exportPng(path);
}

// ---- Read-out and markers ----

std::optional<double> TrendWindow::valueAt(int channel, qint64 ms) const
{
    // A hidden channel has no value. Otherwise the segment containing the time gives its nearest
    // point: points at 1000 and 1300 give 1000's value at 1100 and 1300's at 1200, with a tie
    // going to the earlier. A time in a gap gives none.
    if (channel < 0 || channel >= monitor::kTrendChannels || !m_visible[std::size_t(channel)])
        return std::nullopt;
    for (const monitor::TrendSegment& segment : m_plotted[std::size_t(channel)]) {
        if (segment.empty() || ms < segment.front().timeMs || ms > segment.back().timeMs)
            continue;
        const auto at = std::lower_bound(segment.begin(), segment.end(), ms,
                                         [](const monitor::TrendPoint& p, qint64 t) { return p.timeMs < t; });
        if (at == segment.begin())
            return at->value;
        const auto before = std::prev(at);
        return (at == segment.end() || ms - before->timeMs <= at->timeMs - ms) ? before->value : at->value;
    }
    return std::nullopt;
}

namespace {

// The date is shown only when the shown span is longer than a day.
QString timeText(qint64 ms, qint64 shownMs)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return t.toString(shownMs > 24 * 60 * kMinute ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace

// The pointer time is kept so that applyStep() refreshes the readout after each redraw; a channel
// without a value at that time (a gap) reads "—".
void TrendWindow::showReadout(qint64 ms)
{
    m_pointerMs = ms;
    QStringList parts{timeText(ms, m_toMs - m_fromMs)};
    for (int c = 0; c < monitor::kTrendChannels; ++c) {
        if (!m_visible[std::size_t(c)])
            continue;
        const std::optional<double> v = valueAt(c, ms);
        parts << shortName(c) + QLatin1Char(' ') + (v ? valueText(c, *v) : QStringLiteral("—"));
    }
    m_readout->setText(tr("指针 %1").arg(parts.join(QStringLiteral("  "))));
    updateOverlays();
}

// Also takes the pointer line off both charts.
void TrendWindow::hideReadout()
{
    m_pointerMs.reset();
    m_readout->setText(tr("指针：把鼠标移到图上读数"));
    updateOverlays();
}

QString TrendWindow::readoutText() const { return m_readout->text(); }

// A number other than 1 or 2 changes no marker, but the text is still refreshed.
void TrendWindow::setMarker(int which, std::optional<qint64> ms)
{
    if (which == 1)
        m_marker1 = ms;
    else if (which == 2)
        m_marker2 = ms;
    showMarkers();
}

// The first free marker takes the click; with both set the nearer one moves, marker 1 on a tie.
// Markers at 1000 and 5000 and a click at 2800: distances 1800 and 2200, so marker 1 moves.
void TrendWindow::placeMarker(qint64 ms)
{
    if (!m_marker1)
        setMarker(1, ms);
    else if (!m_marker2)
        setMarker(2, ms);
    else
        setMarker(std::llabs(ms - *m_marker1) <= std::llabs(ms - *m_marker2) ? 1 : 2, ms);
}

QString TrendWindow::markerText() const { return m_markers->text(); }

void TrendWindow::showMarkers()
{
    // Clearing makes sense once either marker is set.
    m_clearMarkersButton->setEnabled(m_marker1 || m_marker2);
    // The shown span decides whether marker times carry a date.
    const qint64 shown = m_toMs - m_fromMs;
    if (!m_marker1 && !m_marker2) {
        m_markers->setText(tr("标记：在图上单击放置标记 1 和 2"));
    } else if (m_marker1 && m_marker2) {
        // Marker 2 minus marker 1, for the shown channels with a value at both.
        QStringList parts;
        for (int c = 0; c < monitor::kTrendChannels; ++c) {
            const auto a = valueAt(c, *m_marker1);
            const auto b = valueAt(c, *m_marker2);
            if (m_visible[std::size_t(c)])
                parts << shortName(c) + QLatin1Char(' ') + (a && b ? signedValueText(c, *b - *a) : QStringLiteral("—"));
        }
        // The time difference is marker 2 minus marker 1 and is negative when marker 2 is earlier.
        m_markers->setText(tr("标记 1 %1，标记 2 %2，相差 %3 秒：%4")
                               .arg(timeText(*m_marker1, shown), timeText(*m_marker2, shown))
                               .arg(double(*m_marker2 - *m_marker1) / 1000.0, 0, 'f', 3)
                               .arg(parts.join(QStringLiteral("  "))));
    } else {
        // Only one marker set: its values, labelled with its own number.
        const int which = m_marker1 ? 1 : 2;
        const qint64 at = m_marker1 ? *m_marker1 : *m_marker2;
        QStringList parts;
        for (int c = 0; c < monitor::kTrendChannels; ++c) {
            const auto v = valueAt(c, at);
            if (m_visible[std::size_t(c)])
                parts << shortName(c) + QLatin1Char(' ') + (v ? valueText(c, *v) : QStringLiteral("—"));
        }
        m_markers->setText(tr("标记 %1 %2：%3").arg(which).arg(timeText(at, shown), parts.join(QStringLiteral("  "))));
    }
    updateOverlays();
}

// Panes not made yet are skipped. The layers take the window's pointer and markers.
void TrendWindow::updateOverlays()
{
    for (trend::ChartPane* p : {m_tempPane, m_analogPane}) {
        if (!p)
            continue;
        // Only a change repaints: a redraw ends here too, and it has repainted the chart (and
        // this layer with it) already; a needless update would paint the whole chart once more.
        if (p->layer->pointer == m_pointerMs && p->layer->marker1 == m_marker1 && p->layer->marker2 == m_marker2)
            continue;
        p->layer->pointer = m_pointerMs;
        p->layer->marker1 = m_marker1;
        p->layer->marker2 = m_marker2;
        p->layer->update();
    }
}

QWidget* TrendWindow::chartViewport(bool temperatures) const
{
    return (temperatures ? m_tempPane : m_analogPane)->view->viewport();
}

// Viewport to scene to chart coordinates, then the inverse of CurveLayer's x mapping: plot left
// 50, width 500, range 0 to 60 000 and a point at x 300 gives 30 000. Outside the plot area there
// is no time.
std::optional<qint64> TrendWindow::timeAtViewportPoint(bool temperatures, QPoint point) const
{
    const trend::ChartPane* pane = temperatures ? m_tempPane : m_analogPane;
    const QPointF inChart = pane->chart->mapFromScene(pane->view->mapToScene(point));
    const QRectF area = pane->chart->plotArea();
    if (!area.contains(inChart) || area.width() <= 0)
        return std::nullopt;
    const double x0 = double(pane->x->min().toMSecsSinceEpoch());
    const double x1 = double(pane->x->max().toMSecsSinceEpoch());
    return qint64(std::llround(x0 + (inChart.x() - area.left()) / area.width() * (x1 - x0)));
}

// Only the two chart viewports are watched. Every event is passed on afterwards, so Qt Charts
// still receives the drags and clicks it zooms with.
bool TrendWindow::eventFilter(QObject* watched, QEvent* event)
{
    const bool temperatures = m_tempPane && watched == m_tempPane->view->viewport();
    if (!temperatures && !(m_analogPane && watched == m_analogPane->view->viewport()))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        if (const auto ms = timeAtViewportPoint(temperatures, e->position().toPoint()))
            showReadout(*ms);
        else
            hideReadout();
        break;
    }
    case QEvent::Leave:
        hideReadout();
        break;
    case QEvent::MouseButtonPress: {
        const auto* e = static_cast<QMouseEvent*>(event);
        // Only a left press can become a marker click.
        m_pressed = e->button() == Qt::LeftButton;
        m_pressAt = e->position().toPoint();
        break;
    }
    case QEvent::MouseButtonRelease: {
        // A click (no drag, which zooms) places a marker.
        const auto* e = static_cast<QMouseEvent*>(event);
        // Under 4 pixels of movement counts as a click; more is a rubber-band drag, which zooms
        // instead.
        if (m_pressed && e->button() == Qt::LeftButton && (e->position().toPoint() - m_pressAt).manhattanLength() < 4)
            if (const auto ms = timeAtViewportPoint(temperatures, e->position().toPoint()))
                placeMarker(*ms);
        m_pressed = false;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- A look back at a recording ----

void TrendWindow::setRecordingChooser(std::function<QString(QWidget*)> chooser) { recordingChooser() = std::move(chooser); }

// A chooser set with setRecordingChooser() replaces the dialog.
void TrendWindow::openRecordingClicked()
{
    QString path;
    if (recordingChooser()) {
        path = recordingChooser()(this);
    } else {
        // Modal to this window only: the main window keeps sampling meanwhile.
        QFileDialog chooser(this, tr("打开记录"), QString(), tr("记录 (*.csv);;所有文件 (*)"));
        chooser.setAcceptMode(QFileDialog::AcceptOpen);
        chooser.setFileMode(QFileDialog::ExistingFile);
        chooser.setWindowModality(Qt::WindowModal);
        if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
            path = chooser.selectedFiles().constFirst();
    }
    if (!path.isEmpty())
        openRecordingWindow(path);
}

// A file refused here never reaches the worker thread. Only one recording loads at a time; the
// progress dialog polls the loader's permille every 100 ms, and the finished handler, running on
// this window's thread, opens the result in a window of its own.
void TrendWindow::openRecordingWindow(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Refused before it is opened: opening a FIFO waits for a writer, reading a device may never end.
    if (const QString refusal = monitor::recordingFileRefusal(path); !refusal.isEmpty()) {
        windows::messageBox(this, tr("无法打开记录 %1：%2").arg(QDir::toNativeSeparators(path), refusal));
        return;
    }
    if (m_loader)
        return; // one at a time: the progress bar holds this window meanwhile
    // Shared, so that the worker, the cancel button and the ticker all keep it alive after
    // m_loadControl is reset.
    m_loadControl = std::make_shared<RecordingLoadControl>();
    auto control = m_loadControl;
    auto loaded = std::make_shared<LoadedRecording>();
    auto* progress = new QProgressDialog(tr("正在读取记录 %1…").arg(name), tr("取消"), 0, 1000, this);
    progress->setObjectName(QStringLiteral("recordingProgress"));
    progress->setWindowTitle(tr("打开记录"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(300); // a small file opens without a flash of the bar
    progress->setValue(0);
    // Beside the main window, which keeps sampling and taking clicks while the file is read.
    progress->adjustSize();
    placeBesideMainWindow(progress);
    // Cancel only sets the flag; the reader sees it at its next progress callback and stops.
    connect(progress, &QProgressDialog::canceled, this, [control] { control->cancel = true; });
    auto* ticker = new QTimer(progress);
    // The ticker is the progress dialog's child and goes with it.
    connect(ticker, &QTimer::timeout, progress, [progress, control] { progress->setValue(control->permille.load()); });
    ticker->start(100);
    // The result is written into the shared LoadedRecording, which the finished handler reads.
    m_loader = QThread::create([path, control, loaded] { *loaded = loadRecording(path, control.get()); });
    connect(m_loader, &QThread::finished, this, [this, path, loaded, progress] {
        // The thread object is deleted later, not inside its own finished signal.
        m_loader->deleteLater();
        m_loader = nullptr;
        m_loadControl.reset();
        // Gone at once: closed only, its own timer would show it again during the message below.
        delete progress;
        // A cancelled read ends without a message.
        if (loaded->cancelled)
            return;
        if (!loaded->record) {
            windows::messageBox(this, loaded->message);
            return;
        }
        // A separate window (Qt::Window) parented to this one, freed when closed.
        auto* window = new TrendWindow(this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        const QString message = loaded->message;
        // The message is copied first, because showRecording() takes the loaded result by move.
        window->showRecording(path, std::move(*loaded));
        window->show(); // beside the main window (showEvent)
        window->raise();
        window->activateWindow();
        if (!message.isEmpty())
            windows::messageBox(window, message);
        emit recordingWindowOpened(window);
    });
    m_loader->start();
}

// Runs on the worker thread. The file is checked and opened, its lines counted for the first half
// of the progress, then its rows read for the second. The module's alarm marks in the rows build
// alarm periods, which an alarm file beside the recording replaces when it exists.
LoadedRecording TrendWindow::loadRecording(const QString& path, RecordingLoadControl* control)
{
    LoadedRecording out;
    const QString name = QFileInfo(path).fileName();
    if (const QString refusal = monitor::recordingFileRefusal(path); !refusal.isEmpty()) {
        out.message = tr("无法打开记录 %1：%2").arg(QDir::toNativeSeparators(path), refusal);
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.message = tr("无法打开记录文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString());
        return out;
    }
    if (file.isSequential()) { // replaced by a pipe or a device since it was looked at
        out.message = tr("无法打开记录 %1：%2").arg(name, tr("不是普通文件"));
        return out;
    }
    // Counting the lines is the first half of the bar, reading the rows the second.
    const qint64 size = std::max<qint64>(1, file.size());
    // Position halfway through the file during the second pass gives 500 + 250 = 750 permille.
    // Without a control there is no callback.
    const auto pass = [control, size](int half) -> monitor::ReadProgress {
        if (!control)
            return {};
        return [control, size, half](qint64 position) {
            control->permille = int(half * 500 + 500 * std::min(position, size) / size);
            return !control->cancel.load();
        };
    };
    // Every row at full resolution, up to a week at the 300 ms tick (2 million rows, 130 MB);
    // what comes before that in a longer file is kept as the history's 10 s buckets.
    constexpr qint64 kMaxFullRows = 2'000'000;
    // A negative count means the read was cancelled.
    const qint64 lines = monitor::countRecordingLines(file, kMaxFullRows, pass(0));
    if (lines < 0) {
        out.cancelled = true;
        return out;
    }
    auto record = std::make_unique<monitor::TrendRecord>();
    // Sized for every counted row, plus one, or the default capacity when that is larger.
    record->history = monitor::TrendHistory(std::max<std::size_t>(monitor::TrendHistory::kRecentCapacity, std::size_t(lines) + 1));
    // The module's marks stand in for the alarm file where there is none (no holding, and
    // no invalid sensors: the file does not say whether their alarm was enabled).
    std::array<monitor::AlarmKind, monitor::kTrendChannels> marked{};
    const monitor::RecordingReadResult r = monitor::readRecording(file, [&](const monitor::RecordingRow& row) {
        // Silent rows are added with a validity mask of 0; rows that are neither silent nor live
        // are skipped.
        if (row.silent) {
            record->history.add(row.timeMs, row.raw, 0);
            return;
        }
        if (!row.live)
            return;
        record->history.add(row.timeMs, row.raw, row.valid);
        for (int c = 0; c < monitor::kTrendChannels; ++c) {
            monitor::AlarmKind kind = monitor::AlarmKind::None;
            if (monitor::isTemperatureChannel(c)) {
                // Temperature channel c is high when bit c is set; analog index a is high at bit a
                // and low at bit a + 8, so analog 2 uses bits 2 and 10.
                if (row.temperatureHigh & (1u << c))
                    kind = monitor::AlarmKind::TemperatureHigh;
            } else {
                const int a = c - link::kTempChannels;
                kind = (row.analogAlarm & (1u << a)) ? monitor::AlarmKind::AnalogHigh
                       : (row.analogAlarm & (1u << (a + 8))) ? monitor::AlarmKind::AnalogLow : monitor::AlarmKind::None;
            }
            // A transition is recorded only when a channel's mark changes: a new kind is raised
            // for that kind, and a return to no mark clears the kind held before.
            if (kind == marked[std::size_t(c)])
                continue;
            const monitor::AlarmChannel channel{!monitor::isTemperatureChannel(c), monitor::isTemperatureChannel(c) ? c : c - link::kTempChannels};
            monitor::AlarmTransition t{row.timeMs, 0, channel, kind == monitor::AlarmKind::None ? marked[std::size_t(c)] : kind,
                              kind == monitor::AlarmKind::None ? monitor::AlarmEvent::Cleared : monitor::AlarmEvent::Raised, {}, {}, -1};
            record->alarms.take(t);
            marked[std::size_t(c)] = kind;
        }
    }, pass(1));
    if (r.cancelled) {
        out.cancelled = true;
        return out;
    }
    if (r.rows == 0) {
        out.message = tr("无法打开记录 %1：%2").arg(name, r.error.isEmpty() ? tr("没有数据行") : r.error);
        return out;
    }
    if (!r.complete)
        out.message = tr("记录 %1 在第 %2 行损坏或不是记录行，只显示此行之前的 %n 行。\n%3", nullptr, int(r.rows))
                          .arg(name).arg(r.errorLine).arg(r.error);
    // Periods still open at the end are closed at the last sample's time.
    record->alarms.endAll(record->history.lastTimeMs());

    QString alarmsNote;
    const QString alarmPath = monitor::Recorder::alarmFilePath(path);
    QFile alarmFile(alarmPath);
    // An alarm file that is found, allowed and opened as a regular file replaces the periods built
    // from the marks entirely.
    if (alarmFile.exists()) {
        const QString refusal = monitor::recordingFileRefusal(alarmPath);
        if (refusal.isEmpty() && alarmFile.open(QIODevice::ReadOnly) && !alarmFile.isSequential()) {
            monitor::AlarmPeriods periods;
            const monitor::RecordingReadResult a = monitor::readAlarmFile(alarmFile, [&](const monitor::AlarmTransition& t) { periods.take(t); });
            periods.endAll(record->history.lastTimeMs());
            record->alarms = periods;
            alarmsNote = tr("，报警来自 %1（%n 行）", nullptr, int(a.rows)).arg(QFileInfo(alarmFile).fileName());
            // Damage in the alarm file is added to any note about the recording, on a line of its
            // own.
            if (!a.complete && a.errorLine > 0)
                out.message += (out.message.isEmpty() ? QString() : QStringLiteral("\n"))
                               + tr("报警文件 %1 在第 %2 行损坏，只用此行之前的报警。\n%3")
                                     .arg(QFileInfo(alarmFile).fileName()).arg(a.errorLine).arg(a.error);
        }
    } else {
        alarmsNote = tr("，报警来自记录中的标记");
    }
    // Total rows, rows with values, and where the alarms came from.
    out.summary = tr("记录 %1：%n 行", nullptr, int(r.rows)).arg(name) + tr("，其中 %n 行有测量值", nullptr, int(r.liveRows))
                  + alarmsNote;
    if (!r.complete)
        out.summary += tr("（第 %1 行起未读）").arg(r.errorLine);
    out.record = std::move(record);
    return out;
}

// Loads on the calling thread, without progress or cancelling; the message is passed on whether or
// not loading worked.
bool TrendWindow::openRecording(const QString& path, QString* message)
{
    LoadedRecording loaded = loadRecording(path);
    *message = loaded.message;
    if (!loaded.record)
        return false;
    showRecording(path, std::move(loaded));
    return true;
}

// The window now owns the recording's record and makes it its base. There is no module chooser and
// no pause, since a recording does not grow; markers and the readout start empty and the whole
// recording is shown.
void TrendWindow::showRecording(const QString& path, LoadedRecording loaded)
{
    m_ownRecord = std::move(loaded.record);
    m_record = m_ownRecord.get();
    m_baseRecord = m_record;
    // A recording is one module's: no chooser.
    m_addresses.clear();
    m_recordOf = {};
    m_moduleLabel->hide();
    m_moduleBox->hide();
    m_recordingPath = path;
    m_recordingSummary = loaded.summary;
    setWindowTitle(tr("趋势图 - %1").arg(QFileInfo(path).fileName()));
    m_pauseButton->hide();
    m_marker1.reset();
    m_marker2.reset();
    hideReadout();
    setSpan(Span::All);
}

// A spontaneous show, such as restoring from minimised, leaves the window where the user put it.
void TrendWindow::showEvent(QShowEvent* event)
{
    // The first time it opens, beside the main window rather than over its lists.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        placeBesideMainWindow(this);
    }
    QWidget::showEvent(event);
    // After the layout has sized the charts.
    m_redrawTimer->start(0);
}

// The pending redraw stops, and a half-applied one is finished, so that both charts agree while
// hidden; samples then only mark the record dirty.
void TrendWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_redrawTimer->stop();
    finishApply();
}

} // namespace velt::windows
