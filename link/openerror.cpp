#include "link/openerror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

namespace velt {

OpenFailure openFailureOfErrno(int systemError)
{
    switch (systemError) {
    case 0: return OpenFailure::None;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR: return OpenFailure::NoDevice;
    case EACCES:
    case EPERM:
    case EROFS: return OpenFailure::PermissionDenied;
    case EBUSY:
    case EWOULDBLOCK: return OpenFailure::Busy;
    case EISDIR:
    case ENOTTY:
    case ENOTSUP: return OpenFailure::NotSerial;
    default: return OpenFailure::Other;
    }
}

QStringList openFailureLines(const OpenError& error, const QString& device, const QString& portName)
{
    QStringList lines{QCoreApplication::translate("velt::OpenError", "串口打开失败！")};
    switch (error.kind) {
    case OpenFailure::None:
        break;
    case OpenFailure::NoDevice:
        if (!portName.isEmpty())
            lines << QCoreApplication::translate("velt::OpenError", "%1 对应的设备 %2 不存在。").arg(portName, device)
                  << QCoreApplication::translate("velt::OpenError", "请检查适配器是否已插好并在端口列表中选择它，或用 velt --port %1=设备 重新启动。").arg(portName);
        else
            lines << QCoreApplication::translate("velt::OpenError", "设备 %1 不存在。").arg(device) << QCoreApplication::translate("velt::OpenError", "请检查适配器是否已插好，然后在端口列表中重新选择它。");
        break;
    case OpenFailure::PermissionDenied:
        lines << QCoreApplication::translate("velt::OpenError", "没有打开 %1 的权限。").arg(device);
        if (error.deviceGroup.isEmpty()) {
            lines << QCoreApplication::translate("velt::OpenError", "请检查设备的访问权限：ls -l %1").arg(device);
        } else if (error.groupNeedsNewLogin) {
            lines << QCoreApplication::translate("velt::OpenError", "用户 %1 已在 %2 组中，但这次登录还没有这个组。").arg(error.userName, error.deviceGroup)
                  << QCoreApplication::translate("velt::OpenError", "请注销并重新登录，然后再试。");
        } else {
            const QString user = error.userName.isEmpty() ? QStringLiteral("$USER") : error.userName;
            lines << QCoreApplication::translate("velt::OpenError", "请把用户加入 %1 组：sudo usermod -aG %1 %2").arg(error.deviceGroup, user)
                  << QCoreApplication::translate("velt::OpenError", "然后注销并重新登录，新的组在新的登录中才生效。");
        }
        break;
    case OpenFailure::Busy:
        if (error.holder.isEmpty())
            lines << QCoreApplication::translate("velt::OpenError", "%1 正被另一个程序使用。").arg(device);
        else
            lines << QCoreApplication::translate("velt::OpenError", "%1 正被另一个程序使用：%2。").arg(device, error.holder);
        lines << QCoreApplication::translate("velt::OpenError", "请先在该程序中停止通信或关闭它，然后再试。");
        break;
    case OpenFailure::NotSerial:
        if (error.isDirectory)
            lines << QCoreApplication::translate("velt::OpenError", "%1 是一个目录，不是串口设备。").arg(device);
        else
            lines << QCoreApplication::translate("velt::OpenError", "%1 不是串口设备。").arg(device);
        lines << QCoreApplication::translate("velt::OpenError", "请选择一个串口设备，例如 /dev/ttyUSB0 或 /dev/serial/by-id/ 下的设备。");
        break;
    case OpenFailure::Other:
        lines << QCoreApplication::translate("velt::OpenError", "打开 %1 时出错：%2").arg(device, error.systemText.isEmpty() ? QCoreApplication::translate("velt::OpenError", "未知错误") : error.systemText);
        break;
    }
    return lines;
}

QString openFailureMessage(const OpenError& error, const QString& device, const QString& portName)
{
    return openFailureLines(error, device, portName).join(QLatin1Char('\n'));
}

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

OpenError describeOpenFailure(const QString& device, int systemError)
{
    OpenError error;
    error.systemError = systemError;
    error.kind = openFailureOfErrno(systemError);
    error.systemText = QString::fromLocal8Bit(std::strerror(systemError));
    switch (error.kind) {
    case OpenFailure::PermissionDenied: {
        error.userName = userName();
        gid_t gid = 0;
        error.deviceGroup = helpfulGroup(device, &gid);
        if (!error.deviceGroup.isEmpty())
            error.groupNeedsNewLogin = !processHasGroup(gid) && userDatabaseHasGroup(gid);
        break;
    }
    case OpenFailure::Busy: {
        const DeviceHolder holder = findDeviceHolder(device, ::getpid());
        error.holder = holderLabel(holder);
        error.holderName = holder.name;
        error.holderPid = holder.pid;
        break;
    }
    case OpenFailure::NotSerial: {
        struct stat st{};
        error.isDirectory = ::stat(QFile::encodeName(device).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        break;
    }
    default:
        break;
    }
    return error;
}

namespace {

DeviceHolder processHolder(long pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
    if (name.isEmpty())
        name = QStringLiteral("?");
    return {name, pid};
}

// The process holding a flock on the device node: that is the one talking on it (a program
// that merely keeps the device open, as socat keeps its pseudo-terminals, holds no lock).
long lockHolderPid(const struct stat& target, long exceptPid)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF": pid, then major:minor:inode of the file.
    const QString wanted = QStringLiteral("%1:%2:%3")
                               .arg(major(target.st_dev), 2, 16, QLatin1Char('0'))
                               .arg(minor(target.st_dev), 2, 16, QLatin1Char('0'))
                               .arg(target.st_ino);
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK")
            continue;
        const long pid = fields[4].toLong();
        if (pid > 0 && pid != exceptPid && QString::fromLatin1(fields[5]).compare(wanted, Qt::CaseInsensitive) == 0)
            return pid;
    }
    return -1;
}

} // namespace

QString holderLabel(const DeviceHolder& holder)
{
    if (holder.pid <= 0)
        return {};
    return QCoreApplication::translate("velt::OpenError", "%1（进程号 %2）").arg(holder.name).arg(holder.pid);
}

QString deviceHolder(const QString& device, long exceptPid)
{
    return holderLabel(findDeviceHolder(device, exceptPid));
}

DeviceHolder findDeviceHolder(const QString& device, long exceptPid)
{
    struct stat target{};
    if (::stat(QFile::encodeName(device).constData(), &target) != 0)
        return {};
    if (const long pid = lockHolderPid(target, exceptPid); pid > 0)
        return processHolder(pid);
    const bool isChar = S_ISCHR(target.st_mode);
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return {};
    DeviceHolder found;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == exceptPid)
            continue;
        const std::string fdDir = std::string("/proc/") + entry->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds)
            continue; // another user's process, or gone meanwhile
        bool holds = false;
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            struct stat st{};
            if (::stat((fdDir + "/" + fd->d_name).c_str(), &st) != 0)
                continue;
            holds = isChar ? S_ISCHR(st.st_mode) && st.st_rdev == target.st_rdev
                           : st.st_dev == target.st_dev && st.st_ino == target.st_ino;
            if (holds)
                break;
        }
        ::closedir(fds);
        if (holds) {
            found = processHolder(pid);
            break;
        }
    }
    ::closedir(proc);
    return found;
}

} // namespace velt
