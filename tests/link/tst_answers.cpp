// The one place that judges answers: a write's acknowledgement read (register and coil echoes,
// earlier echoes and leftovers in front, exceptions) and a block read, each as an outcome with
// its reason. The single-frame tests are tst_protocol's; the register-echo walk as the parameter
// exchange sees it is tst_parameters'.
#include "link/answers.h"
#include "tests/support/fakeport.h"

#include <QtTest>

using namespace velt;
using namespace velt::link;
using namespace velt::testing;

Q_DECLARE_METATYPE(velt::link::ExchangeOutcome)
Q_DECLARE_METATYPE(velt::link::AnswerStatus)

namespace {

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
};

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
    QTest::newRow("cut short") << answer.left(20) << ExchangeOutcome::Failed << AnswerStatus::TooShort << -1 << false;
    QTest::newRow("an echo") << writeEchoFrame(1, 13, 300) << ExchangeOutcome::Failed << AnswerStatus::WrongFunction
                             << -1 << false;
}

void AnswersTest::blockAnswer()
{
    QFETCH(QByteArray, answer);
    const AnswerOutcome r = checkReadBlockAnswer(bytesOf(answer), 1, kBasicParamBlock);
    QTEST(r.outcome, "outcome");
    QTEST(r.status, "status");
    QTEST(r.exceptionCode, "code");
    QTEST(r.counted, "counted");
}

QTEST_GUILESS_MAIN(AnswersTest)
#include "tst_answers.moc"
