/*
 * Runs one exchange at a time with a module over a link::Line: a read of every parameter block in
 * order, a single register or coil write, or a two-write chain for the communication pair or for
 * factory defaults. Each request carries a callback stamped with m_generation. Every send, refusal
 * and cancel bumps that counter, which makes any older callback do nothing. Outcomes, refusals
 * included, arrive later through finishExchange, which continues a read or chain or emits
 * readFinished, writeFinished or chainFinished.
 */
#include "params/exchange.h"

#include "link/lineoptions.h"

#include <QPointer>

namespace velt::params {

ParameterExchange::ParameterExchange(link::Line& line, QObject* parent)
    : QObject(parent)
    , m_port(line)
{
}

// Cancels any running exchange, so no callback still counts as current once the object is gone.
ParameterExchange::~ParameterExchange()
{
    cancel();
}

// Returns false while busy. Otherwise it clears the previous result, notes the module address and
// starts at block 0; later blocks are sent from finishExchange.
bool ParameterExchange::readAll()
{
    if (busy())
        return false;
    m_op = Op::Read;
    m_read = ReadResult{};
    m_read.address = m_port.address();
    sendBlock(0);
    return true;
}

bool ParameterExchange::unlock(uint16_t seconds)
{
    // Writes the protection countdown register with the number of seconds, through the same checks
    // as any other write.
    return writeRegister(link::reg::ProtectionCountdown, seconds);
}

bool ParameterExchange::writeRegister(uint16_t reg, uint16_t value)
{
    if (busy())
        return false;
    m_op = Op::Write;
    const RegisterWrite write{reg, value};
    // A refused write still returns true, because the refusal reaches writeFinished through the
    // event loop.
    if (const QString why = writeRefusal(write); !why.isEmpty())
        refuseWrite(write, false, why);
    else
        sendWrite(write, false);
    return true;
}

bool ParameterExchange::writeCoil(uint16_t coil, bool on)
{
    if (busy())
        return false;
    m_op = Op::Write;
    // On is sent as 0xFF00 and off as 0x0000.
    const RegisterWrite write{coil, static_cast<uint16_t>(on ? 0xFF00 : 0x0000)};
    if (const QString why = coilWriteRefusal(coil); !why.isEmpty())
        refuseWrite(write, true, why);
    else
        sendWrite(write, true);
    return true;
}

bool ParameterExchange::writeCommunication(uint16_t word, uint16_t baudHundreds)
{
    if (busy())
        return false;
    // The word is kept for the second write, which chainSecondWrite builds after the first answer.
    m_op = Op::Chain;
    m_chain = Chain::Communication;
    m_chainWord = word;
    m_chainWrites.clear();
    const RegisterWrite first = chainFirstWrite(m_chain, baudHundreds);
    // Both halves are checked before the first goes out.
    if (const Refusal refusal = pairRefusal(first, m_chain, word); refusal.refused())
        refuseWrite(refusal.write, false, refusal.why);
    else
        sendWrite(first, false);
    return true;
}

void ParameterExchange::refuseWrite(const RegisterWrite& write, bool coil, const QString& why)
{
    // Nothing goes out; the outcome comes on the event loop like every other, never from inside
    // the call that asked for the write.
    m_write = write;
    m_coil = coil;
    // A new generation means a callback from an earlier request cannot finish this one, and a
    // cancel made before the queued call runs makes it return.
    const quint64 generation = ++m_generation;
    // With this as the context object, Qt drops the queued call if the object is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, generation, why] {
            if (m_generation != generation || m_op == Op::Idle)
                return;
            finishExchange(refusedResult(why));
        },
        Qt::QueuedConnection);
}

bool ParameterExchange::factoryDefaults()
{
    if (busy())
        return false;
    m_op = Op::Chain;
    m_chain = Chain::FactoryDefaults;
    // The factory-defaults chain takes no word; chainFirstWrite decides what the first write is.
    m_chainWord = 0;
    m_chainWrites.clear();
    sendWrite(chainFirstWrite(m_chain, 0), false);
    return true;
}

// Checks a typed value without sending anything: the register must be in the table and the value
// inside its range. For register 16, the bits from AddressShift upward must also form a module
// address.
bool ParameterExchange::checkParameter(uint16_t reg, int typedValue, QString* error)
{
    const ParameterInfo* info = parameterInfo(reg);
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!info)
        return fail(QStringLiteral("register %1 is not a parameter").arg(reg));
    if (!inRange(*info, typedValue))
        return fail(QStringLiteral("register %1 (%2) takes %3..%4, not %5")
                        .arg(reg)
                        .arg(QLatin1String(info->name))
                        .arg(info->min)
                        .arg(info->max)
                        .arg(typedValue));
    if (reg == link::reg::CommWord) {
        const int address = typedValue >> link::commbits::AddressShift;
        if (!link::isModuleAddress(address))
            return fail(QStringLiteral("register 16 would give the module address %1 (1..247)").arg(address));
    }
    return true;
}

bool ParameterExchange::writeParameter(uint16_t reg, int typedValue, QString* error)
{
    // The value is checked before the busy test, so a bad value is reported even while another
    // exchange runs.
    if (!checkParameter(reg, typedValue, error))
        return false;
    if (busy()) {
        if (error)
            *error = QStringLiteral("another exchange is running");
        return false;
    }
    // parameterInfo cannot return null here, because checkParameter already found the register.
    return writeRegister(reg, rawValue(*parameterInfo(reg), typedValue));
}

void ParameterExchange::cancel()
{
    if (m_op == Op::Idle)
        return;
    // Bumping the generation turns any pending answer callback or queued refusal into a no-op.
    ++m_generation;
    m_port.cancel(this);
    m_op = Op::Idle;
}

void ParameterExchange::sendBlock(int index)
{
    // Kept so that answered and finishExchange know which block an answer belongs to.
    m_block = index;
    // The request purges the receive queue after it, so a late echo cannot pass for the answer.
    m_port.submitBlockRead(link::kParameterBlocks[static_cast<std::size_t>(index)], this, awaitAnswer());
}

void ParameterExchange::sendWrite(const RegisterWrite& write, bool coil)
{
    m_write = write;
    m_coil = coil;
    // The line drops what an earlier exchange left waiting before the write: it is not its echo.
    m_port.submitWrite(write, coil, this, awaitAnswer());
}

ExchangePort::AnswerDone ParameterExchange::awaitAnswer()
{
    // Each call starts a new generation. The callback acts only if the object still exists, the
    // generation is unchanged and an exchange is running.
    const quint64 generation = ++m_generation;
    QPointer<ParameterExchange> self(this);
    return [self, generation](const link::LineAnswer& answer) {
        if (self && self->m_generation == generation && self->m_op != Op::Idle)
            self->answered(answer);
    };
}

void ParameterExchange::answered(const link::LineAnswer& answer)
{
    // The line judged the answer against the request by the exchange's rule: the echo of this
    // write, or a block read's answer of the size asked for.
    const ExchangeResult result = exchangeResult(answer.verdict);
    // Only a successful read answer is stored into the set; a failed block still records its
    // result in finishExchange.
    if (m_op == Op::Read && result.outcome == Outcome::Done) {
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(answer.bytes.constData()),
                                             static_cast<std::size_t>(answer.bytes.size()));
        storeBlock(m_read.set, link::kParameterBlocks[static_cast<std::size_t>(m_block)], bytes);
    }
    finishExchange(result);
}

void ParameterExchange::finishExchange(const ExchangeResult& result)
{
    switch (m_op) {
    // A failed block does not stop the read: every block is tried and each outcome is kept in
    // m_read.blocks.
    case Op::Read:
        m_read.blocks[static_cast<std::size_t>(m_block)] = result;
        if (m_block + 1 < static_cast<int>(link::kParameterBlocks.size())) {
            sendBlock(m_block + 1);
        } else {
            // The state is set to Idle before the signal is emitted, so a slot can start the next
            // exchange straight away.
            m_op = Op::Idle;
            emit readFinished(m_read);
        }
        break;
    case Op::Write:
        m_op = Op::Idle;
        emit writeFinished(WriteResult{m_write, m_coil, result});
        break;
    case Op::Chain: {
        m_chainWrites.append(WriteResult{m_write, false, result});
        // A second write is considered only after the first. chainSecondWrite decides from the
        // first outcome, under StopOnFailure, whether one follows, and the chain ends after the
        // second write.
        const std::optional<RegisterWrite> next =
            m_chainWrites.size() == 1 ? chainSecondWrite(m_chain, result.outcome, ChainPolicy::StopOnFailure, m_chainWord)
                                      : std::nullopt;
        if (next) {
            sendWrite(*next, false);
        } else {
            m_op = Op::Idle;
            emit chainFinished(m_chain, m_chainWrites);
        }
        break;
    }
    case Op::Idle: break;
    }
}

} // namespace velt::params
