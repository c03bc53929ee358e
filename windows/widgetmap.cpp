/*
 * Writes a JSON snapshot of every visible top-level window and the visible widgets inside it, so a
 * test can find and check on-screen controls. widgetMapJson walks each window, and describe turns
 * each widget into an object: common fields first, then fields for its kind, then the cells of any
 * item view. installWidgetMapFromEnvironment adds a repeating timer on the application that
 * rewrites the file from a fresh snapshot each period. It must run after the QApplication exists,
 * or it installs nothing.
 */
#include "windows/widgetmap.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QBrush>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSaveFile>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace velt::windows {
namespace {

// The writer's period: 200 ms, so the file is rewritten five times a second, the rate kMaxRows is
// sized for.
constexpr int kMapPeriodMs = 200;
// Rows of an item view written out: enough for the lists a test reads, small enough to write
// five times a second.
constexpr int kMaxRows = 100;
// Columns past this cap are left out, the same way rows are.
constexpr int kMaxColumns = 12;

QJsonObject rectOf(const QWidget* w)
{
    // Screen coordinates, so x and y are where a real pointer event lands; w and h are the
    // widget's full size, not clipped by its parent.
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    return QJsonObject{{QStringLiteral("x"), origin.x()},
                       {QStringLiteral("y"), origin.y()},
                       {QStringLiteral("w"), w->width()},
                       {QStringLiteral("h"), w->height()}};
}

QJsonArray cellsOf(const QAbstractItemModel* model)
{
    QJsonArray rows;
    // A 250-row model gives 100 row arrays, while "rows" in describe still reports 250, so a
    // reader can tell the list was cut.
    const int rowCount = std::min(model->rowCount(), kMaxRows);
    const int columnCount = std::min(model->columnCount(), kMaxColumns);
    for (int r = 0; r < rowCount; ++r) {
        QJsonArray row;
        for (int c = 0; c < columnCount; ++c)
            row.append(model->index(r, c).data(Qt::DisplayRole).toString());
        rows.append(row);
    }
    return rows;
}

// Each cell's background as its model says it (Qt::BackgroundRole), "#rrggbb", or "" for none:
// what a colour-coded list shows, read back by the end-to-end tests.
QJsonArray backgroundsOf(const QAbstractItemModel* model)
{
    QJsonArray rows;
    const int rowCount = std::min(model->rowCount(), kMaxRows);
    const int columnCount = std::min(model->columnCount(), kMaxColumns);
    for (int r = 0; r < rowCount; ++r) {
        QJsonArray row;
        for (int c = 0; c < columnCount; ++c) {
            const QVariant background = model->index(r, c).data(Qt::BackgroundRole);
            // No background gives ""; a brush gives its colour as lower-case "#rrggbb", with alpha
            // dropped.
            row.append(background.isValid() ? background.value<QBrush>().color().name() : QString());
        }
        rows.append(row);
    }
    return rows;
}

QJsonObject describe(const QWidget* w)
{
    QJsonObject o{{QStringLiteral("name"), w->objectName()},
                  {QStringLiteral("accessibleName"), w->accessibleName()},
                  {QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
                  {QStringLiteral("enabled"), w->isEnabled()},
                  {QStringLiteral("rect"), rectOf(w)}};
    if (!w->toolTip().isEmpty())
        o.insert(QStringLiteral("toolTip"), w->toolTip());
    // Only the first matching kind adds its fields, so this order decides which "text" a widget
    // gets. Long plain text is cut to 4000 characters.
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        o.insert(QStringLiteral("text"), b->text());
        if (b->isCheckable())
            o.insert(QStringLiteral("checked"), b->isChecked());
    } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
        o.insert(QStringLiteral("text"), l->text());
    } else if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
        o.insert(QStringLiteral("text"), e->text());
    } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        o.insert(QStringLiteral("text"), c->currentText());
        o.insert(QStringLiteral("index"), c->currentIndex());
        o.insert(QStringLiteral("count"), c->count());
    } else if (const auto* s = qobject_cast<const QAbstractSpinBox*>(w)) {
        o.insert(QStringLiteral("text"), s->text());
    } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
        o.insert(QStringLiteral("text"), g->title());
        if (g->isCheckable())
            o.insert(QStringLiteral("checked"), g->isChecked());
    } else if (const auto* p = qobject_cast<const QProgressBar*>(w)) {
        o.insert(QStringLiteral("value"), p->value());
        o.insert(QStringLiteral("maximum"), p->maximum());
    } else if (const auto* t = qobject_cast<const QPlainTextEdit*>(w)) {
        o.insert(QStringLiteral("text"), t->toPlainText().left(4000));
    } else if (const auto* t = qobject_cast<const QTextEdit*>(w)) {
        o.insert(QStringLiteral("text"), t->toPlainText().left(4000));
    }
    // Item views are checked apart from the chain above, and only when a model is set.
    if (const auto* v = qobject_cast<const QAbstractItemView*>(w); v && v->model()) {
        o.insert(QStringLiteral("rows"), v->model()->rowCount());
        o.insert(QStringLiteral("cells"), cellsOf(v->model()));
        o.insert(QStringLiteral("backgrounds"), backgroundsOf(v->model()));
        // Which row is current and which is at the top of the view: what a person sees move.
        o.insert(QStringLiteral("currentRow"), v->currentIndex().row());
        // (1,1) sits just inside the viewport's top-left corner; an empty view gives -1 here, as
        // does a view with no current index for currentRow.
        o.insert(QStringLiteral("topRow"), v->indexAt(QPoint(1, 1)).row());
    }
    return o;
}

} // namespace

QByteArray widgetMapJson()
{
    QJsonArray windows;
    // With no modal window this is null, and "activeModal" becomes "".
    const QWidget* modal = QApplication::activeModalWidget();
    const QWidget* active = QApplication::activeWindow();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // A hidden window is skipped together with all its widgets.
        if (!top->isVisible())
            continue;
        QJsonArray widgets;
        for (const QWidget* child : top->findChildren<QWidget*>()) {
            // Child windows themselves are not listed among this window's widgets.
            if (child->isVisible() && !child->isWindow())
                widgets.append(describe(child));
        }
        windows.append(QJsonObject{{QStringLiteral("title"), top->windowTitle()},
                                   {QStringLiteral("name"), top->objectName()},
                                   {QStringLiteral("class"), QString::fromLatin1(top->metaObject()->className())},
                                   {QStringLiteral("winId"), QString::number(top->winId())},
                                   {QStringLiteral("modal"), top->isModal()},
                                   {QStringLiteral("active"), top == active},
                                   {QStringLiteral("rect"), rectOf(top)},
                                   {QStringLiteral("widgets"), widgets}});
    }
    QJsonObject root{{QStringLiteral("windows"), windows},
                     {QStringLiteral("activeModal"), modal ? modal->windowTitle() : QString()}};
    // Compact output keeps each of the five writes a second small.
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void installWidgetMapFromEnvironment()
{
    const QString path = qEnvironmentVariable("VELT_WIDGET_MAP");
    // With no variable or no application, nothing is installed.
    if (path.isEmpty() || !qApp)
        return;
    // The timer is owned by the application and no handle is kept, so it runs until the
    // application is destroyed.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [path] {
        // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees a
        // half-written map; if opening fails, this tick is skipped and the next one tries again.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(widgetMapJson());
            file.commit();
        }
    });
    // The first map is written one period after installation, not at once.
    timer->start(kMapPeriodMs);
}

} // namespace velt::windows
