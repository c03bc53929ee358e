// The sampling engine on the scripted port, ticks driven by the test: the sample and the frame
// events of each kind of tick.
#include "monitor/sampler.h"
#include "tests/support/testline.h"
#include "tests/support/fakeport.h"
#include "link/frametap.h"
#include "link/registers.h"
#include "link/serialport.h"
#include "monitor/sharedstate.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using velt::testing::FakePort;
using velt::testing::readAnswerFrame;
using velt::testing::readRequestFrame;
using velt::testing::withCrc;
using velt::testing::writeCoilFrame;

// Registering AnswerStatus as a metatype lets the data-driven tests put it in QTest columns and
// read it back with QFETCH.
Q_DECLARE_METATYPE(velt::link::AnswerStatus)

namespace {

// The module address every engine here is started with; answers built for kAddress + 1 exercise
// the WrongAddress rejection.
constexpr uint8_t kAddress = 7;
// A fixed clock value that init hands to setClock, so each sample's timeMs can be compared
// exactly.
constexpr qint64 kNow = 1'800'000'000'123;

// Builds the twelve registers of a configuration answer, matching the request for 12 registers
// from register 9: the analog mask sits at index 2, the temperature mask at 3, the warning
// temperature at 4 and the invalid temperature at 9.
QList<uint16_t> configRegisters(uint16_t analogMask, uint16_t tempMask, int16_t warn, int16_t invalid)
{
    // The signed temperatures go in as their 16-bit two's complement, so 210 stays 210 and -1000
    // becomes 64536; the decoding test reads 203 and 210 back as int16_t.
    return {0, 0, analogMask, tempMask, static_cast<uint16_t>(warn), 0, 3, 0x0704, 96,
            static_cast<uint16_t>(invalid), 10, 3950};
}

// Twenty-four registers, three per analog channel: a zero, an upper limit of 1000 × a and a lower
// limit of -100 × a, so channel 8's upper is 8000 and channel 1's lower is -100.
QList<uint16_t> limitRegisters()
{
    QList<uint16_t> r;
    for (int a = 1; a <= 8; ++a)
        r << 0 << static_cast<uint16_t>(1000 * a) << static_cast<uint16_t>(-100 * a);
    return r;
}

// Registers 29..55: status words, relays, 16 temperatures, 8 analog values.
QList<uint16_t> liveRegisters(uint16_t analogStatus, uint16_t tempStatus, uint16_t relays)
{
    // The three status words lead the block in the order the live sample decodes them: analog
    // status, temperature status, relay bits.
    QList<uint16_t> r{analogStatus, tempStatus, relays};
    // Temperatures run 201 to 216, so channel 1 shows "20.1 " and channel 10 reads 210, the
    // invalid value the decoding test configures.
    for (int c = 1; c <= 16; ++c)
        r << static_cast<uint16_t>(200 + c);
    // Analog values are -50 × a, so analog 1 is -50 ("-0.050 "); 3 + 16 + 8 = 27 registers, the
    // count of the live request readRequestFrame(kAddress, 29, 27).
    for (int a = 1; a <= 8; ++a)
        r << static_cast<uint16_t>(-50 * a);
    return r;
}

// The frame is taken by value, so the caller's copy stays intact; XOR with a nonzero mask always
// changes the last byte, so the CRC no longer matches while the address and function bytes are
// untouched.
QByteArray corruptCrc(QByteArray frame)
{
    frame[frame.size() - 1] = char(frame.back() ^ 0x5A);
    return frame;
}

} // namespace

// Each test runs a Sampler on the shared test line with a fresh FakePort, a fixed clock and manual
// ticks, so every tick is one scripted request and answer.
class EngineTest : public QObject {
    Q_OBJECT

private:
    // Reset in cleanup before the line's backend is dropped, so the engine is gone before its port
    // is.
    std::unique_ptr<Sampler> m_engine;
    // Not owned: the test line owns the FakePort after setBackend; the pointer is valid from init
    // until cleanup.
    FakePort* m_port = nullptr;
    QList<Sample> m_samples;
    QList<FrameEvent> m_frames;
    // The id from addFrameObserver, used by cleanup to remove the observer;
    // frameTapIsQuietWithoutObservers removes it early and leaves 0 here.
    int m_observer = 0;
    int m_stops = 0;

    // One tick whose read gets `answer`; returns its sample.
    Sample tick(const QByteArray& answer)
    {
        // Waiting for the count to grow, rather than for a fixed count, lets the helper work after
        // any number of earlier samples.
        const qsizetype before = m_samples.size();
        // The answer is queued before the tick so the read the tick starts finds it; an empty
        // QByteArray stands for silence and yields a Timeout sample.
        m_port->queueAnswer(answer);
        m_engine->tick();
        // The sample comes through the event loop, so qWaitFor spins it for up to 5 s; qFatal
        // aborts the run rather than return a stale sample.
        if (!QTest::qWaitFor([&] { return m_samples.size() > before; }, 5000))
            qFatal("the tick produced no sample");
        return m_samples.last();
    }

    // Only the address is set; every other setting keeps its EngineSettings default. QVERIFY here
    // returns only from this helper.
    void start()
    {
        EngineSettings settings;
        settings.address = kAddress;
        QVERIFY(m_engine->start(settings).ok());
    }

    // Answers the configuration request, then the limits request; the engine must then poll live
    // values. These two ticks leave exactly two samples, which frameTapIsQuietWithoutObservers
    // counts on.
    void runToLive()
    {
        start();
        tick(readAnswerFrame(kAddress, configRegisters(0x0003, 0x0005, 203, 210)));
        tick(readAnswerFrame(kAddress, limitRegisters()));
        QCOMPARE(int(m_engine->pollState()), int(PollLive));
    }

    // Scans backwards for the newest Received event; it yields nullptr when none exists, and the
    // tests call it only after a tick that read.
    const FrameEvent* lastReceived() const
    {
        for (qsizetype i = m_frames.size() - 1; i >= 0; --i)
            if (m_frames[i].direction == FrameDirection::Received)
                return &m_frames[i];
        return nullptr;
    }

private slots:
    // The order matters: shared state and counters are cleared, and the new FakePort is installed
    // on the line before the Sampler is built on it.
    void init()
    {
        resetSharedState();
        // The test line outlives each test function, so its counters are zeroed here; otherwise
        // checks such as txCount 2 would include earlier tests' traffic.
        velt::testing::testLine().counters().tx = velt::testing::testLine().counters().rx = velt::testing::testLine().counters().timeouts = 0;
        auto port = std::make_unique<FakePort>();
        m_port = port.get();
        velt::testing::testLine().setBackend(std::move(port));
        setPortMessageHook([](const QString&) {});
        m_engine = std::make_unique<Sampler>(velt::testing::testLine());
        storeMainWindowDefaults(m_engine->module().mirrors());
        // With manual ticks the engine sends only when the test calls tick(), and the clock always
        // reads kNow.
        m_engine->setManualTicks(true);
        m_engine->setClock([] { return kNow; });
        m_samples.clear();
        m_frames.clear();
        m_stops = 0;
        connect(m_engine.get(), &Sampler::sampled, this, [this](const Sample& s) { m_samples << s; });
        connect(m_engine.get(), &Sampler::stopped, this, [this] { ++m_stops; });
        // Every sent request and received answer, with its verdict and latency, is recorded in
        // order in m_frames.
        m_observer = velt::testing::testLine().addFrameObserver([this](const FrameEvent& e) { m_frames << e; });
    }

    // Teardown runs in reverse: observer removed, engine destroyed, backend released, message hook
    // cleared.
    void cleanup()
    {
        velt::testing::testLine().removeFrameObserver(m_observer);
        m_engine.reset();
        velt::testing::testLine().setBackend(nullptr);
        setPortMessageHook(nullptr);
    }

    // Start writes the configuration request (12 registers from 9) at once, and the tap sees it as
    // the single Sent frame; a second start is refused with AlreadyRunning.
    void startSendsTheConfigurationRequestAndReportsFailure()
    {
        start();
        QCOMPARE(m_port->written, QList<QByteArray>{readRequestFrame(kAddress, 9, 12)});
        QCOMPARE(m_frames.size(), 1);
        QCOMPARE(m_frames[0].direction, FrameDirection::Sent);
        QCOMPARE(m_frames[0].bytes, readRequestFrame(kAddress, 9, 12));
        QVERIFY(m_engine->isRunning());
        QCOMPARE(m_engine->start(EngineSettings{}).error, StartError::AlreadyRunning);

        // A separate Sampler on the same line shows that address 0 is refused as BadSettings.
        Sampler other(velt::testing::testLine());
        EngineSettings bad;
        bad.address = 0;
        QCOMPARE(other.start(bad).error, StartError::BadSettings);

        m_engine->stopNow();
        QCOMPARE(m_stops, 1);
        // After stopNow has emitted stopped once, an open that fails makes start return
        // PortOpenFailed with a message naming COM1, and the engine stays stopped.
        m_port->openSucceeds = false;
        const StartResult failed = m_engine->start(EngineSettings{});
        QCOMPARE(failed.error, StartError::PortOpenFailed);
        QVERIFY(failed.message.contains(QStringLiteral("COM1")));
        QVERIFY(!m_engine->isRunning());
    }

    // Counter trace: start sends the configuration request (tx 1); the tick reads its answer (rx
    // 1) and sends the limits request before the sample is made, hence tx 2. After the live tick
    // it is tx 4 and rx 3.
    void decodedTicksDescribeConfigurationLimitsAndLiveValues()
    {
        start();
        Sample s = tick(readAnswerFrame(kAddress, configRegisters(0x0003, 0x0005, 203, 210)));
        QCOMPARE(s.outcome, SampleOutcome::Decoded);
        QCOMPARE(s.kind, SampleKind::Config);
        QCOMPARE(s.timeMs, kNow);
        QVERIFY(s.limits.configKnown && !s.limits.limitsKnown && !s.hasLive && !s.blanksValues);
        QCOMPARE(s.limits.warnTemperature, int16_t(203));
        QCOMPARE(s.limits.invalidTemperature, int16_t(210));
        QCOMPARE(s.limits.tempAlarmMask, uint16_t(0x0005));
        QCOMPARE(s.limits.analogAlarmMask, uint16_t(0x0003));
        QCOMPARE(m_engine->module().mirrors().warnTemperature, int16_t(203)); // the module's mirrors follow
        QCOMPARE(s.txCount, 2u);
        QCOMPARE(s.rxCount, 1u);

        s = tick(readAnswerFrame(kAddress, limitRegisters()));
        QCOMPARE(s.kind, SampleKind::Limits);
        QVERIFY(s.limits.limitsKnown);
        QCOMPARE(s.limits.analogUpper[7], int16_t(8000));
        QCOMPARE(s.limits.analogLower[0], int16_t(-100));

        // Channel 10 reads the invalid value 210; channel 1 is enabled and above its warning;
        // analog 1 enabled in a low alarm, analog 2 enabled and quiet, analog 3 in a high alarm.
        s = tick(readAnswerFrame(kAddress, liveRegisters(0x0105, 0x0201, 0x0005)));
        QCOMPARE(s.outcome, SampleOutcome::Decoded);
        QCOMPARE(s.kind, SampleKind::Live);
        QVERIFY(s.hasLive);
        QCOMPARE(s.address, kAddress);
        const TemperatureReading& t1 = s.temperatures[0];
        QCOMPARE(t1.raw, int16_t(201));
        QCOMPARE(t1.text, std::string("20.1 "));
        QCOMPARE(t1.mark, std::string(" *  H"));
        QVERIFY(t1.alarmEnabled && t1.aboveWarning && !t1.invalid);
        QVERIFY(s.temperatures[9].invalid);
        QCOMPARE(s.temperatures[9].text, std::string("无效 "));
        QCOMPARE(s.temperatures[2].mark, std::string(" *"));
        QCOMPARE(s.analog[0].raw, int16_t(-50));
        QCOMPARE(s.analog[0].text, std::string("-0.050 "));
        QVERIFY(s.analog[0].alarmEnabled && s.analog[0].inAlarm && s.analog[0].low);
        QCOMPARE(s.analog[0].mark, std::string("* L"));
        QVERIFY(s.analog[1].alarmEnabled && !s.analog[1].inAlarm);
        QVERIFY(!s.analog[2].alarmEnabled && s.analog[2].inAlarm && !s.analog[2].low);
        QCOMPARE(s.relays, (std::array<bool, 3>{true, false, true}));
        QCOMPARE(s.txCount, 4u);
        QCOMPARE(s.rxCount, 3u);
        QCOMPARE(s.timeoutCount, 0u);

        // Frames: each request, then its answer with the verdict, before the next request.
        QCOMPARE(m_frames.size(), 7);
        // Seven frames: the configuration, limits and live requests, each followed by its answer,
        // then the next live request, so the even indices are Sent.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(m_frames[i].direction, i % 2 ? FrameDirection::Received : FrameDirection::Sent);
        QCOMPARE(m_frames[5].bytes, readAnswerFrame(kAddress, liveRegisters(0x0105, 0x0201, 0x0005)));
        QCOMPARE(m_frames[5].verdict, AnswerStatus::Ok);
        // Only the sign is checked, since the latency comes from a real timer.
        QVERIFY(m_frames[5].latencyMs >= 0);
        QVERIFY(m_frames[5].timeMs > 0);
        QCOMPARE(m_frames[6].bytes, readRequestFrame(kAddress, 29, 27));
    }

    // Held reads keep the tick's read open while 80 ms pass; 80 − 8.3 ≈ 71.7 ms, so the bound of
    // 70 leaves slack.
    void latencyCountsFromTheEndOfTheRequest()
    {
        runToLive();
        m_port->setHoldReads(true);
        m_engine->tick();
        QTest::qWait(80);
        m_port->queueAnswer(readAnswerFrame(kAddress, liveRegisters(0, 0, 0)));
        m_port->releaseRead();
        // Polls until the released read has been handled and no tick is waiting.
        QTRY_VERIFY(!m_engine->tickWaiting());
        // 80 ms waited less the request's 8.3 ms on the wire at 9600 baud; no upper bound.
        QVERIFY2(lastReceived()->latencyMs >= 70, qPrintable(QString::number(lastReceived()->latencyMs)));
    }

    // Silence on the live read: rxCount stays at the two earlier answers, timeoutCount becomes 1,
    // and the tap still records a Received event with no bytes and latency -1.
    void timeOutBlanksAndCounts()
    {
        runToLive();
        const Sample s = tick(QByteArray());
        QCOMPARE(s.outcome, SampleOutcome::Timeout);
        QCOMPARE(s.reason, AnswerStatus::Timeout);
        QCOMPARE(s.kind, SampleKind::Live);
        QVERIFY(s.blanksValues && !s.hasLive && !s.counted);
        QCOMPARE(s.timeoutCount, 1u);
        QCOMPARE(s.rxCount, 2u);
        QVERIFY(s.limits.configKnown && s.limits.limitsKnown); // still known
        const FrameEvent* e = lastReceived();
        QVERIFY(e->bytes.isEmpty());
        QCOMPARE(e->verdict, AnswerStatus::Timeout);
        QCOMPARE(e->latencyMs, -1);
    }

    // Each row is a faulty answer to the live read, with the status expected and the exception
    // code, which is -1 when there is none.
    void rejectedAnswersBlankAndCountNothing_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<AnswerStatus>("reason");
        QTest::addColumn<int>("exception");
        const QByteArray live = readAnswerFrame(kAddress, liveRegisters(0, 0, 0));
        QTest::newRow("bad CRC") << corruptCrc(live) << AnswerStatus::BadCrc << -1;
        QTest::newRow("wrong address") << readAnswerFrame(kAddress + 1, liveRegisters(0, 0, 0))
                                       << AnswerStatus::WrongAddress << -1;
        // The address byte is the module's 7 but the function byte is not the read's, so the frame
        // is refused on its function.
        QTest::newRow("wrong function") << withCrc(QByteArray::fromHex("0704020001")) << AnswerStatus::WrongFunction << -1;
        QTest::newRow("exception") << velt::testing::exceptionFrame(kAddress, 3, 2) << AnswerStatus::Exception << 2;
        // The CRC is judged before the exception: a corrupted exception frame reports BadCrc and
        // code -1.
        QTest::newRow("exception with bad CRC")
            << corruptCrc(velt::testing::exceptionFrame(kAddress, 3, 6)) << AnswerStatus::BadCrc << -1;
        // The header declares 0x4C = 76 data bytes; left(80) cuts the 81-byte frame inside its
        // CRC, yet the expected status is ByteCountTooLarge, so the byte-count limit is judged
        // first.
        QTest::newRow("byte count above 75")
            << withCrc(QByteArray::fromHex("07034C") + QByteArray(76, '\0')).left(80) << AnswerStatus::ByteCountTooLarge << -1;
        QTest::newRow("cut short") << live.left(live.size() - 3) << AnswerStatus::TooShort << -1;
        QTest::newRow("address alone") << QByteArray(1, char(kAddress)) << AnswerStatus::TooShort << -1;
    }

    // Every rejection blanks the values, leaves rx at 2 and the time-outs at 0, keeps polling
    // live, and matches the tap's verdict.
    void rejectedAnswersBlankAndCountNothing()
    {
        QFETCH(QByteArray, answer);
        QFETCH(AnswerStatus, reason);
        QFETCH(int, exception);
        runToLive();
        const Sample s = tick(answer);
        QCOMPARE(s.outcome, SampleOutcome::Rejected);
        QCOMPARE(s.reason, reason);
        QCOMPARE(s.exceptionCode, exception);
        QCOMPARE(s.kind, SampleKind::Live);
        QVERIFY(s.blanksValues && !s.hasLive && !s.counted);
        QCOMPARE(s.rxCount, 2u);
        QCOMPARE(s.timeoutCount, 0u);
        QCOMPARE(int(m_engine->pollState()), int(PollLive));
        // The frame tap gives the same verdict.
        QCOMPARE(lastReceived()->bytes, answer);
        QCOMPARE(lastReceived()->verdict, reason);
        QCOMPARE(lastReceived()->exceptionCode, exception);
    }

    // Twenty-six registers against a request for 27: the answer is counted (rx 3) and rejected as
    // ByteCountMismatch, but the shown values are kept.
    void liveAnswerOfAnotherLengthIsCountedAndLeavesTheValues()
    {
        runToLive();
        const Sample s = tick(readAnswerFrame(kAddress, liveRegisters(0, 0, 0).mid(0, 26)));
        QCOMPARE(s.outcome, SampleOutcome::Rejected);
        QCOMPARE(s.reason, AnswerStatus::ByteCountMismatch);
        QVERIFY(s.counted && !s.blanksValues && !s.hasLive);
        QCOMPARE(s.rxCount, 3u);
        QCOMPARE(lastReceived()->verdict, AnswerStatus::ByteCountMismatch);
    }

    // From the pairs in these tests: 0x101 writes coil 80 on, 0x001 coil 80 off, 0x102 coil 81 on
    // and 0x002 coil 81 off.
    void relayCommandGoesOutInPlaceOfTheReadAndItsEchoIsCounted()
    {
        runToLive();
        m_engine->setOutputCommand(0x102);
        m_engine->requestZeroCalibration(); // dropped: the relay command wins
        // The tick reads the live answer and then sends the coil write in place of the next live
        // read, clearing both the pending command and the dropped zero calibration.
        Sample s = tick(readAnswerFrame(kAddress, liveRegisters(0, 0, 0)));
        QCOMPARE(s.kind, SampleKind::Live);
        QCOMPARE(m_port->lastWritten(), writeCoilFrame(kAddress, 81, true));
        QCOMPARE(m_frames.last().direction, FrameDirection::Sent);
        QCOMPARE(m_frames.last().bytes, writeCoilFrame(kAddress, 81, true));
        QCOMPARE(m_engine->module().pendingOutputCommand, 0u);
        QCOMPARE(m_engine->module().zeroCalibrationPending, false);

        // The echo tick yields a counted CommandEcho sample and sends the live read again.
        s = tick(writeCoilFrame(kAddress, 81, true));
        QCOMPARE(s.outcome, SampleOutcome::Decoded);
        QCOMPARE(s.kind, SampleKind::CommandEcho);
        QVERIFY(s.counted && !s.blanksValues && !s.hasLive);
        QCOMPARE(lastReceived()->verdict, AnswerStatus::Ok);
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 29, 27));

        // An echo of another coil is still counted (as the window always did); the tap says so.
        m_engine->setOutputCommand(0x003);
        tick(readAnswerFrame(kAddress, liveRegisters(0, 0, 0)));
        s = tick(writeCoilFrame(kAddress, 80, false));
        QVERIFY(s.counted);
        QCOMPARE(lastReceived()->verdict, AnswerStatus::EchoMismatch);

        // A command that gets no answer: a time-out of the command exchange.
        m_engine->requestZeroCalibration();
        tick(readAnswerFrame(kAddress, liveRegisters(0, 0, 0)));
        QCOMPARE(m_port->lastWritten(), withCrc(velt::testing::hex("07 06 00 63 00 FF")));
        s = tick(QByteArray());
        QCOMPARE(s.outcome, SampleOutcome::Timeout);
        QCOMPARE(s.kind, SampleKind::CommandEcho);
    }

    // requestStop only marks the stop; the next tick closes the line, emits stopped, sends
    // nothing, makes no sample, and later ticks do nothing.
    void stopIsHonouredAtTheNextTickWithoutASample()
    {
        runToLive();
        m_engine->requestStop();
        QVERIFY(m_engine->isRunning());
        const qsizetype samples = m_samples.size();
        // A million time-outs come back as 0 at the stop tick, the same wrap that
        // countersWrapInTheSample shows for 999999 + 1.
        velt::testing::testLine().counters().timeouts = 1000000;
        m_engine->tick();
        QCOMPARE(m_stops, 1);
        QVERIFY(!m_engine->isRunning());
        QVERIFY(!velt::testing::testLine().isOpen());
        QCOMPARE(m_samples.size(), samples);
        QCOMPARE(velt::testing::testLine().counters().timeouts, 0u); // wrapped at the stop tick
        m_engine->tick();
        QCOMPARE(m_samples.size(), samples);
    }

    // The engine's own rules of the cycle, which the main window also shows: asked again while
    // silent, one command per tick, a command kept over a stop, ticks that never overlap.
    void silentModuleIsAskedForTheConfigurationEveryTick()
    {
        // Each silent tick sends the configuration request again: 1 at start + 3 = 4 writes, 3
        // time-outs, and the state stays PollConfig.
        start();
        for (int i = 0; i < 3; ++i) {
            const Sample s = tick(QByteArray());
            QCOMPARE(s.outcome, SampleOutcome::Timeout);
            QCOMPARE(s.kind, SampleKind::Config);
        }
        QCOMPARE(velt::testing::testLine().counters().timeouts, 3u);
        QCOMPARE(int(m_engine->pollState()), int(PollConfig));
        QCOMPARE(m_port->written, QList<QByteArray>(4, readRequestFrame(kAddress, 9, 12)));
    }

    // 0x002 replaces 0x101 before the tick, so only the coil 81 off write goes out; the silent
    // echo that follows does not resend it.
    void lastCommandBeforeATickWins()
    {
        runToLive();
        m_engine->setOutputCommand(0x101);
        m_engine->setOutputCommand(0x002);
        tick(readAnswerFrame(kAddress, liveRegisters(0, 0, 0)));
        QCOMPARE(m_port->lastWritten(), writeCoilFrame(kAddress, 81, false));
        tick(QByteArray());
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 29, 27));
    }

    // The stop tick writes nothing and keeps 0x001 pending; after restart the coil 80 off write
    // goes out after the configuration answer, and the limits request (24 from 82) follows its
    // echo.
    void pendingCommandSurvivesAStopAndFollowsTheFirstAnswerOfTheNextRun()
    {
        runToLive();
        m_engine->setOutputCommand(0x001);
        m_engine->requestStop();
        const qsizetype before = m_port->written.size();
        m_engine->tick();
        QVERIFY(!m_engine->isRunning());
        QCOMPARE(m_port->written.size(), before);
        QCOMPARE(m_engine->module().pendingOutputCommand, 0x001u);

        start();
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 9, 12));
        tick(readAnswerFrame(kAddress, configRegisters(0, 0, 250, -1000)));
        QCOMPARE(m_port->lastWritten(), writeCoilFrame(kAddress, 80, false));
        QCOMPARE(int(m_engine->pollState()), int(PollLimits));
        tick(writeCoilFrame(kAddress, 80, false));
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 82, 24));
    }

    // While a held read is open, four further ticks start no read and write nothing; after the
    // release they run once as a single exchange.
    void ticksThatFallDueWhileOneWaitsRunOnceAfterIt()
    {
        start();
        m_port->setHoldReads(true);
        m_engine->tick();
        for (int i = 0; i < 4; ++i)
            m_engine->tick();
        QCOMPARE(m_port->readsStarted, 1);
        QCOMPARE(m_port->written.size(), 1);

        m_port->releaseRead();
        // The released read times out, the configuration request is resent (2 writes), and the
        // missed tick starts the second read.
        QTRY_COMPARE(m_port->readsStarted, 2); // the missed ticks, once
        QCOMPARE(m_samples.size(), 1);
        QCOMPARE(m_port->written.size(), 2);
        // The second release gives the second time-out and third write; no tick is due, so no
        // third read starts.
        m_port->releaseRead();
        QTRY_COMPARE(m_samples.size(), 2);
        QCOMPARE(m_port->readsStarted, 2);
        QCOMPARE(m_port->written, QList<QByteArray>(3, readRequestFrame(kAddress, 9, 12)));
        QCOMPARE(velt::testing::testLine().counters().timeouts, 2u);
    }

    // Counters wrap at a million: 999999 plus one request and one time-out give 0 in both.
    void countersWrapInTheSample()
    {
        start();
        velt::testing::testLine().counters().tx = 999999;
        velt::testing::testLine().counters().timeouts = 999999;
        const Sample s = tick(QByteArray());
        QCOMPARE(s.txCount, 0u);
        QCOMPARE(s.timeoutCount, 0u);
    }

    // The tap's verdict knows the request: it also names answers the cycle counts.
    void classifierJudgesAnAnswerAgainstItsRequest_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<AnswerStatus>("verdict");
        QTest::addColumn<int>("code");
        // Every request and answer here uses address 1; the classifier is called directly, without
        // the engine.
        const QByteArray live = readRequestFrame(1, 29, 27);
        const QByteArray coil = writeCoilFrame(1, 80, true);
        const QByteArray zero = velt::testing::writeRegisterFrame(1, 99, 0xFF);
        const QByteArray liveAnswer = readAnswerFrame(1, liveRegisters(0, 0, 0));
        QTest::newRow("live answer") << live << liveAnswer << AnswerStatus::Ok << -1;
        QTest::newRow("silence") << live << QByteArray() << AnswerStatus::Timeout << -1;
        // A 12-register answer to a 27-register request is refused on its byte count.
        QTest::newRow("configuration answer to the live request")
            << live << readAnswerFrame(1, configRegisters(0, 0, 0, 0)) << AnswerStatus::ByteCountMismatch << -1;
        QTest::newRow("echo to a read") << live << coil << AnswerStatus::WrongFunction << -1;
        QTest::newRow("coil echo") << coil << coil << AnswerStatus::Ok << -1;
        QTest::newRow("echo of another coil") << coil << writeCoilFrame(1, 81, true) << AnswerStatus::EchoMismatch << -1;
        QTest::newRow("coil echo with bad CRC") << coil << corruptCrc(coil) << AnswerStatus::BadCrc << -1;
        QTest::newRow("coil echo cut short") << coil << coil.left(6) << AnswerStatus::TooShort << -1;
        QTest::newRow("register echo") << zero << zero << AnswerStatus::Ok << -1;
        QTest::newRow("exception to the coil write")
            << coil << velt::testing::exceptionFrame(1, 5, 4) << AnswerStatus::Exception << 4;
        // An exception for function 3 answering a coil write is reported as WrongFunction rather
        // than as an Exception.
        QTest::newRow("exception of another function")
            << coil << velt::testing::exceptionFrame(1, 3, 4) << AnswerStatus::WrongFunction << -1;
        // Two bytes, the address and an exception function, are too few for an exception frame.
        QTest::newRow("exception cut short") << live << QByteArray::fromHex("0183") << AnswerStatus::TooShort << -1;
        QTest::newRow("another address") << zero << velt::testing::writeRegisterFrame(2, 99, 0xFF)
                                         << AnswerStatus::WrongAddress << -1;
    }

    void classifierJudgesAnAnswerAgainstItsRequest()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(AnswerStatus, verdict);
        QFETCH(int, code);
        // The lambda views the QByteArray's bytes as the uint8_t spans classifyAnswer takes,
        // without copying them.
        const auto span = [](const QByteArray& b) {
            return std::span(reinterpret_cast<const uint8_t*>(b.constData()), static_cast<std::size_t>(b.size()));
        };
        const AnswerVerdict v = classifyAnswer(span(request), span(answer));
        QCOMPARE(v.status, verdict);
        QCOMPARE(v.exceptionCode, code);
    }

    // With the observer removed before any traffic, nothing reaches m_frames, while sampling still
    // gives its two samples.
    void frameTapIsQuietWithoutObservers()
    {
        velt::testing::testLine().removeFrameObserver(m_observer);
        m_observer = 0;
        runToLive();
        QVERIFY(m_frames.isEmpty());
        QCOMPARE(m_samples.size(), 2);
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication main, which the event loop behind qWaitFor and
// queued sample delivery needs.
QTEST_GUILESS_MAIN(EngineTest)
#include "tst_engine.moc"
