#include "link/tally.h"

#include "link/answers.h"

namespace velt::link {

namespace {

// An echo is counted by the same walk that judges it (link/answers): echoes of earlier writes
// in front are stepped over, and the awaited register echo counts wherever it starts.
bool echoCounted(uint8_t function, uint8_t address, std::span<const uint8_t> received,
                 const std::optional<AwaitedEcho>& awaited)
{
    return checkEchoAnswer(received, address, function, awaited).counted;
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
    case Acceptance::RegisterEcho: return echoCounted(kFnWriteSingleRegister, address, received, awaited);
    // A coil echo counts among the echoes in front only, whatever value it repeats.
    case Acceptance::CoilEcho: return echoCounted(kFnWriteSingleCoil, address, received, std::nullopt);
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

} // namespace velt::link
