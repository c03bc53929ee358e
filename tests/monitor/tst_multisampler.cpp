// Several modules on one line: the sampler against velt-sim serving a multi-drop line on a
// pseudo-terminal, with the real serial backend.
#include "link/line.h"
#include "link/qtserialbackend.h"
#include "link/serialport.h"
#include "monitor/sampler.h"
#include "tests/e2e/simprocess.h"

#include <QSignalSpy>
#include <QtTest>

#include <map>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;

class MultiSamplerTest : public QObject {
    Q_OBJECT
private slots:
    void everyModuleRunsItsOwnCycleOnOneLine()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("1,2,5")}), qPrintable(sim.errorText()));
        setPortMapping(1, sim.device());
        Line line(std::make_unique<QtSerialBackend>());
        QVERIFY(line.open(0, 9600, 0));

        // Address 9 is on nobody's line: three silences make it offline, then it is retried.
        Sampler sampler(line, {1, 2, 5, 9});
        std::map<int, std::vector<Sample>> samples;
        connect(&sampler, &Sampler::sampled, this, [&](const Sample& s) { samples[s.address].push_back(s); });
        QVERIFY(sampler.start());
        const auto liveCount = [&](int address) {
            return std::count_if(samples[address].begin(), samples[address].end(), [](const Sample& s) { return s.hasLive; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(liveCount(1) >= 5 && liveCount(2) >= 5 && liveCount(5) >= 5, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(sampler.schedule().state(3), ModuleLineState::Offline, 20000);

        for (int address : {1, 2, 5}) {
            const auto& got = samples[address];
            // The module's own cycle: configuration, limits, then live values.
            QCOMPARE(got.at(0).kind, SampleKind::Config);
            QCOMPARE(got.at(1).kind, SampleKind::Limits);
            QCOMPARE(got.at(2).kind, SampleKind::Live);
            for (const Sample& s : got) {
                // Every answer matched to its own request: nothing rejected, nothing lost.
                QCOMPARE(s.outcome, SampleOutcome::Decoded);
                QCOMPARE(int(s.address), address);
            }
            // Its own counters.
            QCOMPARE(got.back().rxCount, uint32_t(got.size()));
            QCOMPARE(got.back().timeoutCount, 0u);
            QCOMPARE(sampler.schedule().state(sampler.schedule().indexOf(uint8_t(address))), ModuleLineState::Ok);
        }
        for (const Sample& s : samples[9])
            QCOMPARE(s.outcome, SampleOutcome::Timeout);
        QVERIFY(samples[9].size() >= 3);
        QCOMPARE(line.counters().timeouts, uint32_t(samples[9].size()));

        // A relay command goes to the module it was given for, at its next turn.
        const auto relay2Before = samples[2].back().relays[1];
        sampler.setOutputCommand(2, 0x100 | 2);
        const std::size_t from1 = samples[1].size();
        QTRY_VERIFY_WITH_TIMEOUT(!samples[2].empty() && samples[2].back().hasLive && samples[2].back().relays[1]
                                     && samples[2].back().kind == SampleKind::Live && samples[1].size() > from1 + 2,
                                 10000);
        QVERIFY(!relay2Before);
        QVERIFY(std::any_of(samples[2].begin(), samples[2].end(), [](const Sample& s) { return s.kind == SampleKind::CommandEcho; }));
        QVERIFY(!samples[1].back().relays[1]);
        QVERIFY(!samples[5].back().relays[1]);

        // Served in turn: each answering module's period is known and no module starves.
        for (int address : {1, 2, 5})
            QVERIFY(sampler.schedule().achievedPeriodMs(sampler.schedule().indexOf(uint8_t(address))) > 0);

        sampler.stop();
        const std::size_t after = samples[1].size();
        QTest::qWait(700);
        QCOMPARE(samples[1].size(), after);
        line.close();
        QVERIFY(sim.stop());
    }
};

QTEST_GUILESS_MAIN(MultiSamplerTest)
#include "tst_multisampler.moc"
