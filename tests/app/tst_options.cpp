// Program options: parsing in process, and the built program's exit status.
#include "app/veltapp.h"
#include "link/addresslist.h"
#include "link/lineoptions.h"

#include <QProcess>
#include <QTest>

using velt::app::Options;
using velt::app::parseOptions;

// Each slot ending in _data builds a table that QTest runs row by row through the slot of the same
// name without _data, which reads the columns by name with QFETCH.
class OptionsTest : public QObject {
    Q_OBJECT
private slots:
    // Rows give the arguments, the expected Action as an int, the port mappings rendered
    // 'n=device', the arguments passed on to the toolkit, and a fragment the error must contain,
    // with empty meaning no error.
    void optionsAreParsed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("mappings");   // "n=device"
        QTest::addColumn<QStringList>("toolkit");
        QTest::addColumn<QString>("error");
        const int run = int(Options::Action::Run), help = int(Options::Action::Help),
                  version = int(Options::Action::Version), error = int(Options::Action::Error);
        QTest::newRow("nothing") << QStringList{} << run << QStringList{} << QStringList{} << "";
        // Both the separate and the joined '--port=' forms are read, the COM prefix is accepted in
        // lower case, and mappings keep command-line order.
        QTest::newRow("two ports") << QStringList{"--port", "COM1=/dev/ttyUSB0", "--port=com16=/dev/pts/3"} << run
                                   << QStringList{"1=/dev/ttyUSB0", "16=/dev/pts/3"} << QStringList{} << "";
        // --help wins over an unknown option that follows it: the action is Help and no error is
        // set.
        QTest::newRow("help") << QStringList{"--help", "--bogus"} << help << QStringList{} << QStringList{} << "";
        QTest::newRow("version") << QStringList{"--version"} << version << QStringList{} << QStringList{} << "";
        // Toolkit options pass through unchanged and in order, whether their value is separate
        // ('-platform offscreen') or joined ('-style=fusion'), as does the valueless '-reverse'.
        QTest::newRow("toolkit options pass on")
            << QStringList{"-platform", "offscreen", "-style=fusion", "-reverse"} << run << QStringList{}
            << QStringList{"-platform", "offscreen", "-style=fusion", "-reverse"} << "";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << error << QStringList{} << QStringList{}
                                        << "unknown option '--bogus'";
        QTest::newRow("port without value") << QStringList{"--port"} << error << QStringList{} << QStringList{}
                                            << "--port needs a value";
        QTest::newRow("malformed mapping") << QStringList{"--port", "/dev/ttyUSB0"} << error << QStringList{}
                                           << QStringList{} << "expected COMn=DEVICE";
        QTest::newRow("port number out of range") << QStringList{"--port", "COM0=/dev/x"} << error << QStringList{}
                                                  << QStringList{} << "1 to 256";
        QTest::newRow("stray argument") << QStringList{"COM1"} << error << QStringList{} << QStringList{}
                                        << "unexpected argument 'COM1'";
        QTest::newRow("toolkit option without value") << QStringList{"-platform"} << error << QStringList{}
                                                      << QStringList{} << "-platform needs a value";
    }

    // The error column is matched as a substring, so a row names only a telling part of the
    // message, such as '1 to 256'.
    void optionsAreParsed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QStringList, mappings);
        QFETCH(QStringList, toolkit);
        QFETCH(QString, error);
        const Options o = parseOptions(arguments);
        QCOMPARE(int(o.action), action);
        QStringList got;
        for (const auto& m : o.mappings)
            got << QStringLiteral("%1=%2").arg(m.comNumber).arg(m.device);
        QCOMPARE(got, mappings);
        QCOMPARE(o.toolkitArguments, toolkit);
        if (error.isEmpty())
            QVERIFY(o.error.isEmpty());
        else
            QVERIFY2(o.error.contains(error), qPrintable(o.error));
    }

    void connectionAndLoggingOptionsAreParsed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Settings are zero-based positions in velt's lists, with -1 where the option is absent.
        // In the 'all' row, '--com 3' becomes 2, '--baud=57600' becomes 7 and 'Even' parity
        // becomes 2, while the address is kept as given.
        QTest::addColumn<QList<int>>("settings"); // com position, baud position, parity, address
        QTest::addColumn<bool>("start");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("error");
        const QList<int> none{-1, -1, -1, -1};
        QTest::newRow("none") << QStringList{} << none << false << "" << "";
        QTest::newRow("all") << QStringList{"--com", "3", "--baud=57600", "--parity", "Even", "--address", "247",
                                            "--start", "--record", "/tmp/x.csv", "--port", "COM3=/dev/pts/9"}
                             << QList<int>{2, 7, 2, 247} << true << "/tmp/x.csv" << "";
        // 1200 is the first rate in velt's list and odd the second parity, giving positions 0 and
        // 1.
        QTest::newRow("1200 odd") << QStringList{"--baud", "1200", "--parity=odd"} << QList<int>{-1, 0, 1, -1} << false
                                  << "" << "";
        QTest::newRow("record only") << QStringList{"--record=log.csv"} << none << false << "log.csv" << "";
        QTest::newRow("com 17") << QStringList{"--com", "17"} << none << false << "" << "port number must be 1 to 16";
        // 115200 is refused for velt, though the usage test notes that velt-cli lists it.
        QTest::newRow("baud not listed") << QStringList{"--baud", "115200"} << none << false << ""
                                         << "bad value '115200' for --baud";
        QTest::newRow("parity mark") << QStringList{"--parity", "mark"} << none << false << "" << "none, odd or even";
        QTest::newRow("address 0") << QStringList{"--address", "0"} << none << false << "" << "1 to 247";
        QTest::newRow("record without file") << QStringList{"--record"} << none << false << ""
                                             << "--record needs a value";
    }

    void connectionAndLoggingOptionsAreParsed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QList<int>, settings);
        QFETCH(bool, start);
        QFETCH(QString, record);
        QFETCH(QString, error);
        const Options o = parseOptions(arguments);
        // Error rows stop after checking the action and the message, so their settings column is
        // never compared.
        if (!error.isEmpty()) {
            QCOMPARE(int(o.action), int(Options::Action::Error));
            QVERIFY2(o.error.contains(error), qPrintable(o.error));
            return;
        }
        QCOMPARE(int(o.action), int(Options::Action::Run));
        QCOMPARE((QList<int>{o.comPosition, o.baudPosition, o.parityPosition, o.address}), settings);
        QCOMPARE(o.start, start);
        QCOMPARE(o.recordPath, record);
    }

    // Several modules: the lists velt-cli and velt-sim take, refused for the same reasons; the first
    // address chooses the window's address list entry.
    void addressListsAreParsed_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QList<int>>("addresses"); // empty: refused
        QTest::addColumn<QString>("error");
        QTest::newRow("one") << "7" << QList<int>{7} << "";
        QTest::newRow("list and range") << "1,2,5-8" << QList<int>{1, 2, 5, 6, 7, 8} << "";
        QTest::newRow("range only") << "245-247" << QList<int>{245, 246, 247} << "";
        QTest::newRow("order kept") << "9,3" << QList<int>{9, 3} << "";
        QTest::newRow("twice") << "1,2,2" << QList<int>{} << "twice";
        QTest::newRow("backwards") << "8-5" << QList<int>{} << "--address";
        QTest::newRow("empty entry") << "1,,2" << QList<int>{} << "--address";
        QTest::newRow("above 247") << "246-248" << QList<int>{} << "--address";
        QTest::newRow("zero in list") << "0,1" << QList<int>{} << "--address";
        QTest::newRow("word") << "1,x" << QList<int>{} << "--address";
    }

    void addressListsAreParsed()
    {
        QFETCH(QString, value);
        QFETCH(QList<int>, addresses);
        QFETCH(QString, error);
        // Each row runs twice, as a separate and as a joined argument. shared and why are declared
        // inside the loop, so each pass starts empty.
        for (const QStringList& arguments : {QStringList{"--address", value}, QStringList{"--address=" + value}}) {
            const Options o = parseOptions(arguments);
            std::vector<int> shared;
            std::string why;
            // The shared parser is consulted only for lists and ranges, and a single number such
            // as '7' counts as accepted without it. Every refused row contains a comma or a dash,
            // so the shared parser judges all of them.
            const bool sharedOk = value.contains(',') || value.contains('-') ? velt::link::parseAddressList(value.toStdString(), shared, why)
                                                                             : true;
            if (addresses.isEmpty()) {
                QCOMPARE(int(o.action), int(Options::Action::Error));
                QVERIFY2(o.error.contains(error), qPrintable(o.error));
                QVERIFY2(o.error.contains(value), qPrintable(o.error));
                QVERIFY(!sharedOk);
                // The app's message must carry the shared parser's own reason, which ties the two
                // parsers to the same refusals.
                QVERIFY2(o.error.contains(QString::fromStdString(why)), qPrintable(o.error));
                continue;
            }
            QCOMPARE(int(o.action), int(Options::Action::Run));
            QCOMPARE(QList<int>(o.addresses.begin(), o.addresses.end()), addresses);
            // The first listed address is the one chosen, so 'order kept' expects 9 from '9,3'.
            QCOMPARE(o.address, addresses.front());
            QVERIFY(sharedOk);
        }
    }

    void openNamesARecordingToLookBackAt_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("error");
        QTest::newRow("separate") << QStringList{"--open", "/data/night.csv"} << "/data/night.csv" << "";
        QTest::newRow("joined, with sampling") << QStringList{"--start", "--open=a b.csv"} << "a b.csv" << "";
        // A bare '--open' at the end has no value, while '--open=' has an empty one; the two give
        // different messages.
        QTest::newRow("no file") << QStringList{"--open"} << "" << "--open needs a value";
        QTest::newRow("empty file name") << QStringList{"--open="} << "" << "--open needs a file name";
    }

    void openNamesARecordingToLookBackAt()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, open);
        QFETCH(QString, error);
        const Options o = parseOptions(arguments);
        QCOMPARE(o.action == Options::Action::Error, !error.isEmpty());
        // For rows without an error the fragment is empty, and contains() holds for any message,
        // so this check only bites on error rows.
        QVERIFY2(o.error.contains(error), qPrintable(o.error));
        QCOMPARE(o.openPath, open);
        // The usage text must also show the option, so an option that parses cannot be left out of
        // the help.
        QVERIFY(velt::app::usageText().contains(QStringLiteral("--open FILE")));
    }

    void programExitsWithStatus2OnABadOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown") << QStringList{"--frobnicate"} << "unknown option '--frobnicate'";
        QTest::newRow("bad mapping") << QStringList{"--port", "COM99999=/dev/x"} << "malformed port mapping";
        QTest::newRow("missing value") << QStringList{"--port"} << "--port needs a value";
        // A bad rate still ends the program with status 2 when --start is also given.
        QTest::newRow("bad baud") << QStringList{"--start", "--baud", "300"} << "bad value '300' for --baud";
        QTest::newRow("bad language") << QStringList{"--lang", "de"} << "bad value 'de' for --lang: zh or en";
        QTest::newRow("language without value") << QStringList{"--lang"} << "--lang needs a value";
        QTest::newRow("address given twice") << QStringList{"--start", "--address", "1,2,1"}
                                             << "bad value '1,2,1' for --address: address 1 is given twice";
    }

    void programExitsWithStatus2OnABadOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess velt;
        velt.start(QStringLiteral(VELT_BINARY), arguments);
        QVERIFY(velt.waitForFinished(30000));
        // The program must end normally rather than crash, exit with status 2, and print on
        // standard error both the message and a pointer to --help.
        QCOMPARE(velt.exitStatus(), QProcess::NormalExit);
        QCOMPARE(velt.exitCode(), 2);
        const QString err = QString::fromLocal8Bit(velt.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("--help")), qPrintable(err));
    }

    void usageTakesItsLineOptionsFromTheSharedTable()
    {
        const QString text = velt::app::usageText();
        // Every velt entry of the shared table must appear as two spaces, its name, a space and
        // its value placeholder, so the usage lines for line options come from the table.
        for (const velt::link::LineOptionEntry& entry : velt::link::kLineOptions) {
            if (entry.program == velt::link::Program::Velt)
                QVERIFY2(text.contains(QStringLiteral("  %1 %2").arg(QLatin1String(entry.name), QLatin1String(entry.value))), entry.name);
        }
        // velt's own list of rates, without velt-cli's 115200.
        QVERIFY(text.contains(QLatin1String("1200 2400 4800 9600 14400 19200 38400 57600\n")));
        for (const char* shown : {"tcp://HOST[:PORT]", "rtu+tcp://HOST:PORT", "rate and parity do not apply"})
            QVERIFY2(text.contains(QLatin1String(shown)), shown);
    }

    void programPrintsHelpAndVersion_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("help") << "--help" << "--port COMn=DEVICE";
        QTest::newRow("version") << "--version" << "V1.0.4A28";
    }

    void programPrintsHelpAndVersion()
    {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QProcess velt;
        // No display is needed for these.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both variables are removed so the run has no display to use. Only exit status 0 and the
        // expected text on standard output are required.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        velt.setProcessEnvironment(env);
        velt.start(QStringLiteral(VELT_BINARY), {option});
        QVERIFY(velt.waitForFinished(30000));
        QCOMPARE(velt.exitCode(), 0);
        const QString out = QString::fromUtf8(velt.readAllStandardOutput());
        QVERIFY2(out.contains(expected), qPrintable(out));
    }
};

// QTEST_GUILESS_MAIN supplies a main with a QCoreApplication, so the in-process tests need no
// display. The .moc include compiles the meta-object for the Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(OptionsTest)
#include "tst_options.moc"

using namespace velt::app;
