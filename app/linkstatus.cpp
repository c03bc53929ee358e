/*
 * Shows LinkState's changes in a window's title by appending a lost or reconnected note to the
 * title read at construction, or showing that title alone. The reconnected note appears only while
 * the serial backend is open, and a single-shot timer restores the plain title after
 * kReconnectedShownMs.
 */
#include "linkstatus.h"

#include "linkstate.h"
#include "serialport.h"

#include <QCoreApplication>
#include <QWidget>

namespace velt::app {

LinkStatusTitle::LinkStatusTitle(QWidget* window)
    : QObject(window)
    , m_window(window)
    , m_title(window->windowTitle())
{
    m_clear.setSingleShot(true);
    m_clear.setInterval(kReconnectedShownMs);
    connect(&m_clear, &QTimer::timeout, this, [this] { showSuffix({}); });
    connect(&LinkState::instance(), &LinkState::changed, this, &LinkStatusTitle::onChanged);
}

QString LinkStatusTitle::lostText()
{
    return QCoreApplication::translate("velt::LinkStatus", "串口设备已断开，等待重新连接…");
}

QString LinkStatusTitle::reconnectedText()
{
    return QCoreApplication::translate("velt::LinkStatus", "串口设备已重新连接");
}

void LinkStatusTitle::onChanged(bool present)
{
    // Stopping first keeps a pending clear from an earlier reconnect from wiping the note set now.
    m_clear.stop();
    if (!present) {
        showSuffix(lostText());
    } else if (serialBackend().isOpen()) {
        showSuffix(reconnectedText());
        m_clear.start();
    } else {
        showSuffix({}); // stopped while the device was away
    }
}

void LinkStatusTitle::showSuffix(const QString& suffix)
{
    m_window->setWindowTitle(suffix.isEmpty() ? m_title : QStringLiteral("%1 — %2").arg(m_title, suffix));
}

} // namespace velt::app
