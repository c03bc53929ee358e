// The line the module serves: a pseudo-terminal pair it creates, or an existing serial device.
#pragma once
#include "sim/module.h"

#include <memory>
#include <string>

namespace velt::sim {

class SerialLine {
public:
    // A new pseudo-terminal pair. The module keeps its own descriptor of the far end open, so
    // the line survives velt closing and reopening it (without it, reads fail with a hang-up).
    static std::unique_ptr<SerialLine> openPty(const LineSettings& line, std::string* error);
    // An existing serial device, set to `line`.
    static std::unique_ptr<SerialLine> openDevice(const std::string& path, const LineSettings& line,
                                                  std::string* error);
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    int fd() const { return m_fd; }               // the module's end, non-blocking
    const std::string& path() const { return m_path; } // what velt opens
    bool isPty() const { return m_peer >= 0; }

    // Pseudo-terminal only: true when the far end is set to the rate of `line`. A real line
    // garbles requests sent at another rate; this is how the module notices a mismatch on a
    // pseudo-terminal, which carries bytes whatever the settings. Parity cannot be told: the
    // kernel's pseudo-terminal clears the parity flag whatever the far end sets.
    bool peerMatches(const LineSettings& line) const;

    // Sets a device to `line`; a pseudo-terminal needs nothing.
    bool configure(const LineSettings& line, std::string* error);

    // Pseudo-terminal only: a descriptor that becomes readable when a program opens the far end
    // (-1 for a device, or when the system cannot tell). The system reports an open at once, in
    // the opening program's own call; a close may be reported long after, so only opens count.
    int watchFd() const { return m_watch; }
    // True when a program opened the far end since the last call.
    bool takeOpened();

private:
    SerialLine() = default;

    int m_fd = -1;
    int m_peer = -1; // the module's own descriptor of the pseudo-terminal's far end
    int m_watch = -1;
    std::string m_path;
};

// Termios rates that <termios.h> has no constant for (14400) go through termios2; kept in
// their own file because the two headers cannot meet.
bool setTermiosSpeed(int fd, int baud);
int readTermiosSpeed(int fd); // 0 when it cannot be told

} // namespace velt::sim
