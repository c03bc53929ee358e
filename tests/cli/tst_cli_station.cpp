// The station's parts one by one: daily file names and their retention, the day split and the
// resumption of a recording, the metrics text and its HTTP replies, the notify protocol on a real
// datagram socket, the log lines and the configuration file.
#include "cli/commandline.h"
#include "cli/journal.h"
#include "cli/metrics.h"
#include "cli/servicenotify.h"
#include "cli/station.h"
#include "monitor/csvformat.h"
#include "monitor/dailyfiles.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace velt;

namespace {

// Parses an ISO time with milliseconds and no zone, which Qt reads as local time. The daily files
// split by the local day, so the times written in the tests below land on the days they show,
// whatever zone the machine is in.
qint64 localMs(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// Builds a decoded live sample with a fixed value in each channel: temperature channel c gets raw
// 200 + c and analog channel c gets 4000 + c. Channel 1 (c = 0) therefore reads raw 200, which the
// metrics show as 20.0.
monitor::Sample liveSample(uint8_t address, qint64 ms)
{
    monitor::Sample s;
    s.address = address;
    s.timeMs = ms;
    s.outcome = monitor::SampleOutcome::Decoded;
    s.kind = monitor::SampleKind::Live;
    s.hasLive = true;
    s.counted = true;
    for (std::size_t c = 0; c < s.temperatures.size(); ++c)
        s.temperatures[c].raw = static_cast<int16_t>(200 + c);
    for (std::size_t c = 0; c < s.analog.size(); ++c)
        s.analog[c].raw = static_cast<int16_t>(4000 + c);
    return s;
}

// Returns an empty list when the file cannot be opened, so a caller polling a file the recorder
// has not made yet simply sees zero rows. Rows are split on CRLF and empty pieces are dropped, so
// a trailing line ending adds no row.
QStringList dataRows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList rows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (!rows.isEmpty())
        rows.removeFirst(); // the header
    return rows;
}

// Waits until the recorder's thread has written what was queued.
bool waitForRows(const QString& path, int rows)
{
    // Gives up after ten seconds. Each round runs the event loop for 20 ms through qWait, so
    // signals from the recorder can be delivered while the test waits.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (dataRows(path).size() >= rows)
            return true;
        QTest::qWait(20);
    }
    return false;
}

// A datagram socket bound to `name` (a path or "@abstract"), as the service manager has one.
struct NotifySocket {
    // Stays -1 when the name is refused or the bind fails, so a test can check the socket before
    // relying on it.
    int fd = -1;
    explicit NotifySocket(const QByteArray& name)
    {
        // The same conversion the notifier uses turns the name into a socket address. The test's
        // receiver is then bound exactly where the notifier will send, for both path and abstract
        // names.
        const auto address = cli::notifyAddress(name);
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (address && ::bind(fd, reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~NotifySocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // The next datagram, waiting up to `ms`; empty when none came.
    QByteArray next(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        char buffer[4096];
        // Polls with MSG_DONTWAIT and a 5 ms qWait between tries. The test thread never blocks in
        // recv, and the timing loops in the notifier test can bound how long each look takes.
        while (clock.elapsed() < ms) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                return QByteArray(buffer, static_cast<qsizetype>(n));
            QTest::qWait(5);
        }
        return {};
    }
};

} // namespace

// Each slot builds its own objects and temporary folders. The only state the tests share is the
// process environment, which the notifier test sets and clears around the constructor.
class StationTest : public QObject {
    Q_OBJECT
private slots:
    // ---- daily file names and retention ----

    void dailyNamesReadBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("day");
        QTest::addColumn<bool>("alarms");
        QTest::newRow("recording") << "velt-7-2026-12-17.csv" << 7 << "2026-12-17" << false;
        QTest::newRow("alarms") << "velt-247-2026-01-01.alarms.csv" << 247 << "2026-01-01" << true;
        QTest::newRow("leap day") << "velt-1-2028-02-29.csv" << 1 << "2028-02-29" << false;
        // Rows with address 0 are names the parser must refuse. For these the day and the alarm
        // flag are not checked.
        QTest::newRow("another program's") << "other-7-2026-12-17.csv" << 0 << "" << false;
        QTest::newRow("a window's recording") << "velt-20261217-143000.csv" << 0 << "" << false;
        QTest::newRow("no such day") << "velt-7-2026-02-30.csv" << 0 << "" << false;
        QTest::newRow("address 0") << "velt-0-2026-12-17.csv" << 0 << "" << false;
        QTest::newRow("address 248") << "velt-248-2026-12-17.csv" << 0 << "" << false;
        QTest::newRow("a copy") << "velt-7-2026-12-17.csv.bak" << 0 << "" << false;
        QTest::newRow("another ending") << "velt-7-2026-12-17.txt" << 0 << "" << false;
    }
    // A name that parses is checked field by field. A recording name, which is not an alarm file,
    // must also be rebuilt byte for byte from its address and day, so parsing and naming stay
    // inverse to each other.
    void dailyNamesReadBack()
    {
        QFETCH(QString, name);
        QFETCH(int, address);
        QFETCH(QString, day);
        QFETCH(bool, alarms);
        const auto parsed = monitor::daily::parseFileName(name);
        QCOMPARE(parsed.has_value(), address != 0);
        if (!parsed)
            return;
        QCOMPARE(parsed->address, address);
        QCOMPARE(parsed->day, QDate::fromString(day, Qt::ISODate));
        QCOMPARE(parsed->alarms, alarms);
        if (!alarms)
            QCOMPARE(monitor::daily::fileName(static_cast<uint8_t>(address), parsed->day), name);
    }

    void expiredFilesAreOnlyOursAndOlderThanTheDaysKept()
    {
        // Mixes daily names for two addresses, alarm and recording files, one from the year
        // before, and four names the parser refuses. Foreign and undated files must never appear
        // in the result, however old the day in their name.
        const QStringList names{
            QStringLiteral("velt-1-2026-12-17.csv"),        QStringLiteral("velt-1-2026-12-17.alarms.csv"),
            QStringLiteral("velt-1-2026-12-15.csv"),        QStringLiteral("velt-3-2026-12-15.alarms.csv"),
            QStringLiteral("velt-1-2026-12-14.csv"),        QStringLiteral("velt-1-2025-12-31.alarms.csv"),
            QStringLiteral("notes-2020-01-01.csv"),         QStringLiteral("velt-20200101-000000.csv"),
            QStringLiteral("velt-1-2020-01-01.csv.gz"),
        };
        const QDate today(2026, 12, 17);
        // Three days kept: the 17th, 16th and 15th.
        QStringList expired = monitor::daily::expiredFiles(names, today, 3);
        expired.sort();
        // The 15th, two days back, is still kept. The 14th and the file from the previous year are
        // past the three-day window; the other names are not ours at all.
        QCOMPARE(expired, (QStringList{QStringLiteral("velt-1-2025-12-31.alarms.csv"), QStringLiteral("velt-1-2026-12-14.csv")}));
        // One day: only today's stay.
        QCOMPARE(monitor::daily::expiredFiles(names, today, 1).size(), 4);
        // 0: nothing is deleted.
        QVERIFY(monitor::daily::expiredFiles(names, today, 0).isEmpty());
    }

    // ---- the day split ----

    void rowsGoIntoTheFileOfTheirOwnDay()
    {
        // The second argument is the number of days kept. 0 means no retention, so nothing is
        // deleted while rows are written.
        QTemporaryDir dir;
        monitor::DailyRecorders files(dir.path(), 0);
        QString error;
        QVERIFY(files.start(&error));
        // The spy is made after start(), so it counts only files opened by rows, not anything
        // opened at start.
        QSignalSpy opened(&files, &monitor::DailyRecorders::fileOpened);
        const qint64 start = localMs("2026-12-17T23:59:58.000");
        // Two modules, a row each every 500 ms across midnight.
        for (int i = 0; i < 8; ++i) {
            files.record(liveSample(1, start + i * 500));
            files.record(liveSample(2, start + i * 500));
        }
        const QString day1 = dir.filePath(QStringLiteral("velt-1-2026-12-17.csv"));
        const QString day2 = dir.filePath(QStringLiteral("velt-1-2026-12-18.csv"));
        // Module 1's second-day file is waited for before stop(). The other three files are then
        // read only after stop() has returned.
        QVERIFY(waitForRows(day2, 4));
        files.stop();
        // 23:59:58.0, 58.5, 59.0, 59.5 before midnight; 00:00:00.0 ... 01.5 after it.
        const QStringList before = dataRows(day1);
        const QStringList after = dataRows(day2);
        QCOMPARE(before.size(), 4);
        QCOMPARE(after.size(), 4);
        QVERIFY2(before.last().startsWith(QStringLiteral("2026-12-17T23:59:59.500")), qPrintable(before.last()));
        QVERIFY2(after.first().startsWith(QStringLiteral("2026-12-18T00:00:00.000")), qPrintable(after.first()));
        // Each file starts with the recorder's own header, and the alarm file is beside it.
        QFile file(day2);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file starts with a UTF-8 byte order mark followed by the CSV header.
        QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF" + monitor::csv::header().toUtf8()));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("velt-1-2026-12-18.alarms.csv"))));
        QCOMPARE(dataRows(dir.filePath(QStringLiteral("velt-2-2026-12-17.csv"))).size(), 4);
        QCOMPARE(dataRows(dir.filePath(QStringLiteral("velt-2-2026-12-18.csv"))).size(), 4);
        // Each module opens one file per day it has rows for: two modules times two days gives
        // four openings.
        QCOMPARE(opened.size(), 4); // two modules, two days
    }

    void aRestartOnTheSameDayAppends()
    {
        QTemporaryDir dir;
        const qint64 t = localMs("2026-12-17T12:00:00.000");
        // Each run's recorder is destroyed at the end of its iteration. The row count after the
        // loop relies on that end having written both rows, because nothing waits for the
        // recorder's thread here.
        for (int run = 0; run < 2; ++run) {
            monitor::DailyRecorders files(dir.path(), 0);
            QString error;
            QVERIFY(files.start(&error));
            files.record(liveSample(5, t + run * 1000));
            files.record(liveSample(5, t + run * 1000 + 300));
        }
        const QString path = dir.filePath(QStringLiteral("velt-5-2026-12-17.csv"));
        QCOMPARE(dataRows(path).size(), 4);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The second run appends to the existing file rather than writing a new header. This gives
        // exactly one header line and four rows: two from each run.
        QCOMPARE(file.readAll().count(monitor::csv::header().toUtf8()), 1);
    }

    void oldFilesGoAtStartAndAtANewDay()
    {
        QTemporaryDir dir;
        // Uses the real date because start() judges retention by the current day, not by the days
        // of the sample rows.
        const QDate today = QDate::currentDate();
        auto touch = [&](const QString& name) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        const QString old = monitor::daily::fileName(1, today.addDays(-3));
        const QString kept = monitor::daily::fileName(1, today.addDays(-1));
        // This name carries an old day but ends in .bak. The parser refuses it, so retention must
        // leave it alone although it is thirty days old.
        const QString foreign = QStringLiteral("velt-1-%1.csv.bak").arg(today.addDays(-30).toString(Qt::ISODate));
        touch(old);
        touch(kept);
        touch(foreign);
        // Two days kept means today and yesterday. The file from three days back goes at start;
        // yesterday's stays.
        monitor::DailyRecorders files(dir.path(), 2);
        QSignalSpy deleted(&files, &monitor::DailyRecorders::deleted);
        QString error;
        QVERIFY(files.start(&error));
        QVERIFY(!QFile::exists(dir.filePath(old)));
        QVERIFY(QFile::exists(dir.filePath(kept)));
        QVERIFY(QFile::exists(dir.filePath(foreign)));
        QCOMPARE(deleted.size(), 1);
        // The first row of the next day takes yesterday's file off (two days kept: tomorrow, today).
        files.record(liveSample(1, QDateTime(today.addDays(1), QTime(0, 0, 1)).toMSecsSinceEpoch()));
        QVERIFY(!QFile::exists(dir.filePath(kept)));
        QVERIFY(QFile::exists(dir.filePath(foreign)));
    }

    void aVanishedFolderIsSaidOnceAndRecordingResumes()
    {
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("records"));
        monitor::DailyRecorders files(folder, 0);
        qint64 now = localMs("2026-12-17T10:00:00.000");
        // The injected clock lets the test step time forward by hand. This makes the 5000 ms retry
        // pause reachable without waiting.
        files.setClock([&now] { return now; });
        files.setRetryMs(5000);
        QString error;
        QVERIFY2(files.start(&error), qPrintable(error)); // makes the folder
        QSignalSpy failed(&files, &monitor::DailyRecorders::failed);
        QSignalSpy resumed(&files, &monitor::DailyRecorders::resumed);
        files.record(liveSample(1, now));
        const QString path = QDir(folder).filePath(QStringLiteral("velt-1-2026-12-17.csv"));
        QVERIFY(waitForRows(path, 1));

        QVERIFY(QDir(folder).removeRecursively());
        files.record(liveSample(1, now += 300));
        // The failure arrives as a signal from the write side, so the test waits for it. Its text
        // must name the file that could not be written.
        QVERIFY(failed.wait(5000));
        QVERIFY2(failed.first().first().toString().contains(path), qPrintable(failed.first().first().toString()));
        QVERIFY(files.failing());
        // Rows meanwhile: no second message, no file made behind the user's back.
        for (int i = 0; i < 5; ++i)
            files.record(liveSample(1, now += 300));
        QCOMPARE(failed.size(), 1);
        // The rows during the pause must not recreate the deleted folder. Failing and pausing
        // means no writes are attempted at all.
        QVERIFY(!QFileInfo::exists(folder));

        // The folder is back (a drive mounted again): after the pause rows go in again.
        QVERIFY(QDir().mkpath(folder));
        // This row comes 1800 ms after the failing one: 300 ms for each of the six rows since
        // then. That is still inside the 5000 ms pause, so nothing is retried even though the
        // folder is back.
        files.record(liveSample(1, now += 300));
        QCOMPARE(resumed.size(), 0); // still within the pause
        now += 5000;
        files.record(liveSample(1, now));
        // Unlike the failure, resumed is counted right after record() without a wait. The retry
        // therefore happens inside record().
        QCOMPARE(resumed.size(), 1);
        QVERIFY(!files.failing());
        QVERIFY(waitForRows(path, 1));
        // The file's first row carries the time of the resuming row. The rows recorded during the
        // pause were dropped, and the file written before the folder vanished went with it.
        QVERIFY(dataRows(path).first().startsWith(QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))));
        QCOMPARE(failed.size(), 1);
    }

    void aFolderThatIsAFileIsRefusedAtStart()
    {
        QTemporaryDir dir;
        const QString notAFolder = dir.filePath(QStringLiteral("file"));
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        monitor::DailyRecorders files(notAFolder, 0);
        QString error;
        // start() refuses a path that exists but is a plain file, rather than creating a folder
        // there.
        QVERIFY(!files.start(&error));
        QVERIFY2(error.contains(QStringLiteral("not a folder")), qPrintable(error));
    }

    void reopenStartsAFileMovedAway()
    {
        QTemporaryDir dir;
        monitor::DailyRecorders files(dir.path(), 0);
        QString error;
        QVERIFY(files.start(&error));
        const qint64 t = QDateTime::currentMSecsSinceEpoch();
        const QString path = dir.filePath(monitor::daily::fileName(2, monitor::daily::localDay(t)));
        files.record(liveSample(2, t));
        QVERIFY(waitForRows(path, 1));
        // logrotate moves the file, then tells velt-cli to reopen.
        QVERIFY(QFile::rename(path, path + QStringLiteral(".1")));
        // Rows already queued went to the moved file. After reopen() the next row creates a new
        // file at the original path, with one row in each file.
        files.reopen();
        files.record(liveSample(2, t + 300));
        QVERIFY(waitForRows(path, 1));
        QCOMPARE(dataRows(path).size(), 1);
        QCOMPARE(dataRows(path + QStringLiteral(".1")).size(), 1);
    }

    // ---- metrics ----

    void metricsShowTheSnapshot()
    {
        cli::MetricsSnapshot snapshot;
        cli::ModuleMetrics m;
        m.address = 3;
        m.up = true;
        // The last answer time is in milliseconds. The metrics show it as seconds with three
        // decimals.
        m.lastAnswerMs = 1765000000123;
        m.rejected = 2;
        monitor::Sample s = liveSample(3, m.lastAnswerMs);
        // Raw temperatures are tenths of a degree: -55 shows as -5.5, and the default 200 shows as
        // 20.0.
        s.temperatures[1].raw = -55;
        s.temperatures[4].invalid = true; // no sensor: no number at all
        // Analog raw values are thousandths: 12345 shows as 12.345 mA, and 5000 on the volts
        // channel shows as 5.000.
        s.analog[0].raw = 12345;
        s.analog[1].raw = 5000;
        s.relays = {true, false, true};
        m.live = s;
        // Each channel is shown under exactly one family, chosen by its bit in the input modes:
        // bit 1 marks channel 2. Channel 1 stays in milliamperes and channel 2 in volts, never
        // both.
        m.inputModes = 0x0002; // channel 2 measures volts
        // One active high-temperature alarm on the first temperature channel. In the metrics its
        // kind shows 1, while the other kinds of the same channel, and other channels, show 0.
        m.alarms = std::vector<monitor::ActiveAlarm>{{{false, 0}, monitor::AlarmKind::TemperatureHigh, 0, 25.0, 20.0}};
        cli::ModuleMetrics silent;
        // A module with only an address and not up. It must still get its module_up line with 0,
        // but no value, alarm or answer-time lines.
        silent.address = 9;
        snapshot.modules = {m, silent};
        snapshot.requests = 100;
        snapshot.answers = 90;
        snapshot.timeouts = 8;
        const QString text = QString::fromUtf8(cli::renderMetrics(snapshot));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        auto has = [&](const char* line) { return lines.contains(QString::fromUtf8(line)); };
        QVERIFY2(has("velt_temperature_celsius{address=\"3\",channel=\"1\"} 20.0"), qPrintable(text));
        QVERIFY(has("velt_temperature_celsius{address=\"3\",channel=\"2\"} -5.5"));
        QVERIFY(!text.contains(QStringLiteral("velt_temperature_celsius{address=\"3\",channel=\"5\"}")));
        QVERIFY(has("velt_analog_milliamperes{address=\"3\",channel=\"1\"} 12.345"));
        QVERIFY(has("velt_analog_volts{address=\"3\",channel=\"2\"} 5.000"));
        QVERIFY(!text.contains(QStringLiteral("velt_analog_volts{address=\"3\",channel=\"1\"}")));
        QVERIFY(!text.contains(QStringLiteral("velt_analog_milliamperes{address=\"3\",channel=\"2\"}")));
        QVERIFY(has("velt_alarm_active{address=\"3\",channel=\"T1\",kind=\"temperature-high\"} 1"));
        QVERIFY(has("velt_alarm_active{address=\"3\",channel=\"T1\",kind=\"sensor-invalid\"} 0"));
        QVERIFY(has("velt_alarm_active{address=\"3\",channel=\"A8\",kind=\"analog-low\"} 0"));
        QVERIFY(has("velt_relay_on{address=\"3\",relay=\"1\"} 1"));
        QVERIFY(has("velt_relay_on{address=\"3\",relay=\"2\"} 0"));
        QVERIFY(has("velt_module_up{address=\"3\"} 1"));
        QVERIFY(has("velt_module_up{address=\"9\"} 0"));
        QVERIFY(has("velt_requests_total 100"));
        QVERIFY(has("velt_answers_total 90"));
        QVERIFY(has("velt_timeouts_total 8"));
        QVERIFY(has("velt_rejected_total{address=\"3\"} 2"));
        QVERIFY(has("velt_last_answer_timestamp_seconds{address=\"3\"} 1765000000.123"));
        // The silent module shows no values and no time of an answer it never gave.
        QVERIFY(!text.contains(QStringLiteral("velt_temperature_celsius{address=\"9\"")));
        QVERIFY(!text.contains(QStringLiteral("velt_last_answer_timestamp_seconds{address=\"9\"")));
        QVERIFY(!text.contains(QStringLiteral("velt_alarm_active{address=\"9\"")));
        // Every family has its HELP and TYPE once, before its samples.
        for (const char* family : {"velt_temperature_celsius", "velt_analog_milliamperes", "velt_analog_volts", "velt_alarm_active",
                                   "velt_relay_on", "velt_module_up", "velt_requests_total", "velt_answers_total",
                                   "velt_timeouts_total", "velt_rejected_total", "velt_last_answer_timestamp_seconds"}) {
            const QString name = QString::fromLatin1(family);
            QCOMPARE(text.count(QStringLiteral("# HELP %1 ").arg(name)), 1);
            QCOMPARE(text.count(QStringLiteral("# TYPE %1 ").arg(name)), 1);
            const qsizetype type = text.indexOf(QStringLiteral("# TYPE %1 ").arg(name));
            const qsizetype first = text.indexOf(QRegularExpression(QStringLiteral("^%1[ {]").arg(name), QRegularExpression::MultilineOption));
            QVERIFY2(first < 0 || first > type, family);
        }
        QVERIFY(text.contains(QStringLiteral("# TYPE velt_requests_total counter")));
        QVERIFY(text.contains(QStringLiteral("# TYPE velt_module_up gauge")));
    }

    void analogValuesWaitForTheInputModes()
    {
        cli::ModuleMetrics m;
        m.address = 1;
        m.up = true;
        m.live = liveSample(1, 1000);
        // The input modes are left unset, so the analog families stay empty until the modes have
        // been read. Temperatures need no mode and are still shown.
        const QByteArray text = cli::renderMetrics({{m}, 1, 1, 0});
        QVERIFY(!text.contains("velt_analog_milliamperes{"));
        QVERIFY(!text.contains("velt_analog_volts{"));
        QVERIFY(text.contains("velt_temperature_celsius{"));
    }

    void listenAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // A port alone listens on loopback only. The name localhost is accepted and becomes the
        // loopback address, but any other host name is refused.
        QTest::newRow("port only: loopback") << "9105" << "127.0.0.1" << 9105;
        QTest::newRow("IPv4") << "0.0.0.0:9105" << "0.0.0.0" << 9105;
        QTest::newRow("IPv6") << "[::1]:9200" << "::1" << 9200;
        QTest::newRow("localhost") << "localhost:9105" << "127.0.0.1" << 9105;
        // Port 0 and 65536 are both out of range. An IPv6 address must be in brackets, because
        // without them the last colon cannot be told from the address's own colons.
        QTest::newRow("port 0") << "0" << "" << 0;
        QTest::newRow("port too big") << "65536" << "" << 0;
        QTest::newRow("a host name") << "example.org:9105" << "" << 0;
        QTest::newRow("no port") << "127.0.0.1:" << "" << 0;
        QTest::newRow("IPv6 without brackets") << "::1:9105" << "" << 0;
    }
    void listenAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto where = cli::parseListenAddress(text);
        QCOMPARE(where.has_value(), port != 0);
        if (where) {
            QCOMPARE(where->host.toString(), host);
            QCOMPARE(int(where->port), port);
        }
    }

    void httpReplies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("body");
        QTest::newRow("GET /metrics") << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("200") << true;
        // The query after the path is ignored, and an HTTP/1.0 request still gets an HTTP/1.1
        // status line.
        QTest::newRow("with a query") << QByteArray("GET /metrics?x=1 HTTP/1.0\r\n\r\n") << QByteArray("200") << true;
        // HEAD gets the same 200 headers as GET but no body.
        QTest::newRow("HEAD") << QByteArray("HEAD /metrics HTTP/1.1\r\n\r\n") << QByteArray("200") << false;
        QTest::newRow("other path") << QByteArray("GET / HTTP/1.1\r\n\r\n") << QByteArray("404") << false;
        QTest::newRow("POST") << QByteArray("POST /metrics HTTP/1.1\r\n\r\n") << QByteArray("405") << false;
        QTest::newRow("no HTTP") << QByteArray("hello\r\n\r\n") << QByteArray("400") << false;
    }
    void httpReplies()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        QFETCH(bool, body);
        // The body is produced by the given callback, so the reply builder can be tested without a
        // snapshot.
        const QByteArray reply = cli::httpReply(request, [] { return QByteArray("velt_up 1\n"); });
        QVERIFY2(reply.startsWith("HTTP/1.1 " + status + ' '), reply.constData());
        QCOMPARE(reply.endsWith("\r\n\r\nvelt_up 1\n"), body);
        if (status == "200") {
            QVERIFY(reply.contains("Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"));
            // The length counts the callback's body: "velt_up 1\n" is 10 bytes.
            QVERIFY(reply.contains("Content-Length: 10\r\n"));
        }
    }

    // ---- the notify protocol ----

    void notifyAddresses()
    {
        const auto path = cli::notifyAddress("/run/systemd/notify");
        QVERIFY(path);
        QCOMPARE(QByteArray(path->address.sun_path), QByteArray("/run/systemd/notify"));
        // The length covers the path plus its terminating NUL: 19 characters plus 1 is 20 bytes
        // after the family field.
        QCOMPARE(path->length, socklen_t(offsetof(sockaddr_un, sun_path) + 20));
        const auto abstract = cli::notifyAddress("@velt/notify");
        QVERIFY(abstract);
        // A leading @ becomes a leading NUL byte in sun_path, which selects the abstract
        // namespace.
        QCOMPARE(abstract->address.sun_path[0], '\0');
        QCOMPARE(QByteArray(abstract->address.sun_path + 1, 11), QByteArray("velt/notify"));
        // An abstract address has no terminating NUL, so its length is the leading NUL plus the 11
        // name bytes: 12.
        QCOMPARE(abstract->length, socklen_t(offsetof(sockaddr_un, sun_path) + 12));
        QVERIFY(!cli::notifyAddress(""));
        QVERIFY(!cli::notifyAddress("relative/socket"));
        // A path of 201 bytes does not fit in sun_path, so it is refused rather than cut short.
        // Empty and relative names are refused too.
        QVERIFY(!cli::notifyAddress("/" + QByteArray(200, 'x')));
    }

    void watchdogIntervals()
    {
        // The watchdog interval is in microseconds; pings go at half of it. 30000000 µs is 30000
        // ms, so a ping every 15000 ms.
        QCOMPARE(cli::watchdogPingMs("30000000", "", 42), std::optional<qint64>(15000));
        // An empty watchdog pid means the watchdog applies to any process. A pid must match the
        // given one, which is 42 here.
        QCOMPARE(cli::watchdogPingMs("30000000", "42", 42), std::optional<qint64>(15000));
        QVERIFY(!cli::watchdogPingMs("30000000", "43", 42)); // another process's watchdog
        QVERIFY(!cli::watchdogPingMs("", "", 42));
        // Zero and non-numeric intervals give no watchdog at all rather than a zero interval.
        QVERIFY(!cli::watchdogPingMs("0", "", 42));
        QVERIFY(!cli::watchdogPingMs("abc", "", 42));
    }

    void notifierSpeaksOnARealSocket_data()
    {
        QTest::addColumn<bool>("abstract");
        QTest::newRow("path") << false;
        QTest::newRow("abstract name") << true;
    }
    void notifierSpeaksOnARealSocket()
    {
        QFETCH(bool, abstract);
        QTemporaryDir dir;
        const QByteArray name = abstract ? "@velt-test-notify-" + QByteArray::number(::getpid())
                                         : QFile::encodeName(dir.filePath(QStringLiteral("notify")));
        NotifySocket socket(name);
        QVERIFY(socket.fd >= 0);
        // The environment is read only when the notifier is constructed. It is cleared again right
        // after, and the notifier stays active, so later tests see no socket.
        qputenv("NOTIFY_SOCKET", name);
        qputenv("WATCHDOG_USEC", "400000");
        qputenv("WATCHDOG_PID", QByteArray::number(::getpid()));
        cli::ServiceNotifier notifier;
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
        qunsetenv("WATCHDOG_PID");
        QVERIFY(notifier.active());
        // 400000 µs is 400 ms; half of it gives the 200 ms ping interval.
        QCOMPARE(notifier.watchdogPingMs(), std::optional<qint64>(200));

        notifier.ready(QStringLiteral("1 module, 0 silent, not recording"));
        const QByteArray ready = socket.next(2000);
        QVERIFY2(ready.startsWith("READY=1\nSTATUS=1 module, 0 silent, not recording\n"), ready.constData());
        // MAINPID is checked with contains, not at a fixed place, because only the first two
        // fields have a fixed order in the message.
        QVERIFY(ready.contains("MAINPID=" + QByteArray::number(::getpid())));
        notifier.status(QStringLiteral("1 module, 1 silent, not recording"));
        QCOMPARE(socket.next(2000), QByteArray("STATUS=1 module, 1 silent, not recording\n"));
        notifier.status(QStringLiteral("1 module, 1 silent, not recording")); // unchanged: not sent again
        // The short 100 ms wait is enough: an unchanged status is dropped before sending.
        QVERIFY(socket.next(100).isEmpty());

        // Progress every 20 ms for a second: a ping at each half interval (200 ms), no more.
        QElapsedTimer clock;
        clock.start();
        QList<qint64> pings;
        // alive() is called about every 20 ms for 1100 ms. With pings at most every 200 ms that
        // allows about five; 4 to 7 leaves room for timer slack.
        while (clock.elapsed() < 1100) {
            notifier.alive();
            const QByteArray message = socket.next(20);
            if (!message.isEmpty()) {
                QCOMPARE(message, QByteArray("WATCHDOG=1\n"));
                pings << clock.elapsed();
            }
        }
        QVERIFY2(pings.size() >= 4 && pings.size() <= 7, qPrintable(QString::number(pings.size())));
        for (int i = 1; i < pings.size(); ++i)
            QVERIFY2(pings[i] - pings[i - 1] >= 150, qPrintable(QString::number(pings[i] - pings[i - 1])));

        // The sampling stops making progress: the pings stop within the watchdog interval, so the
        // manager sees the hang.
        int late = 0;
        clock.restart();
        // alive() is no longer called. At most two pings may still arrive, so the manager's
        // timeout can expire and see the hang.
        while (clock.elapsed() < 1500)
            if (socket.next(20) == "WATCHDOG=1\n")
                ++late;
        QVERIFY2(late <= 2, qPrintable(QString::number(late)));
    }

    void withoutASocketNothingIsSent()
    {
        // Without NOTIFY_SOCKET the notifier stays inactive, and every call on it must be
        // harmless.
        qunsetenv("NOTIFY_SOCKET");
        cli::ServiceNotifier notifier;
        QVERIFY(!notifier.active());
        notifier.ready(QStringLiteral("x")); // must not crash or block
        notifier.alive();
    }

    // ---- log lines ----

    void logLinesCarryThePriorityOnlyForTheJournal()
    {
        // The journal prefixes are the syslog priorities: 3 for error, 4 for warning and 6 for
        // info. Without the journal the line carries no prefix.
        QCOMPARE(cli::logLine(cli::LogLevel::Error, QStringLiteral("disk full"), true), QStringLiteral("<3>velt-cli: disk full\n"));
        QCOMPARE(cli::logLine(cli::LogLevel::Warning, QStringLiteral("module 3 does not answer"), true),
                 QStringLiteral("<4>velt-cli: module 3 does not answer\n"));
        QCOMPARE(cli::logLine(cli::LogLevel::Info, QStringLiteral("ready"), true), QStringLiteral("<6>velt-cli: ready\n"));
        QCOMPARE(cli::logLine(cli::LogLevel::Error, QStringLiteral("disk full"), false), QStringLiteral("velt-cli: disk full\n"));
        // One event, one line.
        QCOMPARE(cli::logLine(cli::LogLevel::Info, QStringLiteral("a\nb"), false), QStringLiteral("velt-cli: a b\n"));
    }

    void journalStreamMustNameTheDescriptor()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("log")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        struct stat st{};
        QVERIFY(::fstat(file.handle(), &st) == 0);
        // The expected value is device and inode joined by a colon, as the stream variable gives
        // them, and taken from fstat of the same descriptor.
        const QByteArray mine = QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino));
        QVERIFY(cli::isJournalStream(mine, file.handle()));
        // The same device with another inode must not match. The descriptor is a different file
        // than the one the variable names.
        QVERIFY(!cli::isJournalStream(QByteArray::number(qulonglong(st.st_dev)) + ":1", file.handle()));
        QVERIFY(!cli::isJournalStream("", file.handle()));
        QVERIFY(!cli::isJournalStream("garbage", file.handle()));
    }

    // ---- status and configuration ----

    void statusLines_data()
    {
        QTest::addColumn<int>("modules");
        QTest::addColumn<int>("silent");
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");
        // The word "module" is singular only for a count of 1. The recording part shows either the
        // folder, "not recording", or the folder with the failure text.
        QTest::newRow("recording") << 3 << 1 << false << "/var/lib/velt" << ""
                                   << "3 modules, 1 silent, recording to /var/lib/velt";
        QTest::newRow("one module") << 1 << 0 << false << "" << "" << "1 module, 0 silent, not recording";
        // The atStart note is added to the silent count only when set. Here all modules were
        // silent from the first poll.
        QTest::newRow("silent at start") << 2 << 2 << true << "/r" << ""
                                         << "2 modules, 2 silent (no answer at start), recording to /r";
        QTest::newRow("failing") << 1 << 0 << false << "/r" << "disk full"
                                 << "1 module, 0 silent, cannot record to /r: disk full";
        QTest::newRow("metrics") << 2 << 0 << false << "" << "" << "2 modules, 0 silent, not recording, metrics on [::1]:9105";
    }
    void statusLines()
    {
        QFETCH(int, modules);
        QFETCH(int, silent);
        QFETCH(bool, atStart);
        QFETCH(QString, dir);
        QFETCH(QString, failure);
        QFETCH(QString, text);
        cli::StationStatus s;
        s.modules = modules;
        s.silent = silent;
        s.atStart = atStart;
        s.recordDir = dir;
        s.recordFailure = failure;
        // The metrics address is filled in only for rows whose expected text names metrics. The
        // other rows keep it empty, and their text has no metrics part.
        if (text.contains(QStringLiteral("metrics")))
            s.metrics = QStringLiteral("[::1]:9105");
        QCOMPARE(cli::statusText(s), text);
    }

    void configWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("error");
        QTest::newRow("options and comments")
            << "# a line\n--baud 19200\n\n  --address 1,2  # two modules\n--csv\n"
            << QStringList{"--baud", "19200", "--address", "1,2", "--csv"} << "";
        QTest::newRow("quoted blanks") << "--record-dir \"/srv/my records\"\n" << QStringList{"--record-dir", "/srv/my records"} << "";
        // A trailing carriage return is dropped, and the option=value form is kept as a single
        // word.
        QTest::newRow("with =") << "--metrics=9105\r\n" << QStringList{"--metrics=9105"} << "";
        // The error must name the offending line. A bare command is refused, because a file may
        // only hold options.
        QTest::newRow("a command") << "--baud 9600\nmonitor\n" << QStringList{} << "line 2";
        QTest::newRow("two options") << "--baud 9600 --parity even\n" << QStringList{} << "line 1";
        QTest::newRow("open quote") << "--topic \"a b\n" << QStringList{} << "line 1";
    }
    void configWords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QFETCH(QString, error);
        QString why;
        const auto got = cli::configWords(text, &why);
        QCOMPARE(got.has_value(), error.isEmpty());
        if (got)
            QCOMPARE(*got, words);
        else
            QVERIFY2(why.startsWith(error), qPrintable(why));
    }

    void configFileStandsInPlaceOfItsOption()
    {
        QTemporaryDir dir;
        QFile conf(dir.filePath(QStringLiteral("ttyUSB0.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // The file sets five options. Three of them (port, keep-days, and the folder through
        // retention) also meet a value given elsewhere on the command line, to show which side
        // wins.
        conf.write("--port /dev/ttyS3\n--baud 19200\n--record-dir /var/lib/velt\n--keep-days 30\n--metrics 9105\n");
        conf.close();
        // The unit's --port comes before the file, so the file's wins; the command line after it wins over the file.
        auto parsed = cli::parseOptions({QStringLiteral("--port"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("--config"), conf.fileName(),
                                         QStringLiteral("monitor"), QStringLiteral("--keep-days"), QStringLiteral("7")});
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        QCOMPARE(parsed.options.device, QStringLiteral("/dev/ttyS3"));
        QCOMPARE(parsed.options.baud, 19200);
        QCOMPARE(parsed.options.recordDir, QStringLiteral("/var/lib/velt"));
        // The command line gives 7 after the file's 30. Because the later value wins, 7 is kept.
        QCOMPARE(parsed.options.keepDays, 7);
        QCOMPARE(parsed.options.metrics, QStringLiteral("9105"));

        parsed = cli::parseOptions({QStringLiteral("--config"), dir.filePath(QStringLiteral("missing.conf")), QStringLiteral("monitor")});
        QVERIFY2(parsed.error.startsWith(QStringLiteral("--config ")), qPrintable(parsed.error));
        // A missing file is a usage error with kExitUsage. Its message starts with the option that
        // named it.
        QCOMPARE(parsed.exitCode, int(cli::kExitUsage));

        // A file that names itself does not loop for ever.
        QFile loop(dir.filePath(QStringLiteral("loop.conf")));
        QVERIFY(loop.open(QIODevice::WriteOnly));
        loop.write("--config " + QFile::encodeName(loop.fileName()) + "\n");
        loop.close();
        parsed = cli::parseOptions({QStringLiteral("--config"), loop.fileName(), QStringLiteral("monitor")});
        // The file names itself, so reading it would never end. Parsing stops with the message
        // about files including each other.
        QVERIFY2(parsed.error.contains(QStringLiteral("include each other")), qPrintable(parsed.error));
    }

    void stationOptionsAreChecked_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        // Each row must be refused with a message that starts as given. Retention makes no sense
        // without a folder, and the station options are refused under every other command.
        QTest::newRow("keep-days without a folder") << QStringList{"monitor", "--keep-days", "3"} << "--keep-days needs --record-dir";
        QTest::newRow("keep-days 0") << QStringList{"monitor", "--record-dir", "/tmp", "--keep-days", "0"} << "--keep-days 0:";
        QTest::newRow("bad metrics") << QStringList{"monitor", "--metrics", "host:port"} << "--metrics host:port:";
        QTest::newRow("metrics for read") << QStringList{"read", "--metrics", "9105"} << "option --metrics belongs to the monitor command";
        QTest::newRow("record-dir for dump") << QStringList{"dump", "--record-dir", "/tmp"} << "option --record-dir belongs to the monitor command";
    }
    void stationOptionsAreChecked()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const auto parsed = cli::parseOptions(args);
        // Only the start of the error is compared, so the reason that follows the option and its
        // value may change freely.
        QVERIFY2(parsed.error.startsWith(error), qPrintable(parsed.error));
    }
};

// Runs without a GUI. The notifier and recorder tests still need the event loop that qWait and
// QSignalSpy::wait provide.
QTEST_GUILESS_MAIN(StationTest)
#include "tst_cli_station.moc"
