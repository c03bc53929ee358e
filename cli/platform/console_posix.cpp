#include "cli/platform/console.h"

#include <cerrno>

#include <unistd.h>

namespace velt::cli::platform {

bool isTerminal(StdStream stream)
{
    switch (stream) {
    case StdStream::In: return ::isatty(STDIN_FILENO) == 1;
    case StdStream::Out: return ::isatty(STDOUT_FILENO) == 1;
    case StdStream::Err: return ::isatty(STDERR_FILENO) == 1;
    }
    return false;
}

int stdoutDescriptor() { return STDOUT_FILENO; }

int closeStdout()
{
    // EBADF: closed already; EINTR: the descriptor is gone all the same on Linux.
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR)
        return errno;
    return 0;
}

} // namespace velt::cli::platform
