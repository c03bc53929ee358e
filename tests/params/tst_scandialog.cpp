// The bus-scan window over the scripted fake port: it starts from the caller's settings, shows
// progress and results, stops on request, and hands the chosen module back.
#include "fakeport.h"
#include "scandialog.h"
#include "serialport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

using namespace velt;
using velt::testing::FakePort;
using velt::testing::readAnswerFrame;

class ScanDialogTest : public QObject {
    Q_OBJECT
    FakePort* m_port = nullptr;

    // Finds a child by object name and stops the whole run with qFatal when it is missing. A
    // renamed widget then fails loudly instead of crashing on a null pointer.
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
        auto fake = std::make_unique<FakePort>();
        // The pointer is kept before ownership moves, so the test can script and inspect the port
        // that the dialog's scanner opens.
        m_port = fake.get();
        setSerialBackend(std::move(fake));
        // Installs a hook that drops every port message; cleanup restores an empty hook.
        setPortMessageHook([](const QString&) {});
    }
    void cleanup()
    {
        setSerialBackend(nullptr);
        setPortMessageHook({});
    }

    void startsFromCallersSettings()
    {
        // The arguments are the caller's port, rate and parity positions: port position 2 shows as
        // COM3 and rate position 5 as 19200.
        ScanDialog dlg(2, 5, 2);
        QCOMPARE(child<QComboBox>(dlg, "portList")->currentText(), QStringLiteral("COM3"));
        QCOMPARE(child<QComboBox>(dlg, "baudList")->currentText(), QStringLiteral("19200"));
        QCOMPARE(child<QComboBox>(dlg, "parityList")->currentText(), QStringLiteral("偶校验"));
        QCOMPARE(child<QComboBox>(dlg, "baudList")->count(), 8);
        QVERIFY(!child<QCheckBox>(dlg, "allSettings")->isChecked());
        QVERIFY(child<QPushButton>(dlg, "startButton")->isEnabled());
        QVERIFY(!child<QPushButton>(dlg, "stopButton")->isEnabled());
        QVERIFY(!child<QPushButton>(dlg, "useButton")->isEnabled());
        // Nothing is chosen until a found module is used.
        QVERIFY(!dlg.chosen());
    }

    void scanShowsModuleAndChoosingItReturnsItsSettings()
    {
        // Addresses 1 to 4 stay silent; address 5 then answers its probe and both confirmations.
        for (int a = 1; a < 5; ++a)
            m_port->queueSilence();
        m_port->queueAnswer(readAnswerFrame(5, {1}));
        QList<uint16_t> basic(16, 0);
        basic[0] = 1;
        m_port->queueAnswer(readAnswerFrame(5, basic));
        QList<uint16_t> identity(16, 0);
        identity[0] = static_cast<uint16_t>((5 << 8) | commbits::ParityEven | 6);
        identity[1] = 192;
        // Only four characters are written, and registers 24..25 stay zero, so the text reads
        // "NTC1".
        identity[6] = ('N' << 8) | 'T';
        identity[7] = ('C' << 8) | '1';
        m_port->queueAnswer(readAnswerFrame(5, identity));

        ScanDialog dlg(2, 5, 2);
        dlg.show();
        QSignalSpy finished(&dlg.scanner(), &BusScanner::finished);
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        // Port position 2 opens the device of port number 3, so positions run one below port
        // numbers.
        QCOMPARE(m_port->openedDevice, deviceForPort(3));
        QCOMPARE(m_port->openedBaud, 19200);
        QVERIFY(finished.wait(10000));

        auto* progress = child<QProgressBar>(dlg, "progress");
        // One line over addresses 1..247 gives 247 probes, and the bar ends at its maximum.
        QCOMPARE(progress->maximum(), 247);
        QCOMPARE(progress->value(), 247);
        QCOMPARE(child<QLabel>(dlg, "timeLeft")->text(), QStringLiteral("完成"));
        QCOMPARE(child<QLabel>(dlg, "status")->text(), QStringLiteral("找到 1 个模块"));
        auto* results = child<QTreeWidget>(dlg, "results");
        QCOMPARE(results->topLevelItemCount(), 1);
        const QTreeWidgetItem* row = results->topLevelItem(0);
        QCOMPARE(row->text(0), QStringLiteral("5"));
        QCOMPARE(row->text(1), QStringLiteral("19200"));
        QCOMPARE(row->text(2), QStringLiteral("偶校验"));
        // The model column joins the identity text "NTC1" with model number 1 from basic register
        // 0.
        QCOMPARE(row->text(3), QStringLiteral("NTC1-1"));
        QCOMPARE(row->text(4), QStringLiteral("地址 5, 19200, 偶校验"));

        auto* use = child<QPushButton>(dlg, "useButton");
        // The first module found is selected automatically, so the use button is already enabled.
        QVERIFY(use->isEnabled()); // the first module found is selected
        QTest::mouseClick(use, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // The choice pairs the caller's port position 2 with the found module's address 5 and its
        // rate and parity positions.
        QCOMPARE(dlg.chosen(), (ScanChoice{2, 5, 2, 5}));
    }

    void stopEndsScanAndKeepsWindowOpen()
    {
        // Held reads keep the scan running, so the dialog's in-progress state can be checked.
        m_port->setHoldReads(true);
        ScanDialog dlg(0, 3, 0);
        dlg.show();
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        QVERIFY(dlg.scanner().isRunning());
        // While a scan runs, the start button and the line settings are disabled.
        QVERIFY(!child<QPushButton>(dlg, "startButton")->isEnabled());
        QVERIFY(!child<QComboBox>(dlg, "baudList")->isEnabled());
        QVERIFY2(child<QLabel>(dlg, "timeLeft")->text().startsWith(QStringLiteral("约 ")),
                 qPrintable(child<QLabel>(dlg, "timeLeft")->text()));
        // The status names the current line, address and hit count; the first probe is at 9600
        // with parity position 0, address 1.
        QCOMPARE(child<QLabel>(dlg, "status")->text(), QStringLiteral("正在扫描: 9600 无, 地址 1, 已找到 0 个模块"));
        // Stopping cancels the scanner and closes the port, but the window stays open.
        QTest::mouseClick(child<QPushButton>(dlg, "stopButton"), Qt::LeftButton);
        QVERIFY(!dlg.scanner().isRunning());
        QVERIFY(!g_serialPort.isOpen);
        QVERIFY(dlg.isVisible());
        QCOMPARE(child<QLabel>(dlg, "timeLeft")->text(), QStringLiteral("已停止"));
        QVERIFY(child<QPushButton>(dlg, "startButton")->isEnabled());
        QVERIFY(!dlg.chosen());
    }

    void closingWhileScanningStopsTheScan()
    {
        m_port->setHoldReads(true);
        ScanDialog dlg(0, 3, 0);
        dlg.show();
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        // Rejecting the dialog mid-scan must also stop the scanner and close the port.
        dlg.reject();
        QVERIFY(!dlg.scanner().isRunning());
        QVERIFY(!g_serialPort.isOpen);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!dlg.chosen());
    }

    void portThatCannotOpenLeavesWindowReady()
    {
        m_port->openSucceeds = false;
        ScanDialog dlg(0, 3, 0);
        dlg.show();
        // The open fails, so the dialog returns to its idle state with start enabled and stop
        // disabled.
        QTest::mouseClick(child<QPushButton>(dlg, "startButton"), Qt::LeftButton);
        QVERIFY(!dlg.scanner().isRunning());
        QVERIFY(child<QPushButton>(dlg, "startButton")->isEnabled());
        QVERIFY(!child<QPushButton>(dlg, "stopButton")->isEnabled());
    }

    void timeLeftTexts()
    {
        // Milliseconds round up to whole seconds, so 14200 ms shows as 15 s. 451000 ms is 451 s,
        // shown as 7 minutes 31 seconds.
        QCOMPARE(scanTimeLeftText(14200), QStringLiteral("约 15 秒"));
        QCOMPARE(scanTimeLeftText(451000), QStringLiteral("约 7 分 31 秒"));
    }
};

// Widgets need a full application object, hence QTEST_MAIN rather than the GUI-less variant.
QTEST_MAIN(ScanDialogTest)
#include "tst_scandialog.moc"
