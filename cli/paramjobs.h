// velt-cli dump, set and restore: views of the parameter engine (params/exchange, backup, restore).
#pragma once
#include "params/backup.h"
#include "cli/commands.h"
#include "params/restore.h"
#include "params/exchange.h"

#include <memory>

namespace velt::cli {

// The exit code for an exchange that did not end in Done: an exception answer or a wrong echo
// is a refusal, silence or a damaged answer is no answer.
int exitCodeForWrite(const params::ExchangeResult& result);
int exitCodeForRestore(const params::RestoreReport& report);

// The report of a restore as text: one line per register that was written or differs, then the
// sentence that says how it ended.
QString restoreReportText(const params::RestoreReport& report);
// The planned changes of a restore, for the question before it ("reg name: module -> file").
QString restorePlanText(const QList<params::DiffRow>& rows);

class DumpJob final : public Job {
    Q_OBJECT
public:
    using Job::Job;
    void start() override;

private:
    void onRead(const params::ReadResult& result);
    params::ParameterExchange m_exchange{m_line};
};

class SetJob final : public Job {
    Q_OBJECT
public:
    using Job::Job;
    void start() override;
    void interrupt() override;

private:
    enum class Step { Unlock, Write, ReadBack };
    void onWrite(const params::WriteResult& result);
    void onRead(const params::ReadResult& result);
    // After a write whose echo did not come: what the module holds now, then exit `code`.
    void readBackUnconfirmed(int code);
    params::ParameterExchange m_exchange{m_line};
    Step m_step = Step::Unlock;
    uint16_t m_value = 0;         // what goes to the register
    int m_unconfirmedExit = -1;   // >= 0: the write was not confirmed; the read back only tells
};

// Reads registers as they are (function 3), in pieces the module's answers can carry.
class GetJob final : public Job {
    Q_OBJECT
public:
    using Job::Job;
    void start() override;

private:
    void readNext();
    void onAnswer(const QByteArray& bytes);
    link::ReadBlock m_block{0, 0};
    QList<uint16_t> m_values;
};

// The text of register `reg` holding `raw`, as the register map types it: signed registers
// sign-extended, the others unsigned; with `hex` the 16-bit pattern (0xFFCE).
QString registerValueText(uint16_t reg, uint16_t raw, bool hex = false);

class RestoreCliJob final : public Job {
    Q_OBJECT
public:
    using Job::Job;
    void start() override;
    void interrupt() override;

private:
    void onModuleRead(const params::ReadResult& result);
    void runRestore();
    void onFinished(const params::RestoreReport& report);
    params::ParameterExchange m_exchange{m_line};
    params::Backup m_backup;
    std::unique_ptr<params::RestoreJob> m_job;
};

} // namespace velt::cli
