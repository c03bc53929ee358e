// The settings window shows the module as it is: after a write the module follows with changes of
// its own (register 13 is handed to the sixteen channels) and after the factory defaults it reads
// the module again, and the factory defaults are asked for first.
#include "tests/windows/setdlgfixture.h"

#include "tests/params/paramsfixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

using namespace settingstest;
using velt::testing::readRequestFrame;
namespace params = velt::params;
namespace reg = velt::link::reg;

class SetDlgRereadTest : public QObject {
    Q_OBJECT
    Window w;

    // Opens the window on a module holding `module` and lets its read fill every field; the
    // write buttons are then usable and the opening's requests are cleared.
    bool openOn(const params::ParameterSet& module)
    {
        w.open();
        for (const velt::link::ReadBlock& block : params::kParameterBlocks) {
            w.port->queueAnswer(paramstest::blockAnswer(1, module, block));
            if (!w.tick(1))
                return false;
        }
        w.dlg->enableWriteControls(1);
        w.port->takeWritten();
        return w.summary().endsWith(QStringLiteral("完成"));
    }

    // Answers the read sequence the window has begun with `module`, the protection countdown
    // ticking between the blocks as it does every second; false when a request was not the next
    // block's.
    bool answerReadWith(const params::ParameterSet& module, const std::function<bool()>& afterChannelBlock = {})
    {
        for (std::size_t i = 0; i < params::kParameterBlocks.size(); ++i) {
            const velt::link::ReadBlock& block = params::kParameterBlocks[i];
            // Block 0's request went out with the write's echo tick; the others follow each tick.
            if (i > 0 && w.port->takeWritten() != QList<QByteArray>{readRequestFrame(1, block.start, block.quantity)})
                return false;
            w.port->queueAnswer(paramstest::blockAnswer(1, module, block));
            if (!w.tick(1))
                return false;
            // It must not put the fields' old values back over what the block brought.
            w.dlg->OnTimer(3);
            if (params::kParameterBlocks[i].start == reg::ChannelWarnFirst && afterChannelBlock && !afterChannelBlock())
                return false;
        }
        return !w.dlg->timerRunning(1) && w.port->written.isEmpty();
    }

    QStringList channelTexts() const
    {
        QStringList out;
        for (int n = 1; n <= velt::link::kTempChannels; ++n)
            out << w.edit(1084 + n)->text();
        return out;
    }

    static QStringList repeated(const QString& text) { return QStringList(velt::link::kTempChannels, text); }

private slots:
    void init() { w.start(); }
    void cleanup() { w.stop(); }

    void writesThatChangeOtherRegistersReadTheModuleAgain_data();
    void writesThatChangeOtherRegistersReadTheModuleAgain();
    void factoryDefaultsAskFirstAndThenReadTheModule_data();
    void factoryDefaultsAskFirstAndThenReadTheModule();
    void factoryDefaultsQuestionAnswersNoToEnter();
};

void SetDlgRereadTest::writesThatChangeOtherRegistersReadTheModuleAgain_data()
{
    QTest::addColumn<int>("editId");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("reread");
    QTest::addColumn<QStringList>("channelsAfterEcho");

    QTest::newRow("register 13 echoed") << 1006 << "300" << 1046 << 13 << echo(13, 300) << true << repeated("300");
    QTest::newRow("register 13 without an answer") << 1006 << "300" << 1046 << 13 << QByteArray() << false
                                                   << repeated("250");
    QTest::newRow("register 13 refused") << 1006 << "300" << 1046 << 13 << velt::testing::exceptionFrame(1, 6, 4)
                                         << false << repeated("250");
    QStringList third = repeated("250");
    third[2] = QStringLiteral("310");
    QTest::newRow("a channel's own value") << 1087 << "310" << 1104 << 68 << echo(68, 310) << false << third;
    QTest::newRow("NTC B") << 1045 << "3435" << 1051 << 20 << echo(20, 3435) << false << repeated("250");
}

void SetDlgRereadTest::writesThatChangeOtherRegistersReadTheModuleAgain()
{
    QFETCH(int, editId);
    QFETCH(QString, text);
    QFETCH(int, button);
    QFETCH(int, reg);
    QFETCH(QByteArray, reply);
    QFETCH(bool, reread);
    QFETCH(QStringList, channelsAfterEcho);
    params::ParameterSet module = paramstest::factoryModule();
    module.set(reg::ProtectionCountdown, 100); // unlocked: the countdown runs
    QVERIFY(openOn(module));
    QCOMPARE(w.mirrors.protectionState, 1);
    QCOMPARE(channelTexts(), repeated("250"));

    w.type(editId, text);
    w.click(button);
    QCOMPARE(w.port->takeWritten(), QList<QByteArray>{writeFrame(uint16_t(reg), uint16_t(text.toInt()))});
    if (!reply.isEmpty())
        w.port->queueAnswer(reply);
    QVERIFY(w.tick(2));
    QVERIFY(!w.dlg->timerRunning(2));
    // The read sequence begins right after the echo, and only after one that changed others.
    QCOMPARE(w.port->takeWritten(), reread ? QList<QByteArray>{readRequestFrame(1, 0, 16)} : QList<QByteArray>{});
    QCOMPARE(w.dlg->timerRunning(1), reread);
    // The echoed register 13 shows in the channels at once, before the read confirms it.
    QCOMPARE(channelTexts(), channelsAfterEcho);
    if (!reread)
        return;

    // The module's answer has the last word: here it kept channel 7 apart.
    params::ParameterSet after = module;
    params::applyWrite(after, {uint16_t(reg), uint16_t(text.toInt())});
    after.set(reg::channelWarn(7), 280);
    QVERIFY(answerReadWith(after, [this] {
        // A write between the channel block and the next one sends what the user typed, and
        // takes no other field over the values just read.
        w.type(1085, QStringLiteral("290"));
        w.click(1102);
        if (w.port->written.isEmpty() || w.port->written.last() != writeFrame(reg::channelWarn(1), 290))
            return false;
        w.port->written.removeLast();
        return true;
    }));
    w.port->queueAnswer(echo(reg::channelWarn(1), 290));
    QVERIFY(w.tick(2));
    QStringList shown = repeated("300");
    shown[0] = QStringLiteral("290"); // as sent (the module was not asked again)
    shown[6] = QStringLiteral("280");
    QCOMPARE(channelTexts(), shown);
    QCOMPARE(w.edit(1006)->text(), QStringLiteral("300"));
    QVERIFY2(w.summary().endsWith(QStringLiteral("完成")), qPrintable(w.summary()));

    // A channel's "设 置" now sends what the module holds, not the value read before.
    w.click(1108);
    QCOMPARE(w.port->takeWritten(), QList<QByteArray>{writeFrame(reg::channelWarn(7), 280)});
}

void SetDlgRereadTest::factoryDefaultsAskFirstAndThenReadTheModule_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("declined: nothing goes out") << false;
    QTest::newRow("confirmed: the pair, then a read") << true;
}

void SetDlgRereadTest::factoryDefaultsAskFirstAndThenReadTheModule()
{
    QFETCH(bool, yes);
    params::ParameterSet module = paramstest::factoryModule();
    params::applyWrite(module, {reg::WarnTemperature, 300});
    module.set(reg::NtcK, 47);
    module.set(reg::analogUpper(2), 15000);
    module.set(reg::OutOfRangeDelay, 5);
    module.set(reg::ProtectionCountdown, 100);
    QVERIFY(openOn(module));
    QCOMPARE(w.edit(1082)->text(), QStringLiteral("5"));
    QCOMPARE(w.edit(1044)->text(), QStringLiteral("47"));

    w.answer = yes;
    w.click(1119);
    QCOMPARE(w.questions.size(), 1);
    QVERIFY2(w.questions[0].contains(QStringLiteral("恢复出厂默认参数")) && w.questions[0].contains(QStringLiteral("全部参数")),
             qPrintable(w.questions[0]));
    if (!yes) {
        QVERIFY(w.port->written.isEmpty());
        QVERIFY(!w.dlg->timerRunning(2));
        QCOMPARE(w.dlg->m_chainedWrite, 0);
        QCOMPARE(w.edit(1044)->text(), QStringLiteral("47"));
        return;
    }
    QCOMPARE(w.port->takeWritten(), QList<QByteArray>{writeFrame(0, velt::link::kFactoryGuardFirst)});
    w.port->queueAnswer(echo(0, velt::link::kFactoryGuardFirst));
    QVERIFY(w.tick(2));
    // The first echo begins no read: the pair is not finished.
    QCOMPARE(w.port->takeWritten(), QList<QByteArray>{writeFrame(0, velt::link::kFactoryGuardSecond)});
    QVERIFY(!w.dlg->timerRunning(1));
    w.port->queueAnswer(echo(0, velt::link::kFactoryGuardSecond));
    QVERIFY(w.tick(2));
    QCOMPARE(w.port->takeWritten(), QList<QByteArray>{readRequestFrame(1, 0, 16)});

    params::ParameterSet factory = paramstest::factoryModule();
    factory.set(reg::ProtectionCountdown, 98); // the module keeps counting down
    QVERIFY(answerReadWith(factory));
    QCOMPARE(w.edit(1044)->text(), QStringLiteral("10"));
    QCOMPARE(w.edit(1082)->text(), QStringLiteral("1"));
    QCOMPARE(w.edit(1006)->text(), QStringLiteral("250"));
    QCOMPARE(w.edit(1059)->text(), QStringLiteral("20000"));
    QCOMPARE(channelTexts(), repeated("250"));
}

// The real question box: Enter takes its default answer, which keeps every parameter.
void SetDlgRereadTest::factoryDefaultsQuestionAnswersNoToEnter()
{
    QVERIFY(openOn(paramstest::factoryModule()));
    velt::windows::setConfirmHook({});
    QString text;
    bool defaultIsNo = false;
    std::function<void(int)> answerWhenShown = [&](int triesLeft) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (triesLeft > 0)
                QTimer::singleShot(10, this, [&, triesLeft] { answerWhenShown(triesLeft - 1); });
            return;
        }
        text = box->text();
        defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
        QTest::keyClick(box, Qt::Key_Return);
    };
    QTimer::singleShot(0, this, [&] { answerWhenShown(500); });
    w.click(1119);
    QVERIFY2(text.contains(QStringLiteral("恢复出厂默认参数")), qPrintable(text));
    QVERIFY(defaultIsNo);
    QVERIFY(w.port->written.isEmpty());
    QVERIFY(!w.dlg->timerRunning(2));
}

QTEST_MAIN(SetDlgRereadTest)
#include "tst_setdlg_reread.moc"

using namespace velt::link;
