#include "monitor/sampler.h"

#include "link/lineoptions.h"
#include "link/modbus.h"
#include "link/registers.h"
#include "link/serialport.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace velt::monitor {

namespace {
constexpr int kAddressCount = link::kLastModuleAddress;

std::span<const uint8_t> byteSpan(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}
} // namespace

Sampler::Sampler(link::Line& line, QObject* parent)
    : Sampler(line, std::vector<uint8_t>{1}, parent)
{
}

Sampler::Sampler(link::Line& line, std::vector<uint8_t> addresses, QObject* parent, PollScheduleSettings settings)
    : QObject(parent)
    , m_line(line)
    , m_scheduleSettings(settings)
    , m_schedule({}, settings)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_modules.resize(1);
    setAddresses(std::move(addresses));
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kSamplingPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &Sampler::tick);
    connect(&m_line, &link::Line::inputArrived, this, &Sampler::onInputArrived);
    m_answerDue.setSingleShot(true);
    m_answerDue.setTimerType(Qt::PreciseTimer);
    connect(&m_answerDue, &QTimer::timeout, this, &Sampler::startEarlyRead);
    m_turnDue.setSingleShot(true);
    m_turnDue.setTimerType(Qt::PreciseTimer);
    connect(&m_turnDue, &QTimer::timeout, this, &Sampler::serveNext);
}

Sampler::~Sampler()
{
    // The read's completion must not reach a sampler that is gone.
    if (m_tickWaiting)
        m_line.cancelRead();
    if (m_inFlight)
        m_line.cancel(this);
}

void Sampler::setAddresses(std::vector<uint8_t> addresses)
{
    if (m_running || addresses.empty())
        return;
    if (addresses == m_schedule.addresses())
        return; // every module keeps its state where it is (the settings window may hold it)
    if (addresses.size() == 1 && m_modules.size() == 1) {
        // One module keeps its state when its address changes, as the window's single module
        // always did (the mirrors the settings window wrote stay).
        m_modules.front().state.cycle.address = addresses.front();
        m_schedule = PollSchedule(std::move(addresses), m_scheduleSettings);
        return;
    }
    std::vector<Module> modules;
    modules.reserve(addresses.size());
    for (uint8_t a : addresses) {
        Module* known = find(a);
        modules.push_back(known ? std::move(*known) : Module{});
        modules.back().state.cycle.address = a;
    }
    m_modules = std::move(modules);
    m_schedule = PollSchedule(std::move(addresses), m_scheduleSettings);
}

Sampler::Module* Sampler::find(uint8_t address)
{
    const auto it = std::find_if(m_modules.begin(), m_modules.end(), [address](const Module& m) { return m.state.cycle.address == address; });
    return it == m_modules.end() ? nullptr : &*it;
}

ModuleState* Sampler::module(uint8_t address)
{
    Module* m = find(address);
    return m ? &m->state : nullptr;
}

const Sample& Sampler::lastSample(uint8_t address) const
{
    static const Sample none;
    const auto it = std::find_if(m_modules.begin(), m_modules.end(), [address](const Module& m) { return m.state.cycle.address == address; });
    return it == m_modules.end() ? none : it->last;
}

void Sampler::setOutputCommand(uint32_t command) { m_modules.front().state.pendingOutputCommand = command; }
void Sampler::requestZeroCalibration() { m_modules.front().state.zeroCalibrationPending = true; }

void Sampler::setOutputCommand(uint8_t address, uint32_t command)
{
    if (Module* m = find(address))
        m->state.pendingOutputCommand = command;
}

void Sampler::requestZeroCalibration(uint8_t address)
{
    if (Module* m = find(address))
        m->state.zeroCalibrationPending = true;
}

link::Exchange Sampler::nextExchange(Module& m, int& answerBytes)
{
    const uint8_t address = m.state.cycle.address;
    if (const auto command = nextCycleCommand(m.state.pendingOutputCommand, m.state.zeroCalibrationPending)) {
        m.state.pendingOutputCommand = 0;
        m.state.zeroCalibrationPending = false;
        m.state.cycle.lastRequest = LastRequest::Command;
        answerBytes = static_cast<int>(link::kFrameLength); // the echo
        link::Exchange e = command->zeroCalibration
                               ? link::Exchange::writeRegister(address, link::reg::ZeroCalibration, link::kZeroCalibrationValue)
                               : link::Exchange::writeCoil(address, command->coil, command->on);
        e.priority = link::Priority::Command;
        return e;
    }
    if (std::exchange(m.rereadPending, false))
        m.state.cycle.pollState = PollConfig;
    const link::ReadBlock block = nextCycleRead(m.state.cycle);
    answerBytes = link::readAnswerLength(block);
    return link::Exchange::readBlock(address, block, link::Acceptance::PollAnswer);
}

void Sampler::rereadConfiguration(std::optional<uint8_t> address)
{
    for (Module& m : m_modules)
        if (!address || m.state.cycle.address == *address)
            m.rereadPending = true;
}

Sample Sampler::takeAnswer(Module& m, const link::LineAnswer& answer)
{
    // The Line judged the answer once; the cycle takes its verdict. The mirrors are the module's,
    // which the settings window may have changed between runs.
    Sample sample = handleAnswer(m.state.cycle, byteSpan(answer.bytes), answer.verdict);
    sample.timeMs = m_clock();
    sample.address = m.state.cycle.address;
    return sample;
}

// ---- One-shot ----

bool Sampler::restartCycle(uint8_t address)
{
    Module* m = find(address);
    if (!m || m_running || m_inFlight)
        return false;
    m->state.cycle.pollState = PollConfig;
    m->state.cycle.limits = ModuleLimits{};
    m->rereadPending = false;
    return true;
}

bool Sampler::exchangeNow(uint8_t address)
{
    Module* m = find(address);
    if (!m || m_running || m_inFlight)
        return false;
    int answerBytes = 0;
    link::Exchange exchange = nextExchange(*m, answerBytes);
    // The answer is read as soon as it is in, not at a tick of a polling rhythm: a read of
    // exactly its length ends with its last byte (anything else ends as every read does).
    exchange.rule.maxBytes = answerBytes;
    exchange.owner = this;
    exchange.done = [this, address](const link::LineAnswer& answer) {
        m_inFlight = false;
        Module* m = find(address);
        if (!m)
            return;
        Sample sample = takeAnswer(*m, answer);
        stampLineCounters(sample);
        m->last = sample;
        emit sampled(m->last);
    };
    m_inFlight = true;
    m_line.submit(std::move(exchange));
    return true;
}

// ---- Start and stop ----

StartResult Sampler::start(const EngineSettings& settings)
{
    if (m_running)
        return {StartError::AlreadyRunning, QStringLiteral("sampling is already running")};
    const bool several = m_modules.size() > 1;
    if ((!several && (settings.address < 1 || settings.address > kAddressCount)) || settings.baud <= 0 || settings.portPosition < 0)
        return {StartError::BadSettings, QStringLiteral("bad port settings: port position %1, %2 baud, address %3")
                                             .arg(settings.portPosition)
                                             .arg(settings.baud)
                                             .arg(settings.address)};
    if (!m_line.open(settings.portPosition, settings.baud, settings.parityPosition))
        return {StartError::PortOpenFailed, QStringLiteral("cannot open %1 (%2)")
                                                .arg(link::portName(settings.portPosition), link::deviceForPort(settings.portPosition + 1))};
    if (several) {
        if (!start()) {
            m_line.close();
            return {StartError::PortOpenFailed, QStringLiteral("the line closed at the start")};
        }
        return {};
    }
    setAddresses({static_cast<uint8_t>(settings.address)});
    Module& m = m_modules.front();
    m.state.cycle.limits = ModuleLimits{};
    m.state.cycle.pollState = PollConfig;
    m_scheduled = false;
    m_stopRequested = false;
    m_tickDue = false;
    m_earlyRead = false;
    m_answerTaken = false;
    m_running = true;
    if (!m_manualTicks)
        m_timer.start();
    // The configuration request goes out now, not at the first tick.
    m_line.sendReadRequest(m.state.cycle.address, link::kConfigBlock);
    m.state.cycle.lastRequest = LastRequest::Config;
    noteRequest(link::readAnswerLength(link::kConfigBlock));
    emit started();
    return {};
}

bool Sampler::start()
{
    if (m_running)
        return true;
    if (!m_line.isOpen())
        return false;
    m_scheduled = true;
    m_running = true;
    m_schedule = PollSchedule(m_schedule.addresses(), m_scheduleSettings);
    for (Module& m : m_modules) {
        // Each run reads the configuration and the limits first and counts from zero; the
        // mirrors and the commands waiting stay.
        m.state.cycle.pollState = PollConfig;
        m.state.cycle.limits = ModuleLimits{};
        m.tx = m.rx = m.timeouts = 0;
    }
    m_monotonic.start();
    emit started();
    serveNext();
    return true;
}

void Sampler::requestStop()
{
    if (m_scheduled)
        stop();
    else
        m_stopRequested = true;
}

void Sampler::stop()
{
    if (!m_scheduled) {
        abandon();
        return;
    }
    const bool was = m_running;
    m_running = false;
    m_turnDue.stop();
    if (m_inFlight) {
        m_line.cancel(this);
        m_inFlight = false;
    }
    if (was)
        emit stopped();
}

void Sampler::stopNow()
{
    if (m_scheduled) {
        stop();
        m_line.close();
        return;
    }
    if (!m_running && !m_tickWaiting)
        return;
    shutDown();
    emit stopped();
}

void Sampler::abandon()
{
    if (m_scheduled) {
        m_running = false;
        m_turnDue.stop();
        if (m_inFlight) {
            m_line.cancel(this);
            m_inFlight = false;
        }
        return;
    }
    if (m_tickWaiting)
        m_line.cancelRead();
    clearRhythm();
}

// ---- One module's rhythm ----

void Sampler::clearRhythm()
{
    m_running = false;
    m_timer.stop();
    m_tickWaiting = false;
    m_earlyRead = false;
    m_tickDue = false;
    m_frameOut = false;
    m_answerTaken = false;
    m_answerDue.stop();
}

void Sampler::shutDown()
{
    m_stopRequested = false;
    clearRhythm();
    m_line.close(); // also drops a read still under way
}

void Sampler::tick()
{
    if (!m_running || m_scheduled)
        return;
    if (m_tickWaiting) {
        // Ticks never overlap: one that falls due now runs once when the answer is in.
        m_tickDue = true;
        return;
    }
    if (m_stopRequested) {
        shutDown();
        wrapCounters();
        emit stopped();
        return;
    }
    if (m_answerTaken) {
        // The answer was shown when it was complete; this tick only asks again.
        m_answerTaken = false;
        sendNextFrame();
        wrapCounters();
        emit requestSent();
        return;
    }
    // Nothing came before the tick: the tick reads, as the answer may still be on its way.
    m_earlyRead = false;
    startRead();
}

void Sampler::noteRequest(int answerBytes)
{
    m_frameOut = true;
    m_answerBytes = answerBytes;
    m_answerDue.stop();
}

void Sampler::onInputArrived()
{
    // Only the answer to our own request, and only while no read (ours or another asker's) runs.
    if (m_scheduled || !m_running || m_tickWaiting || !m_frameOut || m_answerDue.isActive() || m_line.readPending()
        || m_line.exchangeRunning())
        return;
    // The read starts when the answer's last byte can be in: it then takes the answer whole
    // rather than byte batch by byte batch while it arrives. An answer late or cut short is still
    // read to its end, by the port's own rules.
    const double restMs = link::wireTimeMs(std::max(0, m_answerBytes - 1), m_line.baud(), m_line.parity() != link::Parity::None);
    m_answerDue.start(static_cast<int>(std::ceil(restMs)));
}

void Sampler::startEarlyRead()
{
    if (m_scheduled || !m_running || m_tickWaiting || !m_frameOut || m_line.readPending() || m_line.exchangeRunning())
        return;
    m_earlyRead = true;
    startRead();
}

void Sampler::startRead()
{
    m_answerDue.stop();
    m_tickWaiting = true;
    QPointer<Sampler> self(this);
    link::AnswerRule rule;
    rule.address = m_modules.front().state.cycle.address;
    rule.accept = link::Acceptance::PollAnswer;
    m_line.read(rule, [self](const link::LineAnswer& answer) {
        if (self)
            self->finishRead(answer);
    });
}

void Sampler::wrapCounters()
{
    link::TrafficCounters& c = m_line.counters();
    wrapTrafficCounters(c.tx, c.rx, c.timeouts);
}

void Sampler::stampLineCounters(Sample& sample) const
{
    const link::TrafficCounters& c = m_line.counters();
    sample.txCount = c.tx;
    sample.rxCount = c.rx;
    sample.timeoutCount = c.timeouts;
}

void Sampler::finishRead(const link::LineAnswer& answer)
{
    if (!m_tickWaiting)
        return;
    m_tickWaiting = false;
    m_frameOut = false;
    const bool early = std::exchange(m_earlyRead, false);
    Module& m = m_modules.front();
    Sample sample = takeAnswer(m, answer);
    // A tick's read sends the next frame at once, as always. An answer taken before its tick
    // leaves the next frame to that tick; when the tick fell due while the answer came in, the
    // tick is now (a stop it honours after the answer is shown).
    bool stopHere = false;
    if (!early) {
        sendNextFrame();
    } else if (m_tickDue) {
        m_tickDue = false;
        if (m_stopRequested)
            stopHere = true;
        else
            sendNextFrame();
    } else {
        m_answerTaken = true;
    }
    wrapCounters();
    stampLineCounters(sample);
    m.last = sample;
    QPointer<Sampler> self(this);
    emit sampled(m.last);
    if (!self)
        return;
    if (stopHere && m_running) {
        shutDown();
        wrapCounters();
        emit stopped();
        return;
    }
    if (m_tickDue && m_running) {
        m_tickDue = false;
        tick();
    }
}

void Sampler::sendNextFrame()
{
    int answerBytes = 0;
    const link::Exchange e = nextExchange(m_modules.front(), answerBytes);
    m_line.send(e.request);
    noteRequest(answerBytes);
}

// ---- Several modules' schedule ----

void Sampler::serveNext()
{
    if (!m_running || m_inFlight)
        return;
    const auto turn = m_schedule.next();
    if (!turn)
        return;
    const qint64 wait = turn->dueMs - nowMs();
    if (wait > 0) {
        m_turnDue.start(static_cast<int>(wait));
        return;
    }
    serve(*turn);
}

void Sampler::serve(const PollSchedule::Turn& turn)
{
    const int index = turn.index;
    Module& m = m_modules[static_cast<std::size_t>(index)];
    const uint8_t address = m.state.cycle.address;
    int answerBytes = 0;
    link::Exchange exchange = nextExchange(m, answerBytes);
    // Every answer of the cycle is read as the single module's is, commands' echoes included.
    exchange.rule.maxBytes = static_cast<int>(link::kPollReadBytes);
    exchange.rule.address = address;
    exchange.rule.accept = link::Acceptance::PollAnswer;
    if (turn.probe)
        exchange.rule.totalMs = probeTimeoutMs(answerBytes, m_line.baud(), m_line.parity() != link::Parity::None);
    exchange.owner = this;
    exchange.done = [this, index](const link::LineAnswer& answer) { answered(index, answer); };
    m_inFlight = true;
    ++m.tx;
    m_schedule.started(index, nowMs());
    m_line.submit(std::move(exchange));
}

void Sampler::answered(int index, const link::LineAnswer& answer)
{
    m_inFlight = false;
    Module& m = m_modules[static_cast<std::size_t>(index)];
    const ModuleLineState before = m_schedule.state(index);
    Sample sample = takeAnswer(m, answer);
    if (answer.tally == link::Tally::Received)
        ++m.rx;
    else if (answer.tally == link::Tally::TimedOut)
        ++m.timeouts;
    wrapTrafficCounters(m.tx, m.rx, m.timeouts);
    sample.txCount = m.tx;
    sample.rxCount = m.rx;
    sample.timeoutCount = m.timeouts;
    m.last = sample;
    m_schedule.finished(index, answer.tally != link::Tally::TimedOut, nowMs());
    QPointer<Sampler> self(this);
    emit sampled(m.last);
    if (!self)
        return;
    if (m_schedule.state(index) != before)
        emit moduleStateChanged(m.state.cycle.address);
    serveNext();
}

} // namespace velt::monitor
