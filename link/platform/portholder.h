// Which program has a serial device, for the busy message. Implemented per system
// (portholder_linux.cpp); see the README's "Porting".
#pragma once
#include <QString>

namespace velt::link::platform {

struct DeviceHolder {
    QString name;
    long pid = -1; // -1: none found
};

// The program that has `device` open (pid -1 when none is visible to this user), skipping the
// process `exceptPid`.
DeviceHolder findDeviceHolder(const QString& device, long exceptPid = -1);

} // namespace velt::link::platform
