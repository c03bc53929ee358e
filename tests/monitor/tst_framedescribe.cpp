// The traffic monitor's decoded line for every kind of frame the tool sends or receives.
#include "tests/support/fakeport.h"
#include "monitor/framedescribe.h"

#include <QtTest>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::testing;

// Pins the exact text the traffic monitor shows for each frame. describeFrame turns a FrameEvent
// (direction, raw bytes, verdict, exception code and the start register asked for) into one line.
// frameHex and frameHexBlock render the bytes as hex, and frameAddress picks the module address
// the list shows. Frames come from the fake-port helpers. Every case compares the whole string, so
// any change of wording in the describer must be matched here. The metatype declarations let both
// enums serve as QTest columns.
Q_DECLARE_METATYPE(velt::link::FrameDirection)
Q_DECLARE_METATYPE(velt::link::AnswerStatus)

class TestFrameDescribe : public QObject {
    Q_OBJECT
private slots:
    void describesFrame_data();
    void describesFrame();
    void hexSeparatesBytes();
    void answersNameEachRegisterWithItsValue_data();
    void answersNameEachRegisterWithItsValue();
    void addressIsTheFramesOrTheOneAskedFor();
};

void TestFrameDescribe::describesFrame_data()
{
    QTest::addColumn<FrameDirection>("direction");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<AnswerStatus>("verdict");
    // Rows put -1 here where the event carries no code, so the line must take it from the frame's
    // own bytes.
    QTest::addColumn<int>("exceptionCode");
    QTest::addColumn<QString>("line");

    const auto sent = FrameDirection::Sent;
    const auto received = FrameDirection::Received;
    // The live block is 27 registers holding 200..226, the answer to the read of 27 registers from
    // 29 below.
    QList<uint16_t> live;
    for (int i = 0; i < 27; ++i)
        live.append(static_cast<uint16_t>(200 + i));

    // The range is inclusive: 29 + 27 - 1 = 55, with the count in parentheses.
    QTest::newRow("live read request") << sent << readRequestFrame(1, 29, 27) << AnswerStatus::Ok << -1
                                       << QStringLiteral("读 29..55 (27)");
    QTest::newRow("settings block request") << sent << readRequestFrame(3, 0, 16) << AnswerStatus::Ok << -1
                                            << QStringLiteral("读 0..15 (16)");
    QTest::newRow("write register request") << sent << writeRegisterFrame(1, 99, 0x00FF) << AnswerStatus::Ok << -1
                                            << QStringLiteral("写 99 = 0x00FF");
    // A write shows the raw word in hex, not as signed: -50 as uint16_t is 65536 - 50 = 65486 =
    // 0xFFCE.
    QTest::newRow("write negative value") << sent << writeRegisterFrame(1, 13, static_cast<uint16_t>(-50))
                                          << AnswerStatus::Ok << -1 << QStringLiteral("写 13 = 0xFFCE");
    QTest::newRow("coil on request") << sent << writeCoilFrame(1, 81, true) << AnswerStatus::Ok << -1
                                     << QStringLiteral("写 线圈 81 = On");
    QTest::newRow("coil off request") << sent << writeCoilFrame(1, 80, false) << AnswerStatus::Ok << -1
                                      << QStringLiteral("写 线圈 80 = Off");
    // Three bytes are too few to decode as a request, so only their length is shown.
    QTest::newRow("request cut short") << sent << hex("01 03 00") << AnswerStatus::Ok << -1
                                       << QStringLiteral("请求 (3 字节)");
    QTest::newRow("write echo") << received << writeEchoFrame(1, 99, 0x00FF) << AnswerStatus::Ok << -1
                                << QStringLiteral("回显 写 99 = 0x00FF");
    QTest::newRow("coil echo") << received << coilEchoFrame(1, 81, false) << AnswerStatus::Ok << -1
                               << QStringLiteral("回显 写 线圈 81 = Off");
    // The code is given both in the event and in the bytes; the next row passes -1 and still gets
    // 02 from the bytes.
    QTest::newRow("exception") << received << exceptionFrame(1, 0x03, 4) << AnswerStatus::Exception << 4
                               << QStringLiteral("异常 04");
    QTest::newRow("exception code from the bytes") << received << exceptionFrame(1, 0x06, 2)
                                                   << AnswerStatus::Exception << -1 << QStringLiteral("异常 02");
    // A gateway's own exceptions name the gateway, not the module.
    QTest::newRow("gateway: module silent") << received << exceptionFrame(1, 0x03, 0x0B) << AnswerStatus::Exception
                                            << 0x0B << QStringLiteral("网关：目标模块无应答 (异常 0B)");
    // Slave address 7 and function 0x06 make no difference: the gateway codes 0x0A and 0x0B get
    // their own wording whatever module or function the frame names.
    QTest::newRow("gateway: no path, code from the bytes") << received << exceptionFrame(7, 0x06, 0x0A)
                                                           << AnswerStatus::Exception << -1
                                                           << QStringLiteral("网关：通往目标模块的路径不可用 (异常 0A)");
    QByteArray badCrc = readAnswerFrame(1, live);
    // Flipping the low bit of the last byte breaks the CRC; the verdict BadCrc is what selects the
    // line.
    badCrc[badCrc.size() - 1] = static_cast<char>(badCrc.back() ^ 0x01);
    QTest::newRow("CRC error") << received << badCrc << AnswerStatus::BadCrc << -1 << QStringLiteral("CRC 错误");
    QTest::newRow("wrong address") << received << readAnswerFrame(2, live) << AnswerStatus::WrongAddress << -1
                                   << QStringLiteral("地址错误 (2)");
    QTest::newRow("too short") << received << hex("01 03 36 00") << AnswerStatus::TooShort << -1
                               << QStringLiteral("不完整 (4 字节)");
    // withCrc appends a matching CRC, so the function code 0x04 is the frame's only fault.
    QTest::newRow("wrong function") << received << withCrc(hex("01 04 02 00 01")) << AnswerStatus::WrongFunction
                                    << -1 << QStringLiteral("功能码错误 (0x04)");
    // The count byte 0xFA is shown in decimal, 250.
    QTest::newRow("byte count too large") << received << hex("01 03 FA 00 00") << AnswerStatus::ByteCountTooLarge
                                          << -1 << QStringLiteral("字节数过大 (250)");
    QList<uint16_t> config;
    for (int i = 0; i < 12; ++i)
        config.append(static_cast<uint16_t>(i));
    // Twelve registers give a byte count of 24, which differs from the 54 the live read expects.
    QTest::newRow("answer to another block") << received << readAnswerFrame(1, config)
                                             << AnswerStatus::ByteCountMismatch << -1
                                             << QStringLiteral("字节数不符 (24)");
    // An echo that does not match still decodes the write it echoes.
    QTest::newRow("echo of another value") << received << writeEchoFrame(1, 13, 0x0120) << AnswerStatus::EchoMismatch
                                           << -1 << QStringLiteral("回显不符 写 13 = 0x0120");
    // A time-out has no bytes at all, so the verdict alone decides the line.
    QTest::newRow("time-out") << received << QByteArray() << AnswerStatus::Timeout << -1 << QStringLiteral("超时");
}

void TestFrameDescribe::describesFrame()
{
    QFETCH(FrameDirection, direction);
    QFETCH(QByteArray, bytes);
    QFETCH(AnswerStatus, verdict);
    QFETCH(int, exceptionCode);
    QFETCH(QString, line);

    // requestStart is left at its default here, so answers in these rows are not numbered by
    // register.
    FrameEvent event;
    event.direction = direction;
    event.bytes = bytes;
    event.verdict = verdict;
    event.exceptionCode = exceptionCode;
    QCOMPARE(describeFrame(event), line);
}

void TestFrameDescribe::hexSeparatesBytes()
{
    // Input case does not matter: bytes come out as upper-case pairs with one space between them.
    QCOMPARE(frameHex(hex("01 03 00 1d 00 1b d5 c5")), QStringLiteral("01 03 00 1D 00 1B D5 C5"));
    QCOMPARE(frameHex(QByteArray()), QString());
    // In lines of sixteen, each led by its offset: nothing cut off.
    QByteArray long40;
    for (int i = 0; i < 40; ++i)
        long40.append(char(i));
    // Forty bytes give lines of 16, 16 and 8 bytes, led by the four-digit hex offsets 0000, 0010
    // and 0020, with no newline after the last line.
    QCOMPARE(frameHexBlock(long40),
             QStringLiteral("0000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
                            "0010  10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\n"
                            "0020  20 21 22 23 24 25 26 27"));
    // The second argument sets the bytes per line: with 2, the offsets run 0000, 0002.
    QCOMPARE(frameHexBlock(hex("01 86 02"), 2), QStringLiteral("0000  01 86\n0002  02"));
    QCOMPARE(frameHexBlock(QByteArray()), QString());
}

void TestFrameDescribe::answersNameEachRegisterWithItsValue_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("requestStart");
    QTest::addColumn<QString>("line");
    QList<uint16_t> live;
    for (int i = 0; i < 27; ++i)
        live.append(static_cast<uint16_t>(200 + i));
    // Registers 29 and 30 are shown in hex with flags. 0x00C8 sets bits 3, 6 and 7, giving A4, A7
    // and A8 high, and 0x00C9 sets bits 0, 3, 6 and 7, giving T1, T4, T7 and T8. 31 is in hex with
    // no flags, and 32 on are in decimal.
    QTest::newRow("live block") << readAnswerFrame(1, live) << 29
                                << QStringLiteral("应答 29..55: 29=0x00C8 (A4 H A7 H A8 H) 30=0x00C9 (T1 T4 T7 T8) 31=0x00CA "
                                                  "32=203 33=204 34=205 35=206 36=207 "
                                                  "37=208 38=209 39=210 40=211 41=212 42=213 43=214 44=215 45=216 46=217 "
                                                  "47=218 48=219 49=220 50=221 51=222 52=223 53=224 54=225 55=226");
    // The status registers are bit masks, not figures: hex, with the channels they flag (29: A1..A8
    // in alarm, the channel's bit 8 higher when below its lower limit; 30: T1..T16 above their warning).
    QTest::newRow("status bits") << readAnswerFrame(1, {0x0110, 0x8005, 0x0003}) << 29
                                 << QStringLiteral("应答 29..31: 29=0x0110 (A5 H) 30=0x8005 (T1 T3 T16) 31=0x0003");
    // 0x8181 sets bits 0 and 7 and their partners 8 and 15, so A1 and A8 read L instead of H.
    QTest::newRow("below the lower limit") << readAnswerFrame(1, {0x8181}) << 29
                                           << QStringLiteral("应答 29..29: 29=0x8181 (A1 L A8 L)");
    QTest::newRow("no alarms") << readAnswerFrame(1, {0, 0}) << 29 << QStringLiteral("应答 29..30: 29=0x0000 30=0x0000");
    // Starting at 28 shows that only registers 29..31 are in hex: 0xFFFF at 28 prints as the
    // signed figure -1.
    QTest::newRow("status among figures") << readAnswerFrame(1, {0xFFFF, 0xFFFF, 0xFFFF}) << 28
                                          << QStringLiteral("应答 28..30: 28=-1 29=0xFFFF (A1 L A2 L A3 L A4 L A5 L A6 L A7 L A8 L) "
                                                            "30=0xFFFF (T1 T2 T3 T4 T5 T6 T7 T8 T9 T10 T11 T12 T13 T14 T15 T16)");
    // Figures are signed 16-bit: 0x8000 is -32768 and 0x7FFF is 32767.
    QTest::newRow("signed values") << readAnswerFrame(1, {0xFFCE, 0x8000, 0x7FFF, 0}) << 13
                                   << QStringLiteral("应答 13..16: 13=-50 14=-32768 15=32767 16=0");
    QTest::newRow("one register") << readAnswerFrame(3, {1}) << 0 << QStringLiteral("应答 0..0: 0=1");
    // A requestStart of -1 leaves the registers unnumbered, so the line gives the byte count and
    // the bare values.
    QTest::newRow("request not known") << readAnswerFrame(1, {230, 231, 232}) << -1
                                       << QStringLiteral("应答 6 字节: 230 231 232");
    // With no registers, only the byte count is shown, even though the start is known.
    QTest::newRow("no registers") << readAnswerFrame(1, {}) << 29 << QStringLiteral("应答 0 字节");
    // An answer whose byte count claims more than came: only the registers that are there.
    QTest::newRow("short of its count") << hex("01 03 06 00 01 00 02 AA BB") << 40
                                        << QStringLiteral("应答 40..41: 40=1 41=2");
}

void TestFrameDescribe::answersNameEachRegisterWithItsValue()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, requestStart);
    QFETCH(QString, line);
    FrameEvent event;
    event.direction = FrameDirection::Received;
    event.bytes = bytes;
    event.requestStart = requestStart;
    QCOMPARE(describeFrame(event), line);
}

void TestFrameDescribe::addressIsTheFramesOrTheOneAskedFor()
{
    FrameEvent sent;
    // Direction is left at its default and the address is read from the frame's first byte, 17.
    sent.bytes = readRequestFrame(17, 29, 27);
    QCOMPARE(frameAddress(sent), 17);
    FrameEvent answer;
    answer.direction = FrameDirection::Received;
    // A received frame's own address, 2, wins over the address that was asked for.
    answer.bytes = readAnswerFrame(2, {1});
    answer.requestAddress = 1; // another module answered: the list shows who
    QCOMPARE(frameAddress(answer), 2);
    FrameEvent silence;
    silence.direction = FrameDirection::Received;
    // A time-out has no bytes, so the address asked for is shown; -1, when that is unknown, passes
    // through unchanged.
    silence.verdict = AnswerStatus::Timeout;
    silence.requestAddress = 247;
    QCOMPARE(frameAddress(silence), 247);
    silence.requestAddress = -1;
    QCOMPARE(frameAddress(silence), -1);
}

// The tests are plain functions, so no application object is made.
QTEST_APPLESS_MAIN(TestFrameDescribe)
#include "tst_framedescribe.moc"
