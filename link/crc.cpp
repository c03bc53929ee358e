#include "link/crc.h"

#include <array>

namespace velt::link {
namespace {

// Low and high bytes of the reflected CRC-16 table, built at compile time so the module's
// two-table byte-pair algorithm runs with one look-up pair per byte.
struct CrcTables {
    std::array<uint8_t, 256> lo{};
    std::array<uint8_t, 256> hi{};
};

constexpr CrcTables makeTables()
{
    CrcTables t;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        t.lo[i] = static_cast<uint8_t>(crc & 0xFF);
        t.hi[i] = static_cast<uint8_t>(crc >> 8);
    }
    return t;
}

constexpr CrcTables kTables = makeTables();
static_assert(kTables.lo[1] == 0xC1 && kTables.lo[2] == 0x81 && kTables.lo[3] == 0x40);
static_assert(kTables.hi[1] == 0xC0 && kTables.hi[2] == 0xC1 && kTables.hi[3] == 0x01);

} // namespace

uint16_t modbusCrc16(const uint8_t* bytes, uint16_t length)
{
    uint8_t lo = 0xFF;
    uint8_t hi = 0xFF;
    for (uint16_t i = 0; i < length; ++i) {
        const uint8_t index = bytes[i] ^ lo;
        lo = kTables.lo[index] ^ hi;
        hi = kTables.hi[index];
    }
    return static_cast<uint16_t>((hi << 8) | lo);
}

} // namespace velt::link
