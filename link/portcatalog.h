// The serial devices of this machine as the port lists show them after "COM1".."COM16": a name a
// person recognises, and the stable path to open (the /dev/serial/by-id link where there is one).
#pragma once
#include "link/platform/portids.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace velt::link {

// One serial device as the system describes it.
struct PortInfo {
    QString systemLocation; // "/dev/ttyUSB0"
    QString description;    // "FT232R USB UART", may be empty
    QString serialNumber;   // may be empty
    QString byIdPath;       // "/dev/serial/by-id/usb-FTDI_...-if00-port0", empty when none
};

class PortEnumerator {
public:
    virtual ~PortEnumerator();
    virtual QList<PortInfo> ports() const = 0;
    // Something cheap that changes whenever ports() may give another answer (empty: always ask).
    virtual QString signature() const { return {}; }
};

// Where the system keeps the stable names of serial devices (link/platform/portids.h).
inline QString defaultByIdFolder() { return platform::defaultStableNameFolder(); }

// The stable link in `byIdFolder` that points to `device` now (the first by name), or empty.
inline QString byIdLinkFor(const QString& device, const QString& byIdFolder = defaultByIdFolder())
{
    return platform::stableNameFor(device, byIdFolder);
}

// The devices Qt's port enumeration finds, joined with the stable links of a by-id folder. A
// link whose device the enumeration does not list is a device too (udev makes those links only
// for serial devices).
class SystemPortEnumerator final : public PortEnumerator {
public:
    explicit SystemPortEnumerator(QString byIdFolder = defaultByIdFolder());
    QList<PortInfo> ports() const override;
    // Changes whenever a device is plugged in or pulled (platform::deviceSignature).
    QString signature() const override;

private:
    QString m_byIdFolder;
};

struct CatalogEntry {
    QString label;          // "ttyUSB0 — FT232R USB UART", with "（未连接）" while absent
    QString device;         // what to open: the by-id link, else the device itself
    QString systemLocation; // the device the link pointed to when last seen
    bool present = true;
};

// "ttyUSB0 — FT232R USB UART"; the device name alone when the system gives no description.
QString catalogLabel(const PortInfo& info);
// A readable description from a by-id link's name: "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
// gives "FTDI FT232R USB UART A50285BI".
inline QString byIdDescription(const QString& linkName) { return platform::stableNameDescription(linkName); }
// What an absent entry shows after its label.
QString absentMark();

class PortCatalog {
public:
    explicit PortCatalog(std::unique_ptr<PortEnumerator> enumerator);

    // Re-reads the devices: USB adapters first (ttyUSB, ttyACM), then ttyS, then the rest, in
    // number order. `keep` (the device of the selected entry) stays in the list when it is gone,
    // marked absent. Returns true when the entries changed.
    bool refresh(const QString& keep = {});
    // Adds `device` as an absent entry unless it is listed already (a remembered device that is
    // not plugged in now).
    void keepAbsent(const QString& device);
    // Lists `device` under the name the user gave it ("COM20", from --port COM20=DEVICE) ahead
    // of the devices found, whether or not it is there now: the user named it.
    void addNamed(const QString& name, const QString& device);
    const QList<CatalogEntry>& entries() const { return m_entries; }
    int indexOf(const QString& device) const;

private:
    std::unique_ptr<PortEnumerator> m_enumerator;
    QList<CatalogEntry> m_entries;
    QList<CatalogEntry> m_named;
    QString m_signature; // of the last refresh, with the device it kept
    bool m_refreshed = false;
};

// ---- What port-list positions open ----
// Positions 0..15 are "COM1".."COM16" (deviceForPort); position 16 + i opens listed device i.
void setListedDevices(const QStringList& devices);
QString deviceForPortPosition(int portPosition);
// "COMn" for positions 0..15, empty for a listed device (the user chose it by its own name).
QString comNameForPortPosition(int portPosition);
constexpr int kComPortCount = 16;

} // namespace velt::link
