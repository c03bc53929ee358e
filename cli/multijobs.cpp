#include "cli/multijobs.h"

#include "cli/format.h"
#include "cli/samplejobs.h"
#include "link/serialport.h"
#include "monitor/csvformat.h"

#include <QDateTime>

namespace velt::cli {

namespace {

// Configuration, limits, live values; a few more when an echo left on the line comes first.
constexpr int kReadExchangeLimit = 6;

QString addressColumn(int address) { return QStringLiteral("%1").arg(address, -7); }

} // namespace

QString moduleTopicPrefix(const Options& options, int address)
{
    if (!options.topicPrefixGiven)
        return defaultTopicPrefix(options.device, address);
    return QStringLiteral("%1/%2").arg(options.topicPrefix).arg(address);
}

// ---- read ----

void MultiReadJob::start()
{
    setPortMapping(1, m_options.device);
    if (!m_line.open(0, m_options.baud, m_options.parityPosition)) {
        failPortOpen();
        return;
    }
    readModule(0);
}

void MultiReadJob::readModule(std::size_t index)
{
    m_index = index;
    m_state = PollCycleState{};
    m_state.address = static_cast<uint8_t>(m_options.addresses.at(index));
    m_state.pollState = PollConfig;
    m_exchanges = 0;
    sendNext();
}

void MultiReadJob::sendNext()
{
    ++m_exchanges;
    const ReadBlock block = nextCycleRead(m_state);
    Exchange exchange = Exchange::readBlock(m_state.address, block, Acceptance::PollAnswer);
    exchange.rule.maxBytes = static_cast<int>(answerLength(block));
    exchange.owner = this;
    exchange.done = [this](const LineAnswer& answer) { onAnswer(answer.bytes); };
    m_line.submit(std::move(exchange));
}

void MultiReadJob::onAnswer(const QByteArray& bytes)
{
    Sample sample = handleAnswer(m_state, std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                     static_cast<std::size_t>(bytes.size())));
    sample.timeMs = QDateTime::currentMSecsSinceEpoch();
    const int address = m_state.address;
    bool moduleDone = true;
    if (sample.outcome == SampleOutcome::Timeout) {
        m_output.err << "velt-cli: no answer from module " << address << "\n";
    } else if (sample.outcome == SampleOutcome::Rejected) {
        m_output.err << "velt-cli: the answer of module " << address << " failed the tests ("
                     << answerStatusName(sample.reason) << ")\n";
    } else if (sample.hasLive) {
        ++m_answered;
        m_text += QStringLiteral("address %1\n").arg(address) + sampleTable(sample);
    } else if (m_exchanges < kReadExchangeLimit) {
        moduleDone = false;
    }
    if (!moduleDone) {
        sendNext();
        return;
    }
    if (m_index + 1 < m_options.addresses.size()) {
        readModule(m_index + 1);
        return;
    }
    // Every module's block, one after the other, each under its address.
    if (!m_text.isEmpty() && !writeOut(m_text))
        return;
    // Exit 0 only when every module answered; the ones that did not are named on stderr.
    finish(m_answered == static_cast<int>(m_options.addresses.size()) ? kExitOk : kExitNoAnswer);
}

// ---- monitor ----

void MultiMonitorJob::start()
{
    setPortMapping(1, m_options.device);
    if (!m_line.open(0, m_options.baud, m_options.parityPosition)) {
        failPortOpen();
        return;
    }
    std::vector<uint8_t> addresses;
    for (int a : m_options.addresses) {
        addresses.push_back(static_cast<uint8_t>(a));
        m_alarms.emplace(a, AlarmTracker{});
    }
    if (!m_options.mqttHost.isEmpty()) {
        for (int a : m_options.addresses) {
            MqttPublisher::Config config;
            config.host = m_options.mqttHost;
            config.port = m_options.mqttPort;
            config.topicPrefix = moduleTopicPrefix(m_options, a);
            auto publisher = std::make_unique<MqttPublisher>(config);
            QString error;
            if (!publisher->start(&error)) {
                m_output.err << "velt-cli: " << error << "\n";
                finish(kExitFailure);
                return;
            }
            m_output.err << "velt-cli: module " << a << " publishes under " << config.topicPrefix << "\n";
            m_mqtt.emplace(a, std::move(publisher));
        }
        m_output.err.flush();
    }
    QString header;
    switch (m_options.format) {
    case OutputFormat::Table:
        header = QStringLiteral("address ")
                 + (m_options.alarmsOnly ? alarmTransitionTableHeader() : sampleTableHeader()) + QLatin1Char('\n');
        break;
    case OutputFormat::Csv: {
        // The recorder's columns after the address (the alarm file's columns carry it already).
        QStringList fields = m_options.alarmsOnly ? alarmCsvHeaderFields(true) : csv::headerFields();
        if (!m_options.alarmsOnly)
            fields.prepend(QStringLiteral("address / 地址"));
        header = csv::line(fields);
        break;
    }
    case OutputFormat::Json: break;
    }
    if (!header.isEmpty() && !writeOut(header))
        return;
    m_sampler.emplace(m_line, addresses);
    connect(&*m_sampler, &MultiSampler::sampled, this, &MultiMonitorJob::onSample);
    m_sampler->start();
}

void MultiMonitorJob::interrupt() { end(kExitOk); }

void MultiMonitorJob::end(int exitCode)
{
    if (m_sampler)
        m_sampler->stop(); // its exchange under way is dropped with the port's input at close
    m_mqtt.clear();         // each says "offline" and disconnects
    finish(exitCode);
}

void MultiMonitorJob::onSample(const Sample& sample)
{
    if (m_finished)
        return;
    const int address = sample.address;
    const std::vector<AlarmTransition> transitions = m_alarms[address].update(sample);
    const bool reported = isReportedSample(sample);
    QString text;
    if (m_options.alarmsOnly) {
        for (const AlarmTransition& t : transitions) {
            switch (m_options.format) {
            case OutputFormat::Table: text += addressColumn(address) + QLatin1Char(' ') + alarmTransitionTableLine(t) + QLatin1Char('\n'); break;
            case OutputFormat::Csv: text += csv::line(alarmCsvFields(t, true)); break;
            case OutputFormat::Json: text += QString::fromUtf8(alarmTransitionJson(t)) + QLatin1Char('\n'); break;
            }
        }
    } else if (m_options.format == OutputFormat::Csv) {
        QStringList fields = csv::rowFields(sample);
        fields.prepend(QString::number(address));
        text = csv::line(fields);
    } else if (reported && m_options.format == OutputFormat::Table) {
        text = addressColumn(address) + QLatin1Char(' ') + sampleTableLine(sample) + QLatin1Char('\n');
    } else if (reported && m_options.format == OutputFormat::Json) {
        text = QString::fromUtf8(sampleJson(sample, address)) + QLatin1Char('\n');
    }
    if (!text.isEmpty()) {
        m_output.out << text;
        if (!stdoutWritten(m_output.out, m_output.err)) {
            end(kExitFailure);
            return;
        }
    }
    if (!reported)
        return;
    if (const auto it = m_mqtt.find(address); it != m_mqtt.end()) {
        it->second->publishSample(sample, address);
        for (const AlarmTransition& t : transitions)
            it->second->publishAlarmTransition(t);
    }
    // --count counts reported samples of all modules together.
    ++m_live;
    if (sample.hasLive)
        ++m_answered;
    if (m_options.count > 0 && m_live >= m_options.count)
        end(m_answered > 0 ? kExitOk : kExitNoAnswer);
}

} // namespace velt::cli
