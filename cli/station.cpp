/*
 * Wraps a monitor session with the optional daily recording, the metrics server and the service
 * notifier. start() opens the recording and metrics and reports failures on the log; prepare()
 * then reads each module's input-mode register, one module after another, before calling its
 * continuation; sample() takes every sample, counts the line's totals, logs modules going silent
 * or coming back, sends READY once every listed module was seen and STATUS after that. snapshot()
 * builds the metrics from those totals, the per-module entries and the session's module records.
 */
#include "cli/station.h"

#include "link/answers.h"
#include "link/registers.h"
#include "link/serialport.h"
#include "monitor/dailyfiles.h"

#include <QPointer>

namespace velt::cli {

QString statusText(const StationStatus& status)
{
    // For example 3 modules with 1 silent and no record folder give "3 modules, 1 silent, not
    // recording"; 1 module drops the plural "s".
    QString text = QStringLiteral("%1 module%2, %3 silent")
                       .arg(status.modules)
                       .arg(status.modules == 1 ? QString() : QStringLiteral("s"))
                       .arg(status.silent);
    if (status.atStart && status.silent > 0)
        text += QStringLiteral(" (no answer at start)");
    if (status.recordDir.isEmpty())
        text += QStringLiteral(", not recording");
    else if (!status.recordFailure.isEmpty())
        text += QStringLiteral(", cannot record to %1: %2").arg(status.recordDir, status.recordFailure);
    else
        text += QStringLiteral(", recording to %1").arg(status.recordDir);
    if (!status.metrics.isEmpty())
        text += QStringLiteral(", metrics on %1").arg(status.metrics);
    return text;
}

Station::Station(link::Line& line, monitor::Session& session, const Options& options, QTextStream& err, QObject* parent)
    : QObject(parent)
    , m_line(line)
    , m_session(session)
    , m_options(options)
    , m_log(err)
{
    // Every listed address gets an entry up front, so the READY check in sample() waits for all of
    // them; a repeated address keeps a single entry.
    for (int address : options.addresses)
        m_modules.emplace(address, Module{});
}

Station::~Station() = default;

bool Station::start()
{
    if (!m_options.recordDir.isEmpty()) {
        auto files = std::make_unique<monitor::DailyRecorders>(m_options.recordDir, m_options.keepDays);
        // The handlers are connected while files still points at the recorders; after the move
        // into the session they are reached only through m_session.dailyRecorders().
        connect(files.get(), &monitor::DailyRecorders::failed, this, [this](const QString& message) {
            m_recordFailure = message;
            m_log.error(QStringLiteral("%1; sampling goes on, recording resumes when the file can be written").arg(message));
            m_notifier.status(statusText(status()));
        });
        connect(files.get(), &monitor::DailyRecorders::resumed, this, [this](const QString& path) {
            // The failure text is cleared only if the recorders no longer report failing, since
            // resumed does not by itself say that all is well.
            if (const monitor::DailyRecorders* files = m_session.dailyRecorders(); files && !files->failing())
                m_recordFailure.clear();
            m_log.info(QStringLiteral("recording again into %1").arg(path));
            m_notifier.status(statusText(status()));
        });
        connect(files.get(), &monitor::DailyRecorders::fileOpened, this,
                [this](const QString& path) { m_log.info(QStringLiteral("recording into %1").arg(path)); });
        connect(files.get(), &monitor::DailyRecorders::deleted, this, [this](const QStringList& paths) {
            for (const QString& path : paths)
                m_log.info(QStringLiteral("deleted %1 (older than %2 days)").arg(path).arg(m_options.keepDays));
        });
        QString error;
        if (!m_session.startDailyRecording(std::move(files), &error)) {
            m_log.error(QStringLiteral("cannot record: %1").arg(error));
            return false;
        }
    }
    if (!m_options.metrics.isEmpty()) {
        const auto where = parseListenAddress(m_options.metrics);
        // The server gets a callback to snapshot() rather than a copy of the state.
        m_metrics = std::make_unique<MetricsServer>([this] { return snapshot(); });
        QString error;
        // A --metrics value that does not parse and a failed listen both end start(); only a
        // failed listen has an error text of its own.
        if (!where || !m_metrics->listen(*where, &error)) {
            m_log.error(where ? error : QStringLiteral("--metrics %1: expected [ADDRESS:]PORT").arg(m_options.metrics));
            return false;
        }
        const QString host = where->host.toString();
        m_metricsAddress = QStringLiteral("%1:%2")
                               .arg(host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host)
                               .arg(m_metrics->port());
        m_log.info(QStringLiteral("serving metrics on http://%1/metrics").arg(m_metricsAddress));
    }
    return true;
}

void Station::prepare(std::function<void()> then)
{
    // Without metrics the input modes have no use, so the sampling starts at once.
    if (!m_metrics) {
        then();
        return;
    }
    // The one-module engine opens the line itself (again) when it starts; its paced requests
    // leave no room for a queued read beside them, so the modes are read before it.
    if (!m_line.isOpen()) {
        link::setPortMapping(1, m_options.device);
        if (!m_line.open(0, m_options.baud, m_options.parityPosition)) {
            then(); // the sampling says why the port does not open
            return;
        }
    }
    readInputModes(0, std::move(then));
}

namespace {
// Register 5 alone: bit n-1 set, analog channel n measures 0-10 V.
constexpr link::ReadBlock kInputModes{link::reg::AnalogInputMode, 1};
} // namespace

void Station::readInputModes(std::size_t index, std::function<void()> then)
{
    // Past the last address the chain ends and the continuation runs.
    if (index >= m_options.addresses.size()) {
        then();
        return;
    }
    const auto address = static_cast<uint8_t>(m_options.addresses[index]);
    link::Exchange exchange = link::Exchange::readBlock(address, kInputModes);
    exchange.rule.maxBytes = 5 + kInputModes.byteCount();
    exchange.owner = this;
    // The QPointer lets the callback notice a Station destroyed before the answer arrives; the
    // chain then stops without calling then.
    QPointer<Station> self(this);
    exchange.done = [self, index, address, then = std::move(then)](const link::LineAnswer& answer) mutable {
        if (!self)
            return;
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(answer.bytes.constData()),
                                             static_cast<std::size_t>(answer.bytes.size()));
        // A missing answer or one that does not fit the block leaves inputModes empty; the chain
        // goes on to the next module either way.
        if (answer.tally == link::Tally::Received && link::answerFitsBlock(bytes, kInputModes))
            self->m_modules[address].inputModes = link::blockRegister(bytes, kInputModes, link::reg::AnalogInputMode);
        else
            self->m_log.warning(QStringLiteral("module %1: input modes not read; its analog values stay out of the metrics").arg(address));
        // Each read is submitted from the previous answer's callback, so only one is ever queued,
        // and then runs after the last answer.
        self->readInputModes(index + 1, std::move(then));
    };
    m_line.submit(std::move(exchange));
}

bool Station::answering(int address) const
{
    const auto it = m_modules.find(address);
    const monitor::ModuleRecord* record = m_session.findModule(static_cast<uint8_t>(address));
    // Up takes three things: the address is listed, it was seen at least once, and the session's
    // record counts no silent ticks.
    return it != m_modules.end() && it->second.seen && record && record->silentTicks == 0;
}

void Station::sample(const monitor::Sample& sample)
{
    // Every sample counts as watchdog progress, a timeout too: the sampling is still running.
    m_notifier.alive();
    ++m_totals.requests;
    if (sample.counted)
        ++m_totals.answers;
    if (sample.outcome == monitor::SampleOutcome::Timeout)
        ++m_totals.timeouts;

    Module& module = m_modules[sample.address];
    // Anything but a timeout counts as up, so an answer that failed a test still means the module
    // answers.
    const bool up = sample.outcome != monitor::SampleOutcome::Timeout;
    if (!stationMode()) {
        // A plain monitor keeps stderr as it was: its samples say what happened.
    } else if (module.seen && up != module.toldUp) {
        if (up)
            m_log.info(QStringLiteral("module %1 answers again").arg(sample.address));
        else
            m_log.warning(QStringLiteral("module %1 does not answer").arg(sample.address));
    } else if (!module.seen && !up) {
        m_log.warning(QStringLiteral("module %1 does not answer").arg(sample.address));
    }
    module.seen = true;
    module.toldUp = up;
    if (sample.counted)
        module.lastAnswerMs = sample.timeMs;

    // Until every listed module was seen once, no READY and no STATUS go out.
    if (!m_ready) {
        for (const auto& [address, each] : m_modules)
            if (!each.seen)
                return;
        // Every module answered or timed out once: the service is up, and says which are silent.
        m_ready = true;
        StationStatus s = status();
        s.atStart = true;
        m_notifier.ready(statusText(s));
        if (stationMode())
            m_log.info(statusText(s));
        return;
    }
    // The notifier drops a status equal to the last one, so this sends only when the text changes.
    m_notifier.status(statusText(status()));
}

void Station::hangup()
{
    monitor::DailyRecorders* files = m_session.dailyRecorders();
    if (!files)
        return;
    m_log.info(QStringLiteral("SIGHUP: closing and reopening the files in %1").arg(m_options.recordDir));
    // The recorders close and reopen their files, so files moved away by log rotation get new ones
    // in their place.
    files->reopen();
}

void Station::stopping()
{
    m_notifier.stopping();
    m_session.stopRecording(); // the queued rows are written first
}

bool Station::stationMode() const
{
    // Without any of these, stderr stays as a plain monitor has it.
    return !m_options.recordDir.isEmpty() || m_metrics || m_notifier.active() || m_log.journal();
}

StationStatus Station::status() const
{
    StationStatus s;
    s.modules = static_cast<int>(m_modules.size());
    for (const auto& [address, module] : m_modules)
        if (module.seen && !answering(address))
            ++s.silent;
    s.recordDir = m_options.recordDir;
    s.recordFailure = m_recordFailure;
    s.metrics = m_metricsAddress;
    return s;
}

MetricsSnapshot Station::snapshot() const
{
    // The line's totals are copied with an empty module list, which the loop fills, one entry per
    // listed address.
    MetricsSnapshot s = m_totals;
    for (const auto& [address, module] : m_modules) {
        ModuleMetrics m;
        m.address = address;
        m.up = answering(address);
        m.lastAnswerMs = module.lastAnswerMs;
        m.inputModes = module.inputModes;
        // The module's values and alarms as its session record holds them.
        if (const monitor::ModuleRecord* record = m_session.findModule(static_cast<uint8_t>(address))) {
            m.rejected = record->rejected;
            // Live values and alarms are filled only when the record has them, so a module without
            // them keeps the defaults.
            if (record->live.hasLive)
                m.live = record->live;
            if (record->tracker.known())
                m.alarms = record->tracker.active();
        }
        s.modules.push_back(m);
    }
    return s;
}

} // namespace velt::cli
