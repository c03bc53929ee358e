// The bus-scan window over the scripted fake port: it starts from the caller's settings, shows
// progress and results, stops on request, and hands the chosen module back.
#include "tests/support/fakeport.h"
#include "tests/support/testline.h"
#include "windows/scandialog.h"
#include "link/serialport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

using namespace velt;
using namespace velt::link;
using namespace velt::scan;
using namespace velt::windows;
using velt::testing::FakePort;
using velt::testing::readAnswerFrame;

class ScanDialogTest : public QObject {
    Q_OBJECT
    FakePort* m_port = nullptr;

    // Looks a widget up by its object name. A missing name stops the whole run through qFatal, so
    // a renamed widget fails loudly instead of being dereferenced as null.
    template <typename T>
    T* child(ScanDialog& dlg, const char* name)
    {
        T* widget = dlg.findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }

private slots:
    void init()
    {
        // The fake is built here and handed to the shared test line, so every test starts with an
        // empty queue of answers and no leftover writes.
        auto fake = std::make_unique<FakePort>();
        // The raw pointer is taken before the move because after std::move the unique_ptr is
        // empty. It stays valid until cleanup() drops the backend.
        m_port = fake.get();
        velt::testing::testLine().setBackend(std::move(fake));
        // A no-op hook swallows each port message during a test. cleanup() resets it to an empty
        // function.
        setPortMessageHook([](const QString&) {});
    }
    void cleanup()
    {
        // Dropping the backend destroys the fake, so m_port must not be used after this point.
        velt::testing::testLine().setBackend(nullptr);
        setPortMessageHook({});
    }

    void startsFromCallersSettings()
    {
        // The three numbers are list indices. The checks below show that 2 picks COM3 in the port
        // list, 5 picks 19200 among the 8 rates and 2 picks the even-parity entry.
        ScanDialog dlg(velt::testing::testLine(), 2, 5, 2);
        QCOMPARE(child<QComboBox>(dlg, "portList")->currentText(), QStringLiteral("COM3"));
        QCOMPARE(child<QComboBox>(dlg, "baudList")->currentText(), QStringLiteral("19200"));
        QCOMPARE(child<QComboBox>(dlg, "parityList")->currentText(), QStringLiteral("偶校验"));
        QCOMPARE(child<QComboBox>(dlg, "baudList")->count(), 8);
        QVERIFY(!child<QCheckBox>(dlg, "allSettings")->isChecked());
        QVERIFY(!child<QCheckBox>(dlg, "patientPass")->isChecked());
        QVERIFY(!child<QCheckBox>(dlg, "stopAtFirst")->isChecked());
        // The default range runs over the whole span the boxes allow, 1 to 247, as
        // addressBoxesKeepFromNotAfterTo confirms.
        QCOMPARE(child<QSpinBox>(dlg, "fromAddress")->value(), 1);
        QCOMPARE(child<QSpinBox>(dlg, "toAddress")->value(), 247);
        // Before a scan only Start can be pressed, and chosen() is empty until a module is picked.
        QVERIFY(child<QPushButton>(dlg, "startButton")->isEnabled());
        QVERIFY(!child<QPushButton>(dlg, "stopButton")->isEnabled());
        QVERIFY(!child<QPushButton>(dlg, "useButton")->isEnabled());
        QVERIFY(!dlg.chosen());
    }

    void scanShowsModuleAndChoosingItReturnsItsSettings()
    {
        // Queued entries are consumed in request order. Addresses 1 to 4 each get one silent
        // probe, so the module's answer lines up with address 5.
        for (int a = 1; a < 5; ++a)
            m_port->queueSilence();
        // The probe answer carries one register. The next two answers are the 16-word blocks that
        // confirm the module.
        m_port->queueAnswer(readAnswerFrame(5, {1}));
        QList<uint16_t> basic(16, 0);
        basic[0] = 1;
        m_port->queueAnswer(readAnswerFrame(5, basic));
        QList<uint16_t> identity(16, 0);
        // The high byte holds address 5. The low byte combines commbits::ParityEven with the code
        // 6, which the row below reports as 19200 and even parity.
        identity[0] = static_cast<uint16_t>((5 << 8) | commbits::ParityEven | 6);
        identity[1] = 192;
        // Letters are packed two per word with the high byte first. Words 6 and 7 give N, T, C, 1,
        // and column 3 shows them as NTC1-1.
        identity[6] = ('N' << 8) | 'T';
        identity[7] = ('C' << 8) | '1';
        m_port->queueAnswer(readAnswerFrame(5, identity));

        ScanDialog dlg(velt::testing::testLine(), 2, 5, 2);
        dlg.show();
        // The spy is created before Start is clicked so the finished signal of this scan cannot be
        // missed.
        QSignalSpy finished(&dlg.scanner(), &BusScanner::finished);
        // The main window's counters are set to odd values beforehand. The checks after the scan
        // then show that the dialog keeps its own tally and leaves these untouched.
        velt::testing::testLine().counters().tx = 7;
        velt::testing::testLine().counters().rx = 6;
        velt::testing::testLine().counters().timeouts = 1;
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        // List index 2 opens deviceForPort(3): the list is zero-based and the port number
        // one-based.
        QCOMPARE(m_port->openedDevice, deviceForPort(3));
        QCOMPARE(m_port->openedBaud, 19200);
        QVERIFY(finished.wait(10000));

        auto* progress = child<QProgressBar>(dlg, "progress");
        // Progress counts addresses, so after the last one the bar is full at 247 even though the
        // scan found its module at 5.
        QCOMPARE(progress->maximum(), 247);
        QCOMPARE(progress->value(), 247);
        QCOMPARE(child<QLabel>(dlg, "timeLeft")->text(), QStringLiteral("完成"));
        QCOMPARE(child<QLabel>(dlg, "status")->text(), QStringLiteral("找到 1 个模块"));
        auto* results = child<QTreeWidget>(dlg, "results");
        QCOMPARE(results->topLevelItemCount(), 1);
        const QTreeWidgetItem* row = results->topLevelItem(0);
        // Column 0 is the address, 1 the rate, 2 the parity, 3 the name and 4 a one-line summary
        // of the first three.
        QCOMPARE(row->text(0), QStringLiteral("5"));
        QCOMPARE(row->text(1), QStringLiteral("19200"));
        QCOMPARE(row->text(2), QStringLiteral("偶校验"));
        QCOMPARE(row->text(3), QStringLiteral("NTC1-1"));
        QCOMPARE(row->text(4), QStringLiteral("地址 5, 19200, 偶校验"));
        // The window shows the scan's own traffic: 247 probes and 2 confirmations, 4 silent
        // addresses before the module and 242 after it. The main window's counters did not move.
        QCOMPARE(child<QLabel>(dlg, "counters")->text(), QStringLiteral("发送:249  收到:3  超时:246"));
        // Unsigned comparisons (7u) because the counters are unsigned. The values set before Start
        // must come back unchanged.
        QCOMPARE(velt::testing::testLine().counters().tx, 7u);
        QCOMPARE(velt::testing::testLine().counters().rx, 6u);
        QCOMPARE(velt::testing::testLine().counters().timeouts, 1u);

        auto* use = child<QPushButton>(dlg, "useButton");
        QVERIFY(use->isEnabled()); // the first module found is selected
        QTest::mouseClick(use, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // The choice holds the dialog's port, rate and parity indices plus the found address: {2,
        // 5, 2} as started, with address 5.
        QCOMPARE(dlg.chosen(), (ScanChoice{2, 5, 2, 5}));
    }

    // "全部添加" hands back every module found, in the order found; disabled until one is.
    void addAllReturnsEveryModuleFound()
    {
        // Queues the three answers a module gives: the one-register probe, then the basic and
        // identity blocks. The identity word puts the address in the high byte so each module
        // reports the address it was found at.
        const auto queueModule = [this](uint8_t address) {
            m_port->queueAnswer(readAnswerFrame(address, {1}));
            QList<uint16_t> basic(16, 0);
            basic[0] = 1;
            m_port->queueAnswer(readAnswerFrame(address, basic));
            QList<uint16_t> identity(16, 0);
            identity[0] = static_cast<uint16_t>((address << 8) | 3);
            identity[1] = 96;
            m_port->queueAnswer(readAnswerFrame(address, identity));
        };
        // Queue order follows addresses 1 to 6: 1 silent, 2 a module, 3 and 4 silent, 5 a module,
        // 6 silent. toAddress is set to 6 below so the scan ends there.
        m_port->queueSilence();
        queueModule(2);
        m_port->queueSilence();
        m_port->queueSilence();
        queueModule(5);
        m_port->queueSilence();

        // Indices 0, 3, 0 select the first port at 9600 without parity, as the status text in
        // stopEndsScanAndKeepsWindowOpen shows.
        ScanDialog dlg(velt::testing::testLine(), 0, 3, 0);
        dlg.show();
        child<QSpinBox>(dlg, "toAddress")->setValue(6);
        auto* addAll = child<QPushButton>(dlg, "addAllButton");
        // "Add all" starts disabled because nothing has been found yet.
        QVERIFY(!addAll->isEnabled());
        QSignalSpy finished(&dlg.scanner(), &BusScanner::finished);
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        QCOMPARE(child<QTreeWidget>(dlg, "results")->topLevelItemCount(), 2);
        QVERIFY(addAll->isEnabled());
        QTest::mouseClick(addAll, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.addedAll(), (std::vector<uint8_t>{2, 5}));
        // Add all also fills chosen(), using the dialog's indices and the first module found
        // (address 2).
        QCOMPARE(dlg.chosen(), (ScanChoice{0, 3, 0, 2}));

        // A new scan that finds nothing leaves it disabled again.
        for (int a = 1; a <= 6; ++a)
            m_port->queueSilence();
        // The same spy is reused. wait() returns on the next emission, which belongs to this
        // second scan.
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        QVERIFY(!addAll->isEnabled());
        // The second scan clears the earlier list of added modules instead of keeping it.
        QVERIFY(dlg.addedAll().empty());
    }

    void stopEndsScanAndKeepsWindowOpen()
    {
        // Reads are held back, so the scan stays on its first probe and its running state can be
        // inspected.
        m_port->setHoldReads(true);
        ScanDialog dlg(velt::testing::testLine(), 0, 3, 0);
        dlg.show();
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        // Starting is synchronous up to the first request: the scanner is already running when the
        // click returns.
        QVERIFY(dlg.scanner().isRunning());
        QVERIFY(!child<QPushButton>(dlg, "startButton")->isEnabled());
        QVERIFY(!child<QComboBox>(dlg, "baudList")->isEnabled());
        // While running, the estimate text starts with "约 ". The full text is printed if the check
        // fails.
        QVERIFY2(child<QLabel>(dlg, "timeLeft")->text().startsWith(QStringLiteral("约 ")),
                 qPrintable(child<QLabel>(dlg, "timeLeft")->text()));
        QCOMPARE(child<QLabel>(dlg, "status")->text(), QStringLiteral("正在扫描: 9600 无, 地址 1, 已找到 0 个模块"));
        QTest::mouseClick(child<QPushButton>(dlg, "stopButton"), Qt::LeftButton);
        // Stop is synchronous: when the click returns, the scanner has ended and the shared line
        // is closed.
        QVERIFY(!dlg.scanner().isRunning());
        QVERIFY(!velt::testing::testLine().isOpen());
        QVERIFY(dlg.isVisible());
        QCOMPARE(child<QLabel>(dlg, "timeLeft")->text(), QStringLiteral("已停止"));
        QVERIFY(child<QPushButton>(dlg, "startButton")->isEnabled());
        QVERIFY(!dlg.chosen());
    }

    void closingWhileScanningStopsTheScan()
    {
        m_port->setHoldReads(true);
        ScanDialog dlg(velt::testing::testLine(), 0, 3, 0);
        dlg.show();
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        // reject() during a scan must stop the scanner and close the line before it returns,
        // leaving no choice behind.
        dlg.reject();
        QVERIFY(!dlg.scanner().isRunning());
        QVERIFY(!velt::testing::testLine().isOpen());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!dlg.chosen());
    }

    void portThatCannotOpenLeavesWindowReady()
    {
        // A port that fails to open must leave Start usable and Stop disabled, with no scanner
        // running.
        m_port->openSucceeds = false;
        ScanDialog dlg(velt::testing::testLine(), 0, 3, 0);
        dlg.show();
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        QVERIFY(!dlg.scanner().isRunning());
        QVERIFY(child<QPushButton>(dlg, "startButton")->isEnabled());
        QVERIFY(!child<QPushButton>(dlg, "stopButton")->isEnabled());
    }

    // Three rows: the untouched defaults, a narrowed range with every box ticked, and a single
    // address with only stop-at-first ticked.
    void requestFollowsTheWindow_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("patient");
        QTest::addColumn<bool>("stop");
        QTest::newRow("defaults") << 1 << 247 << false << false << false;
        QTest::newRow("range and every box") << 10 << 20 << true << true << true;
        QTest::newRow("one address, stop at first") << 99 << 99 << false << false << true;
    }
    void requestFollowsTheWindow()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, all);
        QFETCH(bool, patient);
        QFETCH(bool, stop);
        m_port->setHoldReads(true);
        ScanDialog dlg(velt::testing::testLine(), 0, 3, 0);
        dlg.show();
        child<QSpinBox>(dlg, "toAddress")->setValue(to);
        child<QSpinBox>(dlg, "fromAddress")->setValue(from);
        // Clicks only when the box differs from the wanted state, so a box already in that state
        // is not toggled back.
        const auto tick = [&](const char* name, bool on) {
            if (child<QCheckBox>(dlg, name)->isChecked() != on)
                QTest::mouseClick(child<QCheckBox>(dlg, name), Qt::LeftButton);
        };
        tick("allSettings", all);
        tick("patientPass", patient);
        tick("stopAtFirst", stop);
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        QVERIFY(dlg.scanner().isRunning());
        // The request is read from the running scanner, so it shows what was actually started
        // rather than what the widgets show.
        const BusScanner::Request& r = dlg.scanner().request();
        QCOMPARE(r.firstAddress, from);
        QCOMPARE(r.lastAddress, to);
        QCOMPARE(r.allSettings, all);
        QCOMPARE(r.patientPass, patient);
        QCOMPARE(r.stopAtFirst, stop);
        // The first frame on the wire is a one-register read of register 0 at the first address of
        // the range.
        QCOMPARE(m_port->lastWritten(), velt::testing::readRequestFrame(static_cast<uint8_t>(from), 0, 1));
        // While it runs the settings stay as they were started.
        for (const char* name : {"fromAddress", "toAddress"})
            QVERIFY(!child<QSpinBox>(dlg, name)->isEnabled());
        for (const char* name : {"allSettings", "patientPass", "stopAtFirst"})
            QVERIFY(!child<QCheckBox>(dlg, name)->isEnabled());
        // Stops the held scan before the dialog goes out of scope.
        dlg.stopScan();
    }

    void addressBoxesKeepFromNotAfterTo()
    {
        ScanDialog dlg(velt::testing::testLine(), 0, 3, 0);
        auto* from = child<QSpinBox>(dlg, "fromAddress");
        auto* to = child<QSpinBox>(dlg, "toAddress");
        to->setValue(30);
        from->setValue(50); // past "to": "to" follows
        QCOMPARE(to->value(), 50);
        to->setValue(20); // before "from": "from" follows
        QCOMPARE(from->value(), 20);
        // The bounds confirm the range limits: from stops at 247 and to starts at 1.
        QCOMPARE(from->maximum(), 247);
        QCOMPARE(to->minimum(), 1);
    }

    void nothingFoundSuggestsTheWiderScan_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("text");
        QTest::newRow("range, one setting") << 3 << 4 << false
            << "未找到模块。可把地址范围设为 1 到 247，并勾选“再试其余波特率和校验方式”，再扫描一次。";
        QTest::newRow("all addresses, one setting") << 1 << 247 << false
            << "未找到模块。可勾选“再试其余波特率和校验方式”，再扫描一次。";
        QTest::newRow("range, every setting") << 3 << 4 << true << "未找到模块。可把地址范围设为 1 到 247，再扫描一次。";
        QTest::newRow("everything") << 1 << 247 << true << "未找到模块。请检查接线、模块的电源和所选串口。";
    }
    void nothingFoundSuggestsTheWiderScan()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, all);
        QFETCH(QString, text);
        ScanDialog dlg(velt::testing::testLine(), 0, 3, 0);
        dlg.show();
        child<QSpinBox>(dlg, "fromAddress")->setValue(from);
        child<QSpinBox>(dlg, "toAddress")->setValue(to);
        if (all)
            QTest::mouseClick(child<QCheckBox>(dlg, "allSettings"), Qt::LeftButton);
        QSignalSpy finished(&dlg.scanner(), &BusScanner::finished);
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        // The wait is longer here because the widest row asks 247 × 24 × 2 = 11,856 probes.
        QVERIFY(finished.wait(30000));
        // When nothing answers, the time label shows a not-found text instead of the done text.
        QCOMPARE(child<QLabel>(dlg, "timeLeft")->text(), QStringLiteral("未找到模块"));
        QCOMPARE(child<QLabel>(dlg, "status")->text(), text);
        // Every address was asked twice (quick, then patient), none answered.
        const int probes = (to - from + 1) * (all ? 24 : 1) * 2;
        QCOMPARE(child<QLabel>(dlg, "counters")->text(), QStringLiteral("发送:%1  收到:0  超时:%1").arg(probes));
    }

    // A network endpoint in the port list: rate, parity and "the other settings" grey, the
    // scan asks the addresses only and the results leave the rate and parity to the gateway.
    void aNetworkEndpointScansAddressesOnly()
    {
        // Port number 2, which is list index 1, is mapped to a TCP endpoint. Index 0 stays a
        // serial port.
        setPortMapping(2, QStringLiteral("tcp://127.0.0.1:1502"));
        ScanDialog dlg(velt::testing::testLine(), 0, 3, 0);
        dlg.show();
        auto* ports = child<QComboBox>(dlg, "portList");
        QVERIFY(child<QComboBox>(dlg, "baudList")->isEnabled());
        ports->setCurrentIndex(1);
        QVERIFY(!child<QComboBox>(dlg, "baudList")->isEnabled());
        QVERIFY(!child<QComboBox>(dlg, "parityList")->isEnabled());
        QVERIFY(!child<QCheckBox>(dlg, "allSettings")->isEnabled());
        QVERIFY(child<QSpinBox>(dlg, "fromAddress")->isEnabled());
        // A ticked box left from a serial port does not widen a scan through the gateway.
        ports->setCurrentIndex(0);
        QTest::mouseClick(child<QCheckBox>(dlg, "allSettings"), Qt::LeftButton);
        QVERIFY(child<QCheckBox>(dlg, "allSettings")->isChecked());
        ports->setCurrentIndex(1);
        QVERIFY(!child<QCheckBox>(dlg, "allSettings")->isEnabled());

        m_port->queueSilence();                       // address 3
        m_port->queueAnswer(readAnswerFrame(4, {1})); // address 4; its confirmations and 5 stay silent
        child<QSpinBox>(dlg, "fromAddress")->setValue(3);
        child<QSpinBox>(dlg, "toAddress")->setValue(5);
        QSignalSpy finished(&dlg.scanner(), &BusScanner::finished);
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        QVERIFY(!child<QComboBox>(dlg, "baudList")->isEnabled());
        QVERIFY(finished.wait(30000));
        // The mapping is cleared before the checks, so a failing comparison below does not leave
        // the endpoint mapped for later tests.
        clearPortMappings();
        QCOMPARE(m_port->openedDevice, QStringLiteral("tcp://127.0.0.1:1502"));
        QVERIFY(dlg.scanner().addressesOnly());
        // The request keeps allSettings off even though the box was ticked earlier on the serial
        // port.
        QVERIFY(!dlg.scanner().request().allSettings);
        auto* results = child<QTreeWidget>(dlg, "results");
        QCOMPARE(results->topLevelItemCount(), 1);
        QCOMPARE(results->topLevelItem(0)->text(0), QStringLiteral("4"));
        // Through the gateway, rate and parity are shown as a dash because the scan never chose
        // them.
        QCOMPARE(results->topLevelItem(0)->text(1), QStringLiteral("—"));
        QCOMPARE(results->topLevelItem(0)->text(2), QStringLiteral("—"));
        // After the scan the line settings stay grey for the endpoint.
        QVERIFY(!child<QComboBox>(dlg, "baudList")->isEnabled());
        QVERIFY(!child<QCheckBox>(dlg, "allSettings")->isEnabled());
    }

    void nothingFoundThroughAGatewayPointsAtTheGateway()
    {
        // Port 1 is list index 0, the dialog's default, so the scan goes through the gateway
        // without changing the port list.
        setPortMapping(1, QStringLiteral("tcp://127.0.0.1:1502"));
        ScanDialog dlg(velt::testing::testLine(), 0, 3, 0);
        dlg.show();
        child<QSpinBox>(dlg, "fromAddress")->setValue(1);
        child<QSpinBox>(dlg, "toAddress")->setValue(247);
        QSignalSpy finished(&dlg.scanner(), &BusScanner::finished);
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        QVERIFY(finished.wait(60000));
        clearPortMappings();
        QCOMPARE(child<QLabel>(dlg, "status")->text(), QStringLiteral("未找到模块。请检查网关、网关与模块之间的接线和模块的电源。"));
        // 247 addresses asked twice, quick and then patient, give 494 probes, all of them
        // timeouts.
        QCOMPARE(child<QLabel>(dlg, "counters")->text(), QStringLiteral("发送:494  收到:0  超时:494"));
    }

    void timeLeftTexts()
    {
        // 14,200 ms rounds up to 15 s. 451,000 ms is 451 s, which is 7 min 31 s.
        QCOMPARE(scanTimeLeftText(14200), QStringLiteral("约 15 秒"));
        QCOMPARE(scanTimeLeftText(451000), QStringLiteral("约 7 分 31 秒"));
    }
};

// QTEST_MAIN creates the application and runs every private slot in order. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ScanDialogTest)
#include "tst_scandialog.moc"
