// The one place that judges answers: a write's acknowledgement read (register and coil echoes,
// earlier echoes and leftovers in front, exceptions) and a block read, each as an outcome with
// its reason; and the line's one verdict on a read (tally, outcome, why, exception code, the
// registers' bytes) by the asker's rule against the request sent. The single-frame tests are tst_protocol's; the register-echo walk as the parameter
// exchange sees it is tst_parameters'.
#include "link/answers.h"
#include "link/tally.h"
#include "tests/support/fakeport.h"

#include <QtTest>

using namespace velt;
using namespace velt::link;
using namespace velt::testing;

Q_DECLARE_METATYPE(velt::link::ExchangeOutcome)
Q_DECLARE_METATYPE(velt::link::AnswerStatus)
Q_DECLARE_METATYPE(velt::link::Acceptance)
Q_DECLARE_METATYPE(velt::link::Tally)

namespace {

// Views the array's own bytes without copying them, so the span is valid only while that
// QByteArray lives.
std::span<const uint8_t> bytesOf(const QByteArray& b)
{
    return {reinterpret_cast<const uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

} // namespace

class AnswersTest : public QObject {
    Q_OBJECT
private slots:
    void echoAnswer_data();
    void echoAnswer();
    void withoutAnExpectedEchoNothingIsDone();
    void blockAnswer_data();
    void blockAnswer();
    void verdict_data();
    void verdict();
    void verdictWithoutTheRequestKnowsTheAddressAndTheFunction();
};

// The function column is 5 for the coil write and 6 for the register write. The code column is -1
// when no exception applies. The counted column tells whether the bytes held a well-formed reply
// from address 1. An echo that differs from the write is still counted, and so is an earlier valid
// echo ahead of an exception. Silence, a bare exception, a broken CRC, a short frame, another
// address or another function are not counted.
void AnswersTest::echoAnswer_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<ExchangeOutcome>("outcome");
    QTest::addColumn<AnswerStatus>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("counted");
    // The write asked for: coil 80 on, or register 13 = 300, at address 1.
    const QByteArray coil = coilEchoFrame(1, 80, true);
    const QByteArray reg = writeEchoFrame(1, 13, 300);
    // These bytes form no frame. Rows put them in front of an echo to show the check walks past
    // them to the echo behind.
    const QByteArray garbage = hex("55 AA 01");

    QTest::newRow("coil: its echo") << 5 << coil << ExchangeOutcome::Done << AnswerStatus::Ok << -1 << true;
    QTest::newRow("coil: silence") << 5 << QByteArray() << ExchangeOutcome::Timeout << AnswerStatus::Timeout << -1 << false;
    QTest::newRow("coil: the other state") << 5 << coilEchoFrame(1, 80, false) << ExchangeOutcome::Failed
                                           << AnswerStatus::EchoMismatch << -1 << true;
    QTest::newRow("coil: another relay") << 5 << coilEchoFrame(1, 81, true) << ExchangeOutcome::Failed
                                         << AnswerStatus::EchoMismatch << -1 << true;
    QTest::newRow("coil: register echo then its echo")
        << 5 << writeEchoFrame(1, 7, 5) + coil << ExchangeOutcome::Done << AnswerStatus::Ok << -1 << true;
    QTest::newRow("coil: leftover bytes then its echo")
        << 5 << garbage + coil << ExchangeOutcome::Done << AnswerStatus::Ok << -1 << true;
    // Even with field 80 and the value 0xFF00, a register echo is refused as WrongFunction, so the
    // function byte decides the match.
    QTest::newRow("coil: a register echo only")
        << 5 << writeEchoFrame(1, 80, 0xFF00) << ExchangeOutcome::Failed << AnswerStatus::WrongFunction << -1 << false;
    QTest::newRow("coil: exception 4") << 5 << exceptionFrame(1, 5, 4) << ExchangeOutcome::Exception
                                       << AnswerStatus::Exception << 4 << false;
    QTest::newRow("coil: earlier echo then exception")
        << 5 << coilEchoFrame(1, 81, true) + exceptionFrame(1, 5, 2) << ExchangeOutcome::Exception
        << AnswerStatus::Exception << 2 << true;
    QTest::newRow("coil: exception with a broken CRC")
        << 5 << hex("01 85 04 00 00") << ExchangeOutcome::Failed << AnswerStatus::BadCrc << -1 << false;
    QTest::newRow("coil: exception cut short")
        << 5 << hex("01 85 04") << ExchangeOutcome::Failed << AnswerStatus::TooShort << -1 << false;
    // left(6) keeps the echo's body and swaps its two CRC bytes for zeros. The next row's left(7)
    // instead drops one CRC byte, which gives TooShort rather than BadCrc.
    QTest::newRow("coil: its echo with a broken CRC")
        << 5 << coil.left(6) + hex("00 00") << ExchangeOutcome::Failed << AnswerStatus::BadCrc << -1 << false;
    QTest::newRow("coil: its echo cut short")
        << 5 << coil.left(7) << ExchangeOutcome::Failed << AnswerStatus::TooShort << -1 << false;
    QTest::newRow("coil: another module's echo")
        << 5 << coilEchoFrame(2, 80, true) << ExchangeOutcome::Failed << AnswerStatus::WrongAddress << -1 << false;
    QTest::newRow("register: a coil echo only")
        << 6 << coil << ExchangeOutcome::Failed << AnswerStatus::WrongFunction << -1 << false;
    QTest::newRow("register: leftover bytes then its echo")
        << 6 << garbage + reg << ExchangeOutcome::Done << AnswerStatus::Ok << -1 << true;
    QTest::newRow("register: another value")
        << 6 << writeEchoFrame(1, 13, 301) << ExchangeOutcome::Failed << AnswerStatus::EchoMismatch << -1 << true;
    QTest::newRow("register: a read answer")
        << 6 << readAnswerFrame(1, {1, 2}) << ExchangeOutcome::Failed << AnswerStatus::WrongFunction << -1 << false;
}

// The row's function picks the write the answer is held against. kFnWriteSingleCoil expects coil
// 80 on; any other function expects register 13 set to 300. Both writes go to address 1.
void AnswersTest::echoAnswer()
{
    QFETCH(int, function);
    QFETCH(QByteArray, answer);
    const std::optional<WriteEcho> expected =
        function == kFnWriteSingleCoil ? coilEcho(80, true) : WriteEcho{13, 300};
    const AnswerOutcome r = checkEchoAnswer(bytesOf(answer), 1, static_cast<uint8_t>(function), expected);
    QTEST(r.outcome, "outcome");
    QTEST(r.status, "status");
    QTEST(r.exceptionCode, "code");
    QTEST(r.counted, "counted");
}

void AnswersTest::withoutAnExpectedEchoNothingIsDone()
{
    // The settings window's acknowledgement knows no write: a valid echo is counted, never done.
    const AnswerOutcome r = checkEchoAnswer(bytesOf(writeEchoFrame(1, 13, 300)), 1, kFnWriteSingleRegister, std::nullopt);
    QCOMPARE(r.outcome, ExchangeOutcome::Failed);
    QCOMPARE(r.status, AnswerStatus::EchoMismatch);
    QVERIFY(r.counted);
}

// Sixteen registers, each holding 7, answer the block from register 0 to 15. Fifteen registers are
// still a valid frame, so that row is counted but fails as ByteCountMismatch.
void AnswersTest::blockAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<ExchangeOutcome>("outcome");
    QTest::addColumn<AnswerStatus>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("counted");
    // The block asked for: registers 0..15 at address 1.
    const QList<uint16_t> sixteen(16, 7);
    const QByteArray answer = readAnswerFrame(1, sixteen);
    QTest::newRow("the block") << answer << ExchangeOutcome::Done << AnswerStatus::Ok << -1 << true;
    QTest::newRow("silence") << QByteArray() << ExchangeOutcome::Timeout << AnswerStatus::Timeout << -1 << false;
    QTest::newRow("fifteen registers") << readAnswerFrame(1, sixteen.mid(1)) << ExchangeOutcome::Failed
                                       << AnswerStatus::ByteCountMismatch << -1 << true;
    QTest::newRow("exception 2") << exceptionFrame(1, 3, 2) << ExchangeOutcome::Exception << AnswerStatus::Exception
                                 << 2 << false;
    QTest::newRow("exception with a broken CRC")
        << hex("01 83 02 00 00") << ExchangeOutcome::Failed << AnswerStatus::BadCrc << -1 << false;
    QTest::newRow("another module") << readAnswerFrame(3, sixteen) << ExchangeOutcome::Failed
                                    << AnswerStatus::WrongAddress << -1 << false;
    // Sixteen registers make a 37-byte answer: address, function, byte count, 32 data bytes and 2
    // CRC bytes. left(20) therefore cuts the answer inside its data.
    QTest::newRow("cut short") << answer.left(20) << ExchangeOutcome::Failed << AnswerStatus::TooShort << -1 << false;
    QTest::newRow("an echo") << writeEchoFrame(1, 13, 300) << ExchangeOutcome::Failed << AnswerStatus::WrongFunction
                             << -1 << false;
}

void AnswersTest::blockAnswer()
{
    QFETCH(QByteArray, answer);
    // Every row is judged as the reply from address 1 to the kBasicParamBlock read.
    const AnswerOutcome r = checkReadBlockAnswer(bytesOf(answer), 1, kBasicParamBlock);
    QTEST(r.outcome, "outcome");
    QTEST(r.status, "status");
    QTEST(r.exceptionCode, "code");
    QTEST(r.counted, "counted");
}

// The payload column counts the register bytes after the three-byte header. Sixteen registers give
// 32 bytes, and sixteen.mid(4), which is twelve registers, gives 24. The tally column is what the
// counters record: Received, TimedOut or Rejected.
void AnswersTest::verdict_data()
{
    QTest::addColumn<Acceptance>("accept");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<Tally>("tally");
    QTest::addColumn<ExchangeOutcome>("outcome");
    QTest::addColumn<AnswerStatus>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("payload"); // register bytes handed on, 0 when none
    const QList<uint16_t> sixteen(16, 7);
    const QByteArray read16 = readRequestFrame(1, 0, 16);
    const QByteArray write = writeRegisterFrame(1, 13, 300);
    const QByteArray coil = writeCoilFrame(1, 80, true);
    using A = Acceptance;
    using O = ExchangeOutcome;
    using S = AnswerStatus;
    QTest::newRow("read: its block") << A::ReadAnswer << read16 << readAnswerFrame(1, sixteen) << Tally::Received
                                     << O::Done << S::Ok << -1 << 32;
    QTest::newRow("read: silence") << A::ReadAnswer << read16 << QByteArray() << Tally::TimedOut << O::Timeout
                                   << S::Timeout << -1 << 0;
    // Counted (a valid answer), not done: the request asked for another size.
    QTest::newRow("read: another size") << A::ReadAnswer << read16 << readAnswerFrame(1, sixteen.mid(4))
                                        << Tally::Received << O::Failed << S::ByteCountMismatch << -1 << 24;
    QTest::newRow("read: exception 2") << A::ReadAnswer << read16 << exceptionFrame(1, 3, 2) << Tally::Rejected
                                       << O::Exception << S::Exception << 2 << 0;
    QTest::newRow("read: another module") << A::ReadAnswer << read16 << readAnswerFrame(2, sixteen) << Tally::Rejected
                                          << O::Failed << S::WrongAddress << -1 << 0;
    // chopped(1) plus a zero byte swaps out the frame's last CRC byte.
    QTest::newRow("read: bad CRC") << A::ReadAnswer << read16 << readAnswerFrame(1, sixteen).chopped(1) + '\x00'
                                   << Tally::Rejected << O::Failed << S::BadCrc << -1 << 0;
    // The poll tick takes a command's echo on its address and function; the bytes still say
    // what they are.
    QTest::newRow("poll: relay echo") << A::PollAnswer << coil << coilEchoFrame(1, 80, true) << Tally::Received
                                      << O::Done << S::Ok << -1 << 0;
    // Only the address and function bytes arrive. The tally is still Received, while the outcome
    // shows the frame is too short.
    QTest::newRow("poll: echo cut short") << A::PollAnswer << coil << coilEchoFrame(1, 80, true).left(2)
                                          << Tally::Received << O::Failed << S::TooShort << -1 << 0;
    // A write's echo by the walk over echoes in front: done for this write's own echo only.
    QTest::newRow("echo: its echo") << A::RegisterEcho << write << writeEchoFrame(1, 13, 300) << Tally::Received
                                    << O::Done << S::Ok << -1 << 0;
    QTest::newRow("echo: after an earlier coil's") << A::RegisterEcho << write
                                                   << coilEchoFrame(1, 80, true) + writeEchoFrame(1, 13, 300)
                                                   << Tally::Received << O::Done << S::Ok << -1 << 0;
    QTest::newRow("echo: another value") << A::RegisterEcho << write << writeEchoFrame(1, 13, 301) << Tally::Received
                                         << O::Failed << S::EchoMismatch << -1 << 0;
    // Exception 4 to the register write is tallied Rejected and carries its code through as the
    // outcome's exception code.
    QTest::newRow("echo: locked module") << A::RegisterEcho << write << exceptionFrame(1, 6, 4) << Tally::Rejected
                                         << O::Exception << S::Exception << 4 << 0;
    QTest::newRow("coil: its echo") << A::CoilEcho << coil << coilEchoFrame(1, 80, true) << Tally::Received << O::Done
                                    << S::Ok << -1 << 0;
}

// For the echo rows, the awaited echo is read from the request's bytes 2 to 5 as two big-endian
// 16-bit fields. writeRegisterFrame(1, 13, 300) yields AwaitedEcho{13, 300}. Read and poll rows
// pass no awaited echo.
void AnswersTest::verdict()
{
    QFETCH(Acceptance, accept);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(int, payload);
    std::optional<AwaitedEcho> awaited;
    if (accept == Acceptance::RegisterEcho || accept == Acceptance::CoilEcho)
        awaited = AwaitedEcho{uint16_t(uint8_t(request[2]) << 8 | uint8_t(request[3])),
                              uint16_t(uint8_t(request[4]) << 8 | uint8_t(request[5]))};
    // The answer lies in a larger buffer: nothing past what was received may be read.
    const QByteArray buffer = answer + QByteArray(64, char(0xEE));
    // first(answer.size()) ends the span at the received bytes. A judge that read past the end
    // would see the 0xEE filler and change the verdict.
    const auto received = bytesOf(buffer).first(std::size_t(answer.size()));
    const Verdict v = judgeAnswer(accept, 1, bytesOf(request), received, awaited);
    QTEST(v.tally, "tally");
    QTEST(v.outcome, "outcome");
    QTEST(v.status, "status");
    QTEST(v.exceptionCode, "code");
    QCOMPARE(int(v.payloadBytes), payload);
    // The tally is the counters' one rule, and the registers handed on are the answer's own.
    QCOMPARE(v.tally, tallyAnswer(accept, 1, received, awaited));
    const auto registers = v.payload(received);
    QCOMPARE(int(registers.size()), payload);
    if (payload > 0)
        QCOMPARE(registers.data(), received.data() + 3);
}

void AnswersTest::verdictWithoutTheRequestKnowsTheAddressAndTheFunction()
{
    // A poll tick's bytes judged with no request at hand: a command's exception is the module's
    // word on it, not a wrong function; a foreign address is still one.
    const Verdict exception = judgeAnswer(Acceptance::PollAnswer, 1, {}, bytesOf(exceptionFrame(1, 5, 2)));
    QCOMPARE(exception.tally, Tally::Rejected);
    QCOMPARE(exception.status, AnswerStatus::Exception);
    QCOMPARE(exception.exceptionCode, 2);
    const Verdict foreign = judgeAnswer(Acceptance::PollAnswer, 1, {}, bytesOf(readAnswerFrame(2, {1, 2})));
    QCOMPARE(foreign.status, AnswerStatus::WrongAddress);
    // A two-register read from address 1 is Done with 4 payload bytes, because without a request
    // no size is asked for.
    const Verdict read = judgeAnswer(Acceptance::PollAnswer, 1, {}, bytesOf(readAnswerFrame(1, {1, 2})));
    QCOMPARE(read.outcome, ExchangeOutcome::Done);
    QCOMPARE(int(read.payloadBytes), 4);
}

QTEST_GUILESS_MAIN(AnswersTest)
#include "tst_answers.moc"
