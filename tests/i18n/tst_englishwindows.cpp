// velt's windows built under English: no Chinese character in any text a user meets (titles, labels,
// buttons, list entries, headings, cells, edits, tooltips, accessible names, menu entries), and no
// English text cut off where the Chinese one fits. Set VELT_I18N_SHOTS to a folder to get a PNG of
// every window in both languages.
#include "tests/windows/setdlgfixture.h"
#include "tests/support/testline.h"
#include "windows/dialogbuilder.h"
#include "tests/support/fakeport.h"
#include "i18n/language.h"
#include "link/serialport.h"
#include "tests/i18n/tsfile.h"
#include "windows/backupdialogs.h"
#include "windows/scandialog.h"
#include "windows/trafficwindow.h"
#include "windows/trendwindow.h"
#include "monitor/session.h"
#include "windows/veltdlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using i18ntest::hasCjk;
using velt::windows::ScanDialog;
using velt::windows::TrafficWindow;
using velt::windows::TrendWindow;
using velt::i18n::Language;

// Registers Language with Qt's meta-type system so it can travel as a QVariant.
Q_DECLARE_METATYPE(velt::i18n::Language)

namespace {

// One text found on a window; where names the widget by class and object name plus the kind of
// text, so a failing check can point at it.
struct ShownText {
    QString where;
    QString text;
};

QString nameOf(const QWidget* w)
{
    const QString id = w->objectName();
    // A widget without an object name shows as "(no id)", so unnamed widgets of one class share a
    // label.
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), id.isEmpty() ? QStringLiteral("(no id)") : id);
}

// Every text of `window` a user can see or an assistive tool reads out.
QList<ShownText> shownTexts(QWidget* window)
{
    QList<ShownText> texts;
    auto add = [&texts](const QString& where, const QString& text) {
        // Empty texts are dropped, so the size checked in noChineseInEnglishWindows counts only
        // texts actually present.
        if (!text.isEmpty())
            texts.append({where, text});
    };
    add(QStringLiteral("window title"), window->windowTitle());
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren leaves out the window itself; it is put first so its own tooltip and accessible
    // texts are read too.
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        const QString where = nameOf(w);
        // A menu is hidden until it pops up; everything else counts when it is shown.
        if (!qobject_cast<QMenu*>(w) && w != window && !w->isVisibleTo(window))
            continue;
        add(where + QStringLiteral(" tooltip"), w->toolTip());
        add(where + QStringLiteral(" accessible name"), w->accessibleName());
        add(where + QStringLiteral(" accessible description"), w->accessibleDescription());
        add(where + QStringLiteral(" what's this"), w->whatsThis());
        add(where + QStringLiteral(" status tip"), w->statusTip());
        if (auto* l = qobject_cast<QLabel*>(w))
            add(where, l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(where, b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            add(where, g->title());
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i)
                add(where + QStringLiteral(" entry %1").arg(i), c->itemText(i));
            add(where + QStringLiteral(" placeholder"), c->placeholderText());
        }
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            add(where, e->text());
            add(where + QStringLiteral(" placeholder"), e->placeholderText());
        }
        if (auto* e = qobject_cast<QPlainTextEdit*>(w))
            add(where, e->toPlainText());
        // Lists, tables and trees: headings and cells as the model gives them to the view.
        if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model() && !qobject_cast<QHeaderView*>(w)) {
            const QAbstractItemModel* m = v->model();
            // Only horizontal headings are read, as text and as tooltip, one pair per model
            // column.
            for (int c = 0; c < m->columnCount(); ++c) {
                add(where + QStringLiteral(" heading %1").arg(c), m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
                add(where + QStringLiteral(" heading %1 tooltip").arg(c), m->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString());
            }
            for (int r = 0; r < m->rowCount(); ++r) {
                for (int c = 0; c < m->columnCount(); ++c) {
                    const QModelIndex i = m->index(r, c);
                    add(where + QStringLiteral(" cell %1,%2").arg(r).arg(c), m->data(i, Qt::DisplayRole).toString());
                    add(where + QStringLiteral(" cell %1,%2 tooltip").arg(r).arg(c), m->data(i, Qt::ToolTipRole).toString());
                }
            }
        }
        for (QAction* a : w->actions()) {
            add(where + QStringLiteral(" action"), a->text());
            // An action's tooltip defaults to its text with the '&' marks removed; that case is
            // dropped so the text is not listed twice, and only a tooltip set on its own is added.
            add(where + QStringLiteral(" action tooltip"), a->toolTip() == a->text().remove(QLatin1Char('&')) ? QString() : a->toolTip());
            add(where + QStringLiteral(" action status tip"), a->statusTip());
        }
    }
    return texts;
}

// Controls whose text needs more room than the control gives it, keyed by position among the
// window's children (the same in both languages: both come from one definition).
QMap<int, QString> cutOffTexts(QWidget* window)
{
    QMap<int, QString> cut;
    // Only direct children, in findChildren order; the index is the key englishTextsFit matches
    // between the Chinese and English builds, so both builds must create children in the same
    // order.
    const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < children.size(); ++i) {
        QWidget* w = children[i];
        if (!w->isVisibleTo(window))
            continue;
        const QFontMetrics fm(w->font());
        // Multi-line texts are measured by their widest line, since each line has the full width.
        auto widest = [&fm](const QString& text) {
            int width = 0;
            for (const QString& line : text.split(QLatin1Char('\n')))
                width = std::max(width, fm.horizontalAdvance(line));
            return width;
        };
        QString text;
        int needed = 0;
        int room = 0;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
            if (l->wordWrap()) {
                // A wrapping label is judged by height: the height it needs at its current width
                // against the height it has.
                needed = l->heightForWidth(l->width());
                room = l->height();
            } else {
                needed = widest(text);
                room = l->contentsRect().width();
            }
        } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
            text = b->text();
            needed = widest(text);
            // The check mark and the gap after it take part of the width; what is left holds the
            // text.
            room = b->width() - w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w)
                 - w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            text = b->text();
            needed = widest(text);
            // The default frame width is taken off both sides of the button.
            room = b->width() - 2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
            needed = widest(text);
            // The title is given the box width less a fixed 12 px.
            room = g->width() - 12;
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // The closed box shows the chosen entry beside its arrow.
            room = c->width() - w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w) - 8;
            // Every entry must fit, not only the chosen one; the widest one sets text and needed.
            for (int e = 0; e < c->count(); ++e) {
                if (widest(c->itemText(e)) > needed) {
                    needed = widest(c->itemText(e));
                    text = c->itemText(e);
                }
            }
        } else if (auto* t = qobject_cast<QTableWidget*>(w)) {
            for (int col = 0; col < t->columnCount(); ++col) {
                auto* item = t->horizontalHeaderItem(col);
                if (!item)
                    continue;
                const QFontMetrics hm(t->horizontalHeader()->font());
                // How far the heading plus an 8 px margin runs past its column: a 90 px heading in
                // an 80 px column gives 90 + 8 - 80 = 18.
                const int over = hm.horizontalAdvance(item->text()) + 8 - t->columnWidth(col);
                // Keeps the heading that overflows most: over is compared with the overflow
                // recorded so far, needed - room, which starts at 0.
                if (over > 0 && over > needed - room) {
                    text = item->text();
                    needed = hm.horizontalAdvance(item->text()) + 8;
                    room = t->columnWidth(col);
                }
            }
        }
        // Controls of other kinds keep needed and room at 0 and never count as cut off.
        if (needed > room)
            cut.insert(i, QStringLiteral("%1 '%2' needs %3 px, has %4").arg(nameOf(w), text).arg(needed).arg(room));
    }
    return cut;
}

void saveShot(QWidget* window, const QString& name)
{
    // Screenshots are taken only when the variable names a folder; the folder is created if
    // missing.
    const QString folder = qEnvironmentVariable("VELT_I18N_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

// Opens each window in a prepared state, on a fake port or through the settings fixture, and
// checks the texts it shows under English.
class EnglishWindowsTest : public QObject {
    Q_OBJECT

    settingstest::Window m_settings;
    // Owns the window under test; reset before each open so the previous window is destroyed
    // first.
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<QTemporaryDir> m_recordingDir;
    QStringList m_messages; // message boxes of the main window's port
    // The fake port after the test line takes ownership of it; meaningful only until the next
    // backend is set.
    velt::testing::FakePort* m_port = nullptr;

    // The window is destroyed before the settings fixture stops and before the test line's backend
    // and the message hook are cleared, then collected messages are dropped.
    void closeAll()
    {
        m_window.reset();
        m_settings.stop();
        velt::testing::testLine().setBackend(nullptr);
        velt::link::setPortMessageHook(nullptr);
        m_messages.clear();
    }

    // A main window on a scripted port, its ticks driven here.
    CVELTDlg* openMain(bool portOpens = true)
    {
        auto port = std::make_unique<velt::testing::FakePort>();
        port->openSucceeds = portOpens;
        m_port = port.get();
        velt::testing::testLine().setBackend(std::move(port));
        // Message boxes raised for the port are collected here, so they can be checked for Chinese
        // text too.
        velt::link::setPortMessageHook([this](const QString& text) { m_messages << text; });
        auto* dlg = new CVELTDlg(velt::testing::testLine());
        m_window.reset(dlg);
        // With manual ticks the sampling timer fires only when tickMain calls OnTimer, so each
        // queued answer meets one tick.
        dlg->setManualTicks(true);
        dlg->show();
        return dlg;
    }

    bool tickMain(CVELTDlg* dlg, const QByteArray& answer)
    {
        m_port->queueAnswer(answer);
        dlg->OnTimer(velt::windows::kSamplingTimerId);
        // Waits up to 5 s for the tick's exchange to finish; false on time-out, which makes open
        // return nullptr.
        return QTest::qWaitFor([dlg] { return !dlg->tickWaiting(); }, 5000);
    }

    // Opens window `which` in a state that shows what the code writes into it.
    QWidget* open(const QString& which)
    {
        // Each call starts from nothing: any earlier window, fixture, port and messages are gone.
        closeAll();
        if (which == QLatin1String("main window"))
            return openMain();
        if (which == QLatin1String("main window sampling")) {
            CVELTDlg* dlg = openMain();
            QTest::mouseClick(velt::windows::control(dlg, 1004), Qt::LeftButton);
            // Configuration (warning 25.0 ℃, invalid value -1000), limits, then live values with
            // an invalid channel, an alarm and a relay on, then a time-out.
            const QList<uint16_t> config{0, 0, 0x3F, 0xFFFF, 250, 0, 3, 0x0104, 96, static_cast<uint16_t>(-1000), 10, 3950};
            QList<uint16_t> limits;
            // Eight groups of three registers: 0, 1000·a and 100·a, so a = 2 gives 0, 2000, 200.
            for (int a = 1; a <= 8; ++a)
                limits << 0 << static_cast<uint16_t>(1000 * a) << static_cast<uint16_t>(100 * a);
            QList<uint16_t> live{0x01, 0x02, 0x01, static_cast<uint16_t>(-1000), 300};
            // Pads the live answer with 200 up to 27 registers (3 + 16 + 8).
            while (live.size() < 3 + 16 + 8)
                live << 200;
            // The three answers go in order, one per tick; any tick that does not finish means the
            // window counts as not opened.
            if (!tickMain(dlg, velt::testing::readAnswerFrame(1, config)) || !tickMain(dlg, velt::testing::readAnswerFrame(1, limits))
                || !tickMain(dlg, velt::testing::readAnswerFrame(1, live)))
                return nullptr;
            return dlg;
        }
        if (which == QLatin1String("main window recording")) {
            // "记录数据…" becomes "停止记录", the longer caption in English ("Stop recording").
            CVELTDlg* dlg = openMain();
            // Held as a member so the folder outlives the recording; it is deleted when the next
            // recording run replaces it or the test object goes.
            m_recordingDir = std::make_unique<QTemporaryDir>();
            if (!dlg->startRecording(m_recordingDir->filePath(QStringLiteral("run.csv"))))
                return nullptr;
            return dlg;
        }
        if (which == QLatin1String("main window, port fails")) {
            CVELTDlg* dlg = openMain(false);
            QTest::mouseClick(velt::windows::control(dlg, 1004), Qt::LeftButton);
            return dlg;
        }
        if (which == QLatin1String("trend window")) {
            m_window = std::make_unique<TrendWindow>();
            m_window->show();
            return m_window.get();
        }
        if (which == QLatin1String("traffic window")) {
            auto* w = new TrafficWindow;
            m_window.reset(w);
            velt::link::FrameEvent sent;
            sent.bytes = QByteArray::fromHex("0103001D001B");
            // One sent frame and one received time-out, flushed at once so the list shows both
            // before the texts are read.
            w->addFrame(sent);
            velt::link::FrameEvent timeout;
            timeout.direction = velt::link::FrameDirection::Received;
            timeout.verdict = velt::link::AnswerStatus::Timeout;
            w->addFrame(timeout);
            w->flushNow();
            w->show();
            return w;
        }
        // The remaining windows work through the settings fixture, so it is started before any of
        // them is built.
        m_settings.start();
        if (which == QLatin1String("backup dialog"))
            m_window = std::make_unique<velt::windows::BackupDialog>(velt::testing::testLine(), 1, velt::params::Connection{});
        else if (which == QLatin1String("restore dialog"))
            m_window = std::make_unique<velt::windows::RestoreDialog>(velt::testing::testLine(), 1);
        else if (which == QLatin1String("clone dialog"))
            m_window = std::make_unique<velt::windows::CloneDialog>(velt::testing::testLine());
        else if (which == QLatin1String("scan dialog"))
            m_window = std::make_unique<ScanDialog>(velt::testing::testLine(), 0, 3, 0);
        // closeAll emptied m_window, so only the four dialogs above set it here; any other name
        // falls through to the settings window.
        if (m_window) {
            m_window->show();
            // Gives the dialog 50 ms of events before its texts are read.
            QTest::qWait(50);
            return m_window.get();
        }
        SetDlg* dlg = m_settings.open();
        // The first read goes unanswered: the summary shows its status.
        if (!m_settings.tick(1))
            return nullptr;
        if (which == QLatin1String("settings window, bad entry")) {
            // Control 1006 gets a non-numeric entry before control 1 is clicked, so the texts read
            // afterwards include what the window shows for it.
            m_settings.type(1006, QStringLiteral("abc"));
            m_settings.click(1);
        }
        return dlg;
    }

    // The Chinese definition texts left in `window`: the builder did not translate them.
    static QStringList untranslatedDefinitionTexts(const QString& which, const QList<ShownText>& shown)
    {
        // Only the main window (definition 102) and the settings window (130) are checked against
        // a definition; other windows give an empty list.
        const int id = which.startsWith(QLatin1String("main window")) ? 102 : which.startsWith(QLatin1String("settings window")) ? 130 : 0;
        if (id == 0)
            return {};
        const velt::windows::DialogDef def = velt::windows::loadDialogDefinition(id);
        const QStringList definitionTexts = velt::windows::translatableTexts(def);
        QStringList left;
        for (const ShownText& t : shown) {
            // Menus and actions are the code's own, even where a text equals a control's.
            if (!hasCjk(t.text) || t.where.startsWith(QLatin1String("QMenu")))
                continue;
            QString asDefined = t.text;
            // A definition may hold a line break as CR LF where the widget shows LF, so each text
            // is tried as shown and with LF turned into CR LF; replace alters asDefined in place,
            // hence the copy.
            if (definitionTexts.contains(asDefined) || definitionTexts.contains(asDefined.replace(QLatin1Char('\n'), QLatin1String("\r\n"))))
                left << QStringLiteral("%1: %2").arg(t.where, t.text);
        }
        return left;
    }

private slots:
    void cleanup()
    {
        closeAll();
        // Tests switch to English; Chinese is put back so the next test starts from it.
        velt::i18n::installLanguage(Language::Chinese);
    }

    void noChineseInEnglishWindows_data()
    {
        QTest::addColumn<QString>("which");
        for (const char* which : {"main window", "main window sampling", "main window, port fails", "settings window",
                                  "settings window, bad entry", "trend window", "traffic window", "backup dialog",
                                  "restore dialog", "clone dialog", "scan dialog"})
            QTest::newRow(which) << QString::fromLatin1(which);
    }
    void noChineseInEnglishWindows()
    {
        QFETCH(QString, which);
        QVERIFY(velt::i18n::installLanguage(Language::English));
        QWidget* window = open(which);
        QVERIFY(window);
        // Spaces become dashes and commas are dropped, so "main window, port fails" is saved as
        // main-window-port-fails-en.png.
        saveShot(window, QString(which).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char(',')) + QStringLiteral("-en"));
        const QList<ShownText> shown = shownTexts(window);
        // More than five texts shows the window was really built and read, so an empty window
        // cannot pass.
        QVERIFY(shown.size() > 5);

        // Texts that come from a window definition are translated by the builder.
        const QStringList fromDefinition = untranslatedDefinitionTexts(which, shown);
        // Checked first so a definition text left in Chinese is reported as the builder's, apart
        // from the general list below.
        QVERIFY2(fromDefinition.isEmpty(), qPrintable(fromDefinition.join(QLatin1Char('\n'))));

        // Texts of the code itself.
        QStringList chinese;
        for (const ShownText& t : shown)
            if (hasCjk(t.text))
                chinese << QStringLiteral("%1: %2").arg(t.where, t.text);
        // Message boxes from both the main window's port and the settings fixture count as shown
        // text.
        for (const QString& m : m_messages + m_settings.messages)
            if (hasCjk(m))
                chinese << QStringLiteral("message box: %1").arg(m);
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
    }

    // The windows keep the fixed layout of their definitions, so an English text must fit where
    // the Chinese one does.
    void englishTextsFit_data()
    {
        QTest::addColumn<QString>("which");
        for (const char* which : {"main window", "main window sampling", "main window recording", "settings window", "scan dialog"})
            QTest::newRow(which) << QString::fromLatin1(which);
    }
    void englishTextsFit()
    {
        QFETCH(QString, which);
        velt::i18n::installLanguage(Language::Chinese);
        QWidget* window = open(which);
        QVERIFY(window);
        saveShot(window, QString(which).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char(',')) + QStringLiteral("-zh"));
        // The same window is opened twice, Chinese first; an English cut-off counts only where the
        // same child index is not cut off in Chinese as well.
        const QMap<int, QString> chineseCut = cutOffTexts(window);
        QVERIFY(velt::i18n::installLanguage(Language::English));
        window = open(which);
        QVERIFY(window);
        const QMap<int, QString> englishCut = cutOffTexts(window);
        QStringList faults;
        // A text cut off in both languages is allowed: English is then no worse than Chinese.
        for (auto it = englishCut.begin(); it != englishCut.end(); ++it)
            if (!chineseCut.contains(it.key()))
                faults << it.value();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(EnglishWindowsTest)
#include "tst_englishwindows.moc"

using namespace velt::i18n;
using namespace velt::windows;
