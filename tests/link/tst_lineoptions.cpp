// The line, defined once for the three programs: which rates and parity spellings each takes,
// the address range and the wire time. The programs' own messages are their parsers' tests.
#include "link/lineoptions.h"

#include "link/addresslist.h"

#include <QtTest>

using namespace velt;
using namespace velt::link;

// Lets Program serve as a QTest column type, so the data tables can add it with addColumn and the
// tests can read it back with QFETCH.
Q_DECLARE_METATYPE(velt::link::Program)

class LineOptionsTest : public QObject {
    Q_OBJECT
private slots:
    // Position is the rate's index in the program's own list of rates. velt lists 1200 to 57600,
    // eight rates at 0 to 7. velt-cli and velt-sim place 115200 at 8.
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
        // baudPositionOfRate gives an empty optional for a refused rate, and value_or(-1) turns
        // that into the -1 the table uses.
        QCOMPARE(baudPositionOfRate(rate, programLine(program).baudPositions).value_or(-1), position);
    }

    // Positions run 0 none, 1 odd, 2 even. velt takes whole words in any case but no letters.
    // velt-cli takes letters. velt-sim takes only lowercase whole words, so it refuses both "Odd"
    // and "n".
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
        // parityOfName takes a std::string and the program's own parity spellings, and gives an
        // empty optional for a spelling it refuses.
        QCOMPARE(parityOfName(text.toStdString(), programLine(program).parity).value_or(-1), position);
    }

    // Each program has its own name for the device option. A name that belongs to another program
    // gives an empty result, not Device.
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
        // Only positions 0 to 2 have names, so 3 reads "unknown".
        QCOMPARE(QString::fromLatin1(parityName(3)), QStringLiteral("unknown"));
        QCOMPARE(QString::fromStdString(rateList(programLine(Program::Velt).baudPositions, ", ")),
                 QStringLiteral("1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600"));
        // Module addresses run from 1 to 247. Both ends are checked along with the value just
        // outside each.
        QVERIFY(!isModuleAddress(0));
        QVERIFY(isModuleAddress(1) && isModuleAddress(247));
        QVERIFY(!isModuleAddress(248));
    }

    // Option and fault are held as ints so one column covers every enum value. The expected value
    // is compared as text: the rate, the parity position, or the formatted address list.
    void programsReadLineValuesTheirWay_data()
    {
        QTest::addColumn<Program>("program");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("value"); // the addresses as a list, the rate, or the parity position
        using F = LineValue::Fault;
        const int baud = int(LineOption::Baud), parity = int(LineOption::Parity), address = int(LineOption::Address);
        QTest::newRow("velt rate with blanks") << Program::Velt << baud << " 19200 " << int(F::None) << "19200";
        QTest::newRow("velt refuses a hex rate") << Program::Velt << baud << "0x2580" << int(F::Rate) << "";
        QTest::newRow("velt-cli hex rate") << Program::Cli << baud << "0x2580" << int(F::None) << "9600";
        QTest::newRow("velt-sim refuses blanks") << Program::Sim << baud << " 9600" << int(F::Rate) << "";
        QTest::newRow("velt-sim refuses a plus") << Program::Sim << baud << "+9600" << int(F::Rate) << "";
        QTest::newRow("velt-cli refuses 0x-1") << Program::Cli << address << "0x-1" << int(F::Address) << "";
        QTest::newRow("velt-cli refuses 12abc") << Program::Cli << baud << "12abc" << int(F::Rate) << "";
        QTest::newRow("velt-cli parity letter") << Program::Cli << parity << "e" << int(F::None) << "2";
        QTest::newRow("velt-sim parity case") << Program::Sim << parity << "EVEN" << int(F::Parity) << "";
        QTest::newRow("velt one address") << Program::Velt << address << "+7" << int(F::None) << "7";
        QTest::newRow("velt address 0") << Program::Velt << address << "0" << int(F::Address) << "";
        QTest::newRow("velt list") << Program::Velt << address << "1,2,5-8" << int(F::None) << "1,2,5-8";
        QTest::newRow("velt range") << Program::Velt << address << "3-4" << int(F::None) << "3,4";
        QTest::newRow("velt backward range") << Program::Velt << address << "4-3" << int(F::AddressList) << "";
        QTest::newRow("velt-cli hex address") << Program::Cli << address << "0x0F" << int(F::None) << "15";
        QTest::newRow("velt-cli address 248") << Program::Cli << address << "248" << int(F::Address) << "";
        QTest::newRow("velt-cli twice") << Program::Cli << address << "1,1" << int(F::AddressList) << "";
        QTest::newRow("velt-sim hex address") << Program::Sim << address << "0x05" << int(F::None) << "5";
        QTest::newRow("velt-sim hex beyond 247") << Program::Sim << address << "0xF8" << int(F::Address) << "";
        // velt-sim reads one decimal address as a list of one, so its reason is the list's.
        QTest::newRow("velt-sim address 0") << Program::Sim << address << "0" << int(F::AddressList) << "";
        QTest::newRow("velt-sim one address") << Program::Sim << address << "9" << int(F::None) << "9";
    }
    void programsReadLineValuesTheirWay()
    {
        QFETCH(Program, program);
        QFETCH(int, option);
        QFETCH(QString, text);
        QFETCH(int, fault);
        QFETCH(QString, value);
        // readLineValue applies the program's own rules, such as hex, blanks or a leading plus. It
        // returns a fault together with whichever parsed field fits the option.
        const LineValue v = readLineValue(program, LineOption(option), text.toStdString());
        QCOMPARE(int(v.fault), fault);
        // A fault in the address list must come with a reason in why. Other faults are checked
        // only by their kind.
        if (fault == int(LineValue::Fault::AddressList))
            QVERIFY(!v.why.empty());
        // A failed read has no parsed value to compare, so the row ends after its fault.
        if (!v.ok())
            return;
        switch (LineOption(option)) {
        case LineOption::Baud:
            QCOMPARE(QString::number(v.baud), value);
            // The reported position must be the rate's index in the shared kBaudPositions table,
            // not in the program's own list.
            QCOMPARE(v.baudPosition, baudPositionOfRate(v.baud, kBaudPositions).value_or(-2));
            break;
        case LineOption::Parity: QCOMPARE(QString::number(v.parity), value); break;
        case LineOption::Address: QCOMPARE(QString::fromStdString(formatAddressList(v.addresses)), value); break;
        // A device path is not parsed, so there is nothing more to compare.
        case LineOption::Device: break;
        }
    }

    void helpListsEveryLineOptionOfTheProgram_data()
    {
        QTest::addColumn<Program>("program");
        QTest::newRow("velt") << Program::Velt;
        QTest::newRow("velt-cli") << Program::Cli;
        QTest::newRow("velt-sim") << Program::Sim;
    }
    void helpListsEveryLineOptionOfTheProgram()
    {
        QFETCH(Program, program);
        // The help is laid out with its text at column 24, and every line below is checked against
        // that column.
        const QString help = QString::fromStdString(lineOptionsHelp(program, 24));
        qsizetype entries = 0;
        // Each of this program's entries must appear as "  NAME VALUE" followed by a space or a
        // line end. This rules out a match on a longer name that shares the same start.
        for (const LineOptionEntry& entry : kLineOptions) {
            if (entry.program != program)
                continue;
            ++entries;
            const QString head = QStringLiteral("  %1 %2").arg(QLatin1String(entry.name), QLatin1String(entry.value));
            QVERIFY2(help.contains(head + QLatin1Char(' ')) || help.contains(head + QLatin1Char('\n')), qPrintable(head));
        }
        // Every entry after the first begins after "\n  --", so three entries give two separators.
        // Any extra entry, such as another program's option, would break the count.
        QCOMPARE(help.count(QLatin1String("\n  --")) + 1, entries); // and no other program's
        // A brace may appear only where the help also contains the literal "{n-1}".
        QVERIFY2(!help.contains(QLatin1Char('{')) || help.contains(QLatin1String("{n-1}")), qPrintable(help));
        // The rates shown are the ones the program takes.
        QVERIFY(help.contains(QString::fromStdString(rateList(programLine(program).baudPositions, " "))));
        // Matches the rate table above: only velt refuses 115200, so only its help leaves that
        // rate out.
        QCOMPARE(help.contains(QLatin1String("115200")), program != Program::Velt);
        // Every line's text starts at the column.
        for (const QString& line : help.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // A non-empty line is either an option head starting "  --" or a continuation indented
            // by 24 spaces.
            QVERIFY2(line.startsWith(QLatin1String("  --")) || line.startsWith(QString(24, QLatin1Char(' '))), qPrintable(line));
            // When a head line runs past the column, index 23 must be a blank and index 24 must
            // not be. This means the text starts exactly at column 24.
            if (line.startsWith(QLatin1String("  --")) && line.size() > 24)
                QVERIFY2(line.at(23) == QLatin1Char(' ') && line.at(24) != QLatin1Char(' '), qPrintable(line));
        }
    }

    void devicesThatMayBeEndpointsSaySo()
    {
        // velt's and velt-cli's devices may be gateways; velt-sim serves them with its own --listen.
        for (const Program program : {Program::Velt, Program::Cli}) {
            // Here the column is 22. Both velt and velt-cli must show the network forms of a
            // device and say that rate and parity do not apply to them.
            const QString help = QString::fromStdString(lineOptionHelp(program, LineOption::Device, 22));
            for (const char* shown : {"tcp://HOST[:PORT]", "rtu+tcp://HOST:PORT", "[fe80::1%eth0]", "rate and parity do not apply"})
                QVERIFY2(help.contains(QLatin1String(shown)), shown);
        }
        QVERIFY(!QString::fromStdString(lineOptionHelp(Program::Sim, LineOption::Device, 22)).contains(QLatin1String("tcp://")));
        QVERIFY(lineOptionHelp(Program::Sim, LineOption::Device, 22).starts_with("  --device PATH"));
    }

    // Each byte takes 10 bits without parity (start, 8 data, stop) and 11 with it, so 8 bytes at
    // 9600 take 80/9600 s, about 8.33 ms.
    void wireTimeCountsStartDataParityAndStopBits()
    {
        // 8 bytes at 9600 baud: 80 bits without parity, 88 with it.
        QCOMPARE(wireTimeMs(8, 9600, false), 80 * 1000.0 / 9600);
        QCOMPARE(wireTimeMs(8, 9600, true), 88 * 1000.0 / 9600);
        // A rate of 0 gives 0 ms.
        QCOMPARE(wireTimeMs(8, 0, true), 0.0);
    }
};

// Builds a main that runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(LineOptionsTest)
#include "tst_lineoptions.moc"
