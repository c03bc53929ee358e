// Linux: the serial driver's ASYNC_LOW_LATENCY flag (TIOCSSERIAL).
#include "link/platform/portlatency.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace velt::link::platform {

int requestLowLatency(qintptr handle)
{
    const int fd = static_cast<int>(handle);
    serial_struct settings{};
    // Changes the flags only when the driver answers TIOCGSERIAL and the flag is still clear. When
    // it is already set, -1 is returned, so restoreLatency never clears a setting made elsewhere.
    if (fd >= 0 && ::ioctl(fd, TIOCGSERIAL, &settings) == 0 && !(settings.flags & ASYNC_LOW_LATENCY)) {
        // The flags as they were before the change; restoreLatency writes them back whole.
        const int saved = settings.flags;
        settings.flags |= ASYNC_LOW_LATENCY;
        if (::ioctl(fd, TIOCSSERIAL, &settings) == 0)
            return saved;
    }
    return -1;
}

void restoreLatency(qintptr handle, int saved)
{
    const int fd = static_cast<int>(handle);
    serial_struct settings{};
    // Re-reads the current settings so that only the flags are replaced; a saved value of -1 does
    // nothing.
    if (saved >= 0 && ::ioctl(fd, TIOCGSERIAL, &settings) == 0) {
        settings.flags = saved;
        ::ioctl(fd, TIOCSSERIAL, &settings);
    }
}

} // namespace velt::link::platform
