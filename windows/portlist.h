// The main window's port list on a Linux machine: "COM1".."COM16" stay in positions 0..15, then
// the serial devices found on this machine, kept current while sampling is stopped, then the
// network endpoints the user added (its context menu: "添加网络端点…") or named with --port.
#pragma once
#include "link/portcatalog.h"
#include "link/serialport.h"

#include <QObject>
#include <QTimer>

#include <future>
#include <optional>
#include <memory>
#include <utility>
#include <vector>

class QComboBox;

namespace velt::windows {

// Asks `inner` once on a thread of its own from the moment it is made, so the port list's first
// look at the system's devices (about 25 ms of udev and /dev/serial/by-id) runs beside the
// toolkit's start and the main window's construction instead of before them; the first look
// takes that answer (waiting for it if need be), every later one asks `inner` directly. Made at
// start-up, before the application object.
class PrefetchingPortEnumerator final : public link::PortEnumerator {
public:
    explicit PrefetchingPortEnumerator(std::unique_ptr<link::PortEnumerator> inner);
    ~PrefetchingPortEnumerator() override;
    QList<link::PortInfo> ports() const override;
    QString signature() const override;

private:
    struct Look {
        QString signature; // taken before the ports: a change during the look shows next time
        QList<link::PortInfo> ports;
    };
    // The background look's answer, once (false when it was handed out already).
    bool takeFirst() const;

    std::unique_ptr<link::PortEnumerator> m_inner;
    mutable std::future<Look> m_pending;
    mutable std::optional<Look> m_first;
    mutable bool m_signatureTaken = false;
};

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

    // The network endpoints listed after the devices ("tcp://10.0.0.7:502"), as remembered.
    QStringList endpoints() const { return m_endpoints; }
    // Lists these endpoints (the valid ones), keeping the selection.
    void setEndpoints(const QStringList& endpoints);
    // Lists `endpoint` (when valid and not listed yet) and selects it; false for a text that is
    // no endpoint.
    bool addEndpoint(const QString& endpoint);
    // Asks for an endpoint and adds it (the context menu's "添加网络端点…").
    void askForEndpoint();
    // Whether the selection is a network endpoint: rate and parity do not apply to it.
    bool networkSelected() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fills the positions after COM16 from the catalog and selects `position` again, or the
    // device `selected` when the position was a listed device.
    void rebuild(int position, const QString& selected);
    void updateTip();
    // Greys the rate and parity lists while a network endpoint is selected.
    void updateLineControls();

    QComboBox* m_list;
    link::PortCatalog m_catalog;
    QTimer m_timer;
    QStringList m_endpoints;
};

} // namespace velt::windows
