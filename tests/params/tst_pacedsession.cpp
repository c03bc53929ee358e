// The paced parameter session (the settings window's rhythm), ticked by hand on the fake port:
// one block per read tick whatever came, the echo tick with its outcome and the second write of a
// pair, and the rule that only one read waits on the port.
#include "tests/params/paramsfixture.h"
#include "tests/support/testline.h"
#include "params/pacedsession.h"

#include <QSignalSpy>
#include <QTest>

using namespace velt;
using namespace velt::link;
using namespace velt::params;
using namespace velt::testing;
using Tick = PacedSession::Tick;

// Registers the outcome enum and result types, so QSignalSpy can store them and tests can read
// them back with value<>() or QFETCH.
Q_DECLARE_METATYPE(velt::params::Outcome)
Q_DECLARE_METATYPE(velt::params::ParamReadResult)
Q_DECLARE_METATYPE(velt::params::ExchangeResult)
Q_DECLARE_METATYPE(velt::params::RegisterWrite)

class TestPacedSession : public QObject {
    Q_OBJECT
private slots:
    // Manual ticks keep the session's own timers from firing, so each test decides when a read
    // tick or an echo tick runs.
    void init()
    {
        m_line.start();
        m_session = std::make_unique<PacedSession>(velt::testing::testLine());
        m_session->setManualTicks(true);
    }
    // The session is destroyed before the line stops, so it never outlives the port it talks
    // through.
    void cleanup()
    {
        m_session.reset();
        m_line.stop();
    }

    void sequenceReadsOneBlockPerTickWhateverCame();
    void sequenceTickFollowsTheRate_data();
    void sequenceTickFollowsTheRate();
    void addressHandedInDuringABlockTakesTheNextRequest();
    void echoTickReportsWhatCameBack_data();
    void echoTickReportsWhatCameBack();
    void pairSendsItsSecondWriteAtTheEchoTickWhateverCame_data();
    void pairSendsItsSecondWriteAtTheEchoTickWhateverCame();
    void aNewWriteDropsTheUnfinishedPair();
    void refusedWritesSendNothing_data();
    void refusedWritesSendNothing();
    void oneReadWaitsAtATimeAndDueTicksRunOnceAfter();
    void stopAbandonsTheWaitingReadAndSendsNothingMore();
    void ownTimersRunTheSequenceWithoutAModule();

private:
    // Runs a tick and waits until its read has been handled.
    [[nodiscard]] bool tick(Tick which)
    {
        // The fake port answers through the event loop. Waiting for readPending to clear ensures
        // the tick's read has been handled before the test checks results. The bool says whether
        // that happened within 5 s.
        m_session->tick(which);
        return QTest::qWaitFor([this] { return !m_line.port->readPending(); }, 5000);
    }

    paramstest::Line m_line;
    std::unique_ptr<PacedSession> m_session;
};

// startReadSequence sends the request for block 0 at once. Each read tick settles the pending
// block with whatever arrived and sends the next request, so four ticks give four results and the
// run ends after block 3.
void TestPacedSession::sequenceReadsOneBlockPerTickWhateverCame()
{
    const ParameterSet module = paramstest::factoryModule();
    FakePort* port = m_line.port;
    port->queueAnswer(paramstest::blockAnswer(1, module, kBasicParamBlock));
    port->queueSilence();
    port->queueAnswer(exceptionFrame(1, 3, 2));
    port->queueAnswer(paramstest::blockAnswer(1, module, kBasicParamBlock)); // 16 registers where 24 are asked
    QList<ParamReadResult> reads;
    connect(m_session.get(), &PacedSession::sequenceBlockRead, this,
            [&](const ParamReadResult& r) { reads << r; });

    m_session->startReadSequence();
    QCOMPARE(port->written, QList<QByteArray>{readRequestFrame(1, 0, 16)});
    QCOMPARE(m_session->readStep(), 0);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(m_session->tickRunning(Tick::ReadSequence));
        QVERIFY(tick(Tick::ReadSequence));
    }
    QCOMPARE(port->written, (QList<QByteArray>{readRequestFrame(1, 0, 16), readRequestFrame(1, 16, 16),
                                               readRequestFrame(1, 66, 16), readRequestFrame(1, 82, 24)}));
    QCOMPARE(reads.size(), 4);
    // The four answers map in order to four kinds: decoded, no answer, rejected by an exception,
    // and a reply of another size.
    const ParamAnswer kinds[] = {ParamAnswer::Decoded, ParamAnswer::NoAnswer, ParamAnswer::Rejected,
                                 ParamAnswer::OtherSize};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(reads[i].step, i);
        QCOMPARE(reads[i].answer, kinds[i]);
    }
    // The first block fills the basic parameters, here a warn temperature of 250.
    QCOMPARE(reads[0].basic.warnTemperature, int16_t(250));
    // The foreign answer counts nowhere; the answer of another size counts as received.
    QCOMPARE(velt::testing::testLine().counters().rx, 2u);
    QCOMPARE(velt::testing::testLine().counters().timeouts, 1u);
    // After the last block the step stays at 3, the read tick is stopped and its period reads 0.
    QCOMPARE(m_session->readStep(), 3);
    QVERIFY(!m_session->tickRunning(Tick::ReadSequence));
    QCOMPARE(m_session->tickPeriod(Tick::ReadSequence), 0);
}

// Rate positions 0 and 1 (1200 and 2400) pace the read tick at 500 ms. Positions 2, 3 and 7 (4800,
// 9600 and 115200) pace it at 350 ms.
void TestPacedSession::sequenceTickFollowsTheRate_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("period");
    QTest::newRow("1200") << 0 << 500;
    QTest::newRow("2400") << 1 << 500;
    QTest::newRow("4800") << 2 << 350;
    QTest::newRow("9600") << 3 << 350;
    QTest::newRow("115200") << 7 << 350;
}

void TestPacedSession::sequenceTickFollowsTheRate()
{
    QFETCH(int, position);
    QFETCH(int, period);
    m_session->setBaudPosition(position);
    m_session->startReadSequence();
    QCOMPARE(m_session->tickPeriod(Tick::ReadSequence), period);
    // Starting a read sequence does not start the echo tick.
    QVERIFY(!m_session->tickRunning(Tick::Echo));
}

// An address set from a sequenceBlockRead slot does not change the request already sent; it takes
// the next one. Block 0 goes to 3 and block 16..31 goes to 9.
void TestPacedSession::addressHandedInDuringABlockTakesTheNextRequest()
{
    m_session->setAddress(3);
    m_line.port->queueAnswer(readAnswerFrame(3, QList<uint16_t>(16, 0)));
    connect(m_session.get(), &PacedSession::sequenceBlockRead, this, [this] { m_session->setAddress(9); });
    m_session->startReadSequence();
    QVERIFY(tick(Tick::ReadSequence));
    QCOMPARE(m_line.port->written, (QList<QByteArray>{readRequestFrame(3, 0, 16), readRequestFrame(9, 16, 16)}));
}

// Each row gives the bytes already waiting in the port, the answer to writing 300 to register 13,
// the outcome the echo tick reports, and how much the rx and timeout counters grow.
void TestPacedSession::echoTickReportsWhatCameBack_data()
{
    QTest::addColumn<QByteArray>("leftover");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<uint>("received");
    QTest::addColumn<uint>("timeouts");
    QTest::newRow("echo") << QByteArray() << writeEchoFrame(1, 13, 300) << Outcome::Done << 1u << 0u;
    QTest::newRow("echo of another value") << QByteArray() << writeEchoFrame(1, 13, 301) << Outcome::Failed << 1u << 0u;
    // An exception answer counts as neither received nor timed out.
    QTest::newRow("locked module") << QByteArray() << exceptionFrame(1, 6, 4) << Outcome::Exception << 0u << 0u;
    QTest::newRow("silence") << QByteArray() << QByteArray() << Outcome::Timeout << 0u << 1u;
    // Left over from an earlier exchange and dropped before the write: the echo decides.
    QTest::newRow("late exception waiting") << exceptionFrame(1, 6, 4) << writeEchoFrame(1, 13, 300)
                                            << Outcome::Done << 1u << 0u;
}

// sendPacedWrite sends the frame at once and starts the echo tick at 300 ms. The one echo tick
// reads at most 20 bytes, emits a single pacedEchoChecked with the outcome and the write, and then
// stops.
void TestPacedSession::echoTickReportsWhatCameBack()
{
    QFETCH(QByteArray, leftover);
    QFETCH(QByteArray, answer);
    QFETCH(Outcome, outcome);
    QFETCH(uint, received);
    QFETCH(uint, timeouts);
    m_line.port->injectWaitingInput(leftover);
    m_line.port->queueAnswer(answer);
    QSignalSpy spy(m_session.get(), &PacedSession::pacedEchoChecked);
    m_session->sendPacedWrite({13, 300});
    QCOMPARE(m_line.port->written, QList<QByteArray>{writeRegisterFrame(1, 13, 300)});
    QCOMPARE(m_session->tickPeriod(Tick::Echo), 300);
    QVERIFY(tick(Tick::Echo));
    QCOMPARE(m_line.port->lastReadMax, 20);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).value<ExchangeResult>().outcome, outcome);
    QCOMPARE(spy.at(0).at(1).value<RegisterWrite>(), (RegisterWrite{13, 300}));
    QCOMPARE(velt::testing::testLine().counters().rx, received);
    QCOMPARE(velt::testing::testLine().counters().timeouts, timeouts);
    QVERIFY(!m_session->tickRunning(Tick::Echo));
}

// For each chain the row gives the answer to the first write, the first frame, and the second
// frame, which is also queued as the second write's echo.
void TestPacedSession::pairSendsItsSecondWriteAtTheEchoTickWhateverCame_data()
{
    QTest::addColumn<Chain>("chain");
    QTest::addColumn<QByteArray>("firstAnswer");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::newRow("communication, echoed") << Chain::Communication << writeEchoFrame(1, 17, 576)
                                           << writeRegisterFrame(1, 17, 576) << writeRegisterFrame(1, 16, 0x0147);
    QTest::newRow("communication, silence") << Chain::Communication << QByteArray() << writeRegisterFrame(1, 17, 576)
                                            << writeRegisterFrame(1, 16, 0x0147);
    QTest::newRow("factory, locked") << Chain::FactoryDefaults << exceptionFrame(1, 6, 4)
                                     << writeRegisterFrame(1, 0, 0xA55A) << writeRegisterFrame(1, 0, 0x5AA5);
}

// The second write of a pair is sent at the first echo tick whatever answered the first, silence
// and exception included. pendingChain drops to None once that write is sent.
void TestPacedSession::pairSendsItsSecondWriteAtTheEchoTickWhateverCame()
{
    QFETCH(Chain, chain);
    QFETCH(QByteArray, firstAnswer);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    m_line.port->queueAnswer(firstAnswer);
    m_line.port->queueAnswer(second); // a register write's echo repeats the request
    QSignalSpy spy(m_session.get(), &PacedSession::pacedEchoChecked);
    m_session->sendPacedWrite(chainFirstWrite(chain, 576), chain, 0x0147);
    QCOMPARE(m_session->pendingChain(), chain);
    QVERIFY(tick(Tick::Echo));
    QCOMPARE(m_line.port->written, (QList<QByteArray>{first, second}));
    QCOMPARE(m_session->pendingChain(), Chain::None);
    QVERIFY(m_session->tickRunning(Tick::Echo)); // the second write's echo is read at the next tick
    QVERIFY(tick(Tick::Echo));
    // One pacedEchoChecked comes for each write of the pair. The second is Done because its queued
    // echo equals the frame sent.
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).value<ExchangeResult>().outcome, Outcome::Done);
    QCOMPARE(m_line.port->written.size(), 2);
    QVERIFY(!m_session->tickRunning(Tick::Echo));
}

// A plain write sent while a factory pair awaits its first echo clears the pending chain, so the
// echo tick sends no second guard value and then stops.
void TestPacedSession::aNewWriteDropsTheUnfinishedPair()
{
    m_session->sendPacedWrite(chainFirstWrite(Chain::FactoryDefaults, 0), Chain::FactoryDefaults);
    m_session->sendPacedWrite({7, 1});
    QCOMPARE(m_session->pendingChain(), Chain::None);
    QVERIFY(tick(Tick::Echo));
    QCOMPARE(m_line.port->written, (QList<QByteArray>{writeRegisterFrame(1, 0, 0xA55A), writeRegisterFrame(1, 7, 1)}));
    QVERIFY(!m_session->tickRunning(Tick::Echo));
}

// With reads held, only one read waits on the port. Ticks that fall due meanwhile start no read.
// When that read ends, each kind of due tick runs once, echo first, however often it was ticked.
void TestPacedSession::oneReadWaitsAtATimeAndDueTicksRunOnceAfter()
{
    FakePort* port = m_line.port;
    port->setHoldReads(true);
    m_session->startReadSequence();
    m_session->tick(Tick::ReadSequence);
    QCOMPARE(port->readsStarted, 1);
    QCOMPARE(port->lastReadMax, 80);
    // The write goes out while the sequence's read waits: its answer is on the way, nothing is
    // dropped from the receive queue.
    const int purges = port->inputPurges;
    m_session->sendPacedWrite({13, 0});
    QCOMPARE(port->inputPurges, purges);
    // Two echo ticks and one read tick while the read is held only mark those ticks as due.
    m_session->tick(Tick::Echo);
    m_session->tick(Tick::Echo);
    m_session->tick(Tick::ReadSequence);
    QCOMPARE(port->readsStarted, 1);
    // The sequence's read ends; the echo tick that fell due runs once, then the overdue read tick.
    port->releaseRead();
    // The read limit of 20 shows the echo tick's read comes first after release; the read tick's
    // 80-byte read follows.
    QTRY_COMPARE(port->readsStarted, 2);
    QCOMPARE(port->lastReadMax, 20);
    port->queueAnswer(writeEchoFrame(1, 13, 0));
    port->releaseRead();
    QTRY_COMPARE(port->readsStarted, 3);
    QCOMPARE(port->lastReadMax, 80);
    port->releaseRead();
    QTRY_VERIFY(!port->readPending());
    QTest::qWait(50);
    // No read starts after the overdue read tick, so the repeated ticks were merged, not queued.
    QCOMPARE(port->readsStarted, 3);
    QCOMPARE(m_session->readStep(), 2);
    QVERIFY(!m_session->tickRunning(Tick::Echo));
}

// stopPaced drops the waiting read from the port and stops both ticks. The pair's second write is
// never sent, and releasing the held read later writes nothing, emits nothing and counts no
// timeout.
void TestPacedSession::stopAbandonsTheWaitingReadAndSendsNothingMore()
{
    FakePort* port = m_line.port;
    port->setHoldReads(true);
    QSignalSpy blocks(m_session.get(), &PacedSession::sequenceBlockRead);
    QSignalSpy echoes(m_session.get(), &PacedSession::pacedEchoChecked);
    m_session->startReadSequence();
    m_session->sendPacedWrite(chainFirstWrite(Chain::Communication, 96), Chain::Communication, 0x0104);
    m_session->tick(Tick::ReadSequence);
    m_session->tick(Tick::Echo);
    QVERIFY(port->readPending());
    const int sent = port->written.size();
    m_session->stopPaced();
    QVERIFY(!port->readPending());
    QVERIFY(!m_session->tickRunning(Tick::ReadSequence));
    QVERIFY(!m_session->tickRunning(Tick::Echo));
    port->releaseRead();
    QTest::qWait(50);
    QCOMPARE(port->written.size(), sent);
    QCOMPARE(port->readsStarted, 1);
    QCOMPARE(blocks.size(), 0);
    QCOMPARE(echoes.size(), 0);
    QCOMPARE(velt::testing::testLine().counters().timeouts, 0u);
}

// With its own timers and nothing answering, the sequence still steps through all four blocks.
// Four requests go out and each ends as a timeout before the read tick stops; the 20 s limit
// leaves room for four timed-out reads.
void TestPacedSession::ownTimersRunTheSequenceWithoutAModule()
{
    m_session->setManualTicks(false);
    m_session->startReadSequence();
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->tickRunning(Tick::ReadSequence), 20000);
    QCOMPARE(velt::testing::testLine().counters().tx, 4u);
    QCOMPARE(velt::testing::testLine().counters().timeouts, 4u);
}

// Each row gives the write, the chain it starts, the old communication word the pair is built
// from, the register the refusal names, and part of the reason.
void TestPacedSession::refusedWritesSendNothing_data()
{
    QTest::addColumn<RegisterWrite>("write");
    QTest::addColumn<Chain>("chain");
    QTest::addColumn<int>("commWord");
    QTest::addColumn<int>("refusedReg");
    QTest::addColumn<QString>("says");
    // 0xFFFB is -5 as a signed 16-bit value, below the analog limit's range 0..32767.
    QTest::newRow("analog limit 0xFFFB (-5)") << RegisterWrite{83, 0xFFFB} << Chain::None << 0 << 83 << "0..32767";
    QTest::newRow("relay function 3") << RegisterWrite{6, 3} << Chain::None << 0 << 6 << "0..2";
    // The word of a pair built from an old word that names address 0: neither half goes out.
    QTest::newRow("pair with address 0") << RegisterWrite{17, 96} << Chain::Communication << 0x0004 << 16 << "address 0";
    // With the old word 0x0107 the pair is refused at its rate write, register 17, because 100 is
    // not a known rate.
    QTest::newRow("pair with an unknown rate") << RegisterWrite{17, 100} << Chain::Communication << 0x0107 << 17 << "known rate";
}

// The paced session reports a refusal synchronously: pacedEchoChecked has already fired when
// sendPacedWrite returns. Nothing has been sent, no chain is left pending and no echo tick is
// running.
void TestPacedSession::refusedWritesSendNothing()
{
    QFETCH(RegisterWrite, write);
    QFETCH(Chain, chain);
    QFETCH(int, commWord);
    QFETCH(int, refusedReg);
    QFETCH(QString, says);
    QSignalSpy spy(m_session.get(), &PacedSession::pacedEchoChecked);
    m_session->sendPacedWrite(write, chain, static_cast<uint16_t>(commWord));
    QVERIFY(m_line.port->written.isEmpty());
    QCOMPARE(spy.size(), 1);
    const auto result = spy.at(0).at(0).value<ExchangeResult>();
    QCOMPARE(result.outcome, Outcome::Refused);
    QVERIFY2(result.refusal.contains(says), qPrintable(result.refusal));
    QCOMPARE(int(spy.at(0).at(1).value<RegisterWrite>().reg), refusedReg);
    // A refused write gets its own outcome text, different from the texts shown for Failed or
    // Timeout.
    QCOMPARE(outcomeText(result), QStringLiteral("未发送"));
    QCOMPARE(m_session->pendingChain(), Chain::None);
    QVERIFY(!m_session->tickRunning(Tick::Echo));
    QCOMPARE(velt::testing::testLine().counters().tx, 0u);
}

// The paced session needs only an event loop and timers, so the test runs without a GUI
// application.
QTEST_GUILESS_MAIN(TestPacedSession)
#include "tst_pacedsession.moc"
