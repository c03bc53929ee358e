// Linux: the device node's group (dialout on Debian) against the groups of this process and of
// the user's entry in the user database.
#include "link/platform/portgroups.h"

#include <QFile>

#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velt::link::platform {

namespace {

QString userName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return {};
}

// The group whose members may read and write the device, when group rights would let this
// user in; empty otherwise (owned by root's group, or no group rights).
QString helpfulGroup(const QString& device, gid_t* gidOut)
{
    struct stat st{};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return {};
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || st.st_gid == 0)
        return {};
    const group* gr = ::getgrgid(st.st_gid);
    if (!gr)
        return {};
    *gidOut = st.st_gid;
    return QString::fromLocal8Bit(gr->gr_name);
}

bool processHasGroup(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid)
            return true;
    return false;
}

bool userDatabaseHasGroup(gid_t gid)
{
    const passwd* pw = ::getpwuid(::geteuid());
    if (!pw)
        return false;
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<std::size_t>(n));
        if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0)
            return false;
    }
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid)
            return true;
    return false;
}

} // namespace

PermissionAdvice permissionAdvice(const QString& device)
{
    PermissionAdvice advice;
    advice.userName = userName();
    gid_t gid = 0;
    advice.deviceGroup = helpfulGroup(device, &gid);
    if (!advice.deviceGroup.isEmpty())
        advice.groupNeedsNewLogin = !processHasGroup(gid) && userDatabaseHasGroup(gid);
    return advice;
}

} // namespace velt::link::platform
