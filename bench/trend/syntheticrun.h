// A made-up but plausible run of the module, tick by tick: what the sampling engine would emit
// (samples and frame events) for a module with drifting temperatures, 4-20 mA loops on A1..A6,
// 0-10 V inputs on A7 and A8, a sensor that drops out, and now and then a time-out or a relay
// command. Feeds the trend and traffic windows for the benchmark and the screenshots.
#pragma once
#include "link/frametap.h"
#include "monitor/sample.h"

#include <vector>


namespace velt::synthetic {

using namespace velt::link;
using namespace velt::monitor;

constexpr qint64 kTickMs = 300;

// The sample of tick `tick` of a run that started at `startMs`.
Sample sample(qint64 startMs, qint64 tick);

// The frames of that tick: the request and its answer (or the time-out), sometimes a relay
// command and its echo, a settings read, a corrupted answer or an exception.
std::vector<FrameEvent> frames(qint64 startMs, qint64 tick);

// One frame of every kind the traffic monitor tells apart, from `timeMs` on: read, register write,
// coil writes and their echoes, an exception, a bad CRC, a wrong address, a cut-off answer, a
// time-out.
std::vector<FrameEvent> everyKind(qint64 timeMs);

} // namespace velt::synthetic
