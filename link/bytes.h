// The one place that packs and unpacks the 16-bit big-endian fields of a frame.
#pragma once
#include <cstdint>

namespace velt::link {

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

} // namespace velt::link
