// The traffic monitor's decoded line for every kind of frame the tool sends or receives.
#include "fakeport.h"
#include "framedescribe.h"

#include <QtTest>

using namespace velt;
using namespace velt::testing;

Q_DECLARE_METATYPE(velt::FrameDirection)
Q_DECLARE_METATYPE(velt::AnswerStatus)

class TestFrameDescribe : public QObject {
    Q_OBJECT
private slots:
    void describesFrame_data();
    void describesFrame();
    void hexSeparatesBytes();
};

void TestFrameDescribe::describesFrame_data()
{
    QTest::addColumn<FrameDirection>("direction");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<AnswerStatus>("verdict");
    QTest::addColumn<int>("exceptionCode");
    QTest::addColumn<QString>("line");

    const auto sent = FrameDirection::Sent;
    const auto received = FrameDirection::Received;
    QList<uint16_t> live;
    for (int i = 0; i < 27; ++i)
        live.append(static_cast<uint16_t>(200 + i));

    QTest::newRow("live read request") << sent << readRequestFrame(1, 29, 27) << AnswerStatus::Ok << -1
                                       << QStringLiteral("读 29..55 (27)");
    QTest::newRow("settings block request") << sent << readRequestFrame(3, 0, 16) << AnswerStatus::Ok << -1
                                            << QStringLiteral("读 0..15 (16)");
    QTest::newRow("write register request") << sent << writeRegisterFrame(1, 99, 0x00FF) << AnswerStatus::Ok << -1
                                            << QStringLiteral("写 99 = 0x00FF");
    QTest::newRow("write negative value") << sent << writeRegisterFrame(1, 13, static_cast<uint16_t>(-50))
                                          << AnswerStatus::Ok << -1 << QStringLiteral("写 13 = 0xFFCE");
    QTest::newRow("coil on request") << sent << writeCoilFrame(1, 81, true) << AnswerStatus::Ok << -1
                                     << QStringLiteral("写 线圈 81 = On");
    QTest::newRow("coil off request") << sent << writeCoilFrame(1, 80, false) << AnswerStatus::Ok << -1
                                      << QStringLiteral("写 线圈 80 = Off");
    QTest::newRow("request cut short") << sent << hex("01 03 00") << AnswerStatus::Ok << -1
                                       << QStringLiteral("请求 (3 字节)");
    QTest::newRow("read answer") << received << readAnswerFrame(1, live) << AnswerStatus::Ok << -1
                                 << QStringLiteral("应答 54 字节");
    QTest::newRow("write echo") << received << writeEchoFrame(1, 99, 0x00FF) << AnswerStatus::Ok << -1
                                << QStringLiteral("回显 写 99 = 0x00FF");
    QTest::newRow("coil echo") << received << coilEchoFrame(1, 81, false) << AnswerStatus::Ok << -1
                               << QStringLiteral("回显 写 线圈 81 = Off");
    QTest::newRow("exception") << received << exceptionFrame(1, 0x03, 4) << AnswerStatus::Exception << 4
                               << QStringLiteral("异常 04");
    QTest::newRow("exception code from the bytes") << received << exceptionFrame(1, 0x06, 2)
                                                   << AnswerStatus::Exception << -1 << QStringLiteral("异常 02");
    QByteArray badCrc = readAnswerFrame(1, live);
    badCrc[badCrc.size() - 1] = static_cast<char>(badCrc.back() ^ 0x01);
    QTest::newRow("CRC error") << received << badCrc << AnswerStatus::BadCrc << -1 << QStringLiteral("CRC 错误");
    QTest::newRow("wrong address") << received << readAnswerFrame(2, live) << AnswerStatus::WrongAddress << -1
                                   << QStringLiteral("地址错误 (2)");
    QTest::newRow("too short") << received << hex("01 03 36 00") << AnswerStatus::TooShort << -1
                               << QStringLiteral("不完整 (4 字节)");
    QTest::newRow("wrong function") << received << withCrc(hex("01 04 02 00 01")) << AnswerStatus::WrongFunction
                                    << -1 << QStringLiteral("功能码错误 (0x04)");
    QTest::newRow("byte count too large") << received << hex("01 03 FA 00 00") << AnswerStatus::ByteCountTooLarge
                                          << -1 << QStringLiteral("字节数过大 (250)");
    QList<uint16_t> config;
    for (int i = 0; i < 12; ++i)
        config.append(static_cast<uint16_t>(i));
    QTest::newRow("answer to another block") << received << readAnswerFrame(1, config)
                                             << AnswerStatus::ByteCountMismatch << -1
                                             << QStringLiteral("字节数不符 (24)");
    QTest::newRow("echo of another value") << received << writeEchoFrame(1, 13, 0x0120) << AnswerStatus::EchoMismatch
                                           << -1 << QStringLiteral("回显不符 写 13 = 0x0120");
    QTest::newRow("time-out") << received << QByteArray() << AnswerStatus::Timeout << -1 << QStringLiteral("超时");
}

void TestFrameDescribe::describesFrame()
{
    QFETCH(FrameDirection, direction);
    QFETCH(QByteArray, bytes);
    QFETCH(AnswerStatus, verdict);
    QFETCH(int, exceptionCode);
    QFETCH(QString, line);

    FrameEvent event;
    event.direction = direction;
    event.bytes = bytes;
    event.verdict = verdict;
    event.exceptionCode = exceptionCode;
    QCOMPARE(describeFrame(event), line);
}

void TestFrameDescribe::hexSeparatesBytes()
{
    QCOMPARE(frameHex(hex("01 03 00 1d 00 1b d5 c5")), QStringLiteral("01 03 00 1D 00 1B D5 C5"));
    QCOMPARE(frameHex(QByteArray()), QString());
}

QTEST_APPLESS_MAIN(TestFrameDescribe)
#include "tst_framedescribe.moc"
