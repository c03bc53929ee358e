// Linux: an flock on a descriptor of our own. The terminal's exclusive mode (TIOCEXCL) would
// not stop root, and Qt's lock file is keyed by the name, not by the device.
#include "link/platform/portlock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace velt::link::platform {

namespace {

// Linux gives pseudo-terminal far ends the majors 136..143.
bool isPtyNode(const struct stat& st)
{
    const unsigned int m = major(st.st_rdev);
    return S_ISCHR(st.st_mode) && m >= 136 && m <= 143;
}

DeviceNode nodeOf(const struct stat& st)
{
    DeviceNode node;
    node.known = true;
    node.pty = isPtyNode(st);
    node.rdev = st.st_rdev;
    node.ctimeSec = st.st_ctim.tv_sec;
    node.ctimeNsec = st.st_ctim.tv_nsec;
    return node;
}

} // namespace

DeviceNode deviceNodeAt(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return nodeOf(st);
}

PortLock::~PortLock() { release(); }

int PortLock::acquire(const QString& device)
{
    release();
    // Its errors say why a device cannot be opened, before QSerialPort tries.
    const QByteArray path = QFile::encodeName(device);
    m_fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int failure = m_fd < 0 ? errno : 0;
    if (!failure && !::isatty(m_fd))
        failure = ENOTTY;
    if (!failure && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        failure = errno == EWOULDBLOCK ? EBUSY : errno;
    if (failure)
        release();
    return failure;
}

void PortLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd); // also drops the flock
    m_fd = -1;
}

bool PortLock::held() const { return m_fd >= 0; }

void PortLock::dropPendingInput()
{
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIFLUSH);
}

DeviceNode PortLock::node() const
{
    struct stat st{};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return {};
    return nodeOf(st);
}

} // namespace velt::link::platform
