/*
 * Moves the main window's connection settings between QSettings keys in the connection group and
 * the window's controls, which are looked up by id and skipped when absent. loadConnectionSettings
 * and saveConnectionSettings touch only the store. connectionOf reads the port list and combo
 * boxes, and applyConnection writes remembered values back, leaving a control at its default when
 * its value is empty, not in its list, or out of range.
 */
#include "app/settingsstore.h"

#include "windows/dialogbuilder.h"
#include "windows/portlist.h"

#include <QComboBox>
#include <QDialog>
#include <QSettings>

namespace velt::app {

namespace {

constexpr int kBaudListId = 1002;
constexpr int kAddressListId = 1003;
constexpr int kParityListId = 1010;

void selectText(QComboBox* list, const QString& text)
{
    // An empty remembered text, or one that findText's default exact, case-sensitive match does
    // not find, leaves the current entry.
    if (!list || text.isEmpty())
        return;
    if (const int at = list->findText(text); at >= 0)
        list->setCurrentIndex(at);
}

} // namespace

ConnectionSettings loadConnectionSettings(QSettings& store)
{
    ConnectionSettings s;
    s.port = store.value(QStringLiteral("connection/port")).toString();
    s.baud = store.value(QStringLiteral("connection/baud")).toString();
    // A parity never saved reads as -1, which applyConnection's range check rejects.
    s.parity = store.value(QStringLiteral("connection/parity"), -1).toInt();
    s.address = store.value(QStringLiteral("connection/address")).toString();
    s.endpoints = store.value(QStringLiteral("connection/endpoints")).toStringList();
    return s;
}

void saveConnectionSettings(QSettings& store, const ConnectionSettings& s)
{
    store.setValue(QStringLiteral("connection/port"), s.port);
    store.setValue(QStringLiteral("connection/baud"), s.baud);
    store.setValue(QStringLiteral("connection/parity"), s.parity);
    store.setValue(QStringLiteral("connection/address"), s.address);
    store.setValue(QStringLiteral("connection/endpoints"), s.endpoints);
    // sync writes to storage now rather than when the store is destroyed.
    store.sync();
}

ConnectionSettings connectionOf(const QDialog& dialog, const PortList& ports)
{
    ConnectionSettings s;
    s.port = ports.selection();
    s.endpoints = ports.endpoints();
    if (auto* baud = windows::control<QComboBox>(&dialog, kBaudListId))
        s.baud = baud->currentText();
    if (auto* parity = windows::control<QComboBox>(&dialog, kParityListId))
        s.parity = parity->currentIndex();
    if (auto* address = windows::control<QComboBox>(&dialog, kAddressListId))
        s.address = address->currentText();
    return s;
}

void applyConnection(QDialog& dialog, PortList& ports, const ConnectionSettings& s, bool keepPort)
{
    ports.setEndpoints(s.endpoints);
    if (!keepPort && !s.port.isEmpty())
        ports.select(s.port);
    selectText(windows::control<QComboBox>(&dialog, kBaudListId), s.baud);
    selectText(windows::control<QComboBox>(&dialog, kAddressListId), s.address);
    auto* parity = windows::control<QComboBox>(&dialog, kParityListId);
    // The index must lie inside the list: a stored 3 with three entries (0..2) is ignored.
    if (parity && s.parity >= 0 && s.parity < parity->count())
        parity->setCurrentIndex(s.parity);
}

} // namespace velt::app
