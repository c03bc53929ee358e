// velt-cli monitor as an unattended station against velt-sim on a pseudo-terminal: the metrics as
// Prometheus' own parser reads them, the notify protocol on a real datagram socket, the day split
// at local midnight under libfaketime, SIGHUP, and the journal's priority prefixes.
#include "tests/cli/clirun.h"
#include "tests/e2e/simprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <functional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace clitest;

namespace {

quint16 freePort()
{
    // Listening on port 0 lets the system pick a free port; the probe closes when it goes out of
    // scope at return, leaving the port free for velt-cli to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs /metrics through Prometheus' parser (scrape_metrics.py); an empty object when it failed.
QJsonObject scrape(quint16 port, QString* error)
{
    QProcess python;
    // The Python interpreter and the parsing script both come from the environment
    // (VELT_DEBIAN_PYTHON, VELT_SCRAPE); the script gets the metrics URL as its only argument.
    python.start(QString::fromLocal8Bit(qgetenv("VELT_DEBIAN_PYTHON")),
                 {QString::fromLocal8Bit(qgetenv("VELT_SCRAPE")), QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)});
    // A timeout of 30 s or a non-zero exit returns an empty object with the script's stderr in
    // *error; callers test isEmpty() or fall through to NaN lookups.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        *error = QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    // Output that is not a JSON object also gives an empty object.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The value of one sample of the scrape (NaN when absent).
double valueOf(const QJsonObject& scraped, const QString& name, const QJsonObject& labels)
{
    // The expected shape is {"families": {name: {"type", "samples": [[sampleName, labels, value],
    // ...]}}}; a missing key yields empty objects and arrays, so the lookup ends in NaN.
    const QJsonObject families = scraped.value(QStringLiteral("families")).toObject();
    for (const QJsonValue& family : families)
        for (const QJsonValue& s : family.toObject().value(QStringLiteral("samples")).toArray()) {
            const QJsonArray sample = s.toArray();
            // The label objects must match whole: a sample with an extra label does not match, and
            // passing {} matches only a sample with no labels.
            if (sample.at(0).toString() == name && sample.at(1).toObject() == labels)
                return sample.at(2).toDouble();
        }
    // NaN is returned because it equals nothing, so callers must use qIsNaN to test for absence.
    return qQNaN();
}

QJsonObject labels(int address, int channel)
{
    // Prometheus label values are strings, so numbers are turned to text: address 1, channel 3
    // gives {"address":"1","channel":"3"}.
    return {{QStringLiteral("address"), QString::number(address)}, {QStringLiteral("channel"), QString::number(channel)}};
}

// A datagram socket as the service manager has one, at a path in `dir`.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Zero-filling the address leaves a NUL after the copied path as long as the path is
        // shorter than sun_path.
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, m_path.constData(), static_cast<std::size_t>(m_path.size()));
        // If bind fails the descriptor is closed and m_fd set to -1, so ok() reports false and the
        // destructor closes nothing.
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // Polls with non-blocking recv every 5 ms until ms milliseconds pass, returning one datagram
    // or an empty array. QTest::qWait keeps the event loop running in between, and an empty
    // datagram is treated like none.
    QByteArray next(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        char buffer[4096];
        while (clock.elapsed() < ms) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                return QByteArray(buffer, static_cast<qsizetype>(n));
            QTest::qWait(5);
        }
        return {};
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

// Returns the data rows without the header; a file that does not exist yet gives an empty list, so
// callers can poll before velt-cli creates it.
QStringList csvRows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList rows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (!rows.isEmpty())
        rows.removeFirst();
    return rows;
}

// Checks every 50 ms with the event loop running, then checks once more after the deadline, so a
// condition that turns true at the very end still counts.
bool waitFor(const std::function<bool()>& condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QTest::qWait(50);
    }
    return condition();
}

} // namespace

class CliServiceTest : public QObject {
    Q_OBJECT
private slots:
    void metricsAreParsedByPrometheusWithTheValuesShown()
    {
        SimProcess sim;
        // Channel 4 is expected below to have a null value, no temperature metric and a
        // sensor-invalid alarm; the other values must stay fixed so the scrape matches the JSON
        // line taken earlier.
        QVERIFY2(sim.start({QStringLiteral("--freeze"), QStringLiteral("--invalid"), QStringLiteral("4")}), qPrintable(sim.errorText()));
        // Channel 2 measures 0-10 V, the others 20 mA.
        Run set = runCli(line(sim, 1, {QStringLiteral("set"), QStringLiteral("5"), QStringLiteral("2")}));
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));

        const quint16 port = freePort();
        QProcess cli;
        cli.start(cliPath(), line(sim, 1, {QStringLiteral("monitor"), QStringLiteral("--json"), QStringLiteral("--interval"),
                                           QStringLiteral("200"), QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:%1").arg(port)}));
        QVERIFY(cli.waitForStarted(5000));
        // A live sample as velt-cli shows it.
        QJsonObject shown;
        QByteArray out;
        // out grows across polls and is split again on each pass; an unfinished last line fails to
        // parse and is skipped, and shown keeps the latest complete line that has temperatures.
        QVERIFY(waitFor([&] {
            out += cli.readAllStandardOutput();
            for (const QByteArray& l : out.split('\n')) {
                const QJsonObject o = QJsonDocument::fromJson(l).object();
                if (o.contains(QStringLiteral("temperatures")))
                    shown = o;
            }
            return !shown.isEmpty();
        }, 20000));

        QString error;
        const QJsonObject scraped = scrape(port, &error);
        QVERIFY2(!scraped.isEmpty(), qPrintable(error));
        // The Prometheus text exposition format is announced by this content type.
        QVERIFY2(scraped.value(QStringLiteral("contentType")).toString().startsWith(QStringLiteral("text/plain; version=0.0.4")),
                 qPrintable(scraped.value(QStringLiteral("contentType")).toString()));
        const QJsonObject families = scraped.value(QStringLiteral("families")).toObject();
        QCOMPARE(families.value(QStringLiteral("velt_requests")).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("counter"));
        QCOMPARE(families.value(QStringLiteral("velt_temperature_celsius")).toObject().value(QStringLiteral("type")).toString(),
                 QStringLiteral("gauge"));

        // The frozen module's values, as the JSON line showed them.
        const QJsonArray temperatures = shown.value(QStringLiteral("temperatures")).toArray();
        for (const QJsonValue& t : temperatures) {
            const int channel = t.toObject().value(QStringLiteral("channel")).toInt();
            const QJsonValue value = t.toObject().value(QStringLiteral("value"));
            const double metric = valueOf(scraped, QStringLiteral("velt_temperature_celsius"), labels(1, channel));
            // Only channel 4 was made invalid: its JSON value must be null and its metric absent.
            // Every other channel's metric must equal the shown value exactly.
            if (channel == 4) {
                QVERIFY(value.isNull());
                QVERIFY2(qIsNaN(metric), "an invalid sensor has no number"); // absent, not a fake value
            } else {
                QCOMPARE(metric, value.toDouble());
            }
        }
        const QJsonArray analog = shown.value(QStringLiteral("analog")).toArray();
        for (const QJsonValue& a : analog) {
            const int channel = a.toObject().value(QStringLiteral("channel")).toInt();
            const double value = a.toObject().value(QStringLiteral("value")).toDouble();
            // Each analog channel must appear under exactly one unit: channel 2 under volts, the
            // others under milliamperes, with the other name absent.
            const bool volts = channel == 2;
            QCOMPARE(valueOf(scraped, volts ? QStringLiteral("velt_analog_volts") : QStringLiteral("velt_analog_milliamperes"), labels(1, channel)),
                     value);
            QVERIFY(qIsNaN(valueOf(scraped, volts ? QStringLiteral("velt_analog_milliamperes") : QStringLiteral("velt_analog_volts"),
                                   labels(1, channel))));
        }
        const QJsonArray relays = shown.value(QStringLiteral("relays")).toArray();
        // Relay index r in the JSON array is relay r + 1 in the labels; on is 1.0, off 0.0.
        for (int r = 0; r < relays.size(); ++r)
            QCOMPARE(valueOf(scraped, QStringLiteral("velt_relay_on"),
                             {{QStringLiteral("address"), QStringLiteral("1")}, {QStringLiteral("relay"), QString::number(r + 1)}}),
                     relays.at(r).toBool() ? 1.0 : 0.0);
        const QJsonObject one{{QStringLiteral("address"), QStringLiteral("1")}};
        QCOMPARE(valueOf(scraped, QStringLiteral("velt_module_up"), one), 1.0);
        QCOMPARE(valueOf(scraped, QStringLiteral("velt_rejected_total"), one), 0.0);
        // The request and answer totals carry no labels, so {} is passed. At least three of each
        // are required, and answers may never exceed requests.
        const double requests = valueOf(scraped, QStringLiteral("velt_requests_total"), {});
        const double answers = valueOf(scraped, QStringLiteral("velt_answers_total"), {});
        QVERIFY2(requests >= 3 && answers >= 3 && answers <= requests, qPrintable(QStringLiteral("%1 %2").arg(requests).arg(answers)));
        const double last = valueOf(scraped, QStringLiteral("velt_last_answer_timestamp_seconds"), one);
        // The last answer's timestamp is in seconds since the epoch and must lie within 30 s of
        // now.
        QVERIFY(qAbs(last - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 30);
        // The invalid sensor's alarm is there as an alarm (sensor-invalid), not as a temperature.
        const QJsonObject t4Invalid{{QStringLiteral("address"), QStringLiteral("1")}, {QStringLiteral("channel"), QStringLiteral("T4")},
                                    {QStringLiteral("kind"), QStringLiteral("sensor-invalid")}};
        // Only presence is required; any number, including 0, passes as long as the sample exists.
        QVERIFY(!qIsNaN(valueOf(scraped, QStringLiteral("velt_alarm_active"), t4Invalid)));

        // The module goes: up 0, its values gone.
        sim.kill();
        QVERIFY(waitFor([&] {
            QString e;
            const QJsonObject s = scrape(port, &e);
            return valueOf(s, QStringLiteral("velt_module_up"), one) == 0.0
                   && qIsNaN(valueOf(s, QStringLiteral("velt_temperature_celsius"), labels(1, 1)));
        }, 20000));
        ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
        QVERIFY(cli.waitForFinished(10000));
    }

    void metricsPortInUseEndsWithTheReason()
    {
        // The port is held by this server for the whole test. --metrics is given a bare port
        // number, and the expected message shows that the loopback host is then assumed.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        const Run run = runCli(line(sim, 1, {QStringLiteral("monitor"), QStringLiteral("--count"), QStringLiteral("2"),
                                             QStringLiteral("--metrics"), QString::number(taken.serverPort())}));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("cannot serve metrics on 127.0.0.1 port %1").arg(taken.serverPort())), qPrintable(run.err));
    }

    void notifyProtocolReadyStatusAndWatchdog_data()
    {
        QTest::addColumn<QString>("addresses");
        QTest::addColumn<QString>("status");
        // The simulator serves addresses 1 and 2, so in the second row address 9 is the silent
        // one. Each status text is completed with the records path when compared.
        QTest::newRow("one module") << "1" << "1 module, 0 silent, recording to ";
        QTest::newRow("one of three silent") << "1,2,9" << "3 modules, 1 silent (no answer at start), recording to ";
    }
    void notifyProtocolReadyStatusAndWatchdog()
    {
        QFETCH(QString, addresses);
        QFETCH(QString, status);
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("1,2")}), qPrintable(sim.errorText()));
        QTemporaryDir dir;
        // The socket is bound before velt-cli starts, so the first datagram cannot be lost;
        // NOTIFY_SOCKET below names the same path.
        NotifySocket socket(dir.filePath(QStringLiteral("notify")));
        QVERIFY(socket.ok());
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), dir.filePath(QStringLiteral("notify")));
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000")); // a ping every 500 ms
        cli.setProcessEnvironment(env);
        const QString records = dir.filePath(QStringLiteral("records"));
        // The command line is built by hand rather than with line() because the address list
        // varies per row.
        cli.start(cliPath(), {QStringLiteral("--port"), sim.device(), QStringLiteral("--address"), addresses, QStringLiteral("monitor"),
                              QStringLiteral("--interval"), QStringLiteral("100"), QStringLiteral("--record-dir"), records});
        QVERIFY(cli.waitForStarted(5000));

        // Pings may come before READY (the sampling runs while a silent module is waited for).
        QByteArray ready;
        QByteArray other; // nothing else comes before it
        // WATCHDOG pings before READY are ignored; anything else that arrives before it is kept in
        // other and fails the check below.
        QVERIFY(waitFor([&] {
            const QByteArray m = socket.next(50);
            if (m.startsWith("READY=1"))
                ready = m;
            else if (!m.isEmpty() && m != "WATCHDOG=1\n")
                other = m;
            return !ready.isEmpty();
        }, 20000));
        QVERIFY2(other.isEmpty(), other.constData());
        // The READY datagram must begin with READY=1 and then a STATUS line holding the row's text
        // followed by the records folder, and it must carry MAINPID with velt-cli's process id.
        QVERIFY2(ready.startsWith("READY=1\nSTATUS=" + (status + records).toUtf8() + '\n'), ready.constData());
        QVERIFY(ready.contains("MAINPID=" + QByteArray::number(cli.processId())));
        // From the sampling: WATCHDOG=1 about every half interval.
        QElapsedTimer clock;
        clock.start();
        QList<qint64> pings;
        // With WATCHDOG_USEC at 1 s, about 3200 / 500 ≈ 6 pings are expected. The bounds of 4 to 8
        // pings, and 400 to 1500 ms between them, allow for scheduling delays.
        while (clock.elapsed() < 3200) {
            const QByteArray message = socket.next(50);
            if (message == "WATCHDOG=1\n")
                pings << clock.elapsed();
        }
        QVERIFY2(pings.size() >= 4 && pings.size() <= 8, qPrintable(QString::number(pings.size())));
        for (int i = 1; i < pings.size(); ++i)
            QVERIFY2(pings[i] - pings[i - 1] >= 400 && pings[i] - pings[i - 1] <= 1500,
                     qPrintable(QString::number(pings[i] - pings[i - 1])));

        // A module that goes silent shows in the status.
        if (addresses == QStringLiteral("1")) {
            sim.kill();
            QByteArray statusLine;
            QVERIFY(waitFor([&] {
                const QByteArray m = socket.next(50);
                if (m.startsWith("STATUS="))
                    statusLine = m;
                return !statusLine.isEmpty();
            }, 20000));
            QCOMPARE(statusLine, "STATUS=1 module, 1 silent, recording to " + records.toUtf8() + '\n');
        }
        ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 0);
        // The manager hears that the service stops.
        QByteArray last;
        // Datagrams are drained until none comes for 200 ms; after SIGTERM the last one must be
        // STOPPING=1.
        for (QByteArray m; !(m = socket.next(200)).isEmpty();)
            last = m;
        QCOMPARE(last, QByteArray("STOPPING=1\n"));
    }

    void midnightSplitsTheRowsBetweenTwoDaysFiles()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTemporaryDir dir;
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The wall clock starts six seconds before local midnight in Shanghai; timers stay real.
        env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        cli.setProcessEnvironment(env);
        // The faketime wrapper named by VELT_FAKETIME starts velt-cli's wall clock at the given
        // moment. 60 samples at 200 ms cover about 12 s, roughly six before local midnight and six
        // after.
        cli.start(QString::fromLocal8Bit(qgetenv("VELT_FAKETIME")),
                  {QStringLiteral("-f"), QStringLiteral("@2026-12-17 23:59:54"), cliPath(), QStringLiteral("--port"), sim.device(),
                   QStringLiteral("monitor"), QStringLiteral("--csv"), QStringLiteral("--interval"), QStringLiteral("200"),
                   QStringLiteral("--count"), QStringLiteral("60"), QStringLiteral("--record-dir"), dir.path()});
        QVERIFY(cli.waitForFinished(60000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        QStringList shown = QString::fromUtf8(cli.readAllStandardOutput()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The header is dropped so that shown holds only data rows, like csvRows' results.
        shown.removeFirst(); // the header

        // The files are named after the local day, so rows before midnight go to the first name
        // and rows after it to the second.
        const QStringList before = csvRows(dir.filePath(QStringLiteral("velt-1-2026-12-17.csv")));
        const QStringList after = csvRows(dir.filePath(QStringLiteral("velt-1-2026-12-18.csv")));
        QVERIFY2(!before.isEmpty() && !after.isEmpty(), qPrintable(QDir(dir.path()).entryList().join(QLatin1Char(' '))));
        for (const QString& row : before)
            QVERIFY2(row.startsWith(QStringLiteral("2026-12-17T23:59:")) && row.section(QLatin1Char(','), 0, 0).endsWith(QStringLiteral("+08:00")),
                     qPrintable(row));
        for (const QString& row : after)
            QVERIFY2(row.startsWith(QStringLiteral("2026-12-18T00:00:")), qPrintable(row));
        // Every row velt-cli showed is in one of the two files, once, in order.
        QCOMPARE(before + after, shown);
        // Each day's file has its alarm file beside it.
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("velt-1-2026-12-17.alarms.csv"))));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("velt-1-2026-12-18.alarms.csv"))));
    }

    void hangupReopensTheFiles()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTemporaryDir dir;
        QProcess cli;
        cli.start(cliPath(), line(sim, 1, {QStringLiteral("monitor"), QStringLiteral("--interval"), QStringLiteral("100"),
                                           QStringLiteral("--record-dir"), dir.path()}));
        QVERIFY(cli.waitForStarted(5000));
        QString path;
        QVERIFY(waitFor([&] {
            // The pattern requires a digit before ".csv", so it matches the day's data file but
            // not its ".alarms.csv" file.
            const QStringList files = QDir(dir.path()).entryList({QStringLiteral("velt-1-*[0-9].csv")});
            path = files.isEmpty() ? QString() : dir.filePath(files.first());
            return !path.isEmpty() && csvRows(path).size() >= 3;
        }, 20000));
        // logrotate: move, then SIGHUP.
        QVERIFY(QFile::rename(path, path + QStringLiteral(".1")));
        ::kill(static_cast<pid_t>(cli.processId()), SIGHUP);
        // Three rows at the original path after SIGHUP show that velt-cli started a new file there
        // instead of writing on into the renamed one.
        QVERIFY(waitFor([&] { return csvRows(path).size() >= 3; }, 20000));
        QVERIFY(cli.state() == QProcess::Running); // SIGHUP does not end it
        ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 0);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("SIGHUP: closing and reopening the files")), qPrintable(err));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The reopened file starts with the UTF-8 byte order mark, as a newly created file does.
        QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF"));
    }

    void logLinesCarryPrioritiesUnderTheJournal()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("file"));
        // A plain file is created here so that file + "/sub" cannot become a folder in the second
        // run.
        QFile(file).open(QIODevice::WriteOnly);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // stderr is a file here; JOURNAL_STREAM names it as the journal's stream would.
        const QString log = dir.filePath(QStringLiteral("log"));
        // The shell sends stderr to the log file, then sets JOURNAL_STREAM to that file's
        // device:inode, the form the journal uses. Address 9 is not served, so it gives the
        // warning line.
        const QString script = QStringLiteral(
            "exec 2>\"$LOG\"; JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec \"$CLI\" --port \"$DEV\" --address 1,9 "
            "monitor --count 6 --record-dir \"$DIR\"");
        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOG"), log);
        env.insert(QStringLiteral("CLI"), cliPath());
        env.insert(QStringLiteral("DEV"), sim.device());
        env.insert(QStringLiteral("DIR"), dir.filePath(QStringLiteral("records")));
        sh.setProcessEnvironment(env);
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        QVERIFY(sh.waitForFinished(60000));
        QCOMPARE(sh.exitCode(), 0);
        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(logFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // <4> and <6> are the syslog priorities for warning and informational; the recording line
        // must appear exactly once, for module 1.
        QVERIFY2(lines.contains(QStringLiteral("<4>velt-cli: module 9 does not answer")), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.filter(QRegularExpression(QStringLiteral("^<6>velt-cli: recording into .*velt-1-.*\\.csv$"))).size() == 1);

        // Without the journal the same lines are plain; a folder that cannot be made is an error.
        const Run run = runCli(line(sim, 1, {QStringLiteral("monitor"), QStringLiteral("--count"), QStringLiteral("2"),
                                             QStringLiteral("--record-dir"), file + QStringLiteral("/sub")}));
        QCOMPARE(run.exitCode, 1);
        // The run must fail with exit 1, and the message must begin right at "velt-cli:" with no
        // priority prefix before it.
        QVERIFY2(run.err.startsWith(QStringLiteral("velt-cli: cannot record: cannot make the folder ")), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(CliServiceTest)
#include "tst_cli_service.moc"
