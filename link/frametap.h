// Every frame on the line, as it is sent and as its answer (or the silence) comes back: the
// traffic monitor and the command-line tool watch these. Both windows' exchanges pass here.
#pragma once
#include "modbus.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>

namespace velt {

enum class FrameDirection : uint8_t { Sent, Received };

struct FrameEvent {
    qint64 timeMs = 0;            // wall clock, ms since the epoch
    FrameDirection direction = FrameDirection::Sent;
    QByteArray bytes;             // empty for a read that timed out
    // For a received frame: the answer test's verdict against the request it answers
    // (Timeout when nothing came). Ok for a sent frame.
    AnswerStatus verdict = AnswerStatus::Ok;
    int exceptionCode = -1;       // with verdict Exception
    int latencyMs = -1;           // received: from the end of the request on the wire; -1 unknown
};

using FrameObserver = std::function<void(const FrameEvent&)>;

// Observers are called on the event loop's thread, in the order added. The id removes one.
// A received frame reaches the observers before the window (or engine) that asked for it
// handles it. With no observer attached the send and read operations do nothing extra but
// note the request and its write time.
int addFrameObserver(FrameObserver observer);
void removeFrameObserver(int id);

// For link/serialport.cpp: whether anyone listens, and the delivery.
bool frameObserversAttached();
void notifyFrameObservers(const FrameEvent& event);

// Time a frame of `bytes` takes on the wire: one start bit, 8 data bits, the parity bit if
// any, one stop bit per byte. Zero for a baud rate of zero.
double wireTimeMs(int bytes, int baud, bool parity);

} // namespace velt
