// CRC-16/MODBUS: reflected polynomial 0xA001, initial 0xFFFF, no final XOR.
#pragma once
#include <cstdint>
#include <span>

namespace velt::link {

// CRC of the first `length` bytes; 0xFFFF for length 0. The low byte of the result goes
// on the wire first.
uint16_t modbusCrc16(const uint8_t* bytes, uint16_t length);

inline uint16_t modbusCrc16(std::span<const uint8_t> bytes)
{
    return modbusCrc16(bytes.data(), static_cast<uint16_t>(bytes.size()));
}

} // namespace velt::link
