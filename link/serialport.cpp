/*
 * Turns COM port positions and numbers into device names and parses "COMn=DEVICE" mapping text.
 * The message hook and the table of mappings are function-local statics, so every setter and
 * lookup in the program shares the same two objects. showPortMessage sends text to the hook when
 * one is set and to stderr when none is. deviceForPort looks in the mapping table first and falls
 * back to the platform's own naming.
 */
#include "link/serialport.h"


#include <QRegularExpression>


#include <cstdio>

namespace velt::link {

PortBackend::~PortBackend() = default;

// Position 1 gives Odd and 2 gives Even; every other value, negative ones included, gives None.
Parity parityOfPosition(int position)
{
    switch (position) {
    case 1: return Parity::Odd;
    case 2: return Parity::Even;
    default: return Parity::None;
    }
}

namespace {

std::function<void(const QString&)>& messageHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

QHash<int, QString>& mappings()
{
    static QHash<int, QString> map;
    return map;
}

void showMessage(const QString& text)
{
    if (messageHook())
        messageHook()(text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

void setPortMessageHook(std::function<void(const QString&)> hook) { messageHook() = std::move(hook); }

void showPortMessage(const QString& text) { showMessage(text); }

// Positions start at zero, so position 0 gives "COM1".
QString portName(int portPosition) { return QStringLiteral("COM%1").arg(portPosition + 1); }

QString deviceForPort(int comNumber)
{
    const auto it = mappings().constFind(comNumber);
    if (it != mappings().constEnd())
        return *it;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(comNumber);
#else
    // COM numbers start at one and ttyS devices at zero, so COM1 becomes /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(comNumber - 1);
#endif
}

void setPortMapping(int comNumber, const QString& device) { mappings().insert(comNumber, device); }

void clearPortMappings() { mappings().clear(); }

std::optional<PortMapping> parsePortMapping(const QString& text, QString* error)
{
    // Case-insensitive, so "com3=..." also matches. Up to three digits pass the pattern, so
    // "COM999" gets past it and is then rejected by the range check below.
    static const QRegularExpression pattern(QStringLiteral("^COM([0-9]{1,3})=(.+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        if (error)
            *error = QStringLiteral("malformed port mapping '%1': expected COMn=DEVICE, for example COM1=/dev/ttyUSB0")
                         .arg(text);
        return std::nullopt;
    }
    const int n = match.captured(1).toInt();
    if (n < 1 || n > 256) {
        if (error)
            *error = QStringLiteral("malformed port mapping '%1': the port number must be 1 to 256").arg(text);
        return std::nullopt;
    }
    // Trimming turns "COM2=  /dev/x " into "/dev/x", and a device of only spaces becomes empty.
    const QString device = match.captured(2).trimmed();
    if (device.isEmpty()) {
        if (error)
            *error = QStringLiteral("malformed port mapping '%1': the device is empty").arg(text);
        return std::nullopt;
    }
    return PortMapping{n, device};
}

} // namespace velt::link
