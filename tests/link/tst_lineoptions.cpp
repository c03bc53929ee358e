// The line, defined once for the three programs: which rates and parity spellings each takes,
// the address range and the wire time. The programs' own messages are their parsers' tests.
#include "link/lineoptions.h"

#include <QtTest>

using namespace velt;
using namespace velt::link;

Q_DECLARE_METATYPE(velt::link::Program)

class LineOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void programsTakeTheirRates_data()
    {
        QTest::addColumn<Program>("program");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("position"); // -1: refused
        QTest::newRow("velt 1200") << Program::Velt << 1200 << 0;
        QTest::newRow("velt 57600") << Program::Velt << 57600 << 7;
        QTest::newRow("velt refuses 115200") << Program::Velt << 115200 << -1;
        QTest::newRow("velt-cli 115200") << Program::Cli << 115200 << 8;
        QTest::newRow("velt-sim 115200") << Program::Sim << 115200 << 8;
        QTest::newRow("velt-cli refuses 9601") << Program::Cli << 9601 << -1;
        QTest::newRow("velt-sim refuses 0") << Program::Sim << 0 << -1;
    }
    void programsTakeTheirRates()
    {
        QFETCH(Program, program);
        QFETCH(int, rate);
        QFETCH(int, position);
        QCOMPARE(baudPositionOfRate(rate, programLine(program).baudPositions).value_or(-1), position);
    }

    void programsSpellParitiesTheirWay_data()
    {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position"); // -1: refused
        QTest::newRow("velt odd") << Program::Velt << "odd" << 1;
        QTest::newRow("velt EVEN") << Program::Velt << "EVEN" << 2;
        QTest::newRow("velt refuses e") << Program::Velt << "e" << -1;
        QTest::newRow("velt-cli N") << Program::Cli << "N" << 0;
        QTest::newRow("velt-cli o") << Program::Cli << "o" << 1;
        QTest::newRow("velt-cli refuses od") << Program::Cli << "od" << -1;
        QTest::newRow("velt-sim none") << Program::Sim << "none" << 0;
        QTest::newRow("velt-sim refuses Odd") << Program::Sim << "Odd" << -1;
        QTest::newRow("velt-sim refuses n") << Program::Sim << "n" << -1;
        QTest::newRow("nobody takes an empty word") << Program::Cli << "" << -1;
    }
    void programsSpellParitiesTheirWay()
    {
        QFETCH(Program, program);
        QFETCH(QString, text);
        QFETCH(int, position);
        QCOMPARE(parityOfName(text.toStdString(), programLine(program).parity).value_or(-1), position);
    }

    void eachProgramNamesItsDevice()
    {
        QCOMPARE(lineOptionOf(Program::Velt, "--com"), LineOption::Device);
        QCOMPARE(lineOptionOf(Program::Cli, "--port"), LineOption::Device);
        QCOMPARE(lineOptionOf(Program::Sim, "--device"), LineOption::Device);
        QVERIFY(!lineOptionOf(Program::Cli, "--device"));
        QVERIFY(!lineOptionOf(Program::Sim, "--port"));
        QCOMPARE(lineOptionOf(Program::Sim, "--baud"), LineOption::Baud);
    }

    void namesAndListsReadAsTheProgramsShowThem()
    {
        QCOMPARE(QString::fromLatin1(parityName(kParityEven)), QStringLiteral("even"));
        QCOMPARE(QString::fromLatin1(parityName(3)), QStringLiteral("unknown"));
        QCOMPARE(QString::fromStdString(rateList(programLine(Program::Velt).baudPositions, ", ")),
                 QStringLiteral("1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600"));
        QVERIFY(!isModuleAddress(0));
        QVERIFY(isModuleAddress(1) && isModuleAddress(247));
        QVERIFY(!isModuleAddress(248));
    }

    void wireTimeCountsStartDataParityAndStopBits()
    {
        // 8 bytes at 9600 baud: 80 bits without parity, 88 with it.
        QCOMPARE(wireTimeMs(8, 9600, false), 80 * 1000.0 / 9600);
        QCOMPARE(wireTimeMs(8, 9600, true), 88 * 1000.0 / 9600);
        QCOMPARE(wireTimeMs(8, 0, true), 0.0);
    }
};

QTEST_GUILESS_MAIN(LineOptionsTest)
#include "tst_lineoptions.moc"
