// The settings window as it opens: its definition, selections, summary, accessible names, and
// the two directions of the data exchange.
#include "tests/windows/setdlgfixture.h"
#include "tests/support/testline.h"

#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QSet>
#include <QTimer>

using namespace settingstest;

class SetDlgWindowTest : public QObject {
    Q_OBJECT
    Window w;

private slots:
    void init() { w.start(); }
    void cleanup() { w.stop(); }

    void definitionHasEveryControlOnce();
    void runsOnAnOpenLineAsItIsAndOpensAndClosesAClosedOne();
    void definitionControlsDoNotOverlap();
    void openingSelectsHandedInChoicesAndSendsFirstRequest_data();
    void openingSelectsHandedInChoicesAndSendsFirstRequest();
    void openingFillsListsAndShowsZeros();
    void openingDisablesExactlyTheWriteButtons();
    void openingAgainStartsFromZeroMembersButKeepsSharedState();
    void editsAndListsCarryTheirLabelAsAccessibleName();
    void returnWithTextThatIsNoNumberShowsMessageAndSelectsEdit_data();
    void returnWithTextThatIsNoNumberShowsMessageAndSelectsEdit();
    void takeStopsAtFirstFailureInBindingOrder();
    void takeAcceptsOnlyWholeNumbers_data();
    void takeAcceptsOnlyWholeNumbers();
    void returnWithValidTextTakesValuesAndCloses();
    void escapeClosesWithoutTakingOrMessage();
    void doModalRunsUntilClosed();
};

// Loads dialog definition 130 and checks its caption, size and font. The expected ids are the
// listed singles plus the ranges 1010 to 1035, 1046 to 1053 and 1055 to 1122. Controls with a
// negative id are skipped, and comparing the list size with the set size catches any id used
// twice.
void SetDlgWindowTest::definitionHasEveryControlOnce()
{
    const velt::windows::DialogDef def = velt::windows::loadDialogDefinition(130);
    QCOMPARE(def.caption, QStringLiteral("参数设置"));
    QCOMPARE(def.size, QSize(626, 359));
    QCOMPARE(def.fontFamily, QStringLiteral("Microsoft Sans Serif"));
    QCOMPARE(def.pointSize, 10);

    QSet<int> expected{1, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1009, 1039, 1040, 1041, 1042, 1043, 1044, 1045};
    for (int id = 1010; id <= 1035; ++id)
        expected.insert(id);
    for (int id = 1046; id <= 1053; ++id)
        expected.insert(id);
    for (int id = 1055; id <= 1122; ++id)
        expected.insert(id);
    QList<int> ids;
    int groups = 0;
    QStringList separators;
    for (const auto& c : def.controls) {
        if (c.id >= 0)
            ids << c.id;
        if (c.kind == velt::windows::ControlKind::GroupBox)
            ++groups;
        // Separators are static texts starting with '-'. Exactly two are expected, of 219 and 230
        // dashes, in that order.
        if (c.kind == velt::windows::ControlKind::Static && c.text.startsWith(QLatin1Char('-')))
            separators << c.text;
    }
    QCOMPARE(QSet<int>(ids.begin(), ids.end()), expected);
    QCOMPARE(ids.size(), expected.size()); // no id twice
    QCOMPARE(groups, 7);
    QCOMPARE(separators, (QStringList{QString(219, QLatin1Char('-')), QString(230, QLatin1Char('-'))}));
}

// Every control must lie inside the client area. Group boxes are skipped in the overlap check
// because they frame other controls.
void SetDlgWindowTest::definitionControlsDoNotOverlap()
{
    const velt::windows::DialogDef def = velt::windows::loadDialogDefinition(130);
    const QRect client(0, 0, def.size.width(), def.size.height());
    std::vector<std::pair<QString, QRect>> placed;
    for (const auto& c : def.controls) {
        const QString what = c.id >= 0 ? QString::number(c.id) : c.text.left(12);
        QVERIFY2(client.contains(c.rect), qPrintable(what));
        if (c.kind == velt::windows::ControlKind::GroupBox)
            continue;
        // A closed drop-down list is one line high; its definition's height is the open list.
        QRect r = c.rect;
        if (c.kind == velt::windows::ControlKind::ComboBox)
            r.setHeight(12);
        for (const auto& [other, o] : placed)
            QVERIFY2(!r.intersects(o), qPrintable(what + QStringLiteral(" overlaps ") + other));
        placed.emplace_back(what, r);
    }
}

// Rows pair each baud index with its rate: 0 is 1200, 1 is 2400, 2 is 4800, 3 is 9600, and 8 is
// 115200, which the eight-entry list cannot show. Rates up to 2400 give a 500 ms read period, and
// 4800 and above give 350 ms.
void SetDlgWindowTest::openingSelectsHandedInChoicesAndSendsFirstRequest_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("parityIndex");
    QTest::addColumn<QString>("addressText");
    QTest::addColumn<QString>("baudText");
    QTest::addColumn<QString>("parityText");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QByteArray>("firstRequest");
    QTest::addColumn<int>("period");

    QTest::newRow("address 1, 9600, none")
        << 1 << 3 << 0 << "1" << "9600" << "无"
        << "型号:\r\n地址:1\r\n波特率:9600\r\n校验:无\r\nTX:0\tRX:0\r\n" << velt::testing::hex("01 03 00 00 00 10 44 06")
        << 350;
    QTest::newRow("address 247, 2400, odd")
        << 247 << 1 << 1 << "247" << "2400" << "奇校验"
        << "型号:\r\n地址:247\r\n波特率:2400\r\n校验:奇\r\nTX:0\tRX:0\r\n"
        << velt::testing::readRequestFrame(247, 0, 16) << 500;
    QTest::newRow("1200 even waits 500 ms")
        << 5 << 0 << 2 << "5" << "1200" << "偶校验"
        << "型号:\r\n地址:5\r\n波特率:1200\r\n校验:偶\r\nTX:0\tRX:0\r\n" << velt::testing::readRequestFrame(5, 0, 16)
        << 500;
    QTest::newRow("4800 waits 350 ms")
        << 2 << 2 << 0 << "2" << "4800" << "无"
        << "型号:\r\n地址:2\r\n波特率:4800\r\n校验:无\r\nTX:0\tRX:0\r\n" << velt::testing::readRequestFrame(2, 0, 16)
        << 350;
    QTest::newRow("115200 has no list entry")
        << 1 << 8 << 0 << "1" << "" << "无"
        << "型号:\r\n地址:1\r\n波特率:115200\r\n校验:无\r\nTX:0\tRX:0\r\n" << velt::testing::readRequestFrame(1, 0, 16)
        << 350;
}

void SetDlgWindowTest::openingSelectsHandedInChoicesAndSendsFirstRequest()
{
    QFETCH(int, address);
    QFETCH(int, baudIndex);
    QFETCH(int, parityIndex);
    QFETCH(QString, summary);
    QFETCH(QByteArray, firstRequest);
    QFETCH(int, period);

    // Clears frames left by earlier windows, so only this opening's single request is compared.
    w.port->takeWritten();
    w.open(address, baudIndex, parityIndex);
    QTEST(w.list(1000)->currentText(), "addressText");
    QTEST(w.list(1010)->currentText(), "baudText");
    QTEST(w.list(1040)->currentText(), "parityText");
    // The summary was built before the first request went out.
    QCOMPARE(w.summary(), summary);
    QCOMPARE(w.port->written, QList<QByteArray>{firstRequest});
    QCOMPARE(velt::testing::testLine().counters().tx, 1u);
    QCOMPARE(w.dlg->timerPeriod(1), period);
    // Timer 3 runs at 1000 ms from the moment of opening, while timer 2 stays idle until a write.
    QCOMPARE(w.dlg->timerPeriod(3), 1000);
    QVERIFY(!w.dlg->timerRunning(2));
    QCOMPARE(w.dlg->m_readStep, 0);
}

// The address list holds 1 to 247 (247 entries), alongside eight rates, three parities, three
// relay functions and six alarm modes. Every edit starts at "0".
void SetDlgWindowTest::openingFillsListsAndShowsZeros()
{
    w.open();
    QCOMPARE(w.list(1000)->count(), 247);
    QCOMPARE(w.list(1000)->itemText(0), QStringLiteral("1"));
    QCOMPARE(w.list(1000)->itemText(246), QStringLiteral("247"));
    QCOMPARE(w.list(1010)->count(), 8);
    QCOMPARE(w.list(1040)->count(), 3);
    QCOMPARE(w.list(1120)->count(), 3);
    QCOMPARE(w.list(1120)->itemText(2), QStringLiteral("2 = 无报警输出，2个继电器都可控"));
    QCOMPARE(w.list(1042)->count(), 6);
    QCOMPARE(w.list(1042)->itemText(5), QStringLiteral("5 = 全部低于预警值"));
    // Neither list shows a choice before the module has told its own.
    QCOMPARE(w.list(1120)->currentIndex(), -1);
    QCOMPARE(w.list(1042)->currentIndex(), -1);
    for (auto* e : w.dlg->findChildren<QLineEdit*>())
        QCOMPARE(e->text(), QStringLiteral("0"));
    for (auto* b : w.dlg->findChildren<QCheckBox*>())
        QVERIFY(!b->isChecked());
    QCOMPARE(w.dlg->windowTitle(), QStringLiteral("参数设置"));
}

// Even with protectionState 1, all 43 write controls start disabled and every other numbered
// direct child is enabled. Of the 46 buttons, the three that are not write buttons are 1, 1004 and
// 1080.
void SetDlgWindowTest::openingDisablesExactlyTheWriteButtons()
{
    w.mirrors.protectionState = 1; // the buttons start disabled whatever the state
    w.open();
    const auto& ids = SetDlg::writeControlIds();
    const QSet<int> writeSet(ids.begin(), ids.end());
    QCOMPARE(writeSet.size(), 43);
    int buttons = 0;
    for (QWidget* c : w.dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        bool ok = false;
        const int id = c->objectName().toInt(&ok);
        if (!ok)
            continue;
        QVERIFY2(c->isEnabled() == !writeSet.contains(id), qPrintable(c->objectName()));
        if (qobject_cast<QPushButton*>(c))
            ++buttons;
    }
    QCOMPARE(buttons, 43 + 3); // and 1, 1004, 1080 stay usable
}

// Reopening builds fresh members, so edit 1006 and m_warnTemperature are back at 0, while the
// mirrors and the line counters persist. The new summary shows tx, the count before its own first
// request, and the counter then reaches tx + 1.
void SetDlgWindowTest::openingAgainStartsFromZeroMembersButKeepsSharedState()
{
    w.open();
    w.type(1006, QStringLiteral("123"));
    QVERIFY(w.tick(1)); // no module: "未应答"
    w.mirrors.protectionState = 2;
    w.mirrors.tempAlarmMask = 0x0F0F;
    w.dlg->reject();
    const uint32_t tx = velt::testing::testLine().counters().tx;

    w.open();
    QCOMPARE(w.edit(1006)->text(), QStringLiteral("0"));
    QCOMPARE(w.dlg->m_warnTemperature, int16_t(0));
    QCOMPARE(w.mirrors.protectionState, 2);
    QCOMPARE(w.mirrors.tempAlarmMask, 0x0F0Fu);
    QCOMPARE(velt::testing::testLine().counters().tx, tx + 1);
    QVERIFY(w.summary().endsWith(QStringLiteral("TX:%1\tRX:0\r\n").arg(tx)));
}

// Every edit, list, text box and button must expose a non-empty accessible name; a few names are
// then checked word for word.
void SetDlgWindowTest::editsAndListsCarryTheirLabelAsAccessibleName()
{
    w.open();
    for (QWidget* c : w.dlg->findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c) || qobject_cast<QPlainTextEdit*>(c)
            || qobject_cast<QAbstractButton*>(c)) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
            QVERIFY(a);
            QVERIFY2(!a->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(c->objectName()));
        }
    }
    const std::pair<int, const char*> names[] = {
        {1006, "默认预警温度值"}, {1079, "参数保护倒计时"}, {1061, "通道3报警值 上限"}, {1068, "通道6报警值 下限"},
        {1089, "单独设置预警温度值 第5路"}, {1083, "恢复正常，延时"},
    };
    for (const auto& [id, name] : names)
        QCOMPARE(QAccessible::queryAccessibleInterface(w.widget(id))->text(QAccessible::Name), QString::fromUtf8(name));
    // Drop-down lists report their entry as name on this platform; their label comes through
    // the label relation, and the name is kept on the widget for the others.
    const std::pair<int, const char*> lists[] = {
        {1000, "新地址"}, {1010, "波特率"}, {1040, "校验"}, {1042, "温度报警"}, {1120, "配置继电器的功能"},
    };
    for (const auto& [id, name] : lists) {
        QCOMPARE(w.widget(id)->accessibleName(), QString::fromUtf8(name));
        const auto labels = QAccessible::queryAccessibleInterface(w.widget(id))->relations(QAccessible::Label);
        QVERIFY2(!labels.isEmpty(), name);
        // Spaces and the full-width colon are stripped from the label text before it is compared
        // with the list's name.
        QString label = labels.first().first->text(QAccessible::Name);
        label.remove(QLatin1Char(' ')).remove(QStringLiteral("："));
        QCOMPARE(label, QString::fromUtf8(name));
    }
    // Buttons that share a caption are told apart by the row they write.
    QCOMPARE(QAccessible::queryAccessibleInterface(w.widget(1047))->text(QAccessible::Name),
             QStringLiteral("温度报警Off延迟 设置"));
}

// The message names the field by its label. It then asks for an integer for signed fields, or a
// positive integer for unsigned ones.
void SetDlgWindowTest::returnWithTextThatIsNoNumberShowsMessageAndSelectsEdit_data()
{
    QTest::addColumn<int>("editId");
    QTest::addColumn<QString>("message");
    // The first line names the field by its label.
    QTest::newRow("signed 16-bit warning temperature") << 1006 << "默认预警温度值：\n请输入一个整数。";
    QTest::newRow("unsigned NTC K") << 1044 << "NTC电阻 K值：\n请输入一个正整数。";
    QTest::newRow("signed 32-bit countdown") << 1079 << "参数保护倒计时：\n请输入一个整数。";
    QTest::newRow("unsigned relay delay") << 1082 << "超出范围，延时：\n请输入一个正整数。";
    QTest::newRow("signed channel 16 warning") << 1100 << "单独设置预警温度值 第16路：\n请输入一个整数。";
    QTest::newRow("signed lower limit") << 1068 << "通道6报警值 下限：\n请输入一个整数。";
}

void SetDlgWindowTest::returnWithTextThatIsNoNumberShowsMessageAndSelectsEdit()
{
    QFETCH(int, editId);
    QFETCH(QString, message);
    w.open();
    // Activating the window lets focusWidget report the edit that the failed take selects.
    QApplication::setActiveWindow(w.dlg.get());
    w.type(editId, QStringLiteral("abc"));
    w.click(1);
    QCOMPARE(w.messages, QStringList{message});
    QVERIFY(w.dlg->isVisible());
    QCOMPARE(w.dlg->focusWidget(), w.widget(editId));
    QCOMPARE(w.edit(editId)->selectedText(), QStringLiteral("abc"));
}

// Bindings are taken in order and the take stops at the first failure. 1055 and 1068 come earlier,
// so they are stored. 1079 fails and raises the only message. 1082 comes later, so it keeps 1 (the
// default shown by the tick), and 1100's bad text is never reached.
void SetDlgWindowTest::takeStopsAtFirstFailureInBindingOrder()
{
    w.open();
    QVERIFY(w.tick(1)); // shows the defaults: delays 1 and 3
    w.type(1055, QStringLiteral("111"));  // binding 11
    w.type(1068, QStringLiteral("222"));  // binding 22
    w.type(1079, QStringLiteral("abc"));  // binding 23 fails
    w.type(1082, QStringLiteral("5"));    // binding 24
    w.type(1100, QStringLiteral("x9"));   // binding 42 would fail too
    QVERIFY(!w.dlg->UpdateData(true));
    QCOMPARE(w.messages, QStringList{QStringLiteral("参数保护倒计时：\n请输入一个整数。")});
    QCOMPARE(w.dlg->m_upperLimit[0], int16_t(111));
    QCOMPARE(w.dlg->m_lowerLimit[5], int16_t(222));
    QCOMPARE(w.dlg->m_protectionSeconds, 0);
    QCOMPARE(w.dlg->m_outOfRangeDelay, 1u);
}

// Surrounding blanks, a sign and leading zeros are accepted. Decimals, trailing units, inner
// blanks, a lone sign, full-width digits and empty text are refused with one message, leaving the
// member at 99.
void SetDlgWindowTest::takeAcceptsOnlyWholeNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("value");
    QTest::newRow("blanks around a sign and digits") << "  -25 \t" << true << -25;
    QTest::newRow("plus sign") << "+47" << true << 47;
    QTest::newRow("leading zeros") << "0042" << true << 42;
    QTest::newRow("decimal") << "-25.5" << false << 0;
    QTest::newRow("unit after the number") << "47k" << false << 0;
    QTest::newRow("blank inside") << "4 7" << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("full-width digits") << "４７" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
}

void SetDlgWindowTest::takeAcceptsOnlyWholeNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(int, value);
    w.open();
    w.dlg->m_warnTemperature = 99;
    w.type(1006, text);
    QCOMPARE(w.dlg->UpdateData(true), taken);
    QCOMPARE(w.dlg->m_warnTemperature, int16_t(taken ? value : 99));
    QCOMPARE(w.messages.size(), taken ? 0 : 1);
    if (taken) {
        // Writing the member back shows the plain number, e.g. "+47" becomes "47" and "0042"
        // becomes "42".
        w.dlg->UpdateData(false);
        QCOMPARE(w.edit(1006)->text(), QString::number(value));
    }
}

// OK takes every field and, when all texts are valid, closes as Accepted; here it stores 3435 in
// m_ntcB.
void SetDlgWindowTest::returnWithValidTextTakesValuesAndCloses()
{
    w.open();
    w.type(1045, QStringLiteral("3435"));
    w.click(1);
    QVERIFY(!w.dlg->isVisible());
    QCOMPARE(w.dlg->result(), int(QDialog::Accepted));
    QCOMPARE(w.dlg->m_ntcB, 3435u);
    QVERIFY(w.messages.isEmpty());
}

// Escape rejects without taking any field. The invalid text in 1006 raises no message, and m_ntcB
// stays 0.
void SetDlgWindowTest::escapeClosesWithoutTakingOrMessage()
{
    w.open();
    w.type(1006, QStringLiteral("abc"));
    w.type(1045, QStringLiteral("3435"));
    QTest::keyClick(w.dlg.get(), Qt::Key_Escape);
    QVERIFY(!w.dlg->isVisible());
    QCOMPARE(w.dlg->result(), int(QDialog::Rejected));
    QCOMPARE(w.dlg->m_ntcB, 0u);
    QVERIFY(w.messages.isEmpty());
}

// DoModal runs a nested loop until the single-shot lambda rejects. The first request uses
// m_moduleAddress 3, and after closing, timers 1 and 3 are stopped.
void SetDlgWindowTest::doModalRunsUntilClosed()
{
    SetDlg dlg(velt::testing::testLine(), w.mirrors);
    dlg.m_moduleAddress = 3;
    QTimer::singleShot(0, &dlg, [&dlg] {
        QVERIFY(dlg.isModal());
        dlg.reject();
    });
    QCOMPARE(dlg.DoModal(), int(QDialog::Rejected));
    QCOMPARE(w.port->written.value(0), velt::testing::readRequestFrame(3, 0, 16));
    QVERIFY(!dlg.timerRunning(1));
    QVERIFY(!dlg.timerRunning(3));
}

// DoModalOnLine uses the line as it finds it. An open line stays open with no extra open or close,
// and the first argument 0 yields a request to address 1. A closed line is opened for the window
// and closed afterwards, adding exactly one open.
void SetDlgWindowTest::runsOnAnOpenLineAsItIsAndOpensAndClosesAClosedOne()
{
    // The line a sampler of several modules keeps open: used as it is and left open.
    Line& line = velt::testing::testLine();
    QVERIFY(line.isOpen());
    const int opens = w.port->openCount;
    const int closes = w.port->closeCount;
    // This queued answer serves the first request sent while the window is shown.
    w.port->queueAnswer(settingstest::answer(QList<uint16_t>(16, 0)));
    {
        SetDlg dlg(line, w.mirrors);
        bool openWhileShown = false;
        QTimer::singleShot(0, &dlg, [&] {
            openWhileShown = line.isOpen();
            dlg.reject();
        });
        QVERIFY(dlg.DoModalOnLine(0, 9600, 0));
        QVERIFY(openWhileShown);
    }
    QVERIFY(line.isOpen());
    QCOMPARE(w.port->openCount, opens);
    QCOMPARE(w.port->closeCount, closes);
    QCOMPARE(w.port->written.first(), velt::testing::readRequestFrame(1, 0, 16));

    // The line closed (one module, sampling stopped): opened for the window and closed after.
    line.close();
    {
        SetDlg dlg(line, w.mirrors);
        bool openWhileShown = false;
        QTimer::singleShot(0, &dlg, [&] {
            openWhileShown = line.isOpen();
            dlg.reject();
        });
        QVERIFY(dlg.DoModalOnLine(0, 9600, 0));
        QVERIFY(openWhileShown);
    }
    QVERIFY(!line.isOpen());
    QCOMPARE(w.port->openCount, opens + 1);
}

QTEST_MAIN(SetDlgWindowTest)
#include "tst_setdlg_window.moc"
