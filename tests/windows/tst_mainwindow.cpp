// The main window against the scripted port, ticks driven by the test.
#include "windows/dialogbuilder.h"
#include "tests/support/testline.h"
#include "tests/support/fakeport.h"
#include "link/frametap.h"
#include "link/registers.h"
#include "link/serialport.h"
#include "monitor/dailyfiles.h"
#include "monitor/sharedstate.h"
#include "windows/scandialog.h"
#include "windows/setdlg.h"
#include "windows/trafficwindow.h"
#include "windows/trendwindow.h"
#include "windows/alarmview.h"
#include "monitor/session.h"
#include "windows/veltdlg.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::scan;
using namespace velt::windows;
using velt::testing::FakePort;
using velt::testing::readAnswerFrame;
using velt::testing::readRequestFrame;
using velt::testing::withCrc;
using velt::testing::writeCoilFrame;
using velt::testing::writeRegisterFrame;

namespace {

// Every scripted answer carries this address. The address list starts on its first entry, "1", so
// a run started without touching that list polls this module.
constexpr uint8_t kAddress = 1;
// The legend before any configuration answer has been decoded. Once one is decoded, the tail names
// the warning temperature instead, e.g. warn -55 gives "-5.5 ℃". Tests compare against this text
// to show that a rejected or short answer changed nothing.
const QString kDefaultLegend = QStringLiteral("温度刻度0.1℃     *代表报警使能     H代表超过报警温度");

// The live block (registers 29..55) as the test wants it.
struct Live {
    // The fields follow register order: 29 analog status, 30 temperature status, 31 relays, 32..47
    // the sixteen temperatures, 48..55 the eight analog values. That is 3 + 16 + 8 = 27 registers,
    // the count the live request asks for.
    uint16_t analogStatus = 0;
    uint16_t tempStatus = 0;
    uint16_t relays = 0;
    std::array<uint16_t, 16> temps{};
    std::array<uint16_t, 8> analog{};

    // Flattens the fields in register order into the 27 values that readAnswerFrame packs after
    // the byte count. Taking a `mid` of the result gives the deliberately short answers used
    // below.
    QList<uint16_t> registers() const
    {
        QList<uint16_t> r{analogStatus, tempStatus, relays};
        for (uint16_t t : temps)
            r << t;
        for (uint16_t a : analog)
            r << a;
        return r;
    }
};

// The configuration block (registers 9..20).
struct Config {
    // The defaults give analog alarms all off, all sixteen temperature alarms enabled, a warning
    // of 250 (25.0 ℃ at 0.1 ℃ per step) and -1000 as the value the module reports for no reading.
    uint16_t analogMask = 0;
    uint16_t tempMask = 0xFFFF;
    int16_t warn = 250;
    int16_t invalid = -1000;

    // The twelve registers 9..20 in order. Position 2 is the analog mask, 3 the temperature mask
    // and 4 the warning. Positions 6..8 are read back as alarm mode 3, communication word 0x0104
    // and baud hundreds 96 (9600). Position 9 is the invalid value, and 10 and 11 are the NTC K
    // and B of 10 and 3950.
    QList<uint16_t> registers() const
    {
        return {0, 0, analogMask, tempMask, static_cast<uint16_t>(warn), 0, 3, 0x0104, 96,
                static_cast<uint16_t>(invalid), 10, 3950};
    }
};

// Limits block (registers 82..105): upper = 1000 * a, lower = -100 * a for analog channel a.
QList<uint16_t> limitRegisters()
{
    // Three registers per analog channel, 8 × 3 = 24 as the limits request asks: a zero, then the
    // upper and lower limits. Channel 1 gives 1000 and 65436, which show as "1.000" and "-0.100".
    // Channel 8 gives 8000 and -800.
    QList<uint16_t> r;
    for (int a = 1; a <= 8; ++a)
        r << 0 << static_cast<uint16_t>(1000 * a) << static_cast<uint16_t>(-100 * a);
    return r;
}

} // namespace

// Queues what the fake port will hand back to the next read and fires the sampling tick by hand,
// since ticks are manual. It then waits until the asynchronous read has finished, so the checks
// that follow see that tick's effect. An empty array makes the read end in silence, a time-out.
#define TICK_WITH(answer)                                                                                              \
    do {                                                                                                               \
        m_port->queueAnswer(answer);                                                                                   \
        m_dlg->OnTimer(kSamplingTimerId);                                                                              \
        QTRY_VERIFY(!m_dlg->tickWaiting());                                                                            \
    } while (0)

// A tick whose read gets nothing back, counted as a time-out.
#define SILENT_TICK() TICK_WITH(QByteArray())

// Start sends the configuration request at once (tx 1). The first tick answers it and sends the
// limits request (rx 1, tx 2). The second tick answers that and sends the live request (rx 2, tx
// 3). The window must then be polling the live block.
#define RUN_TO_LIVE(config)                                                                                            \
    do {                                                                                                               \
        click(1004);                                                                                                   \
        TICK_WITH(readAnswerFrame(kAddress, (config).registers()));                                                    \
        TICK_WITH(readAnswerFrame(kAddress, limitRegisters()));                                                        \
        QCOMPARE(int(m_dlg->pollState()), int(CVELTDlg::PollLive));                                                              \
    } while (0)

// Each test gets a fresh main window on a FakePort, with ticks driven by hand. Port messages and
// the close question are captured rather than shown as boxes.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Destroyed in cleanup before the backend is removed.
    std::unique_ptr<CVELTDlg> m_dlg;
    // Not owning: the test line owns the FakePort after init hands it over, and this pointer stays
    // valid until cleanup clears the backend.
    FakePort* m_port = nullptr;
    // Texts the window would have shown as message boxes, in order; see the hook set in init.
    QStringList m_messages;
    QStringList m_closeQuestions; // what the close question said, in order
    bool m_closeAnswer = true;    // its answer: true closes

    // Finds a control of the main window by its definition id, cast to T.
    template <typename T = QWidget>
    T* ctl(int id) const
    {
        return windows::control<T>(m_dlg.get(), id);
    }
    void click(int id) { QTest::mouseClick(ctl<QPushButton>(id), Qt::LeftButton); }
    // Assumes the cell item exists; the lists are built with items in every cell, which the
    // first-display test checks through its empty texts.
    QString cell(int listId, int row, int column) const { return ctl<QTableWidget>(listId)->item(row, column)->text(); }
    QString temp(int row, int column) const { return cell(1008, row, column); }
    QString analog(int row, int column) const { return cell(1054, row, column); }
    // The read-only traffic box: sent, received and time-out counters on three lines.
    QString traffic() const { return windows::controlText(ctl(1006)); }
    QString legend() const { return windows::controlText(ctl(1009)); }
    QString recordStatus() const { return windows::controlText(ctl(1060)); }
    QString samplingStatus() const { return windows::controlText(ctl(1062)); }
    // Every value and mark cell of both lists, the relay boxes and the legend.
    QStringList shown() const
    {
        // A snapshot of everything a tick can change on screen. It covers the value and mark
        // columns of both halves of the temperature list, the analog value, mark and limit
        // columns, the three relay boxes as "0"/"1", and the legend. Two snapshots compare equal
        // only if nothing visible changed.
        QStringList all;
        for (int r = 0; r < 8; ++r) {
            for (int c : {1, 2, 4, 5})
                all << temp(r, c);
            for (int c : {1, 2, 3, 4})
                all << analog(r, c);
        }
        for (int id : {1001, 1011, 1012})
            all << QString::number(ctl<QCheckBox>(id)->isChecked());
        return all << legend();
    }
    bool connectionControlsEnabled() const
    {
        // Port, baud, address, parity and the settings button: enabled while stopped, and again as
        // soon as a stop is requested.
        for (int id : {1000, 1002, 1003, 1010, 1005})
            if (!ctl(id)->isEnabled())
                return false;
        return true;
    }
    bool anyCommandButtonEnabled() const
    {
        // The zero-calibration button and the six relay On/Off buttons.
        for (int id : {1039, 1046, 1047, 1048, 1049, 1050, 1051})
            if (ctl(id)->isEnabled())
                return true;
        return false;
    }
    bool allCommandButtonsEnabled() const
    {
        for (int id : {1039, 1046, 1047, 1048, 1049, 1050, 1051})
            if (!ctl(id)->isEnabled())
                return false;
        return true;
    }

    // The state of the module the window's engine samples.
    ModuleState& module() { return m_dlg->session().sampler().module(); }
    // The mirrors are read back after each decoded answer to see which registers were taken over.
    ModuleMirrors& mirrors() { return module().mirrors(); }

private slots:
    // Shared state and counters are reset before the new backend goes in, so nothing from the
    // previous test leaks into tx/rx/time-outs. The FakePort is moved into the test line, and a
    // raw pointer is kept for scripting it.
    void init()
    {
        resetSharedState();
        velt::testing::testLine().counters().tx = velt::testing::testLine().counters().rx = velt::testing::testLine().counters().timeouts = 0;
        auto port = std::make_unique<FakePort>();
        m_port = port.get();
        velt::testing::testLine().setBackend(std::move(port));
        m_messages.clear();
        // Replaces message boxes with a recorder, so a failing open neither blocks the test nor
        // goes unseen.
        setPortMessageHook([this](const QString& text) { m_messages << text; });
        m_dlg = std::make_unique<CVELTDlg>(velt::testing::testLine());
        // With manual ticks nothing fires by itself; every tick in these tests comes from OnTimer
        // or the tick macros.
        m_dlg->setManualTicks(true);
        m_closeQuestions.clear();
        m_closeAnswer = true;
        // Each close question is logged and answered with m_closeAnswer (true closes), which tests
        // set before closing.
        m_dlg->setCloseQuestion([this](const QString& text) {
            m_closeQuestions << text;
            return m_closeAnswer;
        });
        m_dlg->show();
    }

    void cleanup()
    {
        // The window goes first, while its backend still exists. Its destruction reaches the port,
        // as the pending-read test shows.
        m_dlg.reset();
        velt::testing::testLine().setBackend(nullptr);
        setPortMessageHook(nullptr);
    }

    // ---- First display ----

    void firstDisplayShowsLabelsAddressesLegendAndTraffic()
    {
        // Rows hold channels 1..8 on the left and 9..16 on the right, at bus addresses 0x20 + row
        // and 0x28 + row. Analog rows use 0x30 + row. `%2d` pads to two columns, so row 0 reads "
        // 1  (0x20)".
        for (int r = 0; r < 8; ++r) {
            QCOMPARE(temp(r, 0), QString::asprintf("%2d  (0x%X)", r + 1, 0x20 + r));
            QCOMPARE(temp(r, 3), QString::asprintf("%2d  (0x%X)", r + 9, 0x28 + r));
            QCOMPARE(analog(r, 0), QString::asprintf("%2d  (0x%X)", r + 1, 0x30 + r));
            for (int c : {1, 2, 4, 5})
                QVERIFY(temp(r, c).isEmpty());
            for (int c : {1, 2, 3, 4})
                QVERIFY(analog(r, c).isEmpty());
        }
        QCOMPARE(temp(0, 0), QStringLiteral(" 1  (0x20)"));
        QCOMPARE(temp(7, 3), QStringLiteral("16  (0x2F)"));
        QCOMPARE(ctl<QTableWidget>(1008)->rowCount(), 8);
        QCOMPARE(ctl<QTableWidget>(1054)->rowCount(), 8);

        // 247 entries, addresses 1 through 247, with the first selected.
        auto* addresses = ctl<QComboBox>(1003);
        QCOMPARE(addresses->count(), 247);
        QCOMPARE(addresses->itemText(0), QStringLiteral("1"));
        QCOMPARE(addresses->itemText(246), QStringLiteral("247"));
        QCOMPARE(addresses->currentText(), QStringLiteral("1"));
        // The port list lists COM1..COM16 before any device found on the machine.
        QCOMPARE(ctl<QComboBox>(1000)->count(), 16);
        QCOMPARE(ctl<QComboBox>(1000)->itemText(15), QStringLiteral("COM16"));
        QCOMPARE(ctl<QComboBox>(1000)->currentText(), QStringLiteral("COM1"));
        QCOMPARE(ctl<QComboBox>(1002)->currentText(), QStringLiteral("9600"));
        QCOMPARE(ctl<QComboBox>(1010)->currentText(), QStringLiteral("无"));

        QCOMPARE(legend(), kDefaultLegend);
        // Each count is padded to a fixed width followed by CRLF, so updating a counter replaces
        // only that line.
        QCOMPARE(traffic(), QStringLiteral("发送:0      \r\n收到:0      \r\n超时:0     "));

        // Stopped state, as the definition has it.
        QCOMPARE(ctl<QPushButton>(1004)->text(), QStringLiteral("开始采样"));
        QVERIFY(connectionControlsEnabled());
        QVERIFY(!anyCommandButtonEnabled());
        QVERIFY(ctl(1039)->isHidden());
        for (int id : {1001, 1011, 1012}) {
            QVERIFY(!ctl(id)->isEnabled());
            QVERIFY(!ctl<QCheckBox>(id)->isChecked());
        }

        // The mirrors hold the window's defaults.
        QCOMPARE(mirrors().warnTemperature, int16_t(250));
        QCOMPARE(mirrors().ntcK, uint16_t(10));
        QCOMPARE(mirrors().invalidTemperature, int16_t(-1000));
        QCOMPARE(mirrors().tempAlarmMask, 0xFFFFu);
        QCOMPARE(mirrors().commWord, 256u);
        QCOMPARE(mirrors().baudHundreds, 96u);
        QCOMPARE(mirrors().ntcB, uint16_t(3950));
        QCOMPARE(mirrors().analogAlarmMaskView, 0u);
    }

    void windowHasCaptionIconFlagsAndVersionEntry()
    {
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("NTC温度 & 模拟量采集与报警模块配置程序 V2026.3"));
        QVERIFY(!m_dlg->windowIcon().isNull());
        // Minimize and close, but no maximize.
        const Qt::WindowFlags flags = m_dlg->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        // A maximum width above the current width means the window can still be resized.
        QVERIFY(m_dlg->maximumSize().width() > m_dlg->width()); // a sizing border

        // The controls stay where they are when the window grows.
        const QRect before = ctl(1054)->geometry();
        // Growing the window moves no control; the analog list keeps its rectangle.
        m_dlg->resize(m_dlg->size() + QSize(200, 100));
        QCOMPARE(ctl(1054)->geometry(), before);

        // A right click on the background opens the window menu; one on a list does not.
        QMenu* menu = m_dlg->windowMenu();
        // The position is in window coordinates, because the event is sent to the window itself. A
        // click on a list must leave the menu closed.
        QContextMenuEvent onList(QContextMenuEvent::Mouse, ctl(1008)->geometry().center(),
                                 m_dlg->mapToGlobal(ctl(1008)->geometry().center()));
        QApplication::sendEvent(m_dlg.get(), &onList);
        QVERIFY(!menu->isVisible());
        QContextMenuEvent onBackground(QContextMenuEvent::Mouse, QPoint(2, 2), m_dlg->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(m_dlg.get(), &onBackground);
        QTRY_VERIFY(menu->isVisible());
        menu->hide();

        // The version entry, then (after a separator) the views of the left column.
        const QList<QAction*> entries = menu->actions();
        // The version entry, a separator and four entries that mirror the left column's buttons;
        // entry 2 later becomes "停止记录" while recording.
        QCOMPARE(entries.size(), 6);
        QCOMPARE(entries[0]->text(), QStringLiteral("版本V1.0.4A28"));
        QVERIFY(entries[1]->isSeparator());
        QCOMPARE(entries[2]->text(), QStringLiteral("记录数据…"));
        QCOMPARE(entries[3]->text(), QStringLiteral("曲线"));
        QCOMPARE(entries[4]->text(), QStringLiteral("通信报文"));
        QCOMPARE(entries[5]->text(), QStringLiteral("报警记录"));
        // Triggering the version entry neither closes the window nor opens or writes the port.
        entries[0]->trigger();
        QVERIFY(m_dlg->isVisible());
        QVERIFY(m_port->written.isEmpty());
        QCOMPARE(m_port->openCount, 0);
    }

    void listColumnsHaveHeadingsWidthsAndAlignments_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("width");
        // Temperature values align right and alarm marks left. Analog limits align left like the
        // marks.
        const int centre = Qt::AlignHCenter, right = Qt::AlignRight, left = Qt::AlignLeft;
        QTest::newRow("temp 0") << 1008 << 0 << "序号(地址)" << centre << 120;
        QTest::newRow("temp 1") << 1008 << 1 << "温度" << right << 100;
        QTest::newRow("temp 2") << 1008 << 2 << "报警信息" << left << 100;
        QTest::newRow("temp 3") << 1008 << 3 << "序号(地址)" << centre << 120;
        QTest::newRow("temp 4") << 1008 << 4 << "温度" << right << 100;
        QTest::newRow("temp 5") << 1008 << 5 << "报警信息" << left << 100;
        QTest::newRow("analog 0") << 1054 << 0 << "序号(地址)" << centre << 120;
        // The figures are the registers' µA or mV shown /1000 with three decimals: mA or V.
        QTest::newRow("analog 1") << 1054 << 1 << "电流mA/电压V" << right << 120;
        QTest::newRow("analog 2") << 1054 << 2 << "报警" << left << 60;
        QTest::newRow("analog 3") << 1054 << 3 << "上限报警值" << left << 120;
        QTest::newRow("analog 4") << 1054 << 4 << "下限报警值" << left << 120;
    }

    void listColumnsHaveHeadingsWidthsAndAlignments()
    {
        QFETCH(int, list);
        QFETCH(int, column);
        QFETCH(QString, heading);
        QFETCH(int, alignment);
        QFETCH(int, width);
        auto* table = ctl<QTableWidget>(list);
        // The temperature list shows two channel groups side by side, three columns each, so 6
        // columns. The analog list has 5.
        QCOMPARE(table->columnCount(), list == 1008 ? 6 : 5);
        QCOMPARE(table->horizontalHeaderItem(column)->text(), heading);
        QCOMPARE(table->columnWidth(column), width);
        // Only the horizontal bits are compared, so vertical alignment is free. Header and cells
        // must agree.
        QCOMPARE(table->horizontalHeaderItem(column)->textAlignment() & Qt::AlignHorizontal_Mask, alignment);
        QCOMPARE(table->item(0, column)->textAlignment() & Qt::AlignHorizontal_Mask, alignment);
    }

    void everyRowOfBothListsIsVisibleWithoutScrolling()
    {
        for (int id : {1008, 1054}) {
            auto* table = ctl<QTableWidget>(id);
            // Row 7's bottom edge must lie within the viewport, so all 8 rows show without a
            // scroll bar.
            QVERIFY2(table->viewport()->height() >= table->rowViewportPosition(7) + table->rowHeight(7),
                     qPrintable(QString::number(id)));
        }
    }

    void everyControlExposesAMeaningfulName_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        // Objects whose names start with a digit are the definition's controls; id 1 is the close
        // button.
        QTest::newRow("close") << 1 << "关闭此软件";
        QTest::newRow("port") << 1000 << "串口";
        QTest::newRow("baud") << 1002 << "波特率";
        QTest::newRow("address") << 1003 << "地址";
        QTest::newRow("parity") << 1010 << "校验";
        QTest::newRow("start") << 1004 << "开始采样";
        QTest::newRow("settings") << 1005 << "设置参数";
        QTest::newRow("relay box") << 1011 << "输出2";
        QTest::newRow("relay button") << 1051 << "输出3 Off";
        QTest::newRow("zero") << 1039 << "校准清 0";
        QTest::newRow("record") << 1057 << "记录数据…";
        QTest::newRow("trend") << 1058 << "曲线";
        QTest::newRow("traffic window") << 1059 << "通信报文";
        QTest::newRow("bus scan") << 1061 << "扫描总线…";
        QTest::newRow("recording status") << 1060 << "记录状态";
        QTest::newRow("sampling status") << 1062 << "采样状态";
    }

    void everyControlExposesAMeaningfulName()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(ctl(id));
        QVERIFY(iface);
        // Buttons, boxes and labels expose their name directly. Combo boxes are checked through
        // their label below.
        if (!qobject_cast<QComboBox*>(ctl(id))) {
            QCOMPARE(iface->text(QAccessible::Name), name);
            return;
        }
        // A drop-down list's name is its label: the widget's accessible name, and on Linux the
        // labelled-by relation (its Name there is the selected entry).
        QCOMPARE(ctl(id)->accessibleName(), name);
        const auto labels = iface->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        // Spaces are stripped before comparing, so a label padded with spaces for layout still
        // matches.
        QCOMPARE(labels[0].first->text(QAccessible::Name).remove(QLatin1Char(' ')), name);
    }

    void accessibleNamesCoverEveryControlAndFollowTheCaption()
    {
        // Walks every direct child whose object name begins with a digit, i.e. every control made
        // from the definition. Each must have a non-blank accessible name.
        for (QWidget* w : m_dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->objectName().isEmpty() || !w->objectName().at(0).isDigit())
                continue;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            QVERIFY(iface);
            QVERIFY2(!iface->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(w->objectName()));
        }
        // The traffic box and the legend are read-only edits, but they must still be named.
        for (int id : {1006, 1009})
            QVERIFY(!QAccessible::queryAccessibleInterface(ctl(id))->text(QAccessible::Name).isEmpty());
        // The lists name their cells.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ctl(1008));
        QVERIFY(list && list->tableInterface());
        // Row 7, column 3 is channel 16's label.
        QCOMPARE(list->tableInterface()->cellAt(7, 3)->text(QAccessible::Name), QStringLiteral("16  (0x2F)"));

        // After Start the button's text becomes "停止", and its accessible name must follow it.
        click(1004);
        QCOMPARE(QAccessible::queryAccessibleInterface(ctl(1004))->text(QAccessible::Name), QStringLiteral("停止"));
    }

    void enterAndEscapeCloseTheWindow_data()
    {
        // The focused control and key. Enter on a drop-down list, Escape, and Enter on the close
        // button all close a stopped window.
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("key");
        QTest::newRow("enter on the address list") << 1003 << int(Qt::Key_Return);
        QTest::newRow("enter on the port list") << 1000 << int(Qt::Key_Enter);
        QTest::newRow("escape") << 1010 << int(Qt::Key_Escape);
        QTest::newRow("enter on the close button") << 1 << int(Qt::Key_Return);
    }

    void enterAndEscapeCloseTheWindow()
    {
        QFETCH(int, focus);
        QFETCH(int, key);
        // Key events only reach the focus widget of the active window, so the window is made
        // active first.
        QApplication::setActiveWindow(m_dlg.get());
        ctl(focus)->setFocus();
        QTest::keyClick(ctl(focus), Qt::Key(key));
        // Retried, since hiding may follow through the event loop.
        QTRY_VERIFY(!m_dlg->isVisible());
        // Closing a stopped window sends nothing to the module.
        QVERIFY(m_port->written.isEmpty());
    }

    void enterOnAFocusedButtonClicksThatButton()
    {
        // Enter on a focused button presses that button instead of closing the window: the window
        // stays, and Start has turned into Stop.
        QApplication::setActiveWindow(m_dlg.get());
        ctl(1004)->setFocus();
        QTest::keyClick(ctl(1004), Qt::Key_Return);
        QVERIFY(m_dlg->isVisible());
        QCOMPARE(ctl<QPushButton>(1004)->text(), QStringLiteral("停止"));
    }

    // ---- Closing while a run is under way ----

    void closingWhileARunIsUnderWayAsksFirst_data()
    {
        // The window asks only while sampling or recording. The answer column matters only then.
        QTest::addColumn<bool>("sampling");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("answer"); // true: close
        QTest::newRow("stopped: escape closes at once") << false << false << "escape" << false;
        QTest::newRow("stopped: the close box closes at once") << false << false << "close box" << false;
        QTest::newRow("sampling: escape, keep running") << true << false << "escape" << false;
        QTest::newRow("sampling: enter on a list, keep running") << true << false << "enter" << false;
        QTest::newRow("sampling: the close box, keep running") << true << false << "close box" << false;
        QTest::newRow("sampling: the close button, keep running") << true << false << "close button" << false;
        QTest::newRow("sampling: escape, close") << true << false << "escape" << true;
        QTest::newRow("recording while stopped: the close box, keep") << false << true << "close box" << false;
        QTest::newRow("recording while stopped: enter, close") << false << true << "enter" << true;
        QTest::newRow("sampling and recording: escape, keep") << true << true << "escape" << false;
        QTest::newRow("sampling and recording: the close button, close") << true << true << "close button" << true;
    }

    void closingWhileARunIsUnderWayAsksFirst()
    {
        QFETCH(bool, sampling);
        QFETCH(bool, recording);
        QFETCH(QString, way);
        QFETCH(bool, answer);
        // The recording goes into a temporary file. The chooser hands its path back without a
        // dialog.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.csv"));
        m_dlg->setFileChooser([&](const QString&) { return path; });
        // Recording starts first when both are wanted, so the file gets the config and limits rows
        // of the run.
        if (recording)
            click(1057);
        if (sampling)
            RUN_TO_LIVE(Config{});
        // The hook answers with this value when the question comes.
        m_closeAnswer = answer;

        QApplication::setActiveWindow(m_dlg.get());
        if (way == QLatin1String("escape")) {
            ctl(1010)->setFocus();
            QTest::keyClick(ctl(1010), Qt::Key_Escape);
        } else if (way == QLatin1String("enter")) {
            ctl(1008)->setFocus(); // the temperature list: enabled also while sampling
            QTest::keyClick(ctl(1008), Qt::Key_Return);
        } else if (way == QLatin1String("close box")) {
            m_dlg->close();
        } else {
            click(1);
        }

        // Asked exactly when something would be lost. Stopped and not recording closes at once,
        // whatever the answer.
        const bool asked = sampling || recording;
        QCOMPARE(m_closeQuestions.size(), asked ? 1 : 0);
        if (asked) {
            // It names the file being recorded into, and only then.
            QCOMPARE(m_closeQuestions[0].contains(QDir::toNativeSeparators(path)), recording);
        }
        // Closed when nothing was asked, or when the answer was close.
        const bool closed = !asked || answer;
        QCOMPARE(m_dlg->isVisible(), !closed);
        // Keeping the window must also keep the timer and the recorder running; closing stops
        // both.
        QCOMPARE(m_dlg->samplingTimerRunning(), sampling && !closed);
        QCOMPARE(m_dlg->session().recorder().isRecording(), recording && !closed);
        if (!closed && sampling) {
            // The run goes on: the next tick is read and shown.
            Live live;
            // 244 at 0.1 ℃ per step shows as "24.4 ".
            live.temps[0] = 244;
            TICK_WITH(readAnswerFrame(kAddress, live.registers()));
            QCOMPARE(temp(0, 1), QStringLiteral("24.4 "));
        }
        if (closed && recording) {
            // Closing wrote the last rows and closed the file: header, then a row per tick.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // CRLF count: one header line, plus the config and limits rows when sampling ran up to
            // live, so 3 with sampling and 1 without.
            QCOMPARE(file.readAll().count("\r\n"), sampling ? 3 : 1);
        }
    }

    void closeQuestionBoxKeepsVeltRunningUnlessCloseIsChosen_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        // The real box's default button is "继续运行", so Enter keeps the window, as Escape does.
        QTest::newRow("enter takes the default") << "enter" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("the close button") << "close" << true;
    }

    void closeQuestionBoxKeepsVeltRunningUnlessCloseIsChosen()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        // An empty function restores the real message box.
        m_dlg->setCloseQuestion({}); // the real box
        RUN_TO_LIVE(Config{});
        QString text, defaultButton;
        // reject() runs the box's own modal loop and only returns once it is answered. This timer,
        // polling every 10 ms, answers from inside that loop.
        QTimer answerer;
        answerer.setInterval(10);
        connect(&answerer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped before answering, so it acts on one box only.
            answerer.stop();
            text = box->text();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (answer == QLatin1String("enter"))
                QTest::keyClick(box, Qt::Key_Return);
            else if (answer == QLatin1String("escape"))
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        });
        answerer.start();
        // While sampling, reject() goes through the close question like the close box does.
        m_dlg->reject();
        // Only sampling is under way here, so the text warns about sampling and the trend history,
        // and names no file.
        QCOMPARE(text, QStringLiteral("正在采样。\n关闭此软件将停止采样，曲线的历史也随之丢失。\n确定关闭吗？"));
        QCOMPARE(defaultButton, QStringLiteral("继续运行"));
        QCOMPARE(m_dlg->isVisible(), !closes);
        QCOMPARE(m_dlg->samplingTimerRunning(), !closes);
    }

    // ---- Start ----

    void startWithPortThatCannotOpenShowsMessageAndStaysStopped()
    {
        // The fake port refuses to open, as a missing device would.
        m_port->openSucceeds = false;
        click(1004);
        // One message, and the window stays in its stopped state with no frame sent.
        QCOMPARE(m_messages, QStringList{QStringLiteral("串口打开失败！")});
        QCOMPARE(ctl<QPushButton>(1004)->text(), QStringLiteral("开始采样"));
        QVERIFY(connectionControlsEnabled());
        QVERIFY(!anyCommandButtonEnabled());
        QVERIFY(!m_dlg->samplingTimerRunning());
        QVERIFY(m_port->written.isEmpty());
        // A tick arriving anyway does nothing.
        m_dlg->OnTimer(kSamplingTimerId);
        QCOMPARE(m_port->readsStarted, 0);
    }

    void startOpensTheChosenPortAndSendsTheConfigurationRequestAtOnce_data()
    {
        QTest::addColumn<int>("portPos");
        QTest::addColumn<int>("baudPos");
        QTest::addColumn<int>("parityPos");
        QTest::addColumn<int>("addressPos");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        // Positions to values. Baud index 0 is 1200, 3 is 9600, 4 is 14400 and 7 is 57600; parity
        // 0/1/2 is none/odd/even. The address is the position plus one, so 246 is 247.
        QTest::newRow("defaults") << 0 << 3 << 0 << 0 << 9600 << int(Parity::None);
        QTest::newRow("COM16 57600 odd 247") << 15 << 7 << 1 << 246 << 57600 << int(Parity::Odd);
        QTest::newRow("COM3 1200 even 5") << 2 << 0 << 2 << 4 << 1200 << int(Parity::Even);
        QTest::newRow("14400") << 1 << 4 << 0 << 1 << 14400 << int(Parity::None);
    }

    void startOpensTheChosenPortAndSendsTheConfigurationRequestAtOnce()
    {
        QFETCH(int, portPos);
        QFETCH(int, baudPos);
        QFETCH(int, parityPos);
        QFETCH(int, addressPos);
        QFETCH(int, baud);
        QFETCH(int, parity);
        // Maps COM number portPos + 1 to a device path. The port is opened under that mapped path.
        setPortMapping(portPos + 1, QStringLiteral("/dev/mapped"));
        ctl<QComboBox>(1000)->setCurrentIndex(portPos);
        ctl<QComboBox>(1002)->setCurrentIndex(baudPos);
        ctl<QComboBox>(1010)->setCurrentIndex(parityPos);
        ctl<QComboBox>(1003)->setCurrentIndex(addressPos);
        click(1004);

        QCOMPARE(m_port->openedDevice, QStringLiteral("/dev/mapped"));
        QCOMPARE(m_port->openedBaud, baud);
        QCOMPARE(int(m_port->openedParity), parity);
        // Written before any tick.
        QCOMPARE(m_port->written, QList<QByteArray>{readRequestFrame(uint8_t(addressPos + 1), 9, 12)});
        QCOMPARE(m_port->readsStarted, 0);
        QCOMPARE(velt::testing::testLine().counters().tx, 1u);
        QCOMPARE(ctl<QPushButton>(1004)->text(), QStringLiteral("停止"));
        QCOMPARE(int(m_dlg->pollState()), int(CVELTDlg::PollConfig));
        QVERIFY(m_dlg->samplingTimerRunning());
        // While running, the connection settings are locked and the commands are enabled. The
        // zero-calibration button stays hidden.
        for (int id : {1000, 1002, 1003, 1010, 1005})
            QVERIFY(!ctl(id)->isEnabled());
        QVERIFY(allCommandButtonsEnabled());
        QVERIFY(ctl(1039)->isHidden());

        // The tick reads the answer from that address, up to 80 bytes.
        SILENT_TICK();
        // The tick reads at most 80 bytes from the chosen address. Its silence makes the window
        // send the configuration request again.
        QCOMPARE(m_port->lastReadMax, 80);
        QCOMPARE(m_port->lastReadAddress, uint8_t(addressPos + 1));
        QCOMPARE(m_port->lastWritten(), readRequestFrame(uint8_t(addressPos + 1), 9, 12));
    }

    // ---- The cycle ----

    void cycleReadsConfigurationThenLimitsThenLiveValues()
    {
        click(1004);
        Config config;
        // Distinct values, so each can be traced into its mirror. A warning of -55 shows in the
        // legend as "-5.5 ℃".
        config.analogMask = 0x0003;
        config.tempMask = 0x00F0;
        config.warn = -55;
        config.invalid = 850;
        TICK_WITH(readAnswerFrame(kAddress, config.registers()));
        // Only an accepted answer counts as received here; tx is already 2 with the limits
        // request.
        QCOMPARE(velt::testing::testLine().counters().rx, 1u);
        QCOMPARE(mirrors().analogAlarmMaskView, 0x0003u);
        QCOMPARE(mirrors().tempAlarmMask, 0x00F0u);
        QCOMPARE(mirrors().warnTemperature, int16_t(-55));
        QCOMPARE(mirrors().tempAlarmMode, 3u);
        QCOMPARE(mirrors().commWord, 0x0104u);
        QCOMPARE(mirrors().baudHundreds, 96u);
        QCOMPARE(mirrors().invalidTemperature, int16_t(850));
        QCOMPARE(mirrors().ntcK, uint16_t(10));
        QCOMPARE(mirrors().ntcB, uint16_t(3950));
        QCOMPARE(legend(), QStringLiteral("温度刻度0.1℃     *代表报警使能     H代表超过-5.5 ℃"));
        // An accepted configuration moves the cycle on to registers 82..105, the 24 limit
        // registers.
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 82, 24));

        TICK_WITH(readAnswerFrame(kAddress, limitRegisters()));
        // Limits show /1000 with three decimals: 1000 → "1.000", and -100 → "-0.100".
        QCOMPARE(analog(0, 3), QStringLiteral("1.000 "));
        QCOMPARE(analog(0, 4), QStringLiteral("-0.100 "));
        QCOMPARE(analog(7, 3), QStringLiteral("8.000 "));
        QCOMPARE(analog(7, 4), QStringLiteral("-0.800 "));
        // An accepted limits answer moves on to the 27 live registers 29..55, which every later
        // tick asks for again.
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 29, 27));

        Live live;
        live.temps[0] = 253;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        QCOMPARE(temp(0, 1), QStringLiteral("25.3 "));
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 29, 27));
        QCOMPARE(int(m_dlg->pollState()), int(CVELTDlg::PollLive));
        // Start, limits, live and live make 4 sent; 3 answers received; no time-out.
        QCOMPARE(traffic(), QStringLiteral("发送:4      \r\n收到:3      \r\n超时:0     "));
    }

    void configurationAnswerWithByteCount22IsCountedAndNotDecoded()
    {
        click(1004);
        // The aggregate sets analogMask 0xFF, tempMask 1, warn 999 and invalid 1. Only the first
        // 11 registers are sent, a byte count of 22 instead of 24.
        QList<uint16_t> eleven = Config{0xFF, 0x1, 999, 1}.registers().mid(0, 11);
        TICK_WITH(readAnswerFrame(kAddress, eleven));
        QCOMPARE(velt::testing::testLine().counters().rx, 1u);
        // None of those values reached the mirrors or the legend, yet the answer counts as
        // received and the cycle still moves on to the limits.
        QCOMPARE(mirrors().warnTemperature, int16_t(250));
        QCOMPARE(mirrors().tempAlarmMask, 0xFFFFu);
        QCOMPARE(mirrors().analogAlarmMaskView, 0u);
        QCOMPARE(legend(), kDefaultLegend);
        QCOMPARE(int(m_dlg->pollState()), int(CVELTDlg::PollLimits));
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 82, 24));
    }

    void limitsAnswerOfAnotherLengthIsCountedAndNotDecoded()
    {
        click(1004);
        TICK_WITH(readAnswerFrame(kAddress, Config{}.registers()));
        // 20 of 24 limit registers: counted and moved on to live, but no limit cell is filled.
        TICK_WITH(readAnswerFrame(kAddress, limitRegisters().mid(0, 20)));
        QCOMPARE(velt::testing::testLine().counters().rx, 2u);
        QVERIFY(analog(0, 3).isEmpty());
        QCOMPARE(int(m_dlg->pollState()), int(CVELTDlg::PollLive));
    }

    void liveAnswerWithWrongByteCountIsCountedAndNotDecoded()
    {
        RUN_TO_LIVE(Config{});
        Live live;
        // A good live answer first, so the cells hold something the short one could change.
        live.temps[0] = 100;
        live.relays = 1;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        QCOMPARE(temp(0, 1), QStringLiteral("10.0 "));

        live.temps[0] = 200;
        live.tempStatus = 0xFFFF;
        live.relays = 0;
        const uint32_t rx = velt::testing::testLine().counters().rx;
        // 26 of 27 registers: counted, but the shown temperature, the relay box and the status
        // mirror keep the previous answer's values.
        TICK_WITH(readAnswerFrame(kAddress, live.registers().mid(0, 26)));
        QCOMPARE(velt::testing::testLine().counters().rx, rx + 1);
        QCOMPARE(temp(0, 1), QStringLiteral("10.0 "));
        QCOMPARE(mirrors().tempAlarmStatus, 0u);
        QVERIFY(ctl<QCheckBox>(1001)->isChecked());
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 29, 27));
    }

    void answersAreCountedAndMoveThePollStateOnlyWhenAccepted_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<uint32_t>("received");
        QTest::addColumn<int>("nextState");
        // Ten candidate answers to the configuration request, with the expected count of received
        // answers and the next poll state.
        const QByteArray good = readAnswerFrame(kAddress, Config{}.registers());
        QByteArray badCrc = good;
        // Flipping bits in the last byte spoils the CRC.
        badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x55);
        QByteArray coilEcho = writeCoilFrame(kAddress, 80, true);
        // Byte 7 of the 8-byte coil echo is the last CRC byte.
        coilEcho[7] = char(coilEcho[7] ^ 0x55);
        // A byte count of 0x4C = 76, more than 75. The whole frame would be 81 bytes; left(80)
        // keeps what an 80-byte read can hold.
        QByteArray hugeCount = withCrc(QByteArray::fromHex("01034C") + QByteArray(76, '\0'));
        QTest::newRow("configuration") << good << 1u << int(CVELTDlg::PollLimits);
        QTest::newRow("another address") << readAnswerFrame(2, Config{}.registers()) << 0u << int(CVELTDlg::PollConfig);
        QTest::newRow("bad CRC") << badCrc << 0u << int(CVELTDlg::PollConfig);
        QTest::newRow("exception") << velt::testing::exceptionFrame(kAddress, 3, 2) << 0u << int(CVELTDlg::PollConfig);
        QTest::newRow("function 4") << withCrc(QByteArray::fromHex("010402000A")) << 0u << int(CVELTDlg::PollConfig);
        // Write echoes of function 5 or 6 count as received, even with this CRC, but are not a
        // configuration and leave the cycle where it is.
        QTest::newRow("coil echo with bad CRC") << coilEcho << 1u << int(CVELTDlg::PollConfig);
        QTest::newRow("register echo") << writeRegisterFrame(kAddress, 99, 0xFF) << 1u << int(CVELTDlg::PollConfig);
        QTest::newRow("address byte alone") << QByteArray::fromHex("01") << 0u << int(CVELTDlg::PollConfig);
        QTest::newRow("answer cut short") << good.left(good.size() - 3) << 0u << int(CVELTDlg::PollConfig);
        QTest::newRow("byte count above 75") << hugeCount.left(80) << 0u << int(CVELTDlg::PollConfig);
    }

    void answersAreCountedAndMoveThePollStateOnlyWhenAccepted()
    {
        QFETCH(QByteArray, answer);
        QFETCH(uint32_t, received);
        QFETCH(int, nextState);
        click(1004);
        TICK_WITH(answer);
        QCOMPARE(velt::testing::testLine().counters().rx, received);
        QCOMPARE(velt::testing::testLine().counters().timeouts, 0u);
        QCOMPARE(int(m_dlg->pollState()), nextState);
        // The request sent after the tick tells the state apart. Config is sent again if the
        // answer was not accepted; limits are requested if it was.
        const QByteArray expected = nextState == CVELTDlg::PollConfig ? readRequestFrame(kAddress, 9, 12)
                                                                      : readRequestFrame(kAddress, 82, 24);
        QCOMPARE(m_port->lastWritten(), expected);
    }

    void temperaturesShowValueAndMark_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("raw");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("high");
        QTest::addColumn<int>("invalid");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("valueColumn");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("mark");
        // 0xFF9C is -100 as a signed value, so "-10.0 ". The mark has "*" for an enabled alarm and
        // "H" for the status bit, placed as in the expected strings. Channels 9..16 show in
        // columns 4 and 5.
        QTest::newRow("-10.0 enabled") << 1 << 0xFF9C << true << false << -1000 << 0 << 1 << "-10.0 " << " *";
        QTest::newRow("high only") << 8 << 253 << false << true << -1000 << 7 << 1 << "25.3 " << "    H";
        QTest::newRow("enabled and high") << 3 << -55 << true << true << -1000 << 2 << 1 << "-5.5 " << " *  H";
        QTest::newRow("neither") << 4 << 0 << false << false << -1000 << 3 << 1 << "0.0 " << " ";
        QTest::newRow("channel 9 first row") << 9 << 1234 << true << false << -1000 << 0 << 4 << "123.4 " << " *";
        QTest::newRow("channel 16 last row") << 16 << 1 << false << true << -1000 << 7 << 4 << "0.1 " << "    H";
        // A raw value equal to the module's invalid value shows "无效 " and drops the mark even when
        // both alarm bits are set.
        QTest::newRow("invalid despite alarm bits") << 5 << -1000 << true << true << -1000 << 4 << 1 << "无效 " << " ";
        QTest::newRow("invalid value from the module") << 12 << 850 << true << true << 850 << 3 << 4 << "无效 " << " ";
        // With the module's invalid value at 850, -1000 is an ordinary reading of -100.0 ℃.
        QTest::newRow("default invalid is a reading when the module says otherwise")
            << 2 << -1000 << false << false << 850 << 1 << 1 << "-100.0 " << " ";
    }

    void temperaturesShowValueAndMark()
    {
        QFETCH(int, channel);
        QFETCH(int, raw);
        QFETCH(bool, enabled);
        QFETCH(bool, high);
        QFETCH(int, invalid);
        QFETCH(int, row);
        QFETCH(int, valueColumn);
        QFETCH(QString, value);
        QFETCH(QString, mark);
        // Channel n's bit is 1 << (n - 1) in both the mask and the status register; channel 12 is
        // 0x0800.
        const uint16_t bit = uint16_t(1u << (channel - 1));
        Config config;
        config.tempMask = enabled ? bit : 0;
        config.invalid = int16_t(invalid);
        RUN_TO_LIVE(config);
        Live live;
        live.tempStatus = high ? bit : 0;
        live.temps[channel - 1] = uint16_t(raw);
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        QCOMPARE(temp(row, valueColumn), value);
        QCOMPARE(temp(row, valueColumn + 1), mark);
        // The temperature status register reaches the mirrors unchanged.
        QCOMPARE(mirrors().tempAlarmStatus, uint32_t(live.tempStatus));
    }

    void analogValuesShowValueAndMark_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("raw");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("mark");
        // Per channel, bit n-1 alone is a high alarm, and bits n-1 and n+7 together are a low
        // alarm. Bit n+7 alone is no alarm. Channel 1: 0x0001 gives H, 0x0101 gives L, and 0x0100
        // gives nothing. "*" comes first when the channel's alarm is enabled.
        QTest::newRow("low alarm") << 1 << 250 << true << 0x0101 << "0.250 " << "* L";
        // 0x8000 is -32768 signed, shown /1000 as "-32.768 ".
        QTest::newRow("high alarm") << 1 << 0x8000 << true << 0x0001 << "-32.768 " << "* H";
        QTest::newRow("low bit alone is no alarm") << 1 << -15 << true << 0x0100 << "-0.015 " << "*";
        QTest::newRow("not enabled, low") << 3 << 32767 << false << 0x0404 << "32.767 " << "  L";
        QTest::newRow("not enabled, high") << 6 << 4000 << false << 0x0020 << "4.000 " << "  H";
        QTest::newRow("quiet") << 7 << 0 << false << 0 << "0.000 " << " ";
        // Channel 8: bits 7 and 15 give 0x8080, a low alarm.
        QTest::newRow("channel 8 low") << 8 << 1 << false << 0x8080 << "0.001 " << "  L";
    }

    void analogValuesShowValueAndMark()
    {
        QFETCH(int, channel);
        QFETCH(int, raw);
        QFETCH(bool, enabled);
        QFETCH(int, status);
        QFETCH(QString, value);
        QFETCH(QString, mark);
        Config config;
        config.analogMask = enabled ? uint16_t(1u << (channel - 1)) : 0;
        RUN_TO_LIVE(config);
        Live live;
        live.analogStatus = uint16_t(status);
        live.analog[channel - 1] = uint16_t(raw);
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        QCOMPARE(analog(channel - 1, 1), value);
        QCOMPARE(analog(channel - 1, 2), mark);
        // The whole analog status register is mirrored, both bytes.
        QCOMPARE(mirrors().analogAlarmStatus, uint32_t(status));
    }

    void relayBoxesFollowTheLowByteOfRegister31()
    {
        RUN_TO_LIVE(Config{});
        const auto boxes = [this] {
            return QList<bool>{ctl<QCheckBox>(1001)->isChecked(), ctl<QCheckBox>(1011)->isChecked(),
                               ctl<QCheckBox>(1012)->isChecked()};
        };
        Live live;
        // Bits 0..2 of the relay register drive the three boxes: 0x0005 gives on, off, on.
        live.relays = 0x0005;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        QCOMPARE(boxes(), (QList<bool>{true, false, true}));
        // The high byte is ignored: 0xFF02 leaves only bit 1, relay 2.
        live.relays = 0xFF02;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        QCOMPARE(boxes(), (QList<bool>{false, true, false}));
        // The boxes only show the relays; they are never enabled.
        for (int id : {1001, 1011, 1012})
            QVERIFY(!ctl(id)->isEnabled());
    }

    void alarmsColourTheirCellsAndShowInTheLineTitleAndLog()
    {
        Config config;
        // Analog alarms on for all eight channels, so A5's low alarm is reported.
        config.analogMask = 0x00FF;
        RUN_TO_LIVE(config);
        const QString title = m_dlg->windowTitle();
        const auto colour = [this](int list, int row, int column) {
            return ctl<QTableWidget>(list)->item(row, column)->background().color();
        };
        const auto painted = [this](int list, int row, int column) {
            return ctl<QTableWidget>(list)->item(row, column)->data(Qt::BackgroundRole).isValid();
        };
        // Control 1063 is the alarm line, empty while nothing is raised.
        QVERIFY(windows::controlText(ctl(1063)).isEmpty());
        Live alarm;
        alarm.tempStatus = 1u << 3;                  // T4 above its warning temperature
        alarm.temps[3] = 266;
        alarm.temps[6] = uint16_t(-1000);            // T7 without a valid reading
        alarm.analogStatus = (1u << 4) | (1u << 12); // A5 below its lower limit
        alarm.analog[4] = uint16_t(-600);
        // Relay bit 0 set: relay 1 shows as closed ("吸合") in its tooltip, relay 2 as released.
        alarm.relays = 0x0001;
        TICK_WITH(readAnswerFrame(kAddress, alarm.registers()));
        // Taken after the first sample, for comparison after the second.
        const QStringList texts = shown();
        // One sample is not yet an alarm: nothing coloured, nothing said.
        QVERIFY(!painted(1008, 3, 1));
        QVERIFY(windows::controlText(ctl(1063)).isEmpty());
        TICK_WITH(readAnswerFrame(kAddress, alarm.registers()));
        // Colour is added only as background; texts and marks are the same as before.
        QCOMPARE(shown(), texts); // texts and marks exactly as without colours
        QCOMPARE(colour(1008, 3, 1), QColor(0xff, 0xc8, 0xc8)); // T4: red, value and mark
        QCOMPARE(colour(1008, 3, 2), QColor(0xff, 0xc8, 0xc8));
        QCOMPARE(colour(1008, 6, 1), QColor(0xdc, 0xdc, 0xdc)); // T7: grey
        QCOMPARE(colour(1054, 4, 1), QColor(0xc8, 0xdc, 0xff)); // A5: blue
        QVERIFY(!painted(1008, 0, 1));
        QVERIFY(!painted(1054, 4, 3)); // the limits keep their look
        const QString line = windows::controlText(ctl(1063));
        // A5's lower limit is -100 × 5 = -500, shown as -0.500; the reading -600 is below it. T4's
        // 266 is 26.6 ℃, above the default 25.0.
        QVERIFY2(line.startsWith(QStringLiteral("报警 3 路：T4 26.6℃ > 25.0，T7 无效，A5 -0.600 < -0.500")), qPrintable(line));
        QCOMPARE(ctl(1063)->toolTip(), line);
        QCOMPARE(ctl(1063)->accessibleDescription(), line);
        // The number of standing alarms goes in front of the caption in brackets.
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("(3) ") + title);
        QCOMPARE(ctl(1001)->toolTip(), QStringLiteral("继电器 1 吸合"));
        QCOMPARE(ctl(1011)->toolTip(), QStringLiteral("继电器 2 释放"));

        // A silent module: the state is unknown, shown as such, and no colour claims otherwise.
        SILENT_TICK();
        // After a silence the colours are removed and the alarm line says the state is unknown.
        QVERIFY(!painted(1008, 3, 1));
        QVERIFY2(windows::controlText(ctl(1063)).startsWith(QStringLiteral("报警状态未知")), qPrintable(windows::controlText(ctl(1063))));

        // Quiet again for two samples: cleared everywhere, and the log holds the whole story.
        Live quiet;
        TICK_WITH(readAnswerFrame(kAddress, quiet.registers()));
        TICK_WITH(readAnswerFrame(kAddress, quiet.registers()));
        QVERIFY(!painted(1008, 3, 1));
        QVERIFY(windows::controlText(ctl(1063)).isEmpty());
        QCOMPARE(m_dlg->windowTitle(), title);
        AlarmLogModel* log = m_dlg->alarms().logWindow()->model();
        // The log keeps six rows: the first names T4, and the last is a recovery.
        QCOMPARE(log->rowCount(), 6);
        QCOMPARE(log->cellText(0, AlarmLogModel::ChannelColumn), QStringLiteral("T4"));
        QCOMPARE(log->cellText(5, AlarmLogModel::EventColumn), QStringLiteral("恢复"));
    }

    void timeOutBlanksEveryValueButKeepsTheLimits()
    {
        RUN_TO_LIVE(Config{});
        Live live;
        live.relays = 0x0001;
        // Every temperature and analog value is different, so a value left over from before a
        // blank would show.
        for (int c = 0; c < 16; ++c)
            live.temps[c] = uint16_t(200 + c);
        for (int a = 0; a < 8; ++a)
            live.analog[a] = uint16_t(1000 + a);
        live.analogStatus = 0x00FF;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        const QString legendBefore = legend();

        SILENT_TICK();
        QCOMPARE(velt::testing::testLine().counters().timeouts, 1u);
        for (int r = 0; r < 8; ++r) {
            // After a time-out, values show "- " and marks a single space, in both halves of the
            // temperature list.
            for (int c : {1, 4})
                QCOMPARE(temp(r, c), QStringLiteral("- "));
            for (int c : {2, 5})
                QCOMPARE(temp(r, c), QStringLiteral(" "));
        }
        // All eight analog rows: channels 7 and 8 showing their last values under live headings
        // would be stale figures read as current.
        for (int r = 0; r < 8; ++r) {
            QCOMPARE(analog(r, 1), QStringLiteral("- "));
            QCOMPARE(analog(r, 2), QStringLiteral(" "));
        }
        // The limits stay, as read from the limits block: channel 6's lower limit is -600, "-0.600
        // ".
        QCOMPARE(analog(0, 3), QStringLiteral("1.000 "));
        QCOMPARE(analog(7, 3), QStringLiteral("8.000 "));
        QCOMPARE(analog(5, 4), QStringLiteral("-0.600 "));
        // The relay boxes and the legend also keep what they showed.
        QVERIFY(ctl<QCheckBox>(1001)->isChecked());
        QCOMPARE(legend(), legendBefore);
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 29, 27));
        // Start, limits, live, live and live make 5 sent; config, limits and live make 3 received;
        // one time-out.
        QCOMPARE(traffic(), QStringLiteral("发送:5      \r\n收到:3      \r\n超时:1     "));
    }

    void silentModuleGetsTheConfigurationRequestEveryTick()
    {
        click(1004);
        // Without an answer the cycle never leaves the configuration state.
        for (int i = 0; i < 3; ++i)
            SILENT_TICK();
        QCOMPARE(velt::testing::testLine().counters().timeouts, 3u);
        QCOMPARE(samplingStatus(), QStringLiteral("模块无应答：请检查地址、波特率、校验和接线"));
        // The start's frame plus one per silent tick, all the same configuration request.
        QCOMPARE(m_port->written, QList<QByteArray>(4, readRequestFrame(kAddress, 9, 12)));
        QCOMPARE(temp(0, 1), QStringLiteral("- "));
        QCOMPARE(analog(7, 1), QStringLiteral("- "));
    }

    void rejectedLiveAnswerBlanksExactlyAsATimeOutAndCountsNothing_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // Six ways an answer to the live request is rejected; each must look on screen like a
        // time-out.
        Live live;
        const QByteArray good = readAnswerFrame(kAddress, live.registers());
        QByteArray badCrc = good;
        badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x55);
        QTest::newRow("bad CRC") << badCrc;
        QTest::newRow("wrong address") << readAnswerFrame(2, live.registers());
        QTest::newRow("wrong function") << withCrc(QByteArray::fromHex("010402000A"));
        QTest::newRow("exception") << velt::testing::exceptionFrame(kAddress, 3, 2);
        QTest::newRow("byte count above 75") << withCrc(QByteArray::fromHex("01034C") + QByteArray(76, '\0')).left(80);
        QTest::newRow("byte count beyond the bytes received") << good.left(good.size() - 3);
    }

    void rejectedLiveAnswerBlanksExactlyAsATimeOutAndCountsNothing()
    {
        QFETCH(QByteArray, answer);
        RUN_TO_LIVE(Config{});
        Live live;
        live.relays = 0x0001;
        for (int c = 0; c < 16; ++c)
            live.temps[c] = uint16_t(200 + c);
        for (int a = 0; a < 8; ++a)
            live.analog[a] = uint16_t(1000 + a);
        live.analogStatus = 0x00FF;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        // Taken after a good live answer, so the rejection has values to blank.
        const uint32_t tx = velt::testing::testLine().counters().tx, rx = velt::testing::testLine().counters().rx;

        TICK_WITH(answer);
        // Not received and not a time-out, but the request for that tick was still sent.
        QCOMPARE(velt::testing::testLine().counters().rx, rx);
        QCOMPARE(velt::testing::testLine().counters().timeouts, 0u);
        QCOMPARE(velt::testing::testLine().counters().tx, tx + 1);
        QCOMPARE(temp(0, 1), QStringLiteral("- "));
        QCOMPARE(temp(7, 5), QStringLiteral(" "));
        QCOMPARE(analog(5, 1), QStringLiteral("- "));
        QCOMPARE(analog(7, 1), QStringLiteral("- "));
        QCOMPARE(analog(7, 2), QStringLiteral(" "));
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 29, 27));
        // Exactly what a time-out shows: a silent tick now changes nothing on screen.
        const QStringList afterRejection = shown();
        SILENT_TICK();
        QCOMPARE(shown(), afterRejection);
        // The silent tick adds one sent frame and one time-out; trafficText formats the box's
        // three lines.
        QCOMPARE(traffic(), QString::fromStdString(trafficText(tx + 2, rx, 1)));
    }

    void rejectedAnswerWhileReadingTheConfigurationBlanksToo()
    {
        RUN_TO_LIVE(Config{});
        Live live;
        live.temps[0] = 123;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        click(1004);
        // A stop is honoured at the tick after the click. The values on screen stay until
        // something replaces them.
        m_dlg->OnTimer(kSamplingTimerId); // stopped, the values stay
        QCOMPARE(temp(0, 1), QStringLiteral("12.3 "));
        // A fresh run starts with the configuration request. An answer from address 2 is rejected
        // and blanks the values.
        click(1004);
        TICK_WITH(readAnswerFrame(2, Config{}.registers()));
        QCOMPARE(temp(0, 1), QStringLiteral("- "));
        QCOMPARE(int(m_dlg->pollState()), int(CVELTDlg::PollConfig));
    }

    // ---- The sampling status line ----

    void statusLineSaysTheModuleIsSilentAfterThreeSilentTicksUntilAGoodAnswer_data()
    {
        // 's' is silent, 'g' a good live answer, 'r' a good frame with its CRC spoiled. Three
        // silent ticks in a row raise the warning; only a good answer ends it or breaks the row.
        QTest::addColumn<QString>("ticks"); // after the live block is reached: s silent, g good, r rejected
        QTest::addColumn<bool>("warned");
        QTest::newRow("two silent ticks") << "ss" << false;
        QTest::newRow("three silent ticks") << "sss" << true;
        QTest::newRow("many silent ticks") << "ssssss" << true;
        QTest::newRow("a good answer breaks the row") << "ssgss" << false;
        QTest::newRow("a rejected answer breaks the row") << "ssrss" << false;
        QTest::newRow("a good answer ends the warning") << "sssg" << false;
        QTest::newRow("a rejected answer does not end it") << "sssr" << true;
        QTest::newRow("silent again after a good answer") << "sssgsss" << true;
    }

    void statusLineSaysTheModuleIsSilentAfterThreeSilentTicksUntilAGoodAnswer()
    {
        QFETCH(QString, ticks);
        QFETCH(bool, warned);
        RUN_TO_LIVE(Config{});
        QVERIFY(samplingStatus().isEmpty());
        Live live;
        live.temps[0] = 253;
        const QByteArray good = readAnswerFrame(kAddress, live.registers());
        QByteArray rejected = good;
        // Flipping bits in the last CRC byte makes the good frame rejected.
        rejected[rejected.size() - 1] = char(rejected.back() ^ 0x55);
        for (QChar t : ticks)
            TICK_WITH(t == QLatin1Char('s') ? QByteArray() : t == QLatin1Char('g') ? good : rejected);
        QCOMPARE(samplingStatus(), warned ? QStringLiteral("模块无应答：请检查地址、波特率、校验和接线") : QString());
        // A new run starts without the warning.
        click(1004);
        m_dlg->OnTimer(kSamplingTimerId);
        click(1004);
        QVERIFY2(!samplingStatus().contains(QStringLiteral("模块无应答")), qPrintable(samplingStatus()));
    }

    void statusLinesSitUnderTheAnalogListAndHoldTheirLongestText()
    {
        // The sampling line lies under the analog list and starts at its left edge; the recording
        // line lies under that, inside the window.
        const QRect list = ctl(1054)->geometry(), sampling = ctl(1062)->geometry(), recording = ctl(1060)->geometry();
        QVERIFY(sampling.top() > list.bottom());
        QVERIFY(recording.top() > sampling.bottom());
        QVERIFY(m_dlg->rect().contains(recording));
        QCOMPARE(sampling.left(), list.left());
        click(1004);
        // Three silent ticks, then the stop, give the stopped-and-silent text, the longest this
        // line holds.
        for (int i = 0; i < 3; ++i)
            SILENT_TICK();
        click(1004);
        m_dlg->OnTimer(kSamplingTimerId);
        const QString longest = samplingStatus(); // stopped, the module silent
        QVERIFY(longest.contains(QStringLiteral("模块无应答")));
        // The longest text must fit the label's width in the label's own font.
        QVERIFY2(ctl(1062)->fontMetrics().horizontalAdvance(longest) <= sampling.width(), qPrintable(longest));
    }

    void stopKeepsTheValuesAndSaysWhenTheyWereRead_data()
    {
        // The clock below advances one second on each call from the first tick time. The expected
        // times follow from that: "gsg" ends two seconds after "g".
        QTest::addColumn<QDateTime>("firstTick"); // the ticks come a second apart
        QTest::addColumn<QString>("ticks");       // after the live block is reached: s silent, g good
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<QString>("restarted"); // the line after the next start, until live values come
        const QDateTime today(QDate::currentDate(), QTime(10, 11, 12));
        QTest::newRow("after a live answer") << today << "g" << "已停止，显示的是 10:11:14 的最后读数" << "25.3 "
                                             << "显示的是 10:11:14 的读数，等待新的读数…";
        QTest::newRow("the last of several") << today << "gsg" << "已停止，显示的是 10:11:16 的最后读数" << "25.3 "
                                             << "显示的是 10:11:16 的读数，等待新的读数…";
        QTest::newRow("a reading of another day names its date")
            << QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)) << "g" << "已停止，显示的是 2001-02-03 04:05:08 的最后读数"
            << "25.3 " << "显示的是 2001-02-03 04:05:08 的读数，等待新的读数…";
        // A time-out after the last good answer leaves no valid reading to date, and the next run
        // says nothing about old values.
        QTest::newRow("a time-out blanked them") << today << "gs" << "已停止，没有有效读数" << "- " << "";
        // Before any live answer the cells were never filled, so the temperature text is empty.
        QTest::newRow("before any live answer") << today << "" << "已停止，没有有效读数" << "" << "";
        QTest::newRow("a silent module")
            << today << "sss" << "已停止。模块无应答：请检查地址、波特率、校验和接线" << "- " << "";
    }

    void stopKeepsTheValuesAndSaysWhenTheyWereRead()
    {
        QFETCH(QDateTime, firstTick);
        QFETCH(QString, ticks);
        QFETCH(QString, status);
        QFETCH(QString, temperature);
        QFETCH(QString, restarted);
        // A lambda without `mutable` cannot change its captures. The counter behind a shared
        // pointer can be advanced from a const call, and stays shared across copies of the
        // function.
        m_dlg->session().sampler().setClock([first = firstTick.toMSecsSinceEpoch(), tick = std::make_shared<int>(0)] {
            return first + 1000 * (*tick)++;
        });
        RUN_TO_LIVE(Config{});
        Live live;
        live.temps[0] = 253;
        for (QChar t : ticks)
            TICK_WITH(t == QLatin1Char('s') ? QByteArray() : readAnswerFrame(kAddress, live.registers()));
        const QStringList before = shown();

        click(1004);
        // The stop waits for the next tick, so the line must not claim "stopped" yet.
        QVERIFY(!samplingStatus().startsWith(QStringLiteral("已停止"))); // not before the stop is honoured
        m_dlg->OnTimer(kSamplingTimerId);
        QVERIFY(!m_dlg->samplingTimerRunning());
        QCOMPARE(shown(), before);
        QCOMPARE(temp(0, 1), temperature);
        QCOMPARE(samplingStatus(), status);

        // The next start: the configuration and the limits come first, the values shown are
        // still the last run's, and the line says so until live values replace them.
        click(1004);
        // Configuration and limits are read again on each start, while the old values stay on
        // screen.
        TICK_WITH(readAnswerFrame(kAddress, Config{}.registers()));
        TICK_WITH(readAnswerFrame(kAddress, limitRegisters()));
        QCOMPARE(samplingStatus(), restarted);
        live.temps[0] = 261;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        QCOMPARE(temp(0, 1), QStringLiteral("26.1 "));
        QVERIFY(samplingStatus().isEmpty());
    }

    // ---- Recording ----

    void returnOnAButtonThatJustChangedDoesNotEndTheRun_data()
    {
        // Each button changes its text when clicked: Start to Stop, and Record to Stop recording.
        QTest::addColumn<int>("button");
        QTest::newRow("开始采样 became 停止") << 1004;
        QTest::newRow("记录数据… became 停止记录") << 1057;
    }
    void returnOnAButtonThatJustChangedDoesNotEndTheRun()
    {
        QFETCH(int, button);
        QTemporaryDir dir;
        m_dlg->setFileChooser([&](const QString&) { return dir.filePath(QStringLiteral("rec.csv")); });
        // Key clicks go to the focus widget of the active window, so the window must be really
        // active.
        m_dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
        // The technician clicks the button (it takes the focus) and presses Return afterwards.
        ctl(button)->setFocus(Qt::MouseFocusReason);
        click(button);
        QCOMPARE(ctl<QPushButton>(button)->text(), QString::fromUtf8(button == 1004 ? "停止" : "停止记录"));
        m_closeAnswer = false;
        // Returns false to the close question if Return reaches it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(ctl<QPushButton>(button)->text(), QString::fromUtf8(button == 1004 ? "停止" : "停止记录"));
        // The button gave up the focus, and Return did not press it a second time.
        QVERIFY(!ctl(button)->hasFocus());
        if (button == 1004) {
            QVERIFY(m_dlg->samplingTimerRunning());
            QCOMPARE(m_dlg->session().sampler().stopPending(), false);
        } else {
            QVERIFY(m_dlg->session().recorder().isRecording());
        }
        // Return reached the close question, whose answer kept the window.
        QCOMPARE(m_closeQuestions.size(), 1);
        QVERIFY(m_dlg->isVisible());
        // A click still ends it.
        ctl(button)->setFocus(Qt::MouseFocusReason);
        // A real click still stops: sampling through a pending stop, recording at once.
        click(button);
        if (button == 1004)
            QCOMPARE(m_dlg->session().sampler().stopPending(), true);
        else
            QVERIFY(!m_dlg->session().recorder().isRecording());
    }

    void recordButtonRecordsEveryTickIntoTheChosenFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec.csv"));
        QString proposed;
        // The window proposes a name, and the chooser answers with the temporary path.
        m_dlg->setFileChooser([&](const QString& p) {
            proposed = p;
            return path;
        });
        QCOMPARE(ctl<QPushButton>(1057)->text(), QStringLiteral("记录数据…"));
        QVERIFY(recordStatus().isEmpty());
        // Started while stopped: the file gets only the header until sampling runs.
        click(1057); // while stopped: rows come from the next start
        // The proposed name is "velt-", eight digits, "-", six digits, ".csv".
        QVERIFY2(QRegularExpression(QStringLiteral("^velt-\\d{8}-\\d{6}\\.csv$")).match(QFileInfo(proposed).fileName()).hasMatch(),
                 qPrintable(proposed));
        QCOMPARE(ctl<QPushButton>(1057)->text(), QStringLiteral("停止记录"));
        QCOMPARE(m_dlg->windowMenu()->actions()[2]->text(), QStringLiteral("停止记录"));
        // The status line names the file and counts rows written.
        QCOMPARE(recordStatus(), QStringLiteral("正在记录 rec.csv：0 行"));

        RUN_TO_LIVE(Config{});
        Live live;
        live.temps[0] = 253;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        SILENT_TICK();
        // Config, limits, live and time-out make 4 rows. The check is retried, since the count may
        // trail the tick.
        QTRY_COMPARE(recordStatus(), QStringLiteral("正在记录 rec.csv：4 行"));

        // The menu entry stops it as the button would.
        m_dlg->windowMenu()->actions()[2]->trigger();
        QCOMPARE(ctl<QPushButton>(1057)->text(), QStringLiteral("记录数据…"));
        QCOMPARE(recordStatus(), QStringLiteral("已记录 rec.csv：4 行"));
        // A tick after the stop must add no row; the file below has exactly 5 lines.
        SILENT_TICK();

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF")); // the byte-order mark
        // After the three-byte mark, CRLF-separated lines: the header and then one row per tick.
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[0].startsWith(QStringLiteral("时间 Time,")));
        // Field 0 is the time. Fields 1 and 2 are the answer status and the block, and field 3 is
        // T1's value when live.
        QCOMPARE(lines[1].section(QLatin1Char(','), 1, 2), QStringLiteral("ok,config"));
        QCOMPARE(lines[2].section(QLatin1Char(','), 1, 2), QStringLiteral("ok,limits"));
        QCOMPARE(lines[3].section(QLatin1Char(','), 1, 3), QStringLiteral("ok,live,25.3"));
        // A time-out row keeps the live block but leaves the values empty.
        QCOMPARE(lines[4].section(QLatin1Char(','), 1, 3), QStringLiteral("timeout,live,"));
    }

    // The rows of module `address` in the daily files of `folder`, header lines left out, with
    // the names of the files they came from (a run that crosses midnight has two).
    static QStringList dailyRows(const QString& folder, uint8_t address, QStringList* names)
    {
        // Looks at the files named for this address in name order, which is date order here. It
        // skips names parseFileName rejects and alarm files.
        QStringList rows;
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("velt-%1-*.csv").arg(address)}, QDir::Files, QDir::Name)) {
            const auto parsed = daily::parseFileName(name);
            if (!parsed || parsed->alarms)
                continue;
            *names << name;
            QFile file(dir.filePath(name));
            // An unreadable file gives no rows at all, so the count check fails instead of passing
            // on a partial list.
            if (!file.open(QIODevice::ReadOnly))
                return {};
            // Drops the three-byte mark and the header line of each file.
            rows << QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1);
        }
        return rows;
    }

    void dailySplitTickedInTheSaveDialogRecordsIntoTodaysFileOfTheFolder()
    {
        QTemporaryDir dir;
        // The real save dialog: the technician ticks "按天分文件" under the file name and saves.
        QString boxText;
        // Starts at true, so the check below shows the box was really found unticked.
        bool boxWasTicked = true;
        QTimer answerer;
        answerer.setInterval(10);
        connect(&answerer, &QTimer::timeout, this, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser)
                return;
            answerer.stop();
            // The check box is found by its object name in the real file dialog.
            auto* box = chooser->findChild<QCheckBox*>(QStringLiteral("dailyFiles"));
            if (!box) {
                // Without the box the dialog is rejected, so click() returns and the checks fail
                // instead of hanging.
                chooser->reject();
                return;
            }
            boxText = box->text();
            boxWasTicked = box->isChecked();
            QVERIFY(box->isVisible());
            box->click();
            // The file name only points at the folder; with daily files, recording goes there.
            chooser->setDirectory(dir.path());
            chooser->selectFile(dir.filePath(QStringLiteral("rec.csv")));
            // Accepting like the Save button does, without depending on the button's text.
            QMetaObject::invokeMethod(chooser, "accept"); // the Save button
        });
        answerer.start();
        // Dates before and after, because a run that crosses midnight writes into the next day's
        // file.
        const QDate before = QDate::currentDate();
        click(1057);
        QCOMPARE(boxText, QStringLiteral("按天分文件"));
        QVERIFY(!boxWasTicked); // one file, as before, unless asked
        QVERIFY(m_dlg->session().dailyRecorders());
        QCOMPARE(m_dlg->session().dailyRecorders()->folder(), dir.path());
        QCOMPARE(ctl<QPushButton>(1057)->text(), QStringLiteral("停止记录"));
        QCOMPARE(m_dlg->windowMenu()->actions()[2]->text(), QStringLiteral("停止记录"));
        QCOMPARE(recordStatus(), QStringLiteral("正在按天记录到 %1：0 行").arg(QDir::toNativeSeparators(dir.path())));

        RUN_TO_LIVE(Config{});
        Live live;
        live.temps[0] = 253;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        SILENT_TICK();
        QTRY_COMPARE(recordStatus(), QStringLiteral("正在按天记录到 %1：4 行").arg(QDir::toNativeSeparators(dir.path())));
        // With daily files the single-file recorder stays off.
        QVERIFY(!m_dlg->session().recorder().isRecording());

        click(1057); // Stop ends it
        const QDate after = QDate::currentDate();
        QVERIFY(!m_dlg->session().dailyRecorders());
        QCOMPARE(ctl<QPushButton>(1057)->text(), QStringLiteral("记录数据…"));
        QCOMPARE(recordStatus(), QStringLiteral("已按天记录到 %1：4 行").arg(QDir::toNativeSeparators(dir.path())));
        // After the stop this tick writes nothing, so the rows below stay at 4.
        SILENT_TICK(); // nothing more is written

        QStringList names;
        const QStringList rows = dailyRows(dir.path(), kAddress, &names);
        QVERIFY2(!names.isEmpty() && (names.contains(daily::fileName(kAddress, before)) || names.contains(daily::fileName(kAddress, after))),
                 qPrintable(names.join(QLatin1Char(' '))));
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0].section(QLatin1Char(','), 1, 2), QStringLiteral("ok,config"));
        QCOMPARE(rows[2].section(QLatin1Char(','), 1, 3), QStringLiteral("ok,live,25.3"));
        QCOMPARE(rows[3].section(QLatin1Char(','), 1, 3), QStringLiteral("timeout,live,"));
        // Each daily data file gets its alarm file beside it, named by alarmFilePath.
        QVERIFY(QFileInfo::exists(dir.filePath(Recorder::alarmFilePath(names.first()))));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("rec.csv")))); // the name only pointed at the folder
    }

    void dailySplitIntoAFolderThatCannotBeMadeSaysWhy()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("plain")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The folder path is an existing plain file, so no folder can be made there.
        const QString folder = dir.filePath(QStringLiteral("plain"));
        m_dlg->setRecordingChooser([&](const QString&) { return CVELTDlg::RecordingChoice{folder, true}; });
        click(1057);
        QVERIFY(!m_dlg->session().dailyRecorders());
        QCOMPARE(ctl<QPushButton>(1057)->text(), QStringLiteral("记录数据…"));
        // The failure is shown in the status line, naming the folder, and the record button stays
        // as it was.
        QVERIFY2(recordStatus().contains(folder), qPrintable(recordStatus()));
        RUN_TO_LIVE(Config{}); // sampling is not disturbed
        // No message box, and sampling runs normally.
        QVERIFY(m_messages.isEmpty());
    }

    void cancelledFileChoiceRecordsNothing()
    {
        int asked = 0;
        m_dlg->setFileChooser([&](const QString&) {
            ++asked;
            // An empty path means the choice was cancelled.
            return QString();
        });
        m_dlg->windowMenu()->actions()[2]->trigger();
        QCOMPARE(asked, 1);
        QVERIFY(!m_dlg->session().recorder().isRecording());
        QCOMPARE(ctl<QPushButton>(1057)->text(), QStringLiteral("记录数据…"));
    }

    void recordingErrorShowsInTheWindowAndSamplingGoesOn()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const QString path = dir.filePath(QStringLiteral("sub/rec.csv"));
        m_dlg->setFileChooser([&](const QString&) { return path; });
        click(1057);
        RUN_TO_LIVE(Config{});
        // Config and limits rows are written first; the check is retried until both are in.
        QTRY_COMPARE(m_dlg->session().recorder().rowsWritten(), qint64(2));
        // The folder is removed under the open file, so the next write fails.
        QVERIFY(QDir(dir.filePath(QStringLiteral("sub"))).removeRecursively());

        Live live;
        live.temps[0] = 111;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        // The write failure stops recording. The status line gives the path and says so, without a
        // box that would block ticks.
        QTRY_VERIFY(!m_dlg->session().recorder().isRecording());
        QVERIFY2(recordStatus().contains(path) && recordStatus().contains(QStringLiteral("记录已停止")),
                 qPrintable(recordStatus()));
        QCOMPARE(ctl<QPushButton>(1057)->text(), QStringLiteral("记录数据…"));
        QVERIFY(m_messages.isEmpty()); // no box in the way of sampling
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        // Sampling goes on: the next tick's value is shown.
        live.temps[0] = 222;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        QCOMPARE(temp(0, 1), QStringLiteral("22.2 "));
        QVERIFY(m_dlg->samplingTimerRunning());

        // A file that cannot be opened says so at once.
        m_dlg->setFileChooser([&](const QString&) { return dir.filePath(QStringLiteral("gone/rec.csv")); });
        click(1057);
        QVERIFY(!m_dlg->session().recorder().isRecording());
        QVERIFY2(recordStatus().contains(QStringLiteral("gone/rec.csv")), qPrintable(recordStatus()));
    }

    void trendAndTrafficButtonsAreThereInTheLeftColumn()
    {
        // Record, trend, traffic and scan buttons: visible, enabled, under the traffic box, inside
        // the window and left of the temperature list.
        for (int id : {1057, 1058, 1059, 1061}) {
            QWidget* button = ctl(id);
            QVERIFY(button->isVisible() && button->isEnabled());
            // Under the traffic counters, inside the window.
            QVERIFY(button->geometry().top() >= ctl(1006)->geometry().bottom());
            QVERIFY(m_dlg->rect().contains(button->geometry()));
            QVERIFY(button->geometry().right() < ctl(1008)->geometry().left());
        }
        // Opening trend and traffic windows sends nothing.
        click(1058);
        click(1059);
        QVERIFY(m_port->written.isEmpty());
    }

    // ---- Commands ----

    void relayButtonStoresACommandThatTheNextTickSends_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<uint32_t>("command");
        QTest::addColumn<int>("coil");
        QTest::addColumn<bool>("on");
        // The stored command is 0x100 plus the relay number for On and the relay number alone for
        // Off. Relay n is coil 79 + n, so 80..82.
        QTest::newRow("输出1 On") << 1046 << 0x101u << 80 << true;
        QTest::newRow("输出1 Off") << 1047 << 0x001u << 80 << false;
        QTest::newRow("输出2 On") << 1048 << 0x102u << 81 << true;
        QTest::newRow("输出2 Off") << 1049 << 0x002u << 81 << false;
        QTest::newRow("输出3 On") << 1050 << 0x103u << 82 << true;
        QTest::newRow("输出3 Off") << 1051 << 0x003u << 82 << false;
    }

    void relayButtonStoresACommandThatTheNextTickSends()
    {
        QFETCH(int, button);
        QFETCH(uint32_t, command);
        QFETCH(int, coil);
        QFETCH(bool, on);
        RUN_TO_LIVE(Config{});
        const qsizetype before = m_port->written.size();
        click(button);
        QCOMPARE(module().pendingOutputCommand, command);
        // A click only stores the command.
        QCOMPARE(m_port->written.size(), before); // nothing goes out at the click

        const uint32_t tx = velt::testing::testLine().counters().tx;
        const int purges = m_port->inputPurges;
        SILENT_TICK();
        // The next tick sends the coil write instead of a read; a single function-5 frame.
        QCOMPARE(m_port->lastWritten(), writeCoilFrame(kAddress, uint16_t(coil), on));
        QCOMPARE(velt::testing::testLine().counters().tx, tx + 1);
        QCOMPARE(module().pendingOutputCommand, 0u);
        // The input is purged only before read requests; a coil write leaves it as it is.
        QCOMPARE(m_port->inputPurges, purges); // only read requests purge

        // The echo is counted; the read request follows one tick later, poll state unchanged.
        TICK_WITH(writeCoilFrame(kAddress, uint16_t(coil), on));
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 29, 27));
        QCOMPARE(int(m_dlg->pollState()), int(CVELTDlg::PollLive));
    }

    void lastRelayClickBeforeATickWins()
    {
        RUN_TO_LIVE(Config{});
        click(1046);
        // 输出1 On then 输出2 Off: the second click replaces the stored command. The frame writes coil
        // 0x51 (81) with 0x0000, off.
        click(1049);
        SILENT_TICK();
        QCOMPARE(m_port->lastWritten(), withCrc(velt::testing::hex("01 05 00 51 00 00")));
        SILENT_TICK();
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 29, 27));
    }

    void relayCommandBeatsZeroCalibrationWhichIsDropped()
    {
        RUN_TO_LIVE(Config{});
        // Zero calibration is stored, then a relay command follows before the tick.
        m_dlg->onZeroCalibration();
        click(1046);
        SILENT_TICK();
        // Coil 0x50 (80) with 0xFF00 is relay 1 on. The pending zero calibration is dropped, not
        // sent later.
        QCOMPARE(m_port->lastWritten(), withCrc(velt::testing::hex("01 05 00 50 FF 00")));
        QCOMPARE(module().zeroCalibrationPending, false);
        SILENT_TICK();
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 29, 27));
    }

    void zeroCalibrationWritesRegister99()
    {
        RUN_TO_LIVE(Config{});
        m_dlg->onZeroCalibration();
        QCOMPARE(module().zeroCalibrationPending, true);
        SILENT_TICK();
        // Function 6 writes register 0x63 (99) with 0x00FF.
        QCOMPARE(m_port->lastWritten(), withCrc(velt::testing::hex("01 06 00 63 00 FF")));
        QCOMPARE(module().zeroCalibrationPending, false);
    }

    void commandClickedWhileATickWaitsGoesOutWhenTheAnswerIsIn()
    {
        RUN_TO_LIVE(Config{});
        // Reads are held, so the tick stays waiting for its answer.
        m_port->setHoldReads(true);
        m_dlg->OnTimer(kSamplingTimerId);
        QVERIFY(m_dlg->tickWaiting());
        const qsizetype before = m_port->written.size();
        click(1050);
        // While a tick waits, the click sends nothing.
        QCOMPARE(m_port->written.size(), before);
        m_port->releaseRead();
        QTRY_VERIFY(!m_dlg->tickWaiting());
        // The coil write goes out as soon as the held answer is in, without waiting for another
        // tick.
        QCOMPARE(m_port->written.size(), before + 1);
        QCOMPARE(m_port->lastWritten(), writeCoilFrame(kAddress, 82, true));
    }

    void pendingCommandSurvivesStopAndFollowsTheFirstTickOfTheNextRun()
    {
        RUN_TO_LIVE(Config{});
        // 输出1 Off is stored, then the run is stopped before any tick sends it.
        click(1047);
        click(1004); // stop
        const qsizetype before = m_port->written.size();
        m_dlg->OnTimer(kSamplingTimerId);
        QVERIFY(!m_dlg->tickWaiting());
        QCOMPARE(m_port->written.size(), before);
        // The stop tick sends nothing and keeps the stored command.
        QCOMPARE(module().pendingOutputCommand, 0x001u);

        click(1004); // start again
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 9, 12));
        TICK_WITH(readAnswerFrame(kAddress, Config{}.registers()));
        // The new run sends the configuration request at start. After its answer the stored
        // command goes first, and the cycle has already moved on to limits.
        QCOMPARE(m_port->lastWritten(), writeCoilFrame(kAddress, 80, false));
        QCOMPARE(int(m_dlg->pollState()), int(CVELTDlg::PollLimits));
        TICK_WITH(writeCoilFrame(kAddress, 80, false));
        // After the echo, the limits request the cycle was waiting to send.
        QCOMPARE(m_port->lastWritten(), readRequestFrame(kAddress, 82, 24));
    }

    // ---- Stop ----

    void stopIsHonouredAtTheNextTick()
    {
        RUN_TO_LIVE(Config{});
        Live live;
        live.temps[3] = 321;
        live.relays = 4;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        const QString legendBefore = legend();

        // The click only requests the stop: the connection settings unlock and commands lock, but
        // the button, timer and open port stay until the next tick.
        click(1004);
        QCOMPARE(m_dlg->session().sampler().stopPending(), true);
        QVERIFY(connectionControlsEnabled());
        QVERIFY(!anyCommandButtonEnabled());
        QCOMPARE(ctl<QPushButton>(1004)->text(), QStringLiteral("停止"));
        QVERIFY(velt::testing::testLine().isOpen());
        QVERIFY(m_dlg->samplingTimerRunning());
        QCOMPARE(m_port->closeCount, 0);

        const qsizetype written = m_port->written.size();
        const int reads = m_port->readsStarted;
        // Above 999999 the counter goes back to 0, so the stop tick must show "发送:0".
        velt::testing::testLine().counters().tx = 1000000; // the stop tick still shows the counters, wrapped
        // The stop tick closes the port, stops the timer and restores the button, and sends or
        // reads nothing.
        m_dlg->OnTimer(kSamplingTimerId);
        QVERIFY(!m_dlg->tickWaiting());
        QCOMPARE(m_dlg->session().sampler().stopPending(), false);
        QCOMPARE(m_port->closeCount, 1);
        QVERIFY(!velt::testing::testLine().isOpen());
        QVERIFY(!m_dlg->samplingTimerRunning());
        QCOMPARE(ctl<QPushButton>(1004)->text(), QStringLiteral("开始采样"));
        QCOMPARE(m_port->written.size(), written);
        QCOMPARE(m_port->readsStarted, reads);
        QVERIFY(traffic().startsWith(QStringLiteral("发送:0      ")));
        // The window keeps what it showed.
        QCOMPARE(temp(3, 1), QStringLiteral("32.1 "));
        QVERIFY(ctl<QCheckBox>(1012)->isChecked());
        QCOMPARE(legend(), legendBefore);

        // A tick after the stop starts no read.
        m_dlg->OnTimer(kSamplingTimerId);
        QCOMPARE(m_port->readsStarted, reads);
    }

    void stopClickedWhileATickWaitsIsHonouredAtTheNextTick()
    {
        RUN_TO_LIVE(Config{});
        m_port->setHoldReads(true);
        m_dlg->OnTimer(kSamplingTimerId);
        // Stop is clicked while the tick's read is held.
        click(1004);
        QVERIFY(connectionControlsEnabled());
        const qsizetype written = m_port->written.size();
        m_port->releaseRead();
        QTRY_VERIFY(!m_dlg->tickWaiting());
        // The waiting tick still finishes and sends its next frame. The stop comes with the tick
        // after.
        QCOMPARE(m_port->written.size(), written + 1); // that tick still sends its frame
        QVERIFY(velt::testing::testLine().isOpen());
        m_dlg->OnTimer(kSamplingTimerId);
        QVERIFY(!velt::testing::testLine().isOpen());
        QCOMPARE(m_port->written.size(), written + 1);
        QCOMPARE(ctl<QPushButton>(1004)->text(), QStringLiteral("开始采样"));
    }

    void countersWrapToZeroAboveNineHundredNinetyNineThousand()
    {
        click(1004);
        // The tick's frame raises tx to 1000000, above the limit, so it shows 0.
        velt::testing::testLine().counters().tx = 999999;     // the tick's frame makes it 1000000
        velt::testing::testLine().counters().rx = 999999;     // stays: not above the limit
        // The silent tick raises time-outs to 1000000, which also wraps to 0. Received stays at
        // 999999, which is not above.
        velt::testing::testLine().counters().timeouts = 999999; // the silent tick makes it 1000000
        SILENT_TICK();
        QCOMPARE(velt::testing::testLine().counters().tx, 0u);
        QCOMPARE(velt::testing::testLine().counters().rx, 999999u);
        QCOMPARE(velt::testing::testLine().counters().timeouts, 0u);
        QCOMPARE(traffic(), QStringLiteral("发送:0      \r\n收到:999999 \r\n超时:0     "));
    }

    // ---- Responsiveness ----

    void ticksThatFallDueWhileOneWaitsRunOnceAfterIt()
    {
        click(1004);
        // The first tick's read is held; the four ticks after it fall due while it waits.
        m_port->setHoldReads(true);
        m_dlg->OnTimer(kSamplingTimerId);
        QVERIFY(m_dlg->tickWaiting());
        for (int i = 0; i < 4; ++i)
            m_dlg->OnTimer(kSamplingTimerId);
        // No new read or frame while one waits.
        QCOMPARE(m_port->readsStarted, 1);
        QCOMPARE(m_port->written.size(), 1);

        m_port->releaseRead();
        // After the release, a single catch-up tick runs for the four missed ones.
        QTRY_COMPARE(m_port->readsStarted, 2); // the missed ticks, once
        QVERIFY(m_dlg->tickWaiting());
        QCOMPARE(m_port->written.size(), 2);

        m_port->releaseRead();
        QTRY_VERIFY(!m_dlg->tickWaiting());
        QTest::qWait(20);
        // No further catch-up: three configuration requests (start, then one after each time-out)
        // and two time-outs.
        QCOMPARE(m_port->readsStarted, 2);
        QCOMPARE(m_port->written, QList<QByteArray>(3, readRequestFrame(kAddress, 9, 12)));
        QCOMPARE(velt::testing::testLine().counters().timeouts, 2u);
    }

    void closingWhileAReadWaitsSendsNothingAndIsSafe()
    {
        click(1004);
        m_port->setHoldReads(true);
        m_dlg->OnTimer(kSamplingTimerId);
        QVERIFY(m_port->readPending());
        // A command is stored while the read is held, so a send after closing would show in the
        // written count.
        click(1046);
        const qsizetype written = m_port->written.size();

        // Closing cancels the held read and stops the timer. Releasing the read afterwards must
        // not lead to a write.
        m_dlg->close();
        QVERIFY(!m_dlg->isVisible());
        QVERIFY(!m_port->readPending());
        QVERIFY(!m_dlg->samplingTimerRunning());
        m_port->releaseRead();
        QTest::qWait(20);
        QCOMPARE(m_port->written.size(), written);

        // Destroying a window whose read waits is safe too. (Closing left the port open, as the
        // program's end releases it; a new run starts with it closed.)
        velt::testing::testLine().close();
        auto second = std::make_unique<CVELTDlg>(velt::testing::testLine());
        second->setManualTicks(true);
        QTest::mouseClick(windows::control<QPushButton>(second.get(), 1004), Qt::LeftButton);
        second->OnTimer(kSamplingTimerId);
        QVERIFY(m_port->readPending());
        // Destroying the window cancels its pending read too.
        second.reset();
        QVERIFY(!m_port->readPending());
        m_port->releaseRead();
        QTest::qWait(20);
    }

    // ---- Settings command ----

    void settingsCommandCompletesAPendingStopThenRunsTheSettingsWindow()
    {
        // Address position 4 is module 5; baud position 1 is 2400; parity position 2 is even.
        ctl<QComboBox>(1003)->setCurrentIndex(4);
        ctl<QComboBox>(1002)->setCurrentIndex(1);
        ctl<QComboBox>(1010)->setCurrentIndex(2);
        click(1004);
        m_port->setHoldReads(true);
        // A tick is waiting on a held read when the stop is requested.
        m_dlg->OnTimer(kSamplingTimerId); // a tick waits
        click(1004);                      // stop requested
        // Settings are enabled as soon as the stop is requested.
        QVERIFY(ctl(1005)->isEnabled());

        int address = 0, baudIndex = -1, parityIndex = -1, closesWhileOpen = -1;
        bool portOpen = false, timerRunning = true;
        QString caption;
        QTimer closer;
        closer.setInterval(10);
        // Runs inside the settings window's modal loop. It records what the window was given and
        // the state of the main window and port, then closes it.
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<SetDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            closer.stop();
            address = dialog->m_moduleAddress;
            baudIndex = dialog->m_baudIndex;
            parityIndex = dialog->m_parityIndex;
            portOpen = velt::testing::testLine().isOpen();
            closesWhileOpen = m_port->closeCount;
            timerRunning = m_dlg->samplingTimerRunning();
            caption = ctl<QPushButton>(1004)->text();
            dialog->reject();
        });
        closer.start();
        // Reads are released so the stop can complete and the settings window's own reads can
        // finish.
        m_port->setHoldReads(false);
        // 315 means 31.5 ℃, which the legend must show after the settings window closes.
        mirrors().warnTemperature = 315; // as if the settings window had read it
        click(1005);

        QCOMPARE(address, 5);
        QCOMPARE(baudIndex, 1);
        QCOMPARE(parityIndex, 2);
        QVERIFY(portOpen);
        // By the time the settings window was up, the port had been closed once (the stop
        // completed) and opened again for it. That makes 2 opens in all.
        QCOMPARE(closesWhileOpen, 1); // the stop was completed first
        QVERIFY(!timerRunning);
        QCOMPARE(caption, QStringLiteral("开始采样"));
        QCOMPARE(m_dlg->session().sampler().stopPending(), false);
        QCOMPARE(m_port->openCount, 2);
        QCOMPARE(m_port->openedBaud, 2400);
        QCOMPARE(m_port->openedParity, Parity::Even);
        // The port is closed again after the settings window.
        QVERIFY(!velt::testing::testLine().isOpen());
        QCOMPARE(legend(), QStringLiteral("温度刻度0.1℃     *代表报警使能     H代表超过31.5 ℃"));
        // The traffic box shows the line's counters, including the settings window's frames.
        QCOMPARE(traffic(), QString::fromStdString(trafficText(velt::testing::testLine().counters().tx, velt::testing::testLine().counters().rx, velt::testing::testLine().counters().timeouts)));

        // The old run's read never completes into the window, and the next start begins afresh.
        QTest::qWait(20);
        // The cancelled read of the old run never arrives as a tick.
        QVERIFY(!m_dlg->tickWaiting());
        click(1004);
        // The next start uses the address chosen in the list, 5.
        QCOMPARE(m_port->lastWritten(), readRequestFrame(5, 9, 12));
    }

    // The channels' own warning temperatures reach the trend's lines only when the settings
    // window read them (the sampling cycle never asks for registers 66..81).
    void channelWarningsReadInTheSettingsWindowReachTheTrend_data()
    {
        QTest::addColumn<bool>("read");
        QTest::newRow("read") << true;
        QTest::newRow("read failed") << false;
    }

    void channelWarningsReadInTheSettingsWindowReachTheTrend()
    {
        QFETCH(bool, read);
        QTimer closer;
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<SetDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            closer.stop();
            for (int c = 0; c < kTempChannels; ++c)
                dialog->m_channelWarnTemperature[std::size_t(c)] = int16_t(200 + 10 * c);
            // Without a successful read, the trend gets no channel lines, even though the values
            // were set.
            dialog->m_channelWarningsRead = read;
            dialog->reject();
        });
        closer.start();
        click(1005);
        TrendWindow* trend = m_dlg->trendWindow();
        trend->show();
        trend->redrawNow();
        // nullopt means no line is drawn for that channel.
        QCOMPARE(trend->channelWarningLine(0), read ? std::optional<double>(20.0) : std::nullopt);
        QCOMPARE(trend->channelWarningLine(15), read ? std::optional<double>(35.0) : std::nullopt);
        trend->close();
    }

    void settingsCommandWithAPortThatCannotOpenShowsOnlyTheMessage()
    {
        m_port->openSucceeds = false;
        bool dialogSeen = false;
        QTimer watcher;
        watcher.setInterval(5);
        // Any modal window seen counts as a settings window that should not have opened.
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                dialogSeen = true;
                w->close();
            }
        });
        watcher.start();
        const QString trafficBefore = traffic();
        click(1005);
        // Gives a queued dialog time to appear.
        QTest::qWait(20);
        QVERIFY(!dialogSeen);
        QCOMPARE(m_messages, QStringList{QStringLiteral("串口打开失败！")});
        QCOMPARE(legend(), kDefaultLegend);
        QCOMPARE(traffic(), trafficBefore);
    }

    void settingsWindowFramesPassTheFrameTapToo()
    {
        QList<FrameEvent> frames;
        // Every frame through the line is logged while the settings window runs. The window is
        // closed once one has been seen.
        const int observer = velt::testing::testLine().addFrameObserver([&](const FrameEvent& e) { frames << e; });
        QTimer closer;
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (d && !frames.isEmpty())
                d->reject();
        });
        closer.start();
        click(1005);
        velt::testing::testLine().removeFrameObserver(observer);
        QVERIFY(!frames.isEmpty());
        QCOMPARE(frames[0].direction, FrameDirection::Sent);
        QCOMPARE(frames[0].bytes, m_port->written.value(0));
        // Byte 1 is the function code; 3 reads registers.
        QCOMPARE(frames[0].bytes.at(1), char(3)); // the settings window's first read
    }

    void settingsLegendNamesTheDefaultTemperature()
    {
        QTimer closer;
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, this, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->reject();
        });
        closer.start();
        click(1005);
        // After the settings window the legend names the default warning, 25.0 ℃.
        QCOMPARE(legend(), QStringLiteral("温度刻度0.1℃     *代表报警使能     H代表超过25.0 ℃"));
    }

    void trendAndTrafficWindowsShowWhatCameBeforeTheyOpened()
    {
        // Fed from the first tick while closed, made only when first opened; the buttons and the
        // menu entries open them.
        const auto made = [] {
            int n = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                n += qobject_cast<TrendWindow*>(w) || qobject_cast<TrafficWindow*>(w) ? 1 : 0;
            return n;
        };
        RUN_TO_LIVE(Config{});
        Live live;
        live.temps[0] = 253;
        TICK_WITH(readAnswerFrame(kAddress, live.registers()));
        SILENT_TICK();
        QCOMPARE(made(), 0);
        click(1058);
        QCOMPARE(made(), 1);
        TrendWindow* trend = m_dlg->trendWindow();
        trend->hide();
        TrafficWindow* traffic = m_dlg->trafficWindow();
        QVERIFY(!trend->isVisible());
        QVERIFY(!traffic->isVisible());
        // One point for the live tick and one for the gap the time-out leaves.
        QCOMPARE(trend->history().recentCount(), std::size_t(2)); // the live tick and the time-out's gap

        click(1058);
        QVERIFY(trend->isVisible());
        trend->redrawNow();
        const auto& t1 = trend->plotted(0);
        QCOMPARE(t1.size(), std::size_t(1));
        // The live answer's 253 is plotted as 25.3, and the default warning as 25.0.
        QCOMPARE(t1[0].back().value, 25.3);
        QCOMPARE(trend->warningLine(), std::optional<double>(25.0));

        // trafficWindow() made the traffic window, hidden; the menu entry shows that same window.
        QCOMPARE(made(), 2); // asked for by the accessor
        m_dlg->windowMenu()->actions()[4]->trigger();
        QCOMPARE(made(), 2);
        QVERIFY(traffic->isVisible());
        traffic->flushNow();
        // Start's configuration request, then per tick: its answer (or silence) and the next request.
        QCOMPARE(traffic->model()->rowCount(), 1 + 2 * 4);
        QCOMPARE(traffic->model()->frame(0).bytes, readRequestFrame(kAddress, 9, 12));
        // Row 7 is the silent tick's entry, after requests and answers in rows 0..6.
        QCOMPARE(traffic->model()->frame(7).verdict, AnswerStatus::Timeout);

        // Closing the main window closes both.
        m_dlg->reject();
        QVERIFY(!trend->isVisible());
        QVERIFY(!traffic->isVisible());
    }

    void settingsAndScanWindowsBlockOnlyTheMainWindow_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("settings window") << 1005;
        QTest::newRow("scan window") << 1061;
    }

    void settingsAndScanWindowsBlockOnlyTheMainWindow()
    {
        // Which windows the toolkit tells that a modal window blocks them.
        struct BlockWatch : QObject {
            // Only the watched windows go into the set, and they leave it once unblocked.
            QSet<QObject*> blocked;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::WindowBlocked)
                    blocked.insert(watched);
                else if (event->type() == QEvent::WindowUnblocked)
                    blocked.remove(watched);
                // Only watches; events go on as usual.
                return false;
            }
        } watch;
        QFETCH(int, button);
        // Opens trend and traffic windows, so they could be blocked.
        click(1058);
        click(1059);
        QWindow* main = m_dlg->windowHandle();
        QWindow* trend = m_dlg->trendWindow()->windowHandle();
        QWindow* traffic = m_dlg->trafficWindow()->windowHandle();
        for (QWindow* w : {main, trend, traffic})
            w->installEventFilter(&watch);
        QSet<QObject*> blockedWhileOpen;
        bool seen = false;
        QTimer closer;
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Ignores the main window, which is itself a dialog.
            if (!d || d == m_dlg.get())
                return;
            closer.stop();
            seen = true;
            blockedWhileOpen = watch.blocked;
            d->reject();
        });
        closer.start();
        click(button);
        QVERIFY(seen);
        // The settings and scan windows block the main window only, and all are unblocked once
        // closed.
        QCOMPARE(blockedWhileOpen, QSet<QObject*>{main});
        QVERIFY(watch.blocked.isEmpty());
    }

    void busScanFindsAModuleAndItsSettingsGoIntoTheLists()
    {
        // The module answers at address 5, 19200 baud, even parity: probe, then the two reads
        // that confirm it. Every other address is silent.
        for (int a = 1; a < 5; ++a)
            m_port->queueSilence();
        // The probe answer at address 5.
        m_port->queueAnswer(readAnswerFrame(5, {1}));
        QList<uint16_t> basic(16, 0);
        basic[0] = 1;
        m_port->queueAnswer(readAnswerFrame(5, basic));
        QList<uint16_t> identity(16, 0);
        // The identity block carries the address in the high byte and the parity bit. 192 in the
        // next register is the baud in hundreds: 19200.
        identity[0] = static_cast<uint16_t>((5 << 8) | commbits::ParityEven | 6);
        identity[1] = 192;
        m_port->queueAnswer(readAnswerFrame(5, identity));
        // The lists are set to port 3, 19200 and even parity before the scan.
        ctl<QComboBox>(1000)->setCurrentIndex(2);
        ctl<QComboBox>(1002)->setCurrentIndex(5);
        ctl<QComboBox>(1010)->setCurrentIndex(2);

        bool finished = false;
        QTimer driver;
        driver.setInterval(10);
        connect(&driver, &QTimer::timeout, this, [&] {
            ScanDialog* dialog = m_dlg->scanDialog();
            if (!dialog)
                return;
            auto* start = dialog->findChild<QPushButton*>(QStringLiteral("startButton"));
            auto* use = dialog->findChild<QPushButton*>(QStringLiteral("useButton"));
            // Starts the scan once, when start is enabled and use is not. The finished handler is
            // connected before the click, so the end is not missed.
            if (!finished && start->isEnabled() && !use->isEnabled()) {
                connect(&dialog->scanner(), &BusScanner::finished, this, [&] { finished = true; });
                start->click();
            } else if (finished && use->isEnabled()) {
                driver.stop();
                use->click();
            }
        });
        driver.start();
        click(1061);
        QVERIFY(finished);
        // The scan window is gone after "use".
        QVERIFY(!m_dlg->scanDialog());
        QCOMPARE(ctl<QComboBox>(1000)->currentIndex(), 2);
        QCOMPARE(ctl<QComboBox>(1002)->currentText(), QStringLiteral("19200"));
        QCOMPARE(ctl<QComboBox>(1010)->currentIndex(), 2);
        QCOMPARE(ctl<QComboBox>(1003)->currentText(), QStringLiteral("5"));

        // While sampling the scan button is off, as the settings button is.
        click(1004);
        QVERIFY(!ctl(1061)->isEnabled());
    }

    void busScanListsTheSamePortsAsTheMainWindow()
    {
        // A device found on this machine follows COM16 in both lists, at the same position.
        ctl<QComboBox>(1000)->addItem(QStringLiteral("ttyUSB0 — FT232R USB UART"));
        ctl<QComboBox>(1000)->setCurrentIndex(16);
        QStringList seen;
        int seenCurrent = -1;
        QTimer closer;
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, this, [&] {
            if (ScanDialog* dialog = m_dlg->scanDialog()) {
                auto* list = dialog->findChild<QComboBox*>(QStringLiteral("portList"));
                for (int i = 0; i < list->count(); ++i)
                    seen << list->itemText(i);
                seenCurrent = list->currentIndex();
                dialog->reject();
            }
        });
        closer.start();
        click(1061);
        // Seventeen entries in the same order, and the same selection.
        QCOMPARE(seen.size(), 17);
        QCOMPARE(seen.value(0), QStringLiteral("COM1"));
        QCOMPARE(seen.value(16), QStringLiteral("ttyUSB0 — FT232R USB UART"));
        QCOMPARE(seenCurrent, 16);
        // Rejecting the scan leaves the main list's selection alone.
        QCOMPARE(ctl<QComboBox>(1000)->currentIndex(), 16); // a closed scan changes nothing
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
