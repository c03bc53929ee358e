/*
 * Converts a line rate into the time one byte takes, and an answer's length into segments, each a
 * byte count with its due time after the answer is ready.
 */
#include "sim/transmit.h"

#include <algorithm>

namespace velt::sim {

int64_t byteMicros(int baud, Parity parity)
{
    if (baud <= 0)
        return 0;
    // Rounds up: 10 bits at 9600 baud give (10000000 + 9599) / 9600 = 1042 µs.
    return (int64_t{1000000} * bitsPerByte(parity) + baud - 1) / baud;
}

std::vector<Segment> planTransmission(std::size_t length, const TxTiming& timing)
{
    std::vector<Segment> plan;
    if (length == 0)
        return plan;
    const auto done = [&](std::size_t bytes) { return timing.delayMicros + static_cast<int64_t>(bytes) * timing.byteMicros; };
    if (timing.chunk > 0) {
        std::size_t k = 0;
        for (std::size_t first = 0; first < length; first += timing.chunk, ++k) {
            const std::size_t count = std::min(timing.chunk, length - first);
            // For 5 bytes, chunk 2, 1000 µs per byte and a 500 µs gap, the segments are due at
            // 2000, 4500 and 6000 µs.
            plan.push_back({done(first + count) + static_cast<int64_t>(k) * timing.chunkGapMicros, count});
        }
    } else if (timing.byteMicros > 0) {
        for (std::size_t i = 0; i < length; ++i)
            plan.push_back({done(i + 1), 1});
    } else {
        plan.push_back({timing.delayMicros, length});
    }
    return plan;
}

} // namespace velt::sim
