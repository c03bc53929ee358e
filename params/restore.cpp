/*
 * Plans and carries out writing a backup's parameters into a module, and cloning one backup onto
 * many addresses. planRestore compares the module as read with the file and lists the writes
 * needed, keeping the communication pair apart; plannedChanges and countPlannedChanges preview the
 * result. RestoreJob is a step machine driven by ParameterExchange's signals: read, unlock, each
 * planned write in turn, a read back, then optionally the communication chain and its own read
 * back, ending in one finished report. CloneJob runs one RestoreJob per address in sequence and
 * can render the results as CSV.
 */
#include "params/restore.h"

#include "link/lineoptions.h"
#include "monitor/csvformat.h"

#include <QHash>
#include <QRegularExpression>
#include <QTimer>

namespace velt::params {

// The texts used for each register's state in restore reports.
QString registerStateWord(RegisterState state)
{
    switch (state) {
    case RegisterState::Unchanged: return QStringLiteral("unchanged");
    case RegisterState::NotWritten: return QStringLiteral("not written");
    case RegisterState::Failed: return QStringLiteral("failed");
    case RegisterState::Echoed: return QStringLiteral("echoed, not read back");
    case RegisterState::Verified: return QStringLiteral("verified");
    case RegisterState::NotVerified: return QStringLiteral("not verified");
    }
    return QString();
}

RestorePlan planRestore(const ParameterSet& module, const ParameterSet& file, const RestoreOptions& options)
{
    RestorePlan plan;
    // What the module will hold after each write, so a register the module sets by itself
    // (the channel warnings after register 13) is written when it then differs.
    ParameterSet predicted = module;
    // Communication registers are skipped here and planned as a pair below.
    for (const ParameterInfo& info : parameterTable()) {
        if (info.communication)
            continue;
        const uint16_t wanted = file.value(info.reg);
        // A register is written when the module's value is unknown or differs. Because predicted
        // takes in each write's side effect, channel warnings already equal to the file's after
        // register 13 are skipped. With every channel at 50 on the module and 60 in the file, only
        // register 13 is written.
        if (!predicted.has(info.reg) || predicted.value(info.reg) != wanted) {
            const RegisterWrite write{info.reg, wanted};
            plan.writes.append(write);
            applyWrite(predicted, write);
        }
    }
    // The pair is planned only when some field is chosen and the chosen fields differ; the merged
    // word keeps the module's unchosen fields.
    if (options.comm.any()) {
        const uint16_t mw = module.value(link::reg::CommWord);
        const uint16_t mh = module.value(link::reg::BaudHundreds);
        const uint16_t fw = file.value(link::reg::CommWord);
        const uint16_t fh = file.value(link::reg::BaudHundreds);
        if (!commFieldsMatch(mw, mh, fw, fh, options.comm))
            plan.comm = mergeCommWord(mw, mh, fw, fh, options.comm, options.restartToApply);
    }
    return plan;
}

QList<PlannedRow> plannedChanges(const ParameterSet& module, const ParameterSet& file, const RestoreOptions& options)
{
    // Replays the plan on a copy of the module to show which registers change and why.
    const RestorePlan plan = planRestore(module, file, options);
    // The module as it will be: every write with what the module does after it, then the pair.
    ParameterSet after = module;
    QList<uint16_t> written;
    QHash<uint16_t, uint16_t> cause;
    for (const RegisterWrite& w : plan.writes) {
        // The copy taken before each write shows which other registers that write changed; cause
        // records the writing register for each of them.
        const ParameterSet before = after;
        applyWrite(after, w);
        written.append(w.reg);
        for (const ParameterInfo& info : parameterTable())
            if (info.reg != w.reg && after.value(info.reg) != before.value(info.reg))
                cause.insert(info.reg, w.reg);
    }
    if (plan.comm) {
        // The pair is applied without side effects, register 17 before 16, in the order the chain
        // writes them.
        after.set(link::reg::BaudHundreds, plan.comm->baudHundreds);
        after.set(link::reg::CommWord, plan.comm->word);
        written << link::reg::BaudHundreds << link::reg::CommWord;
    }
    QList<PlannedRow> rows;
    for (const ParameterInfo& info : parameterTable()) {
        PlannedRow row;
        row.reg = info.reg;
        row.before = module.value(info.reg);
        row.after = after.value(info.reg);
        row.file = file.value(info.reg);
        // A register the module did not report counts as differing.
        row.differsFromFile = !module.has(info.reg) || row.before != row.file;
        // Written beats ByModule, which beats NotChosen. A register that differs from the file but
        // is neither written nor changed as a side effect, such as an unchosen communication
        // field, is NotChosen. Otherwise change keeps its default.
        if (written.contains(info.reg)) {
            row.change = PlannedChange::Written;
        } else if (row.after != row.before) {
            row.change = PlannedChange::ByModule;
            row.cause = cause.value(info.reg);
        } else if (row.differsFromFile) {
            row.change = PlannedChange::NotChosen;
        }
        rows.append(row);
    }
    return rows;
}

PlannedCounts countPlannedChanges(const QList<PlannedRow>& rows)
{
    PlannedCounts counts;
    for (const PlannedRow& row : rows) {
        const ParameterInfo* info = parameterInfo(row.reg);
        // Communication registers are left out of the differing count; affected comes from each
        // row's own judgement.
        counts.differing += row.differsFromFile && !(info && info->communication);
        counts.affected += row.affected();
    }
    return counts;
}

bool fromAnotherModel(const Backup& backup, const ParameterSet& module)
{
    // A difference in either the model text or the model number counts.
    return module.modelText != backup.modelText || module.modelNumber != backup.modelNumber;
}

int RestoreReport::verifiedCount() const
{
    int verified = 0;
    for (const RegisterReport& row : rows)
        verified += row.state == RegisterState::Verified;
    return verified;
}

ReportRowVerdict judgeReportRow(const RegisterReport& row, const QList<PlannedRow>& planned)
{
    ReportRowVerdict verdict;
    // A register is changed by the module when it was never written but read back with another
    // value; its cause is looked up in the planned rows.
    verdict.changedByModule = row.state == RegisterState::Unchanged && row.after && *row.after != row.before;
    if (verdict.changedByModule)
        for (const PlannedRow& p : planned)
            if (p.reg == row.reg)
                verdict.cause = p.cause;
    // Every state other than Unchanged and Verified counts as a problem.
    verdict.problem = row.state == RegisterState::Failed || row.state == RegisterState::NotVerified
        || row.state == RegisterState::Echoed || row.state == RegisterState::NotWritten;
    verdict.touched = row.state != RegisterState::Unchanged || verdict.changedByModule;
    return verdict;
}

// ---------------------------------------------------------------------------------------------

RestoreJob::RestoreJob(ParameterExchange* exchange, const Backup& backup, const RestoreOptions& options, QObject* parent)
    : QObject(parent)
    , m_exchange(exchange)
    , m_backup(backup)
    , m_options(options)
{
    // Each signal is handled only in the steps that wait for it. Results that arrive in any other
    // step are ignored.
    connect(m_exchange, &ParameterExchange::readFinished, this, [this](const ReadResult& r) {
        if (m_step == Step::Read || m_step == Step::ReadBack || m_step == Step::CommReadBack)
            onRead(r);
    });
    connect(m_exchange, &ParameterExchange::writeFinished, this, [this](const WriteResult& r) {
        if (m_step == Step::Unlock || m_step == Step::Write)
            onWrite(r);
    });
    connect(m_exchange, &ParameterExchange::chainFinished, this, [this](Chain chain, const QList<WriteResult>& w) {
        if (m_step == Step::Comm)
            onChain(chain, w);
    });
}

bool RestoreJob::start()
{
    // Refused while this job runs or while the exchange is already busy.
    if (running() || m_exchange->busy())
        return false;
    m_cancel = false;
    m_stopped = false;
    m_next = 0;
    m_report = RestoreReport{};
    m_report.address = m_exchange->address();
    m_step = Step::Read;
    emit stage(QStringLiteral("reading the module"));
    // The answer returns through readFinished, which reaches onRead in Step::Read.
    m_exchange->readAll();
    return true;
}

RegisterReport* RestoreJob::row(uint16_t reg)
{
    for (RegisterReport& r : m_report.rows)
        if (r.reg == reg)
            return &r;
    return nullptr;
}

void RestoreJob::onRead(const ReadResult& result)
{
    // The step is kept aside because the branches below reassign m_step.
    const Step step = m_step;
    if (step == Step::Read) {
        if (!result.ok()) {
            // The job ends here only when readFailure can name a failed block.
            if (const auto failure = readFailure(result.blocks)) {
                m_step = Step::Idle;
                m_report.end = RestoreEnd::ReadFailed;
                m_report.block = failure->block;
                m_report.failure = failure->result;
                m_report.message = QStringLiteral("The module at address %1 did not answer the read of registers "
                                                  "%2..%3 (%4); nothing was written.")
                                       .arg(m_report.address)
                                       .arg(failure->first)
                                       .arg(failure->last)
                                       .arg(outcomeWord(failure->result));
                finish();
                return;
            }
        }
        m_module = result.set;
        m_plan = planRestore(m_module, m_backup.parameters, m_options);
        for (const ParameterInfo& info : parameterTable()) {
            // Communication rows appear only when some communication field was chosen.
            if (info.communication && !m_options.comm.any())
                continue;
            RegisterReport r;
            r.reg = info.reg;
            r.name = QString::fromLatin1(info.name);
            r.before = m_module.value(info.reg);
            r.wanted = m_backup.parameters.value(info.reg);
            // Every row starts Unchanged; rows with a planned write become NotWritten until their
            // echo arrives.
            r.state = RegisterState::Unchanged;
            m_report.rows.append(r);
        }
        for (const RegisterWrite& w : m_plan.writes)
            if (RegisterReport* r = row(w.reg))
                r->state = RegisterState::NotWritten;
        if (m_plan.comm) {
            if (RegisterReport* r = row(link::reg::BaudHundreds))
                r->state = RegisterState::NotWritten;
            if (RegisterReport* r = row(link::reg::CommWord))
                r->state = RegisterState::NotWritten;
        }
        // The pair counts as two writes: three planned writes plus the pair give 5.
        const int total = static_cast<int>(m_plan.writes.size()) + (m_plan.comm ? 2 : 0);
        emit progress(0, total);
        // With nothing to write, the job ends without unlocking. finish sees only Unchanged rows
        // and reports success.
        if (total == 0) {
            m_step = Step::Idle;
            m_report.message = QStringLiteral("The module at address %1 already holds every value of the file; "
                                              "nothing was written.")
                                   .arg(m_report.address);
            finish();
            return;
        }
        m_step = Step::Unlock;
        emit stage(QStringLiteral("unlocking"));
        // The unlock's answer returns through writeFinished, which reaches onWrite in
        // Step::Unlock.
        m_exchange->unlock(m_options.unlockSeconds);
        return;
    }

    // A read back: compare every written register with the file.
    if (result.ok()) {
        for (RegisterReport& r : m_report.rows) {
            // The communication rows are compared only in the second read back, because the pair
            // is written after the first one.
            if (r.reg == link::reg::CommWord || r.reg == link::reg::BaudHundreds) {
                if (step != Step::CommReadBack)
                    continue;
            }
            r.after = result.set.value(r.reg);
            // Communication rows compare the chosen fields of the word and register 17 as read.
            // baud_hundreds must also equal the file exactly when the rate is chosen. Every other
            // register must equal the file exactly.
            const bool equal = (r.reg == link::reg::CommWord || r.reg == link::reg::BaudHundreds)
                ? commFieldsMatch(*r.after, result.set.value(link::reg::BaudHundreds), r.wanted,
                                  m_backup.parameters.value(link::reg::BaudHundreds), m_options.comm)
                    && (r.reg == link::reg::CommWord || !m_options.comm.rate || *r.after == r.wanted)
                : *r.after == r.wanted;
            // Echoed rows become Verified or NotVerified; Unchanged rows that no longer equal the
            // file become NotVerified. Failed and NotWritten rows keep their state.
            switch (r.state) {
            case RegisterState::Echoed: r.state = equal ? RegisterState::Verified : RegisterState::NotVerified; break;
            case RegisterState::Unchanged:
                // A register the module changed by itself (or someone else did) is no longer equal.
                if (!equal)
                    r.state = RegisterState::NotVerified;
                break;
            default: break;
            }
        }
    }
    // After the first read back, the communication chain follows only if nothing stopped, a pair
    // is planned and no cancel came. stop() also lands here, and m_stopped then blocks the chain.
    if (step == Step::ReadBack && !m_stopped && m_plan.comm && !m_cancel) {
        m_step = Step::Comm;
        emit stage(QStringLiteral("writing the communication settings"));
        m_exchange->writeCommunication(m_plan.comm->word, m_plan.comm->baudHundreds);
        return;
    }
    m_step = Step::Idle;
    // This message is set only when none exists yet, so an earlier write failure's message stands.
    if (!result.ok() && m_report.message.isEmpty()) {
        m_report.end = RestoreEnd::ReadBackFailed;
        m_report.message = QStringLiteral("The module did not answer the read back; the written registers are "
                                          "echoed but not verified.");
    }
    finish();
}

void RestoreJob::onWrite(const WriteResult& result)
{
    if (m_step == Step::Unlock) {
        // Without an echoed unlock nothing is written and the job ends at once.
        if (!result.done()) {
            m_step = Step::Idle;
            m_report.end = RestoreEnd::UnlockRefused;
            m_report.failure = result.result;
            m_report.message = QStringLiteral("The module at address %1 did not accept the unlock (register 1: %2); "
                                              "nothing was written.")
                                   .arg(m_report.address)
                                   .arg(writeOutcomeWord(result.result));
            finish();
            return;
        }
        m_step = Step::Write;
        emit stage(QStringLiteral("writing"));
        nextWrite();
        return;
    }
    // From here on the result belongs to a planned write.
    RegisterReport* r = row(result.write.reg);
    if (r)
        r->write = result.result;
    // Any outcome other than done ends the writes; stop() still reads the module back.
    if (!result.done()) {
        if (r)
            r->state = RegisterState::Failed;
        m_report.end = RestoreEnd::WriteFailed;
        m_report.failedRegister = result.write.reg;
        m_report.failure = result.result;
        // A write without its echo may have been taken all the same: its words say so.
        stop(QStringLiteral("Register %1 (%2): %3. The restore stopped there.")
                 .arg(result.write.reg)
                 .arg(r ? r->name : QString())
                 .arg(writeOutcomeWord(result.result)));
        return;
    }
    if (r)
        r->state = RegisterState::Echoed;
    m_report.written.append(result.write.reg);
    // m_next advances only on an echo, so it counts the writes confirmed so far.
    ++m_next;
    emit progress(m_next, static_cast<int>(m_plan.writes.size()) + (m_plan.comm ? 2 : 0));
    nextWrite();
}

void RestoreJob::nextWrite()
{
    // Cancel is checked between writes, so a write already sent completes before the job stops.
    if (m_cancel) {
        m_report.cancelled = true;
        m_report.end = RestoreEnd::Cancelled;
        stop(QStringLiteral("Cancelled after %1 of %2 writes.").arg(m_next).arg(m_plan.writes.size()));
        return;
    }
    // Once every planned write is echoed, the first read back begins.
    if (m_next >= m_plan.writes.size()) {
        readBack(Step::ReadBack);
        return;
    }
    m_exchange->writeRegister(m_plan.writes[m_next].reg, m_plan.writes[m_next].value);
}

void RestoreJob::onChain(Chain, const QList<WriteResult>& writes)
{
    // Each write the chain reports updates its own row; a write the chain never reached keeps
    // NotWritten.
    for (const WriteResult& w : writes) {
        RegisterReport* r = row(w.write.reg);
        if (r)
            r->write = w.result;
        if (w.done()) {
            m_report.written.append(w.write.reg);
            if (r)
                r->state = RegisterState::Echoed;
        } else if (r) {
            r->state = RegisterState::Failed;
        }
    }
    // Done only with exactly two results, both done; a chain that returned one result counts as
    // failed.
    const bool allDone = writes.size() == 2 && writes[0].done() && writes[1].done();
    emit progress(m_next + static_cast<int>(writes.size()), static_cast<int>(m_plan.writes.size()) + 2);
    if (!allDone) {
        // The last result is the one that ended the chain, so it is the one reported.
        const WriteResult& bad = writes.last();
        m_stopped = true;
        m_report.end = RestoreEnd::WriteFailed;
        m_report.failedRegister = bad.write.reg;
        m_report.failure = bad.result;
        m_report.message = QStringLiteral("Register %1 of the communication settings: %2.")
                               .arg(bad.write.reg)
                               .arg(writeOutcomeWord(bad.result));
    }
    // With restartToApply the module keeps listening with its old settings, so it can still be
    // read back.
    if (m_options.restartToApply) {
        // The module keeps listening with its old settings until it restarts: read it back.
        readBack(Step::CommReadBack);
        return;
    }
    m_step = Step::Idle;
    // Without a read back the pair's rows stay Echoed, so finish reports not ok. This end value is
    // more specific than NotEqual and is kept.
    if (allDone && m_report.message.isEmpty()) {
        m_report.end = RestoreEnd::CommNotReadBack;
        m_report.message = QStringLiteral("The communication settings were echoed; the module now listens with "
                                          "them, so they could not be read back here.");
    }
    finish();
}

void RestoreJob::readBack(Step step)
{
    // The step passed in decides how onRead handles the answer.
    m_step = step;
    emit stage(QStringLiteral("reading back"));
    m_exchange->readAll();
}

void RestoreJob::stop(const QString& message)
{
    // m_stopped makes finish report not ok and blocks the communication chain.
    m_stopped = true;
    m_report.message = message;
    // Whatever was written is read back, so the report shows what the module holds now.
    readBack(Step::ReadBack);
}

void RestoreJob::finish()
{
    // Done means: every register the file differs in was written, echoed and read back equal.
    bool ok = !m_report.rows.isEmpty() && !m_stopped && !m_report.cancelled;
    for (const RegisterReport& r : m_report.rows)
        if (r.state != RegisterState::Unchanged && r.state != RegisterState::Verified)
            ok = false;
    m_report.ok = ok;
    // Only a job with no more specific end yet becomes NotEqual.
    if (!ok && m_report.end == RestoreEnd::Done)
        m_report.end = RestoreEnd::NotEqual;
    // A message set earlier always wins over these default texts.
    if (m_report.message.isEmpty())
        m_report.message = ok ? QStringLiteral("%1 registers written, echoed and read back equal.").arg(m_report.written.size())
                              : QStringLiteral("Some registers read back with other values than the file's.");
    m_step = Step::Idle;
    emit finished(m_report);
}

// ---------------------------------------------------------------------------------------------

CloneJob::CloneJob(ParameterExchange* exchange, const Backup& backup, const RestoreOptions& options, QList<int> addresses,
                   QObject* parent)
    : QObject(parent)
    , m_exchange(exchange)
    , m_backup(backup)
    , m_options(options)
    , m_addresses(std::move(addresses))
{
    // Every module keeps its own address: one address for all would put them on top of each other.
    m_options.comm.address = false;
}

bool CloneJob::start()
{
    // Refused when already running, when the exchange is busy or when there are no addresses.
    if (m_running || m_exchange->busy() || m_addresses.isEmpty())
        return false;
    m_running = true;
    m_cancel = false;
    m_index = 0;
    m_results.clear();
    startNext();
    return true;
}

void CloneJob::cancel()
{
    m_cancel = true;
    // The running job stops between writes; startNext then sees m_cancel and ends the clone.
    if (m_job)
        m_job->cancel();
}

void CloneJob::startNext()
{
    // finished carries the results gathered so far, including after a cancel.
    if (m_cancel || m_index >= m_addresses.size()) {
        m_running = false;
        emit finished(m_results);
        return;
    }
    const int address = m_addresses[m_index];
    emit moduleStarted(m_index, address);
    // Without a hook every address counts as reachable. An address that setAddress does not take
    // also counts as unreachable.
    const bool reachable = m_hook ? m_hook(address) : true;
    m_exchange->setAddress(address);
    if (!reachable || m_exchange->address() != address) {
        CloneResult result;
        result.address = address;
        result.report.address = address;
        result.report.message = QStringLiteral("The module at address %1 could not be reached.").arg(address);
        m_results.append(result);
        emit moduleFinished(result);
        ++m_index;
        // Deferred so a run of unreachable addresses does not recurse through startNext.
        QTimer::singleShot(0, this, [this] { startNext(); });
        return;
    }
    // The previous job is deleted only from a queued call, after its finished signal has returned.
    delete m_job;
    m_job = new RestoreJob(m_exchange, m_backup, m_options, this);
    connect(m_job, &RestoreJob::progress, this, &CloneJob::moduleProgress);
    connect(m_job, &RestoreJob::finished, this, [this, address](const RestoreReport& report) {
        // A module passes exactly when its report is ok.
        CloneResult result{address, report.ok, report};
        m_results.append(result);
        emit moduleFinished(result);
        ++m_index;
        // Not from inside the job's own signal: the next job replaces it.
        QTimer::singleShot(0, this, [this] { startNext(); });
    });
    m_job->start();
}

std::optional<QList<int>> CloneJob::parseAddresses(const QString& text, QString* error)
{
    auto fail = [&](const QString& message) -> std::optional<QList<int>> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    QList<int> out;
    // One item is a number of one to three digits, optionally followed by a dash and a second
    // number.
    static const QRegularExpression item(QStringLiteral("^(\\d{1,3})(?:-(\\d{1,3}))?$"));
    QString normal = text;
    // Turns dash, en dash or tilde with any surrounding spaces into a plain dash, so "1 – 5"
    // becomes "1-5".
    normal.replace(QRegularExpression(QStringLiteral("\\s*[-–~]\\s*")), QStringLiteral("-"));
    // Items are split on commas, full-width commas, semicolons or whitespace.
    const QStringList parts = normal.split(QRegularExpression(QStringLiteral("[,，;\\s]+")), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return fail(QStringLiteral("No addresses given."));
    for (const QString& part : parts) {
        const QRegularExpressionMatch m = item.match(part);
        if (!m.hasMatch())
            return fail(QStringLiteral("\"%1\" is neither an address nor a range like 1-10.").arg(part.trimmed()));
        const int first = m.captured(1).toInt();
        const int last = m.captured(2).isEmpty() ? first : m.captured(2).toInt();
        // Both ends must be module addresses before the order is checked.
        if (!link::isModuleAddress(first) || !link::isModuleAddress(last))
            return fail(QStringLiteral("\"%1\": addresses run from 1 to 247.").arg(part.trimmed()));
        if (last < first)
            return fail(QStringLiteral("\"%1\": the range runs backwards.").arg(part.trimmed()));
        // Duplicates are dropped and first-seen order is kept: "5, 1-3, 2" gives 5, 1, 2, 3.
        for (int a = first; a <= last; ++a)
            if (!out.contains(a))
                out.append(a);
    }
    return out;
}

QByteArray CloneJob::reportCsv(const QList<CloneResult>& results, const QString& backupName)
{
    // The first line is a comment line naming the backup; the column header follows.
    QByteArray csv = "# clone of " + backupName.toUtf8() + "\n";
    csv += "address,result,written,verified,failed_register,message\n";
    for (const CloneResult& r : results) {
        const int verified = r.report.verifiedCount();
        QString failed;
        for (const RegisterReport& row : r.report.rows) {
            // failed_register is the first row in a Failed, NotVerified or Echoed state;
            // NotWritten rows are not named.
            if (failed.isEmpty()
                && (row.state == RegisterState::Failed || row.state == RegisterState::NotVerified
                    || row.state == RegisterState::Echoed))
                failed = QString::number(row.reg);
        }
        // The message column is always quoted; the report's lines end in LF.
        const QString fields = monitor::csv::fields({QString::number(r.address), r.pass ? QStringLiteral("pass") : QStringLiteral("fail"),
                                            QString::number(r.report.written.size()), QString::number(verified), failed});
        csv += (fields + QLatin1Char(',') + monitor::csv::quoted(r.report.message) + QLatin1Char('\n')).toUtf8();
    }
    return csv;
}

} // namespace velt::params
