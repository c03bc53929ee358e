// The settings window's read sequence: four requests, one answer per tick, decoded into the
// edits, lists, check boxes and the summary; and the rule that only one read waits at a time.
#include "tests/windows/setdlgfixture.h"
#include "tests/support/testline.h"

#include <QTimer>

using namespace settingstest;
using velt::testing::hex;
using velt::testing::readRequestFrame;

namespace {

// Builds the 16 registers that answer the first request (registers 0 to 15). Only the words set
// here are non-zero. `countdown` lands in register 1, which the window shows in edit 1079 and uses
// to set the protection state.
QList<uint16_t> basicBlock(uint16_t countdown = 0)
{
    QList<uint16_t> r(16, 0);
    r[0] = 7;        // model number
    r[1] = countdown;
    r[5] = 0x0005;   // channels 1 and 3 measure voltage
    r[6] = 1;        // relay function
    r[7] = 11;
    r[8] = 12;
    r[10] = 13;
    // 0x0021 sets bits 0 and 5, and 0x0101 sets bits 0 and 8. Together with register 5's 0x0005
    // (bits 0 and 2), these masks tick the six boxes expected in fullSequenceFillsTheWindow.
    r[11] = 0x0021;  // analog alarm on channels 1 and 6
    r[12] = 0x0101;  // temperature alarm on channels 1 and 9
    r[13] = 300;
    r[14] = 14;
    r[15] = 2;       // alarm mode
    return r;
}

// Builds the answer to registers 16 to 31. The high byte of the first word is the module address:
// 0x01 here, 0x05 in the redirect test. Its low bits are the baud code, and code 7 takes the rate
// from the second word in hundreds. The defaults must show address 1, 19200 and even parity.
QList<uint16_t> commBlock(uint16_t word = 0x0100 | 0x80 | 0x10 | 6, uint16_t hundreds = 192)
{
    QList<uint16_t> r(16, 0);
    r[0] = word;
    r[1] = hundreds;
    // -900 is stored as its 16-bit two's complement, 0xFC7C, so the window must decode register 18
    // as signed to show "-900" in edit 1043 and in the mirror.
    r[2] = static_cast<uint16_t>(-900);
    r[3] = 47;
    r[4] = 3435;
    // Registers 22 and 23 carry the model text two characters per word, high byte first. The zero
    // low byte of register 23 ends it, so with model number 7 the summary reads "ABC-7".
    r[6] = ('A' << 8) | 'B';
    r[7] = 'C' << 8;
    return r;
}

// One word per channel for registers 66 to 81. Channels 1 to 15 get 201 to 215, and channel 16
// gets -50 (stored as 0xFFCE), so edits 1085 to 1100 check both positive and negative decoding.
QList<uint16_t> channelWarnBlock()
{
    QList<uint16_t> r;
    for (int n = 1; n <= 16; ++n)
        r << static_cast<uint16_t>(n == 16 ? -50 : 200 + n);
    return r;
}

// Answers registers 82 to 105, with index i holding register 82 + i. Channel c's upper limit 1000c
// sits at index 3c - 2 and its lower limit 100c at 3c - 1. For example, channel 1 uses indexes 1
// and 2, and channel 6 uses 16 and 17, with -6 as its lower limit.
QList<uint16_t> limitBlock()
{
    QList<uint16_t> r(24, 0);
    for (int c = 1; c <= 6; ++c) {
        r[3 * c - 2] = static_cast<uint16_t>(1000 * c);        // register 80 + 3c
        r[3 * c - 1] = static_cast<uint16_t>(c == 6 ? -6 : 100 * c); // register 81 + 3c
    }
    // Index 22 is register 104, in the slot a seventh or eighth channel would use. The window has
    // six channel rows, so 999 must appear in no edit.
    r[22] = 999; // channel 8, not the window's
    return r;
}

} // namespace

class SetDlgReadTest : public QObject {
    Q_OBJECT
    Window w;

private slots:
    void init() { w.start(); }
    void cleanup() { w.stop(); }

    void fullSequenceFillsTheWindow();
    void noModuleShowsNoAnswerFourTimesAndDefaults();
    void countdownReadNonZeroUnlocks_data();
    void countdownReadNonZeroUnlocks();
    void secondAnswerNamingAnotherAddressRedirectsLaterRequests();
    void baudCodeSevenTakesRateFromRegister17_data();
    void baudCodeSevenTakesRateFromRegister17();
    void answerWithOtherByteCountIsCountedButNotDecoded();
    void exceptionOrForeignAnswerIsIgnoredAndSequenceGoesOn();
    void readButtonRestartsSequence();
    void ticksDueWhileReadWaitsRunOnceAfterwards();
    void acknowledgementDueWhileReadWaitsRunsAfterIt();
    void closingWhileReadWaitsSendsNothingMore();
    void destroyingWhileReadWaitsIsSafe();
    void realTimersRunSequenceWithoutModule();
};

// Queues all four answers and runs one timer 1 tick for each. After the fourth tick the timer
// stops with m_readStep at 3 and both counters at 4. Every decoded value must land in its edit,
// list, check box and mirror.
void SetDlgReadTest::fullSequenceFillsTheWindow()
{
    w.port->queueAnswer(answer(basicBlock()));
    w.port->queueAnswer(answer(commBlock()));
    w.port->queueAnswer(answer(channelWarnBlock()));
    w.port->queueAnswer(answer(limitBlock()));
    w.open();
    for (int i = 0; i < 4; ++i)
        QVERIFY(w.tick(1));

    // The four requests read 16 registers from 0, 16 from 16, 16 from 66 and 24 from 82. The first
    // is spelled out byte by byte to pin its CRC.
    QCOMPARE(w.port->written, (QList<QByteArray>{hex("01 03 00 00 00 10 44 06"), readRequestFrame(1, 16, 16),
                                                 readRequestFrame(1, 66, 16), readRequestFrame(1, 82, 24)}));
    QCOMPARE(w.port->lastReadMax, 80);
    QCOMPARE(velt::testing::testLine().counters().tx, 4u);
    QCOMPARE(velt::testing::testLine().counters().rx, 4u);
    QVERIFY(!w.dlg->timerRunning(1));
    QCOMPARE(w.dlg->m_readStep, 3);
    QCOMPARE(w.summary(), QStringLiteral("型号:ABC-7\r\n地址:1\r\n波特率:19200\r\n校验:偶\r\nTX:4\tRX:4\r\n完成"));

    // Pairs of edit id and expected text. For example, 1100 shows -50 from channelWarnBlock, 1068
    // shows -6 from limitBlock, and 1079 shows the countdown of 0.
    const std::pair<int, const char*> edits[] = {
        {1006, "300"},  {1084, "13"},   {1009, "14"},   {1043, "-900"}, {1044, "47"},  {1045, "3435"},
        {1082, "11"},   {1083, "12"},   {1085, "201"},  {1099, "215"},  {1100, "-50"}, {1055, "1000"},
        {1057, "100"},  {1067, "6000"}, {1068, "-6"},   {1079, "0"},
    };
    for (const auto& [id, text] : edits)
        QVERIFY2(w.edit(id)->text() == QString::fromUtf8(text), qPrintable(QString::number(id) + ": " + w.edit(id)->text()));
    QCOMPARE(w.list(1120)->currentIndex(), 1);
    QCOMPARE(w.list(1042)->currentIndex(), 2);
    QCOMPARE(w.list(1000)->currentText(), QStringLiteral("1"));
    QCOMPARE(w.list(1010)->currentText(), QStringLiteral("19200"));
    QCOMPARE(w.list(1040)->currentText(), QStringLiteral("偶校验"));
    QVERIFY(w.box(1041)->isChecked());
    QList<int> ticked;
    // Box 1041 is ticked by the communication word, so it is left out; only the boxes set from the
    // three masks are compared.
    for (auto* b : w.dlg->findChildren<QCheckBox*>())
        if (b->isChecked() && b->objectName() != QLatin1String("1041"))
            ticked << b->objectName().toInt();
    std::sort(ticked.begin(), ticked.end());
    QCOMPARE(ticked, (QList<int>{1001, 1002, 1003, 1029, 1030, 1032}));
    // Ticking boxes from the masks sends no coil write.
    QCOMPARE(w.port->written.size(), 4);

    // The mirrors are state shared outside the dialog. They receive the raw communication word,
    // the rate in hundreds and both temperatures. protectionState stays 0 because the countdown
    // read was 0.
    QCOMPARE(w.mirrors.commWord, uint32_t(0x0100 | 0x80 | 0x10 | 6));
    QCOMPARE(w.mirrors.baudHundreds, 192u);
    QCOMPARE(w.mirrors.warnTemperature, int16_t(300));
    QCOMPARE(w.mirrors.invalidTemperature, int16_t(-900));
    QCOMPARE(w.mirrors.tempAlarmMask, 0x0101u);
    QCOMPARE(w.mirrors.protectionState, 0);
}

// With no queued answers, each of the four ticks times out and the summary ends with "未应答" each
// time. The fields then show the window's defaults: 20000 and 4000 for the limits, 1 and 3 for the
// two delays, no list choice and no box ticked.
void SetDlgReadTest::noModuleShowsNoAnswerFourTimesAndDefaults()
{
    w.open();
    // Before the first tick every edit still shows 0; the defaults only appear once a tick has
    // run.
    QCOMPARE(w.edit(1055)->text(), QStringLiteral("0"));
    for (int i = 0; i < 4; ++i) {
        QVERIFY(w.tick(1));
        QVERIFY2(w.summary().endsWith(QStringLiteral("\r\n未应答")), qPrintable(w.summary()));
    }
    QCOMPARE(velt::testing::testLine().counters().timeouts, 4u);
    QCOMPARE(velt::testing::testLine().counters().tx, 4u);
    QVERIFY(!w.dlg->timerRunning(1));
    for (int id : {1055, 1059, 1061, 1063, 1065, 1067})
        QCOMPARE(w.edit(id)->text(), QStringLiteral("20000"));
    for (int id : {1057, 1060, 1062, 1064, 1066, 1068})
        QCOMPARE(w.edit(id)->text(), QStringLiteral("4000"));
    QCOMPARE(w.edit(1082)->text(), QStringLiteral("1"));
    QCOMPARE(w.edit(1083)->text(), QStringLiteral("3"));
    QCOMPARE(w.list(1120)->currentIndex(), -1);
    QCOMPARE(w.list(1042)->currentIndex(), -1);
    for (auto* b : w.dlg->findChildren<QCheckBox*>())
        QVERIFY(!b->isChecked());
}

// A non-zero countdown moves protectionState from 0 to 1. A zero countdown leaves 0 unchanged, and
// it also leaves 2 (an unlock already sent) unchanged.
void SetDlgReadTest::countdownReadNonZeroUnlocks_data()
{
    QTest::addColumn<int>("countdown");
    QTest::addColumn<int>("stateBefore");
    QTest::addColumn<int>("stateAfter");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("30 unlocks") << 30 << 0 << 1 << true;
    QTest::newRow("0 leaves locked") << 0 << 0 << 0 << false;
    QTest::newRow("0 leaves a sent unlock pending") << 0 << 2 << 2 << false;
}

void SetDlgReadTest::countdownReadNonZeroUnlocks()
{
    QFETCH(int, countdown);
    QFETCH(int, stateBefore);
    QFETCH(int, stateAfter);
    QFETCH(bool, enabled);
    w.mirrors.protectionState = stateBefore;
    w.port->queueAnswer(answer(basicBlock(static_cast<uint16_t>(countdown))));
    w.port->queueAnswer(answer(commBlock(0x0104, 96)));
    w.open();
    QVERIFY(w.tick(1));
    QCOMPARE(w.mirrors.protectionState, stateAfter);
    // The countdown is decoded at the first tick, but edit 1079 only picks it up when the second
    // tick shows the values.
    QCOMPARE(w.edit(1079)->text(), QStringLiteral("0")); // shown at the next show of values
    QVERIFY(w.tick(1));
    QCOMPARE(w.edit(1079)->text(), QString::number(countdown));
    // The buttons follow at the next countdown tick.
    QVERIFY(!w.button(1046)->isEnabled());
    // Timer 3 is the one-second countdown. Its tick enables write buttons 1046 and 1122 only when
    // unlocked, and shows the countdown one lower, e.g. 30 becomes 29.
    w.dlg->OnTimer(3);
    QCOMPARE(w.button(1046)->isEnabled(), enabled);
    QCOMPARE(w.button(1122)->isEnabled(), enabled);
    if (enabled)
        QCOMPARE(w.edit(1079)->text(), QString::number(countdown - 1));
}

// The address 5 from the second answer takes effect at once: the third request already goes to
// address 5. The read then waiting was started for address 1, and only the next read waits for
// address 5.
void SetDlgReadTest::secondAnswerNamingAnotherAddressRedirectsLaterRequests()
{
    w.port->queueAnswer(answer(basicBlock()));
    w.port->queueAnswer(answer(commBlock(0x0504, 96)));
    w.open();
    QVERIFY(w.tick(1));
    QVERIFY(w.tick(1));
    QCOMPARE(w.list(1000)->currentText(), QStringLiteral("5"));
    QCOMPARE(w.port->lastWritten(), readRequestFrame(5, 66, 16));
    QCOMPARE(w.port->lastReadAddress, uint8_t(1));
    QVERIFY(w.tick(1));
    QCOMPARE(w.port->lastReadAddress, uint8_t(5));
    QCOMPARE(w.port->lastWritten(), readRequestFrame(5, 82, 24));
}

// Baud code 7 takes the rate from register 17 in hundreds. 576 gives 57600 at index 7. 1152 gives
// 115200 at index 8, past the eight entries of list 1010, so the list shows nothing. 100 matches
// no rate, so index 2 (4800, as opened) stays.
void SetDlgReadTest::baudCodeSevenTakesRateFromRegister17_data()
{
    QTest::addColumn<int>("hundreds");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<QString>("listText");
    QTest::addColumn<QString>("baudLine");
    QTest::newRow("57600") << 576 << 7 << "57600" << "波特率:57600";
    QTest::newRow("115200 has no list entry") << 1152 << 8 << "" << "波特率:115200";
    QTest::newRow("unknown rate keeps the position") << 100 << 2 << "4800" << "波特率:4800";
}

void SetDlgReadTest::baudCodeSevenTakesRateFromRegister17()
{
    QFETCH(int, hundreds);
    QFETCH(int, baudIndex);
    QFETCH(QString, baudLine);
    w.port->queueAnswer(answer(basicBlock()));
    w.port->queueAnswer(answer(commBlock(0x0107, static_cast<uint16_t>(hundreds))));
    w.open(1, 2, 0);
    QVERIFY(w.tick(1));
    QVERIFY(w.tick(1));
    QCOMPARE(w.dlg->m_baudIndex, baudIndex);
    QTEST(w.list(1010)->currentText(), "listText");
    // The timer keeps the period it started with.
    QCOMPARE(w.dlg->timerPeriod(1), 350);
    w.dlg->refreshSummary(QString());
    QVERIFY2(w.summary().contains(baudLine + QStringLiteral("\r\n")), qPrintable(w.summary()));
}

// Registers 0 to 15 are answered with 15 words and registers 16 to 31 with 17. Both answers count
// as received but neither is decoded: model, protection state, communication word and relay list
// stay unchanged. The sequence still advances to step 2 and sends the third request.
void SetDlgReadTest::answerWithOtherByteCountIsCountedButNotDecoded()
{
    QList<uint16_t> shortBlock = basicBlock(30);
    shortBlock.removeLast(); // 15 registers, correct CRC
    w.port->queueAnswer(answer(shortBlock));
    QList<uint16_t> longComm = commBlock();
    longComm << 0; // 17 registers
    w.port->queueAnswer(answer(longComm));
    w.open();
    QVERIFY(w.tick(1));
    QVERIFY(w.tick(1));
    QCOMPARE(velt::testing::testLine().counters().rx, 2u);
    QCOMPARE(w.dlg->m_modelNumber, 0);
    QCOMPARE(w.mirrors.protectionState, 0);
    QCOMPARE(w.mirrors.commWord, 0u);
    QCOMPARE(w.list(1120)->currentIndex(), -1);
    QCOMPARE(w.dlg->m_readStep, 2);
    QCOMPARE(w.port->lastWritten(), readRequestFrame(1, 66, 16));
}

// An exception reply and an answer from address 9 count neither as received nor as timeouts.
// Nothing is decoded, yet the sequence still advances to step 2.
void SetDlgReadTest::exceptionOrForeignAnswerIsIgnoredAndSequenceGoesOn()
{
    w.port->queueAnswer(velt::testing::exceptionFrame(1, 3, 2));
    w.port->queueAnswer(answer(commBlock(), 9));
    w.open();
    QVERIFY(w.tick(1));
    QVERIFY(w.tick(1));
    QCOMPARE(velt::testing::testLine().counters().rx, 0u);
    QCOMPARE(velt::testing::testLine().counters().timeouts, 0u);
    QVERIFY(w.summary().endsWith(QStringLiteral("RX:0\r\n")));
    QCOMPARE(w.mirrors.commWord, 0u);
    QCOMPARE(w.dlg->m_readStep, 2);
}

// At 2400 (baud index 1) the read period is 500 ms. Clicking 1004 while a read waits drops that
// read, resends the first request, sets the step back to 0 and keeps the period. The answer queued
// afterwards then completes step 0.
void SetDlgReadTest::readButtonRestartsSequence()
{
    w.port->setHoldReads(true);
    w.open(1, 1, 0);
    w.dlg->OnTimer(1); // waits for the answer to registers 0..15
    QVERIFY(w.port->readPending());
    w.port->takeWritten();
    w.click(1004);
    // The waiting read belonged to the old sequence: abandoned, and the request goes out again.
    QVERIFY(!w.port->readPending());
    QCOMPARE(w.port->written, QList<QByteArray>{hex("01 03 00 00 00 10 44 06")});
    QCOMPARE(w.dlg->m_readStep, 0);
    QCOMPARE(w.dlg->timerPeriod(1), 500);
    w.port->setHoldReads(false);
    w.port->queueAnswer(answer(basicBlock(5)));
    QVERIFY(w.tick(1));
    QCOMPARE(w.dlg->m_modelNumber, 7);
    QCOMPARE(w.dlg->m_readStep, 1);
}

// Three timer 1 ticks during one waiting read start no extra reads; they collapse into a single
// tick run after the read ends. Releasing the two unanswered reads therefore gives exactly two
// reads, two timeouts and step 2.
void SetDlgReadTest::ticksDueWhileReadWaitsRunOnceAfterwards()
{
    w.port->setHoldReads(true);
    w.open();
    w.dlg->OnTimer(1);
    w.dlg->OnTimer(1);
    w.dlg->OnTimer(1);
    w.dlg->OnTimer(2); // not running: nothing to catch up
    QCOMPARE(w.port->readsStarted, 1);
    w.port->releaseRead();
    // The first tick finished (step 0 -> 1) and the one overdue tick started its read.
    QTRY_COMPARE(w.port->readsStarted, 2);
    QCOMPARE(w.dlg->m_readStep, 1);
    QVERIFY(w.port->readPending());
    w.port->releaseRead();
    QVERIFY(w.settle());
    QTest::qWait(50);
    QCOMPARE(w.port->readsStarted, 2);
    QCOMPARE(w.dlg->m_readStep, 2);
    QCOMPARE(velt::testing::testLine().counters().timeouts, 2u);
}

// Button 1046 starts timer 2 to await the echo of register 13 while a read waits. The
// acknowledgement tick waits as well, and once the read ends it starts its own read with limit 20
// rather than the sequence's 80. The echo then ends the write with "完成" and stops timer 2.
void SetDlgReadTest::acknowledgementDueWhileReadWaitsRunsAfterIt()
{
    w.port->setHoldReads(true);
    w.open();
    w.dlg->enableWriteControls(1);
    w.dlg->OnTimer(1);
    w.click(1046); // register 13 while the read sequence waits
    QVERIFY(w.dlg->timerRunning(2));
    w.dlg->OnTimer(2);
    QCOMPARE(w.port->readsStarted, 1);
    QCOMPARE(w.port->lastReadMax, 80);
    w.port->releaseRead();
    QTRY_COMPARE(w.port->readsStarted, 2);
    QCOMPARE(w.port->lastReadMax, 20);
    w.port->queueAnswer(echo(13, 0));
    w.port->releaseRead();
    QVERIFY(w.settle());
    QVERIFY(w.summary().endsWith(QStringLiteral("完成")));
    QVERIFY(!w.dlg->timerRunning(2));
}

// reject drops the waiting read and stops all three timers. Neither later timer calls nor the
// pending second half of the communication pair send anything, so the written frames and started
// reads stay at their counts.
void SetDlgReadTest::closingWhileReadWaitsSendsNothingMore()
{
    w.port->setHoldReads(true);
    w.open();
    w.dlg->enableWriteControls(1);
    w.click(1039); // communication pair: register 17 now, register 16 at the next acknowledgement
    w.dlg->OnTimer(1);
    QVERIFY(w.port->readPending());
    const int sent = w.port->written.size();
    w.dlg->reject();
    QVERIFY(!w.port->readPending());
    QVERIFY(!w.dlg->timerRunning(1));
    QVERIFY(!w.dlg->timerRunning(2));
    QVERIFY(!w.dlg->timerRunning(3));
    w.port->setHoldReads(false);
    w.dlg->OnTimer(1);
    w.dlg->OnTimer(2);
    w.dlg->OnTimer(3);
    QTest::qWait(50);
    QCOMPARE(w.port->written.size(), sent);
    QCOMPARE(w.port->readsStarted, 1);
}

// Destroying the dialog drops its waiting read. Releasing that read afterwards must not reach the
// dialog, so no timeout is counted.
void SetDlgReadTest::destroyingWhileReadWaitsIsSafe()
{
    w.port->setHoldReads(true);
    w.open();
    w.dlg->OnTimer(1);
    QVERIFY(w.port->readPending());
    w.dlg.reset();
    QVERIFY(!w.port->readPending());
    w.port->releaseRead();
    QTest::qWait(50);
    QCOMPARE(velt::testing::testLine().counters().timeouts, 0u);
}

// Runs the dialog on real Qt timers with no module attached.
void SetDlgReadTest::realTimersRunSequenceWithoutModule()
{
    SetDlg dlg(velt::testing::testLine(), w.mirrors);
    dlg.show();
    // Four silent reads of up to a second each, whatever the machine's load.
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.timerRunning(1), 20000);
    QCOMPARE(velt::testing::testLine().counters().tx, 4u);
    QCOMPARE(velt::testing::testLine().counters().timeouts, 4u);
    // Control 1053 holds the summary. After the four timeouts only timer 3 keeps running, for the
    // countdown.
    QVERIFY(velt::windows::controlText(velt::windows::control(&dlg, 1053)).endsWith(QStringLiteral("未应答")));
    QVERIFY(dlg.timerRunning(3));
    dlg.reject();
}

QTEST_MAIN(SetDlgReadTest)
#include "tst_setdlg_read.moc"
