// Modbus TCP framing: requests wrapped, answers found in the stream and turned into RTU frames.
#include "link/crc.h"
#include "link/mbap.h"

#include <QTest>

using namespace velt::link;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the rows below
// only group fields and never reach the bytes.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// A view over the array's own bytes, with no copy: it stays valid only while that QByteArray
// lives, which for a temporary is to the end of the full expression.
std::span<const uint8_t> span(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// Copies a result vector into a QByteArray so that it can be compared through toHex(), which
// prints readable hex when a comparison fails.
QByteArray bytes(const std::vector<uint8_t>& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size())); }

} // namespace

class MbapTest : public QObject {
    Q_OBJECT

private slots:
    void requestsLoseTheirCrcAndGainAHeader_data()
    {
        QTest::addColumn<QByteArray>("rtu");
        QTest::addColumn<int>("transaction");
        QTest::addColumn<QByteArray>("mbap");
        // Read 27 registers from 29 at address 1; the CRC (last two bytes) is not sent.
        QTest::newRow("poll read") << hex("0103001d001bd5c1") << 1 << hex("00010000000601 03001d001b");
        QTest::newRow("write register, unit 247") << hex("f706001000011c9d") << 0x1234 << hex("123400000006f7 0600100001");
        QTest::newRow("coil on, last id") << hex("0305000aff00ac1a") << 0xffff << hex("ffff000000060305000aff00");
        QTest::newRow("broadcast") << hex("0006001000010000") << 7 << hex("00070000000600 0600100001");
    }
    void requestsLoseTheirCrcAndGainAHeader()
    {
        QFETCH(QByteArray, rtu);
        QFETCH(int, transaction);
        QFETCH(QByteArray, mbap);
        QCOMPARE(bytes(mbapFromRtu(span(rtu), uint16_t(transaction))).toHex(), mbap.toHex());
    }

    void framesTooShortOrLongAreNotWrapped()
    {
        QVERIFY(mbapFromRtu(span(hex("0103ff")), 1).empty());
        QVERIFY(mbapFromRtu({}, 1).empty());
        // 256 bytes minus the two CRC bytes and the unit byte leave a 253-byte PDU; one byte more
        // is refused.
        QVERIFY(!mbapFromRtu(span(QByteArray(256, '\x01')), 1).empty()); // 253-byte PDU: the most
        QVERIFY(mbapFromRtu(span(QByteArray(257, '\x01')), 1).empty());
    }

    void answersAreFoundAndTurnedIntoRtu_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("transaction");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QByteArray>("rtu"); // without its CRC, which the test adds
        QTest::addColumn<int>("length");
        // The length column is the six header bytes plus the header's length field, e.g. 0007
        // gives 6 + 7 = 13.
        QTest::newRow("read answer") << hex("000100000007010304000a0014") << 1 << 1 << hex("010304000a0014") << 13;
        QTest::newRow("echo") << hex("12340000000601060010 0001") << 0x1234 << 1 << hex("0106 00100001") << 12;
        QTest::newRow("gateway exception") << hex("0009000000030583 0b") << 9 << 5 << hex("05830b") << 9;
        // The trailing 0003 lies past the 9 bytes that length 0003 covers, so it stays for the
        // next decode.
        QTest::newRow("a second frame behind") << hex("0002000000030183 02 0003") << 2 << 1 << hex("018302") << 9;
    }
    void answersAreFoundAndTurnedIntoRtu()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, transaction);
        QFETCH(int, unit);
        QFETCH(QByteArray, rtu);
        QFETCH(int, length);
        const MbapFrame frame = decodeMbap(span(stream));
        QCOMPARE(frame.status, MbapStatus::Frame);
        QCOMPARE(int(frame.transactionId), transaction);
        QCOMPARE(int(frame.unitId), unit);
        QCOMPARE(int(frame.length), length);
        const QByteArray answer = bytes(rtuFromMbap(frame.unitId, frame.pdu));
        QCOMPARE(answer.left(answer.size() - 2).toHex(), rtu.toHex());
        // A CRC-16/Modbus run over a frame that ends in its own CRC, low byte first, comes out 0.
        QCOMPARE(modbusCrc16(span(answer)), uint16_t(0)); // a valid CRC, low byte first
        // Every cut before its end is the start of the frame, never anything else.
        for (int cut = 0; cut < length; ++cut)
            QCOMPARE(decodeMbap(span(stream.left(cut))).status, MbapStatus::NeedMore);
    }

    void headersThatCannotStartAFrameAreMalformedAtOnce_data()
    {
        QTest::addColumn<QByteArray>("stream");
        // Each row decides from header bytes alone: the protocol field must be 0000 and the length
        // must leave room for unit and function without going past 254.
        QTest::newRow("length 65535") << hex("0001 0000 ffff");
        QTest::newRow("length 255") << hex("0001 0000 00ff 01");
        QTest::newRow("length 1: no function") << hex("0001 0000 0001 01");
        QTest::newRow("length 0") << hex("0001 0000 0000");
        QTest::newRow("protocol not Modbus") << hex("0001 0001");
        // Read as a header, these bytes give protocol 0x0400, so they are refused before any
        // length is looked at.
        QTest::newRow("RTU bytes on a Modbus TCP port") << hex("010304000a0014 b1f4");
    }
    void headersThatCannotStartAFrameAreMalformedAtOnce()
    {
        QFETCH(QByteArray, stream);
        QCOMPARE(decodeMbap(span(stream)).status, MbapStatus::Malformed);
    }

    void theLongestFrameIsTaken()
    {
        // Length 0x00FE = 254 covers unit 01 plus function 03 and 252 zero bytes, a 253-byte PDU
        // in a 260-byte frame.
        QByteArray stream = hex("0001 0000 00fe 01 03");
        stream += QByteArray(252, '\0');
        const MbapFrame frame = decodeMbap(span(stream));
        QCOMPARE(frame.status, MbapStatus::Frame);
        QCOMPARE(frame.pdu.size(), kMaxPduLength);
        QCOMPARE(frame.length, kMaxMbapFrame);
    }

    void gatewayExceptionsAreTheGatewaysOwn_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Only exception answers carrying 0x0A or 0x0B give a code; a module's own exception, a
        // normal answer or a two-byte stub give -1 and an empty text.
        QTest::newRow("target did not respond") << hex("01830b") << 0x0B << QStringLiteral("网关：目标模块无应答");
        QTest::newRow("no path") << hex("01860a") << 0x0A << QStringLiteral("网关：通往目标模块的路径不可用");
        QTest::newRow("module's own exception") << hex("018302") << -1 << QString();
        QTest::newRow("normal answer") << hex("0103020b") << -1 << QString();
        QTest::newRow("cut short") << hex("0183") << -1 << QString();
    }
    void gatewayExceptionsAreTheGatewaysOwn()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(gatewayExceptionCode(span(answer)), code);
        QCOMPARE(QString::fromUtf8(gatewayExceptionText(code)), text);
        // The explanatory words mention the gateway exactly when a gateway code was found.
        QCOMPARE(QString::fromUtf8(gatewayExceptionWords(code)).contains(QLatin1String("the gateway")), code >= 0);
    }
};

QTEST_APPLESS_MAIN(MbapTest)
#include "tst_mbap.moc"
