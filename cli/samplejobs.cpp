#include "samplejobs.h"

#include "csvformat.h"
#include "format.h"
#include "serialport.h"

namespace velt::cli {

namespace {

// The cycle reads configuration and limits before the first live poll: a handful of ticks.
constexpr int kReadTickLimit = 8;

EngineSettings engineSettings(const Options& options)
{
    // velt-cli always opens COM1, mapped to the device the options name.
    setPortMapping(1, options.device);
    return EngineSettings{0, options.baud, options.parityPosition, options.address};
}

} // namespace

bool isReportedSample(const Sample& sample)
{
    return sample.kind == SampleKind::Live || sample.outcome != SampleOutcome::Decoded;
}

// ---- read ----

void ReadJob::start()
{
    connect(&m_engine, &SamplingEngine::sampled, this, &ReadJob::onSample);
    m_engine.setManualTicks(true);
    const StartResult started = m_engine.start(engineSettings(m_options));
    if (!started.ok()) {
        failPortOpen();
        return;
    }
    connect(&m_ticks, &QTimer::timeout, &m_engine, &SamplingEngine::tick);
    m_ticks.start(kSamplingPeriodMs);
}

void ReadJob::onSample(const Sample& sample)
{
    ++m_ticksSeen;
    if (sample.outcome == SampleOutcome::Timeout) {
        m_output.err << "velt-cli: no answer from the module (" << lineText() << ")\n";
    } else if (sample.outcome == SampleOutcome::Rejected) {
        m_output.err << "velt-cli: the module's answer failed the tests (" << answerStatusName(sample.reason);
        if (sample.reason == AnswerStatus::Exception)
            m_output.err << " " << sample.exceptionCode;
        m_output.err << ")\n";
    } else if (sample.hasLive) {
        m_output.out << sampleTable(sample);
    } else if (m_ticksSeen < kReadTickLimit) {
        return; // configuration or limits: the live values come next
    }
    m_ticks.stop();
    m_engine.stopNow();
    finish(sample.hasLive ? kExitOk : kExitNoAnswer);
}

// ---- monitor ----

void MonitorJob::start()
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
                m_output.err << "velt-cli: publishing to MQTT broker " << broker << " under " << m_options.topicPrefix << "\n";
            else if (!up && (m_mqttUp || !m_mqttToldDown))
                m_output.err << "velt-cli: MQTT broker " << broker << " not reachable; polling goes on, reconnecting in the background\n";
            if (!up)
                m_mqttToldDown = true;
            m_mqttUp = up;
            m_output.err.flush();
        });
        m_mqttWatch.start(1000);
    }
    connect(&m_engine, &SamplingEngine::sampled, this, &MonitorJob::onSample);
    m_engine.setManualTicks(true);
    const StartResult started = m_engine.start(engineSettings(m_options));
    if (!started.ok()) {
        failPortOpen();
        return;
    }
    switch (m_options.format) {
    case OutputFormat::Table: m_output.out << sampleTableHeader() << "\n"; break;
    case OutputFormat::Csv: m_output.out << csv::header(); break;
    case OutputFormat::Json: break;
    }
    m_output.out.flush();
    connect(&m_ticks, &QTimer::timeout, &m_engine, &SamplingEngine::tick);
    m_ticks.setTimerType(Qt::PreciseTimer);
    m_ticks.start(m_options.intervalMs);
}

void MonitorJob::interrupt()
{
    m_mqttWatch.stop();
    m_ticks.stop();
    m_engine.stopNow();
    m_mqtt.reset(); // says "offline" and disconnects
    finish(kExitOk);
}

void MonitorJob::onSample(const Sample& sample)
{
    // The CSV rows are the recorder's: every tick, as the file would have it.
    if (m_options.format == OutputFormat::Csv)
        m_output.out << csv::row(sample);
    if (!isReportedSample(sample)) {
        m_output.out.flush();
        return;
    }
    if (m_options.format == OutputFormat::Table)
        m_output.out << sampleTableLine(sample) << "\n";
    else if (m_options.format == OutputFormat::Json)
        m_output.out << QString::fromUtf8(sampleJson(sample, m_options.address)) << "\n";
    // Written at once: a pipe into another program sees each sample as it comes.
    m_output.out.flush();
    if (m_mqtt)
        m_mqtt->publishSample(sample, m_options.address);
    // Every reported sample counts, so --count ends even when the module never answers.
    ++m_live;
    if (sample.outcome == SampleOutcome::Decoded)
        ++m_answered;
    if (m_options.count > 0 && m_live >= m_options.count) {
        m_mqttWatch.stop();
        m_ticks.stop();
        m_engine.stopNow();
        m_mqtt.reset();
        finish(m_answered > 0 ? kExitOk : kExitNoAnswer);
    }
}

} // namespace velt::cli
