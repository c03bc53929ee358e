// velt-cli's output formats: sample JSON and tables, the alarm state, scan results.
#include "cli/format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::scan;
using namespace velt::cli;

namespace {

// A live sample: channel n at 20.0 + n degrees, channel 4 invalid, channel 2 above its warning;
// analog channel n at n mA, channel 3 in low alarm, channel 5 in high alarm; relay 2 on.
Sample liveSample()
{
    // Channels are indexed from 0 here but numbered from 1 in output. Index 3 is channel 4, index
    // 1 is channel 2, and analog indices 2 and 4 are channels 3 and 5.
    Sample s;
    s.timeMs = 1797474000123; // 2026-12-17T02:20:00.123Z
    s.outcome = SampleOutcome::Decoded;
    s.kind = SampleKind::Live;
    s.hasLive = true;
    for (int i = 0; i < kTempChannels; ++i) {
        TemperatureReading& t = s.temperatures[static_cast<std::size_t>(i)];
        // Raw temperatures are tenths of a degree: channel 1 gets 200 + 10 = 210, which prints as
        // 21.0.
        t.raw = static_cast<int16_t>(200 + 10 * (i + 1));
        t.text = formatTemperature(t.raw);
        t.alarmEnabled = true;
    }
    // The invalid channel keeps a raw word of -1000 but shows the fixed invalid text instead of a
    // number.
    s.temperatures[3].raw = -1000;
    s.temperatures[3].invalid = true;
    s.temperatures[3].text = kInvalidTemperatureText;
    s.temperatures[1].aboveWarning = true;
    // Marks are computed after all the flags are set, so channel 2 picks up its warning mark.
    for (auto& t : s.temperatures)
        t.mark = temperatureMark(t.alarmEnabled, t.aboveWarning);
    for (int i = 0; i < kAnalogChannels; ++i) {
        AnalogReading& a = s.analog[static_cast<std::size_t>(i)];
        // Raw analog values are thousandths: channel 2 gets 2000, which is 2.0 in JSON and 2.000
        // in the table.
        a.raw = static_cast<int16_t>(1000 * (i + 1));
        a.text = formatAnalog(a.raw);
    }
    s.analog[2].inAlarm = true;
    s.analog[2].low = true;
    s.analog[4].inAlarm = true;
    for (auto& a : s.analog)
        a.mark = analogMark(a.alarmEnabled, a.inAlarm, a.low);
    // relays[1] is on, so the table reads "1 off  2 on  3 off".
    s.relays = {false, true, false};
    s.txCount = 10;
    s.rxCount = 9;
    s.timeoutCount = 1;
    return s;
}

// On a parse error the reason and the text go to the test log, and an empty object comes back, so
// the checks that follow fail with the cause visible.
QJsonObject parse(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("%s in %s", qPrintable(error.errorString()), json.constData());
    return doc.object();
}

} // namespace

// QTest::addColumn<AlarmTransition> needs the type registered with the meta-type system.
Q_DECLARE_METATYPE(velt::monitor::AlarmTransition)

class CliFormatTest : public QObject {
    Q_OBJECT

private slots:
    void sampleJsonCarriesValuesAlarmsAndCounters()
    {
        // The second argument is the module address; it comes back as "address": 5.
        const QByteArray json = sampleJson(liveSample(), 5);
        QVERIFY(!json.contains('\n')); // one object a line
        const QJsonObject o = parse(json);
        QCOMPARE(o.value("time").toString(), QStringLiteral("2026-12-17T02:20:00.123Z"));
        QCOMPARE(o.value("address").toInt(), 5);
        QCOMPARE(o.value("outcome").toString(), QStringLiteral("ok"));
        QCOMPARE(o.value("kind").toString(), QStringLiteral("live"));
        const QJsonArray t = o.value("temperatures").toArray();
        QCOMPARE(t.size(), 16);
        QCOMPARE(t[0].toObject().value("channel").toInt(), 1);
        QCOMPARE(t[0].toObject().value("value").toDouble(), 21.0);
        QCOMPARE(t[1].toObject().value("high").toBool(), true);
        // An invalid channel gives a JSON null value but keeps its raw word, so a script can still
        // see -1000.
        QVERIFY(t[3].toObject().value("value").isNull()); // invalid: no temperature
        QCOMPARE(t[3].toObject().value("raw").toInt(), -1000);
        const QJsonArray a = o.value("analog").toArray();
        QCOMPARE(a.size(), 8);
        QCOMPARE(a[1].toObject().value("value").toDouble(), 2.0);
        QCOMPARE(a[2].toObject().value("alarm").toString(), QStringLiteral("low"));
        QCOMPARE(a[4].toObject().value("alarm").toString(), QStringLiteral("high"));
        QCOMPARE(a[0].toObject().value("alarm").toString(), QStringLiteral("none"));
        QCOMPARE(o.value("relays").toArray(), (QJsonArray{false, true, false}));
        QCOMPARE(o.value("counters").toObject().value("timeouts").toInt(), 1);
    }

    void sampleWithoutLiveValuesSaysWhy()
    {
        Sample s;
        s.timeMs = 1797474000123;
        s.outcome = SampleOutcome::Rejected;
        s.reason = AnswerStatus::Exception;
        // Exception code 4 must appear both as a JSON number and in the one-line table text.
        s.exceptionCode = 4;
        const QJsonObject o = parse(sampleJson(s, 1));
        QCOMPARE(o.value("outcome").toString(), QStringLiteral("rejected"));
        QCOMPARE(o.value("reason").toString(), QStringLiteral("exception"));
        QCOMPARE(o.value("exception").toInt(), 4);
        // A sample with no live values carries no temperatures array at all, not an empty one.
        QVERIFY(!o.contains("temperatures"));
        QVERIFY(sampleTableLine(s).contains(QLatin1String("exception 4")));
        s.outcome = SampleOutcome::Timeout;
        QVERIFY(sampleTable(s).contains(QLatin1String("no answer")));
    }

    void alarmStateListsChannelsInAlarm()
    {
        const AlarmState state = alarmState(liveSample());
        // Alarm lists use 1-based channel numbers: index 1 above its warning becomes channel 2.
        QCOMPARE(state.temperatureHigh, QList<int>{2});
        QCOMPARE(state.analogLow, QList<int>{3});
        QCOMPARE(state.analogHigh, QList<int>{5});
        QCOMPARE(state.sensorInvalid, QList<int>{4});
        const QJsonObject o = parse(alarmJson(state, 1797474000123, 5));
        QCOMPARE(o.value("active").toBool(), true);
        QCOMPARE(o.value("temperatureHigh").toArray(), QJsonArray{2});
        QCOMPARE(o.value("sensorInvalid").toArray(), QJsonArray{4});
        // A lost sensor alone is an alarm standing, as the alarm events say.
        AlarmState loose;
        loose.sensorInvalid = {3};
        QCOMPARE(parse(alarmJson(loose, 0, 5)).value("active").toBool(), true);
        Sample disabled = liveSample();
        // With channel 4's alarm turned off, its invalid sensor no longer counts toward
        // sensorInvalid.
        disabled.temperatures[3].alarmEnabled = false; // a channel whose alarm is off never raises
        QCOMPARE(alarmState(disabled).sensorInvalid, QList<int>{});
        QCOMPARE(parse(alarmJson(AlarmState{}, 0, 5)).value("active").toBool(), false);
        // A default Sample has no live values, so it must yield an empty state rather than alarms
        // from zeroed readings.
        QVERIFY(alarmState(Sample{}) == AlarmState{}); // no live values: no alarm claimed
    }

    void tablesShowTheWindowsTexts()
    {
        const Sample s = liveSample();
        const QString table = sampleTable(s);
        // The row shows channel 2 at 22.0 with "*" for alarm enabled and "H" for above warning.
        QVERIFY2(table.contains(QLatin1String(" 2    22.0  *  H")), qPrintable(table));
        QVERIFY2(table.contains(QLatin1String("\n 4  invalid")), qPrintable(table)); // English words, no Chinese
        for (const QChar c : table + sampleTableLine(s))
            QVERIFY2(c.unicode() < 0x2E80, qPrintable(table));
        QVERIFY2(table.contains(QLatin1String("\n 3     3.000   L\n")), qPrintable(table));
        // Channels 1 and 9 share a row, side by side, and the line ends right after the last mark.
        QVERIFY2(table.contains(QLatin1String("\n 1    21.0  *         9    29.0  *\n")), qPrintable(table)); // no trailing blanks
        QVERIFY2(!table.contains(QLatin1String(" \n")), qPrintable(table));
        QVERIFY(table.endsWith(QLatin1Char('\n')));
        QVERIFY(table.contains(QLatin1String("relays  1 off  2 on  3 off")));
        const QString line = sampleTableLine(s);
        QVERIFY2(line.contains(QLatin1String("22.0H")), qPrintable(line));
        QVERIFY2(line.contains(QLatin1String("3.000L")), qPrintable(line));
        QVERIFY2(line.endsWith(QLatin1String(" off,on,off")), qPrintable(line));
        // The compact line splits into as many fields as its header, so columns stay aligned for
        // scripts.
        QCOMPARE(sampleTableLine(s).split(QLatin1Char(' '), Qt::SkipEmptyParts).size(),
                 sampleTableHeader().split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    }

    void scanHitsTableAndProgress()
    {
        ScanHit hit;
        hit.address = 7;
        hit.baudPosition = 5;
        hit.parityPosition = 2;
        hit.basicRead = hit.identityRead = true;
        hit.modelNumber = 1;
        hit.modelText = QStringLiteral("NTC16-A8");
        // The address sits in the high byte (7 << 8), and even parity is ORed in from commbits.
        // The table prints the rate from baudHundreds: 192 → 19200.
        hit.commWord = static_cast<uint16_t>((7 << 8) | commbits::ParityEven | 6);
        hit.baudHundreds = 192;
        const QString table = scanHitsTable({hit});
        QVERIFY2(table.contains(QLatin1String("7        19200   even    NTC16-A8        1       address 7, 19200 baud, even")),
                 qPrintable(table));
        // 36 of 247 is 14.57 %, shown as 14 %. 12300 ms left rounds up to 13 s. Baud position 3
        // and parity position 0 read as "9600 baud none".
        QCOMPARE(scanProgressLine({3, 0}, 37, 36, 247, 1, 12300),
                 QStringLiteral("scan: 9600 baud none, address 37 - 14% done, 1 found, about 13 s left"));
        // A module that answered only the patient probe is marked slow; the patient pass says so.
        hit.patient = true;
        QVERIFY2(scanHitsTable({hit}).contains(QLatin1String("address 7, 19200 baud, even; slow: found by the patient pass\n")),
                 qPrintable(scanHitsTable({hit})));
        // 250 of 260 is 96.15 %, shown as 96 %; 900 ms rounds up to 1 s. Parity position 2 reads
        // as "even".
        QCOMPARE(scanProgressLine({3, 2}, 9, 250, 260, 0, 900, ScanPass::Patient),
                 QStringLiteral("scan (patient pass): 9600 baud even, address 9 - 96% done, 0 found, about 1 s left"));
        // Through a gateway the scan chose no rate or parity: none is claimed.
        hit.patient = false;
        // The second argument marks a scan through a gateway. The rate and parity columns then
        // show "-", while the description still reports what the module's own word says.
        const QString network = scanHitsTable({hit}, true);
        QVERIFY2(network.contains(QLatin1String("7        -       -       NTC16-A8        1       address 7, 19200 baud, even\n")),
                 qPrintable(network));
        QCOMPARE(scanProgressLine({3, 0}, 37, 36, 247, 1, 12300, ScanPass::Quick, true),
                 QStringLiteral("scan: address 37 - 14% done, 1 found, about 13 s left"));
    }

    void busyPortNamesItsHolderInEnglish()
    {
        OpenError busy;
        busy.kind = OpenFailure::Busy;
        // The holder text in the window's language is not used; the English line is built from
        // holderName and holderPid.
        busy.holder = QStringLiteral("velt（进程号 4242）"); // the window's words
        busy.holderName = QStringLiteral("velt");
        busy.holderPid = 4242;
        QCOMPARE(openFailureText(busy), QStringLiteral("busy: in use by velt (pid 4242)"));
        busy.holderPid = -1;
        // A pid of -1 means the holder is not known, so no name or pid is printed.
        QCOMPARE(openFailureText(busy), QStringLiteral("busy: in use by another program"));
    }

    void durations_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 s";
        // Durations round up to whole seconds: 14001 ms is just over 14 s and prints as 15 s.
        QTest::newRow("rounds up") << qint64(14001) << "15 s";
        QTest::newRow("minutes") << qint64(120000) << "2 min";
        // 451000 ms is 451 s, which prints as 7 min 31 s. A whole number of minutes, as 120000 ms,
        // drops the seconds.
        QTest::newRow("minutes and seconds") << qint64(451000) << "7 min 31 s";
    }
    void durations()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(durationText(ms), text);
    }

    // What `monitor --alarms` prints and PREFIX/alarm-events carries for one transition.
    void alarmTransitionsForScripts_data()
    {
        QTest::addColumn<AlarmTransition>("transition");
        QTest::addColumn<QString>("tableLine");
        QTest::addColumn<QString>("json");

        AlarmTransition hot;
        hot.timeMs = 1797474000123;
        hot.address = 7;
        // The pair is whether the channel is analog, then its 0-based index. {false, 3} prints as
        // T4 and {true, 4} as A5.
        hot.channel = {false, 3};
        hot.kind = AlarmKind::TemperatureHigh;
        hot.value = 26.6;
        hot.limit = 25.0;
        // In JSON, keys come in alphabetical order and 25.0 is written as 25. With no event or
        // duration set, the line reads "raised" and has no duration column.
        QTest::newRow("temperature raised")
            << hot << "2026-12-17T02:20:00.123Z 7       T4      raised  temperature-high 26.6     25.0"
            << R"({"address":7,"channel":"T4","event":"raised","kind":"temperature-high","limit":25,"time":"2026-12-17T02:20:00.123Z","value":26.6})";

        AlarmTransition low;
        low.timeMs = 1797474060000;
        low.address = 1;
        low.channel = {true, 4};
        low.kind = AlarmKind::AnalogLow;
        low.event = AlarmEvent::Cleared;
        // 4.2100000001 prints as 4.210 in the table and 4.21 in JSON, so the float noise must not
        // reach either.
        low.value = 4.2100000001;
        low.limit = 4.0;
        // 61250 ms is shown to one decimal as 61.3 s. The JSON carries the exact durationMs.
        low.durationMs = 61250;
        QTest::newRow("analog low cleared after a minute")
            << low << "2026-12-17T02:21:00.000Z 1       A5      cleared analog-low       4.210    4.000    61.3 s"
            << R"({"address":1,"channel":"A5","durationMs":61250,"event":"cleared","kind":"analog-low","limit":4,"time":"2026-12-17T02:21:00.000Z","value":4.21})";

        AlarmTransition loose;
        loose.timeMs = 1797474000123;
        loose.address = 247;
        loose.channel = {false, 15};
        loose.kind = AlarmKind::SensorInvalid;
        // With no value or limit, the table shows "-" and the JSON shows null, not 0.
        QTest::newRow("sensor without a value")
            << loose << "2026-12-17T02:20:00.123Z 247     T16     raised  sensor-invalid   -        -"
            << R"({"address":247,"channel":"T16","event":"raised","kind":"sensor-invalid","limit":null,"time":"2026-12-17T02:20:00.123Z","value":null})";

        // The module as a whole: its own channel word, no value or limit.
        AlarmTransition silent;
        silent.timeMs = 1797474000123;
        silent.address = 3;
        // kModuleChannel prints as "module" in place of a T or A channel name.
        silent.channel = kModuleChannel;
        silent.kind = AlarmKind::NoAnswer;
        QTest::newRow("module silent")
            << silent << "2026-12-17T02:20:00.123Z 3       module  raised  no-answer        -        -"
            << R"({"address":3,"channel":"module","event":"raised","kind":"no-answer","limit":null,"time":"2026-12-17T02:20:00.123Z","value":null})";

        AlarmTransition back = silent;
        back.timeMs = 1797474002623;
        back.event = AlarmEvent::Cleared;
        back.durationMs = 2500;
        QTest::newRow("module answers again")
            << back << "2026-12-17T02:20:02.623Z 3       module  cleared no-answer        -        -        2.5 s"
            << R"({"address":3,"channel":"module","durationMs":2500,"event":"cleared","kind":"no-answer","limit":null,"time":"2026-12-17T02:20:02.623Z","value":null})";

        // A channel's alarm that ended because its module went silent says so.
        AlarmTransition unknown = hot;
        unknown.timeMs = 1797474002623;
        unknown.event = AlarmEvent::Cleared;
        unknown.durationMs = 2500;
        // Only a transition with a cause gets the "cause" key; the other rows leave it out
        // entirely.
        unknown.cause = ClearCause::ModuleSilent;
        QTest::newRow("channel alarm ended by the silence")
            << unknown << "2026-12-17T02:20:02.623Z 7       T4      cleared temperature-high 26.6     25.0     2.5 s"
            << R"({"address":7,"cause":"module-silent","channel":"T4","durationMs":2500,"event":"cleared","kind":"temperature-high","limit":25,"time":"2026-12-17T02:20:02.623Z","value":26.6})";
    }
    void alarmTransitionsForScripts()
    {
        QFETCH(AlarmTransition, transition);
        QFETCH(QString, tableLine);
        QFETCH(QString, json);
        QCOMPARE(alarmTransitionTableLine(transition), tableLine);
        QCOMPARE(QString::fromUtf8(alarmTransitionJson(transition)), json);
        // The header names as many columns as a clearing's line has.
        QCOMPARE(alarmTransitionTableHeader().split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 8);
    }
};

QTEST_GUILESS_MAIN(CliFormatTest)
#include "tst_cli_format.moc"
