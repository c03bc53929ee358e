// The alarm log: which rows it shows (all, the alarms still standing, one module's), their texts
// and colours, and what copy and save give.
#include "windows/alarmlogwindow.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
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

// Base time in milliseconds. Each transition's atMs is added to it, so the rows keep the order of
// their offsets.
constexpr qint64 kT0 = 1'797'500'000'000;

// durationMs defaults to -1, which raisings use; the expected rows show an empty duration for it.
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
    // The fourth entry clears the first one after 75'900 ms. The model shows that duration as
    // "1:15", and the CSV shows it as 75.9 seconds.
    return {transition(AlarmEvent::Raised, 7, false, 3, AlarmKind::TemperatureHigh, 0, 26.6, 25.0),
            transition(AlarmEvent::Raised, 7, true, 4, AlarmKind::AnalogLow, 300, 3.21, 4.0),
            transition(AlarmEvent::Raised, 8, false, 3, AlarmKind::TemperatureHigh, 600, 30.0, 25.0),
            transition(AlarmEvent::Cleared, 7, false, 3, AlarmKind::TemperatureHigh, 75'900, 24.9, 25.0, 75'900)};
}

// Reads only the rows the model currently exposes, so the result follows the active filters.
QStringList column(const AlarmLogModel& model, int column)
{
    QStringList cells;
    for (int r = 0; r < model.rowCount(); ++r)
        cells << model.cellText(r, column);
    return cells;
}

// Looked up by object name; it is null if the window has no such child, which the last test
// checks.
QComboBox* moduleFilter(AlarmLogWindow& window) { return window.findChild<QComboBox*>(QStringLiteral("moduleFilter")); }

QStringList items(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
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
        // Index 3 of a non-analog channel shows as "T4" and analog index 4 as "A5": one-based with
        // a letter prefix.
        QCOMPARE(column(model, AlarmLogModel::ChannelColumn), (QStringList{"T4", "A5", "T4", "T4"}));
        QCOMPARE(column(model, AlarmLogModel::AddressColumn), (QStringList{"7", "7", "8", "7"}));
        // Temperatures show one decimal and analog values three.
        QCOMPARE(column(model, AlarmLogModel::ValueColumn), (QStringList{"26.6", "3.210", "30.0", "24.9"}));
        QCOMPARE(column(model, AlarmLogModel::LimitColumn), (QStringList{"25.0", "4.000", "25.0", "25.0"}));
        QCOMPARE(column(model, AlarmLogModel::EventColumn), (QStringList{"报警", "报警", "报警", "恢复"}));
        QCOMPARE(column(model, AlarmLogModel::KindColumn), (QStringList{"温度高", "低于下限", "温度高", "温度高"}));
        QCOMPARE(column(model, AlarmLogModel::DurationColumn), (QStringList{"", "", "", "1:15"}));

        // The clearing of module 7's T4 closes that raising only, not module 8's T4.
        window.findChild<QCheckBox*>(QStringLiteral("activeOnly"))->setChecked(true);
        // Module 7's T4 was cleared, so only its A5 and module 8's T4 still stand.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(column(model, AlarmLogModel::ChannelColumn), (QStringList{"A5", "T4"}));
        QCOMPARE(column(model, AlarmLogModel::AddressColumn), (QStringList{"7", "8"}));
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("count"))->text().contains(QStringLiteral("2 路报警中")));

        // A later clearing takes its row out of the filtered view at once.
        window.addTransitions({transition(AlarmEvent::Cleared, 8, false, 3, AlarmKind::TemperatureHigh, 90'000, 24.0,
                                          25.0, 89'400)});
        // Module 8's clearing removes its row from the active-only view.
        QCOMPARE(column(model, AlarmLogModel::ChannelColumn), (QStringList{"A5"}));
        window.findChild<QCheckBox*>(QStringLiteral("activeOnly"))->setChecked(false);
        // Unfiltered, the new clearing is a fifth row.
        QCOMPARE(model.rowCount(), 5);
    }

    void raisingsWearTheirAlarmsColour()
    {
        AlarmLogModel model;
        model.append(run());
        // Colour is looked up in column 0; the expectations show it set for the whole row of a
        // raising.
        const auto background = [&](int row) { return model.data(model.index(row, 0), Qt::BackgroundRole); };
        QCOMPARE(background(0).value<QColor>(), QColor(0xff, 0xc8, 0xc8)); // high: red
        QCOMPARE(background(1).value<QColor>(), QColor(0xc8, 0xdc, 0xff)); // low: blue
        QVERIFY(!background(3).isValid());                                 // a clearing: plain
        model.append({transition(AlarmEvent::Raised, 7, false, 6, AlarmKind::SensorInvalid, 1000, 0, 0)});
        // A raising of an invalid sensor gets grey, whatever its value.
        QCOMPARE(background(4).value<QColor>(), QColor(0xdc, 0xdc, 0xdc)); // invalid sensor: grey
    }

    void theOldestRowsLeaveFirst()
    {
        // The second argument caps the rows at 3. Appending four drops the first (7, T4), leaving
        // addresses 7, 8, 7.
        AlarmLogModel model(nullptr, 3);
        model.append(run());
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(column(model, AlarmLogModel::AddressColumn), (QStringList{"7", "8", "7"}));
    }

    void copyAndSave()
    {
        AlarmLogWindow window;
        window.addTransitions(run());
        // Four lines for four rows: the copied text has no heading line.
        const QStringList lines = window.copyText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        // mid(1, 6) skips the time column and compares address through event.
        QCOMPARE(lines[1].split(QLatin1Char('\t')).mid(1, 6), (QStringList{"7", "A5", "低于下限", "3.210", "4.000", "报警"}));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("alarms.csv"));
        // The chooser answers as a cancel (an empty path) unless the window proposes a name with
        // the expected prefix.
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
        // The file starts with a UTF-8 byte order mark, then the English heading.
        QVERIFY(rows[0].startsWith("\xEF\xBB\xBFtime,address,channel,kind,value,limit,event,duration_s"));
        QCOMPARE(rows.size(), 6); // heading, four rows, the empty rest after the last CRLF
        // The duration is in seconds with one decimal: 75'900 ms gives 75.9.
        QVERIFY2(rows[4].endsWith(",7,T4,temperature-high,24.9,25.0,cleared,75.9\r"), rows[4].constData());
        QVERIFY2(rows[2].endsWith(",7,A5,analog-low,3.210,4.000,raised,\r"), rows[2].constData());

        QString error;
        // A folder that does not exist makes saving fail and fills the error text.
        QVERIFY(!window.saveCsv(dir.filePath(QStringLiteral("no/such/folder/a.csv")), &error));
        QVERIFY(!error.isEmpty());
    }

    void moduleFilterWithActiveOnly_data()
    {
        QTest::addColumn<QString>("module"); // the filter's text
        QTest::addColumn<bool>("activeOnly");
        QTest::addColumn<QStringList>("rows");  // address/channel/event as shown
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("saved"); // address,channel of each saved row
        const QStringList all{"7,T4", "7,A5", "8,T4", "7,T4"};
        // The count label counts the module's rows and its standing alarms, whether or not
        // active-only is on.
        QTest::newRow("all modules") << "全部模块" << false << QStringList{"7 T4 报警", "7 A5 报警", "8 T4 报警", "7 T4 恢复"}
                                     << "4 条记录，2 路报警中" << all;
        QTest::newRow("all modules, active only") << "全部模块" << true << QStringList{"7 A5 报警", "8 T4 报警"}
                                                  << "4 条记录，2 路报警中" << all;
        QTest::newRow("address 7") << "地址 7" << false << QStringList{"7 T4 报警", "7 A5 报警", "7 T4 恢复"}
                                   << "3 条记录，1 路报警中" << QStringList{"7,T4", "7,A5", "7,T4"};
        QTest::newRow("address 7, active only") << "地址 7" << true << QStringList{"7 A5 报警"} << "3 条记录，1 路报警中"
                                                << QStringList{"7,T4", "7,A5", "7,T4"};
        QTest::newRow("address 8, active only") << "地址 8" << true << QStringList{"8 T4 报警"} << "1 条记录，1 路报警中"
                                                << QStringList{"8,T4"};
        QTest::newRow("address 9 (no alarms)") << "地址 9" << false << QStringList{} << "0 条记录，0 路报警中" << QStringList{};
    }

    void moduleFilterWithActiveOnly()
    {
        QFETCH(QString, module);
        QFETCH(bool, activeOnly);
        QFETCH(QStringList, rows);
        QFETCH(QString, count);
        QFETCH(QStringList, saved);
        AlarmLogWindow window;
        // Three modules are given, so the filter is shown with all three even though module 9 has
        // no rows.
        window.setModules({7, 8, 9});
        window.addTransitions(run());
        window.show();
        QComboBox* filter = moduleFilter(window);
        QVERIFY(filter->isVisible());
        QCOMPARE(filter->accessibleName(), QStringLiteral("模块"));
        QCOMPARE(items(filter), (QStringList{"全部模块", "地址 7", "地址 8", "地址 9"}));
        // The filter must be wide enough for its longest entry.
        QVERIFY(filter->width() >= filter->sizeHint().width());

        filter->setCurrentIndex(filter->findText(module));
        QCOMPARE(filter->currentText(), module);
        window.findChild<QCheckBox*>(QStringLiteral("activeOnly"))->setChecked(activeOnly);
        const AlarmLogModel& model = *window.model();
        QStringList shown;
        for (int r = 0; r < model.rowCount(); ++r)
            shown << QStringList{model.cellText(r, AlarmLogModel::AddressColumn), model.cellText(r, AlarmLogModel::ChannelColumn),
                                 model.cellText(r, AlarmLogModel::EventColumn)}
                         .join(QLatin1Char(' '));
        QCOMPARE(shown, rows);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("count"))->text(), count);
        // Copy gives the rows shown.
        QCOMPARE(window.copyText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), rows.size());

        // Saving writes the module shown, whole (active-only does not thin the file).
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("alarms.csv"));
        // Saving directly bypasses the file chooser.
        QVERIFY(window.saveCsv(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList fileRows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QVERIFY(fileRows.takeFirst().contains(QStringLiteral("time,address,channel")));
        QStringList savedRows;
        // Fields 1 and 2 are address and channel, field 0 being the time.
        for (const QString& row : fileRows)
            savedRows << row.section(QLatin1Char(','), 1, 2);
        QCOMPARE(savedRows, saved);

        // A later clearing of module 8's T4 shows in the filtered rows and the count at once.
        window.addTransitions({transition(AlarmEvent::Cleared, 8, false, 3, AlarmKind::TemperatureHigh, 90'000, 24.0, 25.0, 89'400)});
        // True for "全部模块" and "地址 8", the views that include module 8.
        const bool ofEight = module != QStringLiteral("地址 7") && module != QStringLiteral("地址 9");
        // In those views the clearing removes a row under active-only and adds one without it;
        // others are unchanged.
        QCOMPARE(model.rowCount(), int(rows.size()) + (ofEight ? (activeOnly ? -1 : 1) : 0));
        // After the clearing, only module 7's A5 still stands. That gives 1 for all modules and
        // for address 7, and 0 otherwise.
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("count"))->text().contains(
            QStringLiteral("%1 路报警中").arg(module == QStringLiteral("全部模块") ? 1 : module == QStringLiteral("地址 7") ? 1 : 0)));
    }

    void moduleFilterOnlyWithSeveralModules()
    {
        AlarmLogWindow window;
        window.addTransitions(run());
        window.show();
        QComboBox* filter = moduleFilter(window);
        QVERIFY(filter);
        // Without setModules the filter stays hidden, as with a single module.
        QVERIFY(!filter->isVisible()); // no modules told: as with one module

        window.setModules({7, 8});
        QVERIFY(filter->isVisible());
        filter->setCurrentIndex(filter->findText(QStringLiteral("地址 8")));
        QCOMPARE(window.model()->rowCount(), 1);
        // The chosen module stays chosen while it is listed...
        window.setModules({8, 7, 9});
        QCOMPARE(filter->currentText(), QStringLiteral("地址 8"));
        QCOMPARE(window.model()->rowCount(), 1);
        // ...and is dropped with it: every row shows again.
        window.setModules({7, 9});
        QCOMPARE(filter->currentText(), QStringLiteral("全部模块"));
        QCOMPARE(window.model()->rowCount(), 4);
        filter->setCurrentIndex(filter->findText(QStringLiteral("地址 7")));
        QCOMPARE(window.model()->rowCount(), 3);
        // One module: no filter, every row.
        window.setModules({7});
        QVERIFY(!filter->isVisible());
        QCOMPARE(window.model()->rowCount(), 4);
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("count"))->text().startsWith(QStringLiteral("4 条记录")));
    }
};

QTEST_MAIN(TestAlarmLogWindow)
#include "tst_alarmlogwindow.moc"
