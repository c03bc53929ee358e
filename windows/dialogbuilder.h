// Builds a window from its definition (resources/dialogs/dialogNNN.json): controls with their
// numeric ids, kinds, captions, dialog-unit geometry, list entries and initial states.
#pragma once
#include <QFont>
#include <QJsonObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace velt::windows {

enum class ControlKind { PushButton, DefPushButton, Static, ComboBox, CheckBox, Edit, ListView, GroupBox };

struct ControlDef {
    int id = -1;            // -1 for labels and group boxes that the program never addresses
    ControlKind kind = ControlKind::Static;
    QString text;           // caption
    QRect rect;             // dialog units: x, y, width, height
    QStringList items;      // entries of a drop-down list, in order
    QString accessibleName; // for edits and lists: the label or group they stand in
    Qt::Alignment align = Qt::AlignLeft;
    bool disabled = false;
    bool hidden = false;
    bool multiline = false;
    bool readOnly = false;
    bool border = true;
    bool textLeft = false;  // check box with its caption left of the box
    int buddy = -1;         // label: the id of the control it names (assistive tools read it)
};

struct DialogDef {
    int id = 0;
    QString caption;
    QSize size;              // dialog units
    QString fontFamily;
    int pointSize = 10;
    bool minimizeBox = false;
    bool sizingBorder = false;
    std::vector<ControlDef> controls;
};

// The property buildDialog() gives a window built from a definition: the definition's id (102 for
// the main window), so other windows find it without knowing its class.
inline constexpr char kDialogIdProperty[] = "veltDialogId";

// Makes the compiled-in definitions and the icon (":/velt.png") available; loadDialogDefinition
// calls it, so only code that reads a resource before any window is built needs it.
void initResources();

// Loads ":/dialogs/dialog<id>.json"; aborts with a message when the definition is missing or
// malformed (it is compiled into the program, so that is a build fault).
DialogDef loadDialogDefinition(int dialogId);
DialogDef parseDialogDefinition(const QJsonObject& json);

// The dialog font: the definition's family with fallbacks that have the Chinese glyphs.
QFont dialogFont(const DialogDef& def);

// `base`, or a font that draws every character of `text` where `base` would leave one blank.
QFont fontShowing(const QFont& base, const QString& text);

// Pixels per dialog unit, from the font's own metrics: average character width / 4
// horizontally, character height / 8 vertically.
struct DialogUnits {
    double x = 1.0;
    double y = 1.0;
    QRect toPixels(const QRect& du) const;
    QSize toPixels(const QSize& du) const;
};
DialogUnits dialogUnitsFor(const QFont& font);

// Translation of the texts of a definition. They are written in Chinese, the program's source
// language; each definition is its own translation context, "dialog<id>", so one word may be
// translated differently in two windows. Texts without a non-ASCII character ("COM1", "1200",
// the dashed separators) read the same in every language and have no entry.
QString translationContext(int dialogId);
bool isTranslatable(const QString& text);
// Every text of `def` that has an entry: caption, control texts, list entries, accessible names,
// each once, in definition order.
QStringList translatableTexts(const DialogDef& def);
// `def` with every text translated into the installed language.
DialogDef translatedDefinition(const DialogDef& def);

// Creates every control of `def` as a child of `dialog` (object name = decimal id), sets the
// dialog's font, caption and fixed client size, all texts translated into the installed language
// (translatedDefinition). Controls do not move when the window is resized.
void buildDialog(QWidget* dialog, const DialogDef& def);

// The control with numeric id `id` inside `dialog`, or nullptr.
QWidget* control(const QWidget* dialog, int id);
template <typename T>
T* control(const QWidget* dialog, int id)
{
    return qobject_cast<T*>(control(dialog, id));
}

// Text of an edit, label or button, with CR LF line breaks as the program uses them.
QString controlText(const QWidget* widget);
void setControlText(QWidget* widget, const QString& text);

// The program's string table (text 101: the version entry of the window menu), translated.
QString programString(int id);

// The one path through which the program shows a message box with an OK button; tests install
// a hook that records the text instead of blocking.
void messageBox(QWidget* parent, const QString& text);
void setMessageBoxHook(std::function<void(QWidget*, const QString&)> hook);

} // namespace velt::windows
