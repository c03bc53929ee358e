// velt-cli read and monitor of several modules on one velt-sim line, and their MQTT topics.
#include "tests/cli/broker.h"
#include "tests/cli/clirun.h"
#include "tests/e2e/simprocess.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <map>

using namespace clitest;

// Each test starts a simulated line with SimProcess whose --address list says which modules
// answer, runs velt-cli against its device through runCli, and checks the printed text, the exit
// code or the MQTT messages; every test that starts the simulator stops it again at the end.
class CliMultiTest : public QObject {
    Q_OBJECT
private slots:
    void readAsksEveryModuleInTurn()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("1,2,5")}), qPrintable(sim.errorText()));
        // The list ends with "--address", so each run below only appends its address list and the
        // command.
        const QStringList port{QStringLiteral("--port"), sim.device(), QStringLiteral("--address")};

        // The addresses are asked as "5,1-2", not in rising order, so the check below can tell
        // asked order from sorted order.
        Run run = runCli(port + QStringList{QStringLiteral("5,1-2"), QStringLiteral("read")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // One block per module, under its address, in the order asked.
        const int at5 = run.out.indexOf(QStringLiteral("address 5\ntime "));
        const int at1 = run.out.indexOf(QStringLiteral("address 1\ntime "));
        const int at2 = run.out.indexOf(QStringLiteral("address 2\ntime "));
        // Module 5's block must open the output at position 0; since at5 is 0, at1 > at5 also
        // rules out a missing block (-1), and at2 > at1 does the same for module 2.
        QVERIFY2(at5 == 0 && at1 > at5 && at2 > at1, qPrintable(run.out));
        // The "relays  " line appears once in each module block, so three means one block per
        // module and none repeated.
        QCOMPARE(run.out.count(QStringLiteral("relays  ")), 3);

        // A module that is not on the line: the others are printed, it is named, exit 4.
        run = runCli(port + QStringList{QStringLiteral("1,9"), QStringLiteral("read")});
        // Module 9 is not simulated, so the run ends with exit code 4 even though module 1
        // answered.
        QCOMPARE(run.exitCode, 4);
        QVERIFY(run.out.startsWith(QStringLiteral("address 1\n")));
        QVERIFY(!run.out.contains(QStringLiteral("address 9")));
        QVERIFY2(run.err.contains(QStringLiteral("no answer from module 9")), qPrintable(run.err));
        QVERIFY(sim.stop());
    }

    void monitorLinesCarryTheAddress_data()
    {
        QTest::addColumn<QString>("layout");
        // An empty layout means the default table; it is not appended to the arguments below.
        QTest::newRow("table") << "";
        QTest::newRow("csv") << "--csv";
        QTest::newRow("json") << "--json";
    }
    void monitorLinesCarryTheAddress()
    {
        QFETCH(QString, layout);
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("1,2,5")}), qPrintable(sim.errorText()));
        QStringList args{QStringLiteral("--port"), sim.device(), QStringLiteral("--address"), QStringLiteral("1,2,5"),
                         QStringLiteral("monitor"), QStringLiteral("--count"), QStringLiteral("9")};
        if (!layout.isEmpty())
            args << layout;
        const Run run = runCli(args);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // SkipEmptyParts drops the empty piece after the final newline, so every entry is a header
        // or a data line.
        QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        std::map<int, int> perAddress;
        // Table and CSV output start with a header line that must be removed before counting; JSON
        // output has no header, and every line is one object.
        if (layout != QStringLiteral("--json")) {
            const QString header = lines.takeFirst();
            // The CSV header starts with its bilingual address label and a comma; the table header
            // starts with "address ".
            QVERIFY2(header.startsWith(layout == QStringLiteral("--csv") ? QStringLiteral("address / 地址,") : QStringLiteral("address ")),
                     qPrintable(header));
        }
        for (const QString& line : lines) {
            int address = 0;
            if (layout == QStringLiteral("--json"))
                address = QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("address")).toInt();
            else
                address = line.section(layout == QStringLiteral("--csv") ? QLatin1Char(',') : QLatin1Char(' '), 0, 0).toInt();
            ++perAddress[address];
        }
        // Each module had its turn; nothing else appeared.
        QCOMPARE(int(perAddress.size()), 3);
        for (int address : {1, 2, 5})
            QVERIFY2(perAddress[address] >= 2, qPrintable(run.out));
        QVERIFY(sim.stop());
    }

    void aWholeAddressRangeStillSamplesTheLiveModules()
    {
        // Eight modules answer among the 247 addresses asked: the 239 silent ones are swept a
        // little each round, so the eight keep being sampled from the start.
        SimProcess sim;
        // Only addresses 1 to 8 answer, while the CLI is asked for the whole range 1-247.
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("1-8")}), qPrintable(sim.errorText()));
        QElapsedTimer clock;
        clock.start();
        const Run run = runCli({QStringLiteral("--port"), sim.device(), QStringLiteral("--address"), QStringLiteral("1-247"),
                                QStringLiteral("monitor"), QStringLiteral("--json"), QStringLiteral("--count"), QStringLiteral("72")},
                               90000);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        std::map<int, int> perAddress; // live samples
        int silences = 0;
        for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            const int address = o.value(QStringLiteral("address")).toInt();
            // A line with temperatures is a live sample; any other line reports a silent address,
            // which must be above 8.
            if (o.contains(QStringLiteral("temperatures"))) {
                ++perAddress[address];
            } else {
                QVERIFY2(address > 8, qPrintable(line));
                ++silences;
            }
        }
        QCOMPARE(int(perAddress.size()), 8);
        // About one silent address a round of the eight (without the share, nearly all 72 lines).
        QVERIFY2(silences <= 16, qPrintable(QString::number(silences)));
        for (int address = 1; address <= 8; ++address)
            QVERIFY2(perAddress[address] >= 4, qPrintable(run.out));
        // About ten rounds of eight answers and one probe each: seconds, not the minutes a full
        // time-out per silent address would take (generous for a busy machine).
        QVERIFY2(clock.elapsed() < 45000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(sim.stop());
    }

    void eachModulePublishesUnderItsOwnTopic()
    {
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        // The subscriber connects before the CLI runs, so it is already subscribed to plant/# when
        // the samples are published.
        Subscriber subscriber(broker.port(), QStringLiteral("plant/#"));
        QVERIFY(subscriber.waitConnected(10000));
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("3,4")}), qPrintable(sim.errorText()));
        const Run run = runCli({QStringLiteral("--port"), sim.device(), QStringLiteral("--address"), QStringLiteral("3,4"),
                                QStringLiteral("monitor"), QStringLiteral("--json"), QStringLiteral("--count"), QStringLiteral("6"),
                                QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(broker.port()),
                                QStringLiteral("--topic"), QStringLiteral("plant")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Messages may still arrive after the CLI has exited, so the list is polled every 20 ms
        // for up to 10 s.
        QDeadlineTimer deadline(10000);
        std::map<QString, int> sampleAddress;
        while (!deadline.hasExpired()) {
            // The map is rebuilt from the subscriber's messages on each pass and keeps, per sample
            // topic, the address in the last payload seen.
            sampleAddress.clear();
            for (const auto& m : subscriber.messages())
                if (m.topic.endsWith(QStringLiteral("/sample")))
                    sampleAddress[m.topic] = QJsonDocument::fromJson(m.payload).object().value(QStringLiteral("address")).toInt();
            // Two distinct sample topics, one per module, are enough to stop waiting.
            if (sampleAddress.size() >= 2)
                break;
            QTest::qWait(20);
        }
        // PREFIX/<address>: each module's samples under its own prefix, and nothing mixed up.
        QCOMPARE(sampleAddress[QStringLiteral("plant/3/sample")], 3);
        QCOMPARE(sampleAddress[QStringLiteral("plant/4/sample")], 4);
        // Exactly two entries means no further sample topic appeared, such as one without a module
        // address.
        QCOMPARE(int(sampleAddress.size()), 2);
        QVERIFY(sim.stop());
    }

    void scanListsWhatItFoundForAddress()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("2,4,5,6")}), qPrintable(sim.errorText()));
        // Modules 2, 4, 5 and 6 answer, and the scan goes up to address 10.
        const Run run = runCli({QStringLiteral("--port"), sim.device(), QStringLiteral("scan"), QStringLiteral("--list"),
                                QStringLiteral("--to"), QStringLiteral("10")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The consecutive run 4, 5, 6 is printed as "4-6", so the whole list is "2,4-6".
        QCOMPARE(run.out, QStringLiteral("2,4-6\n"));
        // What it printed is what --address takes: every module read in one go.
        const Run read = runCli({QStringLiteral("--port"), sim.device(), QStringLiteral("--address"), run.out.trimmed(),
                                 QStringLiteral("read")});
        QVERIFY2(read.exitCode == 0, qPrintable(read.err));
        QCOMPARE(read.out.count(QStringLiteral("relays  ")), 4);
        QVERIFY(sim.stop());
    }

    void severalAddressesOnlyForReadAndMonitor()
    {
        const Run run = runCli({QStringLiteral("--port"), QStringLiteral("/dev/null"), QStringLiteral("--address"),
                                QStringLiteral("1,2"), QStringLiteral("get"), QStringLiteral("3")});
        // Exit code 2 marks a bad command line; a get command with two addresses is refused as
        // such.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("several modules only for read and monitor")), qPrintable(run.err));
        // The same address twice is also a command-line mistake, even without --port.
        const Run bad = runCli({QStringLiteral("--address"), QStringLiteral("1,1"), QStringLiteral("read")});
        QCOMPARE(bad.exitCode, 2);
        QVERIFY2(bad.err.contains(QStringLiteral("given twice")), qPrintable(bad.err));
    }
};

// Runs the test slots with a console application, and the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(CliMultiTest)
#include "tst_cli_multi.moc"
