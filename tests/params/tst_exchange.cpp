// The immediate parameter exchange on the scripted fake port: what it sends, and the outcome each
// kind of answer gives (echo match, mismatch, exception, time-out, a chain that stops).
#include "tests/params/paramsfixture.h"
#include "tests/support/testline.h"
#include "params/exchange.h"

#include <QSignalSpy>
#include <QTest>

using namespace velt;
using namespace velt::link;
using namespace velt::params;
using namespace velt::testing;

// Registers Outcome with Qt's meta-type system, so a data table can use it as a column and QFETCH
// can read it back.
Q_DECLARE_METATYPE(velt::params::Outcome)

class TestParameterExchange : public QObject {
    Q_OBJECT
private slots:
    // Each test runs on a freshly started scripted line, so the answers queued and the counters
    // kept by one test never reach the next.
    void init() { m_line.start(); }
    void cleanup() { m_line.stop(); }

    void readAllAsksTheFourBlocksAndDecodesThem();
    void readKeepsItsAddressWhateverRegister16Says();
    void readReportsEachBlocksOutcome();
    void writeOutcomeFollowsTheAnswer_data();
    void writeOutcomeFollowsTheAnswer();
    void leftoverInputIsDroppedBeforeTheWrite();
    void coilWriteIsConfirmedByItsEcho();
    void communicationChainWrites17Then16();
    void chainStopsWhenTheFirstWriteIsNotEchoed();
    void factoryChainSendsBothGuardValues();
    void parameterValuesAreRangeCheckedBeforeSending();
    void oneExchangeAtATimeAndCancelSilencesIt();
    void refusedWritesSendNothing_data();
    void refusedWritesSendNothing();

private:
    // The fixture's line owns the fake port whose written frames, read limits and queued answers
    // the tests inspect, while each session is built on the shared test line.
    paramstest::Line m_line;
};

// readAll sends its four block requests in order, each after the previous answer: registers 0..15,
// 16..31, 66..81 and 82..105, here for address 3. The largest reply room asked of the port is 80
// bytes, and each request and each answer counts once in the line's tx and rx counters.
void TestParameterExchange::readAllAsksTheFourBlocksAndDecodesThem()
{
    ParameterExchange session(velt::testing::testLine());
    session.setAddress(3);
    const ParameterSet module = paramstest::factoryModule();
    paramstest::queueRead(m_line.port, 3, module);
    QSignalSpy spy(&session, &ParameterExchange::readFinished);
    QVERIFY(session.readAll());
    QVERIFY(spy.wait(5000));
    QCOMPARE(m_line.port->written,
             (QList<QByteArray>{readRequestFrame(3, 0, 16), readRequestFrame(3, 16, 16), readRequestFrame(3, 66, 16),
                                readRequestFrame(3, 82, 24)}));
    // The set is complete because every block was answered. Values such as the model text and NtcB
    // are decoded from the queued factory module.
    const auto result = spy.at(0).at(0).value<ReadResult>();
    QVERIFY(result.ok());
    QVERIFY(result.set.complete());
    QCOMPARE(result.set.modelText, QStringLiteral("NTC16"));
    QCOMPARE(result.set.value(reg::NtcB), uint16_t(3950));
    QCOMPARE(m_line.port->lastReadMax, 80);
    QCOMPARE(velt::testing::testLine().counters().tx, 4u);
    QCOMPARE(velt::testing::testLine().counters().rx, 4u);
    // busy() is false again once readFinished has been emitted, so a new exchange could start
    // straight away.
    QVERIFY(!session.busy());
}

// The module answers with a register 16 word whose address part is 0. The session adopts no
// address from a read, and setAddress ignores 0 and 248, so the default 1 stays.
void TestParameterExchange::readKeepsItsAddressWhateverRegister16Says()
{
    ParameterExchange session(velt::testing::testLine());
    ParameterSet module = paramstest::factoryModule();
    module.set(reg::CommWord, 0x0004); // address 0: never adopted
    paramstest::queueRead(m_line.port, 1, module);
    QSignalSpy spy(&session, &ParameterExchange::readFinished);
    session.readAll();
    QVERIFY(spy.wait(5000));
    // Even the last request, sent after the block holding register 16 was decoded, still goes to
    // address 1.
    QCOMPARE(m_line.port->written.last(), readRequestFrame(1, 82, 24));
    QCOMPARE(session.address(), 1);
    session.setAddress(0);
    session.setAddress(248);
    QCOMPARE(session.address(), 1);
}

// Four answers in queue order, one per block: a good answer, silence, an exception with code 2,
// and a 16-register answer to the 24-register request for 82..105.
void TestParameterExchange::readReportsEachBlocksOutcome()
{
    ParameterExchange session(velt::testing::testLine());
    const ParameterSet module = paramstest::factoryModule();
    m_line.port->queueAnswer(paramstest::blockAnswer(1, module, kBasicParamBlock));
    m_line.port->queueSilence();
    m_line.port->queueAnswer(exceptionFrame(1, 3, 2));
    m_line.port->queueAnswer(paramstest::blockAnswer(1, module, kBasicParamBlock)); // wrong size
    QSignalSpy spy(&session, &ParameterExchange::readFinished);
    session.readAll();
    QVERIFY(spy.wait(5000));
    const auto r = spy.at(0).at(0).value<ReadResult>();
    QVERIFY(!r.ok());
    QCOMPARE(r.blocks[0].outcome, Outcome::Done);
    QCOMPARE(r.blocks[1].outcome, Outcome::Timeout);
    QCOMPARE(r.blocks[2].outcome, Outcome::Exception);
    QCOMPARE(r.blocks[2].exceptionCode, 2);
    // A reply of the wrong size gives Failed rather than Exception or Timeout. Its registers never
    // enter the set, so ok() is false for the whole read.
    QCOMPARE(r.blocks[3].outcome, Outcome::Failed);
    QVERIFY(!r.set.has(reg::analogUpper(1)));
    // Only the silent block adds to the timeout counter; the failed and rejected blocks do not.
    QCOMPARE(m_line.port->written.size(), 4); // a request is never repeated
    QCOMPARE(velt::testing::testLine().counters().timeouts, 1u);
}

// Each row gives the port's answer to writing 12 to register 19 at address 1, the outcome it must
// give and the text outcomeText shows for it. An empty answer makes the port stay silent.
void TestParameterExchange::writeOutcomeFollowsTheAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("text");
    QTest::newRow("echo") << writeEchoFrame(1, 19, 12) << Outcome::Done << QStringLiteral("完成");
    // An echo whose value differs from the one written (13 against 12) is Failed, not Done: the
    // echo must repeat the request.
    QTest::newRow("echo of another value") << writeEchoFrame(1, 19, 13) << Outcome::Failed << QStringLiteral("失败");
    // The exception row's text carries the exception code, here 4, written with two digits.
    QTest::newRow("locked module") << exceptionFrame(1, 6, 4) << Outcome::Exception << QStringLiteral("异常04");
    QTest::newRow("silence") << QByteArray() << Outcome::Timeout << QStringLiteral("未应答");
}

// Whatever the answer, exactly one write frame goes out and the port is asked for at most 20
// bytes. The result reports the register and value that were sent.
void TestParameterExchange::writeOutcomeFollowsTheAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(Outcome, outcome);
    QFETCH(QString, text);
    ParameterExchange session(velt::testing::testLine());
    m_line.port->queueAnswer(answer);
    QSignalSpy spy(&session, &ParameterExchange::writeFinished);
    QVERIFY(session.writeRegister(19, 12));
    QVERIFY(spy.wait(5000));
    QCOMPARE(m_line.port->written, QList<QByteArray>{writeRegisterFrame(1, 19, 12)});
    QCOMPARE(m_line.port->lastReadMax, 20);
    const auto r = spy.at(0).at(0).value<WriteResult>();
    QCOMPARE(r.result.outcome, outcome);
    QCOMPARE(outcomeText(r.result), text);
    QCOMPARE(r.write, (RegisterWrite{19, 12}));
}

void TestParameterExchange::leftoverInputIsDroppedBeforeTheWrite()
{
    // A late exception answer from an earlier exchange waits in the port: it must not decide this
    // write, and the echo that follows gives done.
    ParameterExchange session(velt::testing::testLine());
    // injectWaitingInput puts bytes in the port's receive buffer before the write starts;
    // queueAnswer instead answers the next request.
    m_line.port->injectWaitingInput(exceptionFrame(1, 6, 4));
    m_line.port->queueAnswer(writeEchoFrame(1, 7, 9));
    QSignalSpy spy(&session, &ParameterExchange::writeFinished);
    session.writeRegister(7, 9);
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.at(0).at(0).value<WriteResult>().result.outcome, Outcome::Done);
    // Only the echo is counted as received, which shows the waiting exception frame was discarded
    // rather than read.
    QCOMPARE(velt::testing::testLine().counters().rx, 1u);
}

// A coil write is judged by its own echo frame, and its result is marked as a coil write.
void TestParameterExchange::coilWriteIsConfirmedByItsEcho()
{
    ParameterExchange session(velt::testing::testLine());
    m_line.port->queueAnswer(coilEchoFrame(1, 59, true));
    QSignalSpy spy(&session, &ParameterExchange::writeFinished);
    session.writeCoil(59, true);
    QVERIFY(spy.wait(5000));
    QCOMPARE(m_line.port->written, QList<QByteArray>{writeCoilFrame(1, 59, true)});
    const auto r = spy.at(0).at(0).value<WriteResult>();
    QVERIFY(r.coil);
    QVERIFY(r.done());
}

// writeCommunication(word, rate) writes the rate to register 17 first and then the word to
// register 16, which waits for the first echo. chainFinished carries the chain kind first and the
// list of write results second.
void TestParameterExchange::communicationChainWrites17Then16()
{
    ParameterExchange session(velt::testing::testLine());
    paramstest::queueEcho(m_line.port, 1, 17, 576);
    paramstest::queueEcho(m_line.port, 1, 16, 0x0147);
    QSignalSpy spy(&session, &ParameterExchange::chainFinished);
    session.writeCommunication(0x0147, 576);
    QVERIFY(spy.wait(5000));
    QCOMPARE(m_line.port->written, (QList<QByteArray>{writeRegisterFrame(1, 17, 576), writeRegisterFrame(1, 16, 0x0147)}));
    const auto writes = spy.at(0).at(1).value<QList<WriteResult>>();
    QCOMPARE(writes.size(), 2);
    QVERIFY(writes[0].done() && writes[1].done());
    QCOMPARE(spy.at(0).at(0).value<Chain>(), Chain::Communication);
}

// An exception answer to the rate write ends the chain: the word is never sent, and the list holds
// the one failed write with its exception code 3.
void TestParameterExchange::chainStopsWhenTheFirstWriteIsNotEchoed()
{
    ParameterExchange session(velt::testing::testLine());
    m_line.port->queueAnswer(exceptionFrame(1, 6, 3));
    QSignalSpy spy(&session, &ParameterExchange::chainFinished);
    session.writeCommunication(0x0147, 576);
    QVERIFY(spy.wait(5000));
    QCOMPARE(m_line.port->written, QList<QByteArray>{writeRegisterFrame(1, 17, 576)});
    const auto writes = spy.at(0).at(1).value<QList<WriteResult>>();
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes[0].result.outcome, Outcome::Exception);
    QCOMPARE(writes[0].result.exceptionCode, 3);
}

// The factory-defaults chain writes two guard values to register 0, sending the second once the
// first is echoed. Silence after the second is reported as Timeout in its own result.
void TestParameterExchange::factoryChainSendsBothGuardValues()
{
    ParameterExchange session(velt::testing::testLine());
    paramstest::queueEcho(m_line.port, 1, 0, kFactoryGuardFirst);
    m_line.port->queueSilence();
    QSignalSpy spy(&session, &ParameterExchange::chainFinished);
    session.factoryDefaults();
    QVERIFY(spy.wait(5000));
    QCOMPARE(m_line.port->written,
             (QList<QByteArray>{writeRegisterFrame(1, 0, 0xA55A), writeRegisterFrame(1, 0, 0x5AA5)}));
    const auto writes = spy.at(0).at(1).value<QList<WriteResult>>();
    QCOMPARE(writes[1].result.outcome, Outcome::Timeout);
}

// writeParameter takes a signed value and checks it against the register's range before anything
// is sent. When it returns false it fills error with the reason.
void TestParameterExchange::parameterValuesAreRangeCheckedBeforeSending()
{
    ParameterExchange session(velt::testing::testLine());
    QString error;
    QVERIFY(!session.writeParameter(reg::analogUpper(2), 32768, &error));
    QVERIFY2(error.contains(QStringLiteral("0..32767")), qPrintable(error));
    // -40000 does not fit a signed 16-bit register, and the delay cannot be negative. Register 9
    // is refused with any value.
    QVERIFY(!session.writeParameter(reg::InvalidTemperature, -40000, &error));
    QVERIFY(!session.writeParameter(reg::OutOfRangeDelay, -1, &error));
    QVERIFY(!session.writeParameter(9, 1, &error));
    // In 0xF804 the high byte 0xF8 is 248, an address outside the accepted range.
    QVERIFY(!session.writeParameter(reg::CommWord, 0xF804, &error)); // address 248
    QVERIFY2(error.contains(QStringLiteral("248")), qPrintable(error));
    // None of the refused calls put a frame on the port.
    QVERIFY(m_line.port->written.isEmpty());

    // -1000 is sent as its 16-bit two's complement: 65536 − 1000 = 64536 = 0xFC18. This is also
    // the value the echo must repeat, and the frame shows InvalidTemperature is register 18.
    m_line.port->queueAnswer(writeEchoFrame(1, reg::InvalidTemperature, 0xFC18));
    QSignalSpy spy(&session, &ParameterExchange::writeFinished);
    QVERIFY(session.writeParameter(reg::InvalidTemperature, -1000, &error));
    QVERIFY(spy.wait(5000));
    QCOMPARE(m_line.port->written, QList<QByteArray>{writeRegisterFrame(1, 18, 0xFC18)});
    QVERIFY(spy.at(0).at(0).value<WriteResult>().done());
}

// With reads held, the first write keeps waiting for its echo. While it waits, each further write
// or read returns false without sending.
void TestParameterExchange::oneExchangeAtATimeAndCancelSilencesIt()
{
    ParameterExchange session(velt::testing::testLine());
    m_line.port->setHoldReads(true);
    QSignalSpy spy(&session, &ParameterExchange::writeFinished);
    QVERIFY(session.writeRegister(7, 1));
    QVERIFY(!session.writeRegister(8, 1));
    QVERIFY(!session.readAll());
    QCOMPARE(m_line.port->written.size(), 1);
    // cancel() clears busy at once, and the answer released afterwards produces no writeFinished.
    session.cancel();
    QVERIFY(!session.busy());
    m_line.port->releaseRead();
    // The short wait lets any queued event run before the test checks that no signal arrived.
    QTest::qWait(50);
    QCOMPARE(spy.size(), 0);
}

// call picks writeRegister, writeCoil or writeCommunication. first and second are its two
// arguments: register and value, coil and state, or word and rate. refusedReg is the register the
// refusal names.
void TestParameterExchange::refusedWritesSendNothing_data()
{
    // Each entry: which call, its arguments, and a part of the reason given.
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("refusedReg");
    QTest::addColumn<QString>("says");
    QTest::newRow("analog limit 40000") << "register" << 83 << 40000 << 83 << "0..32767";
    QTest::newRow("address 0") << "register" << 16 << 0x0004 << 16 << "address 0";
    QTest::newRow("address 248") << "register" << 16 << 0xF804 << 16 << "address 248";
    QTest::newRow("rate 12345") << "register" << 17 << 12345 << 17 << "known rate";
    QTest::newRow("relay function 3") << "register" << 6 << 3 << 6 << "0..2";
    QTest::newRow("alarm mode 9") << "register" << 15 << 9 << 15 << "0..5";
    QTest::newRow("model number") << "register" << 0 << 7 << 0 << "factory-defaults";
    QTest::newRow("live temperature") << "register" << 32 << 1 << 32 << "not written";
    QTest::newRow("no such coil") << "coil" << 90 << 1 << 90 << "coil 90";
    // A pair is checked whole: its first half does not go out when the second is refused.
    QTest::newRow("pair: word with address 248") << "communication" << 0xF804 << 96 << 16 << "address 248";
    QTest::newRow("pair: unknown rate") << "communication" << 0x0107 << 12345 << 17 << "known rate";
}

// A refused call still returns true and makes the session busy. Its Refused result comes later on
// the event loop, with no frame sent and no tx counted.
void TestParameterExchange::refusedWritesSendNothing()
{
    QFETCH(QString, call);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, refusedReg);
    QFETCH(QString, says);
    ParameterExchange session(velt::testing::testLine());
    QSignalSpy writes(&session, &ParameterExchange::writeFinished);
    QSignalSpy chains(&session, &ParameterExchange::chainFinished);
    bool started = false;
    if (call == QLatin1String("register"))
        started = session.writeRegister(static_cast<uint16_t>(first), static_cast<uint16_t>(second));
    else if (call == QLatin1String("coil"))
        started = session.writeCoil(static_cast<uint16_t>(first), second != 0);
    else
        started = session.writeCommunication(static_cast<uint16_t>(first), static_cast<uint16_t>(second));
    QVERIFY(started);
    QVERIFY(session.busy());
    QCOMPARE(writes.size() + chains.size(), 0); // on the event loop, as every outcome
    QVERIFY(call == QLatin1String("communication") ? chains.wait(5000) : writes.wait(5000));
    QVERIFY(m_line.port->written.isEmpty());
    QCOMPARE(velt::testing::testLine().counters().tx, 0u);
    QVERIFY(!session.busy());
    // For a chain, the first entry of the result list is the refused write.
    const WriteResult r = call == QLatin1String("communication") ? chains.at(0).at(1).value<QList<WriteResult>>().value(0)
                                                                 : writes.at(0).at(0).value<WriteResult>();
    QCOMPARE(r.result.outcome, Outcome::Refused);
    QCOMPARE(int(r.write.reg), refusedReg);
    QVERIFY2(r.result.refusal.contains(says), qPrintable(r.result.refusal));
    // The coil flag is set only when the refused call was writeCoil.
    QCOMPARE(r.coil, call == QLatin1String("coil"));

    // The session goes on: the next sound write goes out.
    paramstest::queueEcho(m_line.port, 1, 14, 5);
    QVERIFY(session.writeRegister(14, 5));
    QVERIFY(writes.wait(5000));
    QCOMPARE(m_line.port->written, QList<QByteArray>{writeRegisterFrame(1, 14, 5)});
}

// QTEST_GUILESS_MAIN builds a main without a GUI application; the exchange needs only an event
// loop for its signals and timers.
QTEST_GUILESS_MAIN(TestParameterExchange)
#include "tst_exchange.moc"
