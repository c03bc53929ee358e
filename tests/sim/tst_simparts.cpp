// The virtual module's smaller parts: command line, line timing, fault decisions, drifting
// measurements and the tally file.
#include "sim/drift.h"
#include "sim/faults.h"
#include "sim/simoptions.h"
#include "link/registers.h"
#include "sim/tally.h"
#include "sim/transmit.h"

#include <QtTest>

#include <cmath>

using namespace velt::sim;

// Needed so Fault can be a QTest data column in faultRatesOfZeroAndOneAreExact.
Q_DECLARE_METATYPE(velt::sim::Fault)

class TestSimParts : public QObject {
    Q_OBJECT
private slots:
    void goodCommandLinesAreTakenAsWritten();
    void badCommandLinesAreRefusedWithAReason_data();
    void badCommandLinesAreRefusedWithAReason();
    void helpNamesEveryOptionAndTheRestartSignal();
    void listenTakesBothKindsAndDefaultsToLoopback();
    void addressListsNameEveryModuleOnTheLine_data();
    void addressListsNameEveryModuleOnTheLine();
    void severalTalliesShareOneFileByAddress();
    void byteTimeFollowsRateAndParity_data();
    void byteTimeFollowsRateAndParity();
    void transmissionPlans_data();
    void transmissionPlans();
    void faultRatesOfZeroAndOneAreExact_data();
    void faultRatesOfZeroAndOneAreExact();
    void faultsRepeatWithTheSameSeed();
    void faultRateIsRoughlyKept();
    void measurementsStayPlausibleAndMoveSmoothly();
    void measurementsRepeatWithTheSameSeed();
    void voltageInputsReadInMillivolts();
    void tallyFileIsReplacedWhole();
    void tallyFileInMissingDirectoryReportsAnError();
};

void TestSimParts::goodCommandLinesAreTakenAsWritten()
{
    // An empty command line gives a pty, the factory line, pacing and line checks on, and no
    // faults.
    const ParseResult defaults = parseOptions({});
    QVERIFY(defaults.error.empty());
    QVERIFY(defaults.options.usePty());
    QVERIFY(defaults.options.line == LineSettings{});
    QVERIFY(defaults.options.pacing);
    QVERIFY(defaults.options.lineCheck);
    QVERIFY(!defaults.options.faults.any());

    // Both "--name value" and "--name=value" forms are mixed here, and each must be taken as
    // written.
    const ParseResult r = parseOptions({"--pty", "--address", "17", "--baud=14400", "--parity", "odd", "--seed", "42",
                                        "--drop-rate", "0.25", "--corrupt-crc-rate=0.5", "--wrong-address-rate", "1",
                                        "--exception-rate", "0", "--extra-delay", "30", "--no-pacing", "--chunk", "8",
                                        "--chunk-gap", "16", "--stats", "/tmp/x", "--quiet", "--invalid", "3,16",
                                        "--link", "/tmp/com1", "--no-line-check", "--freeze"});
    QVERIFY2(r.error.empty(), r.error.c_str());
    const Options& o = r.options;
    QVERIFY(o.line == (LineSettings{17, 14400, Parity::Odd}));
    QCOMPARE(o.seed, uint64_t{42});
    QCOMPARE(o.faults.drop, 0.25);
    QCOMPARE(o.faults.corruptCrc, 0.5);
    QCOMPARE(o.faults.wrongAddress, 1.0);
    QCOMPARE(o.faults.exception, 0.0);
    QCOMPARE(o.extraDelayMs, 30);
    QVERIFY(!o.pacing);
    QCOMPARE(o.chunk, std::size_t{8});
    QCOMPARE(o.chunkGapMs, 16);
    QCOMPARE(QString::fromStdString(o.statsPath), QStringLiteral("/tmp/x"));
    QVERIFY(o.quiet);
    // --invalid 3,16 sets bits 2 and 15: 0x0004 | 0x8000 = 0x8004.
    QCOMPARE(o.invalidChannels, uint16_t{0x8004});
    QCOMPARE(QString::fromStdString(o.link), QStringLiteral("/tmp/com1"));
    QVERIFY(!o.lineCheck);
    QVERIFY(o.freeze);
    QVERIFY(!defaults.options.freeze);

    // --device turns the pty off and keeps the path as given.
    const ParseResult device = parseOptions({"--device", "/dev/ttyUSB0", "--parity", "even"});
    QVERIFY(device.error.empty());
    QVERIFY(!device.options.usePty());
    QCOMPARE(QString::fromStdString(device.options.device), QStringLiteral("/dev/ttyUSB0"));
}

void TestSimParts::badCommandLinesAreRefusedWithAReason_data()
{
    // Each row must be refused, and the message must contain the option or the value at fault.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("unknown option") << QStringList{"--fast"} << "--fast";
    QTest::newRow("stray word") << QStringList{"pty"} << "pty";
    QTest::newRow("address 0") << QStringList{"--address", "0"} << "--address";
    QTest::newRow("address 248") << QStringList{"--address", "248"} << "--address";
    QTest::newRow("address not a number") << QStringList{"--address", "one"} << "one";
    QTest::newRow("missing value") << QStringList{"--baud"} << "--baud";
    QTest::newRow("unknown rate") << QStringList{"--baud", "300"} << "300";
    QTest::newRow("parity mark") << QStringList{"--parity", "mark"} << "mark";
    QTest::newRow("rate above 1") << QStringList{"--drop-rate", "1.5"} << "--drop-rate";
    QTest::newRow("negative rate") << QStringList{"--exception-rate", "-0.1"} << "--exception-rate";
    QTest::newRow("rate with junk") << QStringList{"--corrupt-crc-rate", "0.1x"} << "0.1x";
    QTest::newRow("negative delay") << QStringList{"--extra-delay", "-5"} << "--extra-delay";
    QTest::newRow("chunk of 0") << QStringList{"--chunk", "0"} << "--chunk";
    // --chunk-gap without --chunk is refused, and the message names --chunk.
    QTest::newRow("gap without chunk") << QStringList{"--chunk-gap", "10"} << "--chunk";
    QTest::newRow("channel 17") << QStringList{"--invalid", "17"} << "--invalid";
    QTest::newRow("empty channel") << QStringList{"--invalid", "2,,3"} << "--invalid";
    QTest::newRow("pty and device") << QStringList{"--pty", "--device", "/dev/ttyS0"} << "--device";
    QTest::newRow("flag with value") << QStringList{"--quiet=yes"} << "--quiet";
    QTest::newRow("seed negative") << QStringList{"--seed", "-1"} << "--seed";
    // Hex addresses pass the same 1 to 247 range check as decimal ones.
    QTest::newRow("hex address 0") << QStringList{"--address", "0x00"} << "--address";
    QTest::newRow("hex address 248") << QStringList{"--address", "0xF8"} << "--address";
    QTest::newRow("hex with junk") << QStringList{"--address", "0x5g"} << "0x5g";
    QTest::newRow("listen without port") << QStringList{"--listen", "rtu+tcp://127.0.0.1"} << "needs a port";
    QTest::newRow("listen, other scheme") << QStringList{"--listen", "udp://127.0.0.1:5"} << "--listen";
    QTest::newRow("listen and pty") << QStringList{"--listen", "tcp://:1502", "--pty"} << "--listen";
    QTest::newRow("listen and device") << QStringList{"--listen", "tcp://:1502", "--device", "/dev/ttyS0"} << "--listen";
}

void TestSimParts::badCommandLinesAreRefusedWithAReason()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    // parseOptions takes std::string arguments, so each QString row is converted first.
    std::vector<std::string> argv;
    for (const QString& a : args)
        argv.push_back(a.toStdString());
    const ParseResult r = parseOptions(argv);
    QVERIFY(!r.error.empty());
    QVERIFY2(QString::fromStdString(r.error).contains(mentions), r.error.c_str());
}

void TestSimParts::listenTakesBothKindsAndDefaultsToLoopback()
{
    // Both endpoint kinds are accepted, in both option forms, alongside an address list.
    const ParseResult r = parseOptions({"--listen", "tcp://:1502", "--listen=rtu+tcp://[::1]:0", "--address", "1,2"});
    QVERIFY2(r.error.empty(), r.error.c_str());
    QVERIFY(r.options.useNetwork());
    QVERIFY(!r.options.usePty());
    QCOMPARE(r.options.listen.size(), std::size_t{2});
    QCOMPARE(r.options.listen[0].kind, velt::link::EndpointKind::ModbusTcp);
    QCOMPARE(QString::fromStdString(r.options.listen[0].host), QStringLiteral("127.0.0.1"));
    QCOMPARE(int(r.options.listen[0].port), 1502);
    QCOMPARE(r.options.listen[1].kind, velt::link::EndpointKind::RtuOverTcp);
    // The brackets around an IPv6 host are removed, and port 0 is accepted.
    QCOMPARE(QString::fromStdString(r.options.listen[1].host), QStringLiteral("::1"));
    QCOMPARE(int(r.options.listen[1].port), 0);
}

void TestSimParts::helpNamesEveryOptionAndTheRestartSignal()
{
    const QString help = QString::fromStdString(helpText());
    // The help text must name every option, both endpoint schemes and the two signals.
    for (const char* option : {"--pty", "--link", "--device", "--address", "--baud", "--parity", "--no-line-check",
                               "--no-pacing", "--chunk", "--chunk-gap", "--extra-delay", "--drop-rate",
                               "--exception-rate", "--wrong-address-rate", "--corrupt-crc-rate", "--seed",
                               "--invalid", "--stats", "--freeze", "--quiet", "--help", "--listen", "tcp://",
                               "rtu+tcp://", "SIGHUP", "SIGTERM"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
    // The factory pair is printed as two four-digit hex values, in the order they must be written.
    QVERIFY(help.contains(QString::asprintf("0x%04X then 0x%04X", velt::link::kFactoryGuardFirst, velt::link::kFactoryGuardSecond)));
    // The help text must contain no '{' character anywhere.
    QVERIFY(!help.contains('{'));
}

void TestSimParts::addressListsNameEveryModuleOnTheLine_data()
{
    // Entries are decimal or 0x/0X hex, separated by commas, with inclusive a-b ranges, kept in
    // the order given.
    QTest::addColumn<QString>("list");
    QTest::addColumn<QList<int>>("expected"); // empty: refused
    QTest::addColumn<QString>("reason");      // what the refusal names
    QTest::newRow("one address") << "17" << QList<int>{17} << "";
    QTest::newRow("in hex, as velt-cli takes it") << "0x05" << QList<int>{5} << "";
    QTest::newRow("in hex, capitals") << "0XF7" << QList<int>{247} << "";
    QTest::newRow("list and range") << "1,2,5-8" << QList<int>{1, 2, 5, 6, 7, 8} << "";
    QTest::newRow("order kept") << "9,3" << QList<int>{9, 3} << "";
    QTest::newRow("range of one") << "4-4" << QList<int>{4} << "";
    QTest::newRow("the whole span") << "1-247" << QList<int>{} << "";
    QTest::newRow("empty entry") << "1,,2" << QList<int>{} << "empty entry";
    QTest::newRow("trailing comma") << "1,2," << QList<int>{} << "empty entry";
    QTest::newRow("nothing") << "" << QList<int>{} << "empty entry";
    QTest::newRow("address 0") << "0" << QList<int>{} << "outside 1..247";
    QTest::newRow("address 248") << "248" << QList<int>{} << "outside 1..247";
    // A range is refused if any of its addresses falls outside 1 to 247, even when it starts
    // inside.
    QTest::newRow("range past 247") << "240-250" << QList<int>{} << "outside 1..247";
    QTest::newRow("backwards range") << "5-3" << QList<int>{} << "backwards";
    QTest::newRow("duplicate") << "1,2,1" << QList<int>{} << "address 1 is given twice";
    // Overlaps are caught address by address. The first repeated address is the one named: 3 for
    // 1-4 followed by 3-6.
    QTest::newRow("overlapping ranges") << "1-4,3-6" << QList<int>{} << "address 3 is given twice";
    QTest::newRow("open range") << "5-" << QList<int>{} << "'5-'";
    QTest::newRow("negative") << "-3" << QList<int>{} << "'-3'";
    QTest::newRow("words") << "one,two" << QList<int>{} << "'one'";
}

void TestSimParts::addressListsNameEveryModuleOnTheLine()
{
    QFETCH(QString, list);
    QFETCH(QList<int>, expected);
    QFETCH(QString, reason);
    const ParseResult r = parseOptions({"--address", list.toStdString()});
    if (!reason.isEmpty()) {
        QVERIFY(!r.error.empty());
        const QString error = QString::fromStdString(r.error);
        // A refusal must name both the option and the specific reason.
        QVERIFY2(error.contains(QLatin1String("--address")) && error.contains(reason), r.error.c_str());
        return;
    }
    QVERIFY2(r.error.empty(), r.error.c_str());
    // The 247-address case is checked by its size and last entry instead of a row with 247 values.
    if (list == QLatin1String("1-247")) {
        QCOMPARE(r.options.addresses.size(), std::size_t{247});
        QCOMPARE(r.options.addresses.back(), 247);
    } else {
        QCOMPARE(QList<int>(r.options.addresses.begin(), r.options.addresses.end()), expected);
    }
    // The first module sets the line's own settings, as the one module always did.
    QCOMPARE(r.options.line.address, r.options.addresses.front());
}

void TestSimParts::severalTalliesShareOneFileByAddress()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("stats").toStdString();
    Tally a;
    a.requestsReceived = 4;
    a.registers = {1, 2};
    Tally b;
    b.requestsOtherAddress = 9;
    // Each tally is written under its address in the order given. Every line is prefixed with that
    // address and a dot.
    QVERIFY(writeTallyFile(path, {{2, &a}, {7, &b}}));
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // Eight counter lines per module, plus one registers line for module 2 only, because module 7
    // has no registers set: 8 + 1 + 8 = 17.
    QCOMPARE(lines.size(), 8 + 1 + 8);
    QCOMPARE(lines.first(), QStringLiteral("2.requests_received=4"));
    QVERIFY(lines.contains(QStringLiteral("2.registers=1 2")));
    QVERIFY(lines.contains(QStringLiteral("7.requests_received=0")));
    QCOMPARE(lines.last(), QStringLiteral("7.requests_other_address=9"));
}

void TestSimParts::byteTimeFollowsRateAndParity_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<qint64>("micros");
    // A byte is 10 bits without parity and 11 with it, and the time is rounded up to whole
    // microseconds. At 1200 baud, 10 bits take 8333.3 µs, giving 8334; with parity, 11 bits take
    // 9166.7 µs, giving 9167.
    QTest::newRow("1200 none") << 1200 << int(Parity::None) << qint64{8334};
    QTest::newRow("1200 even") << 1200 << int(Parity::Even) << qint64{9167};
    QTest::newRow("9600 none") << 9600 << int(Parity::None) << qint64{1042};
    // At 115200 baud with parity, 11 bits take 95.5 µs, which rounds up to 96.
    QTest::newRow("115200 odd") << 115200 << int(Parity::Odd) << qint64{96};
}

void TestSimParts::byteTimeFollowsRateAndParity()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(qint64, micros);
    QCOMPARE(byteMicros(baud, static_cast<Parity>(parity)), micros);
}

void TestSimParts::transmissionPlans_data()
{
    // Each plan entry is a send time in µs and a byte count. The chunk and gap columns both 0 mean
    // no chunking.
    QTest::addColumn<int>("length");
    QTest::addColumn<qint64>("byte");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<qint64>("gap");
    QTest::addColumn<qint64>("delay");
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QList<int>>("counts");

    QTest::newRow("at once") << 8 << qint64{0} << 0 << qint64{0} << qint64{0} << QList<qint64>{0} << QList<int>{8};
    QTest::newRow("at once after a delay") << 8 << qint64{0} << 0 << qint64{0} << qint64{30000}
                                           << QList<qint64>{30000} << QList<int>{8};
    // Paced bytes go out one at a time, each at the end of its own byte time: 1000, 2000, 3000.
    QTest::newRow("paced") << 3 << qint64{1000} << 0 << qint64{0} << qint64{0} << QList<qint64>{1000, 2000, 3000}
                           << QList<int>{1, 1, 1};
    QTest::newRow("paced after a delay") << 2 << qint64{1000} << 0 << qint64{0} << qint64{500}
                                         << QList<qint64>{1500, 2500} << QList<int>{1, 1};
    QTest::newRow("chunks at once") << 20 << qint64{0} << 8 << qint64{16000} << qint64{0}
                                    << QList<qint64>{0, 16000, 32000} << QList<int>{8, 8, 4};
    // A 4-byte chunk takes 4 × 100 = 400 µs. The next chunk waits 5000 µs more and takes another
    // 400 µs, ending at 5800. The last chunk of 2 bytes ends at 5800 + 5000 + 200 = 11000.
    QTest::newRow("paced chunks") << 10 << qint64{100} << 4 << qint64{5000} << qint64{0}
                                  << QList<qint64>{400, 5800, 11000} << QList<int>{4, 4, 2};
    QTest::newRow("one chunk") << 5 << qint64{0} << 8 << qint64{16000} << qint64{0} << QList<qint64>{0}
                               << QList<int>{5};
    // An empty message gives an empty plan, even with pacing.
    QTest::newRow("nothing") << 0 << qint64{1000} << 0 << qint64{0} << qint64{0} << QList<qint64>{} << QList<int>{};
}

void TestSimParts::transmissionPlans()
{
    QFETCH(int, length);
    QFETCH(qint64, byte);
    QFETCH(int, chunk);
    QFETCH(qint64, gap);
    QFETCH(qint64, delay);
    QFETCH(QList<qint64>, times);
    QFETCH(QList<int>, counts);
    // TxTiming takes the byte time, chunk size, gap and extra delay in that order.
    const auto plan = planTransmission(static_cast<std::size_t>(length),
                                       TxTiming{byte, static_cast<std::size_t>(chunk), gap, delay});
    QCOMPARE(plan.size(), static_cast<std::size_t>(times.size()));
    for (qsizetype i = 0; i < times.size(); ++i) {
        QCOMPARE(plan[static_cast<std::size_t>(i)].atMicros, times[i]);
        QCOMPARE(plan[static_cast<std::size_t>(i)].count, static_cast<std::size_t>(counts[i]));
    }
}

void TestSimParts::faultRatesOfZeroAndOneAreExact_data()
{
    QTest::addColumn<double>("drop");
    QTest::addColumn<double>("exception");
    QTest::addColumn<double>("wrongAddress");
    QTest::addColumn<double>("corrupt");
    QTest::addColumn<Fault>("fault");
    // With rates of exactly 0 or 1, the fault is fixed whatever the random draws are.
    QTest::newRow("no faults") << 0.0 << 0.0 << 0.0 << 0.0 << Fault::None;
    QTest::newRow("drop") << 1.0 << 0.0 << 0.0 << 0.0 << Fault::Drop;
    QTest::newRow("exception") << 0.0 << 1.0 << 0.0 << 0.0 << Fault::Exception;
    QTest::newRow("wrong address") << 0.0 << 0.0 << 1.0 << 0.0 << Fault::WrongAddress;
    QTest::newRow("corrupt") << 0.0 << 0.0 << 0.0 << 1.0 << Fault::CorruptCrc;
    // When exception and CRC corruption are both certain, Exception wins, so the exception check
    // comes before corruption.
    QTest::newRow("exception before corrupt") << 0.0 << 1.0 << 0.0 << 1.0 << Fault::Exception;
}

void TestSimParts::faultRatesOfZeroAndOneAreExact()
{
    QFETCH(double, drop);
    QFETCH(double, exception);
    QFETCH(double, wrongAddress);
    QFETCH(double, corrupt);
    QFETCH(Fault, fault);
    FaultInjector f(FaultRates{drop, exception, wrongAddress, corrupt}, 3);
    // 500 draws make sure a rate of 1 never misses and a rate of 0 never fires.
    for (int i = 0; i < 500; ++i)
        QCOMPARE(f.next(), fault);
}

void TestSimParts::faultsRepeatWithTheSameSeed()
{
    const FaultRates rates{0.1, 0.1, 0.1, 0.1};
    FaultInjector a(rates, 99);
    FaultInjector b(rates, 99);
    // The same seed must give the same sequence, and a different seed must differ at least once in
    // 300 draws.
    FaultInjector c(rates, 100);
    bool differs = false;
    for (int i = 0; i < 300; ++i) {
        const Fault fa = a.next();
        QCOMPARE(fa, b.next());
        differs = differs || fa != c.next();
    }
    QVERIFY(differs);
}

void TestSimParts::faultRateIsRoughlyKept()
{
    FaultInjector f(FaultRates{0.3, 0, 0, 0}, 5);
    int drops = 0;
    for (int i = 0; i < 4000; ++i)
        drops += f.next() == Fault::Drop;
    // 30% of 4000 is 1200. The accepted band of 1000 to 1400 allows for random spread.
    QVERIFY2(drops > 1000 && drops < 1400, qPrintable(QString::number(drops)));
}

void TestSimParts::measurementsStayPlausibleAndMoveSmoothly()
{
    Drift d(1);
    // Seed 1 with 0 as the second argument. Each later reading is compared with the one before it.
    Measurements previous = d.at(0, 0);
    QSet<int16_t> seen;
    for (int step = 1; step <= 3000; ++step) {
        // 3000 steps of 0.3 s cover 900 s.
        const double t = step * 0.3; // velt's 300 ms poll, 15 minutes
        const Measurements m = d.at(t, 0);
        for (std::size_t i = 0; i < 16; ++i) {
            // Temperatures stay strictly between 15.0 and 40.0 degC, and move at most 10 tenths
            // per step.
            QVERIFY(m.temperatures[i] > 150 && m.temperatures[i] < 400);
            QVERIFY2(std::abs(m.temperatures[i] - previous.temperatures[i]) <= 10, "a jump of more than 1 degC");
            seen.insert(m.temperatures[i]);
        }
        for (std::size_t i = 0; i < 8; ++i) {
            // Analog values stay strictly between 2000 and 22000, and move at most 500 per step.
            QVERIFY(m.analog[i] > 2000 && m.analog[i] < 22000);
            QVERIFY(std::abs(m.analog[i] - previous.analog[i]) <= 500);
        }
        previous = m;
    }
    // More than 50 distinct temperatures over the run show that the values do change over time.
    QVERIFY(seen.size() > 50); // the values do move
}

void TestSimParts::measurementsRepeatWithTheSameSeed()
{
    Drift a(4);
    Drift b(4);
    for (int step = 0; step < 100; ++step) {
        // Two Drift objects with the same seed, asked at the same times and with the same second
        // argument, must give identical readings.
        const Measurements ma = a.at(step * 0.7, 0x05);
        const Measurements mb = b.at(step * 0.7, 0x05);
        QVERIFY(ma.temperatures == mb.temperatures);
        QVERIFY(ma.analog == mb.analog);
    }
}

void TestSimParts::voltageInputsReadInMillivolts()
{
    Drift d(2);
    for (int step = 0; step < 1000; ++step) {
        // With every bit of 0x00FF set, all eight analog values stay within 0 to 10000, in
        // millivolts.
        const Measurements m = d.at(step * 1.0, 0x00FF);
        for (int16_t v : m.analog)
            QVERIFY(v >= 0 && v <= 10000);
    }
}

void TestSimParts::tallyFileIsReplacedWhole()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("stats").toStdString();
    Tally t;
    t.requestsReceived = 12;
    t.answersIntact = 9;
    t.answersDropped = 2;
    t.answersCorrupted = 1;
    t.exceptionsSent = 0;
    // Writing twice proves that the second write replaces the file rather than appending to it.
    QVERIFY(writeTallyFile(path, t));
    t.answersIntact = 10;
    QVERIFY(writeTallyFile(path, t));

    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // The eight counters appear one per line in this fixed order. Counters left untouched still
    // appear, as 0.
    QCOMPARE(lines, (QStringList{"requests_received=12", "answers_intact=10", "answers_dropped=2",
                                 "answers_corrupted=1", "answers_wrong_address=0", "exceptions_sent=0",
                                 "requests_rejected=0", "requests_other_address=0"}));
    // The file is written under a temporary name and then renamed, so only the final file is left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"stats"}); // no temporary left

    // With the registers known, they follow as one line of decimal values.
    t.registers = {1, 0, 65535};
    QVERIFY(writeTallyFile(path, t));
    f.close(); // the rename put a new file in place
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(f.readAll()).endsWith(QLatin1String("requests_other_address=0\nregisters=1 0 65535\n")));
}

void TestSimParts::tallyFileInMissingDirectoryReportsAnError()
{
    QTemporaryDir dir;
    std::string error;
    // A directory that does not exist makes the write fail, and the reason is handed back through
    // the optional error string.
    QVERIFY(!writeTallyFile(dir.filePath("missing/stats").toStdString(), Tally{}, &error));
    QVERIFY(!error.empty());
}

QTEST_APPLESS_MAIN(TestSimParts)
#include "tst_simparts.moc"

using namespace velt::link;
