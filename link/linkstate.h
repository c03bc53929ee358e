// Where views learn that the open device vanished or came back, whichever backend the Line
// talks through at the time.
#pragma once
#include <QObject>

namespace velt::link {

class PortBackend;

class LinkState final : public QObject {
    Q_OBJECT
public:
    static LinkState& instance();
    // Relays `backend`'s linkStateChanged (once per backend, however often it is called).
    void watch(PortBackend& backend);

signals:
    // The open device vanished (false) or came back and was opened again (true); true also
    // comes when a port whose device was absent is closed.
    void changed(bool present);
};

} // namespace velt::link
