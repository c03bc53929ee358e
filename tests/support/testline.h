// The Line a test binary talks on, as the application owns one: windows and engines under test
// receive it, and tests install their fake port in it and read its counters.
#pragma once
#include "link/line.h"

#include <functional>

namespace velt::testing {

// Made on first use and never destroyed: engines and windows a test leaves behind may still
// hold it while the program ends.
inline link::Line& testLine()
{
    static link::Line* line = new link::Line;
    return *line;
}

// One paced read on the test line that counts nothing, as the port layer's own tests want it.
inline void readOnTestLine(int maxBytes, uint8_t address, std::function<void(QByteArray)> done)
{
    link::AnswerRule rule;
    rule.maxBytes = maxBytes;
    rule.address = address;
    rule.accept = link::Acceptance::Uncounted;
    testLine().read(rule, [done = std::move(done)](const link::LineAnswer& answer) { done(answer.bytes); });
}

} // namespace velt::testing
