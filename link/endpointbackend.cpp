/*
 * Passes each PortBackend call to one inner backend, chosen again at every open from the device
 * name: a TcpBackend for text looksLikeEndpoint accepts, a QtSerialBackend otherwise. use() closes
 * the old backend and forwards the new one's linkStateChanged and inputArrived as this object's
 * own signals, so whoever connected to the EndpointBackend keeps hearing them after a swap.
 * m_network points at the owned backend while it is the TCP one. Calls that act on the port make a
 * serial backend when there is none, while queries return neutral values.
 */
#include "link/endpointbackend.h"

#include "link/endpoint.h"
#include "link/qtserialbackend.h"
#include "link/tcpbackend.h"

namespace velt::link {

namespace {
// Read at each endpoint open, so a change takes effect from the next open on.
bool g_networkOpenWaits = false;
} // namespace

void setNetworkOpenWaits(bool wait) { g_networkOpenWaits = wait; }
bool networkOpenWaits() { return g_networkOpenWaits; }

EndpointBackend::EndpointBackend() = default;

EndpointBackend::~EndpointBackend()
{
    if (m_backend)
        m_backend->close();
}

// The old backend is closed before the move-assignment destroys it, and with it go its signal
// connections, so only the new backend's signals reach this object.
void EndpointBackend::use(std::unique_ptr<PortBackend> backend)
{
    if (m_backend)
        m_backend->close();
    m_backend = std::move(backend);
    connect(m_backend.get(), &PortBackend::linkStateChanged, this, &PortBackend::linkStateChanged);
    connect(m_backend.get(), &PortBackend::inputArrived, this, &PortBackend::inputArrived);
}

PortBackend& EndpointBackend::current()
{
    // Lets write, purge and read calls made before any open go to an unopened serial backend
    // instead of a null pointer.
    if (!m_backend)
        use(std::make_unique<QtSerialBackend>());
    return *m_backend;
}

bool EndpointBackend::open(const QString& device, int baud, Parity parity)
{
    if (m_backend)
        m_backend->close();
    if (looksLikeEndpoint(device.toStdString())) {
        // One TcpBackend is made and reused while opens stay on endpoints; the wait setting is
        // applied again at each open.
        if (!m_network) {
            auto tcp = std::make_unique<TcpBackend>();
            m_network = tcp.get();
            use(std::move(tcp));
        }
        m_network->setWaitForConnection(g_networkOpenWaits);
    } else if (m_network || !m_backend) {
        m_network = nullptr;
        use(std::make_unique<QtSerialBackend>());
    }
    return m_backend->open(device, baud, parity);
}

void EndpointBackend::close()
{
    if (m_backend)
        m_backend->close();
}

bool EndpointBackend::isOpen() const { return m_backend && m_backend->isOpen(); }
bool EndpointBackend::write(const QByteArray& bytes) { return current().write(bytes); }
void EndpointBackend::purgeInput() { current().purgeInput(); }
void EndpointBackend::purgeOutput() { current().purgeOutput(); }

void EndpointBackend::startRead(int maxBytes, uint8_t expectedAddress, ReadDone onDone)
{
    current().startRead(maxBytes, expectedAddress, std::move(onDone));
}

void EndpointBackend::startReadWithin(int maxBytes, uint8_t expectedAddress, int totalMs, ReadDone onDone)
{
    current().startReadWithin(maxBytes, expectedAddress, totalMs, std::move(onDone));
}

void EndpointBackend::cancelRead()
{
    if (m_backend)
        m_backend->cancelRead();
}

bool EndpointBackend::readPending() const { return m_backend && m_backend->readPending(); }
// Queries never make a backend: with none, isOpen, readPending and framedOnNetwork are false, the
// times are -1, and devicePresent is true.
qint64 EndpointBackend::lastWriteNs() const { return m_backend ? m_backend->lastWriteNs() : -1; }
qint64 EndpointBackend::firstByteNs() const { return m_backend ? m_backend->firstByteNs() : -1; }
OpenError EndpointBackend::lastOpenError() const { return m_backend ? m_backend->lastOpenError() : OpenError{}; }
bool EndpointBackend::devicePresent() const { return !m_backend || m_backend->devicePresent(); }
bool EndpointBackend::framedOnNetwork() const { return m_backend && m_backend->framedOnNetwork(); }
QByteArray EndpointBackend::networkBytesWritten() const { return m_backend ? m_backend->networkBytesWritten() : QByteArray(); }
QByteArray EndpointBackend::networkBytesRead() const { return m_backend ? m_backend->networkBytesRead() : QByteArray(); }

} // namespace velt::link
