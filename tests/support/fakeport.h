// A scripted port for unit tests: records what was written and answers reads from a script.
#pragma once
#include "link/port.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>
#include <optional>


namespace velt::testing {

using namespace velt::link;

class FakePort final : public PortBackend {
    Q_OBJECT
public:
    // ---- what the tool did ----
    QList<QByteArray> written;       // every write, in order
    QString openedDevice;
    int openedBaud = 0;
    Parity openedParity = Parity::None;
    int openCount = 0;
    int closeCount = 0;
    int inputPurges = 0;
    int outputPurges = 0;
    int lastReadMax = 0;
    uint8_t lastReadAddress = 0;
    int readsStarted = 0;
    int lastReadTotalMs = -1;        // the total time-out of startReadWithin; -1: the module's timing

    // ---- how it behaves ----
    bool openSucceeds = true;
    // Why a failed open failed, as the real backend reports it (kind None: cannot tell).
    OpenError openError;
    // Drives the device's presence as a pulled and re-plugged adapter would: while absent the
    // port stays open for the windows and reads end empty.
    void setDevicePresent(bool present);

    // The answer to the next read (one entry per read); an empty entry or an empty script is
    // silence, which the read reports as no bytes.
    void queueAnswer(const QByteArray& bytes) { m_script.push_back(bytes); }
    void queueSilence() { m_script.push_back(QByteArray()); }
    void clearScript() { m_script.clear(); }
    std::size_t scriptedAnswers() const { return m_script.size(); }

    // Bytes already waiting in the receive queue (a late echo, say): a purge drops them, a read
    // gets them in front of its scripted answer. Their arrival is the first byte's time (frame
    // clock) unless bytes came earlier; a scripted answer arrives when its read completes.
    void injectWaitingInput(const QByteArray& bytes);
    QByteArray waitingInput() const { return m_waiting; }

    // While held, a started read stays pending until releaseRead(); that is how tests click
    // buttons while a tick waits for its answer.
    void setHoldReads(bool hold) { m_hold = hold; }
    void releaseRead();

    QByteArray lastWritten() const { return written.isEmpty() ? QByteArray() : written.last(); }
    QList<QByteArray> takeWritten() { return std::exchange(written, {}); }

    // ---- PortBackend ----
    bool open(const QString& device, int baud, Parity parity) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray& bytes) override;
    void purgeInput() override;
    void purgeOutput() override { ++outputPurges; }
    void startRead(int maxBytes, uint8_t expectedAddress, ReadDone onDone) override;
    void startReadWithin(int maxBytes, uint8_t expectedAddress, int totalMs, ReadDone onDone) override;
    void cancelRead() override;
    bool readPending() const override { return m_pending.has_value(); }
    OpenError lastOpenError() const override { return m_open ? OpenError{} : openError; }
    bool devicePresent() const override { return m_present; }
    qint64 lastWriteNs() const override { return m_lastWriteNs; }
    qint64 firstByteNs() const override { return m_firstByteNs; }

private:
    void complete(quint64 id);

    std::deque<QByteArray> m_script;
    QByteArray m_waiting;
    bool m_open = false;
    bool m_hold = false;
    bool m_present = true;
    struct Pending {
        quint64 id;
        int maxBytes;
        ReadDone onDone;
    };
    std::optional<Pending> m_pending;
    quint64 m_nextId = 1;
    qint64 m_lastWriteNs = -1;
    qint64 m_firstByteNs = -1;
};

// Frame helpers for scripting answers: a function-3 answer with the given register values,
// a function-6 echo, an exception answer. All sealed with a correct CRC unless said otherwise.
QByteArray readAnswerFrame(uint8_t address, const QList<uint16_t>& registers);
QByteArray writeEchoFrame(uint8_t address, uint16_t reg, uint16_t value);
QByteArray coilEchoFrame(uint8_t address, uint16_t coil, bool on);
QByteArray exceptionFrame(uint8_t address, uint8_t function, uint8_t code);
QByteArray withCrc(QByteArray bytes);
QByteArray readRequestFrame(uint8_t address, uint16_t start, uint16_t quantity);
QByteArray writeRegisterFrame(uint8_t address, uint16_t reg, uint16_t value);
QByteArray writeCoilFrame(uint8_t address, uint16_t coil, bool on);
QByteArray hex(const char* text); // "01 03 00 ..." to bytes

} // namespace velt::testing
