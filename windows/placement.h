// Where a window velt opens goes: beside the main window, never over its lists (the values a
// technician is watching) and never past the screen's edge or under a panel. The rule is a pure
// function over rectangles; placeBesideMainWindow applies it to a window about to be shown.
#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace velt::windows {

// Where a window whose frame is `size` goes, inside `available` (the screen's available
// geometry). Tried in turn: right of `anchor` (the main window's frame), below it, left of it,
// above it, each aligned with the anchor's top or left edge and pushed inside `available`; the
// first that covers none of `avoid` (the main window's lists, velt's other open windows) and not
// the anchor wins. Then the same sides with the window made smaller to fit the room there, down to
// `minimum`. Otherwise, at its size, the place inside `available` that covers the least of
// `avoid`, then of the anchor, nearest to the first try. A window larger than `available` is made
// as large as it.
QRect placeWindow(const QRect& anchor, const std::vector<QRect>& avoid, QSize size, QSize minimum, const QRect& available);

// The main window (the window built from definition 102), or null when there is none.
QWidget* mainWindow();

// Moves (and if need be shrinks) `window`, a top-level window about to be shown for the first
// time, to placeWindow()'s place beside the main window: avoiding its two lists and velt's other
// visible windows, on the main window's screen. Without a main window (tests, velt-cli) nothing moves.
void placeBesideMainWindow(QWidget* window);

} // namespace velt::windows
