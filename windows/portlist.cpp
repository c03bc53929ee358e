/*
 * Keeps the main window's port combo box in step with the system's serial devices and the user's
 * network endpoints. A PortCatalog, fed by a PortEnumerator, supplies the device entries.
 * rebuild() lays those entries out after the fixed COM positions, adds the endpoints after them,
 * and then reselects the entry by position or by device text. refresh() runs on a timer, on a
 * mouse press and on the keys that open the list, and only while the list is enabled. Each rebuild
 * and each selection change resets the tooltip and, one event-loop turn later, decides whether the
 * main window's rate and parity lists apply.
 */
#include "windows/portlist.h"

#include "link/endpoint.h"
#include "link/serialport.h"
#include "scan/scan.h"
#include "windows/dialogbuilder.h"

#include <QAbstractItemView>
#include <QAction>
#include <QInputDialog>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QRegularExpression>

#include <algorithm>

namespace velt::windows {

PrefetchingPortEnumerator::PrefetchingPortEnumerator(std::unique_ptr<link::PortEnumerator> inner)
    : m_inner(std::move(inner))
{
    // The raw pointer is copied into the thread. The destructor's wait keeps m_inner alive until
    // the thread has finished with it.
    const link::PortEnumerator* look = m_inner.get();
    // std::launch::async starts the look at once on its own thread instead of deferring it to the
    // first get().
    m_pending = std::async(std::launch::async, [look] {
        Look first;
        first.signature = look->signature();
        first.ports = look->ports();
        return first;
    });
}

// Not left running past the enumerator it asks.
PrefetchingPortEnumerator::~PrefetchingPortEnumerator()
{
    // Once takeFirst() has consumed the future it is no longer valid and there is nothing to wait
    // for.
    if (m_pending.valid())
        m_pending.wait();
}

bool PrefetchingPortEnumerator::takeFirst() const
{
    // get() can be called only once and leaves the future invalid, so the answer moves into
    // m_first. Later calls only report whether m_first still holds it.
    if (m_pending.valid())
        m_first = m_pending.get();
    return m_first.has_value();
}

QString PrefetchingPortEnumerator::signature() const
{
    // The catalog asks for the signature and then the ports: both from the one background look.
    if (!m_signatureTaken && takeFirst()) {
        // Only the first signature comes from the prefetched look. A second call before ports()
        // goes to m_inner.
        m_signatureTaken = true;
        return m_first->signature;
    }
    return m_inner->signature();
}

QList<link::PortInfo> PrefetchingPortEnumerator::ports() const
{
    if (takeFirst()) {
        // Handing out the ports ends the prefetched look. m_first is emptied, and m_signatureTaken
        // is set in case ports() was called first, so every later signature() and ports() asks
        // m_inner.
        QList<link::PortInfo> ports = std::move(m_first->ports);
        m_first.reset();
        m_signatureTaken = true;
        return ports;
    }
    return m_inner->ports();
}

PortList::PortList(QComboBox* list, std::unique_ptr<link::PortEnumerator> enumerator, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_catalog(std::move(enumerator))
{
    // The filter sees m_list's events before the list does; see eventFilter().
    m_list->installEventFilter(this);
    m_timer.setInterval(kRefreshMs);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Only while sampling is stopped (the list is disabled while it runs), and not under
        // the user's eyes while the list is open.
        if (m_list->isEnabled() && !m_list->view()->isVisible())
            refresh();
    });
    m_timer.start();
    // The list is narrow: a device's full name and the path it opens show as its tip.
    connect(m_list, &QComboBox::currentIndexChanged, this, [this] {
        updateTip();
        updateLineControls();
    });
    // A network endpoint is added from the list's context menu: the list itself keeps only what
    // can be opened.
    auto* add = new QAction(tr("添加网络端点…"), m_list);
    // The action is parented on the list, so it is deleted with it. With ActionsContextMenu, the
    // list's right-click menu shows its actions.
    connect(add, &QAction::triggered, this, &PortList::askForEndpoint);
    m_list->addAction(add);
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The first fill, so the devices are listed before the timer's first tick.
    refresh();
}

namespace {

// Object ids by which windows::control() finds the main window's rate and parity lists.
constexpr int kBaudListId = 1002;
constexpr int kParityListId = 1010;

// A text counts as valid when parseEndpoint yields a value. Its reason text is not needed here.
bool validEndpoint(const QString& text) { return link::parseEndpoint(text.toStdString()).has_value(); }

} // namespace

// currentIndex() is -1 when nothing is selected, and std::max reads that as position 0.
bool PortList::networkSelected() const
{
    // What a start opens: COMn may be mapped to an endpoint too (--port COM1=tcp://...). The scan
    // window asks the same question of its own list.
    return scan::isNetworkPort(std::max(m_list->currentIndex(), 0));
}

void PortList::updateLineControls()
{
    // The main window enables its connection controls together when sampling stops, the port
    // list first: the rate and parity are set after it has had its say.
    QTimer::singleShot(0, this, [this] {
        // The state is read when the deferred call runs, not when it was queued, so the latest
        // state wins.
        const bool lineApplies = m_list->isEnabled() && !networkSelected();
        // The rate and parity lists are left alone while the port list is disabled, because during
        // sampling the main window decides their state. On an enabled list, a network endpoint
        // greys both lists, and a COMn position or a device enables both.
        for (int id : {kBaudListId, kParityListId})
            if (auto* list = windows::control<QComboBox>(m_list->window(), id); list && m_list->isEnabled())
                list->setEnabled(lineApplies);
    });
}

void PortList::setEndpoints(const QStringList& endpoints)
{
    // The position and selection are read before the endpoints change, because rebuild() needs
    // them to find the same entry again.
    const int position = m_list->currentIndex();
    const QString keep = selection();
    // A repeated text is listed once, and a text that does not parse is not listed at all.
    m_endpoints.clear();
    for (const QString& e : endpoints)
        if (validEndpoint(e) && !m_endpoints.contains(e))
            m_endpoints << e;
    rebuild(position, keep);
}

bool PortList::addEndpoint(const QString& endpoint)
{
    const QString text = endpoint.trimmed();
    if (!validEndpoint(text))
        return false;
    if (!m_endpoints.contains(text))
        m_endpoints << text;
    // A position past the COM ports makes rebuild() select by text, which finds the endpoint just
    // listed.
    rebuild(link::kComPortCount, text);
    return true;
}

void PortList::askForEndpoint()
{
    QString hint = tr("网络端点（tcp://主机[:端口] 为 Modbus TCP 网关，rtu+tcp://主机:端口 为透明传输服务器）：");
    QString text = QStringLiteral("tcp://");
    // Repeats until a valid endpoint is entered or the dialog is cancelled. Each retry starts from
    // the rejected text, and the hint carries parseEndpoint's reason.
    for (;;) {
        bool ok = false;
        text = QInputDialog::getText(m_list->window(), tr("添加网络端点"), hint, QLineEdit::Normal, text, &ok).trimmed();
        // Cancel, or OK on a blank text, ends without changing anything.
        if (!ok || text.isEmpty())
            return;
        std::string why;
        if (link::parseEndpoint(text.toStdString(), &why)) {
            addEndpoint(text);
            return;
        }
        hint = tr("%1 不是有效的网络端点（%2）。\n请写成 tcp://主机[:端口] 或 rtu+tcp://主机:端口：").arg(text, QString::fromStdString(why));
    }
}

void PortList::updateTip()
{
    const int position = m_list->currentIndex();
    // COMn positions get no tip. A device entry gets its label and its path on two lines; an
    // endpoint, whose label is its text, gets one line.
    const QString device = position >= link::kComPortCount ? selection() : QString();
    const QString label = m_list->currentText();
    // An endpoint's label is what it opens: said once.
    m_list->setToolTip(device.isEmpty() ? QString() : label == device ? device : QStringLiteral("%1\n%2").arg(label, device));
}

void PortList::refresh()
{
    const int position = m_list->currentIndex();
    const auto& entries = m_catalog.entries();
    // keep is the device of the catalog entry selected now, read before the refresh, so the
    // catalog can hold it while it is unplugged. An endpoint position gives an empty text.
    const QString keep = position >= link::kComPortCount && position - link::kComPortCount < entries.size()
                             ? entries[position - link::kComPortCount].device
                             : QString();
    // selected also covers an endpoint, so rebuild() can find it again.
    const QString selected = position >= link::kComPortCount ? selection() : QString();
    // The list is rebuilt only when the catalog's refresh() returns true. Otherwise the combo box,
    // its open state and its selection are left untouched.
    if (m_catalog.refresh(keep))
        rebuild(position, selected);
}

void PortList::rebuild(int position, const QString& selected)
{
    // Blocks currentIndexChanged during the removal and refill, so the tip and line controls are
    // updated once at the end instead of per item.
    const QSignalBlocker blocker(m_list);
    // The COM positions stay; everything after them is rebuilt.
    while (m_list->count() > link::kComPortCount)
        m_list->removeItem(m_list->count() - 1);
    QStringList devices;
    // Entries that are not present are drawn in the palette's disabled text colour but stay
    // selectable.
    const QColor absent = m_list->palette().color(QPalette::Disabled, QPalette::Text);
    for (const link::CatalogEntry& entry : m_catalog.entries()) {
        m_list->addItem(entry.label);
        if (!entry.present)
            m_list->setItemData(m_list->count() - 1, absent, Qt::ForegroundRole);
        // devices follows the list's order after the COM ports: catalog entries first, then
        // endpoints.
        devices << entry.device;
    }
    for (const QString& endpoint : m_endpoints) {
        m_list->addItem(endpoint);
        devices << endpoint;
    }
    link::setListedDevices(devices);
    // A COMn position is restored as it was. Otherwise the selection is searched by text, first
    // among the catalog entries and then among the endpoints. With 3 catalog entries, the second
    // endpoint lands at kComPortCount + 3 + 1.
    if (position < link::kComPortCount)
        m_list->setCurrentIndex(position);
    else if (const int at = m_catalog.indexOf(selected); at >= 0)
        m_list->setCurrentIndex(link::kComPortCount + at);
    else if (const int e = static_cast<int>(m_endpoints.indexOf(selected)); e >= 0)
        m_list->setCurrentIndex(link::kComPortCount + static_cast<int>(m_catalog.entries().size()) + e);
    updateTip();
    updateLineControls();
}

QString PortList::selection() const
{
    const int position = m_list->currentIndex();
    // A negative index, which means an empty list, reads as COM position 0.
    if (position < link::kComPortCount)
        return link::portName(position < 0 ? 0 : position);
    const auto& entries = m_catalog.entries();
    const qsizetype i = position - link::kComPortCount;
    // Positions after the catalog entries are endpoints. Any position past the last endpoint gives
    // an empty text.
    if (i < entries.size())
        return entries[i].device;
    return i - entries.size() < m_endpoints.size() ? m_endpoints[i - entries.size()] : QString();
}

bool PortList::select(const QString& selection)
{
    static const QRegularExpression com(QStringLiteral("^COM([0-9]+)$"));
    // "COM3" selects position 2. "COM0", or a number beyond kComPortCount, returns false and
    // leaves the selection as it was.
    if (const auto match = com.match(selection); match.hasMatch()) {
        const int n = match.captured(1).toInt();
        if (n < 1 || n > link::kComPortCount)
            return false;
        m_list->setCurrentIndex(n - 1);
        return true;
    }
    // An endpoint-like text goes to addEndpoint(), which still returns false when the text does
    // not parse.
    if (link::looksLikeEndpoint(selection.toStdString()))
        return addEndpoint(selection);
    // Anything else must be an absolute device path.
    if (!selection.startsWith(QLatin1Char('/')))
        return false;
    // keepAbsent() lists the path even when no such device is plugged in.
    m_catalog.keepAbsent(selection);
    rebuild(link::kComPortCount, selection);
    m_list->setCurrentIndex(link::kComPortCount + m_catalog.indexOf(selection));
    return true;
}

void PortList::applyMappings(const std::vector<link::PortMapping>& mappings)
{
    bool added = false;
    for (const link::PortMapping& m : mappings) {
        // Mappings within the COM positions need no entry; only those beyond them become named
        // catalog entries.
        if (m.comNumber > link::kComPortCount) {
            m_catalog.addNamed(link::portName(m.comNumber - 1), m.device);
            added = true;
        }
    }
    if (added) {
        const int position = m_list->currentIndex();
        const QString keep = selection();
        // The catalog is refreshed so the new entries show. It holds on to the current device only
        // when a device position was selected.
        m_catalog.refresh(position >= link::kComPortCount ? keep : QString());
        rebuild(position, keep);
    }
    if (mappings.empty())
        return;
    const int first = mappings.front().comNumber;
    // For "--port COM3=…", the first mapping selects COM3 directly.
    if (first <= link::kComPortCount) {
        select(link::portName(first - 1));
        return;
    }
    // Otherwise the entry is found by its label prefix, such as "COM20 — ". Each matching entry is
    // selected in turn, so the last match stands.
    const QString prefix = link::portName(first - 1) + QStringLiteral(" — ");
    const auto& entries = m_catalog.entries();
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].label.startsWith(prefix))
            m_list->setCurrentIndex(link::kComPortCount + static_cast<int>(i));
}

bool PortList::eventFilter(QObject* watched, QEvent* event)
{
    // Starting and stopping sampling enables and disables the list, so the rate and parity lists
    // are rechecked then.
    if (watched == m_list && event->type() == QEvent::EnabledChange)
        updateLineControls();
    // The list is brought up to date just before it opens.
    if (watched == m_list && m_list->isEnabled()) {
        if (event->type() == QEvent::MouseButtonPress) {
            refresh();
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // F4 and Alt+Down are the keys that open a combo box's list.
            if (key->key() == Qt::Key_F4 || ((key->modifiers() & Qt::AltModifier) && key->key() == Qt::Key_Down))
                refresh();
        }
    }
    // The event is passed on, so the list still opens as usual.
    return QObject::eventFilter(watched, event);
}

} // namespace velt::windows
