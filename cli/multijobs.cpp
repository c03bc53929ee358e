/*
 * Runs the monitor of several modules on one line. start sets up the station, opens the line,
 * gives each address its own alarm tracker and MQTT publisher, writes the header, and leaves the
 * creation of the sampler to the station's prepare callback. Each sample then goes through
 * onSample: the module's tracker turns it into transitions, the station sees it, and it is
 * printed, published and counted. end stops the station and the sampler and drops the publishers
 * before finishing, so each publisher says "offline" on the way out.
 */
#include "cli/multijobs.h"

#include "cli/format.h"
#include "cli/samplejobs.h"
#include "link/serialport.h"
#include "monitor/csvformat.h"


namespace velt::cli {

namespace {

// A negative width left-aligns the number in seven characters, so 3 becomes "3" and six spaces,
// matching the width of the "address" header word.
QString addressColumn(int address) { return QStringLiteral("%1").arg(address, -7); }

} // namespace

QString moduleTopicPrefix(const Options& options, int address)
{
    if (!options.topicPrefixGiven)
        return defaultTopicPrefix(options.device, address);
    // For example, prefix "plant" and address 7 give "plant/7".
    return QStringLiteral("%1/%2").arg(options.topicPrefix).arg(address);
}

// ---- monitor ----

void MultiMonitorJob::start()
{
    m_station = std::make_unique<Station>(m_line, m_options, m_output.err);
    if (!m_station->start()) {
        finish(kExitFailure);
        return;
    }
    link::setPortMapping(1, m_options.device);
    if (!m_line.open(0, m_options.baud, m_options.parityPosition)) {
        failPortOpen();
        return;
    }
    // Each address gets its tracker here, so onSample's m_alarms[address] finds an existing one.
    std::vector<uint8_t> addresses;
    for (int a : m_options.addresses) {
        addresses.push_back(static_cast<uint8_t>(a));
        m_alarms.emplace(a, monitor::AlarmTracker{});
    }
    if (!m_options.mqttHost.isEmpty()) {
        for (int a : m_options.addresses) {
            MqttPublisher::Config config;
            config.host = m_options.mqttHost;
            config.port = m_options.mqttPort;
            config.topicPrefix = moduleTopicPrefix(m_options, a);
            auto publisher = std::make_unique<MqttPublisher>(config);
            QString error;
            // The first publisher that cannot start ends the job with kExitFailure before any
            // header or sampling.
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
        QStringList fields = m_options.alarmsOnly ? monitor::alarmCsvHeaderFields(true) : monitor::csv::headerFields();
        if (!m_options.alarmsOnly)
            fields.prepend(QStringLiteral("address / 地址"));
        header = monitor::csv::line(fields);
        break;
    }
    case OutputFormat::Json: break;
    }
    // When the header cannot be written, start returns without preparing the station, so sampling
    // never begins.
    if (!header.isEmpty() && !writeOut(header))
        return;
    // The addresses are copied into the callback; sampling begins only once the station has
    // prepared.
    m_station->prepare([this, addresses] { startSampling(addresses); });
}

void MultiMonitorJob::hangup() { m_station->hangup(); }

void MultiMonitorJob::startSampling(std::vector<uint8_t> addresses)
{
    // The job may have ended while the station was still preparing.
    if (m_finished)
        return;
    m_sampler.emplace(m_line, addresses);
    connect(&*m_sampler, &monitor::Sampler::sampled, this, &MultiMonitorJob::onSample);
    m_sampler->start();
}

void MultiMonitorJob::interrupt() { end(kExitOk); }

void MultiMonitorJob::end(int exitCode)
{
    if (m_station)
        m_station->stopping();
    if (m_sampler)
        m_sampler->stop(); // its exchange under way is dropped with the port's input at close
    m_mqtt.clear();         // each says "offline" and disconnects
    finish(exitCode);
}

void MultiMonitorJob::onSample(const monitor::Sample& sample)
{
    if (m_finished)
        return;
    const int address = sample.address;
    // Update comes first, so the station, the printed alarm lines and the publisher all see the
    // transitions this same sample caused.
    const std::vector<monitor::AlarmTransition> transitions = m_alarms[address].update(sample);
    m_station->sample(sample, transitions, m_alarms[address]);
    // Only reported samples reach the table and JSON output, MQTT and the count; CSV writes every
    // sample.
    const bool reported = isReportedSample(sample);
    QString text;
    if (m_options.alarmsOnly) {
        for (const monitor::AlarmTransition& t : transitions) {
            switch (m_options.format) {
            case OutputFormat::Table: text += addressColumn(address) + QLatin1Char(' ') + alarmTransitionTableLine(t) + QLatin1Char('\n'); break;
            case OutputFormat::Csv: text += monitor::csv::line(monitor::alarmCsvFields(t, true)); break;
            case OutputFormat::Json: text += QString::fromUtf8(alarmTransitionJson(t)) + QLatin1Char('\n'); break;
            }
        }
    } else if (m_options.format == OutputFormat::Csv) {
        QStringList fields = monitor::csv::rowFields(sample);
        fields.prepend(QString::number(address));
        text = monitor::csv::line(fields);
    } else if (reported && m_options.format == OutputFormat::Table) {
        text = addressColumn(address) + QLatin1Char(' ') + sampleTableLine(sample) + QLatin1Char('\n');
    } else if (reported && m_options.format == OutputFormat::Json) {
        text = QString::fromUtf8(sampleJson(sample, address)) + QLatin1Char('\n');
    }
    if (!text.isEmpty()) {
        m_output.out << text;
        // When stdout fails, the job ends before this sample is published or counted.
        if (!stdoutWritten(m_output.out, m_output.err)) {
            end(kExitFailure);
            return;
        }
    }
    if (!reported)
        return;
    if (const auto it = m_mqtt.find(address); it != m_mqtt.end()) {
        it->second->publishSample(sample, address);
        for (const monitor::AlarmTransition& t : transitions)
            it->second->publishAlarmTransition(t);
    }
    // --count counts reported samples of all modules together.
    ++m_live;
    if (sample.hasLive)
        ++m_answered;
    // With --count 10 over three modules, the run ends after the tenth reported sample of any
    // module; it exits kExitNoAnswer if none of the ten carried live values.
    if (m_options.count > 0 && m_live >= m_options.count)
        end(m_answered > 0 ? kExitOk : kExitNoAnswer);
}

} // namespace velt::cli
