// velt-cli monitor --alarms and the alarm events on MQTT, against velt-sim: its loose sensor
// (--invalid 3; SIGUSR1 gives the reading back) raises and clears an alarm when the test says.
#include "tests/cli/broker.h"
#include "tests/cli/clirun.h"
#include "cli/format.h"
#include "monitor/csvformat.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <unistd.h>
#include <functional>

using namespace clitest;
using namespace velt;
using namespace velt::monitor;

namespace {

// One transition as any of the three layouts gives it.
struct Row {
    QString channel;
    QString event;
    QString kind;
    QString duration; // clearings only
};

// Returns nullopt for a line that is not a transition in `format`: JSON that is not an object, CSV
// without exactly 8 fields, or a table line with fewer than 7 columns.
std::optional<Row> parseRow(const QString& format, const QString& text)
{
    if (format == QLatin1String("json")) {
        const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
        // A header, a blank line or a non-JSON line parses to an empty object and is skipped.
        if (o.isEmpty())
            return std::nullopt;
        return Row{o.value("channel").toString(), o.value("event").toString(), o.value("kind").toString(),
                   o.contains("durationMs") ? QString::number(o.value("durationMs").toInteger()) : QString()};
    }
    if (format == QLatin1String("csv")) {
        const QStringList f = text.split(QLatin1Char(','));
        if (f.size() != 8)
            return std::nullopt;
        // The CSV order is channel, kind at fields 2 and 3, event at 6 and duration at 7. For
        // example, "x,1,T3,sensor-invalid,a,b,cleared,420" gives T3, cleared, sensor-invalid, 420.
        return Row{f[2], f[6], f[3], f[7]};
    }
    // Skipping empty parts turns runs of padding spaces between aligned columns into single
    // separators.
    const QStringList f = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() < 7)
        return std::nullopt;
    // A table line with exactly 7 columns is a raise and has no duration.
    return Row{f[2], f[3], f[4], f.size() > 7 ? f[7] : QString()};
}

// velt-cli monitor running until the test interrupts it.
class Monitor {
public:
    // Start failures are not checked here; they show up as waitFor returning false and as text in
    // errors().
    explicit Monitor(const QStringList& arguments)
    {
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start(cliPath(), arguments);
    }
    ~Monitor()
    {
        // Still running only if the test ended before interrupt(), e.g. on a failed check.
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
            m_process.waitForFinished(5000);
        }
    }
    QStringList lines()
    {
        // Output is kept across calls and split again each time, so every call returns all lines
        // since start; the optional \r handles CSV's CRLF.
        m_out += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_out).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    }
    bool waitFor(const std::function<bool(const QStringList&)>& seen, int timeoutMs = 20000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        // The predicate sees the full line list each round; waiting stops early once the monitor
        // has exited.
        while (!seen(lines())) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            // Waits at most 100 ms for more output before checking again.
            m_process.waitForReadyRead(100);
        }
        return true;
    }
    int interrupt()
    {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGINT);
        // -1 covers a monitor that outlives 10 s after SIGINT as well as one that crashes.
        if (!m_process.waitForFinished(10000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    // Reads and drains stderr, so a second call returns only what was written since.
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QByteArray m_out;
};

// velt-sim in a process group of its own, so the test can stop it (SIGSTOP) and let it go on:
// stopped in the test's group, it would be woken (SIGHUP, SIGCONT) whenever another process of
// an orphaned group ends, as the tests run beside it do.
class PausableSim {
public:
    ~PausableSim()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // A stopped process does not act on SIGTERM until it is continued.
            pause(false);
            ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool start(const QStringList& extra)
    {
        // Runs in the child before exec and makes it leader of a new process group.
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(QString::fromLocal8Bit(qgetenv("VELT_SIM")),
                        QStringList{QStringLiteral("--pty"), QStringLiteral("--quiet"), QStringLiteral("--stats"),
                                    m_dir.filePath(QStringLiteral("stats"))}
                            + extra);
        QByteArray out;
        const QDeadlineTimer deadline(10000);
        // Reads stdout until a full "PTY <device>" line has arrived; the wait shrinks with the
        // deadline's remaining time. For example, "PTY /dev/pts/7\n" gives at 0 and end 14, and
        // mid(4, 10) is the device path.
        while (m_device.isEmpty() && m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            out += m_process.readAllStandardOutput();
            // The newline is searched from the marker on, and end > at waits until the whole line
            // is in.
            if (const int at = out.indexOf("PTY "), end = out.indexOf('\n', at); at >= 0 && end > at)
                m_device = QString::fromLocal8Bit(out.mid(at + 4, end - at - 4)).trimmed();
        }
        // An empty device means the line did not come within 10 s or the output ended first.
        return !m_device.isEmpty();
    }
    QString device() const { return m_device; }
    // SIGSTOP cannot be caught, so the simulator freezes at once and the monitor's requests go
    // unanswered until SIGCONT.
    void pause(bool paused) { ::kill(static_cast<pid_t>(m_process.processId()), paused ? SIGSTOP : SIGCONT); }
    // Requests every module received so far ("requests_received", with a prefix for several).
    qint64 requests() const
    {
        // The stats file is read as key=value lines; values whose key ends in requests_received
        // are summed, so prefixed per-module keys add up. A missing file counts as 0.
        QFile file(m_dir.filePath(QStringLiteral("stats")));
        qint64 n = 0;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (const int eq = line.indexOf('='); eq > 0 && line.left(eq).endsWith("requests_received"))
                    n += line.mid(eq + 1).toLongLong();
        return n;
    }

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    QString m_device;
};

const QStringList kLooseSensor{QStringLiteral("--freeze"), QStringLiteral("--invalid"), QStringLiteral("3")};

// Only sensor-invalid transitions on channel T3 count; other channels may have alarms of their
// own.
bool hasT3(const QList<Row>& rows, const char* event)
{
    for (const Row& r : rows)
        if (r.channel == QLatin1String("T3") && r.event == QLatin1String(event) && r.kind == QLatin1String("sensor-invalid"))
            return true;
    return false;
}

// The module's own alarm row (no-answer) of `address`, as the layout writes its channel.
int noAnswerRows(const QList<std::pair<int, Row>>& rows, const QString& format, int address, const char* event)
{
    // CSV leaves the channel field empty for the module's own alarm, while the other layouts write
    // "module"; the daily file check below relies on the same empty field.
    const QString channel = format == QLatin1String("csv") ? QString() : QStringLiteral("module");
    int n = 0;
    for (const auto& [a, r] : rows)
        n += a == address && r.channel == channel && r.kind == QLatin1String("no-answer") && r.event == QLatin1String(event);
    return n;
}

QList<Subscriber::Message> on(const Subscriber& subscriber, const QString& topic)
{
    QList<Subscriber::Message> found;
    // Scans a locked copy of the messages, so the network thread can keep appending meanwhile.
    for (const auto& m : subscriber.messages())
        if (m.topic == topic)
            found << m;
    return found;
}

} // namespace

class CliAlarmsTest : public QObject {
    Q_OBJECT

private slots:
    void monitorAlarmsPrintsOnlyTransitions_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("table") << "table";
        QTest::newRow("json lines") << "json";
        QTest::newRow("csv") << "csv";
    }
    void monitorAlarmsPrintsOnlyTransitions()
    {
        QFETCH(QString, format);
        SimProcess sim;
        QVERIFY2(sim.start(kLooseSensor), qPrintable(sim.errorText()));
        Monitor cli(line(sim, 1, {QStringLiteral("monitor"), QStringLiteral("--alarms"), QStringLiteral("--format"), format,
                                  QStringLiteral("--interval"), QStringLiteral("100")}));
        // JSON lines have no header, while the first table or CSV line is one and is skipped
        // below.
        const bool hasHeader = format != QLatin1String("json");
        const auto rows = [&](const QStringList& lines) {
            QList<Row> parsed;
            for (qsizetype i = hasHeader ? 1 : 0; i < lines.size(); ++i)
                if (const auto r = parseRow(format, lines[i]))
                    parsed << *r;
            return parsed;
        };
        // The raise must come first and the clearing must not appear yet, so the clearing below is
        // caused by SIGUSR1.
        QVERIFY2(cli.waitFor([&](const QStringList& l) { return hasT3(rows(l), "raised"); }), qPrintable(cli.errors()));
        QVERIFY(!hasT3(rows(cli.lines()), "cleared"));

        ::kill(static_cast<pid_t>(sim.pid()), SIGUSR1); // the sensor reads again
        QVERIFY2(cli.waitFor([&](const QStringList& l) { return hasT3(rows(l), "cleared"); }), qPrintable(cli.errors()));
        // The monitor must end on SIGINT with exit code 0.
        QCOMPARE(cli.interrupt(), 0);

        const QStringList lines = cli.lines();
        // lines() removed the CRLF that csv::line ends with, so it is added back before comparing.
        if (format == QLatin1String("table"))
            QCOMPARE(lines.first(), cli::alarmTransitionTableHeader());
        else if (format == QLatin1String("csv"))
            QCOMPARE(lines.first() + QStringLiteral("\r\n"), csv::line(alarmCsvHeaderFields(true)));
        // Nothing but transitions: every line after the header is one, never a sample.
        QCOMPARE(rows(lines).size(), lines.size() - (hasHeader ? 1 : 0));
        // Channels are T or A followed by digits; the module's own channel must not occur here.
        for (const Row& r : rows(lines)) {
            QVERIFY(r.event == QLatin1String("raised") || r.event == QLatin1String("cleared"));
            QVERIFY2(QRegularExpression(QStringLiteral("^[TA][0-9]+$")).match(r.channel).hasMatch(), qPrintable(r.channel));
        }
        // A clearing of the lost sensor must carry a duration, and a nonzero one.
        for (const Row& r : rows(lines))
            if (r.channel == QLatin1String("T3") && r.event == QLatin1String("cleared") && r.kind == QLatin1String("sensor-invalid"))
                QVERIFY2(!r.duration.isEmpty() && r.duration != QLatin1String("0"), qPrintable(r.duration));
    }

    // The module stops answering (velt-sim stopped), answers again, and stops again until the
    // monitor is interrupted: its no-answer alarm is raised and cleared in every layout and in
    // the daily alarm file, and the one standing at the end is not said to end.
    void aSilentModuleIsAnAlarmOfItsOwn_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("several");
        QTest::newRow("table") << "table" << false;
        QTest::newRow("json lines") << "json" << false;
        QTest::newRow("csv") << "csv" << false;
        // Two modules are tested in the table layout only, where an address column comes first.
        QTest::newRow("table, two modules") << "table" << true;
    }
    void aSilentModuleIsAnAlarmOfItsOwn()
    {
        QFETCH(QString, format);
        QFETCH(bool, several);
        const QString addresses = several ? QStringLiteral("1,2") : QStringLiteral("1");
        const QList<int> modules = several ? QList<int>{1, 2} : QList<int>{1};
        PausableSim sim;
        // One simulator answers for all addresses on a single pty.
        QVERIFY(sim.start({QStringLiteral("--address"), addresses}));
        const auto pause = [&](bool paused) { sim.pause(paused); };
        QTemporaryDir days;
        Monitor cli({QStringLiteral("--port"), sim.device(), QStringLiteral("--address"), addresses, QStringLiteral("monitor"),
                     QStringLiteral("--alarms"), QStringLiteral("--format"), format, QStringLiteral("--interval"),
                     QStringLiteral("100"), QStringLiteral("--record-dir"), days.path()});
        const bool hasHeader = format != QLatin1String("json");
        const auto rows = [&](const QStringList& lines) {
            QList<std::pair<int, Row>> parsed;
            for (qsizetype i = hasHeader ? 1 : 0; i < lines.size(); ++i) {
                QString text = lines[i];
                int address = 0;
                if (format == QLatin1String("table")) {
                    // Two modules: the address column first.
                    if (several)
                        text = text.section(QLatin1Char(' '), 1).trimmed();
                    // With two modules, the first field is the address column and is dropped
                    // first; the address is then read from the second non-empty field of what
                    // remains.
                    address = text.section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty).toInt();
                } else if (format == QLatin1String("csv")) {
                    // In CSV the address is field 1.
                    address = text.section(QLatin1Char(','), 1, 1).toInt();
                } else {
                    // JSON gives 0 when the key is missing, which matches no module.
                    address = QJsonDocument::fromJson(text.toUtf8()).object().value("address").toInt();
                }
                if (const auto r = parseRow(format, text))
                    parsed.append({address, *r});
            }
            return parsed;
        };
        // Builds a predicate that holds once every module has at least `count` no-answer rows with
        // `event`.
        const auto every = [&](const char* event, int count) {
            return [&, event, count](const QStringList& l) {
                for (int a : modules)
                    if (noAnswerRows(rows(l), format, a, event) < count)
                        return false;
                return true;
            };
        };
        // Six answered requests show that the modules were answering before the silence starts.
        QVERIFY(QTest::qWaitFor([&] { return sim.requests() >= 6; }, 20000));

        pause(true);
        const bool raised = cli.waitFor(every("raised", 1), 30000);
        // The simulator is continued even if the wait failed, so no check is left waiting on a
        // stopped process.
        pause(false);
        // What the monitor printed last, should it not come.
        const auto tail = [&] { return (cli.lines().mid(cli.lines().size() - 8).join(QLatin1Char('\n')) + QLatin1Char('\n') + cli.errors()).right(900); };
        QVERIFY2(raised, qPrintable(tail()));
        QVERIFY2(cli.waitFor(every("cleared", 1), 30000), qPrintable(tail()));
        // A clearing says how long the module was silent.
        for (const auto& [a, r] : rows(cli.lines()))
            if (r.kind == QLatin1String("no-answer") && r.event == QLatin1String("cleared"))
                QVERIFY2(!r.duration.isEmpty() && r.duration != QLatin1String("0"), qPrintable(r.duration));

        // The second silence is still going on when the monitor is interrupted.
        pause(true);
        const bool again = cli.waitFor(every("raised", 2), 30000);
        const int exitCode = cli.interrupt();
        pause(false);
        QVERIFY2(again, qPrintable(tail()));
        QCOMPARE(exitCode, 0);
        // The silence standing at the interruption ends with the monitor, unsaid.
        const QStringList lines = cli.lines();
        // Exactly one clearing per module: the first silence is cleared, and the second is not
        // reported as ended at exit.
        for (int a : modules)
            QCOMPARE(noAnswerRows(rows(lines), format, a, "cleared"), 1);
        QCOMPARE(rows(lines).size(), lines.size() - (hasHeader ? 1 : 0)); // every line a transition

        // The daily alarm file of each module has the same story.
        for (int a : modules) {
            // Each module has exactly one alarm file in the record directory, matched by its
            // address.
            const QStringList files = QDir(days.path()).entryList({QStringLiteral("velt-%1-*.alarms.csv").arg(a)});
            QCOMPARE(files.size(), 1);
            QFile file(QDir(days.path()).filePath(files.first()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            int raisedRows = 0, clearedRows = 0;
            for (const QString& row : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
                const QStringList f = row.split(QLatin1Char(','));
                // Same selection as noAnswerRows for CSV: empty channel, kind in field 3, event in
                // field 6.
                if (f.size() >= 7 && f[2].isEmpty() && f[3] == QLatin1String("no-answer")) {
                    raisedRows += f[6] == QLatin1String("raised");
                    clearedRows += f[6] == QLatin1String("cleared");
                }
            }
            // Two silences give two raises, but only the first one is cleared.
            QCOMPARE(raisedRows, 2);
            QCOMPARE(clearedRows, 1);
        }
    }

    // The module's silence and its return reach PREFIX/alarm-events as any alarm does.
    void aSilentModuleIsAnEventOnMqtt()
    {
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        // Subscribes before the monitor starts, so every event it publishes is collected.
        Subscriber live(broker.port(), QStringLiteral("plant/hall/#"));
        QVERIFY(live.waitConnected(10000));
        PausableSim sim;
        QVERIFY(sim.start({}));
        Monitor cli({QStringLiteral("--port"), sim.device(), QStringLiteral("monitor"), QStringLiteral("--interval"),
                     QStringLiteral("100"), QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(broker.port()),
                     QStringLiteral("--topic"), QStringLiteral("plant/hall")});
        // Collects alarm-event payloads whose kind is no-answer and whose event matches.
        const auto noAnswer = [&](const char* event) {
            QList<QJsonObject> found;
            for (const auto& m : on(live, QStringLiteral("plant/hall/alarm-events"))) {
                const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
                if (o.value("kind").toString() == QLatin1String("no-answer") && o.value("event").toString() == QLatin1String(event))
                    found << o;
            }
            return found;
        };
        // Waits until the module has answered and the first sample is on MQTT, so the monitor is
        // publishing before the silence.
        QVERIFY(QTest::qWaitFor([&] { return sim.requests() >= 6 && !on(live, QStringLiteral("plant/hall/sample")).isEmpty(); }, 20000));
        sim.pause(true);
        const bool raised = QTest::qWaitFor([&] { return !noAnswer("raised").isEmpty(); }, 30000);
        sim.pause(false);
        QVERIFY2(raised, qPrintable(cli.errors()));
        QVERIFY2(QTest::qWaitFor([&] { return !noAnswer("cleared").isEmpty(); }, 30000), qPrintable(cli.errors()));
        const QJsonObject cleared = noAnswer("cleared").first();
        QCOMPARE(cleared.value("channel").toString(), QStringLiteral("module"));
        // No --address was given, and the event still names module 1.
        QCOMPARE(cleared.value("address").toInt(), 1);
        QVERIFY(cleared.value("durationMs").toInteger() > 0);
        // One silence gives exactly one raise, however many requests went unanswered.
        QCOMPARE(noAnswer("raised").size(), 1);
        QCOMPARE(cli.interrupt(), 0);
    }

    void alarmEventsGoToMqttBesideTheRetainedState()
    {
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        Subscriber live(broker.port(), QStringLiteral("plant/hall/#"));
        QVERIFY(live.waitConnected(10000));
        SimProcess sim;
        QVERIFY2(sim.start(kLooseSensor), qPrintable(sim.errorText()));
        Monitor cli(line(sim, 1, {QStringLiteral("monitor"), QStringLiteral("--interval"), QStringLiteral("100"),
                                  QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(broker.port()),
                                  QStringLiteral("--topic"), QStringLiteral("plant/hall")}));
        const QString events = QStringLiteral("plant/hall/alarm-events");
        // Each event payload is parsed as a JSON line, the same way as the monitor's json output.
        const auto eventRows = [&] {
            QList<Row> rows;
            for (const auto& m : on(live, events))
                if (const auto r = parseRow(QStringLiteral("json"), QString::fromUtf8(m.payload)))
                    rows << *r;
            return rows;
        };
        // Checks every 50 ms for up to 20 s.
        const auto waitForT3 = [&](const char* event) {
            const QDeadlineTimer deadline(20000);
            while (!hasT3(eventRows(), event) && !deadline.hasExpired())
                QTest::qWait(50);
            return hasT3(eventRows(), event);
        };
        QVERIFY2(waitForT3("raised"), qPrintable(cli.errors()));
        // The first event on the topic is the T3 raise; it must carry the address and a time.
        const QJsonObject raised = QJsonDocument::fromJson(on(live, events).first().payload).object();
        QCOMPARE(raised.value("address").toInt(), 1);
        QVERIFY(raised.contains("time"));
        // The retained state tells the same story as the events: the lost sensor stands.
        const auto lastState = [&] {
            // The latest payload on the alarms topic, or an empty object if none arrived.
            const auto states = on(live, QStringLiteral("plant/hall/alarms"));
            return states.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(states.last().payload).object();
        };
        // While the event stands, the state lists sensor 3 as invalid and marks alarms active.
        QCOMPARE(lastState().value("sensorInvalid").toArray(), QJsonArray{3});
        QCOMPARE(lastState().value("active").toBool(), true);
        ::kill(static_cast<pid_t>(sim.pid()), SIGUSR1);
        QVERIFY2(waitForT3("cleared"), qPrintable(cli.errors()));
        // After the clearing, no sensor is listed as invalid.
        QCOMPARE(lastState().value("sensorInvalid").toArray(), QJsonArray{}); // (warm channels may still stand)
        // The samples still flow, and the state stays where it was.
        QVERIFY(!on(live, QStringLiteral("plant/hall/sample")).isEmpty());
        QVERIFY(!on(live, QStringLiteral("plant/hall/alarms")).isEmpty());

        // A newcomer finds the state, retained, but no old events.
        Subscriber late(broker.port(), QStringLiteral("plant/hall/#"));
        QVERIFY(late.waitConnected(10000));
        // The state reaches a newcomer only because the broker kept it as retained.
        QVERIFY(late.waitFor(QStringLiteral("plant/hall/alarms"), 10000));
        QVERIFY(on(late, QStringLiteral("plant/hall/alarms")).first().retained);
        // Waiting for status as well gives the broker time to deliver whatever it keeps before the
        // check below.
        QVERIFY(late.waitFor(QStringLiteral("plant/hall/status"), 10000));
        // (A transition still to come may reach it live; none may be kept for it.)
        for (const auto& m : late.messages())
            QVERIFY2(!m.retained || m.topic != events, qPrintable(m.topic));
        QCOMPARE(cli.interrupt(), 0);
    }
};

// Tests run without a GUI application object.
QTEST_GUILESS_MAIN(CliAlarmsTest)
#include "tst_cli_alarms.moc"
