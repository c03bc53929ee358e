#include "params/exchangebase.h"

#include "link/lineoptions.h"

#include <utility>

namespace velt::params {

bool ReadResult::ok() const
{
    for (const ExchangeResult& b : blocks)
        if (b.outcome != Outcome::Done)
            return false;
    return true;
}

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

void ExchangePort::setAddress(int address)
{
    if (link::isModuleAddress(address))
        m_address = address;
}

void ExchangePort::submitBlockRead(const link::ReadBlock& block, const void* owner, AnswerDone done) const
{
    link::Exchange exchange = link::Exchange::readBlock(static_cast<uint8_t>(m_address), block);
    exchange.owner = owner;
    exchange.done = std::move(done);
    m_line.submit(std::move(exchange));
}

void ExchangePort::submitWrite(const RegisterWrite& write, bool coil, const void* owner, AnswerDone done) const
{
    const auto address = static_cast<uint8_t>(m_address);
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

void ExchangePort::sendBlockRequest(const link::ReadBlock& block) const
{
    m_line.sendReadRequest(static_cast<uint8_t>(m_address), block);
}

void ExchangePort::sendRegisterWrite(const RegisterWrite& write) const
{
    m_line.sendWriteRegister(static_cast<uint8_t>(m_address), write.reg, write.value);
}

void ExchangePort::sendCoilWrite(uint16_t coil, bool on) const
{
    m_line.sendWriteCoil(static_cast<uint8_t>(m_address), coil, on);
}

void ExchangePort::dropWaitingInput() const
{
    m_line.purgeInput();
}

void ExchangePort::readBlockAnswer(AnswerDone done) const
{
    link::AnswerRule rule;
    rule.address = static_cast<uint8_t>(m_address);
    rule.accept = link::Acceptance::ReadAnswer;
    m_line.read(rule, std::move(done));
}

void ExchangePort::readEcho(const std::optional<RegisterWrite>& awaited, AnswerDone done) const
{
    link::AnswerRule rule;
    rule.address = static_cast<uint8_t>(m_address);
    rule.maxBytes = static_cast<int>(link::kEchoReadBytes);
    rule.accept = link::Acceptance::RegisterEcho;
    if (awaited)
        rule.awaited = link::AwaitedEcho{awaited->reg, awaited->value};
    m_line.read(rule, std::move(done));
}

void ExchangePort::cancelRead() const
{
    m_line.cancelRead();
}

} // namespace velt::params
