#include "windows/trendwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace velt {

namespace {

constexpr qint64 kMinute = 60'000;
// A redraw lays out both charts' axes (Qt Charts makes each label a small rich-text document) and
// paints both charts whole, about 8 ms of CPU with the window on an X server: the charts move on
// once per decimation column (two pixels) and at most every 1.5 s.
constexpr int kMinRedrawMs = 1500;
constexpr int kMaxRedrawMs = 5000;

QColor channelColor(int channel)
{
    if (isTemperatureChannel(channel)) {
        // Neighbouring channels differ in hue and in brightness.
        return QColor::fromHsv((channel * 360 / kTempChannels + (channel % 2) * 180) % 360, 220,
                               channel % 4 < 2 ? 215 : 150);
    }
    const int a = channel - kTempChannels;
    static const QColor colors[kAnalogChannels] = {
        QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c), QColor(0x94, 0x67, 0xbd),
        QColor(0xff, 0x7f, 0x0e), QColor(0x8c, 0x56, 0x4b), QColor(0x17, 0xbe, 0xcf), QColor(0x7f, 0x7f, 0x7f),
    };
    return colors[a];
}

QPixmap swatch(const QColor& color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    return pixmap;
}

QPen warningPen()
{
    QPen pen(Qt::black, 1.5, Qt::DashLine);
    pen.setCosmetic(true);
    return pen;
}

QPen limitPen(const QColor& color)
{
    QPen pen(color, 1.2, Qt::DashLine);
    pen.setCosmetic(true);
    return pen;
}

// A short sample of a line's pen, for the key under the channel list.
QPixmap penSample(const QPen& pen)
{
    QPixmap pixmap(28, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(pen);
    painter.drawLine(1, 6, 27, 6);
    return pixmap;
}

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
    struct Curve {
        const std::vector<TrendSegment>* segments;
        QPen pen;
        bool visible = true;
    };

    CurveLayer(QChart* chart, QDateTimeAxis* x, QValueAxis* y) : QGraphicsItem(chart), m_chart(chart), m_x(x), m_y(y)
    {
        setZValue(5); // over the grid and the plot background
        setFlag(ItemHasNoContents, false);
    }

    std::vector<Curve> curves;

    void areaChanged()
    {
        prepareGeometryChange();
        update();
    }

    QRectF boundingRect() const override { return m_chart->plotArea(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const QRectF area = m_chart->plotArea();
        const double x0 = double(m_x->min().toMSecsSinceEpoch());
        const double x1 = double(m_x->max().toMSecsSinceEpoch());
        const double y0 = m_y->min();
        const double y1 = m_y->max();
        if (area.isEmpty() || x1 <= x0 || y1 <= y0)
            return;
        const double sx = area.width() / (x1 - x0);
        const double sy = area.height() / (y1 - y0);
        painter->save();
        painter->setClipRect(area);
        painter->setRenderHint(QPainter::Antialiasing, true);
        QPolygonF polyline;
        for (const Curve& curve : curves) {
            if (!curve.visible)
                continue;
            painter->setPen(curve.pen);
            for (const TrendSegment& segment : *curve.segments) {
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
                    painter->setPen(curve.pen);
                } else {
                    painter->drawPolyline(polyline);
                }
            }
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
    ChartPane(const QString& accessibleName, const QString& valueTitle, int firstChannel, int channelCount,
              std::array<std::vector<TrendSegment>, kTrendChannels>& plotted, QWidget* parent)
        : m_first(firstChannel), m_count(channelCount)
    {
        chart = new QChart;
        chart->setMargins(QMargins(4, 4, 4, 4));
        chart->setBackgroundRoundness(0);
        chart->setDropShadowEnabled(false);
        // The window's channel list, with each channel's colour, is the legend.
        chart->legend()->hide();
        x = new QDateTimeAxis;
        x->setTickCount(7);
        y = new QValueAxis;
        y->setTitleText(valueTitle);
        y->setLabelFormat(QStringLiteral("%.1f"));
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);

        layer = new CurveLayer(chart, x, y);
        for (int c = firstChannel; c < firstChannel + channelCount; ++c) {
            QPen pen(channelColor(c), 1.0);
            pen.setCosmetic(true);
            pen.setJoinStyle(Qt::RoundJoin);
            layer->curves.push_back({&plotted[std::size_t(c)], pen, true});
        }

        view = new QChartView(chart, parent);
        // Grid, axes, background and the straight limit lines need no antialiasing, and it made
        // every grid line a stroked path: only the curves (CurveLayer) are drawn antialiased.
        view->setRenderHint(QPainter::Antialiasing, false);
        view->setRubberBand(QChartView::HorizontalRubberBand);
        view->setAccessibleName(accessibleName);
        view->setMinimumSize(480, 220);

        QObject::connect(chart, &QChart::plotAreaChanged, view, [this] { layer->areaChanged(); });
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
        auto* series = new QLineSeries;
        series->setPen(pen);
        attach(series);
        series->setVisible(false);
        return series;
    }

    void setChannelVisible(int channel, bool visible)
    {
        const int i = channel - m_first;
        if (i < 0 || i >= m_count)
            return;
        layer->curves[std::size_t(i)].visible = visible;
        layer->update();
    }

    void setRange(qint64 fromMs, qint64 toMs, double low, double high)
    {
        m_settingRange = true;
        x->setRange(QDateTime::fromMSecsSinceEpoch(fromMs), QDateTime::fromMSecsSinceEpoch(toMs));
        // Round ticks, at most six intervals.
        const double rough = (high - low) / 6;
        const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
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
        const int decimals = std::clamp(int(-std::floor(std::log10(step) + 1e-9)) + (step / magnitude == 2.5 ? 1 : 0), 0, 3);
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
    std::vector<QLineSeries*> upper;
    std::vector<QLineSeries*> lower;
    std::function<void(qint64, qint64)> onUserZoom;
    int extraLeft = 0;   // added to the left margin so that both charts' time axes line up
    int naturalLeft = 0; // where the plot area would start without it, as the last layout found

private:
    void attach(QLineSeries* series)
    {
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    }

    int m_first;
    int m_count;
    bool m_settingRange = false;
};

} // namespace trend

TrendWindow::TrendWindow(QWidget* parent, TrendRecord* record)
    : QWidget(parent, Qt::Window), m_ownRecord(record ? nullptr : std::make_unique<TrendRecord>()),
      m_record(record ? record : m_ownRecord.get())
{
    setWindowTitle(tr("趋势图"));
    setAccessibleName(tr("趋势图"));
    m_visible.fill(true);
    m_redrawTimer = new QTimer(this);
    m_redrawTimer->setSingleShot(true);
    connect(m_redrawTimer, &QTimer::timeout, this, &TrendWindow::redraw);
    m_applyTimer = new QTimer(this);
    m_applyTimer->setSingleShot(true);
    connect(m_applyTimer, &QTimer::timeout, this, &TrendWindow::applyStep);
    buildControls();
    resize(1100, 720);
}

TrendWindow::~TrendWindow()
{
    delete m_tempPane;
    delete m_analogPane;
}

QString TrendWindow::channelName(int channel)
{
    const auto hex = [](int reg) { return QString::number(reg, 16).toUpper(); };
    if (isTemperatureChannel(channel))
        return QStringLiteral("T%1 (0x%2)").arg(channel + 1).arg(hex(reg::temperature(channel + 1)));
    const int a = channel - kTempChannels + 1;
    return QStringLiteral("A%1 (0x%2)").arg(a).arg(hex(reg::analogValue(a)));
}

void TrendWindow::buildControls()
{
    auto* top = new QHBoxLayout;
    auto* spanLabel = new QLabel(tr("时间范围:"), this);
    m_spanBox = new QComboBox(this);
    m_spanBox->setObjectName(QStringLiteral("span"));
    m_spanBox->setAccessibleName(tr("时间范围"));
    m_spanBox->addItems({tr("1 分钟"), tr("10 分钟"), tr("1 小时"),
                         tr("全部")});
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
    m_resetZoomButton->setEnabled(false);
    connect(m_resetZoomButton, &QPushButton::clicked, this, &TrendWindow::resetZoom);

    m_exportButton = new QPushButton(tr("导出 PNG…"), this);
    m_exportButton->setObjectName(QStringLiteral("exportPng"));
    m_exportButton->setAccessibleName(tr("导出 PNG"));
    connect(m_exportButton, &QPushButton::clicked, this, &TrendWindow::exportClicked);

    auto* hint = new QLabel(tr("在图上拖动鼠标可放大，右键缩小"), this);
    hint->setAccessibleName(tr("缩放说明"));
    hint->setEnabled(false);

    top->addWidget(spanLabel);
    top->addWidget(m_spanBox);
    top->addWidget(m_pauseButton);
    top->addWidget(m_resetZoomButton);
    top->addWidget(m_exportButton);
    top->addStretch(1);
    top->addWidget(hint);

    auto* charts = new QVBoxLayout;
    charts->setSpacing(2);
    m_tempPane = new trend::ChartPane(tr("温度趋势图"), tr("温度 ℃"), 0, kTempChannels,
                                      m_plotted, this);
    m_analogPane = new trend::ChartPane(tr("模拟量趋势图"), tr("电流 mA / 电压 V"),
                                        kTempChannels, kAnalogChannels, m_plotted, this);
    m_tempPane->warning = m_tempPane->addLimitLine(warningPen());
    for (int a = 0; a < kAnalogChannels; ++a) {
        const QPen pen = limitPen(channelColor(kTempChannels + a));
        m_analogPane->upper.push_back(m_analogPane->addLimitLine(pen));
        m_analogPane->lower.push_back(m_analogPane->addLimitLine(pen));
    }
    charts->addWidget(m_tempPane->view, 3);
    charts->addWidget(m_analogPane->view, 2);
    // The two plots share one time axis: their left edges line up, whatever their value labels' widths.
    // Each layout's plot area is measured against the margins that layout used (read as it reports,
    // before a margin set meanwhile can make the reading stale), and the margins follow a moment
    // later.
    const auto align = [this] {
        const int target = std::max(m_tempPane->naturalLeft, m_analogPane->naturalLeft);
        for (trend::ChartPane* p : {m_tempPane, m_analogPane}) {
            const int extra = target - p->naturalLeft;
            if (extra != p->extraLeft) {
                p->extraLeft = extra;
                p->chart->setMargins(QMargins(4 + extra, 4, 4, 4));
            }
        }
    };
    for (trend::ChartPane* p : {m_tempPane, m_analogPane}) {
        connect(p->chart, &QChart::plotAreaChanged, this, [p](const QRectF& area) {
            p->naturalLeft = int(std::lround(area.left())) - (p->chart->margins().left() - 4);
        });
        connect(p->chart, &QChart::plotAreaChanged, this, align, Qt::QueuedConnection);
    }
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
        all->setTristate(true);
        all->setCheckState(Qt::Checked);
        grid->addWidget(all, 0, 0, 1, 2);
        (temperatures ? m_tempGroupBox : m_analogGroupBox) = all;
        connect(all, &QCheckBox::clicked, this, [this, temperatures] {
            const int first = temperatures ? 0 : kTempChannels;
            const int count = temperatures ? kTempChannels : kAnalogChannels;
            bool allShown = true;
            for (int c = first; c < first + count; ++c)
                allShown = allShown && m_visible[std::size_t(c)];
            for (int c = first; c < first + count; ++c)
                setChannelVisible(c, !allShown);
        });
        const int first = temperatures ? 0 : kTempChannels;
        const int count = temperatures ? kTempChannels : kAnalogChannels;
        const int rows = count / 2;
        for (int i = 0; i < count; ++i) {
            const int c = first + i;
            auto* box = new QCheckBox(channelName(c), group);
            box->setObjectName(QStringLiteral("channel") + channelName(c).section(QLatin1Char(' '), 0, 0));
            box->setAccessibleName(tr("显示 ") + channelName(c));
            box->setIcon(swatch(channelColor(c)));
            box->setChecked(true);
            connect(box, &QCheckBox::toggled, this, [this, c](bool on) { setChannelVisible(c, on); });
            m_channelBoxes[std::size_t(c)] = box;
            // Column by column, as the main window's temperature list runs: 1-8 left, 9-16 right.
            grid->addWidget(box, 1 + i % rows, i / rows);
        }
        // The key of the dashed lines.
        auto* keyLine = new QLabel(group);
        keyLine->setPixmap(penSample(temperatures ? warningPen() : limitPen(Qt::darkGray)));
        auto* key = new QLabel(temperatures ? tr("报警温度") : tr("上限/下限报警值（同色）"), group);
        key->setAccessibleName(temperatures ? tr("报警温度线") : tr("报警值线"));
        if (temperatures)
            m_warningKey = key;
        auto* keyRow = new QHBoxLayout;
        keyRow->addWidget(keyLine);
        keyRow->addWidget(key, 1);
        grid->addLayout(keyRow, 1 + rows, 0, 1, 2);
        side->addWidget(group);
    }
    side->addStretch(1);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_statusLabel->setAccessibleName(tr("历史记录状态"));

    // What an export shows: the charts and the channel list that is their legend.
    m_chartsArea = new QWidget(this);
    m_chartsArea->setAccessibleName(tr("趋势图表"));
    auto* middle = new QHBoxLayout(m_chartsArea);
    middle->setContentsMargins(0, 0, 0, 0);
    middle->addLayout(charts, 1);
    middle->addLayout(side);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_chartsArea, 1);
    layout->addWidget(m_statusLabel);
}

void TrendWindow::addSample(const Sample& sample)
{
    m_record->add(sample);
    scheduleRedraw();
}

void TrendWindow::scheduleRedraw()
{
    m_dirty = true;
    if (!isVisible() || m_paused || m_redrawTimer->isActive())
        return;
    m_redrawTimer->start(redrawIntervalMs());
}

int TrendWindow::redrawIntervalMs() const
{
    qint64 shown = spanMs(m_span);
    if (m_zoomed)
        shown = m_zoomToMs - m_zoomFromMs;
    else if (m_span == Span::All)
        shown = m_record->history.lastTimeMs() - m_record->history.firstTimeMs();
    const double pixels = std::max(100.0, m_tempPane->chart->plotArea().width());
    return int(std::clamp(2.0 * double(shown) / pixels, double(kMinRedrawMs), double(kMaxRedrawMs)));
}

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

void TrendWindow::finishApply()
{
    m_applyTimer->stop();
    while (m_panesPending > 0)
        applyStep();
}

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
        ++m_redraws;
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
    uint32_t shown = 0;
    for (int c = 0; c < kTrendChannels; ++c)
        if (m_visible[std::size_t(c)])
            shown |= 1u << c;
    // A column of two pixels keeps each line's lowest and highest value: the envelope looks the same
    // as at one pixel, and the chart paints half the points.
    const int columns = std::max(100, int(m_tempPane->chart->plotArea().width()) / 2);
    m_next = m_record->history.queryMany(shown, m_nextFromMs, m_nextToMs, columns);
    m_dirty = false;
}

void TrendWindow::applyPane(bool temperatures)
{
    if (temperatures) {
        m_fromMs = m_nextFromMs;
        m_toMs = m_nextToMs;
    }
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
    for (int c = 0; c < kTrendChannels; ++c) {
        if (isTemperatureChannel(c) != temperatures)
            continue;
        m_plotted[std::size_t(c)] = std::move(m_next[std::size_t(c)]);
        m_next[std::size_t(c)] = {};
        for (const TrendSegment& segment : m_plotted[std::size_t(c)])
            for (const TrendPoint& p : segment)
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
        for (int c = 0; c < kTempChannels; ++c)
            anyTemperature = anyTemperature || m_visible[std::size_t(c)];
        placeLine(m_tempPane->warning, m_record->limits.configKnown && anyTemperature, m_record->limits.warnTemperature / 10.0, range);
        if (m_record->limits.configKnown)
            m_warningKey->setText(tr("报警温度 %1℃").arg(m_record->limits.warnTemperature / 10.0, 0, 'f', 1));
        const auto [low, high] = padded(range, 0.0, 50.0, 1.0);
        pane->setRange(m_fromMs, m_toMs, low, high);
    } else {
        for (int a = 0; a < kAnalogChannels; ++a) {
            const bool shown = m_record->limits.limitsKnown && m_visible[std::size_t(kTempChannels + a)];
            placeLine(m_analogPane->upper[std::size_t(a)], shown, m_record->limits.analogUpper[std::size_t(a)] / 1000.0, range);
            placeLine(m_analogPane->lower[std::size_t(a)], shown, m_record->limits.analogLower[std::size_t(a)] / 1000.0, range);
        }
        const auto [low, high] = padded(range, 0.0, 20.0, 0.01);
        pane->setRange(m_fromMs, m_toMs, low, high);
    }
    const QString format = (m_toMs - m_fromMs) <= 10 * kMinute ? QStringLiteral("HH:mm:ss")
                           : (m_toMs - m_fromMs) <= 24 * 60 * kMinute ? QStringLiteral("HH:mm")
                                                                      : QStringLiteral("MM-dd HH:mm");
    pane->x->setFormat(format);
    // The axes' new labels are laid out now rather than in a later turn of the event loop, so the
    // chart paints once per redraw, not once for the lines and again for the axes.
    if (QGraphicsLayout* layout = pane->chart->layout())
        layout->activate();

    if (temperatures)
        m_statusLabel->setText(tr("历史: 最近 %1 个采样完整保存，更早的每 %2 秒合并为最小/最大值，占用 %3 MB")
                                   .arg(qulonglong(m_record->history.recentCount()))
                                   .arg(m_record->history.bucketWidthMs() / 1000)
                                   .arg(double(m_record->history.memoryBytes()) / 1e6, 0, 'f', 1));
}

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

void TrendWindow::resetZoom()
{
    m_zoomed = false;
    m_resetZoomButton->setEnabled(false);
    if (isVisible())
        redrawNow();
}

void TrendWindow::setChannelVisible(int channel, bool visible)
{
    if (channel < 0 || channel >= kTrendChannels)
        return;
    m_visible[std::size_t(channel)] = visible;
    QCheckBox* box = m_channelBoxes[std::size_t(channel)];
    if (box->isChecked() != visible) {
        const QSignalBlocker blocker(box);
        box->setChecked(visible);
    }
    (isTemperatureChannel(channel) ? m_tempPane : m_analogPane)->setChannelVisible(channel, visible);
    updateGroupBox(isTemperatureChannel(channel));
    if (isVisible())
        redrawNow();
    else
        m_dirty = true;
}

bool TrendWindow::isChannelVisible(int channel) const
{
    return channel >= 0 && channel < kTrendChannels && m_visible[std::size_t(channel)];
}

void TrendWindow::updateGroupBox(bool temperatures)
{
    const int first = temperatures ? 0 : kTempChannels;
    const int count = temperatures ? kTempChannels : kAnalogChannels;
    int shown = 0;
    for (int c = first; c < first + count; ++c)
        shown += m_visible[std::size_t(c)] ? 1 : 0;
    QCheckBox* box = temperatures ? m_tempGroupBox : m_analogGroupBox;
    box->setCheckState(shown == count ? Qt::Checked : shown == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
}

const std::vector<TrendSegment>& TrendWindow::plotted(int channel) const
{
    static const std::vector<TrendSegment> none;
    return channel >= 0 && channel < kTrendChannels ? m_plotted[std::size_t(channel)] : none;
}

namespace {

std::optional<double> lineValue(const QLineSeries* line)
{
    if (!line->isVisible() || line->count() == 0)
        return std::nullopt;
    return line->at(0).y();
}

} // namespace

std::optional<double> TrendWindow::warningLine() const { return lineValue(m_tempPane->warning); }

std::optional<double> TrendWindow::upperLimitLine(int analog) const
{
    if (analog < 0 || analog >= kAnalogChannels)
        return std::nullopt;
    return lineValue(m_analogPane->upper[std::size_t(analog)]);
}

std::optional<double> TrendWindow::lowerLimitLine(int analog) const
{
    if (analog < 0 || analog >= kAnalogChannels)
        return std::nullopt;
    return lineValue(m_analogPane->lower[std::size_t(analog)]);
}

bool TrendWindow::exportPng(const QString& path)
{
    if (m_dirty || m_redraws == 0)
        redrawNow();
    return m_chartsArea->grab().save(path, "PNG");
}

void TrendWindow::exportClicked()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("导出 PNG"),
        QStringLiteral("trend-%1.png").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))),
        QStringLiteral("PNG (*.png)"));
    if (!path.isEmpty())
        exportPng(path);
}

void TrendWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // After the layout has sized the charts.
    m_redrawTimer->start(0);
}

void TrendWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_redrawTimer->stop();
    finishApply();
}

} // namespace velt
