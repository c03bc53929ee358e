#include "params/pacedsession.h"

#include <QPointer>

namespace velt::params {

namespace {
constexpr int kEchoTickMs = 300;
constexpr int kSequenceTickMs = 350;
constexpr int kSlowSequenceTickMs = 500; // at 1200 and 2400 baud (rate positions 0 and 1)
} // namespace

PacedSession::PacedSession(link::Line& line, QObject* parent)
    : QObject(parent)
    , m_port(line)
{
    for (Tick which : {Tick::ReadSequence, Tick::Echo})
        connect(&paced(which).timer, &QTimer::timeout, this, [this, which] { tick(which); });
}

PacedSession::~PacedSession()
{
    // A read still waiting must never complete into a session that is gone, and nothing of it
    // may go out after.
    abandonPacedRead();
    cancelExchanges();
}

void PacedSession::startReadSequence()
{
    // A read still waiting belongs to the sequence being replaced.
    if (m_waiting == Tick::ReadSequence)
        abandonPacedRead();
    ++m_sequenceRun;
    m_port.sendBlockRequest(paramReadBlock(0), owner(Tick::ReadSequence));
    m_step = 0;
    startTick(Tick::ReadSequence, m_baudPosition == 0 || m_baudPosition == 1 ? kSlowSequenceTickMs : kSequenceTickMs);
    emit pacedStateChanged();
    runDeferredTicks();
}

void PacedSession::sendPacedWrite(const RegisterWrite& write, Chain chain, uint16_t commWord)
{
    // The register map's check, for a pair as a whole: a refused write sends nothing, and its
    // outcome comes at once; a pair still pending and the echo tick go on as they were.
    if (const Refusal refusal = pairRefusal(write, chain, commWord); refusal.refused()) {
        emit pacedEchoChecked(refusedResult(refusal.why), refusal.write);
        return;
    }
    // The restarted echo tick reads this write's echo too.
    if (m_waiting == Tick::Echo)
        abandonPacedRead();
    ++m_echoRun;
    sendPacedFrame(write);
    m_pendingChain = chain;
    m_pendingWord = commWord;
    startTick(Tick::Echo, kEchoTickMs);
    emit pacedStateChanged();
    runDeferredTicks();
}

void PacedSession::sendPacedFrame(const RegisterWrite& write)
{
    // Bytes left over from an earlier exchange (a burst, an echo nobody read) are dropped by the
    // line before the write goes out. While the read sequence's read waits its answer is on the
    // way, so nothing is dropped then; the echo check steps over what stands in front instead.
    m_port.sendRegisterWrite(write, owner(Tick::Echo));
    m_expected = write;
}

void PacedSession::sendPacedCoil(uint16_t coil, bool on)
{
    m_port.sendCoilWrite(coil, on, this);
}

void PacedSession::tick(Tick which)
{
    if (m_waiting) {
        // One read at a time: a tick that falls due meanwhile runs once when the port is free.
        if (!m_deferred.contains(which))
            m_deferred.append(which);
        return;
    }
    runTick(which);
}

void PacedSession::runTick(Tick which)
{
    m_waiting = which;
    const quint64 generation = ++m_pacedGeneration;
    QPointer<PacedSession> self(this);
    auto done = [self, generation, which](const link::LineAnswer& answer) {
        if (self && self->m_pacedGeneration == generation && self->m_waiting)
            self->pacedAnswered(which, answer);
    };
    if (which == Tick::ReadSequence)
        m_port.readBlockAnswer(owner(Tick::ReadSequence), std::move(done));
    else
        m_port.readEcho(owner(Tick::Echo), m_expected, std::move(done));
}

void PacedSession::pacedAnswered(Tick which, const link::LineAnswer& answer)
{
    m_waiting.reset();
    if (which == Tick::ReadSequence)
        finishSequenceTick(answer);
    else
        finishEchoTick(answer);
    runDeferredTicks();
}

void PacedSession::finishSequenceTick(const link::LineAnswer& answer)
{
    // The line judged the answer once; the session decodes what it said.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(answer.bytes.constData()),
                                         static_cast<std::size_t>(answer.bytes.size()));
    const ParamReadResult read = decodeParamAnswer(bytes, answer.verdict, m_step, m_baudPosition);
    const quint64 run = m_sequenceRun;
    emit sequenceBlockRead(read);
    if (run != m_sequenceRun)
        return; // the receiver restarted or stopped the sequence meanwhile
    // The sequence moves on whatever this answer was; a request is never repeated.
    if (m_step >= 0 && m_step < 3) {
        ++m_step;
        m_port.sendBlockRequest(paramReadBlock(m_step), owner(Tick::ReadSequence));
    } else {
        stopTick(Tick::ReadSequence);
    }
    emit pacedStateChanged();
}

void PacedSession::finishEchoTick(const link::LineAnswer& answer)
{
    // The line judged the echo against the write awaited (the walk over echoes in front).
    const ExchangeResult result = exchangeResult(answer.verdict);
    const quint64 run = m_echoRun;
    emit pacedEchoChecked(result, m_expected.value_or(RegisterWrite{0, 0}));
    if (run != m_echoRun)
        return; // the receiver sent another write or stopped meanwhile
    if (const std::optional<RegisterWrite> next =
            chainSecondWrite(m_pendingChain, result.outcome, ChainPolicy::AlwaysSecond, m_pendingWord)) {
        sendPacedFrame(*next);
        m_pendingChain = Chain::None;
    } else {
        stopTick(Tick::Echo);
    }
    emit pacedStateChanged();
}

void PacedSession::runDeferredTicks()
{
    while (!m_waiting && !m_deferred.isEmpty()) {
        const Tick which = m_deferred.takeFirst();
        if (paced(which).running)
            runTick(which);
    }
}

void PacedSession::abandonPacedRead()
{
    if (!m_waiting)
        return;
    m_port.cancelRead();
    m_deferred.removeAll(*m_waiting);
    m_waiting.reset();
    ++m_pacedGeneration;
}

void PacedSession::cancelExchanges()
{
    m_port.cancel(owner(Tick::ReadSequence));
    m_port.cancel(owner(Tick::Echo));
    m_port.cancel(this);
}

void PacedSession::stopPaced()
{
    ++m_sequenceRun;
    ++m_echoRun;
    stopTick(Tick::ReadSequence);
    stopTick(Tick::Echo);
    abandonPacedRead();
    cancelExchanges(); // requests still queued, and the answers owed to the session
    m_deferred.clear();
    m_pendingChain = Chain::None;
    emit pacedStateChanged();
}

void PacedSession::startTick(Tick which, int ms)
{
    PacedTick& t = paced(which);
    t.running = true;
    t.periodMs = ms;
    if (!m_manualTicks)
        t.timer.start(ms);
}

void PacedSession::stopTick(Tick which)
{
    PacedTick& t = paced(which);
    t.running = false;
    t.timer.stop();
}

bool PacedSession::tickRunning(Tick which) const
{
    return paced(which).running;
}

int PacedSession::tickPeriod(Tick which) const
{
    return paced(which).running ? paced(which).periodMs : 0;
}

void PacedSession::setManualTicks(bool manual)
{
    m_manualTicks = manual;
    for (Tick which : {Tick::ReadSequence, Tick::Echo}) {
        PacedTick& t = paced(which);
        if (manual)
            t.timer.stop();
        else if (t.running)
            t.timer.start(t.periodMs);
    }
}

} // namespace velt::params
