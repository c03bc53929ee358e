// When the bytes of an answer reach the other end. A pseudo-terminal hands over any number of
// bytes at once whatever the rate; a real line needs 10 or 11 bit times per byte, and USB
// adapters deliver in chunks with gaps. The serving loop writes each segment when it is due.
#pragma once
#include "sim/module.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velt::sim {

struct TxTiming {
    int64_t byteMicros = 0;     // 0: no pacing
    std::size_t chunk = 0;      // 0: no chunks
    int64_t chunkGapMicros = 0;
    int64_t delayMicros = 0;    // before the first byte
};

struct Segment {
    int64_t atMicros;   // after the answer is ready
    std::size_t count;  // bytes handed over at that moment
    bool operator==(const Segment&) const = default;
};

// Time one byte takes on the line at `baud` with `parity`, in microseconds.
int64_t byteMicros(int baud, Parity parity);

// Segments covering `length` bytes in order. Paced bytes are handed over one by one as the
// line would finish them; a chunk is handed over whole once its last byte is done, and each
// chunk after the first waits a further gap.
std::vector<Segment> planTransmission(std::size_t length, const TxTiming& timing);

} // namespace velt::sim
