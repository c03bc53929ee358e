// The main window's connection settings (port, baud rate, parity, address) remembered between
// runs of the program.
#pragma once
#include <QString>
#include <QStringList>

class QDialog;
class QSettings;

namespace velt::windows {
class PortList;
}

namespace velt::app {

using windows::PortList;

struct ConnectionSettings {
    QString port;        // "COMn" or a device path; empty: not remembered
    QString baud;        // the baud list's text, "9600"
    int parity = -1;     // parity list position
    QString address;     // the address list's text, "1"
    QStringList endpoints; // the network endpoints the port list shows after the devices
};

ConnectionSettings loadConnectionSettings(QSettings& store);
void saveConnectionSettings(QSettings& store, const ConnectionSettings& settings);

// What the main window `dialog` (ids 1000, 1002, 1010, 1003) shows now.
ConnectionSettings connectionOf(const QDialog& dialog, const PortList& ports);
// Selects the remembered values in `dialog`; what is not remembered, or no longer in its list,
// keeps the window's default. The port is left alone when `keepPort` (a --port option chose).
void applyConnection(QDialog& dialog, PortList& ports, const ConnectionSettings& settings, bool keepPort);

} // namespace velt::app
