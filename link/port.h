// The narrow port interface behind the tool's one serial port, and the module's read timing.
#pragma once
#include "link/openerror.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace velt::link {

enum class Parity { None = 0, Odd = 1, Even = 2 };

// Parity of a parity-list position: 1 odd, 2 even, anything else none.
Parity parityOfPosition(int position);

// Read timing the module's protocol relies on (milliseconds).
struct ReadTiming {
    int gapMs = 10;          // an answer ends after this much silence
    int perByteMs = 8;       // total time-out: perByteMs * bytes asked for + constantMs
    int constantMs = 300;
    int totalFor(int maxBytes) const { return perByteMs * maxBytes + constantMs; }
};

// One serial device. Implementations: the QSerialPort one (QtSerialBackend) and the scripted fake
// of the tests. Everything runs on the one UI thread.
class PortBackend : public QObject {
    Q_OBJECT
public:
    using ReadDone = std::function<void(QByteArray)>;

    ~PortBackend() override;

    // Opens and configures the device (8 data bits, 1 stop bit); false when it cannot be opened.
    // A setting the driver rejects does not make the open fail.
    virtual bool open(const QString& device, int baud, Parity parity) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Writes the bytes; the result says whether the port took them (callers may ignore it).
    virtual bool write(const QByteArray& bytes) = 0;
    virtual void purgeInput() = 0;
    virtual void purgeOutput() = 0;

    // Starts a read of at most maxBytes with the module's timing: it ends when maxBytes have
    // arrived, or a gap of silence after the last byte, or the total time-out after it began.
    // While the bytes so far are the unfinished start of an answer from expectedAddress, the gap
    // does not end it (adapters deliver answers in chunks); once they are one whole read answer
    // from it with a valid CRC, the read ends at once (answerIsComplete). onDone gets the bytes, possibly none,
    // later on the event loop and never from inside startRead. A new startRead or cancelRead
    // abandons the read in progress: its onDone is never called. On a port that is not open the
    // read fails at once: onDone gets no bytes on the next turn of the event loop.
    virtual void startRead(int maxBytes, uint8_t expectedAddress, ReadDone onDone) = 0;
    // The same read with its own total time-out of totalMs instead of the module's 8·N+300 ms
    // (the gap rule is unchanged). A bus scan waits only as long as an answer takes at the
    // probed rate. Backends without it fall back to the module's timing.
    virtual void startReadWithin(int maxBytes, uint8_t expectedAddress, int totalMs, ReadDone onDone)
    {
        (void)totalMs;
        startRead(maxBytes, expectedAddress, std::move(onDone));
    }
    virtual void cancelRead() = 0;
    virtual bool readPending() const = 0;

    // When the line last talked, on the frame clock (frametap.h): when the last write was handed
    // to the driver, and when the first byte came in after it (or after the last input purge),
    // whether or not a read was waiting for it. The traffic monitor's latency is the difference.
    // -1: not known (nothing came yet, or a backend that cannot tell).
    virtual qint64 lastWriteNs() const { return -1; }
    virtual qint64 firstByteNs() const { return -1; }

    // True while the frames travel in a network protocol's own framing (Modbus TCP: an MBAP
    // header instead of the CRC, whole frames on a connection): no quiet time between frames is
    // needed, and the bytes on the network are not the RTU frames handed in and out.
    virtual bool framedOnNetwork() const { return false; }
    // With framedOnNetwork: the bytes the last write put on the network, and those the last read
    // that ended took its answer from (empty when it took none). What the traffic monitor shows.
    virtual QByteArray networkBytesWritten() const { return {}; }
    virtual QByteArray networkBytesRead() const { return {}; }

    // Why the last open failed (kind None when the backend cannot tell).
    virtual OpenError lastOpenError() const { return {}; }
    // False while the open device has vanished (adapter pulled) and the backend waits for it
    // to come back; reads meanwhile end empty after their time-out.
    virtual bool devicePresent() const { return true; }

signals:
    // The open device vanished (false) or came back and was opened again with the same
    // settings (true). A close while the device is absent also ends the absence: true, with
    // isOpen() already false.
    void linkStateChanged(bool present);
    // Bytes came in while no read was waiting (the answer to a frame sent earlier has begun).
    // Once per arrival until the next read or input purge; backends that cannot tell never emit.
    void inputArrived();
};

} // namespace velt::link
