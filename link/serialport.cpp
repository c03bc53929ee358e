#include "link/serialport.h"

#include "link/frametap.h"
#include "link/linkstate.h"
#include "link/portcatalog.h"
#include "link/qtserialbackend.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include <cstdio>

namespace velt {

SerialPort g_serialPort;
uint32_t g_txCount = 0;
uint32_t g_rxCount = 0;
uint32_t g_timeoutCount = 0;

PortBackend::~PortBackend() = default;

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

void setSerialBackend(std::unique_ptr<PortBackend> backend)
{
    closeSerialPort();
    g_serialPort.backend = std::move(backend);
}

PortBackend& serialBackend()
{
    if (!g_serialPort.backend)
        g_serialPort.backend = std::make_unique<QtSerialBackend>();
    return *g_serialPort.backend;
}

void setPortMessageHook(std::function<void(const QString&)> hook) { messageHook() = std::move(hook); }

QString portName(int portPosition) { return QStringLiteral("COM%1").arg(portPosition + 1); }

QString deviceForPort(int comNumber)
{
    const auto it = mappings().constFind(comNumber);
    if (it != mappings().constEnd())
        return *it;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(comNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(comNumber - 1);
#endif
}

void setPortMapping(int comNumber, const QString& device) { mappings().insert(comNumber, device); }

void clearPortMappings() { mappings().clear(); }

std::optional<PortMapping> parsePortMapping(const QString& text, QString* error)
{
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
    const QString device = match.captured(2).trimmed();
    if (device.isEmpty()) {
        if (error)
            *error = QStringLiteral("malformed port mapping '%1': the device is empty").arg(text);
        return std::nullopt;
    }
    return PortMapping{n, device};
}

bool openSerialPort(int portPosition, int baud, int parityPosition)
{
    closeSerialPort();
    PortBackend& port = serialBackend();
    const QString device = deviceForPortPosition(portPosition);
    if (!port.open(device, baud, parityOfPosition(parityPosition))) {
        // "串口打开失败！", then why and what to do when the backend can tell.
        showMessage(openFailureMessage(port.lastOpenError(), device, comNameForPortPosition(portPosition)));
        return false;
    }
    g_serialPort.isOpen = 1;
    g_serialPort.device = device;
    g_serialPort.baud = baud;
    g_serialPort.parity = parityOfPosition(parityPosition);
    LinkState::instance().watch(port);
    // Drop whatever the line delivered before we were listening.
    port.purgeInput();
    port.purgeOutput();
    return true;
}

void closeSerialPort()
{
    if (!g_serialPort.isOpen)
        return;
    if (g_serialPort.backend) {
        g_serialPort.backend->cancelRead();
        g_serialPort.backend->close();
    }
    g_serialPort.isOpen = 0;
    g_serialPort.device.clear();
}

namespace {

// The last request written, for the verdict and latency of the read that follows it.
struct LastRequest {
    std::array<uint8_t, kFrameLength> bytes{};
    qint64 writtenNs = -1; // frame clock
    double wireMs = 0.0;
};
LastRequest g_lastRequest;

void writeFrame(const RequestFrame& frame, Counting counting = Counting::Shared)
{
    if (g_serialPort.isOpen) {
        const auto bytes = frame.request();
        const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        serialBackend().write(data);
        std::copy(bytes.begin(), bytes.end(), g_lastRequest.bytes.begin());
        g_lastRequest.writtenNs = frameClockNs();
        g_lastRequest.wireMs = wireTimeMs(static_cast<int>(bytes.size()), g_serialPort.baud,
                                          g_serialPort.parity != Parity::None);
        if (frameObserversAttached()) {
            FrameEvent event;
            event.timeMs = QDateTime::currentMSecsSinceEpoch();
            event.direction = FrameDirection::Sent;
            event.bytes = data;
            notifyFrameObservers(event);
        }
    }
    // Counted whether or not the write went out.
    if (counting == Counting::Shared)
        ++g_txCount;
}

} // namespace

void sendReadRequest(RequestFrame& frame, uint8_t address, uint16_t start, uint16_t quantity, Counting counting)
{
    buildReadRequest(frame, address, start, quantity);
    writeFrame(frame, counting);
    // An echo or a late answer still waiting must not be taken for this request's answer.
    if (g_serialPort.isOpen)
        serialBackend().purgeInput();
}

void sendReadRequest(RequestFrame& frame, uint8_t address, const ReadBlock& block, Counting counting)
{
    sendReadRequest(frame, address, block.start, block.quantity, counting);
}

void sendWriteRegister(RequestFrame& frame, uint8_t address, uint16_t reg, uint16_t value)
{
    buildWriteRegister(frame, address, reg, value);
    writeFrame(frame);
}

void sendWriteCoil(RequestFrame& frame, uint8_t address, uint16_t coil, bool on)
{
    buildWriteCoil(frame, address, coil, on);
    writeFrame(frame);
}

void readAnswer(int maxBytes, uint8_t expectedAddress, PortBackend::ReadDone onDone, int totalMs)
{
    const auto start = [&](PortBackend::ReadDone done) {
        if (totalMs > 0)
            serialBackend().startReadWithin(maxBytes, expectedAddress, totalMs, std::move(done));
        else
            serialBackend().startRead(maxBytes, expectedAddress, std::move(done));
    };
    if (!frameObserversAttached()) {
        start(std::move(onDone));
        return;
    }
    // Latency: from the moment the request's last bit left (its hand-over to the driver plus its
    // time on the wire at the port's rate) to the moment the port saw the answer's first byte:
    // the module's turnaround, however late the read that collects the answer starts.
    const LastRequest request = g_lastRequest;
    start([request, onDone = std::move(onDone)](QByteArray bytes) {
        FrameEvent event;
        event.timeMs = QDateTime::currentMSecsSinceEpoch();
        event.direction = FrameDirection::Received;
        event.bytes = bytes;
        const auto received = std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                        static_cast<std::size_t>(bytes.size()));
        const AnswerVerdict verdict = classifyAnswer(request.bytes, received);
        event.verdict = verdict.status;
        event.exceptionCode = verdict.exceptionCode;
        if (request.writtenNs >= 0) {
            event.requestAddress = request.bytes[0];
            if (request.bytes[1] == kFnReadHoldingRegisters)
                event.requestStart = (request.bytes[2] << 8) | request.bytes[3];
        }
        if (!bytes.isEmpty() && g_serialPort.backend) {
            const qint64 handedOver = g_serialPort.backend->lastWriteNs();
            const qint64 written = handedOver >= request.writtenNs ? handedOver : request.writtenNs;
            const qint64 firstByte = g_serialPort.backend->firstByteNs();
            // A first byte from before the request left is not its answer's: then it is not known.
            if (written >= 0 && firstByte >= written) {
                const double ms = double(firstByte - written) / 1e6 - request.wireMs;
                event.latencyMs = std::max(0, static_cast<int>(std::lround(ms)));
            }
        }
        notifyFrameObservers(event);
        onDone(std::move(bytes));
    });
}

void cancelAnswerRead()
{
    if (g_serialPort.backend)
        g_serialPort.backend->cancelRead();
}

} // namespace velt
