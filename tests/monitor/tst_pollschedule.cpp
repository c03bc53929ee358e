// The schedule of several modules on one line, run over a simulated wire: each exchange takes
// `exchangeMs` on the wire when answered and `timeoutMs` when not; one exchange at a time.
#include "monitor/pollschedule.h"

#include <QtTest>

#include <map>
#include <set>

using namespace velt;
using namespace velt::monitor;

namespace {

struct Run {
    std::vector<std::vector<qint64>> starts; // per module, the times its exchanges began
    PollSchedule schedule;
};

// Serves the line for durationMs: the wire is idle until the next turn falls due, then busy
// for the exchange. `dead` modules never answer.
// A probe (Turn::probe) waits probeTimeoutMs when it is not answered; -1: as long as any read.
Run simulate(int modules, int exchangeMs, int timeoutMs, qint64 durationMs, const std::set<int>& dead = {},
             std::map<qint64, std::set<int>> deadFrom = {}, int probeTimeoutMs = -1)
{
    std::vector<uint8_t> addresses;
    for (int i = 0; i < modules; ++i)
        addresses.push_back(static_cast<uint8_t>(i + 1));
    Run run{std::vector<std::vector<qint64>>(modules), PollSchedule(addresses)};
    std::set<int> silent = dead;
    qint64 now = 0;
    while (now < durationMs) {
        for (auto it = deadFrom.begin(); it != deadFrom.end() && it->first <= now;) {
            silent = it->second;
            it = deadFrom.erase(it);
        }
        const auto turn = run.schedule.next();
        now = std::max(now, turn->dueMs);
        run.schedule.started(turn->index, now);
        run.starts[turn->index].push_back(now);
        const bool answers = !silent.count(turn->index);
        now += answers ? exchangeMs : (turn->probe && probeTimeoutMs >= 0 ? probeTimeoutMs : timeoutMs);
        run.schedule.finished(turn->index, answers, now);
    }
    return run;
}

double meanInterval(const std::vector<qint64>& starts, qint64 fromMs)
{
    std::vector<qint64> s;
    for (qint64 t : starts)
        if (t >= fromMs)
            s.push_back(t);
    if (s.size() < 2)
        return 0;
    return double(s.back() - s.front()) / double(s.size() - 1);
}

// The longest wait between two exchanges of a module from fromMs on.
qint64 longestGap(const std::vector<qint64>& starts, qint64 fromMs)
{
    qint64 longest = 0;
    for (std::size_t k = 1; k < starts.size(); ++k)
        if (starts[k] >= fromMs)
            longest = std::max(longest, starts[k] - starts[k - 1]);
    return longest;
}

std::set<int> range(int from, int to)
{
    std::set<int> r;
    for (int i = from; i < to; ++i)
        r.insert(i);
    return r;
}

// 9600 baud, live block: 77 ms an answered exchange, 940 ms a read's time-out, 170 ms a probe's.
constexpr int kExchange9600 = 77;
constexpr int kReadTimeout = 8 * 80 + 300;
const int kProbe9600 = probeTimeoutMs(59, 9600, false);

} // namespace

class PollScheduleTest : public QObject {
    Q_OBJECT
private slots:
    void periodFollowsTheWire_data()
    {
        QTest::addColumn<int>("modules");
        QTest::addColumn<int>("exchangeMs");
        QTest::addColumn<double>("expectedPeriod");
        // Room on the wire: every module at 300 ms.
        QTest::newRow("one module, 70 ms exchanges") << 1 << 70 << 300.0;
        QTest::newRow("three modules, 70 ms") << 3 << 70 << 300.0;
        QTest::newRow("four modules, 75 ms: exactly full") << 4 << 75 << 300.0;
        // No room: served in turn, as fast as the wire allows.
        QTest::newRow("eight modules, 70 ms") << 8 << 70 << 560.0;
        QTest::newRow("eight modules at 1200 baud, 600 ms") << 8 << 600 << 4800.0;
    }
    void periodFollowsTheWire()
    {
        QFETCH(int, modules);
        QFETCH(int, exchangeMs);
        QFETCH(double, expectedPeriod);
        const Run run = simulate(modules, exchangeMs, 800, 60000);
        for (int i = 0; i < modules; ++i) {
            QCOMPARE(run.schedule.state(i), ModuleLineState::Ok);
            QVERIFY2(qAbs(meanInterval(run.starts[i], 10000) - expectedPeriod) <= 1.0,
                     qPrintable(QStringLiteral("module %1: %2 ms").arg(i + 1).arg(meanInterval(run.starts[i], 10000))));
            QVERIFY2(qAbs(run.schedule.achievedPeriodMs(i) - expectedPeriod) <= 1.0,
                     qPrintable(QString::number(run.schedule.achievedPeriodMs(i))));
        }
    }

    void servedInTurnWhenTheWireIsFull()
    {
        // Eight modules, no room: never one module twice before every other had its turn.
        const Run run = simulate(8, 70, 800, 20000);
        std::vector<std::pair<qint64, int>> order;
        for (int i = 0; i < 8; ++i)
            for (qint64 t : run.starts[i])
                order.push_back({t, i});
        std::sort(order.begin(), order.end());
        for (std::size_t k = 8; k < order.size(); ++k)
            QCOMPARE(order[k].second, order[k - 8].second);
    }

    void aDeadModuleGoesOfflineAndIsRetriedEveryFiveSeconds()
    {
        // Seven answer, module 8 never does: three misses in a row make it offline, then it is
        // asked once per 5 s, and the seven keep close to the period they would have without it.
        const Run run = simulate(8, 70, 800, 60000, {7});
        QCOMPARE(run.schedule.state(7), ModuleLineState::Offline);
        const auto& deadStarts = run.starts[7];
        QVERIFY(deadStarts.size() >= 3 + 10);
        for (std::size_t k = 4; k < deadStarts.size(); ++k)
            QCOMPARE(deadStarts[k] - deadStarts[k - 1] >= 5000, true);
        QVERIFY(deadStarts.size() <= 3 + 60000 / 5000 + 1);
        const Run without = simulate(7, 70, 800, 60000);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(run.schedule.state(i), ModuleLineState::Ok);
            const double with = meanInterval(run.starts[i], 10000);
            const double alone = meanInterval(without.starts[i], 10000);
            // One 800 ms time-out every 5 s spread over the seven.
            QVERIFY2(with <= alone * 1.2, qPrintable(QStringLiteral("%1 against %2").arg(with).arg(alone)));
        }
    }

    void deadAddressesDoNotStarveTheLiveOnes_data()
    {
        QTest::addColumn<int>("dead");
        QTest::addColumn<qint64>("settledMs"); // by then every dead address is offline
        QTest::newRow("1 dead") << 1 << qint64(30000);
        QTest::newRow("8 dead") << 8 << qint64(60000);
        QTest::newRow("24 dead") << 24 << qint64(120000);
        QTest::newRow("239 dead (addresses 1-247)") << 239 << qint64(900000);
    }
    void deadAddressesDoNotStarveTheLiveOnes()
    {
        // Eight live modules listed first, then the dead addresses: once the dead ones are
        // offline, each live module keeps within 15 % of its period without them; while they are
        // first swept, every live module is still served at least every few seconds.
        QFETCH(int, dead);
        QFETCH(qint64, settledMs);
        const qint64 duration = settledMs + 180000;
        const Run alone = simulate(8, kExchange9600, kReadTimeout, 200000, {}, {}, kProbe9600);
        const Run run = simulate(8 + dead, kExchange9600, kReadTimeout, duration, range(8, 8 + dead), {}, kProbe9600);
        for (int i = 8; i < 8 + dead; ++i)
            QCOMPARE(run.schedule.state(i), ModuleLineState::Offline);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(run.schedule.state(i), ModuleLineState::Ok);
            const double with = meanInterval(run.starts[i], settledMs);
            const double without = meanInterval(alone.starts[i], 20000);
            QVERIFY2(with <= without * 1.15, qPrintable(QStringLiteral("module %1: %2 ms against %3 ms").arg(i + 1).arg(with).arg(without)));
            // The first answer comes within the first round, and no wait during the sweep is
            // longer than one live round and one probe (plus a full read of the first silence).
            QVERIFY(run.starts[i].front() < 8 * kExchange9600 + kReadTimeout);
            QVERIFY2(longestGap(run.starts[i], 0) <= 8 * kExchange9600 + kReadTimeout + kProbe9600,
                     qPrintable(QString::number(longestGap(run.starts[i], 0))));
        }
    }

    void offlineAddressesAreProbedInTurnOncePerRetryPeriodInAll()
    {
        // Two live, six dead: after the sweep, the offline ones are asked one at a time, 5 s
        // apart, each in turn.
        const Run run = simulate(8, kExchange9600, kReadTimeout, 120000, range(2, 8), {}, kProbe9600);
        std::vector<std::pair<qint64, int>> probes;
        for (int i = 2; i < 8; ++i) {
            QCOMPARE(run.schedule.state(i), ModuleLineState::Offline);
            for (qint64 t : run.starts[i])
                if (t >= 30000)
                    probes.push_back({t, i});
        }
        std::sort(probes.begin(), probes.end());
        QVERIFY(probes.size() >= 15);
        for (std::size_t k = 1; k < probes.size(); ++k) {
            QVERIFY(probes[k].first - probes[k - 1].first >= 5000);
            QVERIFY(probes[k].first - probes[k - 1].first <= 5000 + kReadTimeout);
        }
        for (std::size_t k = 6; k < probes.size(); ++k)
            QCOMPARE(probes[k].second, probes[k - 6].second);
    }

    void probesAreShortOnlyWhileOthersAreLive()
    {
        PollSchedule s({1, 2});
        // Nobody answers yet: no probe, the first asks wait as long as any read.
        QVERIFY(!s.next()->probe);
        s.started(0, 0);
        s.finished(0, true, 77);
        // Module 1 answers: asking the unknown module 2 is a probe now.
        QCOMPARE(s.next()->index, 1);
        QVERIFY(s.next()->probe);
        s.started(1, 77);
        s.finished(1, false, 447);
        // After that silence module 2 waits until module 1 has had its turn again.
        QCOMPARE(s.next()->index, 0);
        s.started(0, 447);
        s.finished(0, true, 524);
        QCOMPARE(s.next()->index, 1);
        QVERIFY(s.next()->probe);
        // A module on its own is never probed, however silent.
        PollSchedule one({1});
        for (int k = 0; k < 5; ++k) {
            QVERIFY(!one.next()->probe);
            one.started(0, k * 1000);
            one.finished(0, false, k * 1000 + 940);
        }
        QCOMPARE(probeTimeoutMs(59, 9600, false), 70 + 100);
        QVERIFY(probeTimeoutMs(59, 1200, true) > probeTimeoutMs(59, 9600, true));
    }

    void statesFollowTheAnswers()
    {
        PollSchedule s({1, 2});
        QCOMPARE(s.state(0), ModuleLineState::Unknown);
        s.started(0, 0);
        s.finished(0, false, 800);
        QCOMPARE(s.state(0), ModuleLineState::NoAnswer);
        s.started(0, 800);
        s.finished(0, false, 1600);
        QCOMPARE(s.state(0), ModuleLineState::NoAnswer);
        s.started(0, 1600);
        s.finished(0, false, 2400);
        QCOMPARE(s.state(0), ModuleLineState::Offline);
        QCOMPARE(s.lastAnswerMs(0), qint64(-1));
        // Offline: due a retry period after the third miss, not after the period.
        s.started(1, 2400);
        s.finished(1, true, 2470);
        QCOMPARE(s.next()->index, 1);
        QCOMPARE(s.next()->dueMs, qint64(2700));
        s.started(1, 2700);
        s.finished(1, true, 2770);
        QCOMPARE(s.next()->index, 1);
        // The retry answers: ok again and due at once.
        s.started(0, 7400);
        s.finished(0, true, 7470);
        QCOMPARE(s.state(0), ModuleLineState::Ok);
        QCOMPARE(s.lastAnswerMs(0), qint64(7470));
        s.started(1, 7470); // module 2 was overdue meanwhile
        s.finished(1, true, 7540);
        QCOMPARE(s.next()->index, 0);
        QVERIFY(s.next()->dueMs <= 7470);
        QCOMPARE(s.indexOf(2), 1);
        QCOMPARE(s.indexOf(9), -1);
    }

    void aModuleThatComesBackIsServedAtItsPeriodAgain()
    {
        // Module 2 is dead for the first 10 s, then answers again.
        const Run run = simulate(3, 70, 800, 40000, {1}, {{10000, {}}});
        QCOMPARE(run.schedule.state(1), ModuleLineState::Ok);
        QVERIFY(qAbs(meanInterval(run.starts[1], 20000) - 300.0) <= 1.0);
    }

    void roundWireTime()
    {
        // 9600 baud, no parity: 10 bits a byte, 1.0417 ms; request 8, answer 59 bytes, 3.5
        // characters of silence after each frame.
        const double one = roundWireTimeMs(1, 59, 9600, false);
        QVERIFY(qAbs(one - (67 + 7) * 10.0 / 9.6) < 0.01);
        QVERIFY(qAbs(roundWireTimeMs(8, 59, 9600, false) - 8 * one) < 0.01);
        QVERIFY(roundWireTimeMs(1, 59, 9600, true) > one);
        QCOMPARE(roundWireTimeMs(0, 59, 9600, false), 0.0);
    }
};

QTEST_GUILESS_MAIN(PollScheduleTest)
#include "tst_pollschedule.moc"
