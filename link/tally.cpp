#include "link/tally.h"

#include "link/answers.h"

#include <array>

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

std::span<const uint8_t> Verdict::payload(std::span<const uint8_t> received) const
{
    if (payloadBytes == 0 || received.size() < payloadBytes + 3)
        return {};
    return received.subspan(3, payloadBytes);
}

Verdict judgeAnswer(Acceptance accept, uint8_t address, std::span<const uint8_t> request,
                    std::span<const uint8_t> received, std::optional<AwaitedEcho> awaited)
{
    Verdict v;
    v.tally = tallyAnswer(accept, address, received, awaited);
    if (received.empty())
        return v;
    if (accept == Acceptance::RegisterEcho || accept == Acceptance::CoilEcho) {
        const uint8_t function = accept == Acceptance::CoilEcho ? kFnWriteSingleCoil : kFnWriteSingleRegister;
        const AnswerOutcome echo = checkEchoAnswer(received, address, function, awaited);
        v.outcome = echo.outcome;
        v.status = echo.status;
        v.exceptionCode = echo.exceptionCode;
        return v;
    }
    // A read, or a poll tick that may end a command: the bytes against what was sent. Without the
    // request, the function expected is a read's, and an exception answer is judged as the
    // answer to its own function (a command's exception is the module's word, not a wrong one).
    std::array<uint8_t, 2> head{address, kFnReadHoldingRegisters};
    if (received.size() >= 2 && (received[1] & kExceptionBit))
        head[1] = static_cast<uint8_t>(received[1] & ~kExceptionBit);
    // The request counts only when it is one this answer can be to (a read answers a read; a
    // paced read may come after a later write went out).
    const bool requestFits = request.size() >= kFrameLength && request[0] == address
                             && (accept == Acceptance::PollAnswer || request[1] == kFnReadHoldingRegisters);
    const AnswerVerdict frame = classifyAnswer(requestFits ? request : std::span<const uint8_t>(head), received);
    v.status = frame.status;
    v.exceptionCode = frame.exceptionCode;
    v.outcome = frame.status == AnswerStatus::Ok          ? ExchangeOutcome::Done
                : frame.status == AnswerStatus::Exception ? ExchangeOutcome::Exception
                                                          : ExchangeOutcome::Failed;
    if (isValidReadAnswer(received, address))
        v.payloadBytes = received[2];
    return v;
}

} // namespace velt::link
