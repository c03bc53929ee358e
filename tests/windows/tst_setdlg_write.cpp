// The settings window's write commands, their acknowledgement, the chained pairs, the coil
// boxes and the parameter-protection countdown.
#include "tests/windows/setdlgfixture.h"
#include "tests/support/testline.h"

#include <QSet>

using namespace settingstest;
using velt::testing::hex;

// Each test function and each data row gets a freshly started Window fixture through init and
// cleanup, so written frames, messages and mirror values never carry over from one row to the
// next.
class SetDlgWriteTest : public QObject {
    Q_OBJECT
    Window w;

    // An open window whose write buttons are usable, with the opening's read request cleared.
    void openUnlocked()
    {
        // Opening the window queues its own read request, and every later check on port->written
        // assumes that request has already been removed.
        w.open();
        // Buttons are usable at once here, without waiting for a countdown tick of timer 3.
        w.dlg->enableWriteControls(1);
        // After takeWritten, written is empty, so each test compares only the frames its own
        // clicks produce.
        w.port->takeWritten();
    }

private slots:
    // Qt Test calls init before every data row as well as before every function, so a row always
    // starts from a stopped and restarted fixture.
    void init() { w.start(); }
    void cleanup() { w.stop(); }

    void eachButtonWritesItsRegister_data();
    void eachButtonWritesItsRegister();
    void listButtonsWriteSelectedEntry_data();
    void listButtonsWriteSelectedEntry();
    void listButtonWithoutSelectionSendsNothing_data();
    void listButtonWithoutSelectionSendsNothing();
    void maskButtonsCollectBoxesInChannelOrder_data();
    void maskButtonsCollectBoxesInChannelOrder();
    void valueOutsideRegisterRangeIsRefused_data();
    void valueOutsideRegisterRangeIsRefused();
    void valuesAtRegisterLimitsGoOutWhole_data();
    void valuesAtRegisterLimitsGoOutWhole();
    void textThatIsNoNumberSendsNothing();
    void communicationWritesRateThenWord_data();
    void communicationWritesRateThenWord();
    void communicationWithoutRateSelectionKeepsOldWord();
    void communicationWithUnselectedAddressOrParitySendsNothing_data();
    void communicationWithUnselectedAddressOrParitySendsNothing();
    void factoryDefaultsSendBothGuardsEvenWithoutAnswer();
    void acknowledgementReportsWhatCameBack_data();
    void acknowledgementReportsWhatCameBack();
    void secondWriteWhileAcknowledgementWaitsIsConfirmedByItsOwnEcho();
    void inputTypeBoxesSwitchCoilsAtOnce_data();
    void inputTypeBoxesSwitchCoilsAtOnce();
    void firstInputTypeBoxHasNoCoil();
    void countdownEnablesAndDisablesExactlyTheWriteControls();
    void countdownStandsStillUnlessUnlocked_data();
    void countdownStandsStillUnlessUnlocked();
    void reopenedWhileUnlockedStartsDisabledUntilFirstTick_data();
    void reopenedWhileUnlockedStartsDisabledUntilFirstTick();
    void countdownKeepsBadEntryAndStaysQuiet();
};

// Each row gives the button, the edit it reads from, the typed text, the target register and the
// 16-bit value expected in the frame. Negative text is expected as its two's complement, for
// example -1000 gives 65536 - 1000 = 0xFC18.
void SetDlgWriteTest::eachButtonWritesItsRegister_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("editId");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");

    QTest::newRow("1046 warning temperature") << 1046 << 1006 << "250" << 13 << 250;
    QTest::newRow("1101 on delay") << 1101 << 1084 << "5" << 10 << 5;
    QTest::newRow("1047 off delay") << 1047 << 1009 << "65535" << 14 << 0xFFFF;
    QTest::newRow("1049 invalid temperature") << 1049 << 1043 << "-1000" << 18 << 0xFC18;
    QTest::newRow("1050 NTC K") << 1050 << 1044 << "10" << 19 << 10;
    QTest::newRow("1051 NTC B") << 1051 << 1045 << "3950" << 20 << 3950;
    QTest::newRow("1005 out of range delay") << 1005 << 1082 << "7" << 7 << 7;
    QTest::newRow("1081 back to normal delay") << 1081 << 1083 << "8" << 8 << 8;
    QTest::newRow("1080 protection countdown") << 1080 << 1079 << "120" << 1 << 120;
    // The sixteen channel warnings are laid out in steps of one. For n = 3 the button is 1104 and
    // the edit is 1087, the text "-30" goes to register 68, and the value is 0x10000 - 30 =
    // 0xFFE2.
    for (int n = 1; n <= 16; ++n)
        QTest::addRow("%d channel %d warning", 1101 + n, n) << 1101 + n << 1084 + n << QString::number(-n * 10) << 65 + n
                                                            << (0x10000 - n * 10);
    // The analog edit and button ids do not follow one step, so the tables list them. Channel c
    // writes its upper limit to register 80 + 3c and its lower limit to 81 + 3c, which gives 83
    // and 84 for channel 1 and 98 and 99 for channel 6.
    const int upperEdit[] = {1055, 1059, 1061, 1063, 1065, 1067};
    const int lowerEdit[] = {1057, 1060, 1062, 1064, 1066, 1068};
    const int upperButton[] = {1056, 1069, 1071, 1073, 1075, 1077};
    const int lowerButton[] = {1058, 1070, 1072, 1074, 1076, 1078};
    for (int c = 1; c <= 6; ++c) {
        QTest::addRow("%d channel %d upper", upperButton[c - 1], c)
            << upperButton[c - 1] << upperEdit[c - 1] << QString::number(20000 + c) << 80 + 3 * c << 20000 + c;
        QTest::addRow("%d channel %d lower", lowerButton[c - 1], c)
            << lowerButton[c - 1] << lowerEdit[c - 1] << QString::number(4000 + c) << 81 + 3 * c << 4000 + c;
    }
}

void SetDlgWriteTest::eachButtonWritesItsRegister()
{
    QFETCH(int, button);
    QFETCH(int, editId);
    QFETCH(QString, text);
    QFETCH(int, reg);
    QFETCH(int, value);
    openUnlocked();
    w.type(editId, text);
    w.click(button);
    // Exactly one frame goes out, and m_chainedWrite stays 0 because a plain button starts no
    // follow-up write.
    QCOMPARE(w.port->written, QList<QByteArray>{writeFrame(uint16_t(reg), uint16_t(value))});
    QCOMPARE(w.dlg->m_chainedWrite, 0);
    // The write starts timer 2, which waits for the acknowledgement, with a 300 ms period.
    QCOMPARE(w.dlg->timerPeriod(2), 300);
    // Only the countdown button 1080 moves protectionState to 2 when the write is sent. Every
    // other button leaves it at 0.
    QCOMPARE(w.mirrors.protectionState, button == 1080 ? 2 : 0);
    QVERIFY(w.messages.isEmpty());

    // A matching echo is queued first, so the next timer 2 tick reads it, reports "完成" on the
    // summary's last line and stops the timer.
    w.port->queueAnswer(echo(uint16_t(reg), uint16_t(value)));
    QVERIFY(w.tick(2));
    QVERIFY2(w.summary().endsWith(QStringLiteral("\r\n完成")), qPrintable(w.summary()));
    // The acknowledgement read is recorded on the port with a size limit of 20.
    QCOMPARE(w.port->lastReadMax, 20);
    QVERIFY(!w.dlg->timerRunning(2));
}

void SetDlgWriteTest::listButtonsWriteSelectedEntry_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("listId");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("reg");
    // The index is written as the value itself. Index 0 must still go out as a real selection and
    // not count as nothing selected.
    QTest::newRow("1048 alarm mode 5") << 1048 << 1042 << 5 << 15;
    QTest::newRow("1048 alarm mode 0") << 1048 << 1042 << 0 << 15;
    QTest::newRow("1121 relay function 2") << 1121 << 1120 << 2 << 6;
}

void SetDlgWriteTest::listButtonsWriteSelectedEntry()
{
    QFETCH(int, button);
    QFETCH(int, listId);
    QFETCH(int, index);
    QFETCH(int, reg);
    openUnlocked();
    // The mirrors are preset to 1, which differs from every index in the rows, so any update made
    // by the write would show in the last two checks.
    w.mirrors.tempAlarmMode = 1;
    w.mirrors.relayFunction = 1;
    w.list(listId)->setCurrentIndex(index);
    w.click(button);
    QCOMPARE(w.port->written, QList<QByteArray>{writeFrame(uint16_t(reg), uint16_t(index))});
    // Writing leaves the mirrors as the last read left them.
    QCOMPARE(w.mirrors.tempAlarmMode, 1u);
    QCOMPARE(w.mirrors.relayFunction, 1u);
}

void SetDlgWriteTest::listButtonWithoutSelectionSendsNothing_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("1048 alarm mode") << 1048;
    QTest::newRow("1121 relay function") << 1121;
}

// This relies on the lists having no current entry after openUnlocked. The click then shows one
// message, sends no frame and leaves timer 2 stopped.
void SetDlgWriteTest::listButtonWithoutSelectionSendsNothing()
{
    QFETCH(int, button);
    openUnlocked();
    w.click(button);
    QVERIFY(w.port->written.isEmpty());
    QVERIFY(!w.dlg->timerRunning(2));
    QCOMPARE(w.messages.size(), 1);
}

// Boxes map to bits by channel, not by id. For temperature, 1001 is bit 0, 1011 to 1017 are bits 1
// to 7, 1002 is bit 8 and 1018 to 1024 are bits 9 to 15. So channels 2 and 16 give 0x0002 | 0x8000
// = 0x8002.
void SetDlgWriteTest::maskButtonsCollectBoxesInChannelOrder_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("mask");
    QTest::newRow("temperature: only channel 9") << 1052 << QList<int>{1002} << 12 << 0x0100;
    QTest::newRow("temperature: channels 2 and 16") << 1052 << QList<int>{1011, 1024} << 12 << 0x8002;
    QTest::newRow("temperature: none") << 1052 << QList<int>{} << 12 << 0x0000;
    QTest::newRow("temperature: all") << 1052
                                      << QList<int>{1001, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1002, 1018, 1019,
                                                    1020, 1021, 1022, 1023, 1024}
                                      << 12 << 0xFFFF;
    // Analog alarm boxes are 1003 for channel 1 and then 1025 to 1029. Input mode boxes run 1030
    // to 1035. So channels 1 and 6 give 0x01 | 0x20 = 0x21.
    QTest::newRow("analog alarm: channels 1 and 6") << 1118 << QList<int>{1003, 1029} << 11 << 0x21;
    QTest::newRow("analog alarm: channel 2") << 1118 << QList<int>{1025} << 11 << 0x02;
    QTest::newRow("input mode: channels 1 and 4") << 1122 << QList<int>{1030, 1033} << 5 << 0x09;
    QTest::newRow("input mode: channel 6") << 1122 << QList<int>{1035} << 5 << 0x20;
}

void SetDlgWriteTest::maskButtonsCollectBoxesInChannelOrder()
{
    QFETCH(int, button);
    QFETCH(QList<int>, ticked);
    QFETCH(int, reg);
    QFETCH(int, mask);
    openUnlocked();
    // Starting every mask mirror at 0x5555 shows that a mask write replaces the mirror instead of
    // merging into it. The "none" row must end at 0, not 0x5555.
    w.mirrors.tempAlarmMask = w.mirrors.analogAlarmMask = w.mirrors.analogInputModeMask = 0x5555;
    for (int id : ticked)
        w.box(id)->setChecked(true);
    w.click(button);
    QCOMPARE(w.port->written, QList<QByteArray>{writeFrame(uint16_t(reg), uint16_t(mask))});
    // Register 12 selects the temperature mirror and register 11 the analog alarm mirror. Anything
    // else selects input mode. Unlike the list buttons, mask buttons update their mirror when they
    // send.
    const uint32_t mirror = reg == 12 ? w.mirrors.tempAlarmMask : reg == 11 ? w.mirrors.analogAlarmMask : w.mirrors.analogInputModeMask;
    QCOMPARE(mirror, uint32_t(mask));
}

// Each row names the range the message must quote: 0 to 65535 for unsigned registers, -32768 to
// 32767 for signed ones, and 0 to 32767 for analog limits. The 20-digit row overflows any integer
// type, yet it is expected to be reported as out of range, not as text that is no number.
void SetDlgWriteTest::valueOutsideRegisterRangeIsRefused_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("editId");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("range");
    QTest::newRow("unsigned above 65535") << 1101 << 1084 << "70000" << "0 和 65535";
    QTest::newRow("unsigned negative") << 1050 << 1044 << "-1" << "0 和 65535";
    QTest::newRow("signed above 32767") << 1046 << 1006 << "32768" << "-32768 和 32767";
    QTest::newRow("signed below -32768") << 1049 << 1043 << "-32769" << "-32768 和 32767";
    QTest::newRow("analog limit negative") << 1058 << 1057 << "-1" << "0 和 32767";
    QTest::newRow("analog limit above 32767") << 1077 << 1067 << "32768" << "0 和 32767";
    QTest::newRow("countdown above 65535") << 1080 << 1079 << "70000" << "0 和 65535";
    QTest::newRow("countdown negative") << 1080 << 1079 << "-5" << "0 和 65535";
    QTest::newRow("huge number") << 1051 << 1045 << "99999999999999999999" << "0 和 65535";
}

void SetDlgWriteTest::valueOutsideRegisterRangeIsRefused()
{
    QFETCH(int, button);
    QFETCH(int, editId);
    QFETCH(QString, text);
    QFETCH(QString, range);
    openUnlocked();
    // The dialog is made the active window before the focus check at the end of the function.
    QApplication::setActiveWindow(w.dlg.get());
    w.type(editId, text);
    w.click(button);
    QVERIFY(w.port->written.isEmpty());
    QVERIFY(!w.dlg->timerRunning(2));
    // A refused countdown value must not move protectionState to 2, unlike an accepted one.
    QCOMPARE(w.mirrors.protectionState, 0);
    QCOMPARE(w.messages.size(), 1);
    QVERIFY2(w.messages[0].contains(range), qPrintable(w.messages[0]));
    // After the refusal, focus goes back to the offending edit with its whole text selected, so
    // the next keystroke replaces it.
    QCOMPARE(w.dlg->focusWidget(), w.widget(editId));
    QCOMPARE(w.edit(editId)->selectedText(), text);
}

// Values exactly at a register's limits are accepted and sent unchanged in 16 bits. For example,
// -32768 becomes 0x8000 and 65535 becomes 0xFFFF.
void SetDlgWriteTest::valuesAtRegisterLimitsGoOutWhole_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("editId");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::newRow("-1000 in a signed register") << 1049 << 1043 << "-1000" << 18 << 0xFC18;
    QTest::newRow("-32768") << 1046 << 1006 << "-32768" << 13 << 0x8000;
    QTest::newRow("analog limit 0") << 1056 << 1055 << "0" << 83 << 0;
    QTest::newRow("analog limit 32767") << 1058 << 1057 << "32767" << 84 << 0x7FFF;
    QTest::newRow("32767") << 1117 << 1100 << "32767" << 81 << 0x7FFF;
    QTest::newRow("countdown 65535") << 1080 << 1079 << "65535" << 1 << 0xFFFF;
    QTest::newRow("unsigned 0") << 1047 << 1009 << "0" << 14 << 0;
}

void SetDlgWriteTest::valuesAtRegisterLimitsGoOutWhole()
{
    QFETCH(int, button);
    QFETCH(int, editId);
    QFETCH(QString, text);
    QFETCH(int, reg);
    QFETCH(int, value);
    openUnlocked();
    w.type(editId, text);
    w.click(button);
    QCOMPARE(w.port->written, QList<QByteArray>{writeFrame(uint16_t(reg), uint16_t(value))});
    QVERIFY(w.messages.isEmpty());
}

void SetDlgWriteTest::textThatIsNoNumberSendsNothing()
{
    // A valid write from the same button and edit comes first, which shows the button itself
    // works. The empty result that follows is therefore caused by the text alone.
    openUnlocked();
    w.type(1045, QStringLiteral("3950"));
    w.click(1051);
    w.port->takeWritten();
    w.type(1045, QStringLiteral("abc"));
    w.click(1051);
    // The message names the field and asks for a positive integer, which differs from the range
    // message used for numbers that do not fit.
    QCOMPARE(w.messages, QStringList{QStringLiteral("NTC电阻 B值：\n请输入一个正整数。")});
    QVERIFY(w.port->written.isEmpty());
}

// The address list is zero-based, so address 247 is index 246. The baud index decides the value in
// hundreds: 0 is 12, 3 is 96, 6 is 384 and 7 is 576. The word's high byte is the address, for
// example 247 * 256, with the parity and restart bits ORed in.
void SetDlgWriteTest::communicationWritesRateThenWord_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<int>("hundreds");
    QTest::addColumn<int>("word");
    QTest::newRow("1, 9600, none") << 1 << 3 << 0 << false << 96 << 0x0104;
    QTest::newRow("247, 57600, none") << 247 << 7 << 0 << false << 576 << 247 * 256 + 7;
    QTest::newRow("1, 9600, odd, restart") << 1 << 3 << 1 << true << 96 << (0x0104 | velt::link::commbits::ParityOdd | velt::link::commbits::RestartWrite);
    QTest::newRow("5, 1200, even") << 5 << 0 << 2 << false << 12 << (0x0501 | velt::link::commbits::ParityEven);
    QTest::newRow("2, 38400, none") << 2 << 6 << 0 << false << 384 << 0x0207;
}

void SetDlgWriteTest::communicationWritesRateThenWord()
{
    QFETCH(int, address);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(bool, restart);
    QFETCH(int, hundreds);
    QFETCH(int, word);
    openUnlocked();
    w.list(1000)->setCurrentIndex(address - 1);
    w.list(1010)->setCurrentIndex(baud);
    w.list(1040)->setCurrentIndex(parity);
    w.box(1041)->setChecked(restart);
    w.click(1039);
    // The rate goes out first, alone, to register 17. m_chainedWrite = 2 marks that the word to
    // register 16 is still owed.
    QCOMPARE(w.port->takeWritten(), QList<QByteArray>{writeFrame(17, uint16_t(hundreds))});
    QCOMPARE(w.dlg->m_chainedWrite, 2);
    // The mirrors and the dialog's baud and parity indexes take the new settings when the rate is
    // sent, before any answer arrives.
    QCOMPARE(w.mirrors.commWord, uint32_t(word));
    QCOMPARE(w.mirrors.baudHundreds, uint32_t(hundreds));
    QCOMPARE(w.dlg->m_baudIndex, baud);
    QCOMPARE(w.dlg->m_parityIndex, parity);
    QCOMPARE(w.dlg->m_moduleAddress, 1); // the window keeps talking to the old address

    // No answer to the rate: the word goes out all the same.
    QVERIFY(w.tick(2));
    // The missing answer to the rate is reported as "未应答", but the same tick still sends the word,
    // clears the chain and keeps timer 2 running for the word's echo.
    QVERIFY(w.summary().endsWith(QStringLiteral("未应答")));
    QCOMPARE(w.port->takeWritten(), QList<QByteArray>{writeFrame(16, uint16_t(word))});
    QCOMPARE(w.dlg->m_chainedWrite, 0);
    QVERIFY(w.dlg->timerRunning(2));

    w.port->queueAnswer(echo(16, uint16_t(word)));
    QVERIFY(w.tick(2));
    QVERIFY(w.summary().endsWith(QStringLiteral("完成")));
    QVERIFY(!w.dlg->timerRunning(2));
    // Once the word's echo is confirmed, nothing further is sent and the chain is finished.
    QVERIFY(w.port->written.isEmpty());
}

void SetDlgWriteTest::communicationWithoutRateSelectionKeepsOldWord()
{
    // With no rate selected, the rate register receives the mirrored 1152 again. The address
    // selection of index 9 does not reach the word: the old 0x0307 goes out with only the parity
    // and restart bits added.
    openUnlocked();
    w.mirrors.commWord = 0x0307;
    w.mirrors.baudHundreds = 1152;
    w.list(1000)->setCurrentIndex(9);
    w.list(1010)->setCurrentIndex(-1);
    w.list(1040)->setCurrentIndex(1);
    w.box(1041)->setChecked(true);
    w.click(1039);
    QCOMPARE(w.port->takeWritten(), QList<QByteArray>{writeFrame(17, 1152)});
    QVERIFY(w.tick(2));
    QCOMPARE(w.port->takeWritten(),
             QList<QByteArray>{writeFrame(16, 0x0307 | velt::link::commbits::ParityOdd | velt::link::commbits::RestartWrite)});
    // m_baudIndex takes the unselected -1. A refresh with an empty status then shows the rate as
    // unknown ("波特率:未知").
    QCOMPARE(w.dlg->m_baudIndex, -1);
    w.dlg->refreshSummary(QString());
    QVERIFY(w.summary().contains(QStringLiteral("波特率:未知\r\n")));
}

void SetDlgWriteTest::communicationWithUnselectedAddressOrParitySendsNothing_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("parity");
    QTest::newRow("no address") << -1 << 0;
    QTest::newRow("no parity") << 4 << -1;
}

// A missing address or parity selection stops the pair before either frame goes out. One message
// appears, timer 2 stays stopped and the mirrored word is left at 0x0104.
void SetDlgWriteTest::communicationWithUnselectedAddressOrParitySendsNothing()
{
    QFETCH(int, address);
    QFETCH(int, parity);
    openUnlocked();
    w.mirrors.commWord = 0x0104;
    w.list(1000)->setCurrentIndex(address);
    w.list(1010)->setCurrentIndex(3);
    w.list(1040)->setCurrentIndex(parity);
    w.click(1039);
    QCOMPARE(w.messages, QStringList{QStringLiteral("请先在列表中选择一项。")});
    QVERIFY(w.port->written.isEmpty());
    QVERIFY(!w.dlg->timerRunning(2));
    QCOMPARE(w.mirrors.commWord, 0x0104u);
}

void SetDlgWriteTest::factoryDefaultsSendBothGuardsEvenWithoutAnswer()
{
    openUnlocked();
    w.type(1006, QStringLiteral("77")); // taken, not used
    // The factory-defaults button writes the first guard value to register 0 and sets
    // m_chainedWrite to 3, so the second guard follows on the next timer 2 tick.
    w.click(1119);
    QCOMPARE(w.port->takeWritten(), QList<QByteArray>{writeFrame(0, velt::link::kFactoryGuardFirst)});
    QCOMPARE(w.dlg->m_chainedWrite, 3);
    // The text typed in edit 1006 is still parsed into m_warnTemperature when this button is
    // pressed.
    QCOMPARE(w.dlg->m_warnTemperature, int16_t(77));
    // As with the communication pair, an unanswered first guard does not stop the second one from
    // going out.
    QVERIFY(w.tick(2));
    QVERIFY(w.summary().endsWith(QStringLiteral("未应答")));
    QCOMPARE(w.port->takeWritten(), QList<QByteArray>{writeFrame(0, velt::link::kFactoryGuardSecond)});
    w.port->queueAnswer(echo(0, velt::link::kFactoryGuardSecond));
    QVERIFY(w.tick(2));
    QVERIFY(w.summary().endsWith(QStringLiteral("完成")));
    QVERIFY(!w.dlg->timerRunning(2));
    // The two guards differ, so the two frame comparisons above really tell the first write from
    // the second.
    QVERIFY(velt::link::kFactoryGuardFirst != velt::link::kFactoryGuardSecond);
}

void SetDlgWriteTest::acknowledgementReportsWhatCameBack_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("received");
    QTest::addColumn<int>("timeouts");
    // own is the echo that matches the countdown write made in the test, register 1 with value 60.
    const QByteArray own = echo(1, 60);
    QByteArray badCrc = own;
    // Flipping the low bit of byte 7 breaks the frame's CRC and nothing else.
    badCrc[7] = char(badCrc[7] ^ 0x01);

    // The state column is protectionState afterwards: 1 on its own echo, 0 with no answer, 2 on
    // any failure. Received is how many frames the line counts as received. It is 1 only for
    // well-formed echoes from address 1, even when they echo the wrong register or value.
    QTest::newRow("its own echo") << own << "完成" << 1 << 1 << 0;
    QTest::newRow("no answer") << QByteArray() << "未应答" << 0 << 0 << 1;
    QTest::newRow("echo of another register") << echo(13, 60) << "失败" << 2 << 1 << 0;
    QTest::newRow("echo of another value") << echo(1, 61) << "失败" << 2 << 1 << 0;
    QTest::newRow("echo from another address") << echo(1, 60, 2) << "失败" << 2 << 0 << 0;
    QTest::newRow("echo with a bad CRC") << badCrc << "失败" << 2 << 0 << 0;
    // An exception answer is reported with its code, here "异常02", instead of a plain failure.
    QTest::newRow("exception answer") << velt::testing::exceptionFrame(1, 6, 2) << "异常02" << 2 << 0 << 0;
    QTest::newRow("garbage") << hex("01 06 00") << "失败" << 2 << 0 << 0;
    // A coil echo in front of the expected echo is passed over. The write still completes, and
    // only one frame is counted as received.
    QTest::newRow("coil echo before its own echo")
        << velt::testing::coilEchoFrame(1, 59, true) + own << "完成" << 1 << 1 << 0;
}

void SetDlgWriteTest::acknowledgementReportsWhatCameBack()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, status);
    QFETCH(int, state);
    QFETCH(int, received);
    QFETCH(int, timeouts);
    openUnlocked();
    // An earlier write was confirmed: its "完成" must not stand for the next one.
    w.click(1047);
    w.port->queueAnswer(echo(14, 0));
    QVERIFY(w.tick(2));
    QVERIFY(w.summary().endsWith(QStringLiteral("完成")));

    // The rx baseline is read after the first echo so that only the reply under test is counted.
    // The timeouts count is compared as a total, because the first write was answered.
    const uint32_t rx = velt::testing::testLine().counters().rx;
    w.type(1079, QStringLiteral("60"));
    w.click(1080);
    // protectionState becomes 2 as soon as the countdown write is sent, before any reply.
    QCOMPARE(w.mirrors.protectionState, 2);
    w.port->queueAnswer(reply);
    QVERIFY(w.tick(2));
    QVERIFY2(w.summary().endsWith(QStringLiteral("\r\n") + status), qPrintable(w.summary()));
    QCOMPARE(w.mirrors.protectionState, state);
    QCOMPARE(velt::testing::testLine().counters().rx, rx + uint32_t(received));
    QCOMPARE(velt::testing::testLine().counters().timeouts, uint32_t(timeouts));
    QVERIFY(!w.dlg->timerRunning(2));
    // The write buttons follow the state only through the countdown.
    QVERIFY(w.button(1046)->isEnabled());
}

void SetDlgWriteTest::secondWriteWhileAcknowledgementWaitsIsConfirmedByItsOwnEcho()
{
    openUnlocked();
    // With reads held, the timer 2 tick below leaves its read waiting on the port instead of
    // completing it.
    w.port->setHoldReads(true);
    // With the default selections, the pair starts by writing 96 to register 17.
    w.click(1039); // pair: register 17, then 16
    w.dlg->OnTimer(2);
    QVERIFY(w.port->readPending());
    w.type(1045, QStringLiteral("3435"));
    // The second write drops the waiting read and the chain. Register 16 is never written, as the
    // final frame list shows.
    w.click(1051); // replaces the pending pair; its waiting read is abandoned
    QVERIFY(!w.port->readPending());
    QCOMPARE(w.dlg->m_chainedWrite, 0);
    w.port->setHoldReads(false);
    // The stale echo of register 17 arrives first. It must be skipped, and the echo of register 20
    // alone confirms the new write.
    w.port->queueAnswer(echo(17, 96) + echo(20, 3435));
    QVERIFY(w.tick(2));
    QVERIFY(w.summary().endsWith(QStringLiteral("完成")));
    QVERIFY(!w.dlg->timerRunning(2));
    QCOMPARE(w.port->written, (QList<QByteArray>{writeFrame(17, 96), writeFrame(20, 3435)}));
}

void SetDlgWriteTest::inputTypeBoxesSwitchCoilsAtOnce_data()
{
    QTest::addColumn<int>("boxId");
    QTest::addColumn<int>("coil");
    // Boxes 1031 to 1035 switch coils 57 to 61 in order. For example, box 1033 gives 1033 - 1031 +
    // 57 = 59.
    for (int box = 1031; box <= 1035; ++box)
        QTest::addRow("%d", box) << box << box - 1031 + 57;
}

void SetDlgWriteTest::inputTypeBoxesSwitchCoilsAtOnce()
{
    QFETCH(int, boxId);
    QFETCH(int, coil);
    w.open(); // locked: the coil boxes work in any protection state
    w.port->takeWritten();
    // If a coil click parsed the value edits, "abc" would raise a message. The empty message list
    // shows it does not.
    w.type(1006, QStringLiteral("abc")); // no take of values
    w.click(boxId);
    w.click(boxId);
    // Each click writes its coil at once, first on and then off, without starting timer 2 and
    // without touching the input mode mask mirror.
    QCOMPARE(w.port->written, (QList<QByteArray>{velt::testing::writeCoilFrame(1, uint16_t(coil), true),
                                                 velt::testing::writeCoilFrame(1, uint16_t(coil), false)}));
    QVERIFY(!w.dlg->timerRunning(2));
    QVERIFY(w.messages.isEmpty());
    QCOMPARE(w.mirrors.analogInputModeMask, 0u);
    // Three sends are counted: the opening's request and the two coil writes.
    QCOMPARE(velt::testing::testLine().counters().tx, 3u);
}

void SetDlgWriteTest::firstInputTypeBoxHasNoCoil()
{
    w.open();
    w.port->takeWritten();
    // Box 1030 still toggles, but channel 1 has no coil, so no frame is written.
    w.click(1030);
    QVERIFY(w.box(1030)->isChecked());
    QVERIFY(w.port->written.isEmpty());
}

void SetDlgWriteTest::countdownEnablesAndDisablesExactlyTheWriteControls()
{
    w.open();
    w.port->takeWritten();
    const auto& ids = SetDlg::writeControlIds();
    const QSet<int> writeSet(ids.begin(), ids.end());
    // Every direct child whose object name parses as an integer is checked. Write controls must
    // match the expected state, and every other numbered control must stay enabled.
    auto checkEnabled = [&](bool writeEnabled) {
        for (QWidget* c : w.dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            bool ok = false;
            const int id = c->objectName().toInt(&ok);
            if (ok && c->isEnabled() != (writeSet.contains(id) ? writeEnabled : true))
                return false;
        }
        return true;
    };

    w.type(1079, QStringLiteral("2"));
    w.click(1080);
    // A countdown of 2 is written to register 1, and protectionState becomes 2 while the
    // acknowledgement is awaited.
    QCOMPARE(w.port->takeWritten(), QList<QByteArray>{writeFrame(1, 2)});
    QCOMPARE(w.mirrors.protectionState, 2);
    w.dlg->OnTimer(3); // state 2: the count stands still
    QCOMPARE(w.edit(1079)->text(), QStringLiteral("2"));
    w.port->queueAnswer(echo(1, 2));
    QVERIFY(w.tick(2));
    QCOMPARE(w.mirrors.protectionState, 1);
    QVERIFY(checkEnabled(false)); // the buttons follow at the next countdown tick

    // Each countdown tick lowers the count by one. With the state at 1, the write controls become
    // enabled on this tick.
    w.dlg->OnTimer(3);
    QCOMPARE(w.edit(1079)->text(), QStringLiteral("1"));
    QCOMPARE(w.mirrors.protectionState, 1);
    QVERIFY(checkEnabled(true));

    // When the count reaches 0, protectionState returns to 0 and the write controls are disabled
    // again. The countdown itself sends no frames.
    w.dlg->OnTimer(3);
    QCOMPARE(w.edit(1079)->text(), QStringLiteral("0"));
    QCOMPARE(w.mirrors.protectionState, 0);
    QVERIFY(checkEnabled(false));
    QVERIFY(w.port->written.isEmpty());
}

void SetDlgWriteTest::countdownStandsStillUnlessUnlocked_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("locked") << 0;
    QTest::newRow("unlock write sent") << 2;
}

// In both state 0 and state 2, a countdown tick leaves the typed count and the state unchanged,
// and the write buttons stay disabled.
void SetDlgWriteTest::countdownStandsStillUnlessUnlocked()
{
    QFETCH(int, state);
    w.open();
    w.mirrors.protectionState = state;
    w.type(1079, QStringLiteral("9"));
    w.dlg->OnTimer(3);
    QCOMPARE(w.edit(1079)->text(), QStringLiteral("9"));
    QCOMPARE(w.mirrors.protectionState, state);
    QVERIFY(!w.button(1046)->isEnabled());
}

void SetDlgWriteTest::reopenedWhileUnlockedStartsDisabledUntilFirstTick_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("enabled");
    // One tick lowers the typed count by one. A count that reaches 0, or is already 0, drops the
    // state to 0 and leaves the buttons disabled. Anything above 0 keeps state 1 and enables them.
    QTest::newRow("count typed before the tick") << "5" << "4" << 1 << true;
    QTest::newRow("count still 0") << "0" << "0" << 0 << false;
    QTest::newRow("count 1 runs out at once") << "1" << "0" << 0 << false;
}

void SetDlgWriteTest::reopenedWhileUnlockedStartsDisabledUntilFirstTick()
{
    QFETCH(QString, typed);
    QFETCH(int, state);
    QFETCH(bool, enabled);
    w.mirrors.protectionState = 1;
    w.open();
    // Even though the mirrored state is already 1, opening starts with the write buttons disabled.
    QVERIFY(!w.button(1052)->isEnabled());
    w.type(1079, typed);
    w.dlg->OnTimer(3);
    // QTEST reads the "shown" column directly, so that column needs no QFETCH.
    QTEST(w.edit(1079)->text(), "shown");
    QCOMPARE(w.mirrors.protectionState, state);
    QCOMPARE(w.button(1052)->isEnabled(), enabled);
}

void SetDlgWriteTest::countdownKeepsBadEntryAndStaysQuiet()
{
    w.mirrors.protectionState = 1;
    w.open();
    w.type(1079, QStringLiteral("10"));
    w.dlg->OnTimer(3);
    QCOMPARE(w.edit(1079)->text(), QStringLiteral("9"));
    // The countdown tick reads only its own edit. An unfinished entry elsewhere raises no message
    // and is left as typed.
    w.type(1006, QStringLiteral("-")); // someone is typing a negative number
    w.dlg->OnTimer(3);
    QVERIFY(w.messages.isEmpty());
    QCOMPARE(w.edit(1006)->text(), QStringLiteral("-"));
    // The count keeps falling, 10 to 9 to 8, and the write buttons stay enabled.
    QCOMPARE(w.edit(1079)->text(), QStringLiteral("8"));
    QVERIFY(w.button(1046)->isEnabled());
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SetDlgWriteTest)
#include "tst_setdlg_write.moc"

using namespace velt::link;
