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
int addFrameObserver(FrameObserver observer);
void removeFrameObserver(int id);

} // namespace velt
