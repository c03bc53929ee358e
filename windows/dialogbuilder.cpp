#include "windows/dialogbuilder.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPainterPath>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// The definitions and the icon are compiled into this static library; a program links the
// resource object only when something refers to its initialiser.
static void initVeltResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace velt::windows {

void initResources()
{
    static const bool done = [] {
        initVeltResources();
        return true;
    }();
    (void)done;
}

namespace {

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "velt: broken window definition: %s\n", what.toLocal8Bit().constData());
    std::abort();
}

ControlKind kindOf(const QString& name)
{
    static const std::pair<const char*, ControlKind> kinds[] = {
        {"pushbutton", ControlKind::PushButton}, {"defpushbutton", ControlKind::DefPushButton},
        {"static", ControlKind::Static},         {"combobox", ControlKind::ComboBox},
        {"checkbox", ControlKind::CheckBox},     {"edit", ControlKind::Edit},
        {"listview", ControlKind::ListView},     {"groupbox", ControlKind::GroupBox},
    };
    for (const auto& [text, kind] : kinds)
        if (name == QLatin1String(text))
            return kind;
    fail(QStringLiteral("unknown control kind '%1'").arg(name));
}

Qt::Alignment alignmentOf(const QString& name)
{
    if (name == QLatin1String("center"))
        return Qt::AlignHCenter;
    if (name == QLatin1String("right"))
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

QRect rectOf(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    if (a.size() != 4)
        fail(QStringLiteral("a control's rect needs x, y, width, height"));
    return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
}

// Line breaks of the definitions and of the program's texts are CR LF; Qt's widgets want LF.
QString toDisplay(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return t;
}

QString fromDisplay(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return t;
}

std::function<void(QWidget*, const QString&)>& messageHook()
{
    static std::function<void(QWidget*, const QString&)> hook;
    return hook;
}

} // namespace

DialogDef parseDialogDefinition(const QJsonObject& json)
{
    DialogDef def;
    def.id = json.value(QLatin1String("id")).toInt();
    def.caption = json.value(QLatin1String("caption")).toString();
    def.size = QSize(json.value(QLatin1String("width")).toInt(), json.value(QLatin1String("height")).toInt());
    const QJsonObject font = json.value(QLatin1String("font")).toObject();
    def.fontFamily = font.value(QLatin1String("family")).toString();
    def.pointSize = font.value(QLatin1String("pointSize")).toInt(10);
    def.minimizeBox = json.value(QLatin1String("minimizeBox")).toBool();
    def.sizingBorder = json.value(QLatin1String("sizingBorder")).toBool();
    for (const QJsonValue& v : json.value(QLatin1String("controls")).toArray()) {
        const QJsonObject c = v.toObject();
        ControlDef control;
        control.id = c.value(QLatin1String("id")).toInt(-1);
        control.kind = kindOf(c.value(QLatin1String("kind")).toString());
        control.text = c.value(QLatin1String("text")).toString();
        control.rect = rectOf(c.value(QLatin1String("rect")));
        for (const QJsonValue& item : c.value(QLatin1String("items")).toArray())
            control.items.append(item.toString());
        control.accessibleName = c.value(QLatin1String("name")).toString();
        control.align = alignmentOf(c.value(QLatin1String("align")).toString());
        control.disabled = c.value(QLatin1String("disabled")).toBool();
        control.hidden = c.value(QLatin1String("hidden")).toBool();
        control.multiline = c.value(QLatin1String("multiline")).toBool();
        control.readOnly = c.value(QLatin1String("readonly")).toBool();
        control.border = c.value(QLatin1String("border")).toBool(true);
        control.textLeft = c.value(QLatin1String("textLeft")).toBool();
        control.buddy = c.value(QLatin1String("buddy")).toInt(-1);
        def.controls.push_back(control);
    }
    if (def.size.isEmpty())
        fail(QStringLiteral("dialog %1 has no size").arg(def.id));
    return def;
}

DialogDef loadDialogDefinition(int dialogId)
{
    initResources();
    QFile file(QStringLiteral(":/dialogs/dialog%1.json").arg(dialogId));
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("dialog %1 is missing").arg(dialogId));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (doc.isNull())
        fail(QStringLiteral("dialog %1: %2").arg(dialogId).arg(error.errorString()));
    return parseDialogDefinition(doc.object());
}

QString translationContext(int dialogId) { return QStringLiteral("dialog%1").arg(dialogId); }

bool isTranslatable(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80; });
}

QStringList translatableTexts(const DialogDef& def)
{
    QStringList texts;
    auto add = [&texts](const QString& text) {
        if (isTranslatable(text) && !texts.contains(text))
            texts.append(text);
    };
    add(def.caption);
    for (const ControlDef& c : def.controls) {
        add(c.text);
        for (const QString& item : c.items)
            add(item);
        add(c.accessibleName);
    }
    return texts;
}

DialogDef translatedDefinition(const DialogDef& def)
{
    const QByteArray context = translationContext(def.id).toLatin1();
    auto tr = [&context](const QString& text) {
        if (!isTranslatable(text))
            return text;
        return QCoreApplication::translate(context.constData(), text.toUtf8().constData());
    };
    DialogDef shown = def;
    shown.caption = tr(def.caption);
    for (ControlDef& c : shown.controls) {
        c.text = tr(c.text);
        for (QString& item : c.items)
            item = tr(item);
        c.accessibleName = tr(c.accessibleName);
    }
    return shown;
}

QFont dialogFont(const DialogDef& def)
{
    QFont font;
    // The Windows dialog fonts are not on this platform; fall back to a sans font that has the
    // Chinese glyphs.
    font.setFamilies({def.fontFamily, QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Droid Sans Fallback"), QStringLiteral("sans-serif")});
    font.setPointSize(def.pointSize);
    return font;
}

QFont fontShowing(const QFont& base, const QString& text)
{
    // WenQuanYi Micro Hei maps a few symbols (℃ among them) to empty outlines, and Qt falls back
    // only for characters a font does not map at all. Let a font that draws them go first;
    // the Chinese characters still come from the fallbacks.
    const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (plain)
        return base;
    const QRawFont raw = QRawFont::fromFont(base);
    if (!raw.isValid())
        return base;
    bool blank = false;
    for (const QChar c : text) {
        if (c.isSpace() || c.unicode() < 0x80 || !c.isPrint())
            continue;
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString(c));
        if (!glyphs.isEmpty() && glyphs.first() != 0 && raw.pathForGlyph(glyphs.first()).isEmpty()) {
            blank = true;
            break;
        }
    }
    if (!blank)
        return base;
    QFont font = base;
    QStringList families = base.families();
    families.prepend(QStringLiteral("DejaVu Sans"));
    font.setFamilies(families);
    return font;
}

QRect DialogUnits::toPixels(const QRect& du) const
{
    const int left = static_cast<int>(std::lround(du.x() * x));
    const int top = static_cast<int>(std::lround(du.y() * y));
    const int right = static_cast<int>(std::lround((du.x() + du.width()) * x));
    const int bottom = static_cast<int>(std::lround((du.y() + du.height()) * y));
    return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnits::toPixels(const QSize& du) const
{
    return QSize(static_cast<int>(std::lround(du.width() * x)), static_cast<int>(std::lround(du.height() * y)));
}

DialogUnits dialogUnitsFor(const QFont& font)
{
    const QFontMetricsF metrics(font);
    // Windows takes the average width of the 52 letters, rounded, as the average character width.
    const double letters = metrics.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    const double average = std::round(letters / 52.0);
    const double height = std::ceil(metrics.height());
    return DialogUnits{average / 4.0, height / 8.0};
}

namespace {

// A push button's caption is drawn centred and cut at both ends when it is wider than the button
// ("Stop recording" became "top recording" in English). The window's geometry is the
// definition's, so a caption that does not fit is drawn a little smaller, down to three quarters
// of the window's font; one that still does not fit keeps that size and its full text in the tooltip.
void fitCaption(QPushButton* button)
{
    const QWidget* parent = button->parentWidget();
    const QString text = button->text();
    const QFont base = fontShowing(parent ? parent->font() : button->font(), text);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    // The label is drawn centred in the contents rectangle; a little air keeps it off the frame.
    const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() - 4;
    const auto widest = [&](const QFont& font) {
        const QFontMetricsF metrics(font);
        double width = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            width = std::max(width, metrics.horizontalAdvance(QString(line).remove(QLatin1Char('&'))));
        return width;
    };
    QFont font = base;
    const double smallest = base.pointSizeF() * 0.75;
    while (widest(font) > room && font.pointSizeF() - 0.5 >= smallest)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    button->setFont(font);
    // A tooltip of the window's own stays; only the one put here for a cut caption goes again.
    const char* const tipProperty = "veltCaptionTip";
    if (widest(font) > room) {
        button->setToolTip(text);
        button->setProperty(tipProperty, true);
    } else if (button->property(tipProperty).toBool()) {
        button->setToolTip(QString());
        button->setProperty(tipProperty, false);
    }
}

QWidget* createControl(QWidget* parent, const ControlDef& c, const DialogUnits& units)
{
    QWidget* w = nullptr;
    QString name = c.accessibleName;
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* b = new QPushButton(toDisplay(c.text), parent);
        b->setAutoDefault(false);
        b->setDefault(c.kind == ControlKind::DefPushButton);
        w = b;
        break;
    }
    case ControlKind::Static: {
        auto* l = new QLabel(toDisplay(c.text), parent);
        l->setAlignment(c.align | Qt::AlignTop);
        l->setWordWrap(c.multiline);
        w = l;
        break;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->addItems(c.items);
        combo->setCurrentIndex(-1);
        w = combo;
        break;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(toDisplay(c.text), parent);
        if (c.textLeft)
            box->setLayoutDirection(Qt::RightToLeft);
        w = box;
        break;
    }
    case ControlKind::Edit:
        if (c.multiline) {
            auto* edit = new QPlainTextEdit(parent);
            edit->setReadOnly(c.readOnly);
            // What the program writes into a read-only box is no edit a user could undo; without
            // the history, replacing a line every tick keeps no copy of the old one.
            if (c.readOnly)
                edit->setUndoRedoEnabled(false);
            edit->setLineWrapMode(QPlainTextEdit::NoWrap);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            if (!c.border)
                edit->setFrameShape(QFrame::NoFrame);
            w = edit;
        } else {
            auto* edit = new QLineEdit(parent);
            edit->setReadOnly(c.readOnly);
            edit->setFrame(c.border);
            w = edit;
        }
        break;
    case ControlKind::ListView: {
        auto* list = new QTableWidget(parent);
        list->verticalHeader()->hide();
        list->setShowGrid(false);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setWordWrap(false);
        list->horizontalHeader()->setHighlightSections(false);
        if (!c.border)
            list->setFrameShape(QFrame::NoFrame);
        w = list;
        break;
    }
    case ControlKind::GroupBox: {
        auto* group = new QGroupBox(toDisplay(c.text), parent);
        group->setAlignment(c.align);
        w = group;
        break;
    }
    }
    if (c.id >= 0)
        w->setObjectName(QString::number(c.id));
    if (name.isEmpty() && c.kind != ControlKind::ListView && c.kind != ControlKind::Edit && c.kind != ControlKind::ComboBox)
        name = toDisplay(c.text).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
    if (!name.isEmpty())
        w->setAccessibleName(name);
    if (!c.text.isEmpty()) {
        const QFont shown = fontShowing(parent->font(), c.text);
        if (shown != parent->font())
            w->setFont(shown);
    }
    QRect r = units.toPixels(c.rect);
    if (c.kind == ControlKind::ComboBox) {
        // The definition's height includes the drop-down part; the closed box is one line high.
        r.setHeight(std::max(w->sizeHint().height(), static_cast<int>(std::lround(12 * units.y))));
    }
    w->setGeometry(r);
    w->setEnabled(!c.disabled);
    w->setVisible(!c.hidden);
    if (auto* b = qobject_cast<QPushButton*>(w))
        fitCaption(b);
    return w;
}

} // namespace

void buildDialog(QWidget* dialog, const DialogDef& definition)
{
    const DialogDef def = translatedDefinition(definition);
    const QFont font = dialogFont(def);
    dialog->setFont(font);
    dialog->setWindowTitle(def.caption);
    dialog->setProperty(kDialogIdProperty, def.id);
    const DialogUnits units = dialogUnitsFor(font);
    std::vector<QWidget*> groups;
    std::vector<std::pair<QLabel*, int>> buddies;
    for (const ControlDef& c : def.controls) {
        QWidget* w = createControl(dialog, c, units);
        if (c.kind == ControlKind::GroupBox)
            groups.push_back(w);
        if (auto* label = qobject_cast<QLabel*>(w); label && c.buddy >= 0)
            buddies.emplace_back(label, c.buddy);
    }
    // A label names its control for assistive tools (on Linux as the labelled-by relation).
    for (const auto& [label, id] : buddies) {
        QWidget* target = control(dialog, id);
        if (!target)
            fail(QStringLiteral("dialog %1: label '%2' names the missing control %3").arg(def.id).arg(label->text()).arg(id));
        label->setBuddy(target);
    }
    // Group boxes only frame the controls they surround; keep them beneath so clicks reach those.
    for (QWidget* g : groups)
        g->lower();
    const QSize client = units.toPixels(def.size);
    if (def.sizingBorder) {
        dialog->resize(client);
        dialog->setMinimumSize(QSize(1, 1));
    } else {
        dialog->setFixedSize(client);
    }
}

QWidget* control(const QWidget* dialog, int id)
{
    return dialog->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

QString controlText(const QWidget* widget)
{
    if (auto* e = qobject_cast<const QLineEdit*>(widget))
        return e->text();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(widget))
        return fromDisplay(e->toPlainText());
    if (auto* l = qobject_cast<const QLabel*>(widget))
        return fromDisplay(l->text());
    if (auto* b = qobject_cast<const QAbstractButton*>(widget))
        return fromDisplay(b->text());
    if (auto* g = qobject_cast<const QGroupBox*>(widget))
        return fromDisplay(g->title());
    return {};
}

namespace {

// A read-only box that shows the same lines with new values (the traffic counters, twice a tick)
// gets only its changed lines replaced: the document lays out and repaints those lines alone,
// where taking the whole text anew would lay out and repaint the whole box. Anything else, or
// another number of lines, takes the text anew.
void showPlainText(QPlainTextEdit* edit, const QString& shown)
{
    // The document keeps the text a replacement removed in its buffer until tens of kilobytes of
    // it have gathered (measured: +170 kB in ten minutes of polling); taking the whole text anew
    // now and then frees it, so the box's memory stays flat while polling for hours.
    constexpr int kReplacementsBeforeRenewal = 256;
    static constexpr char kReplacements[] = "veltLineReplacements";
    QTextDocument* document = edit->document();
    const QStringList lines = shown.split(QLatin1Char('\n'));
    const int replacements = edit->property(kReplacements).toInt();
    if (!edit->isReadOnly() || document->isUndoRedoEnabled() || document->blockCount() != lines.size()
        || replacements >= kReplacementsBeforeRenewal) {
        if (replacements >= kReplacementsBeforeRenewal || edit->toPlainText() != shown)
            edit->setPlainText(shown);
        if (replacements)
            edit->setProperty(kReplacements, 0);
        return;
    }
    // One edit block: the document lays the changed lines out once at its end, and the cursor
    // does not ask for a layout to place itself after every step.
    QTextCursor cursor(document);
    bool editing = false;
    QTextBlock block = document->begin();
    for (const QString& line : lines) {
        if (block.text() != line) {
            if (!editing) {
                cursor.beginEditBlock();
                editing = true;
            }
            cursor.setPosition(block.position());
            cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            cursor.insertText(line);
        }
        block = block.next();
    }
    if (editing) {
        cursor.endEditBlock();
        edit->setProperty(kReplacements, replacements + 1);
    }
}

} // namespace

void setControlText(QWidget* widget, const QString& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(widget)) {
        // The same text again changes nothing a user sees: no new layout, no repaint.
        if (e->text() == text && e->cursorPosition() == 0 && !e->hasSelectedText() && !e->isModified())
            return;
        e->setText(text);
        e->setCursorPosition(0);
    } else if (auto* e = qobject_cast<QPlainTextEdit*>(widget)) {
        showPlainText(e, toDisplay(text));
    } else if (auto* l = qobject_cast<QLabel*>(widget)) {
        l->setText(toDisplay(text));
    } else if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
        b->setText(toDisplay(text));
        b->setAccessibleName(toDisplay(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified());
        if (auto* push = qobject_cast<QPushButton*>(b))
            fitCaption(push);
    }
}

QString programString(int id)
{
    if (id == 101)
        return QCoreApplication::translate("velt", "版本V1.0.4A28");
    return {};
}

void messageBox(QWidget* parent, const QString& text)
{
    if (messageHook()) {
        messageHook()(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, parent ? parent->window()->windowTitle() : QStringLiteral("velt"), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

void setMessageBoxHook(std::function<void(QWidget*, const QString&)> hook) { messageHook() = std::move(hook); }

} // namespace velt::windows
