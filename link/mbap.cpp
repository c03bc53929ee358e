#include "link/mbap.h"

#include "link/bytes.h"
#include "link/crc.h"
#include "link/modbus.h"

// The translation tool reads the marks in the text of the source; this file stays free of Qt.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace velt::link {

std::vector<uint8_t> mbapFromRtu(std::span<const uint8_t> rtu, uint16_t transactionId)
{
    // address, function, CRC: at least a function byte between address and CRC
    if (rtu.size() < 4 || rtu.size() - 3 > kMaxPduLength)
        return {};
    const std::span<const uint8_t> pdu = rtu.subspan(1, rtu.size() - 3);
    std::vector<uint8_t> frame(kMbapHeaderLength + pdu.size());
    put16(&frame[0], transactionId);
    put16(&frame[2], 0); // protocol: Modbus
    put16(&frame[4], static_cast<uint16_t>(pdu.size() + 1));
    frame[6] = rtu[0];
    std::copy(pdu.begin(), pdu.end(), frame.begin() + kMbapHeaderLength);
    return frame;
}

MbapFrame decodeMbap(std::span<const uint8_t> bytes)
{
    MbapFrame frame;
    // What is here of the header is judged as soon as it is here: a stream that lost its
    // place is given up at once, not after waiting for a length it will never send.
    if (bytes.size() >= 4 && get16(&bytes[2]) != 0) {
        frame.status = MbapStatus::Malformed;
        return frame;
    }
    if (bytes.size() >= 6) {
        const std::size_t lengthField = get16(&bytes[4]);
        // The unit id and a function byte at least.
        if (lengthField < 2 || lengthField > kMaxMbapLengthField) {
            frame.status = MbapStatus::Malformed;
            return frame;
        }
        const std::size_t total = kMbapHeaderLength - 1 + lengthField;
        if (bytes.size() < total)
            return frame;
        frame.status = MbapStatus::Frame;
        frame.transactionId = get16(&bytes[0]);
        frame.unitId = bytes[6];
        frame.pdu = bytes.subspan(kMbapHeaderLength, total - kMbapHeaderLength);
        frame.length = total;
    }
    return frame;
}

std::vector<uint8_t> rtuFromMbap(uint8_t unitId, std::span<const uint8_t> pdu)
{
    std::vector<uint8_t> rtu;
    rtu.reserve(pdu.size() + 3);
    rtu.push_back(unitId);
    rtu.insert(rtu.end(), pdu.begin(), pdu.end());
    const uint16_t crc = modbusCrc16(rtu.data(), static_cast<uint16_t>(rtu.size()));
    rtu.push_back(static_cast<uint8_t>(crc & 0xFF)); // low byte first on the wire
    rtu.push_back(static_cast<uint8_t>(crc >> 8));
    return rtu;
}

int gatewayExceptionCode(std::span<const uint8_t> rtuAnswer)
{
    if (rtuAnswer.size() < 3 || !(rtuAnswer[1] & kExceptionBit))
        return -1;
    const uint8_t code = rtuAnswer[2];
    return code == kExceptionGatewayPath || code == kExceptionGatewayTarget ? code : -1;
}

namespace {

// A gateway's own exceptions in both of velt's voices: the window's words (marked for the
// translation tool) and velt-cli's English.
struct GatewayExceptionTexts {
    uint8_t code;
    const char* window;
    const char* words;
};
constexpr GatewayExceptionTexts kGatewayExceptionTexts[] = {
    {kExceptionGatewayPath, QT_TRANSLATE_NOOP("velt::gateway", "网关：通往目标模块的路径不可用"),
     "the gateway has no path to the module"},
    {kExceptionGatewayTarget, QT_TRANSLATE_NOOP("velt::gateway", "网关：目标模块无应答"),
     "the gateway: the module did not respond"},
};

const GatewayExceptionTexts* gatewayTexts(int code)
{
    for (const GatewayExceptionTexts& texts : kGatewayExceptionTexts)
        if (texts.code == code)
            return &texts;
    return nullptr;
}

} // namespace

const char* gatewayExceptionText(int code)
{
    const GatewayExceptionTexts* texts = gatewayTexts(code);
    return texts ? texts->window : "";
}

const char* gatewayExceptionWords(int code)
{
    const GatewayExceptionTexts* texts = gatewayTexts(code);
    return texts ? texts->words : "";
}

} // namespace velt::link
