// CRC-16, request frames and the answer tests: pure functions over bytes.
#include "link/crc.h"
#include "tests/support/fakeport.h"
#include "link/answers.h"

#include <QtTest>

#include <optional>

using namespace velt;
using namespace velt::link;
using velt::testing::exceptionFrame;
using velt::testing::hex;
using velt::testing::readAnswerFrame;
using velt::testing::withCrc;
using velt::testing::writeEchoFrame;

// Registers the two enum and struct types with Qt's meta-type system, which QTest::addColumn needs
// before a data table can hold a column of that type.
Q_DECLARE_METATYPE(velt::link::AnswerStatus)
Q_DECLARE_METATYPE(velt::link::ReadBlock)

namespace velt {
// QTest finds this overload by argument-dependent lookup and uses it to print an AnswerStatus when
// a QCOMPARE fails. It returns a copy made with qstrdup, which QTest frees after printing, so a
// status name reads as text instead of a number.
char* toString(AnswerStatus status) { return qstrdup(answerStatusName(status)); }
} // namespace velt

namespace {

// Gives a byte view of the array without copying, so the span is only good while `b` lives and
// stays unchanged. The length is cast from qsizetype to size_t, which is safe here because
// QByteArray sizes are never negative.
std::span<const uint8_t> bytesOf(const QByteArray& b)
{
    return {reinterpret_cast<const uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

// Bit by bit, the way the CRC is defined, to hold the table-driven one against.
uint16_t bitwiseCrc(const QByteArray& bytes)
{
    // Starts from 0xFFFF, so an input with no bytes returns 0xFFFF unchanged, as the "empty input"
    // row expects.
    uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        // Each of the eight shifts drops the low bit. When that bit was 1, the register is XORed
        // with 0xA001, the reflected Modbus polynomial.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    // Returned as one 16-bit value; byte order on the wire is the frame builders' concern.
    return crc;
}

// Register i holds first + 0x0101·i, truncated to 16 bits, so neighbouring registers differ in
// both bytes. For example, registers(3, 0x00F0) gives 0x00F0, 0x01F1 and 0x02F2.
QList<uint16_t> registers(int count, uint16_t first = 0)
{
    QList<uint16_t> values;
    for (int i = 0; i < count; ++i)
        values.append(static_cast<uint16_t>(first + 0x0101 * i));
    return values;
}

// The live block's answer: 27 registers, 59 bytes.
QByteArray liveAnswer(uint8_t address = 1) { return readAnswerFrame(address, registers(27, 0x00F0)); }

// Exchanges the final two bytes, which are the CRC's, so the length stays the same but the check
// fails. Needs at least two bytes.
QByteArray swapLastTwo(QByteArray b)
{
    std::swap(b[b.size() - 1], b[b.size() - 2]);
    return b;
}

} // namespace

// Each slot with a matching _data slot runs once per row of the table that the _data slot fills.
class ProtocolTest : public QObject {
    Q_OBJECT
private slots:
    void crcOfKnownInputs_data();
    void crcOfKnownInputs();
    void crcAgreesWithBitwiseDefinition();

    void requestFramesMatchTheWire_data();
    void requestFramesMatchTheWire();

    void readAnswers_data();
    void readAnswers();
    void readAnswerCutShortIsRejectedAtEveryLength_data();
    void readAnswerCutShortIsRejectedAtEveryLength();
    void staleBytesInTheBufferDoNotCompleteAShortAnswer();
    void answerIsDecodedOnlyWhenItFitsTheBlock_data();
    void answerIsDecodedOnlyWhenItFitsTheBlock();
    void registerValuesAreBigEndianAndNeverReadPastTheAnswer();

    void writeEchoes_data();
    void writeEchoes();

    void unfinishedAnswerStarts_data();
    void unfinishedAnswerStarts();
    void completeAnswers_data();
    void completeAnswers();
    void bytesStillDue_data();
    void bytesStillDue();
};

void ProtocolTest::crcOfKnownInputs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crc");
    // 0x4B37 is the published check value of CRC-16/MODBUS for this nine-character string.
    QTest::newRow("check string 123456789") << QByteArray("123456789") << 0x4B37;
    QTest::newRow("empty input") << QByteArray() << 0xFFFF;
    QTest::newRow("read request body") << hex("01 03 00 00 00 10") << 0x0644;
    QTest::newRow("classic read of three registers") << hex("11 03 00 6B 00 03") << 0x8776;
    // Running the CRC over a frame with its CRC appended low byte first gives 0. The bytes are the
    // configuration block request from the wire table below.
    QTest::newRow("a sealed frame checks to zero") << hex("01 03 00 09 00 0C 95 CD") << 0x0000;
}

void ProtocolTest::crcOfKnownInputs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, crc);
    // Both entry points must agree. The second takes a pointer and a uint16_t length, which only
    // works here because every input is shorter than 65536 bytes.
    QCOMPARE(modbusCrc16(bytesOf(bytes)), crc);
    QCOMPARE(modbusCrc16(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<uint16_t>(bytes.size())), crc);
}

void ProtocolTest::crcAgreesWithBitwiseDefinition()
{
    // Every single byte exercises every table entry; longer runs exercise the byte pairing.
    for (int b = 0; b < 256; ++b) {
        // One byte at a time covers all 256 values.
        const QByteArray one(1, static_cast<char>(b));
        QCOMPARE(modbusCrc16(bytesOf(one)), bitwiseCrc(one));
    }
    QByteArray run;
    for (int i = 0; i < 300; ++i) {
        // Because 37 is odd, (i·37 + 11) & 0xFF steps through every byte value once per 256 steps:
        // i = 0, 1, 2 give 11, 48, 85. The check runs after each append, so it covers prefixes of
        // 1 to 300 bytes.
        run.append(static_cast<char>((i * 37 + 11) & 0xFF));
        QCOMPARE(modbusCrc16(bytesOf(run)), bitwiseCrc(run));
    }
}

void ProtocolTest::requestFramesMatchTheWire_data()
{
    // `function` picks the builder: 3 for a read, 5 for a coil, anything else for a register
    // write. `field1` is the start register or target register; `field2` is the count, the coil
    // state (nonzero means on) or the value.
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("field1");
    QTest::addColumn<int>("field2");
    QTest::addColumn<QByteArray>("wire");

    // The CRC goes out low byte first: the body's CRC 0x0644 (see the "read request body" row)
    // ends the frame as 44 06.
    QTest::newRow("read 16 registers from 0") << 3 << 1 << 0 << 16 << hex("01 03 00 00 00 10 44 06");
    QTest::newRow("configuration block") << 3 << 1 << 9 << 12 << hex("01 03 00 09 00 0C 95 CD");
    QTest::newRow("live values block") << 3 << 1 << 29 << 27 << hex("01 03 00 1D 00 1B 95 C7");
    QTest::newRow("analog limits block") << 3 << 1 << 82 << 24 << hex("01 03 00 52 00 18 E4 11");
    // A coil set on is sent as FF 00 and a coil set off as 00 00.
    QTest::newRow("relay 1 on") << 5 << 1 << 80 << 1 << hex("01 05 00 50 FF 00 8C 2B");
    QTest::newRow("relay 1 off") << 5 << 1 << 80 << 0 << hex("01 05 00 50 00 00 CD DB");
    QTest::newRow("input type coil on") << 5 << 1 << 57 << 1 << hex("01 05 00 39 FF 00 5C 37");
    QTest::newRow("write 250 to register 13") << 6 << 1 << 13 << 250 << hex("01 06 00 0D 00 FA 98 4A");
    // -1000 cast to uint16_t is 65536 − 1000 = 64536 = 0xFC18, sent high byte first as FC 18.
    QTest::newRow("signed -1000 as two's complement") << 6 << 1 << 18 << -1000 << hex("01 06 00 12 FC 18 68 C5");
    QTest::newRow("zero calibration") << 6 << 1 << 99 << 0xFF << hex("01 06 00 63 00 FF 39 94");
    // The address becomes the first byte (247 = F7). The whole 16-bit value 0xF701 is sent as F7
    // 01.
    QTest::newRow("address 247, comm word") << 6 << 247 << 16 << 0xF701 << hex("F7 06 00 10 F7 01 1B 69");
}

void ProtocolTest::requestFramesMatchTheWire()
{
    QFETCH(int, function);
    QFETCH(int, address);
    QFETCH(int, field1);
    QFETCH(int, field2);
    QFETCH(QByteArray, wire);

    RequestFrame frame;
    // 0xAA acts as a marker, so any byte the builder writes past the request shows up in the loop
    // after the comparison.
    frame.bytes.fill(0xAA);
    const auto a = static_cast<uint8_t>(address);
    const auto f1 = static_cast<uint16_t>(field1);
    if (function == 3)
        buildReadRequest(frame, a, f1, static_cast<uint16_t>(field2));
    else if (function == 5)
        buildWriteCoil(frame, a, f1, field2 != 0);
    else
        buildWriteRegister(frame, a, f1, static_cast<uint16_t>(field2));

    // Comparing the span with `wire` checks both the bytes and that the request is exactly the
    // frame's length.
    const auto request = frame.request();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(request.data()), static_cast<qsizetype>(request.size())), wire);
    // A request occupies bytes 0..7; the rest of the window's buffer is never touched.
    for (std::size_t i = kFrameLength; i < frame.bytes.size(); ++i)
        QCOMPARE(frame.bytes[i], uint8_t(0xAA));
}

void ProtocolTest::readAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("address");
    QTest::addColumn<velt::link::AnswerStatus>("status");
    QTest::addColumn<int>("exception");

    // 1 address byte + 1 function byte + 1 byte count (54) + 27·2 data bytes + 2 CRC bytes = 59.
    const QByteArray live = liveAnswer();
    QTest::newRow("live block answer, 59 bytes") << live << 1 << AnswerStatus::Ok << -1;
    QTest::newRow("address 247") << liveAnswer(247) << 247 << AnswerStatus::Ok << -1;
    // Device 2 answers while device 1 was asked.
    QTest::newRow("from another address") << liveAnswer(2) << 1 << AnswerStatus::WrongAddress << -1;
    QTest::newRow("CRC bytes swapped") << swapLastTwo(live) << 1 << AnswerStatus::BadCrc << -1;
    QByteArray flipped = live;
    // Flips the low bit of byte 10, which falls inside the register data, so only the CRC can
    // catch it.
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
    QTest::newRow("one data bit flipped") << flipped << 1 << AnswerStatus::BadCrc << -1;
    // The last column is what exceptionCode must return; -1 means no exception code is reported.
    QTest::newRow("exception 0x83") << exceptionFrame(1, 0x03, 0x02) << 1 << AnswerStatus::Exception << 2;
    // The status stays Exception, but exceptionCode gives -1, so a code is only taken from an
    // exception frame whose CRC checks.
    QTest::newRow("exception with bad CRC") << swapLastTwo(exceptionFrame(1, 0x03, 0x02)) << 1
                                            << AnswerStatus::Exception << -1;
    QTest::newRow("exception from another address") << exceptionFrame(2, 0x03, 0x02) << 1
                                                    << AnswerStatus::WrongAddress << -1;
    // Bytes after a whole, valid frame do not spoil it: the frame's length comes from its byte
    // count.
    QTest::newRow("bytes after the CRC") << live + hex("01 03 00 FF") << 1 << AnswerStatus::Ok << -1;
    // A write echo carries function 6, not 3.
    QTest::newRow("write echo is no read answer") << writeEchoFrame(1, 13, 250) << 1 << AnswerStatus::WrongFunction << -1;
    // No bytes at all means Timeout; one or more bytes short of a frame means TooShort.
    QTest::newRow("no bytes") << QByteArray() << 1 << AnswerStatus::Timeout << -1;
    QTest::newRow("address byte only") << hex("01") << 1 << AnswerStatus::TooShort << -1;
    // 3 + 75 + 2 = 80 bytes: the longest answer an 80-byte read can hold.
    QByteArray n75 = hex("01 03 4B") + QByteArray(75, '\x5A');
    // 0x4B = 75, so the frame is 3 + 75 + 2 = 80 bytes and exactly fills the read.
    QTest::newRow("byte count 75 in an 80-byte read") << withCrc(n75) << 1 << AnswerStatus::Ok << -1;
    QByteArray n76 = hex("01 03 4C") + QByteArray(76, '\x5A');
    // 0x4C = 76 would need 3 + 76 + 2 = 81 bytes. The answer is rejected as ByteCountTooLarge even
    // though its CRC is valid.
    QTest::newRow("byte count 76, CRC beyond a read") << withCrc(n76) << 1 << AnswerStatus::ByteCountTooLarge << -1;
    // A byte count of 255 is reported as ByteCountTooLarge, not TooShort, although only 5 bytes
    // arrived.
    QTest::newRow("byte count 255 with 5 bytes") << hex("01 03 FF 00 00") << 1 << AnswerStatus::ByteCountTooLarge << -1;
    // Eleven registers with a valid CRC pass this check. Whether the count suits the block asked
    // for is left to answerFitsBlock.
    QTest::newRow("wrong byte count, good CRC") << readAnswerFrame(1, registers(11)) << 1 << AnswerStatus::Ok << -1;
}

void ProtocolTest::readAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, address);
    QFETCH(velt::link::AnswerStatus, status);
    QFETCH(int, exception);

    const auto a = static_cast<uint8_t>(address);
    // The three functions must agree on each row: valid means exactly Ok, and a code appears only
    // where expected.
    QCOMPARE(checkReadAnswer(bytesOf(answer), a), status);
    QCOMPARE(isValidReadAnswer(bytesOf(answer), a), status == AnswerStatus::Ok);
    QCOMPARE(exceptionCode(bytesOf(answer), a), exception);
}

void ProtocolTest::readAnswerCutShortIsRejectedAtEveryLength_data()
{
    QTest::addColumn<QByteArray>("cut");
    const QByteArray live = liveAnswer();
    // Every prefix from 0 bytes up to 58 of the 59.
    for (int length = 0; length < live.size(); ++length)
        QTest::addRow("%d of %d bytes", length, int(live.size())) << live.left(length);
}

void ProtocolTest::readAnswerCutShortIsRejectedAtEveryLength()
{
    QFETCH(QByteArray, cut);
    const AnswerStatus status = checkReadAnswer(bytesOf(cut), 1);
    // When the check fails, the message names the status actually returned.
    QVERIFY2(status == AnswerStatus::TooShort || status == AnswerStatus::Timeout, answerStatusName(status));
    QVERIFY(!isValidReadAnswer(bytesOf(cut), 1));
}

void ProtocolTest::staleBytesInTheBufferDoNotCompleteAShortAnswer()
{
    // The window's buffer still holds an earlier, complete answer; this read brought only the
    // first 20 bytes of the same answer. The bytes beyond them are not this read's.
    const QByteArray live = liveAnswer();
    // assign copies the bytes into the buffer and sets `received`; answer() then covers only the
    // received bytes.
    AnswerBuffer buffer;
    buffer.assign(bytesOf(live));
    QVERIFY(isValidReadAnswer(buffer.answer(), 1));

    // The second, shorter assign leaves bytes 20 to 58 of the first answer in place.
    buffer.assign(bytesOf(live.left(20)));
    QCOMPARE(buffer.received, std::size_t(20));
    QCOMPARE(checkReadAnswer(buffer.answer(), 1), AnswerStatus::TooShort);
    // Proves the buffer was not cleared, so the TooShort above comes from `received` alone.
    QCOMPARE(buffer.bytes[58], static_cast<uint8_t>(live[58])); // the old bytes are still there
}

void ProtocolTest::answerIsDecodedOnlyWhenItFitsTheBlock_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<velt::link::ReadBlock>("block");
    QTest::addColumn<bool>("fits");

    // An answer fits when its register count equals the block's quantity exactly: 27 for the live
    // block.
    QTest::newRow("live block, 27 registers") << readAnswerFrame(1, registers(27)) << kLiveBlock << true;
    QTest::newRow("limits block, 24 registers") << readAnswerFrame(1, registers(24)) << kAnalogLimitBlock << true;
    QTest::newRow("configuration block, 12 registers") << readAnswerFrame(1, registers(12)) << kConfigBlock << true;
    QTest::newRow("basic parameters, 16 registers") << readAnswerFrame(1, registers(16)) << kBasicParamBlock << true;
    QTest::newRow("comm and identity, 16 registers") << readAnswerFrame(1, registers(16)) << kCommIdentityBlock << true;
    QTest::newRow("channel warnings, 16 registers") << readAnswerFrame(1, registers(16)) << kChannelWarnBlock << true;
    // One register short, twice too many, or none at all are all rejected, though each frame is
    // valid.
    QTest::newRow("configuration block, 11 registers") << readAnswerFrame(1, registers(11)) << kConfigBlock << false;
    QTest::newRow("configuration block, limits answer") << readAnswerFrame(1, registers(24)) << kConfigBlock << false;
    QTest::newRow("live block, 26 registers") << readAnswerFrame(1, registers(26)) << kLiveBlock << false;
    QTest::newRow("live block, no registers") << readAnswerFrame(1, {}) << kLiveBlock << false;
}

void ProtocolTest::answerIsDecodedOnlyWhenItFitsTheBlock()
{
    QFETCH(QByteArray, answer);
    QFETCH(velt::link::ReadBlock, block);
    QFETCH(bool, fits);
    // Every row has a valid CRC: it is counted as received whatever its byte count.
    QVERIFY(isValidReadAnswer(bytesOf(answer), 1));
    QCOMPARE(answerFitsBlock(bytesOf(answer), block), fits);
    // A block's byte count is two bytes per register; the configuration block's 12 registers give
    // 24.
    QCOMPARE(int(block.byteCount()), 2 * block.quantity);
}

void ProtocolTest::registerValuesAreBigEndianAndNeverReadPastTheAnswer()
{
    // Register values are stored high byte first. 0xFC18 read as int16_t is -1000.
    const QByteArray answer = readAnswerFrame(1, {0x1234, 0xFC18, 0x00FF});
    const auto bytes = bytesOf(answer);
    QCOMPARE(readRegisterValue(bytes, 0), uint16_t(0x1234));
    QCOMPARE(static_cast<int16_t>(readRegisterValue(bytes, 1)), int16_t(-1000));
    QCOMPARE(readRegisterValue(bytes, 2), uint16_t(0x00FF));

    // registers(12, 0x0100) gives 0x0100, 0x0201, and so on. The configuration block starts at
    // register 9 (its request is 00 09 00 0C), so register 9 is index 0 and register 20 is index
    // 11: 0x0100 + 0x0101·11 = 0x0C0B.
    const QByteArray config = readAnswerFrame(1, registers(12, 0x0100));
    QCOMPARE(blockRegister(bytesOf(config), kConfigBlock, 9), uint16_t(0x0100));
    QCOMPARE(blockRegister(bytesOf(config), kConfigBlock, 20), uint16_t(0x0100 + 0x0101 * 11));

    // Asked beyond the bytes received (the caller got it wrong): nothing is read there.
    const QByteArray shortAnswer = answer.left(6);
    // Index i sits at bytes 3 + 2i and 4 + 2i. Index 2 would need bytes 7 and 8, but only 6
    // arrived, so the function returns 0. A very large index returns 0 the same way.
    QCOMPARE(readRegisterValue(bytesOf(shortAnswer), 2), uint16_t(0));
    QCOMPARE(readRegisterValue(bytesOf(shortAnswer), 1000000), uint16_t(0));
    // Register 5 lies below the block's first register, 9, so 0 comes back.
    QCOMPARE(blockRegister(bytesOf(config), kConfigBlock, 5), uint16_t(0)); // below the block's start
}

void ProtocolTest::writeEchoes_data()
{
    QTest::addColumn<QByteArray>("echo");
    QTest::addColumn<int>("address");
    QTest::addColumn<velt::link::AnswerStatus>("status");
    QTest::addColumn<bool>("matchesRequest"); // the request: register 13 := 250

    // Eight bytes: address, function 6, register (2 bytes), value (2 bytes), CRC (2 bytes).
    const QByteArray echo = writeEchoFrame(1, 13, 250);
    QTest::newRow("echo of the request") << echo << 1 << AnswerStatus::Ok << true;
    // The frame is valid, but it echoes another register or value, so it does not confirm this
    // request.
    QTest::newRow("echo of another register") << writeEchoFrame(1, 14, 250) << 1 << AnswerStatus::Ok << false;
    QTest::newRow("echo of another value") << writeEchoFrame(1, 13, 251) << 1 << AnswerStatus::Ok << false;
    QTest::newRow("bytes after the CRC") << echo + hex("55 AA") << 1 << AnswerStatus::Ok << true;
    // Seven of the eight bytes are TooShort.
    QTest::newRow("seven bytes") << echo.left(7) << 1 << AnswerStatus::TooShort << false;
    QTest::newRow("two bytes") << echo.left(2) << 1 << AnswerStatus::TooShort << false;
    // echoMatches still reports true here and for the wrong address below: it compares only the
    // register and value fields, not the CRC or the sender.
    QTest::newRow("CRC bytes swapped") << swapLastTwo(echo) << 1 << AnswerStatus::BadCrc << true;
    QTest::newRow("from another address") << writeEchoFrame(2, 13, 250) << 1 << AnswerStatus::WrongAddress << true;
    // 0x86 is function 6 with the high bit set, the exception form of the write.
    QTest::newRow("exception 0x86") << exceptionFrame(1, 0x06, 0x03) << 1 << AnswerStatus::Exception << false;
    // A read answer's function 3 is not the echo's function 6.
    QTest::newRow("a read answer") << readAnswerFrame(1, registers(3)) << 1 << AnswerStatus::WrongFunction << false;
    QTest::newRow("nothing") << QByteArray() << 1 << AnswerStatus::Timeout << false;
}

void ProtocolTest::writeEchoes()
{
    QFETCH(QByteArray, echo);
    QFETCH(int, address);
    QFETCH(velt::link::AnswerStatus, status);
    QFETCH(bool, matchesRequest);

    const auto a = static_cast<uint8_t>(address);
    QCOMPARE(checkWriteEcho(bytesOf(echo), a), status);
    QCOMPARE(isValidWriteEcho(bytesOf(echo), a), status == AnswerStatus::Ok);
    // Every row is compared against the same request: register 13 set to 250.
    QCOMPARE(echoMatches(bytesOf(echo), 13, 250), matchesRequest);
}

void ProtocolTest::unfinishedAnswerStarts_data()
{
    QTest::addColumn<QByteArray>("sofar");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<bool>("unfinished");

    const QByteArray live = liveAnswer();
    const QByteArray echo = writeEchoFrame(1, 13, 250);
    // A read can keep waiting only when the bytes so far begin a frame for this address that is
    // not yet whole and whose whole length fits `maxBytes`. An empty start does not count.
    QTest::newRow("nothing yet") << QByteArray() << 80 << false;
    QTest::newRow("address alone") << live.left(1) << 80 << true;
    QTest::newRow("address and function 3") << live.left(2) << 80 << true;
    QTest::newRow("first chunk of the live answer") << live.left(16) << 80 << true;
    // 58 of 59 bytes are in, and the last is still due.
    QTest::newRow("live answer less its CRC high byte") << live.left(58) << 80 << true;
    QTest::newRow("whole live answer") << live << 80 << false;
    // Once the frame is whole, nothing more is awaited, even with extra bytes.
    QTest::newRow("live answer and more") << live + hex("00") << 80 << false;
    // The whole answer needs 59 bytes, more than the read's 20 can hold.
    QTest::newRow("live answer cannot fit a 20-byte read") << live.left(16) << 20 << false;
    // 0x4C = 76 gives 3 + 76 + 2 = 81 bytes, one more than 80.
    QTest::newRow("byte count 76 cannot fit 80 bytes") << hex("01 03 4C 00 00") << 80 << false;
    // The 8-byte echo fits a 20-byte read; 4 of its bytes are in.
    QTest::newRow("first half of a write echo") << echo.left(4) << 20 << true;
    QTest::newRow("whole write echo") << echo << 20 << false;
    QTest::newRow("first half of a coil echo") << hex("01 05 00 50") << 80 << true;
    // 0x83 is 0x80 | 3, the exception form of a read.
    QTest::newRow("start of exception 0x83") << hex("01 83") << 80 << true;
    QTest::newRow("whole exception 0x83") << exceptionFrame(1, 0x03, 0x02) << 80 << false;
    // 0x90 is 0x80 | 0x10. Function 0x10 is not one this knows (see the next row), so its
    // exception is not awaited either.
    QTest::newRow("exception of an unknown function") << hex("01 90") << 80 << false;
    QTest::newRow("unknown function") << hex("01 10 00") << 80 << false;
    // The frame starts with address 2 while 1 was asked.
    QTest::newRow("another address") << hex("02 03 36") << 80 << false;
}

void ProtocolTest::unfinishedAnswerStarts()
{
    QFETCH(QByteArray, sofar);
    QFETCH(int, maxBytes);
    QFETCH(bool, unfinished);
    // maxBytes is converted to size_t to match the function's parameter.
    QCOMPARE(answerLooksUnfinished(bytesOf(sofar), 1, static_cast<std::size_t>(maxBytes)), unfinished);
}

void ProtocolTest::completeAnswers_data()
{
    QTest::addColumn<QByteArray>("sofar");
    QTest::addColumn<bool>("complete");

    const QByteArray live = liveAnswer();
    QByteArray badCrc = live;
    // Flips the low bit of the last byte, the CRC's high byte.
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x01);
    QTest::newRow("nothing yet") << QByteArray() << false;
    QTest::newRow("address alone") << live.left(1) << false;
    QTest::newRow("live answer less its last byte") << live.left(58) << false;
    QTest::newRow("whole live answer") << live << true;
    // Unlike checkReadAnswer, which accepts bytes after the CRC, a read is only complete when the
    // bytes end exactly at the CRC.
    QTest::newRow("live answer and one more byte") << live + hex("00") << false;
    QTest::newRow("whole live answer, CRC damaged") << badCrc << false;
    QTest::newRow("whole write echo: earlier echoes may stand in front, keep gathering") << writeEchoFrame(1, 13, 250) << false;
    // An exception to a read (0x83) ends the read; an exception to a write (0x86) does not.
    QTest::newRow("whole exception 0x83") << exceptionFrame(1, 0x03, 0x02) << true;
    QTest::newRow("whole exception 0x86") << exceptionFrame(1, 0x06, 0x02) << false;
    QTest::newRow("whole answer from another address") << readAnswerFrame(2, {1, 2, 3}) << false;
    // Any whole read answer for this address with a valid CRC counts, whatever its register count;
    // here it has 3.
    QTest::newRow("a shorter block, whole") << readAnswerFrame(1, {1, 2, 3}) << true;
}

// The read timing ends a read at once on one whole answer with a valid CRC, and only then.
void ProtocolTest::completeAnswers()
{
    QFETCH(QByteArray, sofar);
    QFETCH(bool, complete);
    QCOMPARE(answerIsComplete(bytesOf(sofar), 1), complete);
}

void ProtocolTest::bytesStillDue_data()
{
    QTest::addColumn<QByteArray>("sofar");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("due");

    const QByteArray live = liveAnswer(); // 59 bytes
    // Before the byte count (the third byte) arrives, the length is unknown, so the function
    // returns 0.
    QTest::newRow("nothing yet: unknown") << QByteArray() << 80 << 0;
    QTest::newRow("address alone: length unknown") << live.left(1) << 80 << 0;
    QTest::newRow("address and function: length unknown") << live.left(2) << 80 << 0;
    // The byte count says 59 in total; 3 are in, so 56 are still due.
    QTest::newRow("byte count read") << live.left(3) << 80 << 56;
    // 59 − 57 = 2, the two CRC bytes.
    QTest::newRow("all but the CRC") << live.left(57) << 80 << 2;
    QTest::newRow("whole") << live << 80 << 0;
    // The 59-byte answer cannot fit a 40-byte read, so nothing is requested.
    QTest::newRow("longer than the read takes") << live.left(3) << 40 << 0;
    // An echo is always 8 bytes; 4 are in, so 4 are due.
    QTest::newRow("echo half in") << writeEchoFrame(1, 13, 250).left(4) << 20 << 4;
    // An exception frame is always 5 bytes; 2 are in, so 3 are due.
    QTest::newRow("exception, two bytes in") << exceptionFrame(1, 0x03, 0x02).left(2) << 80 << 3;
    QTest::newRow("another address") << readAnswerFrame(2, {1, 2, 3}).left(3) << 80 << 0;
    QTest::newRow("unknown function") << QByteArray::fromHex("011000") << 80 << 0;
}

// The read timing takes the rest of an answer in one batch when its head gives the length.
void ProtocolTest::bytesStillDue()
{
    QFETCH(QByteArray, sofar);
    QFETCH(int, maxBytes);
    QFETCH(int, due);
    // The result is a size_t, cast to int for the comparison.
    QCOMPARE(int(answerBytesStillDue(bytesOf(sofar), 1, static_cast<std::size_t>(maxBytes))), due);
}

QTEST_GUILESS_MAIN(ProtocolTest)
#include "tst_protocol.moc"
