// Linux: the flock holder in /proc/locks first, else any process with the device among its
// descriptors in /proc/*/fd; its name from /proc/PID/comm.
#include "link/platform/portholder.h"

#include <QFile>
#include <QList>

#include <cstdlib>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace velt::link::platform {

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

} // namespace velt::link::platform
