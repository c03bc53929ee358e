#include "monitor/engine.h"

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
} // namespace

SamplingEngine::SamplingEngine(link::Line& line, QObject* parent)
    : QObject(parent)
    , m_line(line)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kSamplingPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &SamplingEngine::tick);
    connect(&m_line, &link::Line::inputArrived, this, &SamplingEngine::onInputArrived);
    m_answerDue.setSingleShot(true);
    m_answerDue.setTimerType(Qt::PreciseTimer);
    connect(&m_answerDue, &QTimer::timeout, this, &SamplingEngine::startEarlyRead);
}

SamplingEngine::~SamplingEngine()
{
    // The read's completion must not reach an engine that is gone.
    if (m_tickWaiting)
        m_line.cancelRead();
}

StartResult SamplingEngine::start(const EngineSettings& settings)
{
    if (m_running)
        return {StartError::AlreadyRunning, QStringLiteral("sampling is already running")};
    if (settings.address < 1 || settings.address > kAddressCount || settings.baud <= 0 || settings.portPosition < 0)
        return {StartError::BadSettings, QStringLiteral("bad port settings: port position %1, %2 baud, address %3")
                                             .arg(settings.portPosition)
                                             .arg(settings.baud)
                                             .arg(settings.address)};
    if (!m_line.open(settings.portPosition, settings.baud, settings.parityPosition))
        return {StartError::PortOpenFailed, QStringLiteral("cannot open %1 (%2)")
                                                .arg(link::portName(settings.portPosition), link::deviceForPort(settings.portPosition + 1))};
    m_module.cycle.address = static_cast<uint8_t>(settings.address);
    m_module.cycle.limits = ModuleLimits{};
    m_stopRequested = false;
    m_module.cycle.pollState = PollConfig;
    m_tickDue = false;
    m_earlyRead = false;
    m_answerTaken = false;
    m_running = true;
    if (!m_manualTicks)
        m_timer.start();
    // The configuration request goes out now, not at the first tick.
    m_line.sendReadRequest(m_module.cycle.address, link::kConfigBlock);
    m_module.cycle.lastRequest = LastRequest::Config;
    noteRequest(link::kConfigBlock.byteCount() + 5);
    emit started();
    return {};
}

void SamplingEngine::requestStop() { m_stopRequested = true; }

void SamplingEngine::shutDown()
{
    m_stopRequested = false;
    m_tickWaiting = false;
    m_earlyRead = false;
    m_tickDue = false;
    m_frameOut = false;
    m_answerTaken = false;
    m_answerDue.stop();
    m_line.close(); // also drops a read still under way
    m_running = false;
    m_timer.stop();
}

void SamplingEngine::stopNow()
{
    if (!m_running && !m_tickWaiting)
        return;
    shutDown();
    emit stopped();
}

void SamplingEngine::abandon()
{
    m_running = false;
    m_timer.stop();
    if (m_tickWaiting) {
        m_line.cancelRead();
        m_tickWaiting = false;
    }
    m_earlyRead = false;
    m_tickDue = false;
    m_frameOut = false;
    m_answerTaken = false;
    m_answerDue.stop();
}

void SamplingEngine::tick()
{
    if (!m_running)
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

void SamplingEngine::noteRequest(int answerBytes)
{
    m_frameOut = true;
    m_answerBytes = answerBytes;
    m_answerDue.stop();
}

void SamplingEngine::onInputArrived()
{
    // Only the answer to our own request, and only while no read (ours or another asker's) runs.
    if (!m_running || m_tickWaiting || !m_frameOut || m_answerDue.isActive() || m_line.readPending()
        || m_line.exchangeRunning())
        return;
    // The read starts when the answer's last byte can be in: it then takes the answer whole
    // rather than byte batch by byte batch while it arrives. An answer late or cut short is still
    // read to its end, by the port's own rules.
    const double restMs = link::wireTimeMs(std::max(0, m_answerBytes - 1), m_line.baud(), m_line.parity() != link::Parity::None);
    m_answerDue.start(static_cast<int>(std::ceil(restMs)));
}

void SamplingEngine::startEarlyRead()
{
    if (!m_running || m_tickWaiting || !m_frameOut || m_line.readPending() || m_line.exchangeRunning())
        return;
    m_earlyRead = true;
    startRead();
}

void SamplingEngine::startRead()
{
    m_answerDue.stop();
    m_tickWaiting = true;
    QPointer<SamplingEngine> self(this);
    link::AnswerRule rule;
    rule.address = m_module.cycle.address;
    rule.accept = link::Acceptance::PollAnswer;
    m_line.read(rule, [self](const link::LineAnswer& answer) {
        if (self)
            self->finishRead(answer.bytes);
    });
}

void SamplingEngine::wrapCounters()
{
    link::TrafficCounters& c = m_line.counters();
    wrapTrafficCounters(c.tx, c.rx, c.timeouts);
}

void SamplingEngine::finishRead(const QByteArray& bytes)
{
    if (!m_tickWaiting)
        return;
    m_tickWaiting = false;
    m_frameOut = false;
    const bool early = std::exchange(m_earlyRead, false);
    // The mirrors are the module's, which the settings window may have changed between runs.
    Sample sample = handleAnswer(m_module.cycle, std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                            static_cast<std::size_t>(bytes.size())));
    sample.timeMs = m_clock();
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
    const link::TrafficCounters& c = m_line.counters();
    sample.txCount = c.tx;
    sample.rxCount = c.rx;
    sample.timeoutCount = c.timeouts;
    m_lastSample = sample;
    QPointer<SamplingEngine> self(this);
    emit sampled(m_lastSample);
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

void SamplingEngine::sendNextFrame()
{
    const uint8_t address = m_module.cycle.address;
    if (const auto command = nextCycleCommand(m_module.pendingOutputCommand, m_module.zeroCalibrationPending)) {
        m_module.pendingOutputCommand = 0;
        m_module.zeroCalibrationPending = false;
        if (command->zeroCalibration)
            m_line.sendWriteRegister(address, link::reg::ZeroCalibration, link::kZeroCalibrationValue);
        else
            m_line.sendWriteCoil(address, command->coil, command->on);
        m_module.cycle.lastRequest = LastRequest::Command;
        noteRequest(static_cast<int>(link::kFrameLength));
        return;
    }
    const link::ReadBlock block = nextCycleRead(m_module.cycle);
    m_line.sendReadRequest(address, block);
    noteRequest(block.byteCount() + 5);
}

} // namespace velt::monitor
