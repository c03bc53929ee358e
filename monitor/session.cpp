#include "monitor/session.h"

#include "link/answers.h"
#include "link/linkstate.h"
#include "link/registers.h"
#include "monitor/dailyfiles.h"

#include <QDateTime>

#include <algorithm>
#include <array>

namespace velt::monitor {

namespace {

// Three time-outs in a row make a module silent until its next good answer. A rejected answer
// breaks the count (something answered) but a silence already said stays until a good one.
void countSilence(SampleOutcome outcome, int& silentTicks, bool& silent)
{
    switch (outcome) {
    case SampleOutcome::Decoded:
        silentTicks = 0;
        silent = false;
        break;
    case SampleOutcome::Timeout:
        if (++silentTicks >= Session::kSilentTicksReported)
            silent = true;
        break;
    case SampleOutcome::Rejected:
        silentTicks = 0;
        break;
    }
}

} // namespace

namespace {
SessionOptions windowOptions(std::size_t frameLogCapacity)
{
    SessionOptions options;
    options.frameLogCapacity = frameLogCapacity;
    return options;
}
} // namespace

Session::Session(link::Line& line, std::size_t frameLogCapacity, QObject* parent)
    : Session(line, windowOptions(frameLogCapacity), parent)
{
}

Session::Session(link::Line& line, const SessionOptions& options, QObject* parent)
    : QObject(parent)
    , m_line(line)
    , m_options(options)
    , m_sampler(line)
    , m_singleRecord(std::make_unique<ModuleRecord>())
    , m_frameLog(std::make_unique<link::FrameLog>(options.frameLogCapacity))
{
    // The module starts from the values the window shows before its configuration is read.
    if (m_options.mainWindowDefaults)
        storeMainWindowDefaults(m_sampler.module().mirrors());
    connect(&m_sampler, &Sampler::sampled, this, &Session::take);
    connect(&m_sampler, &Sampler::requestSent, this, &Session::requestSent);
    connect(&m_sampler, &Sampler::started, this, &Session::started);
    connect(&m_sampler, &Sampler::stopped, this, &Session::onStopped);
    connect(&m_sampler, &Sampler::moduleStateChanged, this, &Session::moduleChanged);
    // The frames are kept from the first one: a traffic monitor opened later shows them.
    if (m_options.frameLogCapacity > 0) {
        m_frameObserver = m_line.addFrameObserver([this](const link::FrameEvent& e) {
            if (m_frameSink)
                m_frameSink(e);
            else
                m_frameLog->append(e);
        });
    }
    connect(&m_recorder, &Recorder::rowsWrittenChanged, this, &Session::recordingRowsChanged);
    connect(&m_recorder, &Recorder::failed, this, &Session::recordingFailed);
    connect(&m_moduleRecorders, &ModuleRecorders::rowsWrittenChanged, this, &Session::recordingRowsChanged);
    connect(&m_moduleRecorders, &ModuleRecorders::failed, this, &Session::recordingFailed);
    // A device that comes back may have been another module, or this one reset: what the window
    // shows of its configuration is read again.
    if (m_options.rereadWhenDeviceReturns) {
        connect(&link::LinkState::instance(), &link::LinkState::changed, this, [this](bool present) {
            if (present)
                rereadConfiguration();
        });
    }
}

Session::~Session()
{
    // Rows still queued are written before the files close; an exchange under way is dropped.
    m_sampler.abandon();
    m_moduleRecorders.stop();
    m_recorder.stop();
    m_daily.reset();
    if (m_frameObserver >= 0)
        m_line.removeFrameObserver(m_frameObserver);
}

// ---- The modules ----

void Session::setSeveralModules(const std::vector<uint8_t>& addresses)
{
    if (addresses.empty())
        return;
    m_several = true;
    m_addresses = addresses;
    for (uint8_t a : addresses)
        module(a);
    if (!m_sampler.isRunning()) {
        std::vector<uint8_t> fresh;
        for (uint8_t a : addresses)
            if (!m_sampler.module(a))
                fresh.push_back(a);
        m_sampler.setAddresses(addresses);
        // A module seen for the first time starts from the values the window shows before its
        // configuration is read, as the one module does.
        for (uint8_t a : fresh)
            if (ModuleState* state = m_sampler.module(a); state && m_options.mainWindowDefaults)
                storeMainWindowDefaults(state->mirrors());
    }
}

std::vector<uint8_t> Session::addresses() const
{
    return m_several ? m_addresses : std::vector<uint8_t>{m_single};
}

void Session::setSingleAddress(uint8_t address)
{
    if (m_several)
        return;
    m_single = address;
    // The one module keeps its state whatever its address; a one-shot read asks it at this one.
    if (!m_sampler.isRunning())
        m_sampler.setAddresses({address});
}

ModuleRecord& Session::module(uint8_t address)
{
    if (!m_several)
        return *m_singleRecord;
    std::unique_ptr<ModuleRecord>& record = m_modules[address];
    if (!record)
        record = std::make_unique<ModuleRecord>();
    return *record;
}

const ModuleRecord* Session::findModule(uint8_t address) const
{
    if (!m_several)
        return address == m_single ? m_singleRecord.get() : nullptr;
    const auto it = m_modules.find(address);
    return it == m_modules.end() ? nullptr : it->second.get();
}

TrendRecord* Session::trendRecord(uint8_t address)
{
    if (!m_several)
        return address == m_single ? &m_singleRecord->trend : nullptr;
    const auto it = m_modules.find(address);
    return it == m_modules.end() ? nullptr : &it->second->trend;
}

ModuleState& Session::moduleState(uint8_t address)
{
    if (ModuleState* state = m_sampler.module(address))
        return *state;
    // One module: its state goes with it whatever its address (the sampler keeps one).
    return m_sampler.module();
}

void Session::setChannelWarnings(uint8_t address, const std::array<int16_t, link::kTempChannels>& tenths)
{
    ModuleRecord& record = module(address);
    record.trend.channelWarnings = tenths;
    record.tracker.setChannelWarnings(tenths);
}

// ---- Sampling ----

StartResult Session::start(const EngineSettings& settings)
{
    if (m_sampler.isRunning())
        return {StartError::AlreadyRunning, QStringLiteral("sampling is already running")};
    if (!m_several)
        m_single = static_cast<uint8_t>(settings.address);
    resetRecords();
    return m_sampler.start(settings);
}

bool Session::start()
{
    if (!m_several || m_sampler.isRunning() || !m_line.isOpen())
        return false;
    resetRecords();
    return m_sampler.start();
}

void Session::resetRecords()
{
    if (m_several) {
        m_sampler.setAddresses(m_addresses);
        // A recording follows the modules sampled: files for modules added since it started.
        if (m_moduleRecorders.isRecording() && m_moduleRecorders.addresses() != m_addresses) {
            const QString path = m_moduleRecorders.path();
            m_moduleRecorders.stop();
            QString error;
            if (!m_moduleRecorders.start(path, m_addresses, Recorder::Mode::Append, &error))
                emit recordingFailed(error);
        }
    }
    for (uint8_t a : addresses()) {
        ModuleRecord& record = module(a);
        record.silentTicks = 0;
        record.silent = false;
        record.readThisRun = false;
        record.tx = record.rx = record.timeouts = 0;
        record.rejected = 0;
        record.tracker.reset();
        record.silentSinceMs = -1;
    }
}

void Session::stop()
{
    if (m_several) {
        m_sampler.stopNow();
        m_line.cancel(this);
        return;
    }
    m_sampler.requestStop();
}

bool Session::isSampling() const
{
    if (m_several)
        return m_sampler.isRunning();
    return m_sampler.isRunning() || m_sampler.tickWaiting();
}

void Session::setOutputCommand(uint8_t address, uint32_t command)
{
    if (m_several)
        m_sampler.setOutputCommand(address, command);
    else
        m_sampler.setOutputCommand(command);
}

void Session::requestZeroCalibration(uint8_t address)
{
    if (m_several)
        m_sampler.requestZeroCalibration(address);
    else
        m_sampler.requestZeroCalibration();
}

void Session::shutDown()
{
    // Closing sends nothing; a read still under way is dropped, and the port is released when
    // the program ends. The recording's last rows are written and its files closed now.
    m_sampler.abandon();
    if (m_several)
        m_sampler.stop();
    m_line.cancel(this);
    stopRecording();
}

bool Session::restartCycle(uint8_t address)
{
    if (!m_several)
        setSingleAddress(address);
    return m_sampler.restartCycle(address);
}

bool Session::exchangeNow(uint8_t address)
{
    return m_sampler.exchangeNow(address);
}

void Session::onStopped()
{
    // A stop ends what stood: velt no longer watches it. Said in the alarm log and on the desktop
    // ("采样停止"), not in the files, which hold what the module said; a restart raises what
    // stands again.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<AlarmTransition> ended;
    for (uint8_t a : addresses()) {
        ModuleRecord& record = module(a);
        for (const AlarmTransition& t : record.tracker.endAll(now, a, ClearCause::SamplingStopped))
            ended.push_back(t);
        if (record.silentSinceMs >= 0) {
            AlarmTransition t{now, a, kModuleChannel, AlarmKind::NoAnswer, AlarmEvent::Cleared, std::nullopt, std::nullopt,
                              now - record.silentSinceMs};
            t.cause = ClearCause::SamplingStopped;
            ended.push_back(t);
            record.silentSinceMs = -1;
        }
    }
    // What stood is unknown from here on: the trend's alarm periods end at each module's last
    // sample.
    for (uint8_t a : addresses()) {
        TrendRecord& trend = module(a).trend;
        trend.alarms.endAll(trend.history.lastTimeMs());
    }
    emit stopped();
    if (!ended.empty())
        emit alarmTransitions(ended);
}

int Session::standingAlarms() const
{
    if (!isSampling())
        return 0;
    int count = 0;
    for (uint8_t a : addresses()) {
        const ModuleRecord* record = findModule(a);
        if (!record)
            continue;
        if (record->tracker.known())
            count += static_cast<int>(record->tracker.active().size());
        if (record->silentSinceMs >= 0)
            ++count;
    }
    return count;
}

bool Session::alarmsUnknown() const
{
    for (uint8_t a : addresses())
        if (const ModuleRecord* record = findModule(a); record && !record->tracker.known())
            return true;
    return false;
}

void Session::take(const Sample& sample)
{
    ModuleRecord& record = module(sample.address);
    if (sample.blanksValues) {
        record.live.hasLive = false;
        record.readingTimeMs = -1;
    }
    const bool wasSilent = record.silent;
    countSilence(sample.outcome, record.silentTicks, record.silent);
    if (sample.outcome == SampleOutcome::Rejected)
        ++record.rejected;
    if (sample.outcome != SampleOutcome::Timeout)
        record.lastException = sample.outcome == SampleOutcome::Rejected ? sample.exceptionCode : -1;
    if (sample.outcome == SampleOutcome::Decoded) {
        record.lastAnswerMs = sample.timeMs;
        if (sample.kind != SampleKind::CommandEcho)
            record.limits = sample.limits;
        if (sample.kind == SampleKind::Live && sample.hasLive) {
            record.live = sample;
            record.readingTimeMs = sample.timeMs;
            record.readThisRun = true;
        }
    }
    record.tx = sample.txCount;
    record.rx = sample.rxCount;
    record.timeouts = sample.timeoutCount;

    std::vector<AlarmTransition> transitions;
    if (!wasSilent && record.silent) {
        // A module that stopped answering is an alarm of its own; what its channels showed is no
        // longer known, so it ends there and is raised again if it still stands when it answers.
        transitions = record.tracker.endAll(sample.timeMs, sample.address, ClearCause::ModuleSilent);
        transitions.push_back({sample.timeMs, sample.address, kModuleChannel, AlarmKind::NoAnswer, AlarmEvent::Raised,
                               std::nullopt, std::nullopt, -1});
        record.silentSinceMs = sample.timeMs;
    } else if (wasSilent && !record.silent && record.silentSinceMs >= 0) {
        transitions.push_back({sample.timeMs, sample.address, kModuleChannel, AlarmKind::NoAnswer, AlarmEvent::Cleared,
                               std::nullopt, std::nullopt, sample.timeMs - record.silentSinceMs});
        record.silentSinceMs = -1;
    }
    for (const AlarmTransition& t : record.tracker.update(sample))
        transitions.push_back(t);
    if (m_options.keepTrends && (!m_trendSink || !m_trendSink(sample)))
        record.trend.add(sample);
    if (m_several)
        m_moduleRecorders.record(sample);
    else
        m_recorder.record(sample);
    if (m_daily)
        m_daily->record(sample);
    if (!transitions.empty()) {
        if (m_options.keepTrends)
            record.trend.alarms.take(transitions);
        if (m_several)
            m_moduleRecorders.recordTransitions(transitions);
        else
            m_recorder.recordTransitions(transitions);
        if (m_daily)
            m_daily->recordTransitions(transitions);
    }
    if (m_several && m_options.askModelText && !record.modelAsked && sample.outcome == SampleOutcome::Decoded)
        askModelText(sample.address);
    emit sampled(sample);
    if (!transitions.empty())
        emit alarmTransitions(transitions);
}

void Session::askModelText(uint8_t address)
{
    // The model text (registers 22..28), once per module, through the line's queue between
    // the sampler's exchanges.
    module(address).modelAsked = true;
    const link::ReadBlock block{link::reg::ModelTextFirst, link::reg::ModelTextLast - link::reg::ModelTextFirst + 1};
    link::Exchange exchange = link::Exchange::readBlock(address, block);
    exchange.rule.address = address;
    exchange.owner = this;
    exchange.done = [this, address, block](const link::LineAnswer& answer) {
        const auto bytes = std::span(reinterpret_cast<const uint8_t*>(answer.bytes.constData()), static_cast<std::size_t>(answer.bytes.size()));
        if (answer.bytes.isEmpty() || link::checkReadAnswer(bytes, address) != link::AnswerStatus::Ok
            || bytes.size() < static_cast<std::size_t>(3 + block.byteCount())) {
            module(address).modelAsked = false; // asked again after the next good answer
            return;
        }
        std::array<uint16_t, 7> registers{};
        for (uint16_t r = 0; r < registers.size(); ++r)
            registers[r] = link::blockRegister(bytes, block, static_cast<uint16_t>(link::reg::ModelTextFirst + r));
        module(address).model = QString::fromStdString(link::modelText(std::span<const uint16_t, 7>(registers)));
        emit moduleChanged(address);
    };
    m_line.submit(std::move(exchange));
}

// ---- Recording ----

bool Session::startRecording(const QString& path, Recorder::Mode mode, QString* error)
{
    if (m_several) {
        // One file per module: NAME-<address>.csv beside the chosen NAME.csv.
        return m_moduleRecorders.start(path, m_addresses, mode, error);
    }
    return m_recorder.start(path, mode, error);
}

bool Session::startDailyRecording(const QString& folder, QString* error)
{
    return startDailyRecording(std::make_unique<DailyRecorders>(folder, 0), error);
}

bool Session::startDailyRecording(std::unique_ptr<DailyRecorders> daily, QString* error)
{
    if (!daily->start(error))
        return false;
    // A failing file is said until it takes rows again; sampling goes on.
    connect(daily.get(), &DailyRecorders::failed, this, &Session::recordingFailed);
    connect(daily.get(), &DailyRecorders::resumed, this, &Session::recordingResumed);
    connect(daily.get(), &DailyRecorders::rowsWrittenChanged, this, &Session::recordingRowsChanged);
    m_daily = std::move(daily);
    return true;
}

qint64 Session::stopRecording()
{
    m_moduleRecorders.stop();
    m_recorder.stop();
    qint64 rows = 0;
    if (m_daily) {
        m_daily->stop(); // the queued rows are written first
        rows = m_daily->rowsWritten();
        m_daily.reset();
    }
    return rows;
}

bool Session::isRecording() const
{
    return m_recorder.isRecording() || m_moduleRecorders.isRecording() || m_daily;
}

} // namespace velt::monitor
