// One program at a time on a serial device, and which device node a name stood for.
// Implemented per system (portlock_linux.cpp); see the README's "Porting".
#pragma once
#include <QString>
#include <QtGlobal>

namespace velt::link::platform {

// What a device name stood for when it was opened: a later device under the same name (another
// adapter that takes "ttyUSB0", the next program's pseudo-terminal) is another device.
struct DeviceNode {
    bool known = false;
    bool pty = false;       // a pseudo-terminal: its number is handed on, it never comes back
    quint64 rdev = 0;       // the device number
    qint64 ctimeSec = 0;    // when the node was made (a pseudo-terminal's node is made anew)
    qint64 ctimeNsec = 0;
};

// What the device at `path` is now; known == false when there is none.
DeviceNode deviceNodeAt(const QString& path);

// A hold of our own on a device that every other program opening it sees, whichever of its
// names it uses and whether or not it runs as root.
class PortLock {
public:
    PortLock() = default;
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the device; 0, or the system error that says why not (EBUSY when another program
    // holds it, ENOTTY when it is no terminal).
    int acquire(const QString& device);
    void release();
    bool held() const;
    // Drops what waited in the device before we opened it.
    void dropPendingInput();
    // The node held, to recognise it when it comes back.
    DeviceNode node() const;

private:
    int m_fd = -1;
};

} // namespace velt::link::platform
