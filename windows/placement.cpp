/*
 * Chooses where a window opens beside the main window without covering the main window's two lists
 * or other visible top-level windows. placeWindow works on geometry alone. It first tries the four
 * sides of the anchor at full size, then each side's free room at a reduced size not below the
 * minimum, and finally scans the screen on a grid for the least-covered corner.
 * placeBesideMainWindow collects the rectangles to avoid in global coordinates and adds the main
 * window's decoration size to turn client sizes into frame sizes.
 */
#include "windows/placement.h"

#include "windows/dialogbuilder.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>
#include <climits>

namespace velt::windows {

namespace {

constexpr int kGap = 8;           // between the main window and its neighbour
constexpr int kSearchStep = 16;   // pixels between the corners tried when no side fits
constexpr int kMainWindowId = 102;
// Ids of the main window's lists, which a placed window should leave uncovered.
constexpr int kTemperatureList = 1008;
constexpr int kAnalogList = 1054;

qint64 overlap(const QRect& a, const QRect& b)
{
    const QRect i = a.intersected(b);
    // The area is computed in 64 bits, so a product of two large int sides cannot overflow.
    return i.isEmpty() ? 0 : qint64(i.width()) * i.height();
}

QPoint inside(QPoint corner, QSize size, const QRect& available)
{
    // The corner is clamped so the rectangle fits inside `available`. Example: left 0, width 1920,
    // window width 600, corner x 1500 gives min(1500, 1320) = 1320.
    const int x = std::max(available.left(), std::min(corner.x(), available.left() + available.width() - size.width()));
    const int y = std::max(available.top(), std::min(corner.y(), available.top() + available.height() - size.height()));
    return {x, y};
}

} // namespace

QRect placeWindow(const QRect& anchor, const std::vector<QRect>& avoid, QSize size, QSize minimum, const QRect& available)
{
    // A window larger than the usable area is shrunk first, so the clamps can fit it.
    size = size.boundedTo(available.size());
    const auto cost = [&](const QRect& r) {
        qint64 lists = 0;
        for (const QRect& a : avoid)
            lists += overlap(r, a);
        // Pairs compare lexicographically: covering the lists counts first, and covering the
        // anchor only breaks ties.
        return std::pair<qint64, qint64>(lists, overlap(r, anchor));
    };
    const auto free = [&](const QRect& r) { return cost(r) == std::pair<qint64, qint64>(0, 0); };
    const int anchorRight = anchor.left() + anchor.width();  // one past, as widths count
    const int anchorBottom = anchor.top() + anchor.height();
    const int availableRight = available.left() + available.width();
    const int availableBottom = available.top() + available.height();
    const auto sides = [&](QSize s) {
        // Order of preference: right, below, left, above.
        return std::array<QPoint, 4>{QPoint(anchorRight + kGap, anchor.top()), QPoint(anchor.left(), anchorBottom + kGap),
                                     QPoint(anchor.left() - kGap - s.width(), anchor.top()),
                                     QPoint(anchor.left(), anchor.top() - kGap - s.height())};
    };
    for (const QPoint& side : sides(size)) {
        const QRect r(inside(side, size, available), size);
        if (free(r))
            return r;
    }
    // The room beside each side of the anchor, for the window made smaller.
    const QRect rooms[] = {
        QRect(QPoint(anchorRight + kGap, available.top()), QPoint(availableRight - 1, availableBottom - 1)),
        QRect(QPoint(available.left(), anchorBottom + kGap), QPoint(availableRight - 1, availableBottom - 1)),
        QRect(QPoint(available.left(), available.top()), QPoint(anchor.left() - kGap - 1, availableBottom - 1)),
        QRect(QPoint(available.left(), available.top()), QPoint(availableRight - 1, anchor.top() - kGap - 1)),
    };
    // rooms[i] belongs to sides()[i], so the smaller window stays on the same side, clamped into
    // that room.
    for (int i = 0; i < 4; ++i) {
        const QRect& room = rooms[i];
        if (room.isEmpty())
            continue;
        const QSize smaller = size.boundedTo(room.size());
        if (smaller.width() < minimum.width() || smaller.height() < minimum.height())
            continue;
        const QRect r(inside(sides(smaller)[std::size_t(i)], smaller, room), smaller);
        if (free(r))
            return r;
    }
    // No side has room: the place that covers least, at the window's size or at its smallest,
    // whichever covers less of the lists (the larger on a tie), nearest to the first try.
    const auto leastCovered = [&](QSize s) {
        const QPoint first = inside(sides(s)[0], s, available);
        QPoint best = first;
        auto bestCost = cost(QRect(first, s));
        qint64 bestDistance = 0;
        const int right = std::max(available.left(), availableRight - s.width());
        const int bottom = std::max(available.top(), availableBottom - s.height());
        // Corners on a kSearchStep grid, with the last step snapped to the edge: for x from 0 to
        // 100 the scan tries 0, 16, …, 96, 100.
        for (int y = available.top();; y = std::min(y + kSearchStep, bottom)) {
            for (int x = available.left();; x = std::min(x + kSearchStep, right)) {
                const QPoint corner(x, y);
                const auto c = cost(QRect(corner, s));
                const qint64 distance = (corner - first).manhattanLength();
                // On equal cost, the corner nearest the first try wins.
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
        return std::pair(QRect(best, s), bestCost);
    };
    const auto atSize = leastCovered(size);
    const QSize smallest = minimum.boundedTo(size);
    if (smallest == size)
        return atSize.first;
    const auto atSmallest = leastCovered(smallest);
    // Only the list coverage decides here, and the window's own size wins a tie.
    return atSmallest.second.first < atSize.second.first ? atSmallest.first : atSize.first;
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
    // There is nothing to place beside when the main window is hidden or is the window itself.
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
    // The largest of the layout hint, the set minimum and 1×1, plus decorations, so placeWindow
    // never shrinks below what the layout allows.
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize()).expandedTo(QSize(1, 1)) + decorations;
    const QRect place = placeWindow(main->frameGeometry(), avoid, frame, minimum, screen->availableGeometry());
    window->move(place.topLeft());
    // Resized only when placeWindow shrank it; the decorations are subtracted because resize takes
    // the client size.
    if (place.size() != frame)
        window->resize(place.size() - decorations);
}

} // namespace velt::windows
