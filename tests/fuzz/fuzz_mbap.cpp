// Fuzzes the Modbus TCP decoder as the network backend drives it: whatever a gateway sends is
// cut into frames one after another. Beside crashes and out-of-bounds reads (ASan, UBSan) it
// traps when a frame breaks the rules the backend relies on: a frame lies inside the bytes
// received, carries a PDU of 1..253 bytes, turns into an RTU frame with a valid CRC, and wraps
// back into the same bytes.
#include "link/crc.h"
#include "link/mbap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace velt::link;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::span<const uint8_t> stream(data, size);
    while (!stream.empty()) {
        const MbapFrame frame = decodeMbap(stream);
        if (frame.status != MbapStatus::Frame)
            break; // NeedMore waits for bytes that will not come; Malformed drops the connection
        require(frame.length >= kMbapHeaderLength + 1 && frame.length <= stream.size());
        require(frame.length <= kMaxMbapFrame);
        require(frame.pdu.size() >= 1 && frame.pdu.size() <= kMaxPduLength);
        require(frame.pdu.data() == stream.data() + kMbapHeaderLength);
        const std::vector<uint8_t> rtu = rtuFromMbap(frame.unitId, frame.pdu);
        require(rtu.size() == frame.pdu.size() + 3);
        require(modbusCrc16(rtu.data(), static_cast<uint16_t>(rtu.size())) == 0);
        const std::vector<uint8_t> again = mbapFromRtu(rtu, frame.transactionId);
        require(again.size() == frame.length && std::equal(again.begin(), again.end(), stream.begin()));
        (void)gatewayExceptionCode(rtu);
        stream = stream.subspan(frame.length);
    }
    return 0;
}
