// velt-cli's session: the same monitor::Session the window samples through, made to keep only
// what the command line prints. Beside the window's session on velt-sim it keeps no frame log and
// no trend and asks nothing the sampling does not ask; its one-shot read runs the module's cycle
// through the session's sampler into the module's record.
#include "cli/samplejobs.h"
#include "link/line.h"
#include "link/modbus.h"
#include "link/qtserialbackend.h"
#include "link/registers.h"
#include "link/serialport.h"
#include "monitor/session.h"
#include "monitor/sharedstate.h"
#include "tests/e2e/simprocess.h"
#include "tests/support/fakeport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using velt::testing::FakePort;
using velt::testing::readAnswerFrame;
using velt::testing::readRequestFrame;

namespace {

QList<uint16_t> registers(int count, uint16_t value = 0) { return QList<uint16_t>(count, value); }

bool isModelTextRequest(const QByteArray& frame, uint8_t address)
{
    return frame == readRequestFrame(address, reg::ModelTextFirst, reg::ModelTextLast - reg::ModelTextFirst + 1);
}

} // namespace

class CliSessionTest : public QObject {
    Q_OBJECT
private slots:
    void init() { resetSharedState(); }
    void cleanup() { setPortMessageHook(nullptr); }

    // Two modules on velt-sim, sampled until both gave live values a few times.
    void aCommandLineSessionKeepsAndAsksOnlyWhatItPrints_data()
    {
        QTest::addColumn<bool>("commandLine");
        QTest::newRow("the window's session") << false;
        QTest::newRow("velt-cli's session") << true;
    }
    void aCommandLineSessionKeepsAndAsksOnlyWhatItPrints()
    {
        QFETCH(bool, commandLine);
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("1,2")}), qPrintable(sim.errorText()));
        setPortMapping(1, sim.device());
        Line line(std::make_unique<QtSerialBackend>());
        QList<QByteArray> requests; // the test's own look at the wire
        const int observer = line.addFrameObserver([&](const FrameEvent& e) {
            if (e.direction == FrameDirection::Sent)
                requests << e.bytes;
        });
        std::unique_ptr<Session> made = commandLine ? std::make_unique<Session>(line, cli::commandLineSession())
                                                    : std::make_unique<Session>(line, std::size_t(1000));
        Session& session = *made;
        session.setSeveralModules({1, 2});
        // Before anything is read: the window shows its own defaults, velt-cli starts from zero.
        QCOMPARE(session.moduleState(2).mirrors().warnTemperature, int16_t(commandLine ? 0 : 250));

        QVERIFY(line.open(0, 9600, 0));
        QVERIFY(session.start());
        int lives = 0;
        connect(&session, &Session::sampled, this, [&](const Sample& s) { lives += s.hasLive ? 1 : 0; });
        QTRY_VERIFY_WITH_TIMEOUT(lives >= 8, 20000);
        // Both keep each module's state: its live values, its counters, its alarm tracker.
        for (uint8_t a : {1, 2}) {
            const ModuleRecord& record = session.module(a);
            QVERIFY(record.live.hasLive);
            QVERIFY(record.rx >= 3);
            QVERIFY(record.tracker.known());
        }
        session.sampler().stop();
        line.removeFrameObserver(observer);

        const bool modelAsked = std::any_of(requests.begin(), requests.end(), [](const QByteArray& f) {
            return isModelTextRequest(f, 1) || isModelTextRequest(f, 2);
        });
        QCOMPARE(modelAsked, !commandLine);
        QCOMPARE(session.frameLog().size() > 0, !commandLine);
        QCOMPARE(session.trendRecord(1)->history.recentCount() > 0, !commandLine);
        line.close();
    }

    // read: configuration, limits, live values, each read exactly the answer's length, every
    // answer through the sampler into the module's record; nothing after the live values.
    void aOneShotReadRunsTheCycleIntoTheModulesRecord()
    {
        Line line;
        auto port = std::make_unique<FakePort>();
        FakePort* fake = port.get();
        line.setBackend(std::move(port));
        setPortMessageHook([](const QString&) {});
        Session session(line, cli::commandLineSession());
        QList<Sample> samples;
        connect(&session, &Session::sampled, this, [&](const Sample& s) { samples << s; });
        QVERIFY(line.open(0, 9600, 0));

        QList<uint16_t> config = registers(kConfigBlock.quantity);
        config[13 - kConfigBlock.start] = 250; // register 13: the warning temperature, 25.0
        fake->queueAnswer(readAnswerFrame(4, config));
        fake->queueAnswer(readAnswerFrame(4, registers(kAnalogLimitBlock.quantity)));
        fake->queueAnswer(readAnswerFrame(4, registers(kLiveBlock.quantity, 200)));

        QVERIFY(session.restartCycle(4));
        const QList<ReadBlock> blocks{kConfigBlock, kAnalogLimitBlock, kLiveBlock};
        for (int i = 0; i < blocks.size(); ++i) {
            QVERIFY(session.exchangeNow(4));
            QVERIFY(!session.exchangeNow(4)); // one at a time: the answer before is not in yet
            QTRY_COMPARE(samples.size(), i + 1);
            QCOMPARE(fake->written.at(i), readRequestFrame(4, blocks[i].start, blocks[i].quantity));
            QCOMPARE(fake->lastReadMax, 5 + blocks[i].byteCount()); // address, function, count, registers, CRC
        }
        QCOMPARE(samples[0].kind, SampleKind::Config);
        QCOMPARE(samples[1].kind, SampleKind::Limits);
        QCOMPARE(samples[2].kind, SampleKind::Live);
        QVERIFY(samples[2].hasLive);
        QCOMPARE(samples[2].address, uint8_t(4));
        QCOMPARE(samples[2].rxCount, 3u);
        const ModuleRecord& record = session.module(4);
        QVERIFY(record.live.hasLive);
        QCOMPARE(record.limits.warnTemperature, int16_t(250));
        QCOMPARE(session.moduleState(4).cycle.pollState, uint8_t(PollLive));

        // Read again: the cycle starts over with the configuration.
        QTest::qWait(50);
        QCOMPARE(fake->written.size(), 3);
        fake->queueSilence();
        QVERIFY(session.restartCycle(4));
        QVERIFY(session.exchangeNow(4));
        QTRY_COMPARE(samples.size(), 4);
        QCOMPARE(fake->written.last(), readRequestFrame(4, kConfigBlock.start, kConfigBlock.quantity));
        QCOMPARE(samples.last().outcome, SampleOutcome::Timeout);
        QCOMPARE(session.module(4).silentTicks, 1);
        line.close();
    }
};

QTEST_GUILESS_MAIN(CliSessionTest)
#include "tst_cli_session.moc"
