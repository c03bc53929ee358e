#include "cli/samplejobs.h"

#include "cli/format.h"
#include "link/lineoptions.h"
#include "link/serialport.h"
#include "monitor/csvformat.h"

#include <QPointer>

#include <algorithm>

namespace velt::cli {

namespace {

// Configuration, limits, live values; a few more when an echo left on the line comes first.
constexpr int kReadExchangeLimit = 6;

monitor::EngineSettings engineSettings(const Options& options)
{
    // velt-cli always opens COM1, mapped to the device the options name.
    link::setPortMapping(1, options.device);
    return monitor::EngineSettings{0, options.baud, options.parityPosition, options.address};
}

// How long the sampler's last request and its answer can take on the wire, with room for the
// module to turn round.
int drainMs(int baud, int parityPosition)
{
    return static_cast<int>(link::wireTimeMs(static_cast<int>(link::kFrameLength + link::kPollReadBytes), std::max(baud, 1),
                                             parityPosition != link::kParityNone))
        + 150;
}

QString addressColumn(int address) { return QStringLiteral("%1").arg(address, -7); }

} // namespace

bool isReportedSample(const monitor::Sample& sample)
{
    return sample.kind == monitor::SampleKind::Live || sample.outcome != monitor::SampleOutcome::Decoded;
}

QString moduleTopicPrefix(const Options& options, int address)
{
    if (!options.topicPrefixGiven)
        return defaultTopicPrefix(options.device, address);
    return QStringLiteral("%1/%2").arg(options.topicPrefix).arg(address);
}

monitor::SessionOptions commandLineSession()
{
    monitor::SessionOptions options;
    options.frameLogCapacity = 0;
    options.keepTrends = false;
    options.askModelText = false;
    options.mainWindowDefaults = false;
    options.rereadWhenDeviceReturns = false;
    return options;
}

// ---- read ----

ReadJob::ReadJob(link::Line& line, const Options& options, Output output)
    : Job(line, options, output)
    , m_session(line, commandLineSession())
{
    connect(&m_session, &monitor::Session::sampled, this, &ReadJob::onSample);
}

void ReadJob::start()
{
    link::setPortMapping(1, m_options.device);
    if (!m_line.open(0, m_options.baud, m_options.parityPosition)) {
        failPortOpen();
        return;
    }
    if (several()) {
        std::vector<uint8_t> addresses;
        for (int a : m_options.addresses)
            addresses.push_back(static_cast<uint8_t>(a));
        m_session.setSeveralModules(addresses);
    }
    readModule(0);
}

void ReadJob::cancelExchanges()
{
    Job::cancelExchanges();
    m_line.cancel(&m_session.sampler());
}

void ReadJob::readModule(std::size_t index)
{
    m_index = index;
    m_address = static_cast<uint8_t>(several() ? m_options.addresses.at(index) : m_options.address);
    m_session.restartCycle(m_address);
    m_exchanges = 0;
    sendNext();
}

void ReadJob::sendNext()
{
    ++m_exchanges;
    m_session.exchangeNow(m_address);
}

void ReadJob::onSample(const monitor::Sample& sample)
{
    if (m_finished)
        return;
    const int address = m_address;
    if (sample.outcome == monitor::SampleOutcome::Timeout) {
        if (several())
            m_output.err << "velt-cli: no answer from module " << address << "\n";
        else
            m_output.err << "velt-cli: no answer from the module (" << lineText() << ")\n";
    } else if (sample.outcome == monitor::SampleOutcome::Rejected) {
        if (several())
            m_output.err << "velt-cli: the answer of module " << address << " failed the tests (" << link::answerStatusName(sample.reason);
        else
            m_output.err << "velt-cli: the module's answer failed the tests (" << link::answerStatusName(sample.reason);
        if (sample.reason == link::AnswerStatus::Exception)
            m_output.err << " " << sample.exceptionCode;
        m_output.err << ")\n";
    } else if (sample.hasLive) {
        ++m_answered;
        if (!several()) {
            if (writeOut(sampleTable(sample)))
                finish(kExitOk);
            return;
        }
        m_text += QStringLiteral("address %1\n").arg(address) + sampleTable(sample);
    } else if (m_exchanges < kReadExchangeLimit) {
        sendNext(); // configuration or limits: the live values come next
        return;
    }
    if (several() && m_index + 1 < m_options.addresses.size()) {
        readModule(m_index + 1);
        return;
    }
    // Several modules: every module's table, each under its address; exit 0 only when every
    // module answered (the silent ones were named on stderr).
    if (!m_text.isEmpty() && !writeOut(m_text))
        return;
    finish(m_answered == static_cast<int>(several() ? m_options.addresses.size() : 1) ? kExitOk : kExitNoAnswer);
}

// ---- monitor ----

MonitorJob::MonitorJob(link::Line& line, const Options& options, Output output)
    : Job(line, options, output)
    , m_session(line, commandLineSession())
{
    if (several()) {
        std::vector<uint8_t> addresses;
        for (int a : m_options.addresses)
            addresses.push_back(static_cast<uint8_t>(a));
        m_session.setSeveralModules(addresses);
    }
    connect(&m_session, &monitor::Session::sampled, this, &MonitorJob::onSample);
    connect(&m_session, &monitor::Session::alarmTransitions, this, &MonitorJob::onTransitions);
}

void MonitorJob::start()
{
    m_station = std::make_unique<Station>(m_line, m_session, m_options, m_output.err);
    if (!m_station->start()) {
        finish(kExitFailure);
        return;
    }
    if (!several()) {
        m_station->prepare([this] {
            if (!m_finished)
                startSampling();
        });
        return;
    }
    // Several modules: the line is opened once, before anything is printed, and the schedule
    // starts on it after the station's own reads.
    link::setPortMapping(1, m_options.device);
    if (!m_line.open(0, m_options.baud, m_options.parityPosition)) {
        failPortOpen();
        return;
    }
    if (!startMqtt())
        return;
    const QString text = header();
    if (!text.isEmpty() && !writeOut(text))
        return;
    m_station->prepare([this] {
        if (!m_finished)
            startSampling();
    });
}

void MonitorJob::hangup() { m_station->hangup(); }

bool MonitorJob::startMqtt()
{
    if (m_options.mqttHost.isEmpty())
        return true;
    for (int a : m_options.addresses) {
        MqttPublisher::Config config;
        config.host = m_options.mqttHost;
        config.port = m_options.mqttPort;
        config.topicPrefix = several() ? moduleTopicPrefix(m_options, a) : m_options.topicPrefix;
        auto publisher = std::make_unique<MqttPublisher>(config);
        QString error;
        if (!publisher->start(&error)) {
            m_output.err << "velt-cli: " << error << "\n";
            finish(kExitFailure);
            return false;
        }
        if (several())
            m_output.err << "velt-cli: module " << a << " publishes under " << config.topicPrefix << "\n";
        m_mqtt.emplace(a, std::move(publisher));
    }
    if (several())
        m_output.err.flush();
    else
        watchMqtt();
    return true;
}

void MonitorJob::watchMqtt()
{
    // The connection lives on libmosquitto's thread; its state is looked at from here.
    connect(&m_mqttWatch, &QTimer::timeout, this, [this] {
        const auto it = m_mqtt.find(m_options.address);
        const bool up = it != m_mqtt.end() && it->second->isConnected();
        const QString broker = QStringLiteral("%1:%2").arg(m_options.mqttHost).arg(m_options.mqttPort);
        if (up && !m_mqttUp)
            m_station->log().info(QStringLiteral("publishing to MQTT broker %1 under %2").arg(broker, m_options.topicPrefix));
        else if (!up && (m_mqttUp || !m_mqttToldDown))
            m_station->log().warning(QStringLiteral("MQTT broker %1 not reachable; polling goes on, reconnecting in the background").arg(broker));
        if (!up)
            m_mqttToldDown = true;
        m_mqttUp = up;
        m_output.err.flush();
    });
    m_mqttWatch.start(1000);
}

QString MonitorJob::header() const
{
    const QString address = several() ? QStringLiteral("address ") : QString();
    switch (m_options.format) {
    case OutputFormat::Table:
        return address + (m_options.alarmsOnly ? alarmTransitionTableHeader() : sampleTableHeader()) + QLatin1Char('\n');
    case OutputFormat::Csv: {
        // The alarm file's own columns, so a script's output opens beside a recording as its
        // alarms (they carry the address already); samples: the recorder's columns, after the
        // address when there are several modules.
        if (m_options.alarmsOnly)
            return monitor::csv::line(monitor::alarmCsvHeaderFields(true));
        QStringList fields = monitor::csv::headerFields();
        if (several())
            fields.prepend(QStringLiteral("address / 地址"));
        return monitor::csv::line(fields);
    }
    case OutputFormat::Json: break;
    }
    return {};
}

void MonitorJob::startSampling()
{
    if (several()) {
        m_session.start();
        return;
    }
    if (!startMqtt())
        return;
    // The job ticks the sampler itself, every --interval ms.
    m_session.sampler().setManualTicks(true);
    const monitor::StartResult started = m_session.start(engineSettings(m_options));
    if (!started.ok()) {
        failPortOpen();
        return;
    }
    const QString text = header();
    if (!text.isEmpty() && !writeMonitorOutput(text))
        return;
    connect(&m_ticks, &QTimer::timeout, &m_session.sampler(), &monitor::Sampler::tick);
    m_ticks.setTimerType(Qt::PreciseTimer);
    m_ticks.start(m_options.intervalMs);
}

void MonitorJob::interrupt()
{
    if (m_ending) {
        finish(kExitOk); // a second signal does not wait for the last answer
        return;
    }
    end(kExitOk);
}

bool MonitorJob::writeMonitorOutput(const QString& text)
{
    m_output.out << text;
    // Written at once: a pipe into another program sees each sample as it comes, and a write
    // that fails (a full disk, a reader that went away) ends the monitor now.
    if (stdoutWritten(m_output.out, m_output.err))
        return true;
    if (several()) {
        end(kExitFailure);
        return false;
    }
    m_mqttWatch.stop();
    m_ticks.stop();
    m_session.sampler().stopNow();
    m_mqtt.clear();
    finish(kExitFailure);
    return false;
}

void MonitorJob::end(int exitCode)
{
    if (m_ending) {
        // A failure met while ending (stdout gone) is the run's outcome.
        if (exitCode != kExitOk)
            m_exitCode = exitCode;
        return;
    }
    m_ending = true;
    m_exitCode = exitCode;
    m_station->stopping();
    m_mqttWatch.stop();
    m_ticks.stop();
    // Each publisher says "offline" and disconnects once the alarm events of the sample that
    // ended the run are out (the session tells them right after the sample).
    QTimer::singleShot(0, this, [this] { m_mqtt.clear(); });
    if (several()) {
        // The exchange under way is dropped with the port's input at close.
        m_session.sampler().stop();
        QTimer::singleShot(0, this, [this] { finish(m_exitCode); });
        return;
    }
    // The sampler has sent its next request already. Its answer is read here, so it does not
    // wait in the port for the next program on the line; when the module was silent at the last
    // tick only the wire time is waited.
    const bool running = m_session.sampler().isRunning();
    m_session.sampler().abandon();
    if (!running || !m_line.isOpen()) {
        finish(exitCode);
        return;
    }
    const int waitMs = m_lastAnswered ? drainMs(m_options.baud, m_options.parityPosition) : 1;
    QPointer<MonitorJob> self(this);
    link::AnswerRule rule;
    rule.address = static_cast<uint8_t>(m_options.address);
    rule.totalMs = waitMs;
    rule.accept = link::Acceptance::Uncounted; // a drain: the program ends, nobody reads the counters
    m_line.read(rule, [self, exitCode](const link::LineAnswer&) {
        if (self)
            self->finish(exitCode);
    });
}

QString MonitorJob::sampleText(const monitor::Sample& sample, bool reported) const
{
    if (m_options.alarmsOnly)
        return {};
    switch (m_options.format) {
    case OutputFormat::Csv: {
        // The recorder's rows: every exchange, as the file would have it.
        if (!several())
            return monitor::csv::row(sample);
        QStringList fields = monitor::csv::rowFields(sample);
        fields.prepend(QString::number(sample.address));
        return monitor::csv::line(fields);
    }
    case OutputFormat::Table:
        if (!reported)
            return {};
        return (several() ? addressColumn(sample.address) + QLatin1Char(' ') : QString()) + sampleTableLine(sample)
               + QLatin1Char('\n');
    case OutputFormat::Json:
        if (!reported)
            return {};
        return QString::fromUtf8(sampleJson(sample, sample.address)) + QLatin1Char('\n');
    }
    return {};
}

QString MonitorJob::transitionText(const monitor::AlarmTransition& t) const
{
    switch (m_options.format) {
    case OutputFormat::Table:
        return (several() ? addressColumn(t.address) + QLatin1Char(' ') : QString()) + alarmTransitionTableLine(t)
               + QLatin1Char('\n');
    case OutputFormat::Csv: return monitor::csv::line(monitor::alarmCsvFields(t, true));
    case OutputFormat::Json: return QString::fromUtf8(alarmTransitionJson(t)) + QLatin1Char('\n');
    }
    return {};
}

void MonitorJob::onSample(const monitor::Sample& sample)
{
    if (m_ending || m_finished)
        return;
    m_lastAnswered = sample.counted;
    m_station->sample(sample);
    const bool reported = isReportedSample(sample);
    const QString text = sampleText(sample, reported);
    if (!text.isEmpty() && !writeMonitorOutput(text))
        return;
    if (!reported)
        return;
    if (const auto it = m_mqtt.find(sample.address); it != m_mqtt.end())
        it->second->publishSample(sample, sample.address);
    // Every reported sample counts, so --count ends even when no module ever answers; only a
    // sample with a module's live values is a good one. Several modules count together.
    ++m_live;
    if (sample.hasLive)
        ++m_answered;
    if (m_options.count > 0 && m_live >= m_options.count)
        end(m_answered > 0 ? kExitOk : kExitNoAnswer);
}

void MonitorJob::onTransitions(const std::vector<monitor::AlarmTransition>& transitions)
{
    // The session tells the transitions of a sample right after the sample, also of the one that
    // ended the run. What ends because the monitor itself stops is no news of the modules: an
    // interrupted run prints nothing at its end.
    if (m_finished)
        return;
    QString text;
    for (const monitor::AlarmTransition& t : transitions) {
        if (t.cause == monitor::ClearCause::SamplingStopped)
            continue;
        if (m_options.alarmsOnly)
            text += transitionText(t);
        if (const auto it = m_mqtt.find(t.address); it != m_mqtt.end())
            it->second->publishAlarmTransition(t);
    }
    if (!text.isEmpty())
        writeMonitorOutput(text);
}

} // namespace velt::cli
