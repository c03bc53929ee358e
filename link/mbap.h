// Modbus TCP framing: the MBAP header (transaction id, protocol 0, length, unit id) around a PDU,
// and the translation between it and the RTU frames the rest of velt speaks. Pure functions
// over byte spans: no I/O, no Qt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velt::link {

constexpr std::size_t kMbapHeaderLength = 7; // transaction 2, protocol 2, length 2, unit 1
constexpr std::size_t kMaxPduLength = 253;   // the largest PDU any Modbus frame carries
// The length field counts the unit id and the PDU.
constexpr std::size_t kMaxMbapLengthField = kMaxPduLength + 1;
constexpr std::size_t kMaxMbapFrame = kMbapHeaderLength - 1 + kMaxMbapLengthField;

// A gateway's own exceptions: it could not reach the module, not the module refusing.
constexpr uint8_t kExceptionGatewayPath = 0x0A;   // no path to the target
constexpr uint8_t kExceptionGatewayTarget = 0x0B; // the target did not respond

// The Modbus TCP request for an RTU frame (address, PDU, CRC): the CRC is left off (TCP has its
// own checks) and the address becomes the unit id. Empty when the frame has no PDU or is too long.
std::vector<uint8_t> mbapFromRtu(std::span<const uint8_t> rtu, uint16_t transactionId);

enum class MbapStatus : uint8_t {
    NeedMore,  // a frame has begun but is not all here yet
    Frame,     // one whole frame at the start of the bytes
    Malformed, // the header cannot start a frame (protocol id not 0, impossible length): the
               // stream has lost its place and only a new connection finds it again
};

struct MbapFrame {
    MbapStatus status = MbapStatus::NeedMore;
    uint16_t transactionId = 0;
    uint8_t unitId = 0;
    std::span<const uint8_t> pdu; // inside the bytes given
    std::size_t length = 0;       // bytes the frame takes (Frame only)
};

// The first frame of `bytes` (what the connection delivered so far). Looks at nothing beyond
// bytes.size(); a length field of 65535 is malformed at once rather than waited for.
MbapFrame decodeMbap(std::span<const uint8_t> bytes);

// The RTU frame velt expects for an answer: unit id, PDU and a valid CRC.
std::vector<uint8_t> rtuFromMbap(uint8_t unitId, std::span<const uint8_t> pdu);

// The exception code of an RTU exception answer from a gateway (0x0A or 0x0B), or -1.
int gatewayExceptionCode(std::span<const uint8_t> rtuAnswer);
// What a gateway exception means in the window's words ("网关：目标模块无应答"), untranslated
// (gatewayExceptionMessage in openerror.h gives it in the user's language); empty for others.
const char* gatewayExceptionText(int code);
// The same in velt-cli's English ("the gateway: the module did not respond"); empty for others.
const char* gatewayExceptionWords(int code);

} // namespace velt::link
