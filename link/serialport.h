// Port names (COMn and the devices behind them) and the message hook of a failed open. The
// port itself, its counters and its exchanges are a Line (line.h).
#pragma once
#include "link/port.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace velt::link {

// The message hook through which a failed open is reported ("串口打开失败！"). The window
// layer installs a message box; without a hook the text goes to stderr.
void setPortMessageHook(std::function<void(const QString&)> hook);
void showPortMessage(const QString& text);

// ---- Port names ----
// "COM1".."COM16" for positions 0..15.
QString portName(int portPosition);
// The device behind COMn: a mapping given with setPortMapping, else the platform's default
// (COMn itself on Windows, /dev/ttyS{n-1} elsewhere).
QString deviceForPort(int comNumber);
void setPortMapping(int comNumber, const QString& device);
void clearPortMappings();

struct PortMapping {
    int comNumber = 0;
    QString device;
};
// Parses "COMn=DEVICE" (n from 1 to 256, DEVICE not empty). On failure returns nothing and
// puts a message into *error.
std::optional<PortMapping> parsePortMapping(const QString& text, QString* error);

} // namespace velt::link
