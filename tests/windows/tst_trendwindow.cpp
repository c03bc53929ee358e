// The trend window fed sample by sample: what it plots, where it leaves gaps, its limit lines,
// channel selection, spans, pause, zoom, export, and that it redraws at most once per interval
// and never while hidden; with several modules, the chooser that switches between their records.
#include "monitor/csvformat.h"
#include "windows/trendwindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtTest>

#include <cmath>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::windows;

namespace {

// Every sample time is kStart plus a whole number of kTick steps, so a tick index maps straight to
// a timestamp in milliseconds; 300 ms matches the spacing the redraw and thinning tests reason
// about.
constexpr qint64 kStart = 1'750'000'000'000;
constexpr qint64 kTick = 300;

// Builds a decoded live sample whose raw values the window reads as tenths of a degree and
// thousandths: with the defaults, T1 is 235 (23.5 ℃) and each further temperature channel adds 10
// (1.0 ℃), so T16 reads 38.5 ℃; A1 is 12000 (12.000) and each further analog channel adds 100, so
// A3 reads 12.200.
Sample live(qint64 tick, int temperature = 235, int analog = 12000)
{
    Sample s;
    s.timeMs = kStart + tick * kTick;
    s.outcome = SampleOutcome::Decoded;
    s.kind = SampleKind::Live;
    s.hasLive = true;
    for (int c = 0; c < kTempChannels; ++c)
        s.temperatures[std::size_t(c)].raw = static_cast<int16_t>(temperature + 10 * c);
    for (int a = 0; a < kAnalogChannels; ++a)
        s.analog[std::size_t(a)].raw = static_cast<int16_t>(analog + 100 * a);
    return s;
}

// Only the time and the Timeout outcome are set; every value stays default, which is why the gap
// tests also check that no 0.0 point is plotted.
Sample timeout(qint64 tick)
{
    Sample s;
    s.timeMs = kStart + tick * kTick;
    s.outcome = SampleOutcome::Timeout;
    return s;
}

// Marks both the configuration and the limits as known, so the window draws lines from them:
// warnTemperature 300 gives a 30.0 ℃ warning line, and analog channel a gets upper 20000 - a and
// lower 4000 + a, i.e. A1 20.000/4.000 and A8 19.993/4.007.
Sample withLimits(Sample s)
{
    s.limits.configKnown = true;
    s.limits.warnTemperature = 300;
    s.limits.limitsKnown = true;
    for (int a = 0; a < kAnalogChannels; ++a) {
        s.limits.analogUpper[std::size_t(a)] = static_cast<int16_t>(20000 - a);
        s.limits.analogLower[std::size_t(a)] = static_cast<int16_t>(4000 + a);
    }
    return s;
}

// Total point count over all segments; the vector's own size() counts the pieces a line is broken
// into at gaps, which the tests check separately.
std::size_t points(const std::vector<TrendSegment>& segments)
{
    std::size_t n = 0;
    for (const auto& s : segments)
        n += s.size();
    return n;
}

bool contains(const std::vector<TrendSegment>& segments, double value)
{
    for (const auto& s : segments)
        for (const TrendPoint& p : s)
            if (std::abs(p.value - value) < 1e-9)
                return true;
    return false;
}

// A minute across some 350 two-pixel columns: every 300 ms sample has a column of its own, so no two merge.
void showMinute(TrendWindow& w)
{
    // The one-minute span must be set before showing so the first paint already uses it.
    w.setSpan(TrendWindow::Span::OneMinute);
    w.show();
}

// On the box and its text, where a user clicks (the widget may be wider than both).
void clickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2)); }

// Both charts are QChartViews, so they are told apart by accessible name; returns nullptr when no
// view carries the name.
QChartView* chartView(TrendWindow& w, const QString& name)
{
    for (QChartView* v : w.findChildren<QChartView*>())
        if (v->accessibleName() == name)
            return v;
    return nullptr;
}

// Two modules' records, as the main window keeps them: module 2 reads T1 23.5 ℃ .. T16 38.5 ℃ and
// A1 12.000 .. A8 12.700 with no limits read; module 5 reads T1 40.0 ℃ .. T16 55.0 ℃ and A1 5.000
// .. A8 5.700, its limits read and T2 in alarm from tick 10. No value of one is a value of the other.
struct TwoModules {
    // Module 2's record: 50 live samples with no limits and no alarms.
    TrendRecord two;
    // Module 5's record: 50 samples with limits read and one standing alarm.
    TrendRecord five;
    TwoModules()
    {
        for (int i = 0; i < 50; ++i) {
            two.add(live(i, 235, 12000));
            five.add(withLimits(live(i, 400, 5000)));
        }
        // A single Raised transition for T2 (channel index 1) at tick 10 with no Cleared after it,
        // so the period stays open up to the last sample.
        five.alarms.take({AlarmTransition{kStart + 10 * kTick, 5, {false, 1}, AlarmKind::TemperatureHigh,
                                          AlarmEvent::Raised, 41.0, 30.0, -1}});
    }
    // The returned lambda captures this, so it is only usable while the TwoModules object lives;
    // any address other than 2 or 5 yields nullptr, which the window treats as a module without a
    // record.
    std::function<TrendRecord*(uint8_t)> recordOf()
    {
        return [this](uint8_t address) { return address == 2 ? &two : address == 5 ? &five : nullptr; };
    }
};

double moduleValue(int address, int channel)
{
    if (isTemperatureChannel(channel))
        return (address == 2 ? 23.5 : 40.0) + channel;
    return (address == 2 ? 12.0 : 5.0) + 0.1 * (channel - kTempChannels);
}

// Finds the label set as the widget's buddy, which is how the tests reach the caption of a combo
// box; nullptr if none.
QLabel* labelOf(TrendWindow& w, QWidget* buddy)
{
    for (QLabel* l : w.findChildren<QLabel*>())
        if (l->buddy() == buddy)
            return l;
    return nullptr;
}

// The warning-temperature key is found by its accessible name, since its text changes with the
// module shown.
QLabel* warningKey(TrendWindow& w)
{
    for (QLabel* l : w.findChildren<QLabel*>())
        if (l->accessibleName() == QStringLiteral("报警温度线"))
            return l;
    return nullptr;
}

} // namespace

// Slots are declared here and defined out of line; QtTest runs private slots in this declaration
// order, and each *_data slot feeds the slot of the same name after it.
class TestTrendWindow : public QObject {
    Q_OBJECT
private slots:
    void channelNamesFollowTheListsRows();
    void samplesAreGatheredIntoOneRedraw();
    void timeoutsAndInvalidTemperaturesAreGaps();
    void limitLinesFollowTheModulesLimits();
    void channelsHideByGroupAndOneByOne();
    void spansChooseTheShownTime_data();
    void spansChooseTheShownTime();
    void pauseHoldsTheChartWhileSamplesAreKept();
    void hiddenWindowKeepsSamplesButNeverRedraws();
    void dragZoomsBothChartsAndResetReturns();
    void timeAxesLineUpAndTheLayoutSettles();
    void exportWritesTheChartsAsPng();
    void exportTitleNamesModuleDateAndSpan_data();
    void exportTitleNamesModuleDateAndSpan();
    void exportedPngCarriesItsTitle();
    void everyControlHasAnAccessibleName();
    void eachChannelHasItsOwnWarningLineOnceRead();
    void alarmPeriodsAreShadedForTheShownChannels();
    void pointerReadoutAndTwoMarkersWithTheirDifference();
    void choosingAModuleRedrawsItsRecordAtOnce();
    void samplesGoToTheirModulesRecordAndAHiddenWindowWaits();
    void noChooserWithoutSeveralModules_data();
    void noChooserWithoutSeveralModules();
};

// Channel names carry the register in hex: temperature index i is register 0x20 + i (index 8 gives
// 0x28, index 15 gives 0x2F), and analog channels continue from 0x30.
void TestTrendWindow::channelNamesFollowTheListsRows()
{
    QCOMPARE(TrendWindow::channelName(0), QStringLiteral("T1 (0x20)"));
    QCOMPARE(TrendWindow::channelName(8), QStringLiteral("T9 (0x28)"));
    QCOMPARE(TrendWindow::channelName(15), QStringLiteral("T16 (0x2F)"));
    QCOMPARE(TrendWindow::channelName(kTempChannels), QStringLiteral("A1 (0x30)"));
    QCOMPARE(TrendWindow::channelName(kTrendChannels - 1), QStringLiteral("A8 (0x37)"));
    // The same channel and register as the main window's row label.
    for (int c = 1; c <= kTempChannels; ++c) {
        // The main window's row label with whitespace collapsed, prefixed with "T", must equal the
        // trend window's name for the same channel.
        const QString label = QString::fromStdString(rowLabel(c, reg::temperature(c))).simplified();
        QCOMPARE(TrendWindow::channelName(c - 1), QStringLiteral("T") + label);
    }
    TrendWindow w;
    // The check box text uses the same name as channelName for A3.
    QCOMPARE(w.findChild<QCheckBox*>(QStringLiteral("channelA3"))->text(), QStringLiteral("A3 (0x32)"));
}

void TestTrendWindow::samplesAreGatheredIntoOneRedraw()
{
    TrendWindow w;
    showMinute(w);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.redrawCount() >= 1); // the first paint after showing
    // Counted after the first paint so only the redraws caused by the ten samples are measured.
    const int before = w.redrawCount();
    for (int i = 0; i < 10; ++i)
        w.addSample(live(i, 235 + i));
    // addSample itself never redraws; the samples wait for the interval timer.
    QCOMPARE(w.redrawCount(), before);
    QTRY_VERIFY_WITH_TIMEOUT(w.redrawCount() > before, 10000);
    // All ten samples arrive in exactly one redraw, not one per sample.
    QCOMPARE(w.redrawCount(), before + 1);
    QCOMPARE(points(w.plotted(0)), std::size_t(10));
    QVERIFY(contains(w.plotted(0), 23.5));
    // Tick 9 was added with raw 235 + 9 = 244, i.e. 24.4 ℃.
    QVERIFY(contains(w.plotted(0), 24.4));
    QVERIFY(contains(w.plotted(kTempChannels + 2), 12.2)); // A3 reads 12200 thousandths
    // Without a zoom or pause the shown range ends at the newest sample.
    QCOMPARE(w.shownToMs(), kStart + 9 * kTick);
}

void TestTrendWindow::timeoutsAndInvalidTemperaturesAreGaps()
{
    TrendWindow w;
    showMinute(w);
    for (int i = 0; i < 20; ++i) {
        if (i == 8 || i == 9) {
            w.addSample(timeout(i));
            continue;
        }
        Sample s = live(i);
        // Only ticks 14 and 15 of T7 read invalid, so T7 alone gets a second gap.
        if (i >= 14 && i <= 15) {
            s.temperatures[6].raw = -1000;
            s.temperatures[6].invalid = true;
        }
        w.addSample(s);
    }
    w.redrawNow();
    for (int c : {0, 15, kTempChannels, kTrendChannels - 1}) {
        // Ticks 8 and 9 time out, so each channel splits into two segments: the first ends at tick
        // 7 and the second begins at tick 10.
        QCOMPARE(w.plotted(c).size(), std::size_t(2));
        QVERIFY(!contains(w.plotted(c), 0.0));
        QCOMPARE(w.plotted(c)[0].back().timeMs, kStart + 7 * kTick);
        QCOMPARE(w.plotted(c)[1].front().timeMs, kStart + 10 * kTick);
    }
    // T7 has a second gap where its sensor read invalid, and never shows the invalid value.
    QCOMPARE(w.plotted(6).size(), std::size_t(3));
    // The invalid raw -1000 would be -100.0 ℃; it must be left out, not drawn.
    QVERIFY(!contains(w.plotted(6), -100.0));
}

void TestTrendWindow::limitLinesFollowTheModulesLimits()
{
    TrendWindow w;
    w.show();
    w.addSample(live(0));
    w.redrawNow();
    // A sample without known limits draws no lines at all.
    QVERIFY(!w.warningLine());
    QVERIFY(!w.upperLimitLine(0));

    w.addSample(withLimits(live(1)));
    w.redrawNow();
    QCOMPARE(w.warningLine(), std::optional<double>(30.0));
    QCOMPARE(w.upperLimitLine(0), std::optional<double>(20.0));
    QCOMPARE(w.lowerLimitLine(0), std::optional<double>(4.0));
    // A8 is analog index 7: upper 20000 - 7 = 19993 and lower 4000 + 7 = 4007, in thousandths.
    QCOMPARE(w.upperLimitLine(7), std::optional<double>(19.993));
    QCOMPARE(w.lowerLimitLine(7), std::optional<double>(4.007));

    // A hidden channel takes its limit lines with it; the warning line goes with the last temperature.
    w.setChannelVisible(kTempChannels, false);
    QVERIFY(!w.upperLimitLine(0));
    QVERIFY(!w.lowerLimitLine(0));
    QVERIFY(w.upperLimitLine(1));
    // All temperatures were checked, so this click hides every one of them, and the shared warning
    // line goes with the last.
    w.findChild<QCheckBox*>(QStringLiteral("allTemperatures"))->click();
    QVERIFY(!w.warningLine());
}

void TestTrendWindow::channelsHideByGroupAndOneByOne()
{
    TrendWindow w;
    showMinute(w);
    for (int i = 0; i < 5; ++i)
        w.addSample(live(i));
    w.redrawNow();
    auto* t3 = w.findChild<QCheckBox*>(QStringLiteral("channelT3"));
    auto* allTemperatures = w.findChild<QCheckBox*>(QStringLiteral("allTemperatures"));
    auto* allAnalog = w.findChild<QCheckBox*>(QStringLiteral("allAnalog"));
    QVERIFY(t3 && allTemperatures && allAnalog);

    // Clicking near the box's left edge rather than at the widget centre, so the click lands on
    // the box itself.
    clickBox(t3);
    QVERIFY(!w.isChannelVisible(2));
    QVERIFY(w.plotted(2).empty());
    QCOMPARE(points(w.plotted(3)), std::size_t(5));
    // One hidden channel of sixteen leaves the group box in the third, partial state.
    QCOMPARE(allTemperatures->checkState(), Qt::PartiallyChecked);

    // A partly shown group shows all on a click, then hides all on the next.
    clickBox(allTemperatures);
    QCOMPARE(allTemperatures->checkState(), Qt::Checked);
    QVERIFY(w.isChannelVisible(2));
    QVERIFY(t3->isChecked());
    clickBox(allTemperatures);
    QCOMPARE(allTemperatures->checkState(), Qt::Unchecked);
    // Hiding the temperature group leaves every analog line untouched.
    for (int c = 0; c < kTempChannels; ++c)
        QVERIFY(w.plotted(c).empty());
    for (int c = kTempChannels; c < kTrendChannels; ++c)
        QCOMPARE(points(w.plotted(c)), std::size_t(5));
    QCOMPARE(allAnalog->checkState(), Qt::Checked);

    clickBox(allAnalog);
    QVERIFY(w.plotted(kTrendChannels - 1).empty());
    // Showing a channel from code updates its own box and recomputes the group's state to partial.
    w.setChannelVisible(kTempChannels + 4, true);
    QVERIFY(w.findChild<QCheckBox*>(QStringLiteral("channelA5"))->isChecked());
    QCOMPARE(allAnalog->checkState(), Qt::PartiallyChecked);
}

void TestTrendWindow::spansChooseTheShownTime_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<qint64>("shownMs");
    // The data tag doubles as the expected combo text; an index of 3 with -1 means the span runs
    // from the first sample.
    QTest::newRow("1 分钟") << 0 << qint64(60'000);
    QTest::newRow("10 分钟") << 1 << qint64(600'000);
    QTest::newRow("1 小时") << 2 << qint64(3'600'000);
    QTest::newRow("全部") << 3 << qint64(-1);
}

void TestTrendWindow::spansChooseTheShownTime()
{
    QFETCH(int, index);
    QFETCH(qint64, shownMs);
    TrendWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Two hours at 300 ms per sample is 7 200 000 / 300 = 24 000 samples.
    const int ticks = 2 * 3600 * 1000 / kTick; // two hours
    for (int i = 0; i < ticks; ++i)
        w.addSample(live(i, 200 + (i % 1000), 5000 + (i % 3000)));
    auto* span = w.findChild<QComboBox*>(QStringLiteral("span"));
    span->setCurrentIndex(index);
    QCOMPARE(w.span(), TrendWindow::Span(index));
    QCOMPARE(span->itemText(index), QString::fromUtf8(QTest::currentDataTag()));
    // Setting the index that is already current emits no change, so a redraw is forced to get
    // plotted data for that case.
    w.redrawNow(); // the list did not change when the span was already chosen
    const qint64 last = kStart + (ticks - 1) * kTick;
    QCOMPARE(w.shownToMs(), last);
    // For a fixed span the range is the last span's worth of milliseconds before the newest
    // sample; for All it starts at kStart.
    QCOMPARE(w.shownFromMs(), shownMs < 0 ? kStart : last - shownMs);
    // Each line stays within two points per column of the plot (two pixels wide), whatever the span.
    QVERIFY2(points(w.plotted(0)) <= 2 * 1100 + 4, qPrintable(QString::number(points(w.plotted(0)))));
    // No gaps in this run, so one segment, and thinning keeps the newest point as its end.
    QCOMPARE(w.plotted(0).size(), std::size_t(1));
    QCOMPARE(w.plotted(0).front().back().timeMs, last);
}

void TestTrendWindow::pauseHoldsTheChartWhileSamplesAreKept()
{
    TrendWindow w;
    showMinute(w);
    for (int i = 0; i < 10; ++i)
        w.addSample(live(i));
    w.redrawNow();
    auto* pause = w.findChild<QPushButton*>(QStringLiteral("pause"));
    // The button text switches to the resume label while paused.
    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(w.isPaused());
    QCOMPARE(pause->text(), QStringLiteral("继续"));
    for (int i = 10; i < 20; ++i)
        w.addSample(live(i));
    w.redrawNow(); // as a resize or a channel change would
    // Paused, samples still go into the history up to tick 19 while the chart stays at tick 9.
    QCOMPARE(w.history().lastTimeMs(), kStart + 19 * kTick);
    QCOMPARE(w.shownToMs(), kStart + 9 * kTick);

    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(!w.isPaused());
    QCOMPARE(pause->text(), QStringLiteral("暂停"));
    // Resuming jumps the shown range to the newest sample and plots all 20 points.
    QCOMPARE(w.shownToMs(), kStart + 19 * kTick);
    QCOMPARE(points(w.plotted(0)), std::size_t(20));
}

void TestTrendWindow::hiddenWindowKeepsSamplesButNeverRedraws()
{
    TrendWindow w;
    for (int i = 0; i < 100; ++i)
        w.addSample(live(i));
    // Lets any queued timer fire; a hidden window must still not redraw.
    QCoreApplication::processEvents();
    QCOMPARE(w.redrawCount(), 0);
    QCOMPARE(w.history().recentCount(), std::size_t(100));
    showMinute(w);
    // Becoming visible causes exactly one redraw that includes every sample gathered while hidden.
    QTRY_COMPARE(w.redrawCount(), 1);
    QCOMPARE(points(w.plotted(0)), std::size_t(100));
    w.hide();
    const int shown = w.redrawCount();
    for (int i = 100; i < 200; ++i)
        w.addSample(live(i));
    QCoreApplication::processEvents();
    // Hidden again, new samples never trigger a redraw.
    QCOMPARE(w.redrawCount(), shown);
}

void TestTrendWindow::dragZoomsBothChartsAndResetReturns()
{
    TrendWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // 2000 samples at 300 ms cover 600 s, i.e. ten minutes.
    for (int i = 0; i < 2000; ++i) // 10 minutes
        w.addSample(live(i, 200 + i % 50));
    w.redrawNow();
    const qint64 from = w.shownFromMs();
    const qint64 to = w.shownToMs();
    QChartView* view = chartView(w, QStringLiteral("温度趋势图"));
    QVERIFY(view);
    const QRectF plot = view->chart()->plotArea();
    const QPoint a = view->mapFromScene(QPointF(plot.left() + plot.width() * 0.25, plot.center().y()));
    const QPoint b = view->mapFromScene(QPointF(plot.left() + plot.width() * 0.5, plot.center().y()));
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, a);
    // QTest cannot move the mouse with a button held, so a move event with the left button down is
    // sent by hand to make a drag from 25 % to 50 % of the plot width.
    QMouseEvent move(QEvent::MouseMove, b, view->viewport()->mapToGlobal(b), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, b);
    QTRY_VERIFY(w.isZoomed());
    // The zoomed range is about a quarter of the original, so under a third is a safe bound.
    QTRY_VERIFY(w.shownToMs() - w.shownFromMs() < (to - from) / 3);
    // About the second quarter of the ten minutes, in both charts.
    QVERIFY(std::abs(double(w.shownFromMs() - (from + (to - from) / 4))) < (to - from) * 0.02);
    QChartView* analog = chartView(w, QStringLiteral("模拟量趋势图"));
    const auto* axis = analog->chart()->axes(Qt::Horizontal).first();
    // The analog chart's time axis starts exactly where the shown range does, so both charts zoom
    // together.
    QCOMPARE(static_cast<const QDateTimeAxis*>(axis)->min().toMSecsSinceEpoch(), w.shownFromMs());
    QVERIFY(points(w.plotted(0)) > 0);

    auto* reset = w.findChild<QPushButton*>(QStringLiteral("resetZoom"));
    QVERIFY(reset->isEnabled());
    QTest::mouseClick(reset, Qt::LeftButton);
    QVERIFY(!w.isZoomed());
    QVERIFY(!reset->isEnabled());
    // Reset restores the exact range from before the drag and disables its own button.
    QCOMPARE(w.shownToMs(), to);
    QCOMPARE(w.shownFromMs(), from);
}

void TestTrendWindow::exportWritesTheChartsAsPng()
{
    TrendWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 50; ++i)
        w.addSample(withLimits(live(i)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trend.png"));
    // Exporting needs no prior redraw; the image is made from the current samples.
    QVERIFY(w.exportPng(path));
    QImage image(path);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 600 && image.height() > 400);
    // A path inside a folder that does not exist makes the export return false instead of creating
    // it.
    QVERIFY(!w.exportPng(dir.filePath(QStringLiteral("no-such-folder/trend.png"))));
}

void TestTrendWindow::exportTitleNamesModuleDateAndSpan_data()
{
    QTest::addColumn<qint64>("fromMs");
    QTest::addColumn<qint64>("toMs");
    QTest::addColumn<QString>("span");
    QTest::addColumn<bool>("sameDay");
    // Noon in local time, so adding 13.5 hours crosses midnight and the end falls on the next day.
    const qint64 noon = QDateTime(QDate(2026, 12, 17), QTime(12, 0)).toMSecsSinceEpoch();
    QTest::newRow("one minute") << noon << noon + 60'000 << QStringLiteral("1 分钟") << true;
    QTest::newRow("seconds") << noon << noon + 45'000 << QStringLiteral("45 秒") << true;
    // 125 000 ms is 2 minutes and 5 seconds; whole minutes or hours drop the zero remainder, as
    // the other rows show.
    QTest::newRow("minutes and seconds") << noon << noon + 125'000 << QStringLiteral("2 分 5 秒") << true;
    QTest::newRow("an hour") << noon << noon + 3'600'000 << QStringLiteral("1 小时") << true;
    QTest::newRow("over midnight") << noon << noon + 13 * 3'600'000 + 30 * 60'000 << QStringLiteral("13 小时 30 分") << false;
}

void TestTrendWindow::exportTitleNamesModuleDateAndSpan()
{
    QFETCH(qint64, fromMs);
    QFETCH(qint64, toMs);
    QFETCH(QString, span);
    QFETCH(bool, sameDay);
    const QString title = TrendWindow::exportTitle(QStringLiteral("地址 7"), fromMs, toMs);
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMs);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(toMs);
    // The end time carries the date only when it falls on another day than the start.
    const QString end = sameDay ? to.toString(QStringLiteral("HH:mm:ss")) : to.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Title form: module name, two spaces, full start date-time, "至", the end, and the span in
    // full-width parentheses.
    QCOMPARE(title, QStringLiteral("地址 7  %1 至 %2（%3）").arg(from.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), end, span));
}

void TestTrendWindow::exportedPngCarriesItsTitle()
{
    // The module shown (from a module source), the date and the span, above the charts and in the
    // file's own title text.
    TwoModules modules;
    TrendWindow w;
    // Module 5 is selected, so the title must name it even though it is the second listed.
    w.setModuleSource({2, 5}, 5, modules.recordOf());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.redrawNow();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trend.png"));
    QVERIFY(w.exportPng(path));
    const QImage image(path);
    QVERIFY(!image.isNull());
    // The title is also written as the PNG's "Title" text entry.
    const QString title = image.text(QStringLiteral("Title"));
    QCOMPARE(title, w.exportTitle());
    QVERIFY2(title.startsWith(QStringLiteral("地址 5  ")), qPrintable(title));
    QVERIFY2(title.contains(QDateTime::fromMSecsSinceEpoch(w.shownFromMs()).toString(QStringLiteral("yyyy-MM-dd"))), qPrintable(title));
    // The title strip above the charts: dark text on white in its first rows.
    bool dark = false;
    const QWidget* charts = w.findChild<QWidget*>(QStringLiteral("charts"));
    QVERIFY(charts);
    // The image is the charts' area plus a title strip on top; its height is what the charts
    // widget does not account for.
    const int strip = image.height() - charts->height();
    QVERIFY(strip > 0);
    // Searches the strip's rows for any pixel darker than gray 100, i.e. the title's text.
    for (int y = 0; y < std::max(1, strip) && !dark; ++y)
        for (int x = 0; x < image.width() && !dark; ++x)
            dark = qGray(image.pixel(x, y)) < 100;
    QVERIFY(dark);
}

void TestTrendWindow::everyControlHasAnAccessibleName()
{
    TrendWindow w;
    QList<QWidget*> controls;
    for (auto* b : w.findChildren<QAbstractButton*>())
        controls << b;
    for (auto* c : w.findChildren<QComboBox*>())
        controls << c;
    for (auto* v : w.findChildren<QChartView*>())
        controls << v;
    // A floor on the number of controls, so a control missing from the search makes the test fail
    // rather than pass vacuously.
    QVERIFY(controls.size() >= kTrendChannels + 2 + 4 + 2);
    for (QWidget* c : controls)
        QVERIFY2(!c->accessibleName().isEmpty(), qPrintable(c->objectName()));
}

void TestTrendWindow::timeAxesLineUpAndTheLayoutSettles()
{
    // The two charts' value labels differ in width ("-1000.0" above, "0.000" below, then the other
    // way round): the plot areas still start at the same x, and once there nothing moves any more
    // (two charts nudging each other's margins would lay out and repaint without end).
    TrendWindow w;
    w.setSpan(TrendWindow::Span::OneHour);
    w.resize(1100, 720);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QChartView* temps = chartView(w, QStringLiteral("温度趋势图"));
    QChartView* analog = chartView(w, QStringLiteral("模拟量趋势图"));
    QVERIFY(temps && analog);
    const struct {
        int temperature;
        int analog;
    } runs[] = {{235, 12000}, {-9000, 5}, {20, 30000}, {-9000, 30000}, {235, 12000}};
    qint64 tick = 0;
    for (const auto& run : runs) {
        for (int i = 0; i < 400; ++i)
            w.addSample(withLimits(live(tick++, run.temperature + i % 50, run.analog + 10 * (i % 50))));
        w.redrawNow();
        // The two plot areas count as lined up when their left edges differ by less than one
        // pixel.
        const auto lined = [&] { return std::abs(temps->chart()->plotArea().left() - analog->chart()->plotArea().left()) < 1.0; };
        QTRY_VERIFY(lined());
        // Settled: a quiet 300 ms within the next three seconds.
        bool settled = false;
        // Up to ten windows of 300 ms; the layout is settled once neither chart reports a plot
        // area change during one.
        for (int attempt = 0; attempt < 10 && !settled; ++attempt) {
            QSignalSpy moves(temps->chart(), &QChart::plotAreaChanged);
            QSignalSpy analogMoves(analog->chart(), &QChart::plotAreaChanged);
            QTest::qWait(300);
            settled = moves.isEmpty() && analogMoves.isEmpty();
        }
        QVERIFY(settled);
        // Alignment must still hold after the layout has settled.
        QVERIFY(lined());
    }
}

QTEST_MAIN(TestTrendWindow)
void TestTrendWindow::eachChannelHasItsOwnWarningLineOnceRead()
{
    TrendRecord record;
    // The window draws from a record the test owns, so changing the record and redrawing shows
    // what the window reads from it.
    TrendWindow w(nullptr, &record);
    w.show();
    w.addSample(withLimits(live(0)));
    w.redrawNow();
    // Before the settings window read them, the common warning temperature stands for all.
    QCOMPARE(w.warningLine(), std::optional<double>(30.0));
    // Without per-channel warnings there is only the common line.
    QVERIFY(!w.channelWarningLine(0));

    std::array<int16_t, kTempChannels> own{};
    for (int c = 0; c < kTempChannels; ++c)
        own[std::size_t(c)] = static_cast<int16_t>(250 + 5 * c);
    record.channelWarnings = own;
    w.redrawNow();
    QCOMPARE(w.channelWarningLine(0), std::optional<double>(25.0));
    QCOMPARE(w.channelWarningLine(15), std::optional<double>(32.5));
    // The common line is dropped once every shown channel has its own.
    QVERIFY(!w.warningLine()); // every shown channel has a line of its own
    // Only the shown channels' lines.
    w.setChannelVisible(3, false);
    // A hidden channel's own line is not drawn; its neighbour's stays.
    QVERIFY(!w.channelWarningLine(3));
    QCOMPARE(w.channelWarningLine(4), std::optional<double>(27.0));
}

void TestTrendWindow::alarmPeriodsAreShadedForTheShownChannels()
{
    TrendRecord record;
    TrendWindow w(nullptr, &record);
    showMinute(w);
    for (int i = 0; i < 100; ++i)
        w.addSample(live(i));
    const AlarmChannel t2{false, 1};
    const AlarmChannel a3{true, 2};
    // T2 raised at tick 10 and cleared at tick 20; A3 raised low at tick 50 and never cleared.
    record.alarms.take({AlarmTransition{kStart + 10 * kTick, 1, t2, AlarmKind::TemperatureHigh, AlarmEvent::Raised, 31.0, 30.0, -1},
                        AlarmTransition{kStart + 20 * kTick, 1, t2, AlarmKind::TemperatureHigh, AlarmEvent::Cleared, 29.0, 30.0, 3000},
                        AlarmTransition{kStart + 50 * kTick, 1, a3, AlarmKind::AnalogLow, AlarmEvent::Raised, 3.0, 4.0, -1}});
    w.redrawNow();
    QCOMPARE(w.shadedPeriods(true), (std::vector<AlarmPeriod>{{t2, AlarmKind::TemperatureHigh, kStart + 10 * kTick, kStart + 20 * kTick}}));
    // Still standing: shaded up to the last sample.
    QCOMPARE(w.shadedPeriods(false), (std::vector<AlarmPeriod>{{a3, AlarmKind::AnalogLow, kStart + 50 * kTick, kStart + 99 * kTick}}));
    // A period before the shown time is cut to it.
    for (int i = 100; i < 300; ++i)
        w.addSample(live(i));
    w.redrawNow();
    QVERIFY(w.shadedPeriods(true).empty());
    // A3's still-open period is clipped to the shown start rather than dropped.
    QCOMPARE(w.shadedPeriods(false).front().fromMs, w.shownFromMs());
    w.setChannelVisible(kTempChannels + 2, false);
    // A3 is analog index 2; hiding it removes its shading.
    QVERIFY(w.shadedPeriods(false).empty());
}

void TestTrendWindow::pointerReadoutAndTwoMarkersWithTheirDifference()
{
    TrendWindow w;
    showMinute(w);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 200; ++i) // T1 rises 0.1 ℃ a tick
        w.addSample(live(i, 200 + i));
    w.redrawNow();
    QChartView* view = chartView(w, QStringLiteral("温度趋势图"));
    const QRectF plot = view->chart()->plotArea();
    const auto at = [&](double fraction) {
        return view->mapFromScene(QPointF(plot.left() + plot.width() * fraction, plot.center().y()));
    };

    // The pointer over the chart: its time and every shown channel's value there.
    const QPoint quarter = at(0.25);
    QMouseEvent move(QEvent::MouseMove, quarter, view->viewport()->mapToGlobal(quarter), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QVERIFY(w.pointerTime());
    const qint64 pointer = *w.pointerTime();
    // The pointer time must be within two ticks (600 ms) of the point a quarter across the shown
    // range.
    QVERIFY(std::abs(double(pointer - (w.shownFromMs() + (w.shownToMs() - w.shownFromMs()) / 4))) < 600);
    const std::optional<double> t1 = w.valueAt(0, pointer);
    QVERIFY(t1);
    // Expected T1 at the pointer time is 20.0 + ticks / 10; 0.11 allows one tick of rounding.
    QVERIFY(std::abs(*t1 - (20.0 + double(pointer - kStart) / kTick / 10.0)) < 0.11);
    QVERIFY2(w.readoutText().contains(QDateTime::fromMSecsSinceEpoch(pointer).toString(QStringLiteral("HH:mm:ss.zzz"))),
             qPrintable(w.readoutText()));
    // The readout shows a temperature with one decimal and the ℃ sign right after the name.
    QVERIFY2(w.readoutText().contains(QStringLiteral("T1 %1℃").arg(*t1, 0, 'f', 1)), qPrintable(w.readoutText()));
    QVERIFY(w.readoutText().contains(QStringLiteral("A8 ")));
    w.setChannelVisible(kTempChannels + 7, false);
    // Hiding A8 takes it out of the readout at once.
    QVERIFY(!w.readoutText().contains(QStringLiteral("A8 ")));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->viewport(), &leave);
    // Leaving the chart clears the pointer readout.
    QVERIFY(!w.pointerTime());

    // Two clicks, two markers; a click is no zoom.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(0.2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(0.8));
    QCoreApplication::processEvents();
    QVERIFY(!w.isZoomed());
    QVERIFY(w.marker(1) && w.marker(2));
    QVERIFY(*w.marker(2) > *w.marker(1));
    const double seconds = double(*w.marker(2) - *w.marker(1)) / 1000.0;
    // The markers sit at 20 % and 80 %, so their distance is about 0.6 of the shown range, within
    // a second.
    QVERIFY(std::abs(seconds - 0.6 * double(w.shownToMs() - w.shownFromMs()) / 1000.0) < 1.0);
    const double rise = *w.valueAt(0, *w.marker(2)) - *w.valueAt(0, *w.marker(1));
    QVERIFY(rise > 0);
    // The marker text gives the time difference in seconds with three decimals and T1's signed
    // rise with one.
    QVERIFY2(w.markerText().contains(QStringLiteral("%1").arg(seconds, 0, 'f', 3)), qPrintable(w.markerText()));
    QVERIFY2(w.markerText().contains(QStringLiteral("T1 +%1℃").arg(rise, 0, 'f', 1)), qPrintable(w.markerText()));
    // A third click moves the nearer marker; "清除标记" takes both away.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(0.7));
    QVERIFY(std::abs(double(*w.marker(2) - (w.shownFromMs() + (w.shownToMs() - w.shownFromMs()) * 7 / 10))) < 600);
    auto* clear = w.findChild<QPushButton*>(QStringLiteral("clearMarkers"));
    QVERIFY(clear->isEnabled());
    QTest::mouseClick(clear, Qt::LeftButton);
    QVERIFY(!w.marker(1) && !w.marker(2));
    // With no markers left, the clear button is disabled.
    QVERIFY(!clear->isEnabled());
}


void TestTrendWindow::choosingAModuleRedrawsItsRecordAtOnce()
{
    TwoModules modules;
    TrendWindow w;
    // Modules 2 and 5 listed, module 2 shown first.
    w.setModuleSource({2, 5}, 2, modules.recordOf());
    showMinute(w);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.redrawNow();
    auto* box = w.findChild<QComboBox*>(QStringLiteral("module"));
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->accessibleName(), QStringLiteral("模块"));
    QCOMPARE(labelOf(w, box)->text(), QStringLiteral("模块"));
    QVERIFY(labelOf(w, box)->isVisible());
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(0), QStringLiteral("地址 2"));
    QCOMPARE(box->itemText(1), QStringLiteral("地址 5"));
    // The chooser keeps its whole width in the control row.
    QVERIFY(box->width() >= box->sizeHint().width());
    QCOMPARE(w.windowTitle(), QStringLiteral("趋势图 - 地址 2"));
    QCOMPARE(w.shownModule(), std::optional<uint8_t>(2));
    QVERIFY(contains(w.plotted(0), moduleValue(2, 0)));

    // A hidden channel, a marker and a pause, then the other module.
    w.setChannelVisible(3, false);
    w.setMarker(1, kStart + 20 * kTick);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("pause")), Qt::LeftButton);
    QSignalSpy chosen(&w, &TrendWindow::moduleChosen);
    const struct {
        int address;
        Qt::Key key;
    } steps[] = {{5, Qt::Key_Down}, {2, Qt::Key_Up}, {5, Qt::Key_Down}};
    for (const auto& step : steps) {
        const int other = step.address == 2 ? 5 : 2;
        const int redraws = w.redrawCount();
        box->setFocus();
        QTest::keyClick(box, step.key);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.takeFirst().at(0).toInt(), step.address);
        // Choosing a module redraws immediately, without waiting for the interval timer.
        QCOMPARE(w.redrawCount(), redraws + 1); // at once, not at the next interval
        QCOMPARE(w.windowTitle(), QStringLiteral("趋势图 - 地址 %1").arg(step.address));
        QCOMPARE(w.shownModule(), std::optional<uint8_t>(uint8_t(step.address)));
        // Both records end at tick 49, so the shown range does not move between them.
        QCOMPARE(w.history().lastTimeMs(), kStart + 49 * kTick);
        for (int c = 0; c < kTrendChannels; ++c) {
            if (c == 3) {
                QVERIFY(w.plotted(c).empty());
                continue;
            }
            QVERIFY2(contains(w.plotted(c), moduleValue(step.address, c)), qPrintable(TrendWindow::channelName(c)));
            // Values of the module not shown must not appear in any channel, which holds because
            // the two modules share no value.
            QVERIFY2(!contains(w.plotted(c), moduleValue(other, c)), qPrintable(TrendWindow::channelName(c)));
        }
        QVERIFY(!w.isChannelVisible(3));
        QVERIFY(w.isPaused());
        // Hidden channels, pause and markers are kept across a switch; only the values come from
        // the new record.
        QCOMPARE(w.marker(1), std::optional<qint64>(kStart + 20 * kTick));
        QVERIFY2(w.markerText().contains(QStringLiteral("T1 %1℃").arg(moduleValue(step.address, 0), 0, 'f', 1)),
                 qPrintable(w.markerText()));
        // Limit lines, alarm shading and the key are the module's own: module 2 has read none.
        if (step.address == 5) {
            QCOMPARE(w.warningLine(), std::optional<double>(30.0));
            QCOMPARE(w.upperLimitLine(0), std::optional<double>(20.0));
            QCOMPARE(w.shadedPeriods(true).size(), std::size_t(1));
            QCOMPARE(warningKey(w)->text(), QStringLiteral("报警温度 30.0℃"));
        } else {
            QVERIFY(!w.warningLine());
            QVERIFY(!w.upperLimitLine(0));
            QVERIFY(w.shadedPeriods(true).empty());
            QCOMPARE(warningKey(w)->text(), QStringLiteral("报警温度"));
        }
    }
    // Spans still choose the shown time of the module shown.
    w.findChild<QComboBox*>(QStringLiteral("span"))->setCurrentIndex(int(TrendWindow::Span::All));
    // Even while paused, the All span shows module 5's whole record up to tick 49.
    QCOMPARE(w.shownToMs(), kStart + 49 * kTick);
    QVERIFY(contains(w.plotted(0), moduleValue(5, 0)));
    // Choosing the module shown, or one not listed, changes nothing.
    const int redraws = w.redrawCount();
    // The module already shown and an address not listed are both ignored: no signal, no redraw.
    w.chooseModule(5);
    w.chooseModule(9);
    QCOMPARE(chosen.count(), 0);
    QCOMPARE(w.redrawCount(), redraws);
    QCOMPARE(w.shownModule(), std::optional<uint8_t>(5));
}

void TestTrendWindow::samplesGoToTheirModulesRecordAndAHiddenWindowWaits()
{
    TwoModules modules;
    TrendWindow w;
    // A selected address not listed: the first listed.
    w.setModuleSource({5, 2}, 7, modules.recordOf());
    QCOMPARE(w.shownModule(), std::optional<uint8_t>(5));
    QCOMPARE(w.findChild<QComboBox*>(QStringLiteral("module"))->currentText(), QStringLiteral("地址 5"));
    const struct {
        int address;
        int temperature;
    } samples[] = {{2, 300}, {5, 600}, {9, 700}};
    for (const auto& sample : samples) {
        Sample s = live(50, sample.temperature);
        s.address = uint8_t(sample.address);
        w.addSample(s);
    }
    QCOMPARE(modules.two.history.lastTimeMs(), kStart + 50 * kTick);
    QCOMPARE(modules.five.history.lastTimeMs(), kStart + 50 * kTick);
    // Each record grows by its own sample only: 50 from TwoModules plus 1.
    QCOMPARE(modules.two.history.recentCount(), std::size_t(51));
    QCOMPARE(modules.five.history.recentCount(), std::size_t(51));

    showMinute(w);
    // Samples arrived while hidden, so the first show gives the first redraw, of module 5.
    QTRY_COMPARE(w.redrawCount(), 1);
    QVERIFY(contains(w.plotted(0), 60.0));
    QVERIFY(!contains(w.plotted(0), 30.0));
    QVERIFY(!contains(w.plotted(0), 70.0)); // module 9 has no record: its sample went nowhere
    w.hide();
    // Choosing while hidden clears the shown data, shading, key and status but does not redraw.
    w.chooseModule(2);
    QCoreApplication::processEvents();
    // Hidden: no redraw, and nothing of module 5 is left to be shown.
    QCOMPARE(w.redrawCount(), 1);
    QCOMPARE(w.windowTitle(), QStringLiteral("趋势图 - 地址 2"));
    for (int c = 0; c < kTrendChannels; ++c)
        QVERIFY(w.plotted(c).empty());
    QVERIFY(w.shadedPeriods(true).empty());
    QCOMPARE(warningKey(w)->text(), QStringLiteral("报警温度"));
    QVERIFY(w.findChild<QLabel*>(QStringLiteral("status"))->text().isEmpty());
    w.show();
    // Showing again draws module 2's record, including the sample added at tick 50.
    QTRY_COMPARE(w.redrawCount(), 2);
    QVERIFY(w.findChild<QLabel*>(QStringLiteral("status"))->text().contains(QStringLiteral("51")));
    QVERIFY(contains(w.plotted(0), 30.0));
    QVERIFY(contains(w.plotted(0), moduleValue(2, 0)));
    QVERIFY(!contains(w.plotted(0), 60.0));
}

void TestTrendWindow::noChooserWithoutSeveralModules_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("title");
    QTest::addColumn<double>("t1");
    // -1 stands for std::nullopt in the comparison below.
    QTest::addColumn<int>("shownModule"); // -1: none
    QTest::newRow("no module source") << 0 << QStringLiteral("趋势图") << moduleValue(2, 0) << -1;
    QTest::newRow("one module") << 1 << QStringLiteral("趋势图") << moduleValue(5, 0) << 5;
    QTest::newRow("source withdrawn") << 2 << QStringLiteral("趋势图") << moduleValue(2, 0) << -1;
    // The recording's rows all have raw 700, so T1 reads 70.0 ℃ and the title names the file.
    QTest::newRow("recording") << 3 << QStringLiteral("趋势图 - rec.csv") << 70.0 << -1;
}

void TestTrendWindow::noChooserWithoutSeveralModules()
{
    QFETCH(int, setup);
    QFETCH(QString, title);
    QFETCH(double, t1);
    QFETCH(int, shownModule);
    TwoModules modules;
    // The window's own record is module 2's, which it falls back to when no module source is set.
    TrendWindow w(nullptr, &modules.two);
    QTemporaryDir dir;
    switch (setup) {
    case 1:
        // A single listed module shows that module without offering a chooser.
        w.setModuleSource({5}, 5, modules.recordOf());
        break;
    case 2:
        w.setModuleSource({2, 5}, 5, modules.recordOf());
        // An empty list with an empty function withdraws the source, returning the window to its
        // own record.
        w.setModuleSource({}, 0, {});
        break;
    case 3: {
        const QString path = dir.filePath(QStringLiteral("rec.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The header is written without the byte-order mark, as velt-cli writes it.
        QByteArray bytes = csv::header().toUtf8();
        for (int i = 0; i < 20; ++i)
            bytes += csv::row(live(i, 700)).toUtf8();
        file.write(bytes);
        file.close();
        w.setModuleSource({2, 5}, 2, modules.recordOf());
        QString message;
        // openRecording reads the file synchronously here and reports through the bool and the
        // message.
        QVERIFY(w.openRecording(path, &message));
        // Setting a module source again after a recording is open keeps showing the recording,
        // with no module.
        w.setModuleSource({2, 5}, 2, modules.recordOf()); // a recording stays one module's
        break;
    }
    default:
        break;
    }
    showMinute(w);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.redrawNow();
    auto* box = w.findChild<QComboBox*>(QStringLiteral("module"));
    QVERIFY(box);
    QVERIFY(!box->isVisible());
    QVERIFY(!labelOf(w, box)->isVisible());
    QCOMPARE(w.windowTitle(), title);
    QCOMPARE(w.shownModule(), shownModule < 0 ? std::nullopt : std::optional<uint8_t>(uint8_t(shownModule)));
    QVERIFY(contains(w.plotted(0), t1));
    // The control row starts with the span, as without modules.
    auto* span = w.findChild<QComboBox*>(QStringLiteral("span"));
    // The span's label starts at the layout's left margin, so the hidden chooser and its label
    // take no room.
    QCOMPARE(labelOf(w, span)->x(), w.layout()->contentsMargins().left());
}

#include "tst_trendwindow.moc"
