#include "windows/placement.h"

#include "windows/dialogbuilder.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace velt::windows {

namespace {

constexpr int kGap = 8;           // between the main window and its neighbour
constexpr int kSearchStep = 16;   // pixels between the corners tried when no side fits
constexpr int kMainWindowId = 102;
constexpr int kTemperatureList = 1008;
constexpr int kAnalogList = 1054;

qint64 overlap(const QRect& a, const QRect& b)
{
    const QRect i = a.intersected(b);
    return i.isEmpty() ? 0 : qint64(i.width()) * i.height();
}

QPoint inside(QPoint corner, QSize size, const QRect& available)
{
    const int x = std::max(available.left(), std::min(corner.x(), available.left() + available.width() - size.width()));
    const int y = std::max(available.top(), std::min(corner.y(), available.top() + available.height() - size.height()));
    return {x, y};
}

} // namespace

QPoint placeWindow(const QRect& anchor, const std::vector<QRect>& avoid, QSize size, const QRect& available)
{
    if (size.width() >= available.width() && size.height() >= available.height())
        return available.topLeft();
    const qint64 anchorWeight = 1; // the anchor's own controls matter less than its lists
    const auto cost = [&](QPoint corner) {
        const QRect r(corner, size);
        qint64 lists = 0;
        for (const QRect& a : avoid)
            lists += overlap(r, a);
        return std::pair<qint64, qint64>(lists, overlap(r, anchor) * anchorWeight);
    };
    const QPoint sides[] = {
        {anchor.left() + anchor.width() + kGap, anchor.top()},
        {anchor.left(), anchor.top() + anchor.height() + kGap},
        {anchor.left() - kGap - size.width(), anchor.top()},
        {anchor.left(), anchor.top() - kGap - size.height()},
    };
    for (const QPoint& side : sides) {
        const QPoint corner = inside(side, size, available);
        if (cost(corner) == std::pair<qint64, qint64>(0, 0))
            return corner;
    }
    // No side has room: the least covered, nearest to the first try.
    const QPoint first = inside(sides[0], size, available);
    QPoint best = first;
    auto bestCost = cost(first);
    qint64 bestDistance = 0;
    const int right = std::max(available.left(), available.left() + available.width() - size.width());
    const int bottom = std::max(available.top(), available.top() + available.height() - size.height());
    for (int y = available.top();; y = std::min(y + kSearchStep, bottom)) {
        for (int x = available.left();; x = std::min(x + kSearchStep, right)) {
            const QPoint corner(x, y);
            const auto c = cost(corner);
            const qint64 distance = (corner - first).manhattanLength();
            if (c < bestCost || (c == bestCost && distance < bestDistance)) {
                best = corner;
                bestCost = c;
                bestDistance = distance;
            }
            if (x == right)
                break;
        }
        if (y == bottom)
            break;
    }
    return best;
}

QWidget* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->property(kDialogIdProperty).toInt() == kMainWindowId)
            return w;
    return nullptr;
}

void placeBesideMainWindow(QWidget* window)
{
    QWidget* main = mainWindow();
    if (!main || !main->isVisible() || main == window)
        return;
    std::vector<QRect> avoid;
    for (int id : {kTemperatureList, kAnalogList})
        if (const QWidget* list = control(main, id); list && list->isVisible())
            avoid.emplace_back(list->mapToGlobal(QPoint(0, 0)), list->size());
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != main && other != window && other->isVisible() && other->isWindow() && !other->windowFlags().testFlag(Qt::Popup)
            && !other->windowFlags().testFlag(Qt::ToolTip))
            avoid.push_back(other->frameGeometry());
    const QScreen* screen = main->screen();
    if (!screen)
        return;
    // Before its first show the frame is not known yet: the window's size and the main window's
    // decorations stand in for it.
    const QSize decorations = main->frameGeometry().size() - main->geometry().size();
    const QSize frame = window->size() + decorations;
    const QPoint corner = placeWindow(main->frameGeometry(), avoid, frame, screen->availableGeometry());
    window->move(corner);
}

} // namespace velt::windows
