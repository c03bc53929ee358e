/*
 * Implements what the two parameter engines share: the whole-read check, the register map's
 * refusal of a write or pair before the wire, and the port's two kinds of request. Immediate
 * requests carry their own completion and are submitted under the caller's owner. Paced requests
 * are queued at command priority with answerAtTick, and their answers are fetched later by
 * readBlockAnswer or readEcho under a rule naming the module address and the kind of answer.
 * cancel drops what one owner queued; cancelRead drops the paced read that waits.
 */
#include "params/exchangebase.h"

#include "link/lineoptions.h"

#include <utility>

namespace velt::params {

// A single block that timed out or was refused makes the whole read not ok.
bool ReadResult::ok() const
{
    for (const ExchangeResult& b : blocks)
        if (b.outcome != Outcome::Done)
            return false;
    return true;
}

// The first refusal found wins, the first write before the pair's second; only
// Chain::Communication has its second write (register CommWord with commWord) checked here. With
// no refusal the first write comes back with an empty reason, so refused() is false.
Refusal pairRefusal(const RegisterWrite& first, Chain chain, uint16_t commWord)
{
    if (QString why = writeRefusal(first); !why.isEmpty())
        return {first, why};
    if (chain == Chain::Communication) {
        const RegisterWrite second{link::reg::CommWord, commWord};
        if (QString why = writeRefusal(second); !why.isEmpty())
            return {second, why};
    }
    return {first, QString()};
}

ExchangeResult refusedResult(const QString& why)
{
    ExchangeResult result;
    result.outcome = Outcome::Refused;
    result.refusal = why;
    return result;
}

// A value failing isModuleAddress leaves the previous address, initially 1, in place.
void ExchangePort::setAddress(int address)
{
    if (link::isModuleAddress(address))
        m_address = address;
}

void ExchangePort::submitBlockRead(const link::ReadBlock& block, const void* owner, AnswerDone done) const
{
    // The uint8_t cast keeps the value, since m_address only holds 1 or an address setAddress
    // accepted.
    link::Exchange exchange = link::Exchange::readBlock(static_cast<uint8_t>(m_address), block);
    exchange.owner = owner;
    exchange.done = std::move(done);
    m_line.submit(std::move(exchange));
}

void ExchangePort::submitWrite(const RegisterWrite& write, bool coil, const void* owner, AnswerDone done) const
{
    const auto address = static_cast<uint8_t>(m_address);
    // For a coil, any nonzero value means on.
    link::Exchange exchange = coil ? link::Exchange::writeCoil(address, write.reg, write.value != 0)
                             : link::Exchange::writeRegister(address, write.reg, write.value);
    exchange.owner = owner;
    exchange.done = std::move(done);
    m_line.submit(std::move(exchange));
}

void ExchangePort::cancel(const void* owner) const
{
    m_line.cancel(owner);
}

namespace {

void submitPaced(link::Line& line, link::Exchange exchange, const void* owner)
{
    // Marks the answer to be read later by readPaced at the asker's tick, not at once; the owner
    // lets cancel drop it.
    exchange.answerAtTick = true;
    exchange.priority = link::Priority::Command;
    exchange.owner = owner;
    line.submit(std::move(exchange));
}

} // namespace

void ExchangePort::sendBlockRequest(const link::ReadBlock& block, const void* owner) const
{
    submitPaced(m_line, link::Exchange::readBlock(static_cast<uint8_t>(m_address), block), owner);
}

void ExchangePort::sendRegisterWrite(const RegisterWrite& write, const void* owner) const
{
    submitPaced(m_line, link::Exchange::writeRegister(static_cast<uint8_t>(m_address), write.reg, write.value), owner);
}

void ExchangePort::sendCoilWrite(uint16_t coil, bool on, const void* owner) const
{
    // Nobody reads this echo: the asker's next read steps over it, and the line holds other
    // askers back until it has come (or could no longer come).
    link::Exchange exchange = link::Exchange::writeCoil(static_cast<uint8_t>(m_address), coil, on);
    // Set before submitPaced, which leaves the rule as it is.
    exchange.rule.accept = link::Acceptance::Uncounted;
    submitPaced(m_line, std::move(exchange), owner);
}

void ExchangePort::readBlockAnswer(const void* owner, AnswerDone done) const
{
    // No maxBytes is set: the rule's default limit applies to a block answer.
    link::AnswerRule rule;
    rule.address = static_cast<uint8_t>(m_address);
    rule.accept = link::Acceptance::ReadAnswer;
    m_line.readPaced(owner, rule, std::move(done));
}

void ExchangePort::readEcho(const void* owner, const std::optional<RegisterWrite>& awaited, AnswerDone done) const
{
    link::AnswerRule rule;
    rule.address = static_cast<uint8_t>(m_address);
    rule.maxBytes = static_cast<int>(link::kEchoReadBytes);
    rule.accept = link::Acceptance::RegisterEcho;
    // Without an awaited write the rule names none, so any echo from the address is taken.
    if (awaited)
        rule.awaited = link::AwaitedEcho{awaited->reg, awaited->value};
    m_line.readPaced(owner, rule, std::move(done));
}

void ExchangePort::cancelRead() const
{
    m_line.cancelRead();
}

} // namespace velt::params
