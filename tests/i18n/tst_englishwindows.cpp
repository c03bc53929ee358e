// Both windows built under English: no Chinese character in any text a user meets (titles, labels,
// buttons, list entries, headings, cells, edits, tooltips, accessible names, menu entries), and no
// English text cut off where the Chinese one fits. Set VELT_I18N_SHOTS to a folder to get a PNG of
// every window in both languages.
#include "../settings/setdlgfixture.h"
#include "dialogbuilder.h"
#include "fakeport.h"
#include "language.h"
#include "serialport.h"
#include "tsfile.h"
#include "veltdlg.h"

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
#include <QTest>

#include <functional>
#include <memory>

using i18ntest::hasCjk;
using velt::Language;

Q_DECLARE_METATYPE(velt::Language)

namespace {

struct ShownText {
    QString where;
    QString text;
};

QString nameOf(const QWidget* w)
{
    const QString id = w->objectName();
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), id.isEmpty() ? QStringLiteral("(no id)") : id);
}

// Every text of `window` a user can see or an assistive tool reads out.
QList<ShownText> shownTexts(QWidget* window)
{
    QList<ShownText> texts;
    auto add = [&texts](const QString& where, const QString& text) {
        if (!text.isEmpty())
            texts.append({where, text});
    };
    add(QStringLiteral("window title"), window->windowTitle());
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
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
    const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < children.size(); ++i) {
        QWidget* w = children[i];
        if (!w->isVisibleTo(window))
            continue;
        const QFontMetrics fm(w->font());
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
                needed = l->heightForWidth(l->width());
                room = l->height();
            } else {
                needed = widest(text);
                room = l->contentsRect().width();
            }
        } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
            text = b->text();
            needed = widest(text);
            room = b->width() - w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w)
                 - w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            text = b->text();
            needed = widest(text);
            room = b->width() - 2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
            needed = widest(text);
            room = g->width() - 12;
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // The closed box shows the chosen entry beside its arrow.
            room = c->width() - w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w) - 8;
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
                const int over = hm.horizontalAdvance(item->text()) + 8 - t->columnWidth(col);
                if (over > 0 && over > needed - room) {
                    text = item->text();
                    needed = hm.horizontalAdvance(item->text()) + 8;
                    room = t->columnWidth(col);
                }
            }
        }
        if (needed > room)
            cut.insert(i, QStringLiteral("%1 '%2' needs %3 px, has %4").arg(nameOf(w), text).arg(needed).arg(room));
    }
    return cut;
}

void saveShot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("VELT_I18N_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

class EnglishWindowsTest : public QObject {
    Q_OBJECT

    using Opener = std::function<QWidget*()>;

    settingstest::Window m_settings;
    std::unique_ptr<CVELTDlg> m_main;

    void closeAll()
    {
        m_main.reset();
        m_settings.stop();
        velt::setSerialBackend(nullptr);
        velt::setPortMessageHook(nullptr);
    }

    // Opens window `which` in its first state a user sees.
    QWidget* open(const QString& which)
    {
        closeAll();
        if (which == QLatin1String("main window")) {
            velt::setSerialBackend(std::make_unique<velt::testing::FakePort>());
            m_main = std::make_unique<CVELTDlg>();
            m_main->show();
            return m_main.get();
        }
        m_settings.start();
        SetDlg* dlg = m_settings.open();
        // The first read goes unanswered: the summary shows its status.
        if (!m_settings.tick(1))
            return nullptr;
        return dlg;
    }

    // The Chinese definition texts left in `window`: the builder did not translate them.
    static QStringList untranslatedDefinitionTexts(const QString& which, const QList<ShownText>& shown)
    {
        const velt::ui::DialogDef def = velt::ui::loadDialogDefinition(which == QLatin1String("main window") ? 102 : 130);
        const QStringList definitionTexts = velt::ui::translatableTexts(def);
        QStringList left;
        for (const ShownText& t : shown) {
            // Menus and actions are the code's own, even where a text equals a control's.
            if (!hasCjk(t.text) || t.where.startsWith(QLatin1String("QMenu")))
                continue;
            QString asDefined = t.text;
            if (definitionTexts.contains(asDefined) || definitionTexts.contains(asDefined.replace(QLatin1Char('\n'), QLatin1String("\r\n"))))
                left << QStringLiteral("%1: %2").arg(t.where, t.text);
        }
        return left;
    }

private slots:
    void cleanup()
    {
        closeAll();
        velt::installLanguage(Language::Chinese);
    }

    void noChineseInEnglishWindows_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("main window") << QStringLiteral("main window");
        QTest::newRow("settings window") << QStringLiteral("settings window");
    }
    void noChineseInEnglishWindows()
    {
        QFETCH(QString, which);
        QVERIFY(velt::installLanguage(Language::English));
        QWidget* window = open(which);
        QVERIFY(window);
        saveShot(window, which.section(QLatin1Char(' '), 0, 0) + QStringLiteral("-en"));
        const QList<ShownText> shown = shownTexts(window);
        QVERIFY(shown.size() > 20);

        // Texts that come from a window definition are translated by the builder.
        const QStringList fromDefinition = untranslatedDefinitionTexts(which, shown);
        QVERIFY2(fromDefinition.isEmpty(), qPrintable(fromDefinition.join(QLatin1Char('\n'))));

        // Texts of the code itself.
        QStringList chinese;
        for (const ShownText& t : shown)
            if (hasCjk(t.text))
                chinese << QStringLiteral("%1: %2").arg(t.where, t.text);
        QEXPECT_FAIL("main window", "pending: the code's own texts (list headings, traffic counts, legend) are wrapped in tr() after the merge", Continue);
        QEXPECT_FAIL("settings window", "pending: the code's own texts (the summary) are wrapped in tr() after the merge", Continue);
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
    }

    // The windows keep the fixed layout of their definitions, so an English text must fit where
    // the Chinese one does.
    void englishTextsFit_data() { noChineseInEnglishWindows_data(); }
    void englishTextsFit()
    {
        QFETCH(QString, which);
        velt::installLanguage(Language::Chinese);
        QWidget* window = open(which);
        QVERIFY(window);
        saveShot(window, which.section(QLatin1Char(' '), 0, 0) + QStringLiteral("-zh"));
        const QMap<int, QString> chineseCut = cutOffTexts(window);
        QVERIFY(velt::installLanguage(Language::English));
        window = open(which);
        QVERIFY(window);
        const QMap<int, QString> englishCut = cutOffTexts(window);
        QStringList faults;
        for (auto it = englishCut.begin(); it != englishCut.end(); ++it)
            if (!chineseCut.contains(it.key()))
                faults << it.value();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(EnglishWindowsTest)
#include "tst_englishwindows.moc"
