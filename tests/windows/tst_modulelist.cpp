// The list of modules on the line: what its rows say, typing addresses, removing, choosing.
#include "windows/modulelist.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

using namespace velt;
using namespace velt::monitor;
using namespace velt::windows;

Q_DECLARE_METATYPE(velt::windows::ModuleRow)

namespace {

qint64 todayAtNoon() { return QDateTime(QDate::currentDate(), QTime(12, 0)).toMSecsSinceEpoch(); }

} // namespace

class ModuleListTest : public QObject {
    Q_OBJECT
private slots:
    void rowsSayWhatTheLineKnows()
    {
        ModuleListModel model;
        model.setAddresses({1, 2, 5});
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("地址"));
        // Not asked yet: no alarms figure, no time, no period — nothing that is not known.
        QCOMPARE(model.cellText(2, ModuleListModel::AddressColumn), QStringLiteral("5"));
        QCOMPARE(model.cellText(2, ModuleListModel::StateColumn), QStringLiteral("未询问"));
        QCOMPARE(model.cellText(2, ModuleListModel::AlarmsColumn), QString());
        QCOMPARE(model.cellText(2, ModuleListModel::LastAnswerColumn), QString());
        QCOMPARE(model.cellText(2, ModuleListModel::PeriodColumn), QString());

        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        model.update({2, QStringLiteral("VT-16"), ModuleLineState::Ok, 3, now, 310});
        model.update({5, QString(), ModuleLineState::Offline, -1, -1, 0});
        model.update({9, QStringLiteral("other"), ModuleLineState::Ok, 0, now, 300}); // not listed
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.cellText(1, ModuleListModel::ModelColumn), QStringLiteral("VT-16"));
        QCOMPARE(model.cellText(1, ModuleListModel::StateColumn), QStringLiteral("正常"));
        QCOMPARE(model.cellText(1, ModuleListModel::AlarmsColumn), QStringLiteral("3"));
        QCOMPARE(model.cellText(1, ModuleListModel::LastAnswerColumn),
                 QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("HH:mm:ss")));
        QCOMPARE(model.cellText(1, ModuleListModel::PeriodColumn), QStringLiteral("310 ms"));
        QCOMPARE(model.cellText(2, ModuleListModel::StateColumn), QStringLiteral("离线"));
        // Stopped: a module asked before says so instead of how it was when last asked; one never
        // asked stays "未询问".
        ModuleRow stopped = model.row(1);
        stopped.stopped = true;
        model.update(stopped);
        QCOMPARE(model.cellText(1, ModuleListModel::StateColumn), QStringLiteral("已停止"));
        model.update({5, QString(), ModuleLineState::Unknown, -1, -1, 0, true});
        QCOMPARE(model.cellText(2, ModuleListModel::StateColumn), QStringLiteral("未询问"));
        model.update({5, QString(), ModuleLineState::Offline, -1, -1, 0});

        // A row kept across a new list keeps what it shows; a new one starts empty.
        model.setAddresses({2, 7});
        QCOMPARE(model.cellText(0, ModuleListModel::ModelColumn), QStringLiteral("VT-16"));
        QCOMPARE(model.cellText(1, ModuleListModel::StateColumn), QStringLiteral("未询问"));
    }

    // Every answer updates its module's row, and the row holds the news at once. The list is told
    // of a new state, alarm count or colour at once, for the whole row; of the last answer's time
    // (when its second moves) and the period cell by cell, gathered within kGatherMs.
    void updateTellsTheViewWhatChanged_data()
    {
        QTest::addColumn<ModuleRow>("next");
        QTest::addColumn<QList<int>>("atOnce");   // -1: the whole row
        QTest::addColumn<QList<int>>("gathered"); // told by the gathering timer
        // A second of today's clock starts at `base`; the answers come within it or after it.
        const qint64 base = todayAtNoon();
        const ModuleRow shown{3, QStringLiteral("NTC16-A8"), ModuleLineState::Ok, 0, base + 100, 300};
        ModuleRow r = shown;
        r.lastAnswerMs = base + 900;
        QTest::newRow("an answer within the same second") << r << QList<int>{} << QList<int>{};
        r = shown;
        r.lastAnswerMs = base + 1100;
        QTest::newRow("an answer in the next second") << r << QList<int>{} << QList<int>{ModuleListModel::LastAnswerColumn};
        r = shown;
        r.lastAnswerMs = base + 1100;
        r.periodMs = 310;
        QTest::newRow("the time and the period")
            << r << QList<int>{} << QList<int>{ModuleListModel::LastAnswerColumn, ModuleListModel::PeriodColumn};
        r = shown;
        r.activeAlarms = 2;
        QTest::newRow("an alarm colours the row") << r << QList<int>{-1} << QList<int>{};
        r = shown;
        r.state = ModuleLineState::NoAnswer;
        r.lastAnswerMs = base + 1100;
        QTest::newRow("a silent module colours the row") << r << QList<int>{-1} << QList<int>{};
        r = shown;
        r.stopped = true;
        QTest::newRow("a stop") << r << QList<int>{-1} << QList<int>{};
    }

    void updateTellsTheViewWhatChanged()
    {
        QFETCH(ModuleRow, next);
        QFETCH(QList<int>, atOnce);
        QFETCH(QList<int>, gathered);
        ModuleListModel model;
        model.setAddresses({1, 3});
        const qint64 base = todayAtNoon();
        model.update({3, QStringLiteral("NTC16-A8"), ModuleLineState::Ok, 0, base + 100, 300});
        model.tellGathered();
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const auto told = [&changed] {
            QList<int> columns;
            for (const QList<QVariant>& signal : changed) {
                const QModelIndex first = signal.at(0).toModelIndex();
                const QModelIndex last = signal.at(1).toModelIndex();
                if (first.row() != 1 || last.row() != 1)
                    columns << -2; // another row: never right here
                else if (first.column() == 0 && last.column() == ModuleListModel::ColumnCount - 1)
                    columns << -1;
                else
                    columns << (first.column() == last.column() ? first.column() : -3);
            }
            return columns;
        };
        model.update(next);
        QCOMPARE(model.cellText(1, ModuleListModel::LastAnswerColumn),
                 QDateTime::fromMSecsSinceEpoch(next.lastAnswerMs).toString(QStringLiteral("HH:mm:ss")));
        QCOMPARE(told(), atOnce);
        if (gathered.isEmpty()) {
            QTest::qWait(2 * ModuleListModel::kGatherMs);
            QCOMPARE(told(), atOnce);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(told(), atOnce + gathered, 5000);
    }

    void typedAddressesAreAddedOrRefusedWithTheReason_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("message");
        QTest::newRow("list and range") << "2,5-7" << "1,2,5,6,7" << "";
        QTest::newRow("one already listed stays once") << "1,3" << "1,3" << "";
        QTest::newRow("out of range") << "300" << "1" << "地址无效：'300' is outside 1..247";
        QTest::newRow("backwards") << "8-5" << "1" << "地址无效：the range '8-5' runs backwards";
    }
    void typedAddressesAreAddedOrRefusedWithTheReason()
    {
        QFETCH(QString, typed);
        QFETCH(QString, listed);
        QFETCH(QString, message);
        ModuleListWindow window;
        window.setAddresses({1});
        QSignalSpy edited(&window, &ModuleListWindow::addressesEdited);
        auto* edit = window.findChild<QLineEdit*>(QStringLiteral("addModules"));
        edit->setText(typed);
        window.findChild<QPushButton*>(QStringLiteral("addModulesButton"))->click();
        QStringList got;
        for (uint8_t a : window.model().addresses())
            got << QString::number(a);
        QCOMPARE(got.join(','), listed);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("moduleListMessage"))->text(), message);
        QCOMPARE(edited.count(), listed == QStringLiteral("1") ? 0 : 1);
        // A refused list stays in the field to be mended; an accepted one is cleared.
        QCOMPARE(edit->text(), message.isEmpty() ? QString() : typed);
    }

    void choosingARowNamesItsModule()
    {
        ModuleListWindow window;
        window.setAddresses({1, 2, 5}, 2);
        QCOMPARE(window.selectedAddress(), uint8_t(2));
        QSignalSpy chosen(&window, &ModuleListWindow::selectedAddressChanged);
        window.selectAddress(5);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), 5);
        // Removing the chosen module chooses the first; the last one cannot go.
        QSignalSpy edited(&window, &ModuleListWindow::addressesEdited);
        window.findChild<QPushButton*>(QStringLiteral("removeModuleButton"))->click();
        QCOMPARE(edited.count(), 1);
        QCOMPARE(window.model().addresses(), (std::vector<uint8_t>{1, 2}));
        QCOMPARE(window.selectedAddress(), uint8_t(1));
        window.findChild<QPushButton*>(QStringLiteral("removeModuleButton"))->click();
        window.findChild<QPushButton*>(QStringLiteral("removeModuleButton"))->click();
        QCOMPARE(window.model().addresses(), (std::vector<uint8_t>{2}));
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("moduleListMessage"))->text(), QStringLiteral("至少保留一个模块。"));
        // The scan's "全部添加" adds what is not listed yet.
        window.addAddresses({2, 9, 4});
        QCOMPARE(window.model().addresses(), (std::vector<uint8_t>{2, 9, 4}));
    }

    void listIsFixedWhileSampling()
    {
        ModuleListWindow window;
        window.setAddresses({1});
        window.setEditable(false);
        QVERIFY(!window.findChild<QLineEdit*>(QStringLiteral("addModules"))->isEnabled());
        QVERIFY(!window.findChild<QLabel*>(QStringLiteral("moduleListMessage"))->text().isEmpty());
        window.setEditable(true);
        QVERIFY(window.findChild<QLineEdit*>(QStringLiteral("addModules"))->isEnabled());
    }
};

QTEST_MAIN(ModuleListTest)
#include "tst_modulelist.moc"
