// For end-to-end tests that drive velt through the X server: with VELT_WIDGET_MAP=FILE in the
// environment, velt writes a JSON map of its visible windows and widgets into FILE every 200 ms
// (replaced atomically), so a test can find where to click with real pointer events and read
// back what the windows show. Without the variable nothing is installed and nothing runs.
#pragma once
#include <QString>

namespace velt::windows {

// Installs the map writer when VELT_WIDGET_MAP names a file; call once the application exists.
void installWidgetMapFromEnvironment();

// The map as it would be written now (tests of the map itself).
QByteArray widgetMapJson();

} // namespace velt::windows
