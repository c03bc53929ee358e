// Why a serial device could not be opened, and what the user can do about it; and why a gateway
// could not reach the module behind it.
#pragma once
#include "link/platform/portholder.h"

#include <QString>
#include <QStringList>

namespace velt::link {

enum class OpenFailure {
    None,             // nothing known: the message is the bare first line
    NoDevice,         // no such device (unplugged adapter, wrong name)
    PermissionDenied, // the user may not open it (not in the device's group)
    Busy,             // another program has it
    NotSerial,        // a directory, a plain file, a device that is no terminal
    Other,            // anything else: the system's own text says what
};

// Why a network endpoint could not be reached (kind Other; systemText says it in English words).
enum class NetFailure {
    None,
    BadEndpoint,  // the text is no endpoint (systemText says what is wrong)
    Refused,      // the host is there but nothing listens on the port
    HostNotFound, // the name does not resolve
    Unreachable,  // no route to the host
    TimedOut,     // no answer to the connect within the connect time-out
    Reset,        // the peer reset the connection
    Other,
};

struct OpenError {
    OpenFailure kind = OpenFailure::None;
    NetFailure net = NetFailure::None;
    int systemError = 0; // errno of the failing call, 0 when none
    QString systemText;  // the system's own text for it
    // Busy: the program holding the device, "name（进程号 N）" in the window's words, when it could
    // be found; its name and process id apart, for messages in other words (velt-cli's English).
    QString holder;
    QString holderName;
    long holderPid = -1;
    // PermissionDenied: the group that may open the device (empty when group rights would not
    // help), the user, and whether the user is in that group already but this login is not.
    QString deviceGroup;
    QString userName;
    bool groupNeedsNewLogin = false;
    // NotSerial: the path is a directory.
    bool isDirectory = false;
};

// The kind of failure an errno of open(2), flock(2) or the terminal calls means.
OpenFailure openFailureOfErrno(int systemError);

// The message for a failed open: "串口打开失败！" first, then the reason and what to do.
// `device` is the path that was opened; `portName` is "COMn" when the user chose COMn
// (empty for a device chosen by its own name).
QStringList openFailureLines(const OpenError& error, const QString& device, const QString& portName);
QString openFailureMessage(const OpenError& error, const QString& device, const QString& portName);

// A gateway's own exception in the user's language: "网关：目标模块无应答" for 0x0B, the missing
// path for 0x0A; empty for any other code (the module's own exceptions).
QString gatewayExceptionMessage(int exceptionCode);

// ---- Looking at the system (not pure) ----

// Describes why `device` cannot be opened, from errno of the failing call: the system text,
// the group and user for a permission problem, the holder for a busy device.
OpenError describeOpenFailure(const QString& device, int systemError);

// The program that has `device` open (link/platform/portholder.h; pid -1 when none is visible
// to this user). Skips the process `exceptPid`.
using platform::DeviceHolder;
using platform::findDeviceHolder;
// The same as the window's words, "name（进程号 N）"; empty when none was found.
QString deviceHolder(const QString& device, long exceptPid = -1);
QString holderLabel(const DeviceHolder& holder);

} // namespace velt::link
