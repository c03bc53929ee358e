// The alarm tracker: sample sequences in, transitions out (holding, clearing, flapping,
// time-outs, disabled channels, invalid sensors), and the words a person reads.
#include "monitor/alarms.h"

#include <QTest>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;

namespace {

// Samples are 300 ms apart, so a clearing two steps after its raising carries a duration of 600,
// as the expected rows show.
constexpr qint64 kStepMs = 300;

// One step of a script: "timeout", "rejected", "config" (a decoded configuration answer), "-" (a
// live answer with every channel quiet), or live marks such as "T1H A5L T3I": a channel, then
// H above its warning / upper limit, L below the lower limit, I invalid sensor; lower case means
// the module marks it but the channel's alarm is not enabled.
Sample stepSample(const QString& step, int index)
{
    Sample s;
    // Each sample's time is derived from its index, for example step 3 at 1,000,900; run() checks
    // every transition against this stamp.
    s.timeMs = 1'000'000 + index * kStepMs;
    s.address = 7;
    // A time-out or rejected answer returns before any limits or readings are filled in, so it
    // carries no channel data for the tracker to judge.
    if (step == QLatin1String("timeout")) {
        s.outcome = SampleOutcome::Timeout;
        return s;
    }
    if (step == QLatin1String("rejected")) {
        s.outcome = SampleOutcome::Rejected;
        s.reason = AnswerStatus::BadCrc;
        return s;
    }
    s.outcome = SampleOutcome::Decoded;
    // These limits are the ones the expected texts use: warning 250 shows as 25.0, the analog
    // bounds 4000 and 20000 as 4.000 and 20.000.
    s.limits.configKnown = true;
    s.limits.warnTemperature = 250;
    s.limits.limitsKnown = true;
    s.limits.analogUpper.fill(20000);
    s.limits.analogLower.fill(4000);
    if (step == QLatin1String("config")) {
        s.kind = SampleKind::Config;
        return s;
    }
    s.kind = SampleKind::Live;
    s.hasLive = true;
    // The quiet readings lie inside every limit (215 below 250, 12000 between 4000 and 20000), so
    // an unmarked channel never alarms.
    for (auto& t : s.temperatures)
        t.raw = 215;
    for (auto& a : s.analog)
        a.raw = 12000;
    for (const QString& mark : step.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A lone "-" is the all-quiet step; skipping it leaves the defaults above untouched.
        if (mark == QLatin1String("-"))
            continue;
        const bool analog = mark[0] == QLatin1Char('A');
        // The digits between the leading letter and the trailing mark give a one-based channel,
        // stored zero-based: "T16H" takes mid(1, 2) = "16" and becomes index 15.
        const int channel = mark.mid(1, mark.size() - 2).toInt() - 1;
        const QChar what = mark.back();
        // Lower case leaves alarmEnabled false while the module still marks the channel, which is
        // how the disabled-channel row is built.
        const bool enabled = what.isUpper();
        if (analog) {
            AnalogReading& a = s.analog[channel];
            a.alarmEnabled = enabled;
            a.inAlarm = true;
            // Any analog mark other than L is treated as high.
            a.low = what.toUpper() == QLatin1Char('L');
            // 3210 reads as 3.210, below the 4.000 lower bound, and 21000 as 21.000, above the
            // 20.000 upper one, matching the summary texts.
            a.raw = a.low ? 3210 : 21000;
        } else {
            TemperatureReading& t = s.temperatures[channel];
            t.alarmEnabled = enabled;
            if (what.toUpper() == QLatin1Char('I')) {
                t.invalid = true;
                // An invalid sensor gets a raw value far below any limit, and its transition is
                // expected to carry no value at all.
                t.raw = -1000;
            } else {
                t.aboveWarning = true;
                // 266 is reported as 26.6℃, just above the 25.0 warning.
                t.raw = 266;
            }
        }
    }
    return s;
}

// "step:event:channel:kind" and, for a clearing, ":durationMs".
QString describe(const AlarmTransition& t, int step)
{
    // Produces the same strings as the expected lists, e.g. "3:cleared:A5:analog-high:600".
    QString text = QStringLiteral("%1:%2:%3:%4")
                       .arg(step)
                       .arg(QLatin1String(alarmEventWord(t.event)), t.channel.name(), QLatin1String(alarmKindWord(t.kind)));
    // Only a clearing knows how long the alarm stood, so only it gets the fourth field.
    if (t.event == AlarmEvent::Cleared)
        text += QStringLiteral(":%1").arg(t.durationMs);
    return text;
}

QStringList run(AlarmTracker& tracker, const QStringList& script)
{
    QStringList seen;
    for (int i = 0; i < script.size(); ++i) {
        for (const AlarmTransition& t : tracker.update(stepSample(script[i], i))) {
            // A wrong address or time stamp adds an extra line instead of failing here, so the
            // list comparison in the test fails and shows which step was wrong.
            if (t.address != 7 || t.timeMs != 1'000'000 + i * kStepMs)
                seen << QStringLiteral("bad stamp at %1").arg(i);
            seen << describe(t, i);
        }
    }
    return seen;
}

} // namespace

class TestAlarms : public QObject {
    Q_OBJECT
private slots:
    // With the default tracker a state must be seen in two consecutive live samples before it
    // changes: "T1H" at steps 0 and 1 raises at step 1, and two quiet samples clear it.
    void transitions_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("raised once held for two samples")
            << QStringList{"T1H", "T1H", "T1H"} << QStringList{"1:raised:T1:temperature-high"};
        QTest::newRow("one sample is not enough") << QStringList{"T1H", "-", "-"} << QStringList{};
        QTest::newRow("cleared once quiet for two samples, with its duration")
            << QStringList{"T1H", "T1H", "-", "-", "-"}
            << QStringList{"1:raised:T1:temperature-high", "3:cleared:T1:temperature-high:600"};
        QTest::newRow("hovering at the limit does not flap")
            << QStringList{"T1H", "-", "T1H", "-", "T1H", "-", "T1H"} << QStringList{};
        QTest::newRow("a short dip does not clear")
            << QStringList{"A2H", "A2H", "-", "A2H", "-", "A2H"} << QStringList{"1:raised:A2:analog-high"};
        QTest::newRow("a time-out is no transition and breaks a run")
            << QStringList{"T1H", "timeout", "T1H", "rejected", "T1H"} << QStringList{};
        QTest::newRow("time-outs do not clear what stands")
            << QStringList{"T1H", "T1H", "timeout", "timeout", "rejected", "T1H", "T1H"}
            << QStringList{"1:raised:T1:temperature-high"};
        QTest::newRow("other answers between live samples keep the run")
            << QStringList{"T5H", "config", "T5H"} << QStringList{"2:raised:T5:temperature-high"};
        QTest::newRow("channels without their alarm enabled never raise")
            << QStringList{"T1h A5l T3i", "T1h A5l T3i", "T1h A5h T3i"} << QStringList{};
        QTest::newRow("an invalid sensor")
            << QStringList{"T3I", "T3I", "-", "-"}
            << QStringList{"1:raised:T3:sensor-invalid", "3:cleared:T3:sensor-invalid:600"};
        QTest::newRow("high to low: the clearing comes first")
            << QStringList{"A5H", "A5H", "A5L", "A5L"}
            << QStringList{"1:raised:A5:analog-high", "3:cleared:A5:analog-high:600", "3:raised:A5:analog-low"};
        QTest::newRow("several channels at once, temperatures first")
            << QStringList{"A1L T16H T2H", "A1L T16H T2H"}
            << QStringList{"1:raised:T2:temperature-high", "1:raised:T16:temperature-high", "1:raised:A1:analog-low"};
        QTest::newRow("the last temperature and the last analog channel")
            << QStringList{"T16H A8H", "T16H A8H", "-", "-"}
            << QStringList{"1:raised:T16:temperature-high", "1:raised:A8:analog-high",
                           "3:cleared:T16:temperature-high:600", "3:cleared:A8:analog-high:600"};
    }
    void transitions()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, expected);
        // A fresh tracker per row, so no state leaks from one script into the next.
        AlarmTracker tracker;
        QCOMPARE(run(tracker, script), expected);
    }

    void stateIsUnknownAfterATimeoutUntilTheNextLiveAnswer()
    {
        AlarmTracker tracker;
        QVERIFY(!tracker.known());
        run(tracker, {"T1H", "T1H"});
        QVERIFY(tracker.known());
        tracker.update(stepSample(QStringLiteral("timeout"), 2));
        QVERIFY(!tracker.known());
        // {false, 0} is temperature channel T1; the time-out makes the state unknown but keeps the
        // standing alarm.
        QCOMPARE(tracker.state({false, 0}), AlarmKind::TemperatureHigh); // what stood still stands
        QCOMPARE(tracker.active().size(), std::size_t(1));
        tracker.update(stepSample(QStringLiteral("T1H"), 3));
        QVERIFY(tracker.known());
        // reset() drops both the known flag and every active alarm.
        tracker.reset();
        QVERIFY(!tracker.known());
        QVERIFY(tracker.active().empty());
    }

    void holdOfOneRaisesAtOnce()
    {
        // A hold of one acts on the first sample: raised at step 0 and cleared at step 1, 300 ms
        // later.
        AlarmTracker tracker(1);
        QCOMPARE(run(tracker, {"T1H", "-"}),
                 (QStringList{"0:raised:T1:temperature-high", "1:cleared:T1:temperature-high:300"}));
    }

    void transitionsCarryValueAndLimit()
    {
        AlarmTracker tracker;
        std::vector<AlarmTransition> all;
        for (int i = 0; i < 2; ++i) {
            // The same marks twice, so all three channels raise at step 1 in the order
            // temperatures, then analog, ordered by channel number.
            const auto t = tracker.update(stepSample(QStringLiteral("T4H A5L T7I"), i));
            all.insert(all.end(), t.begin(), t.end());
        }
        QCOMPARE(all.size(), std::size_t(3));
        QCOMPARE(all[0].channel.name(), QStringLiteral("T4"));
        QCOMPARE(all[0].value.value_or(-1), 26.6);
        QCOMPARE(all[0].limit.value_or(-1), 25.0); // the common warning temperature
        QCOMPARE(all[1].channel.name(), QStringLiteral("T7"));
        QVERIFY(!all[1].value);                     // an invalid sensor has no value
        QCOMPARE(all[2].channel.name(), QStringLiteral("A5"));
        // Raw 3210 arrives as 3.21 and the limit is the lower bound 4000 as 4.0.
        QCOMPARE(all[2].value.value_or(-1), 3.21);
        QCOMPARE(all[2].limit.value_or(-1), 4.0);   // the lower limit, in mA or V

        // The channel's own warning temperature wins over the common one once it is known.
        AlarmTracker own;
        std::array<int16_t, kTempChannels> warnings{};
        warnings.fill(300);
        // Index 3 is T4; its own warning of 240 is expected as the limit 24.0, while the others
        // stay at 300 and the common 250 no longer applies.
        warnings[3] = 240;
        own.setChannelWarnings(warnings);
        own.update(stepSample(QStringLiteral("T4H"), 0));
        const auto raised = own.update(stepSample(QStringLiteral("T4H"), 1));
        QCOMPARE(raised.size(), std::size_t(1));
        QCOMPARE(raised[0].limit.value_or(-1), 24.0);

        const auto active = tracker.active();
        QCOMPARE(active.size(), std::size_t(3));
        // sinceMs is the time of the raising sample (step 1), not of the first sample that showed
        // the alarm.
        QCOMPARE(active[0].sinceMs, 1'000'000 + kStepMs);
    }

    void summaryTexts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("expected");
        // shown caps how many channels are named, with "…" for the rest; -1 names them all, and no
        // active alarm gives an empty string.
        QTest::newRow("none") << "-" << 3 << QString();
        QTest::newRow("one temperature") << "T4H" << 3 << QStringLiteral("报警 1 路：T4 26.6℃ > 25.0");
        QTest::newRow("three named, one more")
            << "T4H T7I A5L A6H" << 3 << QStringLiteral("报警 4 路：T4 26.6℃ > 25.0，T7 无效，A5 3.210 < 4.000 …");
        QTest::newRow("all named") << "T7I A6H" << -1 << QStringLiteral("报警 2 路：T7 无效，A6 21.000 > 20.000");
    }
    void summaryTexts()
    {
        QFETCH(QString, script);
        QFETCH(int, shown);
        QFETCH(QString, expected);
        AlarmTracker tracker;
        // The script is given twice so that every marked channel is raised under the default
        // two-sample hold before the summary is built.
        run(tracker, {script, script});
        QCOMPARE(alarmSummary(tracker.active(), shown), expected);
    }
};

QTEST_GUILESS_MAIN(TestAlarms)
#include "tst_alarms.moc"
