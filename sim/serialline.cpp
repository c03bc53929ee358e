#include "sim/serialline.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace velt::sim {

namespace {

std::string errorText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Raw 8-bit bytes, no echo, no line editing, one stop bit, the parity of `line`.
bool setRaw(int fd, const LineSettings& line)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    if (line.parity != Parity::None)
        t.c_cflag |= PARENB;
    if (line.parity == Parity::Odd)
        t.c_cflag |= PARODD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        return false;
    return setTermiosSpeed(fd, line.baud);
}

} // namespace

std::unique_ptr<SerialLine> SerialLine::openPty(const LineSettings& line, std::string* error)
{
    std::unique_ptr<SerialLine> l(new SerialLine);
    int master = -1;
    int peer = -1;
    char name[256] = {};
    if (::openpty(&master, &peer, name, nullptr, nullptr) != 0) {
        if (error)
            *error = errorText("cannot create a pseudo-terminal");
        return nullptr;
    }
    l->m_fd = master;
    l->m_peer = peer;
    l->m_path = name;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(peer, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Raw from the start: with the default echo the far end would hand every answer straight
    // back as if it were a request.
    if (!setRaw(peer, line)) {
        if (error)
            *error = errorText("cannot set up the pseudo-terminal");
        return nullptr;
    }
    // Opens of the far end by its name (or a link to it); the module's own descriptor was
    // opened before the watch.
    l->m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (l->m_watch >= 0 && ::inotify_add_watch(l->m_watch, name, IN_OPEN) < 0) {
        ::close(l->m_watch);
        l->m_watch = -1;
    }
    return l;
}

bool SerialLine::takeOpened()
{
    bool opened = false;
    alignas(inotify_event) char buffer[1024];
    while (m_watch >= 0 && ::read(m_watch, buffer, sizeof buffer) > 0)
        opened = true; // every event is an open (or the queue overflowed, which says as much)
    return opened;
}

std::unique_ptr<SerialLine> SerialLine::openDevice(const std::string& path, const LineSettings& line,
                                                   std::string* error)
{
    std::unique_ptr<SerialLine> l(new SerialLine);
    l->m_path = path;
    l->m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (l->m_fd < 0) {
        if (error)
            *error = errorText("cannot open " + path);
        return nullptr;
    }
    if (!::isatty(l->m_fd)) {
        if (error)
            *error = "cannot serve " + path + ": not a serial device";
        return nullptr;
    }
    if (!l->configure(line, error))
        return nullptr;
    ::tcflush(l->m_fd, TCIOFLUSH);
    return l;
}

SerialLine::~SerialLine()
{
    if (m_watch >= 0)
        ::close(m_watch);
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_peer >= 0)
        ::close(m_peer);
}

bool SerialLine::peerMatches(const LineSettings& line) const
{
    if (m_peer < 0)
        return true;
    const int speed = readTermiosSpeed(m_peer);
    return speed == 0 || speed == line.baud;
}

bool SerialLine::configure(const LineSettings& line, std::string* error)
{
    if (isPty())
        return true;
    // Let the last answer leave at the old settings first.
    ::tcdrain(m_fd);
    if (!setRaw(m_fd, line)) {
        if (error)
            *error = errorText("cannot set " + m_path + " to " + std::to_string(line.baud) + " baud");
        return false;
    }
    return true;
}

} // namespace velt::sim
