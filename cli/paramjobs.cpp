#include "paramjobs.h"

#include "format.h"
#include "registers.h"
#include "serialport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace velt::cli {

namespace {

// Long enough for one write and its read back; the module locks itself again afterwards.
constexpr uint16_t kSetUnlockSeconds = 30;

QString readFailureText(const params::ReadResult& result)
{
    for (std::size_t i = 0; i < result.blocks.size(); ++i) {
        const params::ExchangeResult& block = result.blocks[i];
        if (block.outcome != params::Outcome::Done) {
            const ReadBlock& b = params::kParameterBlocks[i];
            return QStringLiteral("registers %1 to %2: %3").arg(b.start).arg(b.start + b.quantity - 1).arg(params::outcomeWord(block));
        }
    }
    return {};
}

} // namespace

int exitCodeForWrite(const params::ExchangeResult& result)
{
    switch (result.outcome) {
    case params::Outcome::Done: return kExitOk;
    case params::Outcome::Exception: return kExitRefused;
    // Bytes came but were not this write's echo: the module did something else with it.
    case params::Outcome::Failed: return result.counted ? kExitRefused : kExitNoAnswer;
    case params::Outcome::Timeout: return kExitNoAnswer;
    }
    return kExitFailure;
}

int exitCodeForRestore(const params::RestoreReport& report)
{
    switch (report.end) {
    case params::RestoreEnd::Done:
    case params::RestoreEnd::CommNotReadBack:
        return kExitOk;
    case params::RestoreEnd::ReadFailed:
    case params::RestoreEnd::ReadBackFailed:
        return kExitNoAnswer;
    case params::RestoreEnd::UnlockRefused:
    case params::RestoreEnd::WriteFailed:
        return exitCodeForWrite(report.failure) == kExitOk ? kExitRefused : exitCodeForWrite(report.failure);
    case params::RestoreEnd::NotEqual:
        return kExitRefused;
    case params::RestoreEnd::Cancelled:
        return kExitFailure;
    }
    return kExitFailure;
}

QString restorePlanText(const QList<params::DiffRow>& rows)
{
    QString out;
    for (const params::DiffRow& row : rows) {
        if (!row.differs)
            continue;
        out += QStringLiteral("%1 %2 %3 -> %4\n")
                   .arg(row.reg, 3)
                   .arg(row.name, -24)
                   .arg(params::typedText(row.reg, row.moduleRaw))
                   .arg(params::typedText(row.reg, row.fileRaw));
    }
    return out;
}

QString restoreReportText(const params::RestoreReport& report)
{
    QString out;
    for (const params::RegisterReport& row : report.rows) {
        if (row.state == params::RegisterState::Unchanged)
            continue;
        out += QStringLiteral("%1 %2 %3 -> %4: %5")
                   .arg(row.reg, 3)
                   .arg(row.name, -24)
                   .arg(params::typedText(row.reg, row.before))
                   .arg(params::typedText(row.reg, row.wanted))
                   .arg(params::registerStateWord(row.state));
        if (row.state == params::RegisterState::Failed)
            out += QStringLiteral(" (%1)").arg(params::outcomeWord(row.write));
        out += QLatin1Char('\n');
    }
    out += report.message + QLatin1Char('\n');
    return out;
}

// ---- dump ----

void DumpJob::start()
{
    if (!openLine())
        return;
    connect(&m_session, &params::ParameterSession::readFinished, this, &DumpJob::onRead);
    m_session.setAddress(m_options.address);
    m_session.readAll();
}

void DumpJob::onRead(const params::ReadResult& result)
{
    if (!result.ok()) {
        m_output.err << "velt-cli: the module did not answer the parameter read (" << lineText() << "; "
                     << readFailureText(result) << ")\n";
        finish(kExitNoAnswer);
        return;
    }
    const params::Connection connection{m_options.device, m_options.address, m_options.baud, parityName(m_options.parityPosition)};
    const params::Backup backup = params::makeBackup(result.set, connection, QDateTime::currentDateTimeUtc());
    m_output.out << QString::fromUtf8(params::backupToJson(backup));
    finish(kExitOk);
}

// ---- set ----

void SetJob::start()
{
    if (!openLine())
        return;
    connect(&m_session, &params::ParameterSession::writeFinished, this, &SetJob::onWrite);
    connect(&m_session, &params::ParameterSession::readFinished, this, &SetJob::onRead);
    m_session.setAddress(m_options.address);
    // Register 1 is the countdown itself: it is always writable and needs no unlocking.
    if (m_options.reg == reg::ProtectionCountdown) {
        m_step = Step::Write;
        m_session.writeRegister(static_cast<uint16_t>(m_options.reg), static_cast<uint16_t>(m_options.value));
    } else {
        m_step = Step::Unlock;
        m_session.unlock(kSetUnlockSeconds);
    }
}

void SetJob::onWrite(const params::WriteResult& result)
{
    if (!result.done()) {
        const int code = exitCodeForWrite(result.result);
        if (m_step == Step::Unlock)
            m_output.err << "velt-cli: the module did not accept the unlock (register 1): " << params::outcomeWord(result.result)
                         << " (" << lineText() << ")\n";
        else
            m_output.err << "velt-cli: register " << m_options.reg << " was not written: " << params::outcomeWord(result.result)
                         << "\n";
        finish(code);
        return;
    }
    if (m_step == Step::Unlock) {
        m_step = Step::Write;
        m_session.writeRegister(static_cast<uint16_t>(m_options.reg), static_cast<uint16_t>(m_options.value));
        return;
    }
    // The communication word changes the module's address, rate or parity at once or at its
    // next restart: a read back at the old settings would say nothing reliable.
    if (m_options.reg == reg::CommWord) {
        m_output.out << "register 16 = " << m_options.value << " (echoed; the new communication settings take effect "
                     << "as the word says)\n";
        finish(kExitOk);
        return;
    }
    m_step = Step::ReadBack;
    m_session.readAll();
}

void SetJob::onRead(const params::ReadResult& result)
{
    const auto r = static_cast<uint16_t>(m_options.reg);
    if (!result.set.has(r)) {
        if (!result.ok()) {
            m_output.err << "velt-cli: register " << r << " was echoed but the read back failed (" << readFailureText(result)
                         << ")\n";
            finish(kExitNoAnswer);
        } else {
            // Registers outside the parameter blocks (the zero calibration, say) are not read.
            m_output.out << "register " << r << " = " << m_options.value << " (echoed; not read back)\n";
            finish(kExitOk);
        }
        return;
    }
    const uint16_t now = result.set.value(r);
    if (now != static_cast<uint16_t>(m_options.value)) {
        m_output.err << "velt-cli: register " << r << " reads back " << now << ", not " << m_options.value << "\n";
        finish(kExitRefused);
        return;
    }
    m_output.out << "register " << r << " = " << now << "\n";
    finish(kExitOk);
}

// ---- restore ----

void RestoreCliJob::start()
{
    QString error;
    const auto backup = params::loadBackup(m_options.file, &error);
    if (!backup) {
        m_output.err << "velt-cli: " << error << "\n";
        finish(kExitFailure);
        return;
    }
    m_backup = *backup;
    if (!m_options.yes && ::isatty(STDIN_FILENO) != 1) {
        m_output.err << "velt-cli: restore asks before it writes, and stdin is not a terminal: add --yes\n";
        finish(kExitUsage);
        return;
    }
    if (!openLine())
        return;
    m_session.setAddress(m_options.address);
    if (m_options.yes) {
        runRestore();
        return;
    }
    // Show what would change, then ask.
    connect(&m_session, &params::ParameterSession::readFinished, this, &RestoreCliJob::onModuleRead);
    m_session.readAll();
}

void RestoreCliJob::onModuleRead(const params::ReadResult& result)
{
    disconnect(&m_session, &params::ParameterSession::readFinished, this, &RestoreCliJob::onModuleRead);
    if (!result.ok()) {
        m_output.err << "velt-cli: the module did not answer the parameter read (" << lineText() << "; "
                     << readFailureText(result) << ")\n";
        finish(kExitNoAnswer);
        return;
    }
    QList<params::DiffRow> rows = params::diffParameters(result.set, m_backup.parameters);
    if (!m_options.includeComm)
        rows.removeIf([](const params::DiffRow& row) { return row.communication; });
    const QString plan = restorePlanText(rows);
    if (plan.isEmpty()) {
        m_output.out << "The module at address " << m_options.address << " already holds every value of "
                     << QFileInfo(m_options.file).fileName() << ".\n";
        finish(kExitOk);
        return;
    }
    m_output.out << "Changes for the module at address " << m_options.address << ":\n" << plan;
    m_output.out << "Write them? [y/N] ";
    m_output.out.flush();
    QTextStream in(stdin);
    const QString answer = in.readLine().trimmed().toLower();
    if (answer != QLatin1String("y") && answer != QLatin1String("yes")) {
        m_output.err << "velt-cli: nothing written\n";
        finish(kExitFailure);
        return;
    }
    runRestore();
}

void RestoreCliJob::runRestore()
{
    params::RestoreOptions options;
    if (m_options.includeComm)
        options.comm = params::CommChoice{true, true, true};
    m_job = std::make_unique<params::RestoreJob>(&m_session, m_backup, options);
    connect(m_job.get(), &params::RestoreJob::finished, this, &RestoreCliJob::onFinished);
    if (m_output.progress) {
        connect(m_job.get(), &params::RestoreJob::stage, this, [this](const QString& text) {
            m_output.err << "\r" << text << "\x1b[K";
            m_output.err.flush();
        });
    }
    m_job->start();
}

void RestoreCliJob::interrupt()
{
    // Stops before the next write; the module is still read back and reported.
    if (m_job && m_job->running())
        m_job->cancel();
    else
        finish(kExitFailure);
}

void RestoreCliJob::onFinished(const params::RestoreReport& report)
{
    if (m_output.progress) {
        m_output.err << "\r\x1b[K";
        m_output.err.flush();
    }
    const int code = exitCodeForRestore(report);
    (code == kExitOk ? m_output.out : m_output.err) << restoreReportText(report);
    finish(code);
}

} // namespace velt::cli
