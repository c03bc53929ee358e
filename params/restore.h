// Restoring a backup to a module, and cloning it to a list of modules on the line.
//
// A restore reads the module, writes only what differs (after unlocking it), each write confirmed
// by its echo, then reads everything back and reports every register as verified or not. It stops
// at the first write that is not echoed, and between writes when cancelled; in both cases it still
// reads the module back, so the report says truthfully what the module holds. Address, rate and
// parity are written only when chosen, last, as the communication pair (register 17, then 16).
#pragma once
#include "params/backup.h"
#include "params/exchange.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velt::params {

struct RestoreOptions {
    CommChoice comm;            // which communication settings to take from the file
    bool restartToApply = true; // the new communication settings wait for the module's restart
    uint16_t unlockSeconds = 120;
};

enum class RegisterState {
    Unchanged,   // module already held the file's value (read, not written)
    NotWritten,  // differed, but the restore stopped before it
    Failed,      // its write was not echoed: see `write`
    Echoed,      // echoed, but could not be read back
    Verified,    // echoed and read back with the file's value
    NotVerified, // echoed, but the read back shows another value
};
QString registerStateWord(RegisterState state); // "unchanged", "verified", ...

struct RegisterReport {
    uint16_t reg = 0;
    QString name;
    uint16_t before = 0;             // module value before the restore
    uint16_t wanted = 0;             // file value
    std::optional<uint16_t> after;   // read back, when the read back succeeded
    RegisterState state = RegisterState::Unchanged;
    ExchangeResult write;            // outcome of its write, when written
};

// Why a restore ended, for views that word it themselves.
enum class RestoreEnd {
    Done,           // every differing register verified (or nothing differed)
    ReadFailed,     // the first read failed: nothing written (`block`, `failure`)
    UnlockRefused,  // register 1 not echoed: nothing written (`failure`)
    WriteFailed,    // a write not echoed: stopped there (`failedRegister`, `failure`)
    Cancelled,      // stopped between writes
    ReadBackFailed, // the read back failed: written registers stay unverified
    NotEqual,       // the read back shows other values
    CommNotReadBack,// communication settings took effect at once: echoed, not read back
};

struct RestoreReport {
    int address = 0;
    RestoreEnd end = RestoreEnd::Done;
    int failedRegister = -1;
    int block = -1;         // index into kParameterBlocks for ReadFailed
    ExchangeResult failure; // the outcome that ended it
    bool ok = false;        // every differing register written, echoed and read back equal
    bool cancelled = false;
    QString message;        // one sentence for the user
    QList<RegisterReport> rows; // one per table register (communication ones only when chosen)
    QList<uint16_t> written;    // registers whose write was echoed, in order
    int verifiedCount() const;  // rows written, echoed and read back equal
};

// The writes that bring `module` to `file`, in order: differing registers in register order
// (a register the module changes by itself after an earlier write is planned with that in mind),
// then the communication pair when chosen fields differ.
struct RestorePlan {
    QList<RegisterWrite> writes;
    std::optional<link::CommWordOut> comm;
    // The registers the restore writes: its writes and both registers of the communication pair.
    int registerCount() const { return static_cast<int>(writes.size()) + (comm ? 2 : 0); }
};
RestorePlan planRestore(const ParameterSet& module, const ParameterSet& file, const RestoreOptions& options);

// What a planned restore does to one table register of the module.
enum class PlannedChange {
    None,      // keeps its value and gets no write
    Written,   // gets a write of its own (the communication pair writes both of its registers)
    ByModule,  // gets no write, but the module changes it after another one (the channel warnings
               // take the value of register 13)
    NotChosen, // differs from the file, but the restore leaves it (communication fields not chosen)
};
struct PlannedRow {
    uint16_t reg = 0;
    uint16_t before = 0; // the module's value now
    uint16_t after = 0;  // the module's value once the plan is written
    uint16_t file = 0;
    PlannedChange change = PlannedChange::None;
    uint16_t cause = 0;  // ByModule: the written register after which the module changes it
    bool differsFromFile = false;
    // Whether the restore touches the register: written, or its module value will change.
    bool affected() const { return change == PlannedChange::Written || change == PlannedChange::ByModule; }
    // One of the differences: the module differs from the file there, or the restore changes it.
    bool isDifference() const { return change != PlannedChange::None; }
};
// One row per table register, in register order.
QList<PlannedRow> plannedChanges(const ParameterSet& module, const ParameterSet& file, const RestoreOptions& options);

// What a preview of the restore counts: the parameters that differ from the file (the
// communication fields apart: the user chooses those separately) and the registers the restore
// changes (written or changed by the module).
struct PlannedCounts {
    int differing = 0;
    int affected = 0;
};
PlannedCounts countPlannedChanges(const QList<PlannedRow>& rows);

// The backup comes from another model than the module it is compared with (a warning, no refusal).
bool fromAnotherModel(const Backup& backup, const ParameterSet& module);

// What a restore made of one register, as its report row shows it.
struct ReportRowVerdict {
    // Not written, yet read back with another value: the module changed it after another write
    // (the channel warnings after register 13); `cause` is that write's register, from the plan.
    bool changedByModule = false;
    uint16_t cause = 0;
    // A problem: its write failed, was not read back, was read back with another value, or never
    // went out.
    bool problem = false;
    // Written (whatever came of it) or changed by the module: a row a view never greys or hides.
    bool touched = false;
};
ReportRowVerdict judgeReportRow(const RegisterReport& row, const QList<PlannedRow>& planned);

class RestoreJob : public QObject {
    Q_OBJECT
public:
    RestoreJob(ParameterExchange* exchange, const Backup& backup, const RestoreOptions& options,
               QObject* parent = nullptr);

    // Starts at the exchange's address. Returns false when the exchange is busy.
    bool start();
    // Takes effect before the next write; the module is then read back and reported.
    void cancel() { m_cancel = true; }
    bool running() const { return m_step != Step::Idle; }
    const RestoreReport& report() const { return m_report; }

signals:
    void stage(const QString& text);         // what the job is doing, in English
    void progress(int done, int total);      // writes so far of all planned writes
    void finished(const velt::params::RestoreReport& report);

private:
    enum class Step { Idle, Read, Unlock, Write, ReadBack, Comm, CommReadBack };

    void onRead(const ReadResult& result);
    void onWrite(const WriteResult& result);
    void onChain(Chain chain, const QList<WriteResult>& writes);
    void nextWrite();
    void readBack(Step step);
    void stop(const QString& message);
    void finish();
    RegisterReport* row(uint16_t reg);

    ParameterExchange* m_exchange;
    Backup m_backup;
    RestoreOptions m_options;
    Step m_step = Step::Idle;
    bool m_cancel = false;
    bool m_stopped = false;
    ParameterSet m_module;
    RestorePlan m_plan;
    int m_next = 0;
    RestoreReport m_report;
};

struct CloneResult {
    int address = 0;
    bool pass = false;
    RestoreReport report;
};

// One backup restored to several modules, one after another. A module that fails does not stop
// the others; cancelling stops before the next module.
class CloneJob : public QObject {
    Q_OBJECT
public:
    CloneJob(ParameterExchange* exchange, const Backup& backup, const RestoreOptions& options, QList<int> addresses,
             QObject* parent = nullptr);

    // Called before each module; returns false when the module cannot be reached (it then fails
    // without a request). The default only sets the exchange's address; a caller whose modules
    // sit on different lines switches the line here.
    void setTargetHook(std::function<bool(int address)> hook) { m_hook = std::move(hook); }

    bool start();
    void cancel();
    bool running() const { return m_running; }
    const QList<CloneResult>& results() const { return m_results; }

    // "1-10, 12, 15-16" -> addresses; nothing and a message for malformed text or addresses
    // outside 1..247.
    static std::optional<QList<int>> parseAddresses(const QString& text, QString* error);
    // The pass/fail table as CSV: address,result,written,verified,failed_register,message.
    static QByteArray reportCsv(const QList<CloneResult>& results, const QString& backupName);

signals:
    void moduleStarted(int index, int address);
    void moduleProgress(int done, int total);
    void moduleFinished(const velt::params::CloneResult& result);
    void finished(const QList<velt::params::CloneResult>& results);

private:
    void startNext();

    ParameterExchange* m_exchange;
    Backup m_backup;
    RestoreOptions m_options;
    QList<int> m_addresses;
    std::function<bool(int)> m_hook;
    RestoreJob* m_job = nullptr;
    int m_index = 0;
    bool m_running = false;
    bool m_cancel = false;
    QList<CloneResult> m_results;
};

} // namespace velt::params
