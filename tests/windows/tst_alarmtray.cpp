// The tray icon's state and colour for what the alarm tracker knows, and a desktop without a tray.
#include "windows/alarmtray.h"

#include <QImage>
#include <QTest>

using namespace velt;
using namespace velt::monitor;
using namespace velt::windows;

class TestAlarmTray : public QObject {
    Q_OBJECT
private slots:
    void stateFollowsTheTracker_data()
    {
        QTest::addColumn<bool>("sampling");
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("alarms");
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

    void iconCarriesTheStateColour()
    {
        for (AlarmTrayState s : {AlarmTrayState::Quiet, AlarmTrayState::Alarm, AlarmTrayState::Unknown}) {
            const QImage image = trayIcon(s).pixmap(64, 64).toImage();
            QCOMPARE(image.pixelColor(46, 46), trayColour(s));
        }
        QVERIFY(trayColour(AlarmTrayState::Alarm) != trayColour(AlarmTrayState::Quiet));
    }

    void withoutATrayNothingIsMade()
    {
        // The offscreen platform offers no tray, as many desktops do not.
        AlarmTray tray;
        AlarmTracker tracker;
        tray.show(true, tracker);
        QVERIFY(!tray.available());
    }
};

QTEST_MAIN(TestAlarmTray)
#include "tst_alarmtray.moc"
