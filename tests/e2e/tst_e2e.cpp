// velt against the virtual module over a pseudo-terminal: the real port code, the real windows
// and their real timers, the module in its own process.
#include "tests/e2e/simprocess.h"
#include "tests/support/testline.h"

#include "windows/backupdialogs.h"
#include "windows/dialogbuilder.h"
#include "link/qtserialbackend.h"
#include "link/registers.h"
#include "link/serialport.h"
#include "monitor/sharedstate.h"
#include "windows/setdlg.h"
#include "windows/veltdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <memory>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;

namespace {

// Milliseconds, used as the limit for every QTRY_* wait below; the faulty-module test passes its
// own, longer limit because it waits for two hundred ticks.
constexpr int kLong = 15000; // generous: the machine may be busy

// Returns an empty string when the control is not a QTableWidget or the cell has no item yet, so
// an early comparison fails or keeps polling instead of dereferencing null.
QString cell(const QWidget* window, int listId, int row, int column)
{
    auto* list = windows::control<QTableWidget>(window, listId);
    const QTableWidgetItem* item = list ? list->item(row, column) : nullptr;
    return item ? item->text() : QString();
}

QString text(const QWidget* window, int id) { return windows::controlText(windows::control(window, id)); }

// QVERIFY2 returns from this helper only: a missing or disabled button records the failure and
// skips the click, and the caller's next wait then times out.
void click(const QWidget* window, int id)
{
    auto* button = windows::control<QAbstractButton>(window, id);
    QVERIFY2(button, qPrintable(QStringLiteral("no button %1").arg(id)));
    QVERIFY2(button->isEnabled(), qPrintable(QStringLiteral("button %1 is disabled").arg(id)));
    QTest::mouseClick(button, Qt::LeftButton);
}

// selectAll first so the typed keys replace the field's contents rather than append to them; the
// text arrives as key events, as a user's typing would.
void type(const QWidget* window, int id, const QString& value)
{
    auto* edit = windows::control<QLineEdit>(window, id);
    QVERIFY(edit);
    edit->selectAll();
    QTest::keyClicks(edit, value);
}

// Control 1053 of the settings window is the multi-line summary the tests poll for its trailing
// status word and read for model, address, rate and parity.
QString summary(const SetDlg& dlg) { return text(&dlg, 1053); }

} // namespace

// Each test gets its own velt-sim process and a line on the real QtSerialBackend, and drives the
// real windows through their controls by id.
class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void liveValuesInTheListsMatchTheModule();
    void relayButtonSwitchesTheCoilAndTheBoxFollows();
    void settingsWindowReadsTheModulesParameters();
    void unlockingThenWritingChangesTheModule();
    void writeWhileTheModuleIsLockedIsNotReportedDone();
    void communicationChainAndFactoryPairReachTheModule();
    void faultyModuleLeavesVeltRunningAndCountersAgree();
    void vanishedPseudoTerminalCountsTimeOutsAndANewStartWorks();

private:
    void startSampling(CVELTDlg& dlg);
    void stopSampling(CVELTDlg& dlg);
    std::unique_ptr<SetDlg> openSettings();
    // Handed by reference to each SetDlg that openSettings builds, so a test can watch the
    // window's protectionState change as exchanges complete.
    velt::monitor::ModuleMirrors m_mirrors; // the module's, as its sampler keeps them

    // Owned here: created unstarted in init, deleted in cleanup; the vanished-terminal test
    // replaces it in the middle of its run.
    SimProcess* m_sim = nullptr;
    // Every message box, port message and confirmation question lands here; startSampling requires
    // it empty, and the factory test counts it.
    QStringList m_messages;
};

// The hooks are installed once for the whole run and capture this, so every test's messages go
// into the same list, which init clears.
void TestEndToEnd::initTestCase()
{
    // Checked once here so a missing setting fails at the start rather than in each test's
    // start().
    QVERIFY2(!qEnvironmentVariableIsEmpty("VELT_SIM"), "VELT_SIM must name the velt-sim program");
    windows::setMessageBoxHook([this](QWidget*, const QString& t) { m_messages << t; });
    setPortMessageHook([this](const QString& t) { m_messages << t; });
    // The factory defaults are asked for first; these tests answer yes.
    windows::setConfirmHook([this](QWidget*, const QString& t) {
        // The question is recorded as well as answered, so a test can tell that a confirmation was
        // asked before anything was sent.
        m_messages << t;
        return true;
    });
}

void TestEndToEnd::init()
{
    // Shared state and counters start from zero in every test;
    // settingsWindowReadsTheModulesParameters, for one, expects exactly four requests and four
    // answers.
    resetSharedState();
    velt::testing::testLine().setBackend(std::make_unique<QtSerialBackend>());
    velt::testing::testLine().counters().tx = velt::testing::testLine().counters().rx = velt::testing::testLine().counters().timeouts = 0;
    m_messages.clear();
    // Not started here: each test starts the module with its own options.
    m_sim = new SimProcess;
}

void TestEndToEnd::cleanup()
{
    // The line is closed before the module's process object is deleted, and shared state is reset
    // again so the next init begins from the same point.
    velt::testing::testLine().close();
    delete m_sim;
    m_sim = nullptr;
    resetSharedState();
}

void TestEndToEnd::startSampling(CVELTDlg& dlg)
{
    // COM1 is mapped to this run's pseudo-terminal before the window opens, so the start button
    // opens the module and not a real port.
    setPortMapping(1, m_sim->device());
    dlg.show();
    // The window must be exposed before QTest can click its buttons.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The caption is checked before and after the click to prove the click toggled sampling on;
    // stopSampling waits for the first caption to return.
    QCOMPARE(text(&dlg, 1004), QStringLiteral("开始采样"));
    click(&dlg, 1004);
    QCOMPARE(text(&dlg, 1004), QStringLiteral("停止"));
    // A message here means the start complained, for example that the port could not be opened.
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(';')));
}

void TestEndToEnd::stopSampling(CVELTDlg& dlg)
{
    click(&dlg, 1004);
    // Stopping is only complete when the caption is back, no tick is awaiting an answer and the
    // port has been closed.
    QTRY_COMPARE_WITH_TIMEOUT(text(&dlg, 1004), QStringLiteral("开始采样"), kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.tickWaiting(), kLong);
    QVERIFY(!velt::testing::testLine().isOpen());
}

std::unique_ptr<SetDlg> TestEndToEnd::openSettings()
{
    setPortMapping(1, m_sim->device());
    // Opened directly at 9600 with no parity; a failed open returns nullptr, which every caller
    // rejects with QVERIFY.
    if (!velt::testing::testLine().open(0, 9600, 0))
        return nullptr;
    // Cleared so protectionState starts from its default for each window.
    m_mirrors = {};
    auto dlg = std::make_unique<SetDlg>(velt::testing::testLine(), m_mirrors);
    // Set before show so the window's first read uses them: address 1, rate index 3 and parity 0
    // appear in the summary as address 1, 9600 and no parity.
    dlg->m_moduleAddress = 1;
    dlg->m_baudIndex = 3;
    dlg->m_parityIndex = 0;
    dlg->show();
    return dlg;
}

void TestEndToEnd::liveValuesInTheListsMatchTheModule()
{
    // Channel 3 is made to read invalid; the loop below expects it and no other channel to show
    // the invalid text.
    QVERIFY2(m_sim->start({"--freeze", "--invalid", "3"}), qPrintable(m_sim->errorText()));
    CVELTDlg dlg(velt::testing::testLine());
    startSampling(dlg);

    // The configuration block names the warning temperature, the limits block fills the limit
    // columns, and the live block the values.
    QTRY_VERIFY_WITH_TIMEOUT(text(&dlg, 1009).contains(QStringLiteral("H代表超过25.0 ℃")), kLong);
    // Waits until the first temperature cell holds a real value instead of the "- " placeholder
    // that an unanswered tick leaves.
    QTRY_VERIFY_WITH_TIMEOUT(!cell(&dlg, 1008, 0, 1).isEmpty() && cell(&dlg, 1008, 0, 1) != QStringLiteral("- "), kLong);
    const uint32_t rxBefore = velt::testing::testLine().counters().rx;
    // Two further answers after the limits appear, so the cells compared below come from live
    // reads of a frozen module whose registers are dumped after the stop.
    QTRY_VERIFY_WITH_TIMEOUT(velt::testing::testLine().counters().rx >= rxBefore + 2, kLong); // a few more live answers
    stopSampling(dlg);

    const QList<uint16_t> regs = m_sim->registers();
    // The dump must cover all 106 registers, or the indexing below would run past the list.
    QCOMPARE(regs.size(), 106);
    const auto signedReg = [&](int r) { return static_cast<int16_t>(regs[r]); };
    for (int c = 1; c <= kTempChannels; ++c) {
        // Channels 1 to 8 fill column 1 of rows 0 to 7 and channels 9 to 16 column 4; channel 11,
        // for example, is row 2, value in column 4, mark in column 5.
        const int row = (c - 1) % 8;
        const int valueColumn = c <= 8 ? 1 : 4;
        const int16_t v = signedReg(reg::temperature(c));
        // A channel counts as invalid when its reading equals the invalid-temperature register;
        // such a channel shows the invalid text and a blank mark.
        const bool invalid = v == signedReg(reg::InvalidTemperature);
        QCOMPARE(invalid, c == 3);
        const std::string expected = invalid ? kInvalidTemperatureText : formatTemperature(v);
        QCOMPARE(cell(&dlg, 1008, row, valueColumn), QString::fromStdString(expected));
        // Channel c is bit c−1 of the mask and status words: channel 1 is bit 0, channel 16 bit
        // 15.
        const bool enabled = regs[reg::TempAlarmMask] & (1u << (c - 1));
        const bool high = regs[reg::TempAlarmStatus] & (1u << (c - 1));
        const std::string mark = invalid ? kBlankMarkText : temperatureMark(enabled, high);
        QCOMPARE(cell(&dlg, 1008, row, valueColumn + 1), QString::fromStdString(mark));
    }
    for (int a = 1; a <= kAnalogChannels; ++a) {
        QCOMPARE(cell(&dlg, 1054, a - 1, 1), QString::fromStdString(formatAnalog(signedReg(reg::analogValue(a)))));
        QCOMPARE(cell(&dlg, 1054, a - 1, 3), QString::fromStdString(formatAnalog(signedReg(reg::analogUpper(a)))));
        QCOMPARE(cell(&dlg, 1054, a - 1, 4), QString::fromStdString(formatAnalog(signedReg(reg::analogLower(a)))));
    }
    for (int relay = 0; relay < kRelayCount; ++relay) {
        // Relay bit 0 is box 1001, bit 1 box 1011, bit 2 box 1012.
        static const int boxes[] = {1001, 1011, 1012};
        QCOMPARE(windows::control<QCheckBox>(&dlg, boxes[relay])->isChecked(), bool(regs[reg::RelayStatus] & (1u << relay)));
    }
    // The status line starts with the send count, so it must match the line's tx counter after the
    // stop.
    QVERIFY(text(&dlg, 1006).startsWith(QStringLiteral("发送:%1").arg(velt::testing::testLine().counters().tx)));
}

void TestEndToEnd::relayButtonSwitchesTheCoilAndTheBoxFollows()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    CVELTDlg dlg(velt::testing::testLine());
    startSampling(dlg);
    auto* box = windows::control<QCheckBox>(&dlg, 1011);
    QVERIFY(!box->isChecked());

    // Relay 2 is bit 0x2 of the relay status; the box follows only once a later sample reads the
    // new coil state back.
    click(&dlg, 1048); // "输出2 On"
    QTRY_VERIFY_WITH_TIMEOUT(box->isChecked(), kLong);
    QVERIFY(m_sim->reg(reg::RelayStatus) & 0x2);

    click(&dlg, 1049); // "输出2 Off"
    QTRY_VERIFY_WITH_TIMEOUT(!box->isChecked(), kLong);
    // The register is polled as well, since the box may clear before the dump reflects the switch.
    QTRY_VERIFY_WITH_TIMEOUT(!(m_sim->reg(reg::RelayStatus) & 0x2), kLong);
    stopSampling(dlg);
}

void TestEndToEnd::settingsWindowReadsTheModulesParameters()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    auto dlg = openSettings();
    QVERIFY(dlg);
    // The window reads on its own once shown; the trailing status word marks the whole read as
    // finished.
    QTRY_VERIFY_WITH_TIMEOUT(summary(*dlg).endsWith(QStringLiteral("完成")), kLong);

    QVERIFY(summary(*dlg).startsWith(QStringLiteral("型号:NTC16-A8-1\r\n地址:1\r\n波特率:9600\r\n校验:无\r\n")));
    // Registers are read as signed where the window shows negative values, unsigned for the NTC B
    // value.
    QCOMPARE(text(dlg.get(), 1006), QString::number(static_cast<int16_t>(m_sim->reg(reg::WarnTemperature))));
    QCOMPARE(text(dlg.get(), 1043), QString::number(static_cast<int16_t>(m_sim->reg(reg::InvalidTemperature))));
    QCOMPARE(text(dlg.get(), 1045), QString::number(m_sim->reg(reg::NtcB)));
    QCOMPARE(text(dlg.get(), 1055), QString::number(static_cast<int16_t>(m_sim->reg(reg::analogUpper(1)))));
    QCOMPARE(text(dlg.get(), 1068), QString::number(static_cast<int16_t>(m_sim->reg(reg::analogLower(6)))));
    QCOMPARE(text(dlg.get(), 1100), QString::number(static_cast<int16_t>(m_sim->reg(reg::channelWarn(16)))));
    // The combo box index equals the register value directly.
    QCOMPARE(windows::control<QComboBox>(dlg.get(), 1042)->currentIndex(), int(m_sim->reg(reg::TempAlarmMode)));
    QCOMPARE(windows::control<QComboBox>(dlg.get(), 1120)->currentIndex(), int(m_sim->reg(reg::RelayFunction)));
    // Box 1024 follows bit 15 of the alarm mask, channel 16.
    QCOMPARE(windows::control<QCheckBox>(dlg.get(), 1024)->isChecked(), bool(m_sim->reg(reg::TempAlarmMask) & 0x8000));
    // Exactly four exchanges: the settings window reads in four blocks and sends nothing more
    // until a button is pressed.
    QCOMPARE(velt::testing::testLine().counters().rx, 4u);
    QCOMPARE(velt::testing::testLine().counters().tx, 4u);
    dlg->reject();
}

void TestEndToEnd::unlockingThenWritingChangesTheModule()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    auto dlg = openSettings();
    QVERIFY(dlg);
    QTRY_VERIFY_WITH_TIMEOUT(summary(*dlg).endsWith(QStringLiteral("完成")), kLong);
    // Writing stays disabled while the module is locked.
    QVERIFY(!windows::control<QPushButton>(dlg.get(), 1046)->isEnabled());

    type(dlg.get(), 1079, QStringLiteral("60"));
    click(dlg.get(), 1080);
    // protectionState moves to 2 at once on the click and to 1 only when the unlock exchange
    // completes.
    QCOMPARE(m_mirrors.protectionState, 2);
    QTRY_COMPARE_WITH_TIMEOUT(m_mirrors.protectionState, 1, kLong);
    QVERIFY(summary(*dlg).endsWith(QStringLiteral("完成")));
    QTRY_VERIFY_WITH_TIMEOUT(windows::control<QPushButton>(dlg.get(), 1046)->isEnabled(), kLong);
    QVERIFY(m_sim->reg(reg::ProtectionCountdown) > 0);

    type(dlg.get(), 1006, QStringLiteral("315"));
    const uint32_t rx = velt::testing::testLine().counters().rx;
    click(dlg.get(), 1046);
    // One write is one more answer; rx is compared exactly, so a repeated or extra request would
    // also fail.
    QTRY_VERIFY_WITH_TIMEOUT(velt::testing::testLine().counters().rx == rx + 1, kLong);
    QVERIFY(summary(*dlg).endsWith(QStringLiteral("完成")));
    QCOMPARE(m_sim->reg(reg::WarnTemperature), uint16_t{315});

    // A negative value goes out in two's complement and the module keeps it.
    type(dlg.get(), 1043, QStringLiteral("-999"));
    click(dlg.get(), 1049);
    QTRY_VERIFY_WITH_TIMEOUT(velt::testing::testLine().counters().rx == rx + 2, kLong);
    QCOMPARE(static_cast<int16_t>(m_sim->reg(reg::InvalidTemperature)), int16_t{-999});
    dlg->reject();
}

void TestEndToEnd::writeWhileTheModuleIsLockedIsNotReportedDone()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    auto dlg = openSettings();
    QVERIFY(dlg);
    QTRY_VERIFY_WITH_TIMEOUT(summary(*dlg).endsWith(QStringLiteral("完成")), kLong);
    // A countdown of 0 means the module is locked, whatever the window thinks.
    QCOMPARE(m_sim->reg(reg::ProtectionCountdown), uint16_t{0});

    // The window's idea of the countdown can outlive the module's; the module then refuses.
    dlg->enableWriteControls(1);
    type(dlg.get(), 1006, QStringLiteral("333"));
    const uint32_t tx = velt::testing::testLine().counters().tx;
    click(dlg.get(), 1046);
    // The single request has gone and timer 2 has stopped, so the answer to the write has been
    // handled.
    QTRY_VERIFY_WITH_TIMEOUT(velt::testing::testLine().counters().tx == tx + 1 && !dlg->timerRunning(2), kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!summary(*dlg).endsWith(QStringLiteral("完成")), kLong);
    // The module refuses with exception code 04, and the summary ends with that code instead of
    // the completion word.
    QVERIFY2(summary(*dlg).endsWith(QStringLiteral("异常04")), qPrintable(summary(*dlg)));
    // 250 is the value read at the start; the refused write left it unchanged.
    QCOMPARE(m_sim->reg(reg::WarnTemperature), uint16_t{250});
    QVERIFY(m_sim->tally().value(QStringLiteral("exceptions_sent")) >= 1);
    dlg->reject();
}

void TestEndToEnd::communicationChainAndFactoryPairReachTheModule()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    auto dlg = openSettings();
    QVERIFY(dlg);
    QTRY_VERIFY_WITH_TIMEOUT(summary(*dlg).endsWith(QStringLiteral("完成")), kLong);
    type(dlg.get(), 1079, QStringLiteral("120"));
    click(dlg.get(), 1080);
    // Button 1039 is enabled only once the unlock has been answered.
    QTRY_VERIFY_WITH_TIMEOUT(windows::control<QPushButton>(dlg.get(), 1039)->isEnabled(), kLong);

    // Factory pair: change a value, then restore the defaults.
    type(dlg.get(), 1006, QStringLiteral("300"));
    click(dlg.get(), 1046);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->reg(reg::WarnTemperature), uint16_t{300}, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg->timerRunning(2), kLong);
    // The module copied register 13 into the channels; the window read it again.
    QTRY_VERIFY_WITH_TIMEOUT(!dlg->timerRunning(1), kLong);
    // The window's reread shows the value the module copied into the channel.
    QCOMPARE(windows::control<QLineEdit>(dlg.get(), 1090)->text(), QStringLiteral("300"));
    const uint32_t rx = velt::testing::testLine().counters().rx;
    m_messages.clear();
    click(dlg.get(), 1119);
    // Exactly one message: the confirmation hook asked before any byte went out.
    QCOMPARE(m_messages.size(), 1); // asked first
    m_messages.clear();
    // Both guard writes echoed, then the four blocks of the read that follows them.
    QTRY_VERIFY_WITH_TIMEOUT(!dlg->timerRunning(2) && !dlg->timerRunning(1), kLong);
    // Two guard writes plus the four-block read that follows: six answers in all.
    QCOMPARE(velt::testing::testLine().counters().rx, rx + 2 + 4);
    QVERIFY(summary(*dlg).endsWith(QStringLiteral("完成")));
    QCOMPARE(m_sim->reg(reg::WarnTemperature), uint16_t{250});
    QCOMPARE(windows::control<QLineEdit>(dlg.get(), 1006)->text(), QStringLiteral("250"));
    QCOMPARE(windows::control<QLineEdit>(dlg.get(), 1090)->text(), QStringLiteral("250"));

    // Communication chain with the restart box ticked: registers 17 then 16 change, the line
    // stays as it is until the module restarts.
    windows::control<QComboBox>(dlg.get(), 1000)->setCurrentIndex(4);  // address 5
    windows::control<QComboBox>(dlg.get(), 1010)->setCurrentIndex(5);  // 19200
    windows::control<QComboBox>(dlg.get(), 1040)->setCurrentIndex(2);  // even
    windows::control<QCheckBox>(dlg.get(), 1041)->setChecked(true);
    const uint32_t rxComm = velt::testing::testLine().counters().rx;
    click(dlg.get(), 1039);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg->timerRunning(2), kLong);
    // Two answers, one per register written, and the line is left at its old settings, so both
    // arrived.
    QCOMPARE(velt::testing::testLine().counters().rx, rxComm + 2);
    // The rate is kept in hundreds: 19200 / 100 = 192.
    QCOMPARE(m_sim->reg(reg::BaudHundreds), uint16_t{192});
    // Address in the high byte (5 × 256 = 1280), plus 6 for the 19200 choice, plus the parity and
    // restart bits.
    QCOMPARE(m_sim->reg(reg::CommWord), uint16_t(5 * 256 + 6 + commbits::ParityEven + commbits::RestartWrite));
    QVERIFY(summary(*dlg).endsWith(QStringLiteral("完成")));
    QVERIFY(summary(*dlg).contains(QStringLiteral("波特率:19200\r\n校验:偶\r\n")));
    dlg->reject();
}

void TestEndToEnd::faultyModuleLeavesVeltRunningAndCountersAgree()
{
    // A fixed seed makes the faults repeat from run to run; each rate is the share of answers
    // given that fault.
    QVERIFY2(m_sim->start({"--seed", "7", "--drop-rate", "0.08", "--corrupt-crc-rate", "0.08", "--exception-rate",
                           "0.04", "--wrong-address-rate", "0.04"}),
             qPrintable(m_sim->errorText()));
    CVELTDlg dlg(velt::testing::testLine());
    startSampling(dlg);
    // A couple of hundred ticks: about a minute with the time-outs among them.
    QTRY_VERIFY_WITH_TIMEOUT(velt::testing::testLine().counters().tx >= 200, 200000);
    stopSampling(dlg);

    const QMap<QString, qint64> t = m_sim->tally();
    // Every request velt sent reached the module, and none were refused as malformed.
    QCOMPARE(qint64(velt::testing::testLine().counters().tx), t.value(QStringLiteral("requests_received")));
    QCOMPARE(t.value(QStringLiteral("requests_rejected")), 0);
    QVERIFY(t.value(QStringLiteral("answers_dropped")) > 0);
    QVERIFY(t.value(QStringLiteral("answers_corrupted")) > 0);
    // The stop tick reads nothing, so the module's answer to the last request is the one velt
    // never looked at: it accounts for at most one answer of the module's tally.
    const qint64 unreadIntact = t.value(QStringLiteral("answers_intact")) - velt::testing::testLine().counters().rx;
    const qint64 unreadDropped = t.value(QStringLiteral("answers_dropped")) - velt::testing::testLine().counters().timeouts;
    QVERIFY2(unreadIntact >= 0 && unreadDropped >= 0 && unreadIntact + unreadDropped <= 1,
             qPrintable(QStringLiteral("velt rx %1 timeouts %2, module intact %3 dropped %4")
                            .arg(velt::testing::testLine().counters().rx)
                            .arg(velt::testing::testLine().counters().timeouts)
                            .arg(t.value(QStringLiteral("answers_intact")))
                            .arg(t.value(QStringLiteral("answers_dropped")))));
    // The window is still up after all the faults.
    QVERIFY(dlg.isVisible());
}

void TestEndToEnd::vanishedPseudoTerminalCountsTimeOutsAndANewStartWorks()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    CVELTDlg dlg(velt::testing::testLine());
    startSampling(dlg);
    QTRY_VERIFY_WITH_TIMEOUT(velt::testing::testLine().counters().rx >= 3, kLong);

    // The pseudo-terminal goes with the module, so velt's later requests go unanswered.
    m_sim->kill();
    const uint32_t timeouts = velt::testing::testLine().counters().timeouts;
    // Three new time-outs prove sampling carried on instead of stopping at the first failure.
    QTRY_VERIFY_WITH_TIMEOUT(velt::testing::testLine().counters().timeouts >= timeouts + 3, kLong);
    // With no answers the first temperature cell falls back to the "- " placeholder.
    QTRY_COMPARE_WITH_TIMEOUT(cell(&dlg, 1008, 0, 1), QStringLiteral("- "), kLong);
    // A vanished module times out quietly; no message box is raised.
    QVERIFY(m_messages.isEmpty());
    stopSampling(dlg);

    // The module is back, on a new pseudo-terminal.
    delete m_sim;
    m_sim = new SimProcess;
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    setPortMapping(1, m_sim->device());
    const uint32_t rx = velt::testing::testLine().counters().rx;
    click(&dlg, 1004);
    QTRY_VERIFY_WITH_TIMEOUT(velt::testing::testLine().counters().rx >= rx + 3, kLong);
    // The cell leaving the placeholder shows that live values return on the new device.
    QTRY_VERIFY_WITH_TIMEOUT(cell(&dlg, 1008, 0, 1) != QStringLiteral("- "), kLong);
    stopSampling(dlg);
}

// QTEST_MAIN, not the GUI-less variant, because these tests show and click real windows.
QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
