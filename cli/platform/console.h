// velt-cli's standard streams as descriptors of the system. Implemented per system
// (console_posix.cpp); see the README's "Porting".
#pragma once

namespace velt::cli::platform {

enum class StdStream { In, Out, Err };

bool isTerminal(StdStream stream);
// The descriptor of stdout, for QFile::open.
int stdoutDescriptor();
// Closes stdout: 0, or the system error when what was written to it did not all arrive (the
// close of a file on a full disk or a network file system reports it).
int closeStdout();

} // namespace velt::cli::platform
