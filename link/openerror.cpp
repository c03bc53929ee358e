/*
 * Turns a failed open into the message the user sees. describeOpenFailure classifies an errno and
 * asks the system only for the details that kind needs; openFailureLines then builds the
 * translated lines from that OpenError, switching to network wording whenever a network failure is
 * set. Gateway exception codes also get their translated text here.
 */
#include "link/openerror.h"

#include "link/mbap.h"
#include "link/platform/portgroups.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace velt::link {

// Several errno values share a kind: a read-only filesystem counts as a permission problem and a
// held lock (EWOULDBLOCK) as Busy; 0 means nothing failed, and any value not listed is Other.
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

namespace {

// The first line names a network failure rather than a serial one; each kind adds its cause and,
// where the user can act, a line saying what to check. Other and None share the generic line with
// the system's text.
QStringList networkFailureLines(const OpenError& error, const QString& endpoint)
{
    QStringList lines{QCoreApplication::translate("velt::OpenError", "网络连接失败！")};
    switch (error.net) {
    case NetFailure::BadEndpoint:
        lines << QCoreApplication::translate("velt::OpenError", "%1 不是有效的网络地址（%2）。").arg(endpoint, error.systemText)
              << QCoreApplication::translate("velt::OpenError", "请写成 tcp://主机[:端口] 或 rtu+tcp://主机:端口，IPv6 地址加方括号。");
        break;
    case NetFailure::Refused:
        lines << QCoreApplication::translate("velt::OpenError", "%1 拒绝了连接：该端口上没有服务在监听。").arg(endpoint)
              << QCoreApplication::translate("velt::OpenError", "请检查网关是否已开机、端口号是否正确。");
        break;
    case NetFailure::HostNotFound:
        lines << QCoreApplication::translate("velt::OpenError", "找不到 %1 中的主机名。").arg(endpoint)
              << QCoreApplication::translate("velt::OpenError", "请检查主机名，或改用 IP 地址。");
        break;
    case NetFailure::Unreachable:
        lines << QCoreApplication::translate("velt::OpenError", "无法到达 %1：网络不可达。").arg(endpoint)
              << QCoreApplication::translate("velt::OpenError", "请检查网线和本机的网络设置。");
        break;
    case NetFailure::TimedOut:
        lines << QCoreApplication::translate("velt::OpenError", "%1 在 3 秒内没有响应连接。").arg(endpoint)
              << QCoreApplication::translate("velt::OpenError", "请检查网关是否已开机、地址是否正确。");
        break;
    case NetFailure::Reset:
        lines << QCoreApplication::translate("velt::OpenError", "%1 重置了连接。").arg(endpoint);
        break;
    case NetFailure::Other:
    case NetFailure::None:
        lines << QCoreApplication::translate("velt::OpenError", "连接 %1 时出错：%2").arg(endpoint, error.systemText);
        break;
    }
    return lines;
}

} // namespace

QStringList openFailureLines(const OpenError& error, const QString& device, const QString& portName)
{
    // A network failure also carries kind Other, so it is tested first or the serial wording would
    // be shown.
    if (error.net != NetFailure::None)
        return networkFailureLines(error, device);
    QStringList lines{QCoreApplication::translate("velt::OpenError", "串口打开失败！")};
    switch (error.kind) {
    case OpenFailure::None:
        break;
    case OpenFailure::NoDevice:
        // A COMn choice gets advice naming the port and the --port mapping that points it at
        // another device; a device chosen by path gets only the plug-in advice.
        if (!portName.isEmpty())
            lines << QCoreApplication::translate("velt::OpenError", "%1 对应的设备 %2 不存在。").arg(portName, device)
                  << QCoreApplication::translate("velt::OpenError", "请检查适配器是否已插好并在端口列表中选择它，或用 velt --port %1=设备 重新启动。").arg(portName);
        else
            lines << QCoreApplication::translate("velt::OpenError", "设备 %1 不存在。").arg(device) << QCoreApplication::translate("velt::OpenError", "请检查适配器是否已插好，然后在端口列表中重新选择它。");
        break;
    case OpenFailure::PermissionDenied:
        lines << QCoreApplication::translate("velt::OpenError", "没有打开 %1 的权限。").arg(device);
        // With no helpful group the user is shown how to inspect the rights; if the user is in the
        // group but this login lacks it, only logging in again is advised; otherwise the usermod
        // command is given, with $USER when the name is unknown.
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
        // The holder is named only when one was found, since holderLabel returns empty otherwise.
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
        // An empty system text falls back to an unknown-error phrase so the line never ends after
        // the colon.
        lines << QCoreApplication::translate("velt::OpenError", "打开 %1 时出错：%2").arg(device, error.systemText.isEmpty() ? QCoreApplication::translate("velt::OpenError", "未知错误") : error.systemText);
        break;
    }
    return lines;
}

QString openFailureMessage(const OpenError& error, const QString& device, const QString& portName)
{
    return openFailureLines(error, device, portName).join(QLatin1Char('\n'));
}

QString gatewayExceptionMessage(int exceptionCode)
{
    // The text comes untranslated from mbap.cpp and is translated here under the velt::gateway
    // context it was marked with; an empty text means the code is no gateway exception, so the
    // result is empty.
    const char* text = gatewayExceptionText(exceptionCode);
    return *text ? QCoreApplication::translate("velt::gateway", text) : QString();
}

// The errno is classified first, and only the resulting kind decides what else is looked up: group
// advice for a permission problem, the holding process for Busy, a directory check for NotSerial.
OpenError describeOpenFailure(const QString& device, int systemError)
{
    OpenError error;
    error.systemError = systemError;
    error.kind = openFailureOfErrno(systemError);
    error.systemText = QString::fromLocal8Bit(std::strerror(systemError));
    switch (error.kind) {
    case OpenFailure::PermissionDenied: {
        const platform::PermissionAdvice advice = platform::permissionAdvice(device);
        error.userName = advice.userName;
        error.deviceGroup = advice.deviceGroup;
        error.groupNeedsNewLogin = advice.groupNeedsNewLogin;
        break;
    }
    case OpenFailure::Busy: {
        // This process's own pid is skipped so velt does not name itself as the holder.
        const DeviceHolder holder = findDeviceHolder(device, static_cast<long>(QCoreApplication::applicationPid()));
        error.holder = holderLabel(holder);
        error.holderName = holder.name;
        error.holderPid = holder.pid;
        break;
    }
    case OpenFailure::NotSerial: {
        error.isDirectory = QFileInfo(device).isDir();
        break;
    }
    default:
        break;
    }
    return error;
}

QString holderLabel(const DeviceHolder& holder)
{
    // A pid of zero or below means no holder was found, so the label stays empty.
    if (holder.pid <= 0)
        return {};
    return QCoreApplication::translate("velt::OpenError", "%1（进程号 %2）").arg(holder.name).arg(holder.pid);
}

QString deviceHolder(const QString& device, long exceptPid)
{
    return holderLabel(findDeviceHolder(device, exceptPid));
}

} // namespace velt::link
