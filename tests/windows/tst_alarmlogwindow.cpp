// The alarm log: which rows it shows (all, or the alarms still standing), their texts and colours,
// and what copy and save give.
#include "windows/alarmlogwindow.h"

#include <QCheckBox>
#include <QColor>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace velt;
using namespace velt::monitor;
using namespace velt::windows;

namespace {

constexpr qint64 kT0 = 1'797'500'000'000;

AlarmTransition transition(AlarmEvent event, int address, bool analog, int index, AlarmKind kind, qint64 atMs,
                           double value, double limit, qint64 durationMs = -1)
{
    AlarmTransition t;
    t.timeMs = kT0 + atMs;
    t.address = uint8_t(address);
    t.channel = {analog, index};
    t.kind = kind;
    t.event = event;
    t.value = value;
    t.limit = limit;
    t.durationMs = durationMs;
    return t;
}

// T4 of module 7 raised and cleared, A5 of module 7 low and still standing, T4 of module 8 raised.
std::vector<AlarmTransition> run()
{
    return {transition(AlarmEvent::Raised, 7, false, 3, AlarmKind::TemperatureHigh, 0, 26.6, 25.0),
            transition(AlarmEvent::Raised, 7, true, 4, AlarmKind::AnalogLow, 300, 3.21, 4.0),
            transition(AlarmEvent::Raised, 8, false, 3, AlarmKind::TemperatureHigh, 600, 30.0, 25.0),
            transition(AlarmEvent::Cleared, 7, false, 3, AlarmKind::TemperatureHigh, 75'900, 24.9, 25.0, 75'900)};
}

QStringList column(const AlarmLogModel& model, int column)
{
    QStringList cells;
    for (int r = 0; r < model.rowCount(); ++r)
        cells << model.cellText(r, column);
    return cells;
}

} // namespace

class TestAlarmLogWindow : public QObject {
    Q_OBJECT
private slots:
    void showsEveryTransitionOrOnlyTheStandingAlarms()
    {
        AlarmLogWindow window;
        window.addTransitions(run());
        AlarmLogModel& model = *window.model();
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(column(model, AlarmLogModel::ChannelColumn), (QStringList{"T4", "A5", "T4", "T4"}));
        QCOMPARE(column(model, AlarmLogModel::AddressColumn), (QStringList{"7", "7", "8", "7"}));
        QCOMPARE(column(model, AlarmLogModel::ValueColumn), (QStringList{"26.6", "3.210", "30.0", "24.9"}));
        QCOMPARE(column(model, AlarmLogModel::LimitColumn), (QStringList{"25.0", "4.000", "25.0", "25.0"}));
        QCOMPARE(column(model, AlarmLogModel::EventColumn), (QStringList{"报警", "报警", "报警", "恢复"}));
        QCOMPARE(column(model, AlarmLogModel::KindColumn), (QStringList{"温度高", "低于下限", "温度高", "温度高"}));
        QCOMPARE(column(model, AlarmLogModel::DurationColumn), (QStringList{"", "", "", "1:15"}));

        // The clearing of module 7's T4 closes that raising only, not module 8's T4.
        window.findChild<QCheckBox*>(QStringLiteral("activeOnly"))->setChecked(true);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(column(model, AlarmLogModel::ChannelColumn), (QStringList{"A5", "T4"}));
        QCOMPARE(column(model, AlarmLogModel::AddressColumn), (QStringList{"7", "8"}));
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("count"))->text().contains(QStringLiteral("2 路报警中")));

        // A later clearing takes its row out of the filtered view at once.
        window.addTransitions({transition(AlarmEvent::Cleared, 8, false, 3, AlarmKind::TemperatureHigh, 90'000, 24.0,
                                          25.0, 89'400)});
        QCOMPARE(column(model, AlarmLogModel::ChannelColumn), (QStringList{"A5"}));
        window.findChild<QCheckBox*>(QStringLiteral("activeOnly"))->setChecked(false);
        QCOMPARE(model.rowCount(), 5);
    }

    void raisingsWearTheirAlarmsColour()
    {
        AlarmLogModel model;
        model.append(run());
        const auto background = [&](int row) { return model.data(model.index(row, 0), Qt::BackgroundRole); };
        QCOMPARE(background(0).value<QColor>(), QColor(0xff, 0xc8, 0xc8)); // high: red
        QCOMPARE(background(1).value<QColor>(), QColor(0xc8, 0xdc, 0xff)); // low: blue
        QVERIFY(!background(3).isValid());                                 // a clearing: plain
        model.append({transition(AlarmEvent::Raised, 7, false, 6, AlarmKind::SensorInvalid, 1000, 0, 0)});
        QCOMPARE(background(4).value<QColor>(), QColor(0xdc, 0xdc, 0xdc)); // invalid sensor: grey
    }

    void theOldestRowsLeaveFirst()
    {
        AlarmLogModel model(nullptr, 3);
        model.append(run());
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(column(model, AlarmLogModel::AddressColumn), (QStringList{"7", "8", "7"}));
    }

    void copyAndSave()
    {
        AlarmLogWindow window;
        window.addTransitions(run());
        const QStringList lines = window.copyText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[1].split(QLatin1Char('\t')).mid(1, 6), (QStringList{"7", "A5", "低于下限", "3.210", "4.000", "报警"}));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("alarms.csv"));
        window.setFileChooser([&](const QString& proposed) {
            if (!proposed.startsWith(QLatin1String("velt-alarms-")))
                return QString();
            return path;
        });
        // Saved whole whatever the filter shows.
        window.findChild<QCheckBox*>(QStringLiteral("activeOnly"))->setChecked(true);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = file.readAll().split('\n');
        QVERIFY(rows[0].startsWith("\xEF\xBB\xBFtime,address,channel,kind,value,limit,event,duration_s"));
        QCOMPARE(rows.size(), 6); // heading, four rows, the empty rest after the last CRLF
        QVERIFY2(rows[4].endsWith(",7,T4,temperature-high,24.9,25.0,cleared,75.9\r"), rows[4].constData());
        QVERIFY2(rows[2].endsWith(",7,A5,analog-low,3.210,4.000,raised,\r"), rows[2].constData());

        QString error;
        QVERIFY(!window.saveCsv(dir.filePath(QStringLiteral("no/such/folder/a.csv")), &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_MAIN(TestAlarmLogWindow)
#include "tst_alarmlogwindow.moc"
