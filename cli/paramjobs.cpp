/*
 * Implements the velt-cli parameter commands: dump all parameters to a JSON backup, set one
 * register, read a run of registers, and restore a backup. Each job opens the line in start(),
 * sends a request, and continues in the slot that receives the answer. That slot either sends the
 * next request or calls finish with an exit code. SetJob keeps its progress (Unlock, Write,
 * ReadBack) in m_step, which both its callbacks and interrupt() consult. The free functions turn
 * exchange and restore results into exit codes and the lines shown to the user.
 */
#include "cli/paramjobs.h"

#include "cli/format.h"
#include "cli/platform/console.h"
#include "link/registers.h"
#include "link/modbus.h"
#include "link/serialport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace velt::cli {

namespace {

// Long enough for one write and its read back; the module locks itself again afterwards.
constexpr uint16_t kSetUnlockSeconds = 30;
// How long a late echo is given before the read back that follows a write without one.
constexpr int kLateEchoMs = 500;

// Names the register range and outcome that readFailure picks out of the read's blocks, or returns
// an empty string when it picks none, so callers can append it without a check.
QString readFailureText(const params::ReadResult& result)
{
    if (const auto failure = params::readFailure(result.blocks))
        return QStringLiteral("registers %1 to %2: %3").arg(failure->first).arg(failure->last).arg(params::outcomeWord(failure->result));
    return {};
}

} // namespace

// A Failed outcome is split on counted: bytes that were counted but were not the echo mean a
// refusal, and no counted bytes mean no answer. A value outside the enum falls through to
// kExitFailure.
int exitCodeForWrite(const params::ExchangeResult& result)
{
    switch (result.outcome) {
    case params::Outcome::Done: return kExitOk;
    case params::Outcome::Exception: return kExitRefused;
    // Bytes came but were not this write's echo: the module did something else with it.
    case params::Outcome::Failed: return result.counted ? kExitRefused : kExitNoAnswer;
    case params::Outcome::Timeout: return kExitNoAnswer;
    case params::Outcome::Refused: return kExitRefused; // nothing was sent
    }
    return kExitFailure;
}

// CommNotReadBack counts as success, because the communication word cannot be checked at the old
// settings. For UnlockRefused and WriteFailed the failing exchange decides the code, but an
// exchange that maps to kExitOk still yields kExitRefused, since the restore did not end in Done.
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

// Only differing rows are listed, with the register right-aligned in 3 columns and the name
// left-aligned in 24. For example, register 7 gives "  7 " followed by the padded name and "module
// -> file". An empty result means nothing would change.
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
    // Unchanged registers are left out. A Failed row adds the write's outcome in parentheses. The
    // report's closing message is always the last line, even when no row is printed.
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
            out += QStringLiteral(" (%1)").arg(params::writeOutcomeWord(row.write));
        out += QLatin1Char('\n');
    }
    out += report.message + QLatin1Char('\n');
    return out;
}

// ---- dump ----

void DumpJob::start()
{
    // When openLine returns false the line could not be opened, and nothing more is done here.
    if (!openLine())
        return;
    // Connected before readAll starts the read, so the result reaches onRead.
    connect(&m_exchange, &params::ParameterExchange::readFinished, this, &DumpJob::onRead);
    m_exchange.setAddress(m_options.address);
    m_exchange.readAll();
}

void DumpJob::onRead(const params::ReadResult& result)
{
    if (!result.ok()) {
        m_output.err << "velt-cli: the module did not answer the parameter read (" << lineText() << "; "
                     << readFailureText(result) << ")\n";
        finish(kExitNoAnswer);
        return;
    }
    // The backup records the line settings the dump used and the UTC time, along with the values
    // read.
    const params::Connection connection{m_options.device, m_options.address, m_options.baud, parityName(m_options.parityPosition)};
    const params::Backup backup = params::makeBackup(result.set, connection, QDateTime::currentDateTimeUtc());
    const QByteArray json = params::backupToJson(backup);
    // With no output file the JSON goes to stdout, and finish(kExitOk) follows only when writeOut
    // reports success.
    if (m_options.outputFile.isEmpty()) {
        if (writeOut(QString::fromUtf8(json)))
            finish(kExitOk);
        return;
    }
    // A device or a FIFO is written as it is: renaming a file over it would replace the node itself.
    const QFileInfo target(m_options.outputFile);
    QString failure;
    if (target.exists() && !target.isFile()) {
        QFile file(m_options.outputFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(json) != json.size())
            failure = file.errorString();
        file.close();
    } else {
        // Written beside the target and renamed over it only when complete: a full disk or an
        // interruption never leaves an empty or partial backup where the user asked for one.
        QSaveFile file(m_options.outputFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(json) != json.size() || !file.commit()) {
            failure = file.errorString();
            file.cancelWriting();
        }
    }
    if (!failure.isEmpty()) {
        m_output.err << "velt-cli: cannot write the backup " << m_options.outputFile << ": " << failure
                     << (target.exists() && !target.isFile() ? "\n" : " (nothing written there)\n");
        finish(kExitFailure);
        return;
    }
    m_output.err.flush();
    finish(kExitOk);
}

// ---- set ----

QString registerValueText(uint16_t reg, uint16_t raw, bool hex)
{
    // For example, raw 5 with hex gives "0x0005". Without hex, raw 0xFFCE gives -50 for a signed
    // register and 65486 otherwise.
    if (hex)
        return QStringLiteral("0x") + QString::number(raw, 16).rightJustified(4, QLatin1Char('0')).toUpper();
    return params::isSignedRegister(reg) ? QString::number(static_cast<int16_t>(raw)) : QString::number(raw);
}

void SetJob::start()
{
    // The register map's check comes before the port is even opened: nothing reaches the line.
    QString why;
    // setValue checks the value against the register map and fills why when it refuses.
    const std::optional<uint16_t> value = setValue(m_options, &why);
    if (!value) {
        m_output.err << "velt-cli: not sent: " << why << "\n";
        finish(kExitRefused);
        return;
    }
    m_value = *value;
    if (!openLine())
        return;
    connect(&m_exchange, &params::ParameterExchange::writeFinished, this, &SetJob::onWrite);
    connect(&m_exchange, &params::ParameterExchange::readFinished, this, &SetJob::onRead);
    m_exchange.setAddress(m_options.address);
    // Register 1 is the countdown itself: it is always writable and needs no unlocking.
    if (m_options.reg == link::reg::ProtectionCountdown) {
        m_step = Step::Write;
        m_exchange.writeRegister(static_cast<uint16_t>(m_options.reg), m_value);
    } else {
        // Every other register is first unlocked for kSetUnlockSeconds. The value is sent from
        // onWrite once the unlock's echo arrives.
        m_step = Step::Unlock;
        m_exchange.unlock(kSetUnlockSeconds);
    }
}

void SetJob::onWrite(const params::WriteResult& result)
{
    const auto r = static_cast<uint16_t>(m_options.reg);
    if (!result.done()) {
        // The exit code is worked out from the failed exchange before deciding which step failed.
        const int code = exitCodeForWrite(result.result);
        if (m_step == Step::Unlock) {
            // Only what is known: a time-out leaves open whether the module took the unlock, but
            // the register was certainly not written.
            m_output.err << "velt-cli: unlock (register 1): " << params::writeOutcomeWord(result.result) << " ("
                         << lineText() << "); register " << r << " not written\n";
            finish(code);
            return;
        }
        m_output.err << "velt-cli: register " << r << " = " << registerValueText(r, m_value) << ": "
                     << params::writeOutcomeWord(result.result) << "\n";
        // After a time-out the value may still have reached the module, so the register is read
        // back to report what it holds. Registers 16 and 0 are excluded for the reasons given
        // below.
        if (result.result.outcome == params::Outcome::Timeout && r != link::reg::CommWord && r != link::reg::ModelNumber) {
            readBackUnconfirmed(code);
            return;
        }
        finish(code);
        return;
    }
    // The unlock was echoed, so now the real write goes out. Its echo comes back to this same
    // handler with m_step set to Write.
    if (m_step == Step::Unlock) {
        m_step = Step::Write;
        m_exchange.writeRegister(r, m_value);
        return;
    }
    // The communication word changes the module's address, rate or parity at once or at its
    // next restart: a read back at the old settings would say nothing reliable.
    if (r == link::reg::CommWord) {
        if (writeOut(QStringLiteral("register 16 = 0x%1 (echoed; the new communication settings take effect as the word says)\n")
                         .arg(m_value, 4, 16, QLatin1Char('0'))))
            finish(kExitOk);
        return;
    }
    // Register 0 takes commands, not a value: the module goes on showing its model number.
    if (r == link::reg::ModelNumber) {
        if (writeOut(QStringLiteral("register 0 = 0x%1 (echoed; a command, nothing to read back)\n").arg(m_value, 4, 16, QLatin1Char('0'))))
            finish(kExitOk);
        return;
    }
    // In the ReadBack step the full parameter read answers through onRead, which compares the
    // result with m_value.
    m_step = Step::ReadBack;
    m_exchange.readAll();
}

// Reports how far the set got, judged from m_step, and ends with kExitFailure at every step.
void SetJob::interrupt()
{
    const int r = m_options.reg;
    if (m_step == Step::Unlock)
        m_output.err << "velt-cli: interrupted; nothing written to register " << r << "\n";
    else if (m_step == Step::Write)
        m_output.err << "velt-cli: interrupted; register " << r << " was sent, its echo not awaited: not confirmed\n";
    else
        m_output.err << "velt-cli: interrupted; register " << r << " was written, not read back\n";
    finish(kExitFailure);
}

void SetJob::readBackUnconfirmed(int code)
{
    // A value of 0 or more tells onRead only to report what the module holds and then exit with
    // the write's code, not to judge the result.
    m_unconfirmedExit = code;
    m_step = Step::ReadBack;
    // A late echo may still be on its way: let it come and drop it, so it is not taken for the
    // answer to the read back.
    QTimer::singleShot(kLateEchoMs, this, [this] {
        // The job may have been finished by an interruption during the wait.
        if (m_finished)
            return;
        // Drops any late echo already received, so readAll's parser sees only the read's answer.
        m_line.purgeInput();
        m_exchange.readAll();
    });
}

void SetJob::onRead(const params::ReadResult& result)
{
    const auto r = static_cast<uint16_t>(m_options.reg);
    // Unconfirmed write: the read back is reported either way, and the exit code stays the one the
    // failed write gave.
    if (m_unconfirmedExit >= 0) {
        // The write's fate is unknown; what the module holds now is the honest answer.
        if (result.set.has(r))
            m_output.err << "velt-cli: register " << r << " reads back " << registerValueText(r, result.set.value(r))
                         << (result.set.value(r) == m_value ? " (the value sent)" : " (not the value sent)") << "\n";
        else
            m_output.err << "velt-cli: register " << r << " could not be read back either ("
                         << (result.ok() ? QStringLiteral("not in the parameter blocks") : readFailureText(result)) << ")\n";
        finish(m_unconfirmedExit);
        return;
    }
    // The register is missing from the set either because the read failed or because it lies
    // outside the parameter blocks. The two cases exit differently.
    if (!result.set.has(r)) {
        if (!result.ok()) {
            m_output.err << "velt-cli: register " << r << " was echoed but the read back failed (" << readFailureText(result)
                         << ")\n";
            finish(kExitNoAnswer);
        } else {
            // Registers outside the parameter blocks are not read.
            if (writeOut(QStringLiteral("register %1 = %2 (echoed; not read back)\n").arg(r).arg(registerValueText(r, m_value))))
                finish(kExitOk);
        }
        return;
    }
    const uint16_t now = result.set.value(r);
    // The echo matched but the module holds another value, which counts as a refusal.
    if (now != m_value) {
        m_output.err << "velt-cli: register " << r << " reads back " << registerValueText(r, now) << ", not "
                     << registerValueText(r, m_value) << "\n";
        finish(kExitRefused);
        return;
    }
    if (writeOut(QStringLiteral("register %1 = %2\n").arg(r).arg(registerValueText(r, now))))
        finish(kExitOk);
}

// ---- get ----

void GetJob::start()
{
    if (!openLine())
        return;
    m_block = link::ReadBlock{static_cast<uint16_t>(m_options.reg), 0};
    readNext();
}

void GetJob::readNext()
{
    // 32 registers a request keep each answer well inside the module's 80-byte reads.
    constexpr int kPerRequest = 32;
    // The next block starts after the values collected so far. For example, reg 10 with count 70
    // asks for 10–41, then 42–73, then 74–79.
    const int first = m_options.reg + static_cast<int>(m_values.size());
    const int left = m_options.regCount - static_cast<int>(m_values.size());
    m_block = link::ReadBlock{static_cast<uint16_t>(first), static_cast<uint16_t>(std::min(left, kPerRequest))};
    link::Exchange exchange = link::Exchange::readBlock(static_cast<uint8_t>(m_options.address), m_block);
    // Limits the answer to the byte length a full answer for this block has.
    exchange.rule.maxBytes = link::readAnswerLength(m_block);
    exchange.owner = this;
    // Every answer, including a time-out, comes back through onAnswer, which checks it against
    // m_block.
    exchange.done = [this](const link::LineAnswer& answer) { onAnswer(answer.bytes); };
    m_line.submit(std::move(exchange));
}

void GetJob::onAnswer(const QByteArray& bytes)
{
    const std::span<const uint8_t> answer(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          static_cast<std::size_t>(bytes.size()));
    const auto address = static_cast<uint8_t>(m_options.address);
    const QString what = QStringLiteral("registers %1 to %2").arg(m_block.start).arg(m_block.start + m_block.quantity - 1);
    const link::AnswerOutcome check = link::checkReadBlockAnswer(answer, address, m_block);
    if (check.outcome == link::ExchangeOutcome::Timeout) {
        m_output.err << "velt-cli: no answer from the module to " << what << " (" << lineText() << ")\n";
        finish(kExitNoAnswer);
        return;
    }
    if (check.outcome == link::ExchangeOutcome::Exception) {
        m_output.err << "velt-cli: the module refused to read " << what << " with exception " << check.exceptionCode << "\n";
        // An exception answer ends with kExitNoAnswer here, not kExitRefused.
        finish(kExitNoAnswer);
        return;
    }
    if (check.outcome != link::ExchangeOutcome::Done) {
        m_output.err << "velt-cli: the answer to " << what << " failed the tests (" << link::answerStatusName(check.status) << ")\n";
        finish(kExitNoAnswer);
        return;
    }
    // Appends the block's registers in order, so m_values[i] holds register reg + i.
    for (uint16_t r = m_block.start; r < m_block.start + m_block.quantity; ++r)
        m_values.append(link::blockRegister(answer, m_block, r));
    // Each good answer triggers the next request until regCount values are held. Nothing is
    // printed before then.
    if (m_values.size() < m_options.regCount) {
        readNext();
        return;
    }
    QString text;
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        const auto r = static_cast<uint16_t>(m_options.reg + i);
        text += QStringLiteral("register %1 = %2\n").arg(r).arg(registerValueText(r, m_values[i], m_options.hex));
    }
    if (writeOut(text))
        finish(kExitOk);
}

// ---- restore ----

void RestoreCliJob::start()
{
    QString error;
    std::optional<params::Backup> backup;
    {
        // A FIFO or a slow device blocks here, with nothing sent yet.
        const BlockingWait wait;
        backup = params::loadBackup(m_options.file, &error);
    }
    if (!backup) {
        m_output.err << "velt-cli: " << error << "\n";
        finish(kExitFailure);
        return;
    }
    m_backup = *backup;
    // Without --yes a question must be asked, so stdin has to be a terminal. This is checked
    // before the line is opened.
    if (!m_options.yes && !platform::isTerminal(platform::StdStream::In)) {
        m_output.err << "velt-cli: restore asks before it writes, and stdin is not a terminal: add --yes\n";
        finish(kExitUsage);
        return;
    }
    if (!openLine())
        return;
    m_exchange.setAddress(m_options.address);
    // With --yes the module read and the question are both skipped.
    if (m_options.yes) {
        runRestore();
        return;
    }
    // Show what would change, then ask.
    connect(&m_exchange, &params::ParameterExchange::readFinished, this, &RestoreCliJob::onModuleRead);
    m_exchange.readAll();
}

void RestoreCliJob::onModuleRead(const params::ReadResult& result)
{
    // Disconnected first, because the RestoreJob reads through the same exchange later and its
    // reads must not come back here.
    disconnect(&m_exchange, &params::ParameterExchange::readFinished, this, &RestoreCliJob::onModuleRead);
    if (!result.ok()) {
        m_output.err << "velt-cli: the module did not answer the parameter read (" << lineText() << "; "
                     << readFailureText(result) << ")\n";
        finish(kExitNoAnswer);
        return;
    }
    QList<params::DiffRow> rows = params::diffParameters(result.set, m_backup.parameters);
    // Communication rows are left out of the plan unless includeComm is set, matching the options
    // runRestore passes on.
    if (!m_options.includeComm)
        rows.removeIf([](const params::DiffRow& row) { return row.communication; });
    const QString plan = restorePlanText(rows);
    if (plan.isEmpty()) {
        // An empty plan means the module already matches the file, so the command exits with 0
        // without asking.
        if (writeOut(QStringLiteral("The module at address %1 already holds every value of %2.\n")
                         .arg(m_options.address)
                         .arg(QFileInfo(m_options.file).fileName())))
            finish(kExitOk);
        return;
    }
    QString answer;
    {
        // The question waits on the terminal; Ctrl+C there (or while it is asked) ends velt-cli
        // with nothing written.
        const BlockingWait wait;
        // If the question cannot be written, the method returns here without calling finish
        // itself.
        if (!writeOut(QStringLiteral("Changes for the module at address %1:\n%2Write them? [y/N] ").arg(m_options.address).arg(plan)))
            return;
        QTextStream in(stdin);
        // Only "y" or "yes", in any case and after trimming, counts as consent. An empty line or
        // end of input means no.
        answer = in.readLine().trimmed().toLower();
    }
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
    // includeComm turns on all three CommChoice fields. Otherwise the options keep their defaults.
    if (m_options.includeComm)
        options.comm = params::CommChoice{true, true, true};
    // The restore runs on the same m_exchange and line. m_job owns it until this object goes.
    m_job = std::make_unique<params::RestoreJob>(&m_exchange, m_backup, options);
    connect(m_job.get(), &params::RestoreJob::finished, this, &RestoreCliJob::onFinished);
    if (m_output.progress) {
        connect(m_job.get(), &params::RestoreJob::stage, this, [this](const QString& text) {
            // A carriage return and erase-to-end-of-line make each stage overwrite the previous
            // one on a single stderr line.
            m_output.err << "\r" << text << "\x1b[K";
            m_output.err.flush();
        });
    }
    m_job->start();
}

void RestoreCliJob::interrupt()
{
    // Stops before the next write; the module is still read back and reported.
    if (m_job && m_job->running()) {
        m_job->cancel();
        return;
    }
    // Without a job nothing was written. A job that has already stopped prints no message here.
    if (!m_job)
        m_output.err << "velt-cli: interrupted; nothing written\n";
    finish(kExitFailure);
}

void RestoreCliJob::onFinished(const params::RestoreReport& report)
{
    if (m_output.progress) {
        // Clears the progress line before the report is printed.
        m_output.err << "\r\x1b[K";
        m_output.err.flush();
    }
    const int code = exitCodeForRestore(report);
    // A failed restore prints its report on stderr, and a successful one prints it on stdout.
    if (code != kExitOk) {
        m_output.err << restoreReportText(report);
        finish(code);
        return;
    }
    if (writeOut(restoreReportText(report)))
        finish(code);
}

} // namespace velt::cli
