// The sampling engine takes an answer as soon as it is complete, while its requests keep the
// tick's rhythm: on a port whose answers arrive when the test says (as bytes come in on a real
// line, before any read asks for them), and on a pseudo-terminal to velt-sim with the real
// serial backend.
#include "monitor/sampler.h"
#include "link/frametap.h"
#include "link/qtserialbackend.h"
#include "link/serialport.h"
#include "monitor/sharedstate.h"
#include "tests/e2e/simprocess.h"
#include "tests/support/fakeport.h"

#include <QMetaObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using velt::testing::readAnswerFrame;
using velt::testing::readRequestFrame;
using velt::testing::writeCoilFrame;

namespace {

constexpr uint8_t kAddress = 3;

// A port whose bytes arrive when the test says, whether or not a read waits: with no read the
// bytes wait and the port tells the line that input came; a read takes what waits and ends once
// the answer is complete (or on silence(), with what it has: a time-out when nothing came).
class ArrivingPort final : public PortBackend {
public:
    QList<QByteArray> written;
    int readsStarted = 0;
    int arrivalsTold = 0;

    QByteArray lastWritten() const { return written.isEmpty() ? QByteArray() : written.last(); }

    // Bytes reach the port; `complete` says the answer ends with them.
    void arrive(const QByteArray& bytes, bool complete = true)
    {
        const bool wasQuiet = m_input.isEmpty();
        m_input += bytes;
        m_complete = complete;
        if (m_read) {
            if (complete)
                finishLater();
            return;
        }
        if (wasQuiet && !bytes.isEmpty()) {
            ++arrivalsTold;
            emit inputArrived();
        }
    }
    // The read's time-out: it ends with what came so far.
    void silence()
    {
        if (m_read)
            finishLater();
    }

    bool open(const QString&, int, Parity) override { return m_open = true; }
    void close() override
    {
        cancelRead();
        m_open = false;
    }
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray& bytes) override
    {
        written << bytes;
        return true;
    }
    void purgeInput() override { m_input.clear(); }
    void purgeOutput() override {}
    void startRead(int, uint8_t, ReadDone onDone) override
    {
        cancelRead();
        ++readsStarted;
        m_read = std::move(onDone);
        if (!m_input.isEmpty() && m_complete)
            finishLater();
    }
    void cancelRead() override
    {
        m_read = nullptr;
        ++m_readId;
    }
    bool readPending() const override { return static_cast<bool>(m_read); }

private:
    void finishLater()
    {
        const quint64 id = m_readId;
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (id != m_readId || !m_read)
                    return;
                ReadDone done = std::exchange(m_read, nullptr);
                done(std::exchange(m_input, QByteArray()));
            },
            Qt::QueuedConnection);
    }

    bool m_open = false;
    QByteArray m_input;
    bool m_complete = false;
    ReadDone m_read;
    quint64 m_readId = 0;
};

QList<uint16_t> configRegisters() { return {0, 0, 0x0001, 0x0003, 250, 0, 3, 0x0304, 96, uint16_t(-1000), 10, 3950}; }

QList<uint16_t> limitRegisters()
{
    QList<uint16_t> r;
    for (int a = 1; a <= 8; ++a)
        r << 0 << uint16_t(1000 * a) << uint16_t(-100 * a);
    return r;
}

QList<uint16_t> liveRegisters(int16_t firstTemperature)
{
    QList<uint16_t> r{0, 0, 0x0001};
    r << uint16_t(firstTemperature);
    for (int c = 2; c <= 16; ++c)
        r << uint16_t(200 + c);
    for (int a = 1; a <= 8; ++a)
        r << uint16_t(100 * a);
    return r;
}

const QByteArray kConfigRequest = readRequestFrame(kAddress, 9, 12);
const QByteArray kLimitsRequest = readRequestFrame(kAddress, 82, 24);
const QByteArray kLiveRequest = readRequestFrame(kAddress, 29, 27);

} // namespace

class EngineFreshnessTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Line> m_line;
    ArrivingPort* m_port = nullptr;
    std::unique_ptr<Sampler> m_engine;
    QList<Sample> m_samples;
    QList<FrameDirection> m_frames;
    int m_stops = 0;
    qint64 m_now = 0;

    void start()
    {
        EngineSettings settings;
        settings.address = kAddress;
        QVERIFY(m_engine->start(settings).ok());
        QCOMPARE(m_port->written, QList<QByteArray>{kConfigRequest});
    }

    // An answer that arrives between two ticks: its sample comes before the next tick.
    Sample answerBeforeTheTick(const QByteArray& answer)
    {
        const qsizetype before = m_samples.size();
        const qsizetype written = m_port->written.size();
        m_port->arrive(answer);
        if (!QTest::qWaitFor([&] { return m_samples.size() > before; }, 5000))
            qFatal("the answer made no sample before the tick");
        if (m_port->written.size() != written)
            qFatal("a request went out between two ticks");
        return m_samples.last();
    }

    void runToLive()
    {
        start();
        answerBeforeTheTick(readAnswerFrame(kAddress, configRegisters()));
        m_engine->tick();
        answerBeforeTheTick(readAnswerFrame(kAddress, limitRegisters()));
        m_engine->tick();
        QCOMPARE(m_port->lastWritten(), kLiveRequest);
    }

private slots:
    void init()
    {
        resetSharedState();
        setPortMessageHook([](const QString&) {});
        auto port = std::make_unique<ArrivingPort>();
        m_port = port.get();
        m_line = std::make_unique<Line>(std::move(port));
        m_engine = std::make_unique<Sampler>(*m_line);
        storeMainWindowDefaults(m_engine->module().mirrors());
        m_engine->setManualTicks(true);
        m_now = 1'800'000'000'000;
        m_engine->setClock([this] { return m_now; });
        m_samples.clear();
        m_frames.clear();
        m_stops = 0;
        connect(m_engine.get(), &Sampler::sampled, this, [this](const Sample& s) { m_samples << s; });
        connect(m_engine.get(), &Sampler::stopped, this, [this] { ++m_stops; });
        m_line->addFrameObserver([this](const FrameEvent& e) { m_frames << e.direction; });
    }

    void cleanup()
    {
        m_engine.reset();
        m_line.reset();
        setPortMessageHook(nullptr);
    }

    // The cycle as the wire sees it: each request at a tick, each answer shown when it is in.
    void answersAreShownAsSoonAsCompleteAndRequestsWaitForTheTick()
    {
        start();
        m_now += 70; // the answer's last byte, 70 ms after the request
        Sample s = answerBeforeTheTick(readAnswerFrame(kAddress, configRegisters()));
        QCOMPARE(s.kind, SampleKind::Config);
        QCOMPARE(s.outcome, SampleOutcome::Decoded);
        QCOMPARE(s.timeMs, m_now); // stamped when the answer came, not at the tick
        QCOMPARE(s.txCount, 1u);   // the next request has not gone out
        QCOMPARE(s.rxCount, 1u);
        QVERIFY(m_engine->answerTaken());
        QVERIFY(!m_engine->tickWaiting());
        QTest::qWait(30);
        QCOMPARE(m_port->written.size(), 1);

        // The tick sends the next request at once, reads nothing, and says so.
        const int reads = m_port->readsStarted;
        int sentSignals = 0;
        connect(m_engine.get(), &Sampler::requestSent, this, [&] { ++sentSignals; });
        m_engine->tick();
        QCOMPARE(sentSignals, 1);
        QCOMPARE(m_port->written, (QList<QByteArray>{kConfigRequest, kLimitsRequest}));
        QCOMPARE(m_port->readsStarted, reads);
        QCOMPARE(m_samples.size(), 1);
        QCOMPARE(m_line->counters().tx, 2u);

        s = answerBeforeTheTick(readAnswerFrame(kAddress, limitRegisters()));
        QCOMPARE(s.kind, SampleKind::Limits);
        m_engine->tick();
        QCOMPARE(m_port->lastWritten(), kLiveRequest);
        s = answerBeforeTheTick(readAnswerFrame(kAddress, liveRegisters(234)));
        QCOMPARE(s.kind, SampleKind::Live);
        QVERIFY(s.hasLive);
        QCOMPARE(s.temperatures[0].text, std::string("23.4 "));
        QCOMPARE(s.rxCount, 3u);
        QCOMPARE(s.txCount, 3u);
        QCOMPARE(s.timeoutCount, 0u);

        // A relay command goes out at the tick in place of the read; its echo is shown when in.
        m_engine->setOutputCommand(0x101);
        m_engine->tick();
        QCOMPARE(m_port->lastWritten(), writeCoilFrame(kAddress, 80, true));
        s = answerBeforeTheTick(writeCoilFrame(kAddress, 80, true));
        QCOMPARE(s.kind, SampleKind::CommandEcho);
        QVERIFY(s.counted);
        m_engine->tick();
        QCOMPARE(m_port->lastWritten(), kLiveRequest);

        // The frame tap: each request, then its answer, before the next request.
        QCOMPARE(m_frames.size(), 9);
        for (int i = 0; i < m_frames.size(); ++i)
            QCOMPARE(m_frames[i], i % 2 ? FrameDirection::Received : FrameDirection::Sent);
    }

    // When nothing came before the tick, the tick reads as it always did: the answer (or the
    // time-out) is handled when the read ends, and the next request follows at once.
    void nothingBeforeTheTickIsReadAtTheTick_data()
    {
        QTest::addColumn<QByteArray>("late"); // empty: the read times out
        QTest::addColumn<int>("outcome");
        QTest::addColumn<uint32_t>("rx");
        QTest::addColumn<uint32_t>("timeouts");
        QTest::newRow("late answer") << readAnswerFrame(kAddress, liveRegisters(199)) << int(SampleOutcome::Decoded) << 3u << 0u;
        QTest::newRow("no answer") << QByteArray() << int(SampleOutcome::Timeout) << 2u << 1u;
        QTest::newRow("answer cut short") << readAnswerFrame(kAddress, liveRegisters(199)).left(20)
                                          << int(SampleOutcome::Rejected) << 2u << 0u;
    }

    void nothingBeforeTheTickIsReadAtTheTick()
    {
        QFETCH(QByteArray, late);
        QFETCH(int, outcome);
        QFETCH(uint32_t, rx);
        QFETCH(uint32_t, timeouts);
        runToLive();
        QSignalSpy sentSignals(m_engine.get(), &Sampler::requestSent);
        const qsizetype samples = m_samples.size();
        const int reads = m_port->readsStarted;
        m_engine->tick();
        QVERIFY(m_engine->tickWaiting());
        QCOMPARE(m_port->readsStarted, reads + 1);
        QCOMPARE(m_port->lastWritten(), kLiveRequest);
        const qsizetype written = m_port->written.size();
        QTest::qWait(20);
        QCOMPARE(m_samples.size(), samples);

        if (late.isEmpty()) {
            m_port->silence();
        } else {
            m_port->arrive(late, false);
            m_port->silence();
        }
        QTRY_COMPARE(m_samples.size(), samples + 1);
        const Sample& s = m_samples.last();
        QCOMPARE(int(s.outcome), outcome);
        QCOMPARE(s.rxCount, rx);
        QCOMPARE(s.timeoutCount, timeouts);
        // Today's order: the next request went out before the sample, and is in its count.
        QCOMPARE(m_port->written.size(), written + 1);
        QCOMPARE(m_port->lastWritten(), kLiveRequest);
        QCOMPARE(s.txCount, uint32_t(written + 1));
        QCOMPARE(sentSignals.count(), 0); // the sample carries the counters
        QVERIFY(!m_engine->answerTaken());
        // ... and the following tick reads again (nothing came for that request yet).
        m_engine->tick();
        QCOMPARE(m_port->written.size(), written + 1);
        QVERIFY(m_engine->tickWaiting());
    }

    // The read starts once the whole answer can be in (59 bytes: 61 ms at 9600 baud), not at
    // its first byte, and takes it in one read.
    void readStartsWhenTheWholeAnswerCanBeIn()
    {
        runToLive();
        const int reads = m_port->readsStarted;
        const QByteArray answer = readAnswerFrame(kAddress, liveRegisters(250));
        m_port->arrive(answer.left(10), false);
        QTest::qWait(20);
        QCOMPARE(m_port->readsStarted, reads);
        QVERIFY(!m_engine->tickWaiting());
        m_port->arrive(answer.mid(10));
        QTRY_COMPARE(m_samples.size(), 3);
        QCOMPARE(m_port->readsStarted, reads + 1);
        QCOMPARE(m_samples.last().outcome, SampleOutcome::Decoded);
        QCOMPARE(m_port->arrivalsTold, 3);
    }

    // The answer began before the tick and ends after it: the tick waits for it, then sends.
    void tickThatFallsDueWhileTheAnswerComesInSendsWhenItIsIn()
    {
        runToLive();
        const QByteArray answer = readAnswerFrame(kAddress, liveRegisters(250));
        m_port->arrive(answer.left(30), false);
        QTRY_VERIFY(m_engine->tickWaiting());
        const qsizetype written = m_port->written.size();
        const int reads = m_port->readsStarted;
        m_engine->tick();
        m_engine->tick(); // several missed ticks make one
        QCOMPARE(m_port->written.size(), written);
        m_port->arrive(answer.mid(30));
        QTRY_COMPARE(m_samples.size(), 3);
        QCOMPARE(m_samples.last().kind, SampleKind::Live);
        QCOMPARE(m_samples.last().outcome, SampleOutcome::Decoded);
        QCOMPARE(m_port->written.size(), written + 1);
        QCOMPARE(m_samples.last().txCount, uint32_t(written + 1));
        QCOMPARE(m_port->readsStarted, reads); // no read of its own for the missed tick
        QVERIFY(!m_engine->answerTaken());
        QTest::qWait(20);
        QCOMPARE(m_port->written.size(), written + 1);
    }

    // A stop is honoured at the next tick, with no request after it, whether the answer was
    // shown before that tick or was still coming in when it fell due.
    void stopAfterAnAnswerTakenEarly_data()
    {
        QTest::addColumn<bool>("answerUnderWayAtTheTick");
        QTest::newRow("answer shown before the tick") << false;
        QTest::newRow("answer under way at the tick") << true;
    }

    void stopAfterAnAnswerTakenEarly()
    {
        QFETCH(bool, answerUnderWayAtTheTick);
        runToLive();
        const QByteArray answer = readAnswerFrame(kAddress, liveRegisters(250));
        const qsizetype written = m_port->written.size();
        m_engine->requestStop();
        if (answerUnderWayAtTheTick) {
            m_port->arrive(answer.left(10), false);
            QTRY_VERIFY(m_engine->tickWaiting());
            m_engine->tick();
            QCOMPARE(m_stops, 0);
            m_port->arrive(answer.mid(10));
            QTRY_COMPARE(m_stops, 1);
        } else {
            answerBeforeTheTick(answer);
            m_engine->tick();
            QCOMPARE(m_stops, 1);
        }
        QCOMPARE(m_samples.size(), 3);
        QVERIFY(m_samples.last().hasLive);
        QCOMPARE(m_port->written.size(), written);
        QVERIFY(!m_engine->isRunning());
        QVERIFY(!m_line->isOpen());
    }

    // Counters wrap in a sample taken early as in one taken at the tick.
    void countersWrapInAnEarlySample()
    {
        m_line->counters().tx = 999999;
        m_line->counters().rx = 1000000;
        start();
        const Sample s = answerBeforeTheTick(readAnswerFrame(kAddress, configRegisters()));
        QCOMPARE(s.txCount, 0u);
        QCOMPARE(s.rxCount, 0u);
        QCOMPARE(m_line->counters().tx, 0u);
    }

    // Bytes that come when no answer is awaited start no read: a second answer after the one
    // shown, or anything before the start.
    void inputNobodyAwaitsStartsNoRead()
    {
        m_port->arrive(QByteArray("\x01\x02", 2));
        QTest::qWait(20);
        QCOMPARE(m_port->readsStarted, 0);
        m_port->purgeInput();

        start();
        answerBeforeTheTick(readAnswerFrame(kAddress, configRegisters()));
        const int reads = m_port->readsStarted;
        m_port->arrive(readAnswerFrame(kAddress, configRegisters()));
        QTest::qWait(20);
        QCOMPARE(m_port->readsStarted, reads);
        QCOMPARE(m_samples.size(), 1);
        QCOMPARE(m_port->arrivalsTold, 3);
    }

    // With the QSerialPort backend on a pseudo-terminal: velt-sim answers, and each answer is
    // shown with no tick at all; a tick sends exactly one request.
    void realPortShowsTheAnswerWithoutATick()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        setPortMapping(1, sim.device());
        Line line(std::make_unique<QtSerialBackend>());
        Sampler engine(line);
        engine.setManualTicks(true);
        QList<Sample> samples;
        connect(&engine, &Sampler::sampled, this, [&](const Sample& s) { samples << s; });
        QVERIFY(engine.start(EngineSettings{}).ok());
        const QList<SampleKind> kinds{SampleKind::Config, SampleKind::Limits, SampleKind::Live, SampleKind::Live};
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            if (i > 0)
                engine.tick();
            QTRY_COMPARE_WITH_TIMEOUT(samples.size(), i + 1, 10000);
            QCOMPARE(samples[i].kind, kinds[i]);
            QCOMPARE(samples[i].reason, AnswerStatus::Ok);
            QCOMPARE(samples[i].outcome, SampleOutcome::Decoded);
            QVERIFY(engine.answerTaken());
            QCOMPARE(sim.tally().value(QStringLiteral("requests_received")), i + 1);
        }
        QVERIFY(samples.last().hasLive);
        QCOMPARE(line.counters().timeouts, 0u);
        QCOMPARE(line.counters().tx, 4u);
        QCOMPARE(line.counters().rx, 4u);
        engine.stopNow();
        setPortMapping(1, QString());
    }
};

QTEST_GUILESS_MAIN(EngineFreshnessTest)
#include "tst_engine_fresh.moc"
