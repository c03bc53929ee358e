// Texts the program puts into the controls a definition builds: a read-only box whose lines get new
// values (the traffic counters) has only those lines replaced, and an edit given its own text
// again is left as it is unless a user changed it.
#include "windows/dialogbuilder.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

using namespace velt::windows;

namespace {

constexpr int kBoxId = 1010;
constexpr int kEditId = 1020;
constexpr int kNotesId = 1030;

DialogDef testDefinition()
{
    DialogDef def;
    def.id = 900;
    def.caption = QStringLiteral("test");
    def.size = QSize(200, 120);
    ControlDef box;
    box.id = kBoxId;
    box.kind = ControlKind::Edit;
    box.rect = QRect(5, 5, 80, 40);
    box.multiline = true;
    box.readOnly = true;
    ControlDef edit;
    edit.id = kEditId;
    edit.kind = ControlKind::Edit;
    edit.rect = QRect(5, 50, 80, 12);
    ControlDef notes = box;
    notes.id = kNotesId;
    notes.rect = QRect(100, 5, 80, 40);
    notes.readOnly = false;
    def.controls = {box, edit, notes};
    return def;
}

const QString kCounters = QStringLiteral("tx:12     \r\nrx:11     \r\nto:0      ");

} // namespace

class DialogBuilderTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dialog = std::make_unique<QWidget>();
        buildDialog(m_dialog.get(), testDefinition());
    }
    void cleanup() { m_dialog.reset(); }

    void readOnlyBoxReplacesOnlyTheChangedLine_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("changes");
        QTest::addColumn<QString>("changedLine"); // the text of the one line replaced
        QTest::newRow("second line") << QStringLiteral("tx:12     \r\nrx:12     \r\nto:0      ") << 1
                                     << QStringLiteral("rx:12     ");
        QTest::newRow("first line, longer") << QStringLiteral("tx:100000 \r\nrx:11     \r\nto:0      ") << 1
                                            << QStringLiteral("tx:100000 ");
        QTest::newRow("last line") << QStringLiteral("tx:12     \r\nrx:11     \r\nto:7      ") << 1
                                   << QStringLiteral("to:7      ");
        QTest::newRow("the same text") << kCounters << 0 << QString();
    }
    void readOnlyBoxReplacesOnlyTheChangedLine()
    {
        QFETCH(QString, next);
        QFETCH(int, changes);
        QFETCH(QString, changedLine);
        auto* box = control<QPlainTextEdit>(m_dialog.get(), kBoxId);
        QVERIFY(box);
        setControlText(box, kCounters);
        QCOMPARE(controlText(box), kCounters);

        QSignalSpy spy(box->document(), &QTextDocument::contentsChange);
        setControlText(box, next);
        QCOMPARE(controlText(box), next);
        QCOMPARE(spy.size(), changes);
        if (changes) {
            // contentsChange(position, charsRemoved, charsAdded): within the changed line only.
            const int position = spy.at(0).at(0).toInt();
            const int added = spy.at(0).at(2).toInt();
            const QString shown = box->toPlainText();
            QCOMPARE(shown.mid(position, added), changedLine);
        }
        // The program's text is no edit to undo.
        QVERIFY(!box->document()->isUndoAvailable());
    }

    void readOnlyBoxShowsTheLastOfManyUpdates()
    {
        // Hours of polling in a few thousand ticks: every text shown is the one given, also
        // across the times the box takes its whole text anew to free what it replaced.
        auto* box = control<QPlainTextEdit>(m_dialog.get(), kBoxId);
        for (int tick = 0; tick < 3000; ++tick) {
            const QString text = QStringLiteral("tx:%1\r\nrx:%2\r\nto:0").arg(tick + 1, -6).arg(tick, -6);
            setControlText(box, text);
            if (controlText(box) != text)
                QFAIL(qPrintable(QStringLiteral("tick %1 shows %2").arg(tick).arg(controlText(box))));
        }
        QCOMPARE(box->document()->blockCount(), 3);
    }

    void readOnlyBoxWithAnotherNumberOfLinesTakesTheWholeText()
    {
        auto* box = control<QPlainTextEdit>(m_dialog.get(), kBoxId);
        setControlText(box, kCounters);
        const QString two = QStringLiteral("one\r\ntwo");
        setControlText(box, two);
        QCOMPARE(controlText(box), two);
        QCOMPARE(box->document()->blockCount(), 2);
        setControlText(box, QString());
        QCOMPARE(controlText(box), QString());
    }

    void editableBoxKeepsItsUndoAndTakesTheWholeText()
    {
        auto* notes = control<QPlainTextEdit>(m_dialog.get(), kNotesId);
        QVERIFY(notes->isUndoRedoEnabled());
        setControlText(notes, kCounters);
        QSignalSpy spy(notes->document(), &QTextDocument::contentsChange);
        const QString next = QStringLiteral("tx:12     \r\nrx:12     \r\nto:0      ");
        setControlText(notes, next);
        QCOMPARE(controlText(notes), next);
        // The whole document anew: what it held goes, all of the new text comes in.
        QVERIFY(!spy.isEmpty());
        QCOMPARE(spy.last().at(0).toInt(), 0);
        QVERIFY(spy.last().at(2).toInt() >= notes->toPlainText().size());
    }

    void lineEditGivenItsOwnTextAgainIsLeftAsItIs()
    {
        auto* edit = control<QLineEdit>(m_dialog.get(), kEditId);
        setControlText(edit, QStringLiteral("12.5"));
        QCOMPARE(edit->cursorPosition(), 0);
        QSignalSpy spy(edit, &QLineEdit::textChanged);
        QSignalSpy cursor(edit, &QLineEdit::cursorPositionChanged);
        setControlText(edit, QStringLiteral("12.5"));
        QCOMPARE(spy.size(), 0);
        QCOMPARE(cursor.size(), 0);
        setControlText(edit, QStringLiteral("13.0"));
        QCOMPARE(edit->text(), QStringLiteral("13.0"));
        QCOMPARE(edit->cursorPosition(), 0);
    }

    void lineEditAUserChangedTakesTheTextAgain()
    {
        auto* edit = control<QLineEdit>(m_dialog.get(), kEditId);
        setControlText(edit, QStringLiteral("250"));
        // A user selects and types; the program then puts back the same text it had shown.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("251"));
        QVERIFY(edit->isModified());
        edit->setText(QStringLiteral("250")); // as typed back by hand: modified stays
        edit->setModified(true);
        edit->setCursorPosition(3);
        setControlText(edit, QStringLiteral("250"));
        QCOMPARE(edit->text(), QStringLiteral("250"));
        QVERIFY(!edit->isModified());
        QCOMPARE(edit->cursorPosition(), 0);
        // A selection alone also makes it take the text again (and drop the selection).
        edit->selectAll();
        setControlText(edit, QStringLiteral("250"));
        QVERIFY(!edit->hasSelectedText());
    }

private:
    std::unique_ptr<QWidget> m_dialog;
};

QTEST_MAIN(DialogBuilderTest)
#include "tst_dialogbuilder.moc"
