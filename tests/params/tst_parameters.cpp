// The pure decisions of a parameter exchange: echo and block checks, chains, the register
// table, the communication word's fields and the restore plan.
#include "tests/params/paramsfixture.h"
#include "params/restore.h"

#include <QTest>

using namespace velt;
using namespace velt::link;
using namespace velt::params;
using velt::testing::coilEchoFrame;
using velt::testing::exceptionFrame;
using velt::testing::hex;
using velt::testing::readAnswerFrame;
using velt::testing::writeEchoFrame;

// Tests the pure decision functions of the parameter exchange, each fed fixed byte frames or
// values with no port involved. Answers built by the fixture helpers go through checkRegisterEcho,
// checkCoilEcho and checkBlockAnswer. Chains, the parameter table, the communication-word merge,
// restore planning, write refusals and typed conversions are each checked in their own slot. The
// metatype declaration lets Outcome be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(velt::params::Outcome)

namespace {
// Views a QByteArray's bytes as the unsigned span the checkers take, without copying; the span is
// only valid while the array lives, so callers pass a named or temporary array that outlives the
// call.
std::span<const uint8_t> bytesOf(const QByteArray& b)
{
    return {reinterpret_cast<const uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}
} // namespace

class TestParameters : public QObject {
    Q_OBJECT
private slots:
    void registerEchoIsJudgedByThisRegisterAndValue_data();
    void registerEchoIsJudgedByThisRegisterAndValue();
    void coilEchoCountsOnlyItsCoilAndState();
    void blockAnswerMustCarryExactlyTheBlock();
    void chainsSendTheirSecondWriteByPolicy();
    void tableCoversEveryParameterOnceWithItsRange();
    void storeBlockKeepsModelTextAndNumber();
    void commWordMergeTakesOnlyTheChosenFields();
    void restorePlanWritesOnlyWhatDiffersAndMindsTheWarningDefault();
    void registerMapRefusesWhatTheModuleCannotTake_data();
    void registerMapRefusesWhatTheModuleCannotTake();
    void typedNumbersFollowTheRegistersType_data();
    void typedNumbersFollowTheRegistersType();
    void unconfirmedWriteIsNotCalledUnwritten();
};

// Every row is judged against the same request (address 1, register 13, value 300). "counted" is
// true only in rows whose bytes hold a whole register echo from address 1, whether or not it is
// the one asked for. An exception frame alone leaves it false, even from address 1.
void TestParameters::registerEchoIsJudgedByThisRegisterAndValue_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("counted");
    // The write asked for is register 13 = 300 at address 1.
    QTest::newRow("matching echo") << writeEchoFrame(1, 13, 300) << Outcome::Done << -1 << true;
    QTest::newRow("echo of another value") << writeEchoFrame(1, 13, 301) << Outcome::Failed << -1 << true;
    QTest::newRow("echo of another register") << writeEchoFrame(1, 14, 300) << Outcome::Failed << -1 << true;
    QTest::newRow("another module's echo") << writeEchoFrame(2, 13, 300) << Outcome::Failed << -1 << false;
    QTest::newRow("silence") << QByteArray() << Outcome::Timeout << -1 << false;
    QTest::newRow("exception 4") << exceptionFrame(1, 6, 4) << Outcome::Exception << 4 << false;
    QTest::newRow("exception of another module") << exceptionFrame(2, 6, 4) << Outcome::Failed << -1 << false;
    // The row name marks this as the matching echo's bytes with check bytes that do not fit, so it
    // must fail before any field is compared.
    QTest::newRow("bad CRC") << hex("01 06 00 0D 01 2C 00 00") << Outcome::Failed << -1 << false;
    QTest::newRow("half an echo") << writeEchoFrame(1, 13, 300).left(5) << Outcome::Failed << -1 << false;
    // An answer may hold several frames; an earlier frame of another kind must not hide this echo
    // that follows it.
    QTest::newRow("coil echo then this echo")
        << coilEchoFrame(1, 57, true) + writeEchoFrame(1, 13, 300) << Outcome::Done << -1 << true;
    QTest::newRow("coil echo only") << coilEchoFrame(1, 57, true) << Outcome::Failed << -1 << false;
    QTest::newRow("older echo then this echo")
        << writeEchoFrame(1, 7, 5) + writeEchoFrame(1, 13, 300) << Outcome::Done << -1 << true;
    // Even with an older echo in front, a later exception decides the outcome, and the older echo
    // alone still marks the answer counted.
    QTest::newRow("older echo then exception")
        << writeEchoFrame(1, 7, 5) + exceptionFrame(1, 6, 2) << Outcome::Exception << 2 << true;
    QTest::newRow("older echo only") << writeEchoFrame(1, 7, 5) << Outcome::Failed << -1 << true;
}

void TestParameters::registerEchoIsJudgedByThisRegisterAndValue()
{
    QFETCH(QByteArray, answer);
    QFETCH(Outcome, outcome);
    QFETCH(int, code);
    QFETCH(bool, counted);
    const ExchangeResult r = checkRegisterEcho(bytesOf(answer), 1, 13, 300);
    QCOMPARE(r.outcome, outcome);
    QCOMPARE(r.exceptionCode, code);
    QCOMPARE(r.counted, counted);
}

void TestParameters::coilEchoCountsOnlyItsCoilAndState()
{
    // A coil echo must match address, coil number and state; each of the next two lines changes
    // exactly one of coil or state.
    QCOMPARE(checkCoilEcho(bytesOf(coilEchoFrame(1, 58, true)), 1, 58, true).outcome, Outcome::Done);
    QCOMPARE(checkCoilEcho(bytesOf(coilEchoFrame(1, 58, false)), 1, 58, true).outcome, Outcome::Failed);
    QCOMPARE(checkCoilEcho(bytesOf(coilEchoFrame(1, 59, true)), 1, 58, true).outcome, Outcome::Failed);
    // A register echo carrying the same numbers is not a coil's echo.
    QCOMPARE(checkCoilEcho(bytesOf(writeEchoFrame(1, 58, 0xFF00)), 1, 58, true).outcome, Outcome::Failed);
    // A coil exception keeps its code (2 here) just as a register exception does.
    const ExchangeResult ex = checkCoilEcho(bytesOf(exceptionFrame(1, 5, 2)), 1, 58, true);
    QCOMPARE(ex.outcome, Outcome::Exception);
    QCOMPARE(ex.exceptionCode, 2);
}

// A read of the basic block must bring exactly kBasicParamBlock's registers from the asked
// address; every register here holds 7.
void TestParameters::blockAnswerMustCarryExactlyTheBlock()
{
    QList<uint16_t> sixteen(16, 7);
    QCOMPARE(checkBlockAnswer(bytesOf(readAnswerFrame(1, sixteen)), 1, kBasicParamBlock).outcome, Outcome::Done);
    // Fifteen registers where sixteen were asked for: valid, counted, not decoded.
    const ExchangeResult shortAnswer = checkBlockAnswer(bytesOf(readAnswerFrame(1, sixteen.mid(1))), 1, kBasicParamBlock);
    QCOMPARE(shortAnswer.outcome, Outcome::Failed);
    QVERIFY(shortAnswer.counted);
    // An exception answer to the read (function 3) passes its code through.
    QCOMPARE(checkBlockAnswer(bytesOf(exceptionFrame(1, 3, 2)), 1, kBasicParamBlock).exceptionCode, 2);
    // An empty span is silence and so a time-out, never a failure.
    QCOMPARE(checkBlockAnswer({}, 1, kBasicParamBlock).outcome, Outcome::Timeout);
    // A complete answer from address 3 is refused because address 1 was asked.
    QCOMPARE(checkBlockAnswer(bytesOf(readAnswerFrame(3, sixteen)), 1, kBasicParamBlock).outcome, Outcome::Failed);
}

// The communication chain writes the rate to register 17 first and the communication word to
// register 16 second. The factory-defaults chain writes 0xA55A then 0x5AA5 to register 0.
void TestParameters::chainsSendTheirSecondWriteByPolicy()
{
    QCOMPARE(chainFirstWrite(Chain::Communication, 576), (RegisterWrite{17, 576}));
    QCOMPARE(chainFirstWrite(Chain::FactoryDefaults, 0), (RegisterWrite{0, 0xA55A}));
    QCOMPARE(chainSecondWrite(Chain::Communication, Outcome::Done, ChainPolicy::StopOnFailure, 0x0107),
             (std::optional<RegisterWrite>{RegisterWrite{16, 0x0107}}));
    QCOMPARE(chainSecondWrite(Chain::FactoryDefaults, Outcome::Done, ChainPolicy::StopOnFailure, 0),
             (std::optional<RegisterWrite>{RegisterWrite{0, 0x5AA5}}));
    // Under StopOnFailure any first outcome other than Done suppresses the second write.
    for (Outcome bad : {Outcome::Failed, Outcome::Exception, Outcome::Timeout}) {
        QVERIFY(!chainSecondWrite(Chain::Communication, bad, ChainPolicy::StopOnFailure, 0x0107));
        // The settings window sends the second write whatever the first echo was.
        QVERIFY(chainSecondWrite(Chain::FactoryDefaults, bad, ChainPolicy::AlwaysSecond, 0));
    }
    // A chain of None has no second write whatever the policy.
    QVERIFY(!chainSecondWrite(Chain::None, Outcome::Done, ChainPolicy::AlwaysSecond, 0));
}

// The table has 47 entries: 15 single parameters, 16 analog limits and 16 channel warnings.
// Entries are in rising register order with unique names, and the model number, the protection
// countdown and the block from the model text to the last analog value are left out.
void TestParameters::tableCoversEveryParameterOnceWithItsRange()
{
    const auto& table = parameterTable();
    QCOMPARE(table.size(), std::size_t(15 + 16 + 16));
    QSet<QString> names;
    int previous = -1;
    for (const ParameterInfo& info : table) {
        QVERIFY2(info.reg > previous, "the table runs in register order");
        previous = info.reg;
        names.insert(QLatin1String(info.name));
        QVERIFY(info.reg != reg::ModelNumber && info.reg != reg::ProtectionCountdown);
        QVERIFY(info.reg < reg::ModelTextFirst || info.reg > reg::analogValue(kAnalogChannels));
    }
    QCOMPARE(names.size(), int(table.size()));
    // Analog limits 0..32767, delays unsigned 16-bit, temperatures signed 16-bit.
    QCOMPARE(parameterInfo(reg::analogUpper(1))->max, 32767);
    QVERIFY(!inRange(*parameterInfo(reg::analogLower(6)), -1));
    QVERIFY(inRange(*parameterInfo(reg::OutOfRangeDelay), 65535));
    QVERIFY(!inRange(*parameterInfo(reg::OutOfRangeDelay), 65536));
    QVERIFY(inRange(*parameterInfo(reg::InvalidTemperature), -1000));
    QVERIFY(!inRange(*parameterInfo(reg::WarnTemperature), 32768));
    // 0xFC18 is 64536; read as signed 16-bit that is 64536 - 65536 = -1000, and rawValue takes
    // -1000 back to 0xFC18.
    QCOMPARE(typedValue(*parameterInfo(reg::InvalidTemperature), 0xFC18), -1000);
    QCOMPARE(rawValue(*parameterInfo(reg::InvalidTemperature), -1000), uint16_t(0xFC18));
    // Registers outside the table give no info at all, including the slot just below the first
    // analog upper limit.
    QVERIFY(!parameterInfo(9));
    QVERIFY(!parameterInfo(reg::analogUpper(1) - 1));
}

// Builds each read block's answer from the factory module and stores it, so storeBlock must place
// the model text and model number as well as the parameters; complete() then holds only after
// every block in kParameterBlocks was stored.
void TestParameters::storeBlockKeepsModelTextAndNumber()
{
    const ParameterSet module = paramstest::factoryModule();
    ParameterSet read;
    for (const ReadBlock& block : kParameterBlocks) {
        const QByteArray answer = paramstest::blockAnswer(1, module, block);
        storeBlock(read, block, bytesOf(answer));
    }
    QVERIFY(read.complete());
    QCOMPARE(read.modelText, QStringLiteral("NTC16"));
    QCOMPARE(read.modelNumber, 1);
    QCOMPARE(read.value(reg::InvalidTemperature), uint16_t(0xFC18));
    QCOMPARE(read.value(reg::analogLower(8)), uint16_t(4000));
}

void TestParameters::commWordMergeTakesOnlyTheChosenFields()
{
    // Module: address 1, 9600, no parity. File: address 5, 57600 (code 7 + 576), odd parity.
    const uint16_t moduleWord = 0x0104;
    // The file word takes address 5 in the high byte, rate code 7 in the low bits and the
    // odd-parity flag.
    const uint16_t fileWord = 0x0500 | 0x07 | commbits::ParityOdd;
    CommChoice rateOnly;
    rateOnly.rate = true;
    // Only the rate comes from the file: the module's address 1 stays, code 4 becomes 7 (0x0104 to
    // 0x0107) and the rate register takes the file's 576. The restart flag is off, so no restart
    // bit is added.
    CommWordOut out = mergeCommWord(moduleWord, 96, fileWord, 576, rateOnly, false);
    QCOMPARE(out.word, uint16_t(0x0107));
    QCOMPARE(out.baudHundreds, uint16_t(576));
    CommChoice all{true, true, true};
    // With every field chosen and restart asked, the word is the file's word with RestartWrite
    // set.
    out = mergeCommWord(moduleWord, 96, fileWord, 576, all, true);
    QCOMPARE(out.word, uint16_t(fileWord | commbits::RestartWrite));
    // A restart bit the module still shows from an earlier write is not carried over.
    CommChoice parityOnly;
    parityOnly.parity = true;
    // The module's word carries 0x80 from an earlier write; the merge takes the parity from the
    // file and drops that bit, leaving 0x0104 with odd parity.
    out = mergeCommWord(moduleWord | 0x80, 96, fileWord, 576, parityOnly, false);
    QCOMPARE(out.word, uint16_t(0x0104 | commbits::ParityOdd));
    // The chosen flags select which fields are compared; a restart bit in the first word does not
    // prevent a match.
    QVERIFY(commFieldsMatch(0x0104 | commbits::RestartWrite, 96, 0x0100, 12, CommChoice{true, false, true}));
    // Rate codes 4 and 1 differ, so with only the rate chosen the words do not match.
    QVERIFY(!commFieldsMatch(0x0104, 96, 0x0101, 12, rateOnly));
    // Code 0 and code 4 both mean 9600.
    QVERIFY(commFieldsMatch(0x0100, 0, 0x0104, 96, rateOnly));
}

void TestParameters::restorePlanWritesOnlyWhatDiffersAndMindsTheWarningDefault()
{
    // A file equal to the module plans no writes at all.
    const ParameterSet module = paramstest::factoryModule();
    ParameterSet file = module;
    QVERIFY(planRestore(module, file, {}).writes.isEmpty());

    file.set(reg::NtcB, 3435);
    file.set(reg::WarnTemperature, 300);
    file.set(reg::channelWarn(3), 250); // equal to the module now, but register 13 changes it
    for (int n = 1; n <= kTempChannels; ++n)
        if (n != 3)
            file.set(reg::channelWarn(n), 300);
    // The file's communication word (address 2, code 7) and rate differ, but with no communication
    // field chosen they must stay out of the plan.
    file.set(reg::CommWord, 0x0207);
    file.set(reg::BaudHundreds, 576);
    const RestorePlan plan = planRestore(module, file, {});
    // 13, 20, then channel 3 (the module hands 300 to every channel when 13 is written).
    QCOMPARE(plan.writes,
             (QList<RegisterWrite>{{reg::WarnTemperature, 300}, {reg::NtcB, 3435}, {reg::channelWarn(3), 250}}));
    QVERIFY(!plan.comm); // communication settings only when chosen

    // Choosing the rate makes a communication write: the module's address 1 with the file's code
    // 7, plus RestartWrite, and 576 for the rate register. The file's address 2 is not taken.
    RestoreOptions rate;
    rate.comm.rate = true;
    const RestorePlan withRate = planRestore(module, file, rate);
    QVERIFY(withRate.comm);
    QCOMPARE(withRate.comm->word, uint16_t(0x0107 | commbits::RestartWrite));
    QCOMPARE(withRate.comm->baudHundreds, uint16_t(576));
}

// Each row gives a register, a raw value and a piece of text the refusal must contain. An accepted
// write gives an empty refusal; a refused one must also name "register N".
void TestParameters::registerMapRefusesWhatTheModuleCannotTake_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("says"); // empty: the write may go out
    QTest::newRow("analog limit 40000") << 83 << 40000 << "0..32767";
    QTest::newRow("analog limit 32767") << 83 << 32767 << "";
    // 0xFFFF in register 99 is refused as -1 against 0..32767, while 0x00FF below is accepted.
    QTest::newRow("lower limit 0xFFFF (-1)") << 99 << 0xFFFF << "0..32767";
    QTest::newRow("zero calibration value in 99") << 99 << 0x00FF << "";
    QTest::newRow("address 0") << 16 << 0x0004 << "address 0";
    QTest::newRow("address 248") << 16 << 0xF804 << "address 248";
    QTest::newRow("parity field 3") << 16 << 0x011C << "parity field 3";
    QTest::newRow("address 247, even, restart") << 16 << 0xF754 << "";
    QTest::newRow("rate 12345") << 17 << 12345 << "known rate";
    QTest::newRow("rate 0") << 17 << 0 << "known rate";
    QTest::newRow("rate 576") << 17 << 576 << "";
    QTest::newRow("relay function 3") << 6 << 3 << "0..2";
    QTest::newRow("relay function 2") << 6 << 2 << "";
    QTest::newRow("alarm mode 9") << 15 << 9 << "0..5";
    QTest::newRow("alarm mode 5") << 15 << 5 << "";
    QTest::newRow("warning -50 (0xFFCE)") << 13 << 0xFFCE << "";
    QTest::newRow("invalid temperature -1000") << 18 << 0xFC18 << "";
    // Register 0 takes only the two factory-default guard values; any other value, here 1, is
    // refused with a text naming factory defaults.
    QTest::newRow("model number") << 0 << 1 << "factory-defaults";
    QTest::newRow("factory guard 1") << 0 << 0xA55A << "";
    QTest::newRow("factory guard 2") << 0 << 0x5AA5 << "";
    QTest::newRow("countdown 0") << 1 << 0 << "";
    QTest::newRow("countdown 65535") << 1 << 65535 << "";
    // Registers 2, 9 and the limit slot 82 are not written, and read-only registers are refused
    // with their own names in the text.
    QTest::newRow("unused 2") << 2 << 1 << "not written";
    QTest::newRow("unused 9") << 9 << 1 << "not written";
    QTest::newRow("model text") << 22 << 0x4142 << "model_text";
    QTest::newRow("alarm status") << 30 << 1 << "temp_alarm_status";
    QTest::newRow("temperature") << 32 << 250 << "temperature_ch01";
    QTest::newRow("unused limit slot") << 82 << 1 << "not written";
    QTest::newRow("beyond the map") << 106 << 1 << "outside";
}

// The register and value are narrowed to 16 bits before the check; every value in the table fits,
// so nothing is cut.
void TestParameters::registerMapRefusesWhatTheModuleCannotTake()
{
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(QString, says);
    const QString why = writeRefusal({static_cast<uint16_t>(reg), static_cast<uint16_t>(value)});
    if (says.isEmpty())
        QVERIFY2(why.isEmpty(), qPrintable(why));
    else
        QVERIFY2(why.contains(says) && why.contains(QStringLiteral("register %1").arg(reg)), qPrintable(why));
}

// Each row gives a register, a typed number, the raw 16-bit value expected (-1 when refused) and
// whether the register is signed. -50 becomes 65536 - 50 = 65486 = 0xFFCE, and -32768 becomes
// 0x8000.
void TestParameters::typedNumbersFollowTheRegistersType_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<qlonglong>("typed");
    QTest::addColumn<int>("raw"); // -1: refused
    QTest::addColumn<bool>("isSigned");
    QTest::newRow("warning -50") << 13 << qlonglong(-50) << 0xFFCE << true;
    QTest::newRow("warning 40000") << 13 << qlonglong(40000) << -1 << true;
    QTest::newRow("warning -32768") << 13 << qlonglong(-32768) << 0x8000 << true;
    QTest::newRow("delay -1") << 7 << qlonglong(-1) << -1 << false;
    QTest::newRow("delay 65535") << 7 << qlonglong(65535) << 0xFFFF << false;
    // Analog limits count as signed, yet -1 and 40000 are still refused, so the range 0..32767 is
    // checked as well as the type.
    QTest::newRow("limit -1") << 84 << qlonglong(-1) << -1 << true;
    QTest::newRow("limit 40000") << 83 << qlonglong(40000) << -1 << true;
    QTest::newRow("countdown -1") << 1 << qlonglong(-1) << -1 << false;
    QTest::newRow("live temperature -5") << 32 << qlonglong(-5) << 0xFFFB << true;
    // An unsigned register reads the full 16 bits, so 65535 gives 0xFFFF without a sign.
    QTest::newRow("mask 0xFFFF as 65535") << 12 << qlonglong(65535) << 0xFFFF << false;
    QTest::newRow("relay status") << 31 << qlonglong(7) << 7 << false;
}

void TestParameters::typedNumbersFollowTheRegistersType()
{
    QFETCH(int, reg);
    QFETCH(qlonglong, typed);
    QFETCH(int, raw);
    QFETCH(bool, isSigned);
    QString why;
    // On refusal, rawOfTyped leaves an empty optional and a reason holding the refused number.
    const std::optional<uint16_t> got = rawOfTyped(static_cast<uint16_t>(reg), typed, &why);
    QCOMPARE(isSignedRegister(static_cast<uint16_t>(reg)), isSigned);
    if (raw < 0) {
        QVERIFY(!got);
        QVERIFY2(why.contains(QString::number(typed)), qPrintable(why));
    } else {
        QVERIFY2(got, qPrintable(why));
        QCOMPARE(int(*got), raw);
    }
}

// writeOutcomeWord is the wording for a single write. A time-out is "not confirmed" and leaves the
// result unknown, because the write may have landed while only its echo was lost.
void TestParameters::unconfirmedWriteIsNotCalledUnwritten()
{
    // Silence after a write: the module may have taken it (only the echo was lost).
    ExchangeResult silence;
    silence.outcome = Outcome::Timeout;
    QVERIFY(writeOutcomeWord(silence).startsWith(QLatin1String("not confirmed (no echo)")));
    QVERIFY(writeOutcomeWord(silence).contains(QLatin1String("unknown")));
    ExchangeResult refused;
    refused.outcome = Outcome::Refused;
    // A refusal is worded as "not sent:" followed by the refusal text unchanged.
    refused.refusal = QStringLiteral("register 6 (relay_function) takes 0..2, not 3");
    QCOMPARE(writeOutcomeWord(refused), QStringLiteral("not sent: register 6 (relay_function) takes 0..2, not 3"));
    ExchangeResult exception;
    exception.outcome = Outcome::Exception;
    exception.exceptionCode = 4;
    QVERIFY(writeOutcomeWord(exception).contains(QLatin1String("exception 4")));
    // The window keeps its own words; a refusal there says it was not sent.
    QCOMPARE(outcomeText(silence), QStringLiteral("未应答"));
    QCOMPARE(outcomeText(refused), QStringLiteral("未发送"));
    // Relay 3 and input type 2 may be written, while relay 4 and the raw coil 56 are refused with
    // a reason.
    QCOMPARE(coilWriteRefusal(coil::relay(3)), QString());
    QCOMPARE(coilWriteRefusal(coil::inputType(2)), QString());
    QVERIFY(!coilWriteRefusal(coil::relay(4)).isEmpty());
    QVERIFY(!coilWriteRefusal(56).isEmpty());
}

QTEST_GUILESS_MAIN(TestParameters)
#include "tst_parameters.moc"
