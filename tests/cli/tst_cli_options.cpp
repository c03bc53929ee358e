// velt-cli's command line: what each accepted form means and what each mistake says.
#include "cli/commandline.h"
#include "link/serialport.h"
#include "monitor/sharedstate.h"

#include <QTest>

using namespace velt::cli;

// The tests call parseOptions, resolvePort, commandHelp, commandName and usageText directly, with
// no port or module involved, and check each field the parser fills or the error text and exit
// code it gives.
class CliOptionsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls cleanup after each test function, so the monitor's shared state is reset
    // before the next one starts.
    void cleanup() { velt::monitor::resetSharedState(); }

    void defaultsAreVeltsMainWindowDefaults()
    {
        const ParseResult r = parseOptions({QStringLiteral("read")});
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.options.command, Command::Read);
        QCOMPARE(r.options.portText, QStringLiteral("COM1"));
        QCOMPARE(r.options.device, velt::link::deviceForPort(1));
        QCOMPARE(r.options.baud, 9600);
        // Position 3 goes with 9600 baud here, as position 5 goes with 19200 below.
        QCOMPARE(r.options.baudPosition, 3);
        QCOMPARE(r.options.parityPosition, 0);
        QCOMPARE(r.options.address, 1);
        QCOMPARE(r.options.intervalMs, 300);
        QCOMPARE(r.options.count, 0);
    }

    void lineOptionsAnywhere()
    {
        // Line options come before the command, between it and its arguments and after them, in
        // both "--name value" and "--name=value" forms; 0x10 is read as hexadecimal, giving
        // address 16.
        const ParseResult r = parseOptions(QStringLiteral("--port /dev/pts/7 relay --baud 19200 2 --parity=even on --address 0x10")
                                               .split(QLatin1Char(' ')));
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.options.command, Command::Relay);
        QCOMPARE(r.options.device, QStringLiteral("/dev/pts/7"));
        QCOMPARE(r.options.baud, 19200);
        QCOMPARE(r.options.baudPosition, 5);
        QCOMPARE(r.options.parityPosition, 2);
        QCOMPARE(r.options.address, 16);
        QCOMPARE(r.options.relay, 2);
        QCOMPARE(r.options.relayOn, true);
    }

    void portForms_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("device");
        QTest::newRow("COM3 as velt maps it") << "COM3" << velt::link::deviceForPort(3);
        QTest::newRow("lower case") << "com2" << velt::link::deviceForPort(2);
        // One to three digits after COM map through deviceForPort, from 1 up to 256; case and
        // leading zeros do not matter, so Com007 is port 7.
        QTest::newRow("the last COM") << "COM256" << velt::link::deviceForPort(256);
        QTest::newRow("leading zeros") << "Com007" << velt::link::deviceForPort(7);
        // A COM name with four digits, no digits or other characters is not a COM number and is
        // kept as a device path.
        QTest::newRow("four digits: a path") << "COM1234" << "COM1234";
        QTest::newRow("no digits: a path") << "COM" << "COM";
        QTest::newRow("not only digits: a path") << "COM3a" << "COM3a";
        // Surrounding blanks are trimmed before matching; with the "COMn=PATH" form, the path
        // after '=' becomes the device.
        QTest::newRow("blanks around") << "  COM4 " << velt::link::deviceForPort(4);
        QTest::newRow("mapping") << "COM1=/dev/ttyUSB0" << "/dev/ttyUSB0";
        QTest::newRow("device path") << "/dev/serial/by-id/usb-x" << "/dev/serial/by-id/usb-x";
    }
    void portForms()
    {
        QFETCH(QString, port);
        QFETCH(QString, device);
        // scan is used because it needs nothing beyond --port.
        const ParseResult r = parseOptions({QStringLiteral("--port"), port, QStringLiteral("scan")});
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.options.device, device);
    }

    void comOutOfRangeNamesNoPort_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("COM0") << "COM0";
        QTest::newRow("COM257") << "COM257";
        // COM000 reads as 0, so leading zeros do not bring it into the range 1 to 256; resolvePort
        // gives an empty device, and the parser reports an error.
        QTest::newRow("COM000") << "COM000";
    }
    void comOutOfRangeNamesNoPort()
    {
        QFETCH(QString, port);
        QVERIFY(resolvePort(port).isEmpty());
        QVERIFY(!parseOptions({QStringLiteral("--port"), port, QStringLiteral("scan")}).error.isEmpty());
    }

    void commands_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("command");
        QTest::newRow("read") << "read" << int(Command::Read);
        QTest::newRow("monitor csv") << "monitor --csv --interval 1000 --count 5" << int(Command::Monitor);
        QTest::newRow("dump") << "dump" << int(Command::Dump);
        QTest::newRow("restore") << "restore backup.json --yes --include-comm" << int(Command::Restore);
        // "-5" after set is taken as a value, not as an option.
        QTest::newRow("set negative") << "set 13 -5" << int(Command::Set);
        QTest::newRow("get") << "get 32 16 --hex" << int(Command::Get);
        QTest::newRow("dump into a file") << "dump -o module.json" << int(Command::Dump);
        QTest::newRow("relay") << "relay 3 off" << int(Command::Relay);
        QTest::newRow("scan") << "scan --all-rates --from 3 --to 9" << int(Command::Scan);
    }
    void commands()
    {
        QFETCH(QString, line);
        QFETCH(int, command);
        // The line is split on single spaces only, so no argument in these rows holds a blank.
        const ParseResult r = parseOptions(line.split(QLatin1Char(' ')));
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(int(r.options.command), command);
    }

    void commandArgumentsLand()
    {
        ParseResult r = parseOptions(QStringLiteral("monitor --json --interval 1000 --count 5").split(QLatin1Char(' ')));
        QCOMPARE(r.options.format, OutputFormat::Json);
        QCOMPARE(r.options.intervalMs, 1000);
        QCOMPARE(r.options.count, 5);
        QVERIFY(!r.options.alarmsOnly);
        r = parseOptions(QStringLiteral("monitor --alarms --csv").split(QLatin1Char(' ')));
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QVERIFY(r.options.alarmsOnly);
        QCOMPARE(r.options.format, OutputFormat::Csv);
        r = parseOptions(QStringLiteral("restore b.json --yes").split(QLatin1Char(' ')));
        QCOMPARE(r.options.file, QStringLiteral("b.json"));
        QVERIFY(r.options.yes);
        QVERIFY(!r.options.includeComm);
        r = parseOptions(QStringLiteral("set 0x0D -5").split(QLatin1Char(' ')));
        QCOMPARE(r.options.reg, 13);
        // -5 becomes 0x10000 - 5 = 65531 = 0xFFFB for the register, while typedValue keeps -5; a
        // decimal value leaves valueHex false.
        QCOMPARE(r.options.value, 0xFFFB); // two's complement
        QVERIFY(!r.options.valueHex);
        QCOMPARE(r.options.typedValue, -5LL);
        r = parseOptions(QStringLiteral("set 13 0xFFCE").split(QLatin1Char(' ')));
        // A 0x value sets valueHex and is kept as written: 0xFFCE = 65486.
        QVERIFY(r.options.valueHex);
        QCOMPARE(r.options.value, 0xFFCE);
        r = parseOptions(QStringLiteral("get 100 6 --hex").split(QLatin1Char(' ')));
        QCOMPARE(r.options.reg, 100);
        // Registers 100 to 105 are read, ending at the last register that the "0 to 105" errors
        // below allow.
        QCOMPARE(r.options.regCount, 6);
        QVERIFY(r.options.hex);
        r = parseOptions(QStringLiteral("dump --output=a.json").split(QLatin1Char(' ')));
        QCOMPARE(r.options.outputFile, QStringLiteral("a.json"));
        r = parseOptions(QStringLiteral("scan --all-rates --from 3 --to 9").split(QLatin1Char(' ')));
        QVERIFY(r.options.allRates);
        QCOMPARE(r.options.firstAddress, 3);
        QCOMPARE(r.options.lastAddress, 9);
        // Without --patient and --first, both flags stay false.
        QVERIFY(!r.options.patient);
        QVERIFY(!r.options.stopAtFirst);
        r = parseOptions(QStringLiteral("scan --patient --first").split(QLatin1Char(' ')));
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QVERIFY(r.options.patient);
        QVERIFY(r.options.stopAtFirst);
        // Scan's own flags belong to scan.
        QVERIFY(!parseOptions(QStringLiteral("read --first").split(QLatin1Char(' '))).error.isEmpty());
    }

    void mqttDefaultsAndTopic()
    {
        ParseResult r = parseOptions(QStringLiteral("--port /dev/ttyUSB1 --address 7 monitor --mqtt broker.local").split(QLatin1Char(' ')));
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.options.mqttHost, QStringLiteral("broker.local"));
        // Without ":PORT" the MQTT port defaults to 1883.
        QCOMPARE(r.options.mqttPort, 1883);
        // The default prefix is "velt/", then the device name without "/dev/", then the address:
        // /dev/ttyUSB1 and 7 give "velt/ttyUSB1/7".
        QCOMPARE(r.options.topicPrefix, QStringLiteral("velt/ttyUSB1/7"));
        r = parseOptions(QStringLiteral("monitor --mqtt 127.0.0.1:18830 --topic plant/line4/").split(QLatin1Char(' ')));
        QCOMPARE(r.options.mqttPort, 18830);
        // The trailing slash of "plant/line4/" is dropped from the prefix.
        QCOMPARE(r.options.topicPrefix, QStringLiteral("plant/line4"));
    }

    void helpAndVersion_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("command");
        // --help alone leaves Command::None; with a command, in either order or with "help NAME",
        // the command is kept; "set --help" shows help even though set's register and value are
        // missing.
        QTest::newRow("--help") << "--help" << int(Command::None);
        QTest::newRow("command --help") << "relay --help" << int(Command::Relay);
        QTest::newRow("help command") << "help scan" << int(Command::Scan);
        QTest::newRow("help despite bad args") << "set --help" << int(Command::Set);
    }
    void helpAndVersion()
    {
        QFETCH(QString, line);
        QFETCH(int, command);
        const ParseResult r = parseOptions(line.split(QLatin1Char(' ')));
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QVERIFY(r.options.help);
        QCOMPARE(int(r.options.command), command);
        // The help for Command::None also starts with the usage line.
        QVERIFY(commandHelp(r.options.command).startsWith(QLatin1String("Usage: velt-cli")));
    }

    void everyCommandHasItsOwnHelp()
    {
        // Each help text is compared with the ones already seen, so two commands sharing one text
        // fail the test.
        QStringList seen;
        for (Command c : {Command::Read, Command::Monitor, Command::Dump, Command::Restore, Command::Set, Command::Get,
                          Command::Relay, Command::Scan}) {
            const QString text = commandHelp(c);
            QVERIFY2(text.contains(commandName(c)), qPrintable(commandName(c)));
            QVERIFY(!seen.contains(text));
            seen << text;
        }
    }

    void mistakes_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("says");
        QTest::newRow("nothing") << "" << "no command";
        QTest::newRow("unknown command") << "frobnicate" << "unknown command 'frobnicate'";
        QTest::newRow("unknown option") << "read --verbose" << "unknown option --verbose";
        QTest::newRow("missing value") << "read --baud" << "--baud needs a value";
        // 9601 is not one of the module's rates, and the message lists them, starting at 1200.
        QTest::newRow("rate") << "read --baud 9601" << "--baud 9601: the module's rates are 1200";
        QTest::newRow("parity") << "read --parity mark" << "expected none, odd or even";
        QTest::newRow("address 0") << "read --address 0" << "1 to 247";
        QTest::newRow("address 248") << "read --address 248" << "1 to 247";
        QTest::newRow("port") << "read --port COM0" << "--port COM0";
        QTest::newRow("option of another command") << "read --count 3" << "--count belongs to the monitor command";
        QTest::newRow("flag with value") << "scan --all-rates=1" << "takes no value";
        QTest::newRow("interval") << "monitor --interval 10" << "at least 50";
        QTest::newRow("relay number") << "relay 4 on" << "expected 1, 2 or 3";
        QTest::newRow("relay state") << "relay 1 maybe" << "expected on or off";
        QTest::newRow("relay args") << "relay 1" << "relay N on|off";
        QTest::newRow("set register") << "set 106 1" << "0 to 105";
        // 70000 is outside -32768 to 65535, the range covering signed and unsigned 16-bit values.
        QTest::newRow("set value") << "set 13 70000" << "-32768 to 65535";
        QTest::newRow("set value 0x-1") << "set 13 0x-1" << "expected a whole number";
        QTest::newRow("set value with letters") << "set 13 12abc" << "expected a whole number";
        QTest::newRow("set value with blank") << "set 13 1 2" << "set REGISTER VALUE";
        // Here a value like 0x-1 gets the address range message, not "whole number" as it does for
        // set.
        QTest::newRow("address 0x-1") << "read --address 0x-1" << "1 to 247";
        QTest::newRow("get register") << "get 106" << "0 to 105";
        // Seven registers from 100 would end at 106, past register 105.
        QTest::newRow("get count past the end") << "get 100 7" << "expected 1 to 6";
        QTest::newRow("get no register") << "get" << "get REGISTER [COUNT]";
        QTest::newRow("alarms for another command") << "read --alarms" << "--alarms belongs to the monitor command";
        QTest::newRow("hex for another command") << "read --hex" << "--hex belongs to the get command";
        QTest::newRow("output needs a file") << "dump -o" << "--output needs a value";
        QTest::newRow("restore file") << "restore" << "restore FILE";
        // The '|' becomes an empty argument, so the file name is given but empty.
        QTest::newRow("restore empty file name") << "restore |" << "not an empty one";
        QTest::newRow("read extra") << "read now" << "no further arguments";
        QTest::newRow("mqtt port") << "monitor --mqtt host:99999" << "HOST:PORT";
        QTest::newRow("topic wildcard") << "monitor --mqtt h --topic a/#" << "wildcards";
        QTest::newRow("topic alone") << "monitor --topic a" << "--topic needs --mqtt";
        // A --from of 9 after a --to of 3 is refused.
        QTest::newRow("from after to") << "scan --from 9 --to 3" << "lies after";
    }
    void mistakes()
    {
        QFETCH(QString, line);
        QFETCH(QString, says);
        // '|' stands for an empty argument.
        QStringList arguments = line.isEmpty() ? QStringList() : line.split(QLatin1Char(' '));
        for (QString& argument : arguments)
            argument.replace(QLatin1Char('|'), QString());
        const ParseResult r = parseOptions(arguments);
        QVERIFY2(r.error.contains(says), qPrintable(r.error));
        // A set VALUE that is no whole 16-bit number is refused like a value the register map refuses.
        const bool badValue = says.contains(QLatin1String("whole number")) || says.contains(QLatin1String("-32768"));
        QCOMPARE(r.exitCode, badValue ? int(kExitRefused) : int(kExitUsage));
    }

    void usageNamesEveryExitCode()
    {
        const QString text = usageText();
        // Every exit code appears with its meaning, matching the codes the tests above expect,
        // such as 2 for a bad command line and 4 for no answer.
        for (const char* code : {"0 done", "1 other failure", "2 bad command line", "3 the port", "4 no answer", "5 the module refused"})
            QVERIFY2(text.contains(QLatin1String(code)), code);
    }

    void usageTakesItsLineOptionsFromTheSharedTable()
    {
        const QString text = usageText();
        // Names from the shared option table must not show up with a "link::" prefix.
        QVERIFY2(!text.contains(QLatin1String("link::")), qPrintable(text));
        QVERIFY(text.contains(QLatin1String("Line options (every command):")));
        // Only the table entries for the CLI are listed, each as two spaces, its name, a space and
        // its value.
        for (const velt::link::LineOptionEntry& entry : velt::link::kLineOptions) {
            if (entry.program == velt::link::Program::Cli)
                QVERIFY2(text.contains(QStringLiteral("  %1 %2").arg(QLatin1String(entry.name), QLatin1String(entry.value))), entry.name);
        }
        // --port takes a gateway too, and says what does not apply to one.
        for (const char* shown : {"tcp://HOST[:PORT]", "rtu+tcp://HOST:PORT", "bracketed IPv6", "rate and parity do not apply"})
            QVERIFY2(text.contains(QLatin1String(shown)), shown);
        // The per-command help for scan shows the same three forms of --port.
        QVERIFY(commandHelp(Command::Scan).contains(QLatin1String("--port COMn|DEVICE|ENDPOINT")));
    }

    void portTakesNetworkEndpointsAsTheyAreWritten_data()
    {
        QTest::addColumn<QString>("port");
        // A Modbus TCP endpoint without a port, and an RTU-over-TCP endpoint with a bracketed IPv6
        // host and a port.
        QTest::newRow("modbus tcp") << "tcp://192.168.1.20";
        QTest::newRow("rtu over tcp, ipv6") << "rtu+tcp://[fd00::7]:4001";
    }
    void portTakesNetworkEndpointsAsTheyAreWritten()
    {
        QFETCH(QString, port);
        const ParseResult r = parseOptions({QStringLiteral("--port"), port, QStringLiteral("--address"), QStringLiteral("1,2"), QStringLiteral("read")});
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        // A network endpoint is kept as the device exactly as written, and "1,2" still fills the
        // address list.
        QCOMPARE(r.options.device, port);
        QCOMPARE(r.options.addresses, (std::vector<int>{1, 2}));
    }
};

// Runs the parser tests with a console application; the moc include follows because the Q_OBJECT
// class is declared in this file.
QTEST_GUILESS_MAIN(CliOptionsTest)
#include "tst_cli_options.moc"

