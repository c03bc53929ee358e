// The module's Modbus side: libmodbus reads each request from one end of a socket pair as it
// would from the line, and the answers are checked with velt's own answer tests.
#include "tests/support/fakeport.h"
#include "link/answers.h"
#include "link/registers.h"
#include "sim/server.h"

#include <QtTest>

#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace velt;
using namespace velt::link;
using namespace velt::sim;
using velt::testing::exceptionFrame;
using velt::testing::hex;
using velt::testing::readRequestFrame;
using velt::testing::withCrc;
using velt::testing::writeCoilFrame;
using velt::testing::writeRegisterFrame;

namespace {

// A view into the vector without a copy, valid only while the vector lives unchanged.
std::span<const uint8_t> bytesOf(const std::vector<uint8_t>& v)
{
    return {v.data(), v.size()};
}

// Copies the bytes so that answers can be compared with the request frames QCOMPARE knows as
// QByteArray.
QByteArray toBytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// One module on one end of a socket pair; the test plays velt on the other end.
struct Bench {
    // Members are built in declaration order, so module, faults and tally exist before server is
    // constructed with them.
    explicit Bench(const FaultRates& rates = {}, const LineSettings& line = {})
        : module(line)
        , faults(rates, 7)
        , server(module, faults, tally)
    {
        // The test writes on fds[0] and the server reads on fds[1]; a stream pair buffers the
        // frame, so one thread can do both sides.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            qFatal("socketpair failed");
    }
    ~Bench()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // `received` is what Server::receive returned: in these tests the frame length for a request
    // taken, 0 for another address and -1 for a rejected frame; `reply` is filled only when it is
    // above 0.
    struct Exchange {
        int received = 0;
        Reply reply;
    };

    // The whole frame is written before the server reads, and `now` is handed to handle; every
    // test here uses 10.0.
    Exchange send(const QByteArray& frame, double now = 10.0)
    {
        Exchange e;
        if (::write(fds[0], frame.constData(), static_cast<std::size_t>(frame.size())) != frame.size())
            qFatal("write failed");
        uint8_t request[kMaxFrame];
        e.received = server.receive(fds[1], request);
        if (e.received > 0)
            e.reply = server.handle(request, e.received, now);
        return e;
    }

    // QCOMPARE inside a helper returns only from the helper, so a failed unlock is recorded but
    // the calling test goes on.
    void unlock()
    {
        const Exchange e = send(writeRegisterFrame(1, reg::ProtectionCountdown, 60));
        QCOMPARE(e.reply.outcome, Outcome::Intact);
    }

    int fds[2] = {-1, -1};
    Module module;
    FaultInjector faults;
    Tally tally;
    Server server;
};

// Three modules on one line (addresses 1, 2 and 5), the test playing velt on the other end.
struct LineBench {
    // The three stations are listed in the order 1, 2, 5, which is the order a `listening` vector
    // in send refers to.
    LineBench()
        : bus({LineSettings{1}, LineSettings{2}, LineSettings{5}}, {}, 7)
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            qFatal("socketpair failed");
    }
    ~LineBench()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // What the line carries back: the answers of every module that took the request.
    struct Exchange {
        std::vector<Station*> takers;
        std::vector<Reply> replies;
    };

    // An empty `listening` means every module hears the request properly; a false entry makes that
    // module take it as noise. Each taker's own server handles the same request, and the replies
    // come back in taker order.
    Exchange send(const QByteArray& frame, const std::vector<bool>& listening = {})
    {
        Exchange e;
        if (::write(fds[0], frame.constData(), static_cast<std::size_t>(frame.size())) != frame.size())
            qFatal("write failed");
        uint8_t request[kMaxFrame];
        int length = 0;
        e.takers = bus.receive(fds[1], request, length, listening);
        for (Station* s : e.takers)
            e.replies.push_back(s->server.handle(request, length, 10.0));
        return e;
    }

    // Finds a station by the address it had at power-up, so the lookup still works after an
    // address change; qFatal ends the run when no station matches.
    Station& at(int address)
    {
        for (std::size_t i = 0; i < bus.size(); ++i)
            if (bus.station(i).powerUpAddress == address)
                return bus.station(i);
        qFatal("no module %d", address);
    }

    int fds[2] = {-1, -1};
    Bus bus;
};

} // namespace

// Registering Outcome as a metatype is what lets addColumn and QFETCH carry it.
Q_DECLARE_METATYPE(velt::sim::Outcome)

class TestSimServer : public QObject {
    Q_OBJECT
private slots:
    void readAnswerCarriesTheRegisters();
    void liveBlockFitsWhatVeltAsks();
    void writeEchoRepeatsTheRequest_data();
    void writeEchoRepeatsTheRequest();
    void refusalsAreExceptionAnswers_data();
    void refusalsAreExceptionAnswers();
    void requestWithBadCrcIsRejectedAndTheNextOneServed();
    void requestCutShortIsRejectedAndTheNextOneServed();
    void requestForAnotherModuleIsIgnoredAndTheNextOneServed();
    void broadcastWriteIsCarriedOutWithoutAnswer();
    void newAddressIsAnsweredRightAfterTheEcho();
    void injectedFaultsShapeTheAnswer_data();
    void injectedFaultsShapeTheAnswer();
    void busyModuleLeavesTheWriteUndone();
    void droppedAnswerStillCarriesOutTheWrite();
    void tallyCountsEveryOutcome();
    void eachModuleOnALineAnswersWithItsOwnRegisters();
    void aWriteChangesOnlyTheModuleItNames();
    void aRequestForNoModuleOnTheLineIsNotAnswered();
    void aBroadcastReachesEveryModuleAndNoneAnswers();
    void aDamagedRequestIsRejectedByEveryModuleAndTheNextServed();
    void aModuleAtAnotherRateHearsOnlyNoise();
};

void TestSimServer::readAnswerCarriesTheRegisters()
{
    Bench b;
    const auto e = b.send(readRequestFrame(1, kBasicParamBlock.start, kBasicParamBlock.quantity));
    // 8 is the full length of a read request: address, function, start, quantity and CRC.
    QCOMPARE(e.received, 8);
    QCOMPARE(e.reply.outcome, Outcome::Intact);
    const auto answer = bytesOf(e.reply.bytes);
    QCOMPARE(checkReadAnswer(answer, 1), AnswerStatus::Ok);
    QVERIFY(answerFitsBlock(answer, kBasicParamBlock));
    QCOMPARE(blockRegister(answer, kBasicParamBlock, reg::ModelNumber), kModelNumber);
    QCOMPARE(blockRegister(answer, kBasicParamBlock, reg::WarnTemperature), 250);
    QCOMPARE(blockRegister(answer, kBasicParamBlock, reg::TempAlarmMask), 0xFFFF);

    const auto id = b.send(readRequestFrame(1, kCommIdentityBlock.start, kCommIdentityBlock.quantity));
    const auto identity = bytesOf(id.reply.bytes);
    QCOMPARE(checkReadAnswer(identity, 1), AnswerStatus::Ok);
    std::array<uint16_t, 7> text{};
    for (int i = 0; i < 7; ++i)
        text[static_cast<std::size_t>(i)] = blockRegister(identity, kCommIdentityBlock, static_cast<uint16_t>(reg::ModelTextFirst + i));
    QCOMPARE(QString::fromStdString(modelText(text)), QStringLiteral("NTC16-A8"));
    // 0x0104 is address 1 in the high byte and 0x04 in the low byte, the same pattern the line
    // tests expect for each address.
    QCOMPARE(blockRegister(identity, kCommIdentityBlock, reg::CommWord), 0x0104);
}

void TestSimServer::liveBlockFitsWhatVeltAsks()
{
    Bench b;
    Measurements m;
    // Every channel reads 253 except index 3, which reg::temperature(4) reports, so channels are
    // numbered from 1 in the registers.
    m.temperatures.fill(253);
    m.temperatures[3] = -55;
    m.analog.fill(-15);
    b.module.setMeasurements(m);
    b.module.writeCoil(coil::relay(3), true);

    const auto e = b.send(readRequestFrame(1, kLiveBlock.start, kLiveBlock.quantity));
    const auto answer = bytesOf(e.reply.bytes);
    QCOMPARE(answer.size(), std::size_t{59});
    QCOMPARE(checkReadAnswer(answer, 1), AnswerStatus::Ok);
    QVERIFY(answerFitsBlock(answer, kLiveBlock));
    // Relay 3 on gives bit 2, 0x0004.
    QCOMPARE(blockRegister(answer, kLiveBlock, reg::RelayStatus), 0x0004);
    // 0xFFF7 has only bit 3 clear, the bit of the channel set to -55.
    QCOMPARE(blockRegister(answer, kLiveBlock, reg::TempAlarmStatus), 0xFFF7);
    QCOMPARE(static_cast<int16_t>(blockRegister(answer, kLiveBlock, reg::temperature(4))), -55);
    QCOMPARE(static_cast<int16_t>(blockRegister(answer, kLiveBlock, reg::analogValue(8))), -15);
    QCOMPARE(blockRegister(answer, kLiveBlock, reg::AnalogAlarmStatus), 0xFFFF); // all low
}

void TestSimServer::writeEchoRepeatsTheRequest_data()
{
    QTest::addColumn<QByteArray>("request");
    // The fixed frames carry their own CRCs; the others are built by the helpers.
    QTest::newRow("register 13 = 250") << hex("01 06 00 0D 00 FA 98 4A");
    // 0xFC18 is -1000 as a 16-bit two's complement value, 65536 - 1000 = 64536.
    QTest::newRow("register 18 = -1000") << writeRegisterFrame(1, reg::InvalidTemperature, 0xFC18);
    // In a Modbus coil write, FF00 switches the coil on and 0000 switches it off.
    QTest::newRow("relay 1 on") << hex("01 05 00 50 FF 00 8C 2B");
    QTest::newRow("relay 1 off") << hex("01 05 00 50 00 00 CD DB");
    QTest::newRow("input type of channel 4") << writeCoilFrame(1, coil::inputType(4), true);
}

void TestSimServer::writeEchoRepeatsTheRequest()
{
    QFETCH(QByteArray, request);
    Bench b;
    b.unlock();
    const auto e = b.send(request);
    QCOMPARE(e.reply.outcome, Outcome::Intact);
    QCOMPARE(toBytes(e.reply.bytes), request);
    // checkWriteEcho is used only for function 6, register writes; coil echoes are checked by
    // their bytes alone.
    if (request[1] == 6)
        QCOMPARE(checkWriteEcho(bytesOf(e.reply.bytes), 1), AnswerStatus::Ok);
}

void TestSimServer::refusalsAreExceptionAnswers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<int>("code");

    // Codes 1 to 3 are the Modbus illegal function, illegal data address and illegal data value; 4
    // is used here for writes to a locked module.
    QTest::newRow("read coils") << withCrc(hex("01 01 00 50 00 03")) << true << 0x01;
    QTest::newRow("read input registers") << withCrc(hex("01 04 00 00 00 01")) << true << 0x01;
    QTest::newRow("write multiple registers") << withCrc(hex("01 10 00 0D 00 01 02 00 FA")) << true << 0x01;
    QTest::newRow("read exception status") << withCrc(hex("01 07")) << true << 0x01;
    // 100 + 10 registers would run to 109, past the last register 105.
    QTest::newRow("read past register 105") << readRequestFrame(1, 100, 10) << true << 0x02;
    QTest::newRow("read of no register") << readRequestFrame(1, 0, 0) << true << 0x03;
    QTest::newRow("coil 62") << writeCoilFrame(1, 62, true) << true << 0x02;
    QTest::newRow("coil value 0x1234") << withCrc(hex("01 05 00 50 12 34")) << true << 0x03;
    QTest::newRow("register 106") << writeRegisterFrame(1, 106, 1) << true << 0x02;
    QTest::newRow("live register") << writeRegisterFrame(1, reg::TempAlarmStatus, 0) << true << 0x02;
    QTest::newRow("alarm mode 0xFFFF") << writeRegisterFrame(1, reg::TempAlarmMode, 0xFFFF) << true << 0x03;
    QTest::newRow("protected register") << writeRegisterFrame(1, reg::WarnTemperature, 300) << false << 0x04;
    QTest::newRow("protected factory pair") << writeRegisterFrame(1, 0, kFactoryGuardFirst) << false << 0x04;
}

void TestSimServer::refusalsAreExceptionAnswers()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, unlocked);
    QFETCH(int, code);
    Bench b;
    if (unlocked)
        b.unlock();
    // Comparing a snapshot taken before and after shows that no refusal changes any register, and
    // `received` shows that the whole frame was still taken in.
    const auto before = b.module.registers();
    const auto e = b.send(request);
    QCOMPARE(e.received, request.size());
    QCOMPARE(e.reply.outcome, Outcome::Exception);
    QCOMPARE(toBytes(e.reply.bytes), exceptionFrame(1, static_cast<uint8_t>(request[1]), static_cast<uint8_t>(code)));
    QCOMPARE(exceptionCode(bytesOf(e.reply.bytes), 1), code);
    QVERIFY(b.module.registers() == before);
}

void TestSimServer::requestWithBadCrcIsRejectedAndTheNextOneServed()
{
    Bench b;
    QByteArray bad = readRequestFrame(1, 0, 16);
    // Swapping the two CRC bytes breaks the CRC; -1 and one rejected count follow.
    std::swap(bad[6], bad[7]);
    QCOMPARE(b.send(bad).received, -1);
    QCOMPARE(b.tally.requestsRejected, 1u);
    const auto e = b.send(readRequestFrame(1, 0, 16));
    QCOMPARE(checkReadAnswer(bytesOf(e.reply.bytes), 1), AnswerStatus::Ok);
}

void TestSimServer::requestCutShortIsRejectedAndTheNextOneServed()
{
    Bench b;
    // The first 5 of the 8 bytes make a frame too short to check, which is rejected the same way.
    QCOMPARE(b.send(readRequestFrame(1, 0, 16).left(5)).received, -1);
    const auto e = b.send(readRequestFrame(1, 0, 16));
    QCOMPARE(checkReadAnswer(bytesOf(e.reply.bytes), 1), AnswerStatus::Ok);
}

void TestSimServer::requestForAnotherModuleIsIgnoredAndTheNextOneServed()
{
    // libmodbus would take the next frame for the other module's answer; there is none on
    // this line, so our next request must be served.
    Bench b;
    // 0 means the frame was taken in but belonged to another module, so nothing is handled.
    QCOMPARE(b.send(readRequestFrame(2, 0, 16)).received, 0);
    QCOMPARE(b.tally.requestsOtherAddress, 1u);
    const auto e = b.send(readRequestFrame(1, 29, 27));
    QCOMPARE(checkReadAnswer(bytesOf(e.reply.bytes), 1), AnswerStatus::Ok);
    QVERIFY(answerFitsBlock(bytesOf(e.reply.bytes), kLiveBlock));
}

void TestSimServer::broadcastWriteIsCarriedOutWithoutAnswer()
{
    Bench b;
    // Address 0 is a broadcast: the write is carried out, no bytes are sent back and the outcome
    // is Broadcast.
    const auto e = b.send(writeRegisterFrame(0, reg::ProtectionCountdown, 30));
    QCOMPARE(e.reply.outcome, Outcome::Broadcast);
    QVERIFY(e.reply.bytes.empty());
    QCOMPARE(b.module.reg(reg::ProtectionCountdown), 30);
}

void TestSimServer::newAddressIsAnsweredRightAfterTheEcho()
{
    Bench b;
    b.unlock();
    const auto echo = b.send(writeRegisterFrame(1, reg::CommWord, 0x0304));
    QCOMPARE(checkWriteEcho(bytesOf(echo.reply.bytes), 1), AnswerStatus::Ok);
    // Right after the echo at address 1 the module answers only as 3; a request to 1 is now for
    // another module.
    QCOMPARE(b.send(readRequestFrame(1, 0, 1)).received, 0);
    const auto e = b.send(readRequestFrame(3, 0, 1));
    QCOMPARE(checkReadAnswer(bytesOf(e.reply.bytes), 3), AnswerStatus::Ok);
}

void TestSimServer::injectedFaultsShapeTheAnswer_data()
{
    QTest::addColumn<double>("drop");
    QTest::addColumn<double>("exception");
    QTest::addColumn<double>("wrongAddress");
    QTest::addColumn<double>("corrupt");
    // The rate columns are in the same order as FaultRates{drop, exception, wrongAddress, corrupt}
    // below.
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("status"); // what velt's read test says, as AnswerStatus

    QTest::newRow("none") << 0.0 << 0.0 << 0.0 << 0.0 << Outcome::Intact << int(AnswerStatus::Ok);
    QTest::newRow("drop") << 1.0 << 0.0 << 0.0 << 0.0 << Outcome::Dropped << int(AnswerStatus::Timeout);
    QTest::newRow("busy") << 0.0 << 1.0 << 0.0 << 0.0 << Outcome::Exception << int(AnswerStatus::Exception);
    QTest::newRow("wrong address") << 0.0 << 0.0 << 1.0 << 0.0 << Outcome::WrongAddress
                                   << int(AnswerStatus::WrongAddress);
    QTest::newRow("corrupt CRC") << 0.0 << 0.0 << 0.0 << 1.0 << Outcome::Corrupted << int(AnswerStatus::BadCrc);
    // With every rate at 1.0 the answer is still dropped, so a drop takes precedence over the
    // other faults.
    QTest::newRow("drop wins") << 1.0 << 1.0 << 1.0 << 1.0 << Outcome::Dropped << int(AnswerStatus::Timeout);
}

void TestSimServer::injectedFaultsShapeTheAnswer()
{
    QFETCH(double, drop);
    QFETCH(double, exception);
    QFETCH(double, wrongAddress);
    QFETCH(double, corrupt);
    QFETCH(Outcome, outcome);
    QFETCH(int, status);
    Bench b(FaultRates{drop, exception, wrongAddress, corrupt});
    const auto e = b.send(readRequestFrame(1, 29, 27));
    QCOMPARE(e.reply.outcome, outcome);
    QCOMPARE(int(checkReadAnswer(bytesOf(e.reply.bytes), 1)), status);
    // The wrong address here is 2, so the same answer passes velt's check for address 2.
    if (outcome == Outcome::WrongAddress)
        QCOMPARE(checkReadAnswer(bytesOf(e.reply.bytes), 2), AnswerStatus::Ok);
    if (outcome == Outcome::Exception)
        QCOMPARE(exceptionCode(bytesOf(e.reply.bytes), 1), int(DeviceBusy));
}

void TestSimServer::busyModuleLeavesTheWriteUndone()
{
    Bench b(FaultRates{0, 1.0, 0, 0});
    // The countdown is set on the module directly, bypassing the server, so the write below
    // reaches a module that is otherwise unlocked.
    b.module.writeRegister(reg::ProtectionCountdown, 60, 0); // the busy module refuses even that
    const auto e = b.send(writeRegisterFrame(1, reg::WarnTemperature, 300));
    QCOMPARE(exceptionCode(bytesOf(e.reply.bytes), 1), int(DeviceBusy));
    QCOMPARE(b.module.reg(reg::WarnTemperature), 250);
    // The coil write is refused too, so no relay bit is set.
    b.send(writeCoilFrame(1, coil::relay(1), true));
    QCOMPARE(b.module.reg(reg::RelayStatus), 0);
}

void TestSimServer::droppedAnswerStillCarriesOutTheWrite()
{
    Bench b(FaultRates{1.0, 0, 0, 0});
    const auto e = b.send(writeCoilFrame(1, coil::relay(2), true));
    QCOMPARE(e.reply.outcome, Outcome::Dropped);
    QVERIFY(e.reply.bytes.empty());
    // Relay 2 on gives bit 1, 0x0002, even though nothing was sent back.
    QCOMPARE(b.module.reg(reg::RelayStatus), 0x0002);
}

void TestSimServer::tallyCountsEveryOutcome()
{
    Bench b;
    b.send(readRequestFrame(1, 0, 16));                      // intact
    b.send(writeRegisterFrame(1, reg::WarnTemperature, 1));  // exception (locked)
    b.send(readRequestFrame(5, 0, 16));                      // another module
    b.send(withCrc(hex("01 03 00 00")).left(5));             // rejected
    b.send(writeRegisterFrame(0, reg::ProtectionCountdown, 9)); // broadcast, no answer

    // Received counts only the intact, exception and broadcast requests; other-address and
    // rejected frames have counts of their own.
    QCOMPARE(b.tally.requestsReceived, 3u);
    QCOMPARE(b.tally.answersIntact, 1u);
    QCOMPARE(b.tally.exceptionsSent, 1u);
    QCOMPARE(b.tally.requestsOtherAddress, 1u);
    QCOMPARE(b.tally.requestsRejected, 1u);
    QCOMPARE(b.tally.answersDropped + b.tally.answersCorrupted + b.tally.answersWrongAddress, 0u);

    // Under mixed faults every request answered ends in exactly one count.
    Bench mixed(FaultRates{0.2, 0.2, 0.2, 0.2});
    for (int i = 0; i < 200; ++i)
        mixed.send(readRequestFrame(1, 29, 27));
    const Tally& t = mixed.tally;
    QCOMPARE(t.requestsReceived, 200u);
    // Each of the 200 reads ends in exactly one of the five counts, so together they add up to
    // 200.
    QCOMPARE(t.answersIntact + t.answersDropped + t.answersCorrupted + t.answersWrongAddress + t.exceptionsSent, 200u);
    QVERIFY(t.answersIntact > 0 && t.answersDropped > 0 && t.answersCorrupted > 0 && t.answersWrongAddress > 0
            && t.exceptionsSent > 0);
}

void TestSimServer::eachModuleOnALineAnswersWithItsOwnRegisters()
{
    LineBench line;
    for (int address : {1, 2, 5}) {
        const auto e = line.send(readRequestFrame(static_cast<uint8_t>(address), kCommIdentityBlock.start,
                                                  kCommIdentityBlock.quantity));
        // Exactly one station takes each request, the one at that address.
        QCOMPARE(e.takers.size(), std::size_t{1});
        QCOMPARE(e.takers.front(), &line.at(address));
        const auto answer = bytesOf(e.replies.front().bytes);
        QCOMPARE(checkReadAnswer(answer, static_cast<uint8_t>(address)), AnswerStatus::Ok);
        // The communication word carries the module's own address in its high byte.
        QCOMPARE(blockRegister(answer, kCommIdentityBlock, reg::CommWord), (address << 8) | 0x04);
    }
    // Every module heard all three requests: one its own, two for its neighbours.
    for (int address : {1, 2, 5}) {
        QCOMPARE(line.at(address).tally.requestsReceived, 1u);
        QCOMPARE(line.at(address).tally.answersIntact, 1u);
        QCOMPARE(line.at(address).tally.requestsOtherAddress, 2u);
    }
}

void TestSimServer::aWriteChangesOnlyTheModuleItNames()
{
    LineBench line;
    // Unlocks module 2 only; its echo must come from address 2.
    QCOMPARE(checkWriteEcho(bytesOf(line.send(writeRegisterFrame(2, reg::ProtectionCountdown, 60)).replies.at(0).bytes), 2),
             AnswerStatus::Ok);
    const auto e = line.send(writeRegisterFrame(2, reg::WarnTemperature, 321));
    QCOMPARE(checkWriteEcho(bytesOf(e.replies.at(0).bytes), 2), AnswerStatus::Ok);
    QCOMPARE(line.at(2).module.reg(reg::WarnTemperature), 321);
    QCOMPARE(line.at(2).module.reg(reg::ProtectionCountdown), 60);
    for (int address : {1, 5}) {
        QCOMPARE(line.at(address).module.reg(reg::WarnTemperature), 250);
        QCOMPARE(line.at(address).module.reg(reg::ProtectionCountdown), 0);
    }
    // Module 1 is still protected: its own refusal, whatever module 2 allows.
    const auto refused = line.send(writeRegisterFrame(1, reg::WarnTemperature, 300));
    QCOMPARE(refused.replies.at(0).outcome, Outcome::Exception);
    QCOMPARE(line.at(1).module.reg(reg::WarnTemperature), 250);
}

void TestSimServer::aRequestForNoModuleOnTheLineIsNotAnswered()
{
    LineBench line;
    // No station takes the request, and every module counts it as for another address.
    QVERIFY(line.send(readRequestFrame(3, 0, 16)).takers.empty());
    for (int address : {1, 2, 5})
        QCOMPARE(line.at(address).tally.requestsOtherAddress, 1u);
    // libmodbus expected module 3's answer next; the next request is still served.
    const auto e = line.send(readRequestFrame(5, 0, 16));
    QCOMPARE(e.takers.size(), std::size_t{1});
    QCOMPARE(checkReadAnswer(bytesOf(e.replies.at(0).bytes), 5), AnswerStatus::Ok);
}

void TestSimServer::aBroadcastReachesEveryModuleAndNoneAnswers()
{
    LineBench line;
    const auto e = line.send(writeRegisterFrame(0, reg::ProtectionCountdown, 30));
    // All three stations take the broadcast, and none of them answers.
    QCOMPARE(e.takers.size(), std::size_t{3});
    for (const Reply& r : e.replies) {
        QCOMPARE(r.outcome, Outcome::Broadcast);
        QVERIFY(r.bytes.empty());
    }
    for (int address : {1, 2, 5})
        QCOMPARE(line.at(address).module.reg(reg::ProtectionCountdown), 30);
}

void TestSimServer::aDamagedRequestIsRejectedByEveryModuleAndTheNextServed()
{
    LineBench line;
    QByteArray bad = readRequestFrame(2, 0, 16);
    bad[7] = static_cast<char>(bad[7] ^ 0x01);
    QVERIFY(line.send(bad).takers.empty());
    // Only module 2, the one addressed, gets as far as the CRC and counts a rejection.
    QCOMPARE(line.at(2).tally.requestsRejected, 1u);
    // The others ignore it by its address before they would look at its CRC, as libmodbus does.
    QCOMPARE(line.at(1).tally.requestsOtherAddress, 1u);

    QVERIFY(line.send(readRequestFrame(2, 0, 16).left(5)).takers.empty());
    // The 5-byte piece is rejected by all three modules, so modules 1 and 5 reach 1 and module 2,
    // which also rejected the bad CRC, reaches 2.
    for (int address : {1, 2, 5})
        QCOMPARE(line.at(address).tally.requestsRejected, address == 2 ? 2u : 1u);

    const auto e = line.send(readRequestFrame(2, 0, 16));
    QCOMPARE(checkReadAnswer(bytesOf(e.replies.at(0).bytes), 2), AnswerStatus::Ok);
}

void TestSimServer::aModuleAtAnotherRateHearsOnlyNoise()
{
    LineBench line;
    // The false entry is module 2, which hears the request as noise: it counts a rejection and no
    // received request, while modules 1 and 5 go on serving.
    QVERIFY(line.send(readRequestFrame(2, 0, 16), {true, false, true}).takers.empty());
    QCOMPARE(line.at(2).tally.requestsRejected, 1u);
    QCOMPARE(line.at(2).tally.requestsReceived, 0u);
    const auto e = line.send(readRequestFrame(5, 0, 16), {true, false, true});
    QCOMPARE(checkReadAnswer(bytesOf(e.replies.at(0).bytes), 5), AnswerStatus::Ok);
}

QTEST_APPLESS_MAIN(TestSimServer)
#include "tst_simserver.moc"
