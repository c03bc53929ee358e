// The main window's port list on a Linux machine: "COM1".."COM16" stay in positions 0..15, then
// the serial devices found on this machine, kept current while sampling is stopped.
#pragma once
#include "portcatalog.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QComboBox;

namespace velt::app {

class PortList final : public QObject {
    Q_OBJECT
public:
    // How often the list looks for plugged and pulled adapters while it is enabled.
    static constexpr int kRefreshMs = 2000;

    PortList(QComboBox* list, std::unique_ptr<PortEnumerator> enumerator, QObject* parent = nullptr);

    // Re-reads the devices now. A selected device that is gone stays selected, marked absent.
    void refresh();
    // The selection as it is remembered: "COMn" or the device path of a listed device.
    QString selection() const;
    // Selects "COMn" or a device; a device not plugged in now is listed absent and selected.
    // Returns false (and leaves the selection) for a text that is neither.
    bool select(const QString& selection);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fills the positions after COM16 from the catalog and selects `position` again, or the
    // device `selected` when the position was a listed device.
    void rebuild(int position, const QString& selected);
    void updateTip();

    QComboBox* m_list;
    PortCatalog m_catalog;
    QTimer m_timer;
};

} // namespace velt::app
