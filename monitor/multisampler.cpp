/*
 * Drives the multi-module poll loop as a chain of calls: start primes the clock and calls
 * serveNext, which asks the schedule for the next turn and either waits for it on a single-shot
 * timer or serves it now. serve builds one exchange, a waiting command or the module's next cycle
 * read, and submits it to the line. The line's answer comes back through answered, which decodes
 * it, counts it, emits the sample and calls serveNext again. m_inFlight keeps exactly one exchange
 * of this sampler on the line at a time. Schedule times use the monotonic clock, sample stamps the
 * wall clock.
 */
#include "monitor/multisampler.h"

#include "link/registers.h"

#include <QDateTime>

namespace velt::monitor {

MultiSampler::MultiSampler(link::Line& line, std::vector<uint8_t> addresses, QObject* parent, PollScheduleSettings settings)
    : QObject(parent)
    , m_line(line)
    , m_schedule(std::move(addresses), settings)
    , m_modules(m_schedule.addresses().size())
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // A module's position here matches its position in the schedule's addresses, and serve and
    // answered read the address from the cycle state, so it is set once here.
    for (std::size_t i = 0; i < m_modules.size(); ++i)
        m_modules[i].state.cycle.address = m_schedule.addresses()[i];
    // Single-shot: each wait is armed anew by serveNext from the next turn's due time.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MultiSampler::serveNext);
}

MultiSampler::~MultiSampler() { stop(); }

bool MultiSampler::start()
{
    // A second start is a no-op that still reports success.
    if (m_running)
        return true;
    if (!m_line.isOpen() || m_modules.empty())
        return false;
    m_running = true;
    // nowMs counts from this start, so the schedule's times are relative to it.
    m_monotonic.start();
    serveNext();
    return true;
}

void MultiSampler::stop()
{
    m_running = false;
    m_timer.stop();
    // Only an exchange actually out is cancelled; clearing the flag lets a later start serve
    // again.
    if (m_inFlight) {
        m_line.cancel(this);
        m_inFlight = false;
    }
}

void MultiSampler::setOutputCommand(uint8_t address, uint32_t command)
{
    // An address that is not sampled is ignored.
    const int index = m_schedule.indexOf(address);
    if (index >= 0)
        m_modules[static_cast<std::size_t>(index)].state.pendingOutputCommand = command;
}

void MultiSampler::requestZeroCalibration(uint8_t address)
{
    const int index = m_schedule.indexOf(address);
    if (index >= 0)
        m_modules[static_cast<std::size_t>(index)].state.zeroCalibrationPending = true;
}

const Sample& MultiSampler::lastSample(uint8_t address) const
{
    // A static default gives unknown addresses a reference that stays valid.
    static const Sample none;
    const int index = m_schedule.indexOf(address);
    return index < 0 ? none : m_modules[static_cast<std::size_t>(index)].last;
}

ModuleState* MultiSampler::module(uint8_t address)
{
    const int index = m_schedule.indexOf(address);
    return index < 0 ? nullptr : &m_modules[static_cast<std::size_t>(index)].state;
}

void MultiSampler::serveNext()
{
    // A timer or call arriving while an exchange is out does nothing; answered calls serveNext
    // once the line is free.
    if (!m_running || m_inFlight)
        return;
    const auto turn = m_schedule.next();
    if (!turn)
        return;
    // Zero or negative means due or overdue, served at once; due at 900 with now 880 arms a 20 ms
    // timer.
    const qint64 wait = turn->dueMs - nowMs();
    if (wait > 0) {
        m_timer.start(static_cast<int>(wait));
        return;
    }
    serve(*turn);
}

void MultiSampler::serve(const PollSchedule::Turn& turn)
{
    const int index = turn.index;
    Module& m = m_modules[static_cast<std::size_t>(index)];
    const uint8_t address = m.state.cycle.address;
    link::Exchange exchange;
    // A read's answer is 5 bytes plus the block's data bytes; this length feeds only the probe
    // time-out.
    int answerBytes = static_cast<int>(link::kFrameLength); // a command's echo
    // Both pending fields are cleared, since a relay command drops a zero calibration waiting
    // beside it.
    if (const auto command = nextCycleCommand(m.state.pendingOutputCommand, m.state.zeroCalibrationPending)) {
        m.state.pendingOutputCommand = 0;
        m.state.zeroCalibrationPending = false;
        exchange = command->zeroCalibration
                       ? link::Exchange::writeRegister(address, link::reg::ZeroCalibration, link::kZeroCalibrationValue)
                       : link::Exchange::writeCoil(address, command->coil, command->on);
        exchange.priority = link::Priority::Command;
        // A time-out of this exchange then yields a CommandEcho sample.
        m.state.cycle.lastRequest = LastRequest::Command;
    } else {
        const link::ReadBlock block = nextCycleRead(m.state.cycle);
        answerBytes = 5 + block.byteCount();
        exchange = link::Exchange::readBlock(address, block, link::Acceptance::PollAnswer);
    }
    // Every answer of the cycle is read as the main window reads it, commands' echoes included.
    exchange.rule.maxBytes = static_cast<int>(link::kPollReadBytes);
    exchange.rule.address = address;
    exchange.rule.accept = link::Acceptance::PollAnswer;
    // Only probes get the short time-out; other exchanges keep the rule's default.
    if (turn.probe)
        exchange.rule.totalMs = probeTimeoutMs(answerBytes, m_line.baud(), m_line.parity() != link::Parity::None);
    exchange.owner = this;
    exchange.done = [this, index](const link::LineAnswer& answer) { answered(index, answer); };
    m_inFlight = true;
    ++m.tx;
    // Noted before submitting, so the next due time counts from the send.
    m_schedule.started(index, nowMs());
    m_line.submit(std::move(exchange));
}

void MultiSampler::answered(int index, const link::LineAnswer& answer)
{
    // Cleared first so the serveNext at the end can go on.
    m_inFlight = false;
    Module& m = m_modules[static_cast<std::size_t>(index)];
    // Kept to emit moduleStateChanged only when finished changes it.
    const ModuleLineState before = m_schedule.state(index);
    Sample sample = handleAnswer(m.state.cycle, std::span(reinterpret_cast<const uint8_t*>(answer.bytes.constData()),
                                                    static_cast<std::size_t>(answer.bytes.size())));
    if (answer.tally == link::Tally::Received)
        ++m.rx;
    else if (answer.tally == link::Tally::TimedOut)
        ++m.timeouts;
    wrapTrafficCounters(m.tx, m.rx, m.timeouts);
    sample.timeMs = m_clock();
    sample.address = m.state.cycle.address;
    sample.txCount = m.tx;
    sample.rxCount = m.rx;
    sample.timeoutCount = m.timeouts;
    m.last = sample;
    // Anything but a time-out, a rejected answer included, counts as the module answering.
    m_schedule.finished(index, answer.tally != link::Tally::TimedOut, nowMs());
    emit sampled(m.last);
    if (m_schedule.state(index) != before)
        emit moduleStateChanged(m.state.cycle.address);
    serveNext();
}

} // namespace velt::monitor
