#include "cli/samplejobs.h"

#include "monitor/csvformat.h"
#include "cli/format.h"
#include "link/lineoptions.h"
#include "link/serialport.h"

#include <QDateTime>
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

// How long the engine's last request and its answer can take on the wire, with room for the
// module to turn round.
int drainMs(int baud, int parityPosition)
{
    return static_cast<int>(link::wireTimeMs(static_cast<int>(link::kFrameLength + link::kPollReadBytes), std::max(baud, 1),
                                       parityPosition != link::kParityNone))
        + 150;
}

} // namespace

std::size_t answerLength(const link::ReadBlock& block)
{
    return 5u + block.byteCount(); // address, function, byte count, the registers, CRC
}

bool isReportedSample(const monitor::Sample& sample)
{
    return sample.kind == monitor::SampleKind::Live || sample.outcome != monitor::SampleOutcome::Decoded;
}

// ---- read ----

void ReadJob::start()
{
    link::setPortMapping(1, m_options.device);
    if (!m_line.open(0, m_options.baud, m_options.parityPosition)) {
        failPortOpen();
        return;
    }
    readModule(0);
}

void ReadJob::readModule(std::size_t index)
{
    m_index = index;
    m_state = monitor::PollCycleState{};
    m_state.address = static_cast<uint8_t>(several() ? m_options.addresses.at(index) : m_options.address);
    m_state.pollState = monitor::PollConfig;
    m_exchanges = 0;
    sendNext();
}

void ReadJob::sendNext()
{
    ++m_exchanges;
    const uint8_t address = m_state.address;
    const link::ReadBlock block = monitor::nextCycleRead(m_state);
    // The answer is read as soon as it is in, not at the next tick of a polling rhythm: a read of
    // exactly the answer's length ends with its last byte (anything else ends as every read does).
    link::Exchange exchange = link::Exchange::readBlock(address, block, link::Acceptance::PollAnswer);
    exchange.rule.maxBytes = static_cast<int>(answerLength(block));
    exchange.owner = this;
    exchange.done = [this](const link::LineAnswer& answer) { onAnswer(answer); };
    m_line.submit(std::move(exchange));
}

void ReadJob::onAnswer(const link::LineAnswer& answer)
{
    // The Line judged the answer once; the cycle takes its verdict.
    const QByteArray& bytes = answer.bytes;
    monitor::Sample sample = monitor::handleAnswer(m_state, std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                     static_cast<std::size_t>(bytes.size())), answer.verdict);
    sample.timeMs = QDateTime::currentMSecsSinceEpoch();
    sample.rxCount = m_line.counters().rx;
    sample.timeoutCount = m_line.counters().timeouts;
    const int address = m_state.address;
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

void MonitorJob::start()
{
    m_station = std::make_unique<Station>(m_line, m_options, m_output.err);
    if (!m_station->start()) {
        finish(kExitFailure);
        return;
    }
    m_station->prepare([this] {
        if (!m_finished)
            startSampling();
    });
}

void MonitorJob::hangup() { m_station->hangup(); }

void MonitorJob::startSampling()
{
    if (!m_options.mqttHost.isEmpty()) {
        MqttPublisher::Config config;
        config.host = m_options.mqttHost;
        config.port = m_options.mqttPort;
        config.topicPrefix = m_options.topicPrefix;
        m_mqtt = std::make_unique<MqttPublisher>(config);
        QString error;
        if (!m_mqtt->start(&error)) {
            m_output.err << "velt-cli: " << error << "\n";
            finish(kExitFailure);
            return;
        }
        // The connection lives on libmosquitto's thread; its state is looked at from here.
        connect(&m_mqttWatch, &QTimer::timeout, this, [this] {
            const bool up = m_mqtt && m_mqtt->isConnected();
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
    connect(&m_engine, &monitor::Sampler::sampled, this, &MonitorJob::onSample);
    m_engine.setManualTicks(true);
    const monitor::StartResult started = m_engine.start(engineSettings(m_options));
    if (!started.ok()) {
        failPortOpen();
        return;
    }
    QString header;
    switch (m_options.format) {
    case OutputFormat::Table:
        header = (m_options.alarmsOnly ? alarmTransitionTableHeader() : sampleTableHeader()) + QLatin1Char('\n');
        break;
    case OutputFormat::Csv:
        // The alarm file's own columns, so a script's output opens beside a recording as its alarms.
        header = m_options.alarmsOnly ? monitor::csv::line(monitor::alarmCsvHeaderFields(true)) : monitor::csv::header();
        break;
    case OutputFormat::Json: break;
    }
    if (!header.isEmpty() && !writeMonitorOutput(header))
        return;
    connect(&m_ticks, &QTimer::timeout, &m_engine, &monitor::Sampler::tick);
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
    m_mqttWatch.stop();
    m_ticks.stop();
    m_engine.stopNow();
    m_mqtt.reset();
    finish(kExitFailure);
    return false;
}

void MonitorJob::end(int exitCode)
{
    m_ending = true;
    m_station->stopping();
    m_mqttWatch.stop();
    m_ticks.stop();
    m_mqtt.reset(); // says "offline" and disconnects
    // The engine has sent its next request already. Its answer is read here, so it does not wait
    // in the port for the next program on the line; when the module was silent at the last tick
    // only the wire time is waited.
    const bool running = m_engine.isRunning();
    m_engine.abandon();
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

QString MonitorJob::alarmTransitionsText(const std::vector<monitor::AlarmTransition>& transitions) const
{
    QString text;
    for (const monitor::AlarmTransition& t : transitions) {
        switch (m_options.format) {
        case OutputFormat::Table: text += alarmTransitionTableLine(t) + QLatin1Char('\n'); break;
        case OutputFormat::Csv: text += monitor::csv::line(monitor::alarmCsvFields(t, true)); break;
        case OutputFormat::Json: text += QString::fromUtf8(alarmTransitionJson(t)) + QLatin1Char('\n'); break;
        }
    }
    return text;
}

void MonitorJob::onSample(const monitor::Sample& sample)
{
    if (m_ending || m_finished)
        return;
    m_lastAnswered = sample.counted;
    const std::vector<monitor::AlarmTransition> transitions = m_alarms.update(sample);
    m_station->sample(sample, transitions, m_alarms);
    QString text;
    const bool reported = isReportedSample(sample);
    if (m_options.alarmsOnly) {
        text = alarmTransitionsText(transitions);
    } else {
        // The CSV rows are the recorder's: every tick, as the file would have it.
        if (m_options.format == OutputFormat::Csv)
            text += monitor::csv::row(sample);
        if (reported && m_options.format == OutputFormat::Table)
            text += sampleTableLine(sample) + QLatin1Char('\n');
        else if (reported && m_options.format == OutputFormat::Json)
            text += QString::fromUtf8(sampleJson(sample, m_options.address)) + QLatin1Char('\n');
    }
    if (!text.isEmpty() && !writeMonitorOutput(text))
        return;
    if (!reported)
        return;
    if (m_mqtt) {
        m_mqtt->publishSample(sample, m_options.address);
        for (const monitor::AlarmTransition& t : transitions)
            m_mqtt->publishAlarmTransition(t);
    }
    // Every reported sample counts, so --count ends even when the module never answers; only a
    // sample with the module's live values is a good one.
    ++m_live;
    if (sample.hasLive)
        ++m_answered;
    if (m_options.count > 0 && m_live >= m_options.count)
        end(m_answered > 0 ? kExitOk : kExitNoAnswer);
}

} // namespace velt::cli
