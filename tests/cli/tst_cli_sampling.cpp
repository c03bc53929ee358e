// velt-cli read and monitor as a process against velt-sim: the sampling engine's samples as a
// table, CSV rows, JSON lines and MQTT messages through a real broker; exit codes and stderr.
#include "tests/cli/clirun.h"
#include "tests/cli/broker.h"
#include "monitor/csvformat.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace clitest;

class CliSamplingTest : public QObject {
    Q_OBJECT

private slots:
    void readPrintsOneSampleAsTable()
    {
        SimProcess sim;
        // The run below is compared with sim.reg(32) read after it, so the register must not
        // change in between; the simulator is started with --freeze and answers as address 2, the
        // address velt-cli is given.
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("2"), QStringLiteral("--freeze")}), qPrintable(sim.errorText()));
        const Run run = runCli(line(sim, 2, {QStringLiteral("read")}));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Channel 1's temperature as the module holds it, in the window's text.
        const auto t1 = static_cast<int16_t>(sim.reg(32));
        // The raw register is signed tenths of a degree, right-aligned to width 6 after the
        // channel number. For example, raw 235 gives "23.5", so the text must hold "\n 1    23.5";
        // raw 0xFF9C becomes -100 after the int16_t cast and gives " -10.0".
        QVERIFY2(run.out.contains(QStringLiteral("\n 1  %1").arg(QString::number(t1 / 10.0, 'f', 1), 6)), qPrintable(run.out));
        QVERIFY(run.out.contains(QLatin1String("relays  1 off  2 off  3 off")));
        QVERIFY(run.out.contains(QLatin1String("above the warning temperature 25.0")));
    }

    void readWithoutModuleSaysNoAnswer()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("2")}), qPrintable(sim.errorText()));
        // The simulator answers as address 2 but velt-cli asks address 3, so no answer comes; the
        // expected result is exit 4, a message on stderr and nothing on stdout.
        const Run run = runCli(line(sim, 3, {QStringLiteral("read")}));
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains(QLatin1String("no answer from the module")), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    void monitorJsonLines()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--freeze")}), qPrintable(sim.errorText()));
        const Run run = runCli(line(sim, 1, args("monitor --json --count 3 --interval 100")));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // With --count 3 there must be exactly three non-empty lines, one JSON object per sample.
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (const QString& text : lines) {
            // A line that is not valid JSON yields an empty object, which then fails the "outcome"
            // comparison, so every line must parse on its own.
            const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
            QCOMPARE(o.value("outcome").toString(), QStringLiteral("ok"));
            QCOMPARE(o.value("kind").toString(), QStringLiteral("live"));
            QCOMPARE(o.value("address").toInt(), 1);
            const QJsonArray t = o.value("temperatures").toArray();
            QCOMPARE(t.size(), 16);
            // The first channel's raw value must equal register 32 read as signed 16-bit, the same
            // frozen value the table test checks.
            QCOMPARE(t[0].toObject().value("raw").toInt(), int(static_cast<int16_t>(sim.reg(32))));
        }
    }

    void monitorCsvRowsAreTheRecordersRows()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        const Run run = runCli(line(sim, 1, args("monitor --csv --count 2 --interval 100")));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // CSV rows end in CRLF, and csv::header() includes its own "\r\n", so it is added back to
        // the first row before comparing.
        const QStringList rows = run.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.first() + QStringLiteral("\r\n"), velt::monitor::csv::header());
        // Configuration and limit reads first, then two live rows.
        QVERIFY2(rows.size() >= 3, qPrintable(run.out));
        // The last row must be a successful live sample, whatever rows come before it.
        QVERIFY(rows.last().contains(QLatin1String(",ok,live,")));
    }

    void monitorTableUntilInterrupted()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QProcess cli;
        // monitor without --count only ends on a signal, so QProcess is used here rather than
        // runCli, which waits for the end.
        cli.start(cliPath(), line(sim, 1, {QStringLiteral("monitor")}));
        QVERIFY(cli.waitForStarted(5000));
        QByteArray out;
        const QDeadlineTimer deadline(20000);
        // Output is gathered until three newlines arrive or 20 s pass; each wait is capped at 200
        // ms so the deadline is checked regularly.
        while (out.count('\n') < 3 && !deadline.hasExpired()) {
            cli.waitForReadyRead(200);
            out += cli.readAllStandardOutput();
        }
        QVERIFY2(out.count('\n') >= 3, out.constData()); // header and two samples, as they come
        ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        QVERIFY(cli.waitForFinished(5000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 0);
        QVERIFY(out.startsWith("time"));
        QVERIFY(out.contains(" ok "));
    }

    void monitorPublishesToRealBroker()
    {
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        // The subscriber is connected before velt-cli starts, so it can receive every message the
        // run publishes under plant/line1.
        Subscriber subscriber(broker.port(), QStringLiteral("plant/line1/#"));
        QVERIFY(subscriber.waitConnected(10000));
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("4")}), qPrintable(sim.errorText()));
        const Run run = runCli(line(sim, 4, {QStringLiteral("monitor"), QStringLiteral("--json"), QStringLiteral("--count"),
                                              QStringLiteral("3"), QStringLiteral("--interval"), QStringLiteral("100"),
                                              QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(broker.port()),
                                              QStringLiteral("--topic"), QStringLiteral("plant/line1")}));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The run has already ended here; waiting for the alarms topic gives the broker time to
        // deliver what was published.
        QVERIFY(subscriber.waitFor(QStringLiteral("plant/line1/alarms"), 10000));
        // The broker saw what stdout saw; the status ends "offline".
        QDeadlineTimer deadline(10000);
        QList<Subscriber::Message> samples;
        QString lastStatus;
        // Each pass rebuilds the sample list from every message received so far and keeps the last
        // status payload in arrival order, stopping once at least one sample and an "offline"
        // status are seen.
        while (!deadline.hasExpired()) {
            samples.clear();
            for (const auto& m : subscriber.messages()) {
                if (m.topic == QStringLiteral("plant/line1/sample"))
                    samples << m;
                if (m.topic == QStringLiteral("plant/line1/status"))
                    lastStatus = QString::fromUtf8(m.payload);
            }
            if (samples.size() >= 1 && lastStatus == QStringLiteral("offline"))
                break;
            QTest::qWait(20);
        }
        QCOMPARE(lastStatus, QStringLiteral("offline"));
        QVERIFY(!samples.isEmpty());
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The last sample published must equal, byte for byte after UTF-8 decoding, the last JSON
        // line printed on stdout.
        QCOMPARE(QString::fromUtf8(samples.last().payload), lines.last());
        const QJsonObject o = QJsonDocument::fromJson(samples.last().payload).object();
        QCOMPARE(o.value("address").toInt(), 4);
        QCOMPARE(o.value("outcome").toString(), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(CliSamplingTest)
#include "tst_cli_sampling.moc"
