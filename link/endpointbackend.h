// The port backend a Line talks through by default: it looks at the device name at each open
// and talks through the serial port (a device path), Modbus TCP (tcp://HOST[:PORT]) or RTU over
// TCP (rtu+tcp://HOST:PORT). Sampling, parameters, the scan and velt-cli never know which.
#pragma once
#include "link/port.h"

#include <memory>

namespace velt::link {

class TcpBackend;

// Whether an open of a network endpoint waits for the connection (velt-cli, which has no
// window to keep alive) instead of connecting on the event loop (the window). Process-wide.
void setNetworkOpenWaits(bool wait);
bool networkOpenWaits();

class EndpointBackend final : public PortBackend {
    Q_OBJECT
public:
    EndpointBackend();
    ~EndpointBackend() override;

    bool open(const QString& device, int baud, Parity parity) override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray& bytes) override;
    void purgeInput() override;
    void purgeOutput() override;
    void startRead(int maxBytes, uint8_t expectedAddress, ReadDone onDone) override;
    void startReadWithin(int maxBytes, uint8_t expectedAddress, int totalMs, ReadDone onDone) override;
    void cancelRead() override;
    bool readPending() const override;
    qint64 lastWriteNs() const override;
    qint64 firstByteNs() const override;
    OpenError lastOpenError() const override;
    bool devicePresent() const override;
    bool framedOnNetwork() const override;
    QByteArray networkBytesWritten() const override;
    QByteArray networkBytesRead() const override;

    // The backend of the last open (the serial one before any); for tests and diagnostics.
    PortBackend& current();
    // The network backend when the last open was of an endpoint, else null.
    TcpBackend* network() const { return m_network; }

private:
    void use(std::unique_ptr<PortBackend> backend);

    std::unique_ptr<PortBackend> m_backend;
    TcpBackend* m_network = nullptr;
};

} // namespace velt::link
