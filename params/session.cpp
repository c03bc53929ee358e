/*
 * Runs two kinds of exchange on one Line. Immediate ones chain through await, answered and
 * finishExchange: a read asks the blocks in turn, a write or coil ends on its echo, and a pair
 * sends its second write only when chainSecondWrite names one. m_generation tags each request so a
 * completion for a cancelled or replaced exchange is dropped. Paced ones send at once and read the
 * answer when a timer (or a manual tick()) falls due, with m_waiting letting one read wait on the
 * port at a time and m_deferred holding ticks that came meanwhile. m_sequenceRun and m_echoRun let
 * a tick see that a signal receiver restarted or stopped its exchange.
 */
#include "params/session.h"

#include "link/line.h"
#include "link/lineoptions.h"

#include <QPointer>

namespace velt::params {

// A single block not ending Done makes the whole read fail, even when the others carried valid
// values into the set.
bool ReadResult::ok() const
{
    for (const ExchangeResult& b : blocks)
        if (b.outcome != Outcome::Done)
            return false;
    return true;
}

namespace {
// A paced write's echo is read this long after the echo tick starts.
constexpr int kEchoTickMs = 300;
constexpr int kSequenceTickMs = 350;
constexpr int kSlowSequenceTickMs = 500; // at 1200 and 2400 baud (rate positions 0 and 1)
} // namespace

ParameterSession::ParameterSession(Line& line, QObject* parent)
    : QObject(parent)
    , m_line(line)
{
    // Both timers are wired once for the session's life; their timeouts take the same path as a
    // manual tick() call.
    for (Tick which : {Tick::ReadSequence, Tick::Echo})
        connect(&paced(which).timer, &QTimer::timeout, this, [this, which] { tick(which); });
}

ParameterSession::~ParameterSession()
{
    // cancel bumps m_generation first, so a completion of the immediate exchange arriving later is
    // dropped.
    cancel();
    // A paced read still waiting must never complete into a session that is gone.
    abandonPacedRead();
}

void ParameterSession::setAddress(int address)
{
    // An address outside 1..247 is ignored and the previous one stays.
    if (isModuleAddress(address))
        m_address = address;
}

bool ParameterSession::readAll()
{
    if (busy())
        return false;
    m_op = Op::Read;
    // A fresh result, so blocks of an earlier read cannot carry over into this one.
    m_read = ReadResult{};
    m_read.address = m_address;
    sendBlock(0);
    return true;
}

bool ParameterSession::unlock(uint16_t seconds)
{
    return writeRegister(reg::ProtectionCountdown, seconds);
}

bool ParameterSession::writeRegister(uint16_t reg, uint16_t value)
{
    if (busy())
        return false;
    m_op = Op::Write;
    const RegisterWrite write{reg, value};
    // A refused write still counts as started: refuseWrite delivers writeFinished later, so true
    // is returned either way.
    if (const QString why = writeRefusal(write); !why.isEmpty())
        refuseWrite(write, false, why);
    else
        sendWrite(write, false);
    return true;
}

bool ParameterSession::writeCoil(uint16_t coil, bool on)
{
    if (busy())
        return false;
    m_op = Op::Write;
    // The echo check later compares only value != 0, so on and off map to 0xFF00 and 0.
    const RegisterWrite write{coil, static_cast<uint16_t>(on ? 0xFF00 : 0x0000)};
    if (const QString why = coilWriteRefusal(coil); !why.isEmpty())
        refuseWrite(write, true, why);
    else
        sendWrite(write, true);
    return true;
}

bool ParameterSession::writeCommunication(uint16_t word, uint16_t baudHundreds)
{
    if (busy())
        return false;
    m_op = Op::Chain;
    m_chain = Chain::Communication;
    m_chainWord = word;
    m_chainWrites.clear();
    const RegisterWrite first = chainFirstWrite(m_chain, baudHundreds);
    // Both halves are checked before the first goes out: a rate written without its word (or
    // the other way round) would leave the module between two settings.
    for (const RegisterWrite& write : {first, RegisterWrite{reg::CommWord, word}}) {
        if (const QString why = writeRefusal(write); !why.isEmpty()) {
            refuseWrite(write, false, why);
            // The refused half goes through finishExchange like an answered write, so
            // chainFinished still comes with it as the recorded entry.
            return true;
        }
    }
    sendWrite(first, false);
    return true;
}

void ParameterSession::refuseWrite(const RegisterWrite& write, bool coil, const QString& why)
{
    // Nothing goes out; the outcome comes on the event loop like every other, never from inside
    // the call that asked for the write.
    m_write = write;
    m_coil = coil;
    // The new generation voids any completion still queued for an earlier exchange; the lambda
    // also gives up when cancel() has set the session idle meanwhile.
    const quint64 generation = ++m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, why] {
            if (m_generation != generation || m_op == Op::Idle)
                return;
            ExchangeResult result;
            result.outcome = Outcome::Refused;
            result.refusal = why;
            finishExchange(result);
        },
        Qt::QueuedConnection);
}

bool ParameterSession::factoryDefaults()
{
    if (busy())
        return false;
    m_op = Op::Chain;
    m_chain = Chain::FactoryDefaults;
    // This chain carries no word; 0 only fills the argument chainSecondWrite receives.
    m_chainWord = 0;
    m_chainWrites.clear();
    sendWrite(chainFirstWrite(m_chain, 0), false);
    return true;
}

bool ParameterSession::checkParameter(uint16_t reg, int typedValue, QString* error)
{
    const ParameterInfo* info = parameterInfo(reg);
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // Static, so a caller can validate a value without a session or a busy check.
    if (!info)
        return fail(QStringLiteral("register %1 is not a parameter").arg(reg));
    if (!inRange(*info, typedValue))
        return fail(QStringLiteral("register %1 (%2) takes %3..%4, not %5")
                        .arg(reg)
                        .arg(QLatin1String(info->name))
                        .arg(info->min)
                        .arg(info->max)
                        .arg(typedValue));
    // The address sits above commbits::AddressShift in the word; a word whose value is in range
    // can still name address 0 or more than 247.
    if (reg == reg::CommWord) {
        const int address = typedValue >> commbits::AddressShift;
        if (!isModuleAddress(address))
            return fail(QStringLiteral("register 16 would give the module address %1 (1..247)").arg(address));
    }
    return true;
}

bool ParameterSession::writeParameter(uint16_t reg, int typedValue, QString* error)
{
    if (!checkParameter(reg, typedValue, error))
        return false;
    // Checked after the value, so a bad value reports its range message even while another
    // exchange runs.
    if (busy()) {
        if (error)
            *error = QStringLiteral("another exchange is running");
        return false;
    }
    // parameterInfo cannot be null here: checkParameter has just found it.
    return writeRegister(reg, rawValue(*parameterInfo(reg), typedValue));
}

void ParameterSession::cancel()
{
    if (m_op == Op::Idle)
        return;
    // Bumped before the line cancels, so anything the line delivers for this session during or
    // after the cancel fails the generation test.
    ++m_generation;
    m_line.cancel(this);
    m_op = Op::Idle;
}

void ParameterSession::sendBlock(int index)
{
    // m_block must be set before the request goes out: answered and finishExchange read it to pick
    // the block.
    m_block = index;
    // The request purges the receive queue after it, so a late echo cannot pass for the answer.
    await(Exchange::readBlock(static_cast<uint8_t>(m_address), kParameterBlocks[static_cast<std::size_t>(index)]));
}

void ParameterSession::sendWrite(const RegisterWrite& write, bool coil)
{
    m_write = write;
    m_coil = coil;
    // The line drops what an earlier exchange left waiting before the write: it is not its echo.
    const auto address = static_cast<uint8_t>(m_address);
    await(coil ? Exchange::writeCoil(address, write.reg, write.value != 0)
               : Exchange::writeRegister(address, write.reg, write.value));
}

void ParameterSession::await(Exchange exchange)
{
    const quint64 generation = ++m_generation;
    QPointer<ParameterSession> self(this);
    exchange.owner = this;
    // The QPointer covers a session deleted before the line calls back; the generation and idle
    // tests cover a cancelled or superseded exchange.
    exchange.done = [self, generation](const LineAnswer& answer) {
        if (self && self->m_generation == generation && self->m_op != Op::Idle)
            self->answered(answer.bytes);
    };
    m_line.submit(std::move(exchange));
}

void ParameterSession::answered(const QByteArray& bytes)
{
    // A view over the answer's bytes, valid only for this call.
    const std::span<const uint8_t> answer(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          static_cast<std::size_t>(bytes.size()));
    const auto address = static_cast<uint8_t>(m_address);
    ExchangeResult result;
    if (m_op == Op::Read) {
        const ReadBlock& block = kParameterBlocks[static_cast<std::size_t>(m_block)];
        result = checkBlockAnswer(answer, address, block);
        // Only a block that checked out is stored, so the set never holds bytes from a failed
        // block.
        if (result.outcome == Outcome::Done)
            storeBlock(m_read.set, block, answer);
    } else if (m_coil) {
        result = checkCoilEcho(answer, address, m_write.reg, m_write.value != 0);
    } else {
        result = checkRegisterEcho(answer, address, m_write.reg, m_write.value);
    }
    finishExchange(result);
}

void ParameterSession::finishExchange(const ExchangeResult& result)
{
    switch (m_op) {
    case Op::Read:
        m_read.blocks[static_cast<std::size_t>(m_block)] = result;
        // A failed block does not stop the read: with four blocks, index 3 finishing gives 4, not
        // below 4, so readFinished follows, and each block is asked exactly once.
        if (m_block + 1 < static_cast<int>(kParameterBlocks.size())) {
            sendBlock(m_block + 1);
        } else {
            // Idle before the signal, so a receiver may start the next operation from its slot.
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

// ---------------------------------------------------------------------------------------------
// Paced exchanges

void ParameterSession::startReadSequence()
{
    // A read still waiting belongs to the sequence being replaced.
    if (m_waiting == Tick::ReadSequence)
        abandonPacedRead();
    // Bumped so a tick finishing inside a receiver sees the sequence was restarted.
    ++m_sequenceRun;
    m_line.sendReadRequest(static_cast<uint8_t>(m_address), paramReadBlock(0));
    m_step = 0;
    // Rate position 1 gives 500 ms, position 3 gives 350 ms.
    startTick(Tick::ReadSequence, m_baudPosition == 0 || m_baudPosition == 1 ? kSlowSequenceTickMs : kSequenceTickMs);
    emit pacedStateChanged();
    // A tick deferred while the abandoned read waited runs now if the port is free.
    runDeferredTicks();
}

void ParameterSession::sendPacedWrite(const RegisterWrite& write, Chain chain, uint16_t commWord)
{
    // The register map's check, for a pair as a whole: a refused write sends nothing, and its
    // outcome comes at once; a pair still pending and the echo tick go on as they were.
    QString why = writeRefusal(write);
    RegisterWrite refused = write;
    // For the communication pair the word's write is checked too; `refused` names whichever half
    // failed.
    if (why.isEmpty() && chain == Chain::Communication) {
        refused = RegisterWrite{reg::CommWord, commWord};
        why = writeRefusal(refused);
    }
    if (!why.isEmpty()) {
        ExchangeResult result;
        result.outcome = Outcome::Refused;
        result.refusal = why;
        // Unlike refuseWrite, this outcome is emitted synchronously, inside the call.
        emit pacedEchoChecked(result, refused);
        return;
    }
    // The restarted echo tick reads this write's echo too.
    if (m_waiting == Tick::Echo)
        abandonPacedRead();
    // Bumped so an echo tick finishing in a receiver notices this newer write.
    ++m_echoRun;
    sendPacedFrame(write);
    m_pendingChain = chain;
    m_pendingWord = commWord;
    startTick(Tick::Echo, kEchoTickMs);
    emit pacedStateChanged();
    runDeferredTicks();
}

void ParameterSession::sendPacedFrame(const RegisterWrite& write)
{
    // Bytes left over from an earlier exchange (a burst, an echo nobody read) must not be taken
    // for this write's echo. While the read sequence's read waits its answer is on the way, so
    // nothing is dropped then; the echo check steps over what stands in front instead.
    if (!m_waiting)
        m_line.purgeInput();
    m_line.sendWriteRegister(static_cast<uint8_t>(m_address), write.reg, write.value);
    // Kept until the next register write; the echo tick compares the answer with it.
    m_expected = write;
}

void ParameterSession::sendPacedCoil(uint16_t coil, bool on)
{
    // m_expected is left untouched: the echo tick still awaits the last register write, not this
    // coil.
    m_line.sendWriteCoil(static_cast<uint8_t>(m_address), coil, on);
}

void ParameterSession::tick(Tick which)
{
    if (m_waiting) {
        // One read at a time: a tick that falls due meanwhile runs once when the port is free.
        if (!m_deferred.contains(which))
            m_deferred.append(which);
        return;
    }
    runTick(which);
}

void ParameterSession::runTick(Tick which)
{
    // Set before the read goes out, so ticks falling due meanwhile are deferred rather than
    // reading twice.
    m_waiting = which;
    const quint64 generation = ++m_pacedGeneration;
    AnswerRule rule;
    rule.address = static_cast<uint8_t>(m_address);
    if (which == Tick::ReadSequence) {
        rule.accept = Acceptance::ReadAnswer;
    } else {
        // The echo read is capped at kEchoReadBytes; with an awaited echo the line can step over
        // bytes standing in front of it.
        rule.maxBytes = static_cast<int>(kEchoReadBytes);
        rule.accept = Acceptance::RegisterEcho;
        if (m_expected)
            rule.awaited = AwaitedEcho{m_expected->reg, m_expected->value};
    }
    QPointer<ParameterSession> self(this);
    m_line.read(rule, [self, generation, which](const LineAnswer& answer) {
        // The m_waiting test also drops a read that abandonPacedRead has given up on.
        if (self && self->m_pacedGeneration == generation && self->m_waiting)
            self->pacedAnswered(which, answer.bytes);
    });
}

void ParameterSession::pacedAnswered(Tick which, const QByteArray& bytes)
{
    // Cleared first, so sendPacedFrame in finishEchoTick purges input before a pair's second
    // write.
    m_waiting.reset();
    const std::span<const uint8_t> answer(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          static_cast<std::size_t>(bytes.size()));
    if (which == Tick::ReadSequence)
        finishSequenceTick(answer);
    else
        finishEchoTick(answer);
    runDeferredTicks();
}

void ParameterSession::finishSequenceTick(std::span<const uint8_t> answer)
{
    // Decoded against the current step and rate position; m_address may have changed since the
    // request, and this decodes against the current one.
    const ParamReadResult read = decodeParamAnswer(answer, static_cast<uint8_t>(m_address), m_step, m_baudPosition);
    const quint64 run = m_sequenceRun;
    emit sequenceBlockRead(read);
    if (run != m_sequenceRun)
        return; // the receiver restarted or stopped the sequence meanwhile
    // The sequence moves on whatever this answer was; a request is never repeated.
    if (m_step >= 0 && m_step < 3) {
        ++m_step;
        m_line.sendReadRequest(static_cast<uint8_t>(m_address), paramReadBlock(m_step));
    } else {
        stopTick(Tick::ReadSequence);
    }
    emit pacedStateChanged();
}

void ParameterSession::finishEchoTick(std::span<const uint8_t> answer)
{
    const ExchangeResult result = checkRegisterEcho(answer, static_cast<uint8_t>(m_address), m_expected);
    const quint64 run = m_echoRun;
    // With no write sent yet the echo is checked against nothing and reported for register 0,
    // value 0.
    emit pacedEchoChecked(result, m_expected.value_or(RegisterWrite{0, 0}));
    if (run != m_echoRun)
        return; // the receiver sent another write or stopped meanwhile
    if (const std::optional<RegisterWrite> next =
            chainSecondWrite(m_pendingChain, result.outcome, ChainPolicy::AlwaysSecond, m_pendingWord)) {
        sendPacedFrame(*next);
        // Cleared so the pair's second write goes out once; the following tick checks its echo.
        m_pendingChain = Chain::None;
    } else {
        stopTick(Tick::Echo);
    }
    emit pacedStateChanged();
}

void ParameterSession::runDeferredTicks()
{
    while (!m_waiting && !m_deferred.isEmpty()) {
        const Tick which = m_deferred.takeFirst();
        // A deferred tick whose exchange has stopped is dropped without reading.
        if (paced(which).running)
            runTick(which);
    }
}

void ParameterSession::abandonPacedRead()
{
    if (!m_waiting)
        return;
    m_line.cancelRead();
    // A deferred entry for the same tick would otherwise read again once the port frees.
    m_deferred.removeAll(*m_waiting);
    m_waiting.reset();
    ++m_pacedGeneration;
}

void ParameterSession::stopPaced()
{
    // Bumping both run counters makes a tick finishing inside a receiver skip its follow-up
    // request.
    ++m_sequenceRun;
    ++m_echoRun;
    stopTick(Tick::ReadSequence);
    stopTick(Tick::Echo);
    abandonPacedRead();
    m_deferred.clear();
    m_pendingChain = Chain::None;
    emit pacedStateChanged();
}

void ParameterSession::startTick(Tick which, int ms)
{
    PacedTick& t = paced(which);
    t.running = true;
    t.periodMs = ms;
    // In manual mode the tick counts as running but only the caller's tick() drives it.
    if (!m_manualTicks)
        t.timer.start(ms);
}

void ParameterSession::stopTick(Tick which)
{
    PacedTick& t = paced(which);
    t.running = false;
    // Stopping does not touch a read already waiting; abandonPacedRead handles that.
    t.timer.stop();
}

bool ParameterSession::tickRunning(Tick which) const
{
    return paced(which).running;
}

int ParameterSession::tickPeriod(Tick which) const
{
    return paced(which).running ? paced(which).periodMs : 0;
}

void ParameterSession::setManualTicks(bool manual)
{
    m_manualTicks = manual;
    for (Tick which : {Tick::ReadSequence, Tick::Echo}) {
        PacedTick& t = paced(which);
        // Leaving manual mode restarts each running timer with its kept period, counting afresh
        // from now.
        if (manual)
            t.timer.stop();
        else if (t.running)
            t.timer.start(t.periodMs);
    }
}

} // namespace velt::params
