#include "link/tally.h"

#include "link/crc.h"
#include "link/modbus.h"

namespace velt {

namespace {

bool sealedEcho(std::span<const uint8_t> frame, uint8_t address, uint8_t function)
{
    if (frame.size() < kFrameLength || frame[0] != address || frame[1] != function)
        return false;
    const uint16_t crc = modbusCrc16(frame.data(), 6);
    return frame[6] == (crc & 0xFF) && frame[7] == (crc >> 8);
}

// Echoes of earlier writes (a coil switched just before, a write pressed twice) may stand in
// front of the one awaited: one of the asked kind among them is an answer taken.
bool echoOfKindInFront(std::span<const uint8_t> received, uint8_t address, uint8_t function)
{
    for (std::size_t pos = 0; pos + kFrameLength <= received.size(); pos += kFrameLength) {
        const auto frame = received.subspan(pos, kFrameLength);
        const bool registerEcho = sealedEcho(frame, address, kFnWriteSingleRegister);
        const bool coilEcho = sealedEcho(frame, address, kFnWriteSingleCoil);
        if (function == kFnWriteSingleRegister ? registerEcho : coilEcho)
            return true;
        if (!registerEcho && !coilEcho)
            return false;
    }
    return false;
}

// Bytes left over from an earlier exchange may stand in front of the awaited echo: only the
// module sends exactly that echo, wherever it starts.
bool awaitedEchoAnywhere(std::span<const uint8_t> received, uint8_t address, const AwaitedEcho& awaited)
{
    for (std::size_t at = 0; at + kFrameLength <= received.size(); ++at) {
        const auto frame = received.subspan(at, kFrameLength);
        if (sealedEcho(frame, address, kFnWriteSingleRegister) && echoMatches(frame, awaited.field, awaited.value))
            return true;
    }
    return false;
}

bool accepted(Acceptance accept, uint8_t address, std::span<const uint8_t> received,
              const std::optional<AwaitedEcho>& awaited)
{
    switch (accept) {
    case Acceptance::Uncounted: return false;
    case Acceptance::PollAnswer:
        // A command's echo is taken on its address and function byte alone.
        if (received.size() >= 2 && received[0] == address
            && (received[1] == kFnWriteSingleCoil || received[1] == kFnWriteSingleRegister))
            return true;
        return isValidReadAnswer(received, address);
    case Acceptance::ReadAnswer: return isValidReadAnswer(received, address);
    case Acceptance::RegisterEcho:
        return echoOfKindInFront(received, address, kFnWriteSingleRegister)
            || (awaited && awaitedEchoAnywhere(received, address, *awaited));
    case Acceptance::CoilEcho: return echoOfKindInFront(received, address, kFnWriteSingleCoil);
    }
    return false;
}

} // namespace

Tally tallyAnswer(Acceptance accept, uint8_t address, std::span<const uint8_t> received,
                  std::optional<AwaitedEcho> awaited)
{
    if (received.empty())
        return Tally::TimedOut;
    return accepted(accept, address, received, awaited) ? Tally::Received : Tally::Rejected;
}

} // namespace velt
