// The main window's port list on a Linux machine: "COM1".."COM16" stay in positions 0..15, then
// the serial devices found on this machine, kept current while sampling is stopped.
#pragma once
#include "link/portcatalog.h"
#include "link/serialport.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class QComboBox;

namespace velt::windows {

class PortList final : public QObject {
    Q_OBJECT
public:
    // How often the list looks for plugged and pulled adapters while it is enabled.
    static constexpr int kRefreshMs = 2000;

    PortList(QComboBox* list, std::unique_ptr<link::PortEnumerator> enumerator, QObject* parent = nullptr);

    // Re-reads the devices now. A selected device that is gone stays selected, marked absent.
    void refresh();
    // The selection as it is remembered: "COMn" or the device path of a listed device.
    QString selection() const;
    // Selects "COMn" or a device; a device not plugged in now is listed absent and selected.
    // Returns false (and leaves the selection) for a text that is neither.
    bool select(const QString& selection);
    // The --port mappings: those beyond COM16 ("--port COM20=/dev/ttyUSB0") are listed after
    // COM16 as "COM20 — /dev/ttyUSB0", so that they can be chosen and a mapping is never
    // silently ignored; the first mapping's port is selected.
    void applyMappings(const std::vector<link::PortMapping>& mappings);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fills the positions after COM16 from the catalog and selects `position` again, or the
    // device `selected` when the position was a listed device.
    void rebuild(int position, const QString& selected);
    void updateTip();

    QComboBox* m_list;
    link::PortCatalog m_catalog;
    QTimer m_timer;
};

} // namespace velt::windows
