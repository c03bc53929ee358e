// The tool's one serial port, shared by both windows, and the three send operations.
#pragma once
#include "link/answers.h"
#include "link/port.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace velt {

struct SerialPort {
    uint8_t isOpen = 0;
    QString device;                        // what the open device was called
    int baud = 0;                          // as opened (for the frame tap's wire time)
    Parity parity = Parity::None;
    std::unique_ptr<PortBackend> backend;  // the QSerialPort backend unless a test installs another
};

extern SerialPort g_serialPort;

// Traffic counters shared by both windows for the whole run.
extern uint32_t g_txCount;
extern uint32_t g_rxCount;
extern uint32_t g_timeoutCount;

// Installs the backend of g_serialPort (closing the port first); tests install a fake.
void setSerialBackend(std::unique_ptr<PortBackend> backend);
PortBackend& serialBackend();

// The message hook through which a failed open is reported ("串口打开失败！"). The window
// layer installs a message box; without a hook the text goes to stderr.
void setPortMessageHook(std::function<void(const QString&)> hook);

// ---- Port names ----
// "COM1".."COM16" for positions 0..15.
QString portName(int portPosition);
// The device behind COMn: a mapping given with setPortMapping, else the platform's default
// (COMn itself on Windows, /dev/ttyS{n-1} elsewhere).
QString deviceForPort(int comNumber);
void setPortMapping(int comNumber, const QString& device);
void clearPortMappings();

struct PortMapping {
    int comNumber = 0;
    QString device;
};
// Parses "COMn=DEVICE" (n from 1 to 256, DEVICE not empty). On failure returns nothing and
// puts a message into *error.
std::optional<PortMapping> parsePortMapping(const QString& text, QString* error);

// ---- Open and close ----
// Opens COM(portPosition+1) at `baud` with the parity of parityPosition (a position after
// COM16 opens a device listed by the port list, see portcatalog.h). Closes an open port first.
// On failure shows "串口打开失败！" through the hook, followed by the reason when the backend
// knows it, and returns false.
bool openSerialPort(int portPosition, int baud, int parityPosition);
void closeSerialPort();

// ---- Send operations: build the frame, write its 8 bytes, count it ----
// Whether a request counts in the shared traffic counters above: the bus scan keeps its own.
enum class Counting { Shared, Own };
void sendReadRequest(RequestFrame& frame, uint8_t address, uint16_t start, uint16_t quantity,
                     Counting counting = Counting::Shared); // purges input after
void sendReadRequest(RequestFrame& frame, uint8_t address, const ReadBlock& block, Counting counting = Counting::Shared);
void sendWriteRegister(RequestFrame& frame, uint8_t address, uint16_t reg, uint16_t value);
void sendWriteCoil(RequestFrame& frame, uint8_t address, uint16_t coil, bool on);

// Starts one read of up to maxBytes on g_serialPort. onDone receives the bytes (none on a
// time-out, or when the port is closed) on the event loop, never from inside this call. A
// totalMs above 0 replaces the module's total time-out for this read (the bus scan's short probes).
// With frame observers attached (frametap.h) the read's result goes to them first, with the
// verdict against the last request written and its latency.
void readAnswer(int maxBytes, uint8_t expectedAddress, PortBackend::ReadDone onDone, int totalMs = 0);
// Abandons a read in progress (its onDone is not called).
void cancelAnswerRead();

} // namespace velt
