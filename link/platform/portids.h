// Stable names of serial devices: names that follow an adapter to whatever device name the
// system gives it when plugged in. Implemented per system (portids_linux.cpp); see the README's
// "Porting".
#pragma once
#include <QList>
#include <QString>

namespace velt::link::platform {

// Where the stable names are (tests use a folder of their own).
QString defaultStableNameFolder();

struct StableName {
    QString name;   // "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
    QString path;   // what to open: the link itself
    QString target; // the device it names now
};

// The stable names in `folder` whose device exists, by name.
QList<StableName> stableNames(const QString& folder);

// The stable name in `folder` that names `device` now (the first by name), or empty.
QString stableNameFor(const QString& device, const QString& folder);

// Something cheap that changes whenever a device is plugged in or pulled: the device names of
// the system and the stable names with their targets. Reading them costs a fraction of a
// millisecond; Qt's port enumeration tens.
QString deviceSignature(const QString& folder);

// A readable description from a stable name: "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
// gives "FTDI FT232R USB UART A50285BI".
QString stableNameDescription(const QString& name);

// The device's name without the system's device folder, for the port list: "ttyUSB0" for
// "/dev/ttyUSB0".
QString shortDeviceName(const QString& device);

} // namespace velt::link::platform
