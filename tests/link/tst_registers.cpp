// The register map: communication word both ways, display texts, model text, mirror defaults.
#include "link/registers.h"

#include <QtTest>

using namespace velt;
using namespace velt::link;

namespace {

// Baud positions as the lists show them; -1 stands for "no selection".
std::optional<int> baudPosition(int position)
{
    // Any negative position becomes "no selection", not only -1.
    return position < 0 ? std::nullopt : std::optional<int>(position);
}

// fromStdString decodes UTF-8, which the Chinese texts below rely on.
QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// Each slot with a matching _data slot runs once per row of its table.
class RegistersTest : public QObject {
    Q_OBJECT
private slots:
    void commWordIsEncoded_data();
    void commWordIsEncoded();
    void commWordIsDecoded_data();
    void commWordIsDecoded();
    void commWordSurvivesTheRoundTrip();

    void temperatureText_data();
    void temperatureText();
    void analogText_data();
    void analogText();
    void temperatureMarks_data();
    void temperatureMarks();
    void analogMarks_data();
    void analogMarks();
    void rowLabels_data();
    void rowLabels();
    void trafficAndLegendTexts();
    void modelText_data();
    void modelText();

    void baudPositionsGiveTheirRates();
};

void RegistersTest::commWordIsEncoded_data()
{
    QTest::addColumn<int>("address");
    // Positions 0 to 8 stand for 1200 to 115200 baud, in the order baudPositionsGiveTheirRates
    // checks.
    QTest::addColumn<int>("baud");   // position, -1 = none
    QTest::addColumn<int>("parity"); // position 0..2
    QTest::addColumn<bool>("restart");
    QTest::addColumn<int>("currentWord");
    QTest::addColumn<int>("currentHundreds");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("hundreds");

    // The word is address << 8 | code, so address 1 with code 7 gives 0x0107. Register 17 carries
    // the rate in hundreds: 57600 / 100 = 576. When a baud position is given, the current word and
    // hundreds are not used.
    QTest::newRow("address 1 at 57600") << 1 << 7 << 0 << false << 256 << 96 << 0x0107 << 576;
    // 247·256 + 1 = 0xF701. Position 0 gives code 1, and 1200 / 100 gives 12.
    QTest::newRow("address 247 at 1200") << 247 << 0 << 0 << false << 256 << 96 << 247 * 256 + 1 << 12;
    QTest::newRow("9600 is code 4") << 1 << 3 << 0 << false << 0 << 0 << 0x0104 << 96;
    QTest::newRow("14400 is code 5") << 1 << 4 << 0 << false << 0 << 0 << 0x0105 << 144;
    QTest::newRow("19200 is code 6") << 1 << 5 << 0 << false << 0 << 0 << 0x0106 << 192;
    // Positions 6, 7 and 8 all use code 7; only the hundreds (384, 576, 1152) tell them apart.
    QTest::newRow("38400 is code 7 with 384") << 1 << 6 << 0 << false << 0 << 0 << 0x0107 << 384;
    QTest::newRow("115200 is code 7 with 1152") << 1 << 8 << 0 << false << 0 << 0 << 0x0107 << 1152;
    // Odd parity sets bit 3: 0x0104 | 0x08 = 0x010C. Even parity sets bit 4 (0x0114), and restart
    // sets bit 6 (0x0144).
    QTest::newRow("odd parity") << 1 << 3 << 1 << false << 0 << 0 << 0x010C << 96;
    QTest::newRow("even parity") << 1 << 3 << 2 << false << 0 << 0 << 0x0114 << 96;
    QTest::newRow("restart") << 1 << 3 << 0 << true << 0 << 0 << 0x0144 << 96;
    // 0x0552 is address 5 plus 0x40 (restart), 0x10 (even parity) and 0x02 (position 1's code).
    // The hundreds value is 2400 / 100 = 24.
    QTest::newRow("restart and even") << 5 << 1 << 2 << true << 0 << 0 << 0x0552 << 24;
    // No baud selection: the old word keeps its address and code, register 17 its value, and
    // restart and parity bits are added to it.
    QTest::newRow("no baud position") << 9 << -1 << 2 << true << 0x0307 << 1152 << 0x0357 << 1152;
    QTest::newRow("no baud position, nothing to add") << 9 << -1 << 0 << false << 0x0307 << 1152 << 0x0307 << 1152;
}

void RegistersTest::commWordIsEncoded()
{
    QFETCH(int, address);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(bool, restart);
    QFETCH(int, currentWord);
    QFETCH(int, currentHundreds);
    QFETCH(int, word);
    QFETCH(int, hundreds);

    // baudPosition turns -1 into "no selection".
    const CommWordOut out = encodeCommWord(address, baudPosition(baud), parity, restart,
                                           static_cast<uint16_t>(currentWord), static_cast<uint16_t>(currentHundreds));
    QCOMPARE(out.word, uint16_t(word));
    QCOMPARE(out.baudHundreds, uint16_t(hundreds));
}

void RegistersTest::commWordIsDecoded_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("hundreds");
    QTest::addColumn<int>("currentBaud");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<bool>("restart");

    // 0x0100 holds address 1 and code 0, which decodes to position 3, 9600 baud.
    QTest::newRow("default word 256") << 256 << 96 << 0 << 1 << 3 << 0 << false;
    // Codes 0 and 4 both decode to position 3.
    QTest::newRow("code 0 is 9600") << 0x0500 << 0 << 6 << 5 << 3 << 0 << false;
    QTest::newRow("code 4 is 9600") << 0x0504 << 0 << 6 << 5 << 3 << 0 << false;
    QTest::newRow("code 1 is 1200") << 0xF701 << 0 << 3 << 247 << 0 << 0 << false;
    QTest::newRow("code 5 is 14400") << 0x0105 << 0 << 3 << 1 << 4 << 0 << false;
    QTest::newRow("code 6 is 19200") << 0x0106 << 0 << 3 << 1 << 5 << 0 << false;
    QTest::newRow("code 7 with 384") << 0x0107 << 384 << 3 << 1 << 6 << 0 << false;
    QTest::newRow("code 7 with 576") << 0x0107 << 576 << 3 << 1 << 7 << 0 << false;
    QTest::newRow("code 7 with 1152 is position 8") << 0x0107 << 1152 << 3 << 1 << 8 << 0 << false;
    // 100 matches none of the code-7 rates, so the position passed in as the current selection (5)
    // is kept.
    QTest::newRow("code 7 with 100 keeps the selection") << 0x0107 << 100 << 5 << 1 << 5 << 0 << false;
    // With code 7, the hundreds decide: 12 matches 1200, which is position 0.
    QTest::newRow("code 7 with 12") << 0x0107 << 12 << 5 << 1 << 0 << 0 << false;
    QTest::newRow("bit 3: odd") << 0x0108 << 0 << 3 << 1 << 3 << 1 << false;
    QTest::newRow("bit 4: even") << 0x0110 << 0 << 3 << 1 << 3 << 2 << false;
    // Both parity bits set give position 3, which lies beyond the three list entries 0 to 2.
    QTest::newRow("bits 4 and 3: no such entry") << 0x0118 << 0 << 3 << 1 << 3 << 3 << false;
    QTest::newRow("bit 6: restart") << 0x0144 << 0 << 3 << 1 << 3 << 0 << true;
    // Either bit 6 or bit 7, or both, means restart.
    QTest::newRow("bit 7: restart") << 0x0184 << 0 << 3 << 1 << 3 << 0 << true;
    QTest::newRow("bits 7 and 6: restart") << 0x01C4 << 0 << 3 << 1 << 3 << 0 << true;
    // 0x20 sets bit 5, which leaves every field unchanged.
    QTest::newRow("bit 5 is not used") << 0x0124 << 0 << 3 << 1 << 3 << 0 << false;
}

void RegistersTest::commWordIsDecoded()
{
    QFETCH(int, word);
    QFETCH(int, hundreds);
    QFETCH(int, currentBaud);
    QFETCH(int, address);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(bool, restart);

    // currentBaud is only consulted when the word and the hundreds do not settle the rate.
    const CommWordIn in = decodeCommWord(static_cast<uint16_t>(word), static_cast<uint16_t>(hundreds), currentBaud);
    QCOMPARE(in.address, address);
    QCOMPARE(in.baudPosition, baud);
    QCOMPARE(in.parityPosition, parity);
    QCOMPARE(in.restart, restart);
}

void RegistersTest::commWordSurvivesTheRoundTrip()
{
    // What the settings window writes, it reads back the same: parity and restart bits agree.
    for (int address : {1, 2, 128, 247}) {
        for (int baud = 0; baud < kBaudPositions; ++baud) {
            for (int parity = 0; parity <= 2; ++parity) {
                for (bool restart : {false, true}) {
                    // The current word and hundreds are ignored because a position is always
                    // given. For positions 6 to 8 the loop also checks that the hundreds lead back
                    // to the same position.
                    const CommWordOut out = encodeCommWord(address, baud, parity, restart, 256, 96);
                    const CommWordIn in = decodeCommWord(out.word, out.baudHundreds, 0);
                    // Names the failing combination in the failure message.
                    const QByteArray where = QStringLiteral("address %1 baud %2 parity %3 restart %4")
                                                 .arg(address).arg(baud).arg(parity).arg(restart).toUtf8();
                    QVERIFY2(in.address == address, where.constData());
                    QVERIFY2(in.baudPosition == baud, where.constData());
                    QVERIFY2(in.parityPosition == parity, where.constData());
                    QVERIFY2(in.restart == restart, where.constData());
                }
            }
        }
    }
}

void RegistersTest::temperatureText_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    // Raw values are tenths, shown with one decimal and a trailing space: 253 becomes "25.3 ".
    QTest::newRow("25.3") << 253 << "25.3 ";
    QTest::newRow("-5.5") << -55 << "-5.5 ";
    QTest::newRow("-10.0") << -100 << "-10.0 ";
    QTest::newRow("default warning 25.0") << 250 << "25.0 ";
    QTest::newRow("zero") << 0 << "0.0 ";
    // The most negative int16_t still prints in full: -32768 becomes "-3276.8 ".
    QTest::newRow("lowest") << -32768 << "-3276.8 ";
}

void RegistersTest::temperatureText()
{
    QFETCH(int, raw);
    QFETCH(QString, text);
    QCOMPARE(qs(formatTemperature(static_cast<int16_t>(raw))), text);
}

void RegistersTest::analogText_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    // Raw values are thousandths, shown with three decimals: -15 becomes "-0.015 ".
    QTest::newRow("-0.015") << -15 << "-0.015 ";
    QTest::newRow("0.250") << 250 << "0.250 ";
    QTest::newRow("-32.768") << -32768 << "-32.768 ";
    QTest::newRow("32.767") << 32767 << "32.767 ";
    QTest::newRow("20 mA upper limit") << 20000 << "20.000 ";
}

void RegistersTest::analogText()
{
    QFETCH(int, raw);
    QFETCH(QString, text);
    QCOMPARE(qs(formatAnalog(static_cast<int16_t>(raw))), text);
}

void RegistersTest::temperatureMarks_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("high");
    QTest::addColumn<QString>("mark");
    // The marks keep their columns: "*" follows one space, and "H" sits in the fifth column
    // whether or not "*" is shown. With neither mark, the result is a single space.
    QTest::newRow("enabled") << true << false << " *";
    QTest::newRow("high only") << false << true << "    H";
    QTest::newRow("enabled and high") << true << true << " *  H";
    QTest::newRow("neither") << false << false << " ";
}

void RegistersTest::temperatureMarks()
{
    QFETCH(bool, enabled);
    QFETCH(bool, high);
    QFETCH(QString, mark);
    QCOMPARE(qs(temperatureMark(enabled, high)), mark);
}

void RegistersTest::analogMarks_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("inAlarm");
    QTest::addColumn<bool>("low");
    QTest::addColumn<QString>("mark");
    // L or H appears only while in alarm. The low flag alone, without an alarm, shows nothing.
    QTest::newRow("enabled, low alarm") << true << true << true << "* L";
    QTest::newRow("enabled, high alarm") << true << true << false << "* H";
    QTest::newRow("enabled, no alarm, low bit set") << true << false << true << "*";
    QTest::newRow("enabled, no alarm") << true << false << false << "*";
    QTest::newRow("low alarm only") << false << true << true << "  L";
    QTest::newRow("high alarm only") << false << true << false << "  H";
    QTest::newRow("nothing, low bit set") << false << false << true << " ";
    QTest::newRow("nothing") << false << false << false << " ";
}

void RegistersTest::analogMarks()
{
    QFETCH(bool, enabled);
    QFETCH(bool, inAlarm);
    QFETCH(bool, low);
    QFETCH(QString, mark);
    QCOMPARE(qs(analogMark(enabled, inAlarm, low)), mark);
}

void RegistersTest::rowLabels_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QString>("label");
    // The channel is right-aligned in two columns, followed by two spaces and the register in hex.
    // These labels show temperature(n) = 0x1F + n and analogValue(n) = 0x2F + n.
    QTest::newRow("first temperature row, left") << 1 << int(reg::temperature(1)) << " 1  (0x20)";
    QTest::newRow("first temperature row, right") << 9 << int(reg::temperature(9)) << " 9  (0x28)";
    QTest::newRow("last temperature row, left") << 8 << int(reg::temperature(8)) << " 8  (0x27)";
    QTest::newRow("last temperature row, right") << 16 << int(reg::temperature(16)) << "16  (0x2F)";
    QTest::newRow("first analog row") << 1 << int(reg::analogValue(1)) << " 1  (0x30)";
    QTest::newRow("last analog row") << 8 << int(reg::analogValue(8)) << " 8  (0x37)";
}

void RegistersTest::rowLabels()
{
    QFETCH(int, channel);
    QFETCH(int, reg);
    QFETCH(QString, label);
    QCOMPARE(qs(rowLabel(channel, reg)), label);
}

void RegistersTest::trafficAndLegendTexts()
{
    // The first two counts are left-aligned in six columns and followed by a space; the third
    // fills six columns with no trailing space. Lines are joined by CR LF. A longer number is not
    // cut: 1234567 takes seven columns.
    QCOMPARE(qs(trafficText(0, 0, 0)), QStringLiteral("发送:0      \r\n收到:0      \r\n超时:0     "));
    QCOMPARE(qs(trafficText(12, 9, 999999)), QStringLiteral("发送:12     \r\n收到:9      \r\n超时:999999"));
    QCOMPARE(qs(trafficText(1234567, 0, 0)), QStringLiteral("发送:1234567 \r\n收到:0      \r\n超时:0     "));

    // With no warning value, the legend ends in a fixed phrase. With a value, it ends in
    // formatTemperature's text followed by ℃: 250 becomes "25.0 ℃".
    QCOMPARE(qs(legendText(std::nullopt)), QStringLiteral("温度刻度0.1℃     *代表报警使能     H代表超过报警温度"));
    QCOMPARE(qs(legendText(int16_t(250))), QStringLiteral("温度刻度0.1℃     *代表报警使能     H代表超过25.0 ℃"));
    QCOMPARE(qs(legendText(int16_t(-55))), QStringLiteral("温度刻度0.1℃     *代表报警使能     H代表超过-5.5 ℃"));
}

void RegistersTest::modelText_data()
{
    using Regs = std::array<uint16_t, 7>;
    QTest::addColumn<QList<int>>("regs");
    QTest::addColumn<QString>("text");

    const auto row = [](const Regs& r) { return QList<int>(r.begin(), r.end()); };
    // Seven registers give 14 bytes, each register high byte first. The text ends at the first
    // zero byte or after all 14 bytes.
    QTest::newRow("ABC then a zero byte") << row({0x4142, 0x4300, 0x4445, 0, 0, 0, 0}) << "ABC";
    QTest::newRow("14 bytes without a zero") << row({0x4142, 0x4344, 0x4546, 0x4748, 0x494A, 0x4B4C, 0x4D4E})
                                             << "ABCDEFGHIJKLMN";
    // A zero high byte in the first register ends the text before it starts.
    QTest::newRow("zero in the high byte first") << row({0x0041, 0x4243, 0, 0, 0, 0, 0}) << "";
    // 0x0058 has a zero high byte, so only the four bytes of the first two registers make up the
    // text.
    QTest::newRow("text stops at the first zero") << row({0x5456, 0x2D31, 0x0058, 0x5959, 0, 0, 0}) << "TV-1";
    QTest::newRow("a byte above 0x7F is one character") << row({0x41B0, 0x4300, 0, 0, 0, 0, 0})
                                                        << QStringLiteral("A\u00B0C");
}

void RegistersTest::modelText()
{
    QFETCH(QList<int>, regs);
    QFETCH(QString, text);
    std::array<uint16_t, 7> values{};
    for (int i = 0; i < 7; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<uint16_t>(regs[i]);
    const QString shown = QString::fromUtf8(velt::link::modelText(values));
    QCOMPARE(shown, text);
    // The text can never exceed 14 characters, one per byte.
    QVERIFY(shown.size() <= 14);
    // modelLine puts a prefix before the text and appends "-", the number, and CR LF.
    QCOMPARE(qs(modelLine(velt::link::modelText(values), 7)), QStringLiteral("型号:") + text + QStringLiteral("-7\r\n"));
}

void RegistersTest::baudPositionsGiveTheirRates()
{
    const int rates[] = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};
    // Positions 0 to 8 map to the nine rates in list order.
    for (int p = 0; p < 9; ++p)
        QCOMPARE(baudRateOfPosition(p), rates[p]);
    // Positions outside 0 to 8 give 0.
    QCOMPARE(baudRateOfPosition(-1), 0);
    QCOMPARE(baudRateOfPosition(9), 0);
}

QTEST_GUILESS_MAIN(RegistersTest)
#include "tst_registers.moc"
