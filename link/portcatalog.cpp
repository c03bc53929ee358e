/*
 * Builds the port list shown after COM1..COM16. SystemPortEnumerator merges Qt's port enumeration
 * with the stable by-id links, and PortCatalog turns the result into labelled, sorted entries.
 * refresh first compares the enumerator's signature and the kept device with the last ones, and
 * skips the enumeration when both are unchanged; keepAbsent and addNamed clear m_refreshed so that
 * the next refresh rebuilds anyway. Entries the user named stay ahead of the found ones, and a
 * kept device that vanished stays as an absent entry. Separately, a process-wide list set by
 * setListedDevices maps port-list positions past the sixteen COM positions to devices.
 */
#include "link/portcatalog.h"

#include "link/serialport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <tuple>

namespace velt::link {

PortEnumerator::~PortEnumerator() = default;

SystemPortEnumerator::SystemPortEnumerator(QString byIdFolder)
    : m_byIdFolder(std::move(byIdFolder))
{
}

// Qt's devices come first, with no by-id path. Each stable link whose resolved target matches one
// of them fills in its byIdPath, and a link that matches none adds an entry described from the
// link's name.
QList<PortInfo> SystemPortEnumerator::ports() const
{
    QList<PortInfo> result;
    for (const QSerialPortInfo& qt : QSerialPortInfo::availablePorts()) {
        PortInfo info;
        info.systemLocation = qt.systemLocation();
        info.description = qt.description();
        info.serialNumber = qt.serialNumber();
        result << info;
    }
    for (const platform::StableName& stable : platform::stableNames(m_byIdFolder)) {
        auto it = std::find_if(result.begin(), result.end(), [&](const PortInfo& p) {
            // Resolved, because stable.target is resolved too and Qt may report its own path form.
            return QFileInfo(p.systemLocation).canonicalFilePath() == stable.target;
        });
        if (it == result.end()) {
            PortInfo info;
            info.systemLocation = stable.target;
            info.description = byIdDescription(stable.name);
            result << info;
            it = result.end() - 1;
        }
        // One link per device: the first by name (an adapter with several interfaces has one
        // link per interface, each pointing to its own device).
        if (it->byIdPath.isEmpty())
            it->byIdPath = stable.path;
    }
    return result;
}

QString SystemPortEnumerator::signature() const { return platform::deviceSignature(m_byIdFolder); }

QString catalogLabel(const PortInfo& info)
{
    const QString name = platform::shortDeviceName(info.systemLocation);
    QString detail = info.description.trimmed();
    // A description of "n/a" counts as none: with serial number "A50285BI" the label becomes
    // "ttyUSB0 — A50285BI".
    if (detail.isEmpty() || detail == QLatin1String("n/a"))
        detail = info.serialNumber.trimmed();
    if (detail.isEmpty())
        return name;
    return QStringLiteral("%1 — %2").arg(name, detail);
}

QString absentMark() { return QCoreApplication::translate("velt::PortCatalog", "（未连接）"); }

namespace {

// USB adapters first, then the built-in ports, then the rest; numbers in number order.
auto orderKey(const QString& location)
{
    // Splits off the trailing digits: "/dev/ttyUSB10" gives (0, "ttyUSB", 10, location), so
    // ttyUSB2 sorts before ttyUSB10, unlike string order. A name with no digits gets -1 and goes
    // ahead of its numbered siblings; the full location breaks the remaining ties.
    static const QRegularExpression pattern(QStringLiteral("^(.*?)([0-9]*)$"));
    const auto match = pattern.match(QFileInfo(location).fileName());
    const QString stem = match.captured(1);
    int rank = 3;
    if (stem == QLatin1String("ttyUSB"))
        rank = 0;
    else if (stem == QLatin1String("ttyACM"))
        rank = 1;
    else if (stem == QLatin1String("ttyS"))
        rank = 2;
    const QString digits = match.captured(2);
    return std::make_tuple(rank, stem, digits.isEmpty() ? -1 : digits.toInt(), location);
}

// Compares label, device and present, in order. Lists that differ only in systemLocation count as
// equal, and refresh then keeps the old list.
bool sameEntries(const QList<CatalogEntry>& a, const QList<CatalogEntry>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CatalogEntry& x, const CatalogEntry& y) {
        return x.label == y.label && x.device == y.device && x.present == y.present;
    });
}

void sortEntries(QList<CatalogEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const CatalogEntry& x, const CatalogEntry& y) {
        return orderKey(x.systemLocation) < orderKey(y.systemLocation);
    });
}

} // namespace

PortCatalog::PortCatalog(std::unique_ptr<PortEnumerator> enumerator)
    : m_enumerator(std::move(enumerator))
{
}

// With an empty signature, the enumeration always runs. The selection is part of the key because
// the absent entry depends on it: the same devices with another keep still rebuild.
bool PortCatalog::refresh(const QString& keep)
{
    // Nothing plugged or pulled since the last look, and the same selection: nothing to do.
    const QString signature = m_enumerator->signature();
    if (!signature.isEmpty()) {
        const QString key = signature + QLatin1Char('\0') + keep;
        if (m_refreshed && key == m_signature)
            return false;
        m_signature = key;
    }
    m_refreshed = true;
    QList<CatalogEntry> fresh;
    for (const PortInfo& info : m_enumerator->ports()) {
        // A found device that the user named, whether by its system path or by its by-id link, is
        // skipped so that it appears only once.
        if (std::any_of(m_named.begin(), m_named.end(), [&](const CatalogEntry& e) {
                return e.device == info.systemLocation || (!info.byIdPath.isEmpty() && e.device == info.byIdPath);
            }))
            continue; // listed under the user's name for it
        CatalogEntry entry;
        entry.label = catalogLabel(info);
        // Opening the by-id link follows the adapter when the system gives it another device name.
        entry.device = info.byIdPath.isEmpty() ? info.systemLocation : info.byIdPath;
        entry.systemLocation = info.systemLocation;
        fresh << entry;
    }
    const auto listed = [&](const QString& device) {
        const auto same = [&](const CatalogEntry& e) { return e.device == device; };
        return std::any_of(fresh.begin(), fresh.end(), same) || std::any_of(m_named.begin(), m_named.end(), same);
    };
    // A vanished selection is carried over from the old list only if it was there. The absent mark
    // is appended only when it was still present, so repeated refreshes don't stack the mark.
    if (!keep.isEmpty() && !listed(keep)) {
        const int old = indexOf(keep);
        if (old >= 0) {
            CatalogEntry gone = m_entries[old];
            if (gone.present)
                gone.label += absentMark();
            gone.present = false;
            fresh << gone;
        }
    }
    // Only the found and kept entries are sorted; the named ones lead in the order they were
    // added.
    sortEntries(fresh);
    fresh = m_named + fresh;
    if (sameEntries(fresh, m_entries))
        return false;
    m_entries = std::move(fresh);
    return true;
}

// Does nothing when the device is empty or already listed, so an entry is never duplicated.
void PortCatalog::keepAbsent(const QString& device)
{
    if (device.isEmpty() || indexOf(device) >= 0)
        return;
    m_refreshed = false; // the next refresh looks again, whatever the signature says
    CatalogEntry entry;
    // A by-id link is labelled from its name, anything else by its short device name, e.g.
    // "/dev/ttyUSB3" gives "ttyUSB3" followed by the absent mark.
    const QString name = device.startsWith(defaultByIdFolder() + QLatin1Char('/'))
        ? byIdDescription(QFileInfo(device).fileName())
        : platform::shortDeviceName(device);
    entry.label = name + absentMark();
    entry.device = device;
    entry.systemLocation = device;
    entry.present = false;
    m_entries << entry;
    // Re-sorts everything after the named prefix, so the named entries stay first.
    const QList<CatalogEntry> named = m_entries.mid(0, m_named.size());
    QList<CatalogEntry> rest = m_entries.mid(m_named.size());
    sortEntries(rest);
    m_entries = named + rest;
}

void PortCatalog::addNamed(const QString& name, const QString& device)
{
    if (device.isEmpty())
        return;
    CatalogEntry entry;
    entry.label = QStringLiteral("%1 — %2").arg(name, device);
    entry.device = device;
    entry.systemLocation = device;
    for (CatalogEntry& e : m_named) {
        // Matches on the label prefix "name — ", so a second addNamed for "COM20" replaces the
        // first mapping instead of adding another entry.
        if (e.label.startsWith(name + QStringLiteral(" — "))) {
            e = entry; // the last mapping of a name counts, as for COM1..COM16
            m_refreshed = false;
            return;
        }
    }
    m_named << entry;
    m_refreshed = false; // the next refresh lists it, whatever the signature says
}

// The first entry with that device, or -1.
int PortCatalog::indexOf(const QString& device) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].device == device)
            return static_cast<int>(i);
    return -1;
}

// ---- Positions ----

namespace {

// A function-local static: one list for the whole process, created on first use.
QStringList& listedDevices()
{
    static QStringList devices;
    return devices;
}

} // namespace

void setListedDevices(const QStringList& devices) { listedDevices() = devices; }

QString deviceForPortPosition(int portPosition)
{
    // Position 17 gives listed device 1; past the end of the list, the result is empty.
    if (portPosition >= kComPortCount) {
        const qsizetype i = portPosition - kComPortCount;
        return i < listedDevices().size() ? listedDevices()[i] : QString();
    }
    // COM numbers start at 1: position 0 is COM1.
    return deviceForPort(portPosition + 1);
}

QString comNameForPortPosition(int portPosition)
{
    // Negative positions and listed devices both give an empty name.
    return portPosition >= 0 && portPosition < kComPortCount ? portName(portPosition) : QString();
}

} // namespace velt::link
