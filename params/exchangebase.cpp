#include "params/exchangebase.h"

#include "link/serialport.h"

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
        const RegisterWrite second{reg::CommWord, commWord};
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
    if (address >= 1 && address <= 247)
        m_address = address;
}

void ExchangePort::sendBlockRequest(const ReadBlock& block) const
{
    RequestFrame frame;
    sendReadRequest(frame, static_cast<uint8_t>(m_address), block);
}

void ExchangePort::sendRegisterWrite(const RegisterWrite& write) const
{
    RequestFrame frame;
    sendWriteRegister(frame, static_cast<uint8_t>(m_address), write.reg, write.value);
}

void ExchangePort::sendCoilWrite(uint16_t coil, bool on) const
{
    RequestFrame frame;
    sendWriteCoil(frame, static_cast<uint8_t>(m_address), coil, on);
}

void ExchangePort::dropWaitingInput() const
{
    if (g_serialPort.isOpen)
        serialBackend().purgeInput();
}

void ExchangePort::readAnswer(int maxBytes, PortBackend::ReadDone done) const
{
    velt::readAnswer(maxBytes, static_cast<uint8_t>(m_address), std::move(done));
}

void ExchangePort::cancelRead() const
{
    cancelAnswerRead();
}

void ExchangePort::countReceived()
{
    ++g_rxCount;
}

void ExchangePort::countTimeout()
{
    ++g_timeoutCount;
}

void ExchangePort::count(const ExchangeResult& result)
{
    if (result.counted)
        countReceived();
    if (result.outcome == Outcome::Timeout)
        countTimeout();
}

} // namespace velt::params
