// What a user may do about a device they may not open, for the permission message.
// Implemented per system (portgroups_linux.cpp); see the README's "Porting".
#pragma once
#include <QString>

namespace velt::link::platform {

struct PermissionAdvice {
    QString userName;
    // The group that may open the device; empty when group rights would not help.
    QString deviceGroup;
    // The user is in that group already, but this login is not.
    bool groupNeedsNewLogin = false;
};

PermissionAdvice permissionAdvice(const QString& device);

} // namespace velt::link::platform
