// The trend history: values in the list's units, gaps for time-outs and invalid temperatures,
// min/max decimation that keeps spikes, and fixed memory over a day of sampling.
#include "monitor/history.h"
#include "monitor/sample.h"

#include <QtTest>

#include <cmath>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;

namespace {

constexpr qint64 kStart = 1'700'000'000'000; // a wall-clock time in ms
constexpr qint64 kTick = 300;

// A live sample: temperature channel c reads `temperature + c` tenths, analog channel a reads
// `analog + a` thousandths.
Sample liveSample(qint64 timeMs, int temperature = 235, int analog = 12000)
{
    Sample s;
    s.timeMs = timeMs;
    s.outcome = SampleOutcome::Decoded;
    s.kind = SampleKind::Live;
    s.hasLive = true;
    for (int c = 0; c < kTempChannels; ++c)
        s.temperatures[std::size_t(c)].raw = static_cast<int16_t>(temperature + c);
    for (int a = 0; a < kAnalogChannels; ++a)
        s.analog[std::size_t(a)].raw = static_cast<int16_t>(analog + a);
    return s;
}

Sample timeoutSample(qint64 timeMs)
{
    Sample s;
    s.timeMs = timeMs;
    s.outcome = SampleOutcome::Timeout;
    return s;
}

std::array<int16_t, kTrendChannels> allChannels(int16_t value)
{
    std::array<int16_t, kTrendChannels> raw{};
    raw.fill(value);
    return raw;
}

constexpr uint32_t kAllValid = (1u << kTrendChannels) - 1;

std::size_t pointCount(const std::vector<TrendSegment>& segments)
{
    std::size_t n = 0;
    for (const TrendSegment& s : segments)
        n += s.size();
    return n;
}

bool anyValue(const std::vector<TrendSegment>& segments, double value)
{
    for (const TrendSegment& s : segments)
        for (const TrendPoint& p : s)
            if (std::abs(p.value - value) < 1e-9)
                return true;
    return false;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void liveSamplesPlotInTheListsUnits();
    void timeoutAndRejectedAnswersAreGapsNotZero_data();
    void timeoutAndRejectedAnswersAreGapsNotZero();
    void invalidTemperatureIsAGapInItsChannelOnly();
    void samplesWithoutLiveValuesAreSkipped();
    void stoppedSamplingBreaksTheLine();
    void decimationKeepsSpikesAndBoundsThePoints();
    void queryReachesJustPastBothEdges();
    void oldHistoryComesFromBucketsWithItsEnvelopeAndGaps();
    void aDayOfSamplingKeepsItsMemoryAndItsStart();
    void clearForgetsEverything();
    void memoryIsTakenAsSamplesComeUpToTheBound();
    void aCopyHoldsTheSameSamples();
};

void TestHistory::liveSamplesPlotInTheListsUnits()
{
    TrendHistory history;
    for (int i = 0; i < 5; ++i)
        history.add(liveSample(kStart + i * kTick, 235 + i, -1500 + i));
    QCOMPARE(history.recentCount(), std::size_t(5));
    QCOMPARE(history.firstTimeMs(), kStart);
    QCOMPARE(history.lastTimeMs(), kStart + 4 * kTick);

    // T3 (channel 2): (235 + i + 2) tenths of a degree.
    auto t3 = history.query(2, kStart, kStart + 4 * kTick, 100);
    QCOMPARE(t3.size(), std::size_t(1));
    QCOMPARE(t3[0].size(), std::size_t(5));
    QCOMPARE(t3[0][0], (TrendPoint{kStart, 23.7}));
    QCOMPARE(t3[0][4], (TrendPoint{kStart + 4 * kTick, 24.1}));

    // A2 (channel 17): (-1500 + i + 1) thousandths, as the list shows it.
    auto a2 = history.query(kTempChannels + 1, kStart, kStart + 4 * kTick, 100);
    QCOMPARE(a2.size(), std::size_t(1));
    QCOMPARE(a2[0].front().value, -1.499);
    QCOMPARE(a2[0].back().value, -1.495);
}

void TestHistory::timeoutAndRejectedAnswersAreGapsNotZero_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("blanks");
    QTest::newRow("time-out") << int(SampleOutcome::Timeout) << true;
    QTest::newRow("answer failing the tests") << int(SampleOutcome::Rejected) << true;
}

void TestHistory::timeoutAndRejectedAnswersAreGapsNotZero()
{
    QFETCH(int, outcome);
    QFETCH(bool, blanks);
    TrendHistory history;
    for (int i = 0; i < 10; ++i) {
        if (i == 4 || i == 5) {
            Sample s = timeoutSample(kStart + i * kTick);
            s.outcome = SampleOutcome(outcome);
            s.blanksValues = blanks;
            history.add(s);
        } else {
            history.add(liveSample(kStart + i * kTick));
        }
    }
    for (int channel : {0, 15, kTempChannels, kTrendChannels - 1}) {
        const auto segments = history.query(channel, kStart, kStart + 9 * kTick, 1000);
        QCOMPARE(segments.size(), std::size_t(2));
        QCOMPARE(segments[0].back().timeMs, kStart + 3 * kTick);
        QCOMPARE(segments[1].front().timeMs, kStart + 6 * kTick);
        QCOMPARE(pointCount(segments), std::size_t(8));
        QVERIFY(!anyValue(segments, 0.0));
    }
}

void TestHistory::invalidTemperatureIsAGapInItsChannelOnly()
{
    TrendHistory history;
    for (int i = 0; i < 6; ++i) {
        Sample s = liveSample(kStart + i * kTick);
        if (i == 2) {
            s.temperatures[6].raw = -1000; // the module's invalid value
            s.temperatures[6].invalid = true;
        }
        history.add(s);
    }
    const auto t7 = history.query(6, kStart, kStart + 5 * kTick, 1000);
    QCOMPARE(t7.size(), std::size_t(2));
    QVERIFY(!anyValue(t7, -100.0));
    QCOMPARE(history.query(5, kStart, kStart + 5 * kTick, 1000).size(), std::size_t(1));
    QCOMPARE(history.query(kTempChannels + 6, kStart, kStart + 5 * kTick, 1000).size(), std::size_t(1));
}

void TestHistory::samplesWithoutLiveValuesAreSkipped()
{
    TrendHistory history;
    Sample limits = liveSample(kStart);
    limits.kind = SampleKind::Limits;
    history.add(limits);
    Sample echo = liveSample(kStart + kTick);
    echo.kind = SampleKind::CommandEcho;
    echo.hasLive = false;
    history.add(echo);
    // A valid answer of the wrong length: the main window leaves its values standing.
    Sample wrongLength = liveSample(kStart + 2 * kTick);
    wrongLength.outcome = SampleOutcome::Rejected;
    wrongLength.reason = AnswerStatus::ByteCountMismatch;
    wrongLength.hasLive = false;
    history.add(wrongLength);
    QVERIFY(history.isEmpty());
    history.add(liveSample(kStart + 3 * kTick));
    QCOMPARE(history.recentCount(), std::size_t(1));
}

void TestHistory::stoppedSamplingBreaksTheLine()
{
    TrendHistory history;
    for (int i = 0; i < 3; ++i)
        history.add(liveSample(kStart + i * kTick));
    // Sampling stopped for a minute, then started again.
    const qint64 restart = kStart + 60'000;
    for (int i = 0; i < 3; ++i)
        history.add(liveSample(restart + i * kTick));
    const auto segments = history.query(0, kStart, restart + 2 * kTick, 1000);
    QCOMPARE(segments.size(), std::size_t(2));
    QCOMPARE(segments[1].front().timeMs, restart);
}

void TestHistory::decimationKeepsSpikesAndBoundsThePoints()
{
    TrendHistory history;
    // An hour of a slow ramp on every channel with one high and one low spike in T1.
    const int n = 12000;
    for (int i = 0; i < n; ++i) {
        auto raw = allChannels(static_cast<int16_t>(200 + i / 100));
        if (i == 4321)
            raw[0] = 900;
        if (i == 7777)
            raw[0] = -300;
        history.add(kStart + i * kTick, raw, kAllValid);
    }
    const qint64 end = kStart + (n - 1) * kTick;
    const auto segments = history.query(0, kStart, end, 600);
    QCOMPARE(segments.size(), std::size_t(1));
    QVERIFY2(pointCount(segments) <= 2 * 600 + 4, qPrintable(QString::number(pointCount(segments))));
    QVERIFY(anyValue(segments, 90.0));
    QVERIFY(anyValue(segments, -30.0));
    QCOMPARE(segments[0].front().timeMs, kStart);
    QCOMPARE(segments[0].back().timeMs, end);
    for (std::size_t i = 1; i < segments[0].size(); ++i)
        QVERIFY(segments[0][i].timeMs >= segments[0][i - 1].timeMs);
}

void TestHistory::queryReachesJustPastBothEdges()
{
    TrendHistory history;
    for (int i = 0; i < 100; ++i)
        history.add(liveSample(kStart + i * kTick, 100 + i));
    // A window from the middle of tick 10 to the middle of tick 20.
    const auto segments = history.query(0, kStart + 10 * kTick + 150, kStart + 20 * kTick + 150, 1000);
    QCOMPARE(segments.size(), std::size_t(1));
    QCOMPARE(segments[0].front().timeMs, kStart + 10 * kTick);
    QCOMPARE(segments[0].back().timeMs, kStart + 21 * kTick);
    QCOMPARE(segments[0].size(), std::size_t(12));
}

void TestHistory::oldHistoryComesFromBucketsWithItsEnvelopeAndGaps()
{
    // 100 samples at full resolution, 16 buckets of 1 s to start with.
    TrendHistory history(100, 16, 1000);
    const int n = 1000; // 300 s of sampling
    for (int i = 0; i < n; ++i) {
        const qint64 t = kStart + i * kTick;
        // Time-outs from 60 s to 140 s.
        if (t >= kStart + 60'000 && t < kStart + 140'000)
            history.add(t, allChannels(0), 0);
        else
            history.add(t, allChannels(static_cast<int16_t>(i % 20)), kAllValid);
    }
    QCOMPARE(history.recentCount(), std::size_t(100));
    QVERIFY(history.bucketCount() <= 16);
    QCOMPARE(history.bucketWidthMs(), qint64(32'000)); // 1 s doubled five times to fit 300 s in 16
    QCOMPARE(history.firstTimeMs(), kStart);
    QCOMPARE(history.recentFirstTimeMs(), kStart + (n - 100) * kTick);

    const auto segments = history.query(0, kStart, history.lastTimeMs(), 1000);
    // The 80 s of time-outs empty at least one 32 s bucket, so the line breaks there, once.
    QCOMPARE(segments.size(), std::size_t(2));
    // The buckets still show the envelope 0..1.9 ℃ of the old samples.
    QVERIFY(anyValue(segments, 0.0));
    QVERIFY(anyValue(segments, 1.9));
    QVERIFY(segments[0].front().timeMs < kStart + history.bucketWidthMs());
    QCOMPARE(segments[1].back().timeMs, history.lastTimeMs());
}

void TestHistory::aDayOfSamplingKeepsItsMemoryAndItsStart()
{
    TrendHistory history;
    const std::size_t before = history.memoryBytes();
    const int day = 24 * 3600 * 1000 / kTick; // 288,000 ticks
    for (int i = 0; i < day; ++i)
        history.add(kStart + qint64(i) * kTick, allChannels(static_cast<int16_t>(i % 500)), kAllValid);
    QCOMPARE(history.memoryBytes(), before);
    QVERIFY2(history.memoryBytes() < 2'000'000, qPrintable(QString::number(history.memoryBytes())));
    QCOMPARE(history.recentCount(), TrendHistory::kRecentCapacity);
    QCOMPARE(history.bucketWidthMs(), TrendHistory::kFirstBucketMs); // a day fits at 10 s
    const auto all = history.query(kTrendChannels - 1, history.firstTimeMs(), history.lastTimeMs(), 800);
    QCOMPARE(all.size(), std::size_t(1));
    QVERIFY(all[0].front().timeMs < kStart + TrendHistory::kFirstBucketMs);
    QCOMPARE(all[0].back().timeMs, history.lastTimeMs());
    QVERIFY(all[0].size() <= 2 * 800 + 4);
}

void TestHistory::clearForgetsEverything()
{
    TrendHistory history(10, 4, 1000);
    for (int i = 0; i < 100; ++i)
        history.add(liveSample(kStart + i * kTick));
    history.clear();
    QVERIFY(history.isEmpty());
    QCOMPARE(history.bucketCount(), std::size_t(0));
    QCOMPARE(history.bucketWidthMs(), qint64(1000));
    QVERIFY(history.query(0, kStart, kStart + 100 * kTick, 10).empty());
    history.add(liveSample(kStart + 500'000));
    QCOMPARE(history.firstTimeMs(), kStart + 500'000);
}

void TestHistory::memoryIsTakenAsSamplesComeUpToTheBound()
{
    // Made, a history takes next to nothing: a module of `--address 1-247` that never answers
    // costs no hour of samples.
    TrendHistory history;
    const std::size_t bound = history.memoryBytes();
    QVERIFY2(history.bytesTaken() < 4096, qPrintable(QString::number(history.bytesTaken())));
    std::vector<TrendHistory> modules(247);
    std::size_t all = 0;
    for (const TrendHistory& h : modules)
        all += h.bytesTaken();
    QVERIFY2(all < 247 * 4096, qPrintable(QString::number(all)));

    // It grows in steps as the samples come, never past what it takes once full: the ring
    // after an hour, the buckets after a day (and the buckets halve after that).
    std::size_t taken = history.bytesTaken();
    int steps = 0;
    const int twoDays = 2 * 24 * 3600 * 1000 / kTick;
    for (int i = 0; i < twoDays; ++i) {
        history.add(kStart + qint64(i) * kTick, allChannels(static_cast<int16_t>(i % 300)), kAllValid);
        const std::size_t now = history.bytesTaken();
        QVERIFY(now >= taken);
        steps += now > taken ? 1 : 0;
        taken = now;
        if (i == 3600 * 1000 / kTick - 1)
            QVERIFY2(taken < bound, "an hour in, the buckets of a day are not all taken yet");
    }
    QVERIFY2(taken <= bound, qPrintable(QStringLiteral("%1 > %2").arg(taken).arg(bound)));
    QVERIFY2(taken > bound / 2, qPrintable(QString::number(taken)));
    QVERIFY(steps > 10); // block by block, not all at once
    QCOMPARE(history.memoryBytes(), bound);
    QCOMPARE(history.bucketWidthMs(), 2 * TrendHistory::kFirstBucketMs);
}

void TestHistory::aCopyHoldsTheSameSamples()
{
    // Partly filled (some blocks of the ring taken, not all), wrapped and cleared: a copy draws
    // the same lines.
    for (const int samples : {0, 1, 700, 5000}) {
        TrendHistory history(3000, 50, 1000);
        for (int i = 0; i < samples; ++i)
            history.add(kStart + qint64(i) * kTick, allChannels(static_cast<int16_t>(i % 91)), i % 13 ? kAllValid : 0);
        const TrendHistory copy = history;
        QCOMPARE(copy.recentCount(), history.recentCount());
        QVERIFY(copy.bytesTaken() <= history.bytesTaken()); // a copy takes no room for buckets to come
        const qint64 to = kStart + qint64(samples) * kTick;
        for (int c : {0, kTrendChannels - 1})
            QCOMPARE(copy.query(c, kStart, to, 200), history.query(c, kStart, to, 200));
        TrendHistory assigned(10, 4, 1000);
        assigned = history;
        QCOMPARE(assigned.query(3, kStart, to, 50), history.query(3, kStart, to, 50));
    }
}

QTEST_APPLESS_MAIN(TestHistory)
#include "tst_history.moc"
