/*
 * Keeps a window's title in step with the serial link. Each LinkState::changed signal puts a
 * "lost" or "reconnected" suffix after the window's own title, and a single-shot timer clears the
 * "reconnected" one after kReconnectedShownMs. setWindowTitlePart builds the title from dynamic
 * properties stored on the window, so a prefix set elsewhere survives every suffix change. The
 * wording depends on whether looksLikeEndpoint accepts the line's device name.
 */
#include "windows/linkstatus.h"

#include "link/endpoint.h"
#include "link/line.h"
#include "link/linkstate.h"

#include <QCoreApplication>
#include <QWidget>

namespace velt::windows {

LinkStatusTitle::LinkStatusTitle(link::Line& line, QWidget* window)
    : QObject(window)
    , m_line(line)
    , m_window(window)
{
    m_clear.setSingleShot(true);
    m_clear.setInterval(kReconnectedShownMs);
    // Fires once per start, so the "reconnected" text is cleared a single time unless onChanged
    // starts the timer again.
    connect(&m_clear, &QTimer::timeout, this, [this] { showSuffix({}); });
    connect(&link::LinkState::instance(), &link::LinkState::changed, this, &LinkStatusTitle::onChanged);
}

QString LinkStatusTitle::lostText()
{
    return QCoreApplication::translate("velt::LinkStatus", "串口设备已断开，等待重新连接…");
}

QString LinkStatusTitle::reconnectedText()
{
    return QCoreApplication::translate("velt::LinkStatus", "串口设备已重新连接");
}

namespace {

bool throughNetwork(const link::Line& line) { return link::looksLikeEndpoint(line.device().toStdString()); }

} // namespace

QString LinkStatusTitle::lostText(const link::Line& line)
{
    if (throughNetwork(line))
        return QCoreApplication::translate("velt::LinkStatus", "与网关的连接已断开，等待重新连接…");
    return lostText();
}

QString LinkStatusTitle::reconnectedText(const link::Line& line)
{
    if (throughNetwork(line))
        return QCoreApplication::translate("velt::LinkStatus", "已重新连接到网关");
    return reconnectedText();
}

void LinkStatusTitle::onChanged(bool present)
{
    // Stopped first, so a pending clear left from an earlier reconnect cannot blank a fresh "lost"
    // text.
    m_clear.stop();
    if (!present) {
        showSuffix(lostText(m_line));
    } else if (m_line.backend().isOpen()) {
        showSuffix(reconnectedText(m_line));
        m_clear.start();
    } else {
        // The device came back but the port is not open, so there is nothing to report and any old
        // suffix goes.
        showSuffix({}); // stopped while the device was away
    }
}

void LinkStatusTitle::showSuffix(const QString& suffix)
{
    setWindowTitlePart(m_window, TitlePart::Suffix, suffix);
}

void setWindowTitlePart(QWidget* window, TitlePart part, const QString& text)
{
    // The window's own title is taken the first time a part is set, and kept beside the parts.
    static const char* const kBase = "veltTitleBase";
    static const char* const kPrefix = "veltTitlePrefix";
    static const char* const kSuffix = "veltTitleSuffix";
    // Only the first call records the base. Any later direct setWindowTitle is overwritten by the
    // stored base on the next part change.
    if (!window->property(kBase).isValid())
        window->setProperty(kBase, window->windowTitle());
    window->setProperty(part == TitlePart::Prefix ? kPrefix : kSuffix, text);
    const QString base = window->property(kBase).toString();
    const QString prefix = window->property(kPrefix).toString();
    const QString suffix = window->property(kSuffix).toString();
    // Example: base "velt", prefix "(2) ", suffix "lost" gives "(2) velt — lost". The prefix is
    // joined with no separator, and an empty suffix drops the dash.
    window->setWindowTitle(prefix + (suffix.isEmpty() ? base : QStringLiteral("%1 — %2").arg(base, suffix)));
}

} // namespace velt::windows
