// The tray icon's state and colour for what the alarm tracker knows, and a desktop without a tray.
#include "windows/alarmtray.h"

#include <QImage>
#include <QTest>

using namespace velt;
using namespace velt::monitor;
using namespace velt::windows;

// Checks how the alarm tray turns sampling and tracker knowledge into a state, a colour and a
// tooltip. trayState is fed either the raw flags plus an alarm count or a list of ModuleAlarms
// that point into AlarmTracker objects, each given at most one live sample built by hand.
// modulesToolTip is split into lines and checked line by line. The icon test renders each state
// and reads a pixel back, and the last test relies on the offscreen platform to show that
// AlarmTray makes nothing when there is no tray.
class TestAlarmTray : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the precedence: stopped sampling or a tracker that knows nothing gives Unknown
    // whatever the alarm count; only a known, sampling tracker with a nonzero count turns to
    // Alarm.
    void stateFollowsTheTracker_data()
    {
        QTest::addColumn<bool>("sampling");
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("alarms");
        // The enum travels as int, which needs no meta-type registration for the data table and
        // compares directly with the cast result.
        QTest::addColumn<int>("state");
        QTest::newRow("quiet") << true << true << 0 << int(AlarmTrayState::Quiet);
        QTest::newRow("an alarm") << true << true << 2 << int(AlarmTrayState::Alarm);
        QTest::newRow("silent module: unknown, even with alarms standing") << true << false << 2 << int(AlarmTrayState::Unknown);
        QTest::newRow("stopped") << false << true << 1 << int(AlarmTrayState::Unknown);
    }
    void stateFollowsTheTracker()
    {
        QFETCH(bool, sampling);
        QFETCH(bool, known);
        QFETCH(int, alarms);
        QFETCH(int, state);
        QCOMPARE(int(trayState(sampling, known, std::size_t(alarms))), state);
    }

    // Several modules: a standing alarm anywhere is red, else a silent module grey; the tooltip
    // names each module with alarms.
    void severalModules_data()
    {
        QTest::addColumn<bool>("sampling");
        QTest::addColumn<QList<int>>("alarms"); // per module: -1 silent, else alarms standing
        QTest::addColumn<int>("state");
        // Expected prefix of each tooltip line, in order; an empty list means the tooltip has no
        // non-empty line at all.
        QTest::addColumn<QStringList>("tipStarts");
        QTest::newRow("all quiet") << true << QList<int>{0, 0, 0} << int(AlarmTrayState::Quiet) << QStringList{};
        QTest::newRow("one in alarm") << true << QList<int>{0, 1, 0} << int(AlarmTrayState::Alarm) << QStringList{"2: "};
        QTest::newRow("alarm beside a silent one") << true << QList<int>{-1, 0, 2} << int(AlarmTrayState::Alarm)
                                                   << QStringList{"3: "};
        QTest::newRow("one silent") << true << QList<int>{0, -1, 0} << int(AlarmTrayState::Unknown) << QStringList{};
        QTest::newRow("two in alarm") << true << QList<int>{1, 0, 1} << int(AlarmTrayState::Alarm) << QStringList{"1: ", "3: "};
        // Sampling stopped gives Unknown, yet the tooltip still names module 1, so the tooltip
        // follows the standing alarms and not the sampling flag.
        QTest::newRow("stopped") << false << QList<int>{1, 0, 0} << int(AlarmTrayState::Unknown) << QStringList{"1: "};
    }
    void severalModules()
    {
        QFETCH(bool, sampling);
        QFETCH(QList<int>, alarms);
        QFETCH(int, state);
        QFETCH(QStringList, tipStarts);
        // The vector is sized once, before any address is taken; the ModuleAlarms entries hold &t,
        // so growing it later would leave them dangling.
        std::vector<AlarmTracker> trackers(alarms.size(), AlarmTracker(1));
        std::vector<ModuleAlarms> modules;
        for (qsizetype i = 0; i < alarms.size(); ++i) {
            AlarmTracker& t = trackers[std::size_t(i)];
            // A -1 entry gets no update at all, which is what makes that tracker silent; 0 gets a
            // live sample with nothing raised.
            if (alarms[i] >= 0) {
                Sample live;
                live.outcome = SampleOutcome::Decoded;
                live.kind = SampleKind::Live;
                live.hasLive = true;
                live.timeMs = 1000;
                // The first alarms[i] temperatures are raised, always starting at index 0, so
                // every alarming module shares that first channel; the check below expects "T1" on
                // every tooltip line.
                for (int c = 0; c < alarms[i]; ++c) {
                    live.temperatures[std::size_t(c)].alarmEnabled = true;
                    live.temperatures[std::size_t(c)].aboveWarning = true;
                    live.temperatures[std::size_t(c)].raw = 300;
                }
                t.update(live);
            }
            // Module numbers are 1-based: index 1 in "one in alarm" becomes module 2, hence the
            // expected prefix "2: ".
            modules.push_back({uint8_t(i + 1), &t});
        }
        QCOMPARE(int(trayState(sampling, modules)), state);
        // SkipEmptyParts turns an empty tooltip into zero lines, matching the empty tipStarts
        // rows.
        const QStringList tip = modulesToolTip(modules).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(tip.size(), tipStarts.size());
        for (qsizetype i = 0; i < tip.size(); ++i)
            QVERIFY2(tip[i].startsWith(tipStarts[i]) && tip[i].contains("T1"), qPrintable(tip[i]));
    }

    void iconCarriesTheStateColour()
    {
        for (AlarmTrayState s : {AlarmTrayState::Quiet, AlarmTrayState::Alarm, AlarmTrayState::Unknown}) {
            // A pixel sampled at (46, 46) of a 64 by 64 render must carry trayColour(s), tying the
            // drawn icon to the colour function.
            const QImage image = trayIcon(s).pixmap(64, 64).toImage();
            QCOMPARE(image.pixelColor(46, 46), trayColour(s));
        }
        // Without this, equal colours for every state would let the pixel check pass trivially.
        QVERIFY(trayColour(AlarmTrayState::Alarm) != trayColour(AlarmTrayState::Quiet));
    }

    void withoutATrayNothingIsMade()
    {
        // The offscreen platform offers no tray, as many desktops do not.
        AlarmTray tray;
        // A default tracker and sampling on are enough: with no tray offered, show must leave
        // available() false.
        AlarmTracker tracker;
        tray.show(true, tracker);
        QVERIFY(!tray.available());
    }
};

QTEST_MAIN(TestAlarmTray)
#include "tst_alarmtray.moc"
