// Linux: udev's links in /dev/serial/by-id, named after the adapter's maker, model and serial
// number, each pointing to the device (/dev/ttyUSB0) the adapter has now.
#include "link/platform/portids.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace velt::link::platform {

// Tests pass a folder of their own instead of this one.
QString defaultStableNameFolder() { return QStringLiteral("/dev/serial/by-id"); }

namespace {

// Sorted by name, which is what makes stableNameFor return the first link by name and keeps
// deviceSignature's text unchanged for an unchanged set of links; System lets device nodes and
// similar entries show too.
QStringList linkNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

QList<StableName> stableNames(const QString& folder)
{
    QList<StableName> names;
    const QDir dir(folder);
    for (const QString& name : linkNames(folder)) {
        const QString link = dir.filePath(name);
        // Resolves the whole chain of links; the result is empty when the final target does not
        // exist.
        const QString target = QFileInfo(link).canonicalFilePath();
        if (target.isEmpty())
            continue; // a dangling link: its device is gone
        names << StableName{name, link, target};
    }
    return names;
}

QString stableNameFor(const QString& device, const QString& folder)
{
    // The device may itself be a link, so both sides are compared after resolving: "/dev/ttyUSB0"
    // and a link to "../../ttyUSB0" both give "/dev/ttyUSB0".
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const QDir dir(folder);
    for (const QString& name : linkNames(folder)) {
        const QString link = dir.filePath(name);
        if (QFileInfo(link).canonicalFilePath() == target)
            return link;
    }
    return {};
}

QString deviceSignature(const QString& folder)
{
    // The /dev names alone miss a link that is repointed to another device, so each link adds
    // "name>target"; a dangling link adds "name>" with an empty target.
    QString text = QDir(QStringLiteral("/dev")).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot).join(QLatin1Char(' '));
    const QDir dir(folder);
    for (const QString& name : linkNames(folder))
        text += QLatin1Char('\n') + name + QLatin1Char('>') + QFileInfo(dir.filePath(name)).canonicalFilePath();
    return text;
}

QString stableNameDescription(const QString& name)
{
    QString text = name;
    // Trace for "usb-Silicon_Labs_CP2102-if00": bus strips "usb-", tail strips "-if00", the
    // underscores become spaces, and the result is "Silicon Labs CP2102". simplified then trims
    // and folds the double spaces left by runs of underscores.
    static const QRegularExpression bus(QStringLiteral("^(usb|pci|platform)-"));
    static const QRegularExpression tail(QStringLiteral("(-if[0-9]+)?(-port[0-9]+)?$"));
    text.remove(bus);
    text.remove(tail);
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text.simplified();
}

QString shortDeviceName(const QString& device)
{
    // Only the "/dev/" prefix is cut, so "/dev/serial/by-id/x" gives "serial/by-id/x"; any other
    // path comes back whole.
    if (device.startsWith(QLatin1String("/dev/")))
        return device.mid(5);
    return device;
}

} // namespace velt::link::platform
