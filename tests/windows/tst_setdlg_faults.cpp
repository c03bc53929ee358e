// The settings window never writes a value the user did not enter and never reports a result that
// did not happen. One table: each row sets edits, lists and the focus, presses a button or a key,
// then checks the frames on the wire, the messages and the summary text after every echo.
#include "tests/windows/setdlgfixture.h"

#include <QApplication>

using namespace settingstest;
using velt::testing::readRequestFrame;

namespace {

// "id=text" pairs.
using Settings = QStringList;

// A 16-word basic block. Its model number 7 appears in the summary as the suffix of "ABC-7".
QList<uint16_t> basicBlock()
{
    QList<uint16_t> r(16, 0);
    r[0] = 7; // model number
    r[13] = 250;
    return r;
}

// The communication block. Word 0 carries the address in its high byte and the line code in its
// low byte. Words 6 and 7 spell A, B, C, and the zero low byte of word 7 ends the name.
QList<uint16_t> commBlock(uint16_t word)
{
    QList<uint16_t> r(16, 0);
    r[0] = word;
    r[1] = 96;
    // -1000 wraps to 64,536 in the unsigned word, the two's-complement form of -1000.
    r[2] = static_cast<uint16_t>(-1000);
    r[3] = 10;
    r[4] = 3950;
    r[6] = ('A' << 8) | 'B';
    r[7] = 'C' << 8;
    return r;
}

// The four answers of the read sequence from the module at address 1; the last two come from
// `laterAddress`, where a module whose register 16 named another address answers.
QByteArrayList moduleReporting(uint16_t word, uint8_t laterAddress = 1)
{
    // The blocks answer the reads at registers 0, 16, 66 and 82, of 16, 16, 16 and 24 words. Only
    // the last two change sender, because the address is adopted once register 16's block has
    // arrived.
    return {answer(basicBlock()), answer(commBlock(word)), answer(QList<uint16_t>(16, 200), laterAddress),
            answer(QList<uint16_t>(24, 1000), laterAddress)};
}

// What an earlier write got instead of its echo: 255 bytes that are no frame of the module.
QByteArray burst()
{
    // Each byte has the high nibble 0xE and a low nibble counting 0 to 15. All 255 of them are
    // queued as one answer.
    QByteArray b;
    for (int i = 0; i < 255; ++i)
        b.append(char(0xE0 | (i % 16)));
    return b;
}

// The summary straight after opening: no model yet, address 1, 9600, no parity.
QString opening() { return QStringLiteral("型号:\r\n地址:1\r\n波特率:9600\r\n校验:无\r\n"); }
// One summary line per call: send and receive counts separated by a tab.
QString counters(int tx, int rx) { return QStringLiteral("TX:%1\tRX:%2\r\n").arg(tx).arg(rx); }

// Shorthand for a write frame to the default address, so the expected-frame lists stay readable.
QByteArray w(uint16_t reg, uint16_t value) { return writeFrame(reg, value); }
// After an echoed write of register 13 (which the module copies into every channel) and after the
// factory defaults the window reads the module again: the first block's request goes out.
QByteArray reread(uint8_t address = 1) { return readRequestFrame(address, 0, 16); }

} // namespace

// Each test runs on the fixture window, which init() starts and cleanup() stops, so every row
// opens against a fresh fake port.
class SetDlgFaultsTest : public QObject {
    Q_OBJECT
    Window w_;

private slots:
    void init() { w_.start(); }
    void cleanup() { w_.stop(); }

    void commandSendsOnlyWhatTheUserEntered_data();
    void commandSendsOnlyWhatTheUserEntered();
    // A separate test because it presses Enter twice, first on a button and then in an edit, which
    // one table row cannot express.
    void enterInAnEditAfterAButtonHadTheFocusIsReturn();
};

void SetDlgFaultsTest::commandSendsOnlyWhatTheUserEntered_data()
{
    QTest::addColumn<QByteArrayList>("readAnswers"); // run the opening's read sequence on these
    QTest::addColumn<QByteArray>("earlierAnswer");   // an unlock write answered by this, first
    QTest::addColumn<Settings>("edits");
    QTest::addColumn<Settings>("lists");             // "id=index"
    QTest::addColumn<int>("focus");
    QTest::addColumn<int>("button");                 // clicked, or 0
    QTest::addColumn<int>("key");                    // pressed on the focus, or 0
    QTest::addColumn<QByteArrayList>("answers");     // one per acknowledgement tick
    QTest::addColumn<QByteArrayList>("frames");      // written after the opening (and the earlier write)
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("selected");               // edit holding the focus, its text selected
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<Settings>("shown");             // edit texts at the end

    // Named empty values keep the rows short: no read answers, no earlier write, no messages, no
    // edits.
    const QByteArrayList none;
    const QByteArray noEarlier;
    const QStringList quiet;
    const Settings nothing;
    // The summary that must remain when a command sends nothing: the opening text with both
    // counters at zero.
    const QString unchanged = opening() + counters(0, 0);
    const QString b = QStringLiteral("NTC电阻 B值：\n");
    const QString warn = QStringLiteral("默认预警温度值：\n");
    const QString integer = QStringLiteral("请输入一个整数。");
    const QString positive = QStringLiteral("请输入一个正整数。");
    const QString limitRange = QStringLiteral("请输入一个介于 0 和 32767 之间的整数。");
    const QString unsignedRange = QStringLiteral("请输入一个介于 0 和 65535 之间的整数。");
    const QString signedRange = QStringLiteral("请输入一个介于 -32768 和 32767 之间的整数。");

    // Row 1: a bad entry elsewhere neither stops this command nor swaps in an older value.
    QTest::newRow("1 B value written although another field holds abc")
        << none << noEarlier << Settings{"1045=3000", "1006=abc"} << nothing << 0 << 1051 << 0
        << QByteArrayList{echo(20, 3000)} << QByteArrayList{w(20, 3000)} << quiet << 0 << false
        << opening() + counters(2, 1) + "完成" << Settings{"1045=3000"};
    QTest::newRow("1 the command sending abc names its field and sends nothing")
        << none << noEarlier << Settings{"1045=3000", "1006=abc"} << nothing << 0 << 1046 << 0 << none << none
        << QStringList{warn + integer} << 1006 << false << unchanged << Settings{"1045=3000", "1006=abc"};

    // Row 2: no number in the field whose button is pressed.
    QTest::newRow("2 abc") << none << noEarlier << Settings{"1045=abc"} << nothing << 0 << 1051 << 0 << none << none
                           << QStringList{b + positive} << 1045 << false << unchanged << Settings{"1045=abc"};
    QTest::newRow("2 empty") << none << noEarlier << Settings{"1045="} << nothing << 0 << 1051 << 0 << none << none
                             << QStringList{b + positive} << 1045 << false << unchanged << Settings{"1045="};
    QTest::newRow("2 full-width digits")
        << none << noEarlier << Settings{"1006=３００"} << nothing << 0 << 1046 << 0 << none << none
        << QStringList{warn + integer} << 1006 << false << unchanged << Settings{"1006=３００"};

    // Row 3: only a whole integer is a number; blanks around it are fine.
    QTest::newRow("3 trailing letters") << none << noEarlier << Settings{"1006=12abc"} << nothing << 0 << 1046 << 0
                                        << none << none << QStringList{warn + integer} << 1006 << false << unchanged
                                        << Settings{"1006=12abc"};
    QTest::newRow("3 decimal in a channel's warning")
        << none << noEarlier << Settings{"1085=1.9"} << nothing << 0 << 1102 << 0 << none << none
        << QStringList{QStringLiteral("单独设置预警温度值 第1路：\n") + integer} << 1085 << false << unchanged
        << Settings{"1085=1.9"};
    QTest::newRow("3 decimal in x 0.1 degrees") << none << noEarlier << Settings{"1043=25.5"} << nothing << 0 << 1049
                                                << 0 << none << none
                                                << QStringList{QStringLiteral("无效温度值：\n") + integer} << 1043
                                                << false << unchanged << Settings{"1043=25.5"};
    // " -255 " is trimmed to -255 and sent as the 16-bit word 65,536 - 255 = 65,281 = 0xFF01. The
    // edit then shows the trimmed text.
    QTest::newRow("3 blanks around a number") << none << noEarlier << Settings{"1006= -255 "} << nothing << 0 << 1046
                                              << 0 << QByteArrayList{echo(13, 0xFF01)}
                                              << QByteArrayList{w(13, 0xFF01), reread()} << quiet << 0 << false
                                              << opening() + counters(2, 1) + "完成" << Settings{"1006=-255"};

    // Row 4: each edit's range.
    QTest::newRow("4 analog upper limit -5")
        << none << noEarlier << Settings{"1055=-5"} << nothing << 0 << 1056 << 0 << none << none
        << QStringList{QStringLiteral("通道1报警值 上限：\n") + limitRange} << 1055 << false << unchanged
        << Settings{"1055=-5"};
    QTest::newRow("4 analog lower limit 32768")
        << none << noEarlier << Settings{"1068=32768"} << nothing << 0 << 1078 << 0 << none << none
        << QStringList{QStringLiteral("通道6报警值 下限：\n") + limitRange} << 1068 << false << unchanged
        << Settings{"1068=32768"};
    QTest::newRow("4 delay -1") << none << noEarlier << Settings{"1082=-1"} << nothing << 0 << 1005 << 0 << none
                                << none << QStringList{QStringLiteral("超出范围，延时：\n") + unsignedRange} << 1082
                                << false << unchanged << Settings{"1082=-1"};
    QTest::newRow("4 K value 65536") << none << noEarlier << Settings{"1044=65536"} << nothing << 0 << 1050 << 0
                                     << none << none << QStringList{QStringLiteral("NTC电阻 K值：\n") + unsignedRange}
                                     << 1044 << false << unchanged << Settings{"1044=65536"};
    QTest::newRow("4 temperature -32769") << none << noEarlier << Settings{"1043=-32769"} << nothing << 0 << 1049
                                          << 0 << none << none
                                          << QStringList{QStringLiteral("无效温度值：\n") + signedRange} << 1043
                                          << false << unchanged << Settings{"1043=-32769"};
    // Both edges of the 0 to 32767 range pass. Only the upper limit is sent, because button 1056
    // writes register 83 alone.
    QTest::newRow("4 analog limits 0 and 32767 go out")
        << none << noEarlier << Settings{"1055=32767", "1057=0"} << nothing << 0 << 1056 << 0
        << QByteArrayList{echo(83, 32767)} << QByteArrayList{w(83, 32767)} << quiet << 0 << false
        << opening() + counters(2, 1) + "完成" << Settings{"1055=32767", "1057=0"};
    // -32768 is the lowest value accepted and goes out as 0x8000, its two's-complement word.
    QTest::newRow("4 temperature -32768 goes out")
        << none << noEarlier << Settings{"1006=-32768"} << nothing << 0 << 1046 << 0 << QByteArrayList{echo(13, 0x8000)}
        << QByteArrayList{w(13, 0x8000), reread()} << quiet << 0 << false << opening() + counters(2, 1) + "完成"
        << Settings{"1006=-32768"};

    // Row 5: what an earlier exchange left in the receive queue is not this write's echo.
    QTest::newRow("5 unlock after a 255-byte burst")
        << none << burst() << Settings{"1079=60"} << nothing << 0 << 1080 << 0 << QByteArrayList{echo(1, 60)}
        << QByteArrayList{w(1, 60)} << quiet << 0 << false << opening() + counters(3, 1) + "完成" << Settings{"1079=60"};
    QTest::newRow("5 another write after a 255-byte burst")
        << none << burst() << Settings{"1045=3435"} << nothing << 0 << 1051 << 0 << QByteArrayList{echo(20, 3435)}
        << QByteArrayList{w(20, 3435)} << quiet << 0 << false << opening() + counters(3, 1) + "完成"
        << Settings{"1045=3435"};
    // Two stray bytes plus three more that start like a frame come before the real echo. They must
    // be skipped, not taken as a failed answer.
    QTest::newRow("5 stray bytes in front of the echo")
        << none << noEarlier << Settings{"1045=3435"} << nothing << 0 << 1051 << 0
        << QByteArrayList{QByteArray("\xE1\xE2\x06\x00\x14", 5) + echo(20, 3435)} << QByteArrayList{w(20, 3435)}
        << quiet << 0 << false << opening() + counters(2, 1) + "完成" << Settings{"1045=3435"};
    // Even after the burst, an echo carrying 3436 for a write of 3435 must report failure.
    QTest::newRow("5 a wrong echo still fails")
        << none << burst() << Settings{"1045=3435"} << nothing << 0 << 1051 << 0 << QByteArrayList{echo(20, 3436)}
        << QByteArrayList{w(20, 3435)} << quiet << 0 << false << opening() + counters(3, 1) + "失败"
        << Settings{"1045=3435"};

    // Row 6: an address no request can go to is shown, not adopted.
    const QString model = QStringLiteral("型号:ABC-7\r\n");
    // Addresses 0 and 248 fall outside 1 to 247. The summary shows the reported address, but every
    // later request still goes to address 1.
    for (const auto& [name, address] : {std::pair{"0", 0}, std::pair{"248", 248}}) {
        const QString read = model + QStringLiteral("地址:%1\r\n波特率:9600\r\n校验:无\r\n").arg(address);
        // Five sends (the four block reads and the write) and five receipts (four answers and the
        // echo) give counters(5, 5).
        QTest::addRow("6 module reports address %s", name)
            << moduleReporting(uint16_t(address << 8 | 4)) << noEarlier << Settings{"1006=300"} << nothing << 0 << 1046
            << 0 << QByteArrayList{echo(13, 300)}
            << QByteArrayList{readRequestFrame(1, 16, 16), readRequestFrame(1, 66, 16), readRequestFrame(1, 82, 24),
                              w(13, 300), reread()}
            << quiet << 0 << false << read + counters(5, 5) + "完成" << Settings{"1006=300"};
    }
    // With 0x0504 the module reports address 5. The reads at 66 and 82, the write and the re-read
    // all go to 5.
    QTest::newRow("6 a usable address is adopted")
        << moduleReporting(0x0504, 5) << noEarlier << Settings{"1006=300"} << nothing << 0 << 1046 << 0
        << QByteArrayList{echo(13, 300, 5)}
        << QByteArrayList{readRequestFrame(1, 16, 16), readRequestFrame(5, 66, 16), readRequestFrame(5, 82, 24),
                          writeFrame(13, 300, 5), reread(5)}
        << quiet << 0 << false << model + "地址:5\r\n波特率:9600\r\n校验:无\r\n" + counters(5, 5) + "完成"
        << Settings{"1006=300"};

    // Row 7: Enter clicks the focused push button, else "返  回"; Escape closes.
    QTest::newRow("7 enter on a write button") << none << noEarlier << Settings{"1006=250"} << nothing << 1046 << 0
                                               << int(Qt::Key_Return) << QByteArrayList{echo(13, 250)}
                                               << QByteArrayList{w(13, 250), reread()} << quiet << 0 << false
                                               << opening() + counters(2, 1) + "完成" << Settings{"1006=250"};
    QTest::newRow("7 keypad enter on a write button")
        << none << noEarlier << Settings{"1045=3950"} << nothing << 1051 << 0 << int(Qt::Key_Enter)
        << QByteArrayList{echo(20, 3950)} << QByteArrayList{w(20, 3950)} << quiet << 0 << false
        << opening() + counters(2, 1) + "完成" << Settings{"1045=3950"};
    QTest::newRow("7 enter on the read button") << none << noEarlier << nothing << nothing << 1004 << 0
                                                << int(Qt::Key_Return) << none
                                                << QByteArrayList{readRequestFrame(1, 0, 16)} << quiet << 0 << false
                                                << unchanged << nothing;
    QTest::newRow("7 enter on a write button whose field holds abc")
        << none << noEarlier << Settings{"1006=abc"} << nothing << 1046 << 0 << int(Qt::Key_Return) << none << none
        << QStringList{warn + integer} << 1006 << false << unchanged << Settings{"1006=abc"};
    QTest::newRow("7 enter in an edit is return") << none << noEarlier << Settings{"1045=3435"} << nothing << 1045 << 0
                                                  << int(Qt::Key_Return) << none << none << quiet << 0 << true
                                                  << unchanged << nothing;
    // Focus id 1 is the return button. Keypad Enter on it closes the window and sends nothing.
    QTest::newRow("7 enter on return") << none << noEarlier << nothing << nothing << 1 << 0 << int(Qt::Key_Enter)
                                       << none << none << quiet << 0 << true << unchanged << nothing;
    // Escape closes the window without checking the bad entry, so no message appears and nothing
    // is sent.
    QTest::newRow("7 escape on a write button") << none << noEarlier << Settings{"1006=abc"} << nothing << 1046 << 0
                                                << int(Qt::Key_Escape) << none << none << quiet << 0 << true
                                                << unchanged << nothing;

    // Row 8: an out-of-range number stops only the command that sends it. (The summary's refresh
    // after an echo shows every edit's value again, so the refused entry gives way to the last
    // value taken, as after a read.)
    const Settings bad{"1009=65536"};
    const Settings reshown{"1009=0"};
    QTest::newRow("8 unlock") << none << noEarlier << Settings{"1009=65536", "1079=60"} << nothing << 0 << 1080 << 0
                              << QByteArrayList{echo(1, 60)} << QByteArrayList{w(1, 60)} << quiet << 0 << false
                              << opening() + counters(2, 1) + "完成" << Settings{"1009=0", "1079=60"};
    QTest::newRow("8 temperature mask") << none << noEarlier << bad << nothing << 0 << 1052 << 0
                                        << QByteArrayList{echo(12, 0)} << QByteArrayList{w(12, 0)} << quiet << 0
                                        << false << opening() + counters(2, 1) + "完成" << reshown;
    QTest::newRow("8 analog alarm mask") << none << noEarlier << bad << nothing << 0 << 1118 << 0
                                         << QByteArrayList{echo(11, 0)} << QByteArrayList{w(11, 0)} << quiet << 0
                                         << false << opening() + counters(2, 1) + "完成" << reshown;
    QTest::newRow("8 input mode mask") << none << noEarlier << bad << nothing << 0 << 1122 << 0
                                       << QByteArrayList{echo(5, 0)} << QByteArrayList{w(5, 0)} << quiet << 0 << false
                                       << opening() + counters(2, 1) + "完成" << reshown;
    QTest::newRow("8 alarm mode list") << none << noEarlier << bad << Settings{"1042=2"} << 0 << 1048 << 0
                                       << QByteArrayList{echo(15, 2)} << QByteArrayList{w(15, 2)} << quiet << 0 << false
                                       << opening() + counters(2, 1) + "完成" << reshown;
    QTest::newRow("8 relay function list") << none << noEarlier << bad << Settings{"1120=1"} << 0 << 1121 << 0
                                           << QByteArrayList{echo(6, 1)} << QByteArrayList{w(6, 1)} << quiet << 0
                                           << false << opening() + counters(2, 1) + "完成" << reshown;
    // Factory defaults writes register 0 twice with two guard values, each awaiting its own echo,
    // then reads the module again: three sends, two receipts.
    QTest::newRow("8 factory defaults")
        << none << noEarlier << bad << nothing << 0 << 1119 << 0
        << QByteArrayList{echo(0, velt::link::kFactoryGuardFirst), echo(0, velt::link::kFactoryGuardSecond)}
        << QByteArrayList{w(0, velt::link::kFactoryGuardFirst), w(0, velt::link::kFactoryGuardSecond), reread()} << quiet << 0 << false
        << opening() + counters(3, 2) + "完成" << reshown;
    // The communication command writes register 17 and then register 16, each with its own echo.
    // The bad 1009 entry does not stop it.
    QTest::newRow("8 communication") << none << noEarlier << bad << nothing << 0 << 1039 << 0
                                     << QByteArrayList{echo(17, 96), echo(16, 0x0104)}
                                     << QByteArrayList{w(17, 96), w(16, 0x0104)} << quiet << 0 << false
                                     << opening() + counters(3, 2) + "完成" << reshown;
    // Only command 1047, which sends the 1009 field, is refused. The message names that field and
    // leaves its text as typed.
    QTest::newRow("8 the command sending it is refused")
        << none << noEarlier << bad << nothing << 0 << 1047 << 0 << none << none
        << QStringList{QStringLiteral("温度报警Off延迟：\n") + unsignedRange} << 1009 << false << unchanged << bad;
}

void SetDlgFaultsTest::commandSendsOnlyWhatTheUserEntered()
{
    QFETCH(QByteArrayList, readAnswers);
    QFETCH(QByteArray, earlierAnswer);
    QFETCH(Settings, edits);
    QFETCH(Settings, lists);
    QFETCH(int, focus);
    QFETCH(int, button);
    QFETCH(int, key);
    QFETCH(QByteArrayList, answers);
    QFETCH(QByteArrayList, frames);
    QFETCH(int, selected);
    QFETCH(bool, closed);
    QFETCH(Settings, shown);

    // Opening sends the first read request. takeWritten below discards it so the frames column
    // starts after the opening.
    w_.open();
    // The dialog must be the active window for setFocus and key clicks to reach its widgets.
    QApplication::setActiveWindow(w_.dlg.get());
    w_.port->takeWritten();
    // All read answers are queued first, then each tick(1) must consume exactly one, driving the
    // read sequence to its end.
    if (!readAnswers.isEmpty()) {
        for (const QByteArray& a : readAnswers)
            w_.port->queueAnswer(a);
        for (int i = 0; i < readAnswers.size(); ++i)
            QVERIFY(w_.tick(1));
    }
    // Write buttons are enabled directly, since most rows run no read sequence that would enable
    // them.
    w_.dlg->enableWriteControls(1);
    // The earlier unlock is answered with the row's bytes and must fail. Its frame is then
    // discarded so only this row's frames are compared.
    if (!earlierAnswer.isEmpty()) {
        w_.type(1079, QStringLiteral("60"));
        w_.click(1080);
        w_.port->queueAnswer(earlierAnswer);
        QVERIFY(w_.tick(2));
        QVERIFY2(w_.summary().endsWith(QStringLiteral("失败")), qPrintable(w_.summary()));
        w_.port->takeWritten();
        // Part of the burst must still be waiting, so the next write meets leftover bytes before
        // its echo.
        QVERIFY(!w_.port->waitingInput().isEmpty()); // the rest of the burst waits
    }

    // Each "id=text" pair is split at the first '='. The text keeps any further '=' and blanks as
    // typed.
    for (const QString& e : edits)
        w_.type(e.section(QLatin1Char('='), 0, 0).toInt(), e.section(QLatin1Char('='), 1));
    for (const QString& l : lists)
        w_.list(l.section(QLatin1Char('='), 0, 0).toInt())->setCurrentIndex(l.section(QLatin1Char('='), 1).toInt());
    if (focus) {
        w_.widget(focus)->setFocus();
        // Confirms that focus really moved, because the key rows press the key on whatever widget
        // holds it.
        QCOMPARE(QApplication::focusWidget(), w_.widget(focus));
    }
    // A row either clicks a button or presses a key on the focused widget, never both.
    if (button)
        w_.click(button);
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

    // QTEST compares against the column of that name, here the message texts shown in order.
    QTEST(w_.messages, "messages");
    // A refused entry puts the focus on its edit with all its text selected, ready to be retyped.
    if (selected) {
        QCOMPARE(w_.dlg->focusWidget(), w_.widget(selected));
        QCOMPARE(w_.edit(selected)->selectedText(), w_.edit(selected)->text());
    }
    QCOMPARE(!w_.dlg->isVisible(), closed);
    // Each answer must arrive while timer 2 is still running, so an echo is only fed to a write
    // that is waiting for one.
    for (const QByteArray& a : answers) {
        QVERIFY(w_.dlg->timerRunning(2));
        w_.port->queueAnswer(a);
        QVERIFY(w_.tick(2));
    }
    // Once all answers are used, no acknowledgement may still be pending.
    QVERIFY(!w_.dlg->timerRunning(2));
    // The whole written list is compared, so any extra or reordered frame fails the row.
    QCOMPARE(w_.port->written, frames);
    QTEST(w_.summary(), "summary");
    for (const QString& e : shown)
        QCOMPARE(w_.edit(e.section(QLatin1Char('='), 0, 0).toInt())->text(), e.section(QLatin1Char('='), 1));
}

// Row 7 once more: a write button that had the focus gives the default back to "返  回".
void SetDlgFaultsTest::enterInAnEditAfterAButtonHadTheFocusIsReturn()
{
    // The same steps as row 7, except that Enter is pressed on the button first and then in the
    // edit.
    w_.open();
    QApplication::setActiveWindow(w_.dlg.get());
    w_.dlg->enableWriteControls(1);
    w_.port->takeWritten();
    w_.type(1045, QStringLiteral("3435"));
    w_.widget(1051)->setFocus();
    QTest::keyClick(w_.widget(1051), Qt::Key_Return);
    // takeWritten returns and clears the written list, so the final check sees only frames sent
    // after the write.
    QCOMPARE(w_.port->takeWritten(), QByteArrayList{w(20, 3435)});
    QVERIFY(w_.dlg->isVisible());
    w_.widget(1045)->setFocus();
    QTest::keyClick(w_.widget(1045), Qt::Key_Return);
    // The second Enter must trigger return, not the write button that had the focus before,
    // closing the window as Accepted with no further frame.
    QVERIFY(!w_.dlg->isVisible());
    QCOMPARE(w_.dlg->result(), int(QDialog::Accepted));
    QVERIFY(w_.port->written.isEmpty());
}

// QTEST_MAIN runs each private slot against every data row. The moc include serves the Q_OBJECT
// class declared in this .cpp.
QTEST_MAIN(SetDlgFaultsTest)
#include "tst_setdlg_faults.moc"

using namespace velt::link;
