// A parameter session without widgets: reads a module's parameters in their four blocks, unlocks
// it, writes one register or coil and confirms it by its echo, and runs the two chained commands.
// Asynchronous on the event loop: each call sends one request and returns; the answer completes
// on the event loop and the outcome comes as a signal.
//
// Two rhythms. Immediate exchanges (readAll, writeRegister, ...) read each answer as soon as the
// request is out, one exchange at a time: backup, restore, clone and velt-cli. Paced exchanges
// (startReadSequence, sendPacedWrite, ...) keep the settings window's rhythm: the request goes out
// at once and its answer is read when the exchange's tick falls due. A session is used in one
// rhythm or the other.
//
// The session talks on the Line it was given: immediate exchanges go through the line's queue,
// paced frames keep their rhythm; the line counts its traffic like every other request's.
#pragma once
#include "link/line.h"
#include "params/paramanswers.h"
#include "params/parameters.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <optional>

namespace velt::params {

struct ReadResult {
    int address = 0;                      // the address every block was asked at
    ParameterSet set;                     // what the valid blocks carried
    std::array<ExchangeResult, 4> blocks; // per block, in kParameterBlocks order
    bool ok() const;                      // all four blocks done
};

struct WriteResult {
    RegisterWrite write;      // register (or coil) and the value sent (0xFF00 / 0 for a coil)
    bool coil = false;
    ExchangeResult result;
    bool done() const { return result.outcome == Outcome::Done; }
};

class ParameterSession : public QObject {
    Q_OBJECT
public:
    explicit ParameterSession(Line& line, QObject* parent = nullptr);
    ~ParameterSession() override;

    // The module's address for every request (1..247). A read never changes it, whatever
    // register 16 says: the module answered at this address.
    void setAddress(int address);
    int address() const { return m_address; }

    bool busy() const { return m_op != Op::Idle; }

    // Each starts one operation and returns false (sending nothing) while another runs or when
    // the arguments are out of range. Every write first passes the register map's check
    // (writeRefusal, coilWriteRefusal): a refused one sends nothing and finishes, on the event
    // loop, with Outcome::Refused and the reason; a pair is checked whole before its first write.
    bool readAll();                                     // -> readFinished
    bool unlock(uint16_t seconds);                      // register 1 -> writeFinished
    bool writeRegister(uint16_t reg, uint16_t value);   // -> writeFinished
    bool writeCoil(uint16_t coil, bool on);             // -> writeFinished
    // Register 17 then register 16; the second only when the first was echoed.
    bool writeCommunication(uint16_t word, uint16_t baudHundreds); // -> chainFinished
    // Register 0 = first guard value, then the second one when the first was echoed.
    bool factoryDefaults();                             // -> chainFinished

    // A parameter by its typed value (signed registers as signed numbers), range-checked for its
    // register; false and a message in *error when the register is no parameter or the value
    // does not fit it. The communication word must name an address 1..247.
    bool writeParameter(uint16_t reg, int typedValue, QString* error);
    static bool checkParameter(uint16_t reg, int typedValue, QString* error);

    // Abandons the exchange in progress; no signal follows for it.
    void cancel();

    // ---- Paced exchanges ----
    // The read sequence reads one block per tick (every 350 ms, 500 ms at 1200 and 2400 baud) and
    // moves on whatever the answer was; a request is never repeated. A write's echo is read at
    // the echo tick (300 ms after it); the second write of a pair goes out at that tick whatever
    // the first one's echo was, and the echo tick runs on until the last write of the pair was
    // checked. The two run side by side, but only one read waits on the port at a time: a tick
    // that falls due meanwhile runs once when the port is free, if its exchange still runs.
    enum class Tick { ReadSequence, Echo };

    // The rate position (0..7 as in the rate list) the answers of register 16 are decoded against
    // and the read sequence's tick follows.
    void setBaudPosition(int position) { m_baudPosition = position; }
    // Sends the request of block 0 and starts the read sequence's tick; a sequence running is
    // replaced (its waiting read is abandoned).
    void startReadSequence();
    // Sends one register write (first dropping input left waiting, unless the read sequence's
    // read waits: its answer is on the way) and (re)starts the echo tick. `chain` names the pair
    // whose first write this is; a pair not yet finished is dropped. The word of register 16 for
    // the communication pair is taken now. A write (or pair) the register map refuses
    // (writeRefusal) sends nothing: pacedEchoChecked comes at once with Outcome::Refused.
    void sendPacedWrite(const RegisterWrite& write, Chain chain = Chain::None, uint16_t commWord = 0);
    // A coil write whose echo nobody reads (the input type switches at once).
    void sendPacedCoil(uint16_t coil, bool on);
    // Runs a tick now. A tick whose exchange does not run still reads what came.
    void tick(Tick which);
    bool tickRunning(Tick which) const;
    int tickPeriod(Tick which) const; // 0 when not running
    // Ticks come from the caller (tick()) instead of the session's timers.
    void setManualTicks(bool manual);
    // Both ticks stop, the waiting read is abandoned; nothing more goes out.
    void stopPaced();
    int readStep() const { return m_step; }
    // The pair whose second write goes out at the next echo tick, Chain::None when none.
    Chain pendingChain() const { return m_pendingChain; }

signals:
    void readFinished(const velt::params::ReadResult& result);
    void writeFinished(const velt::params::WriteResult& result);
    void chainFinished(velt::params::Chain chain, const QList<velt::params::WriteResult>& writes);

    // Paced: what a read-sequence tick received (a time-out, a foreign answer, another size or
    // the decoded block), before the next block's request goes out; the counters already count
    // it. An address handed in from here (setAddress) receives the next request already.
    void sequenceBlockRead(const velt::ParamReadResult& result);
    // Paced: the echo tick's outcome for `write` (never done without a write sent), counted,
    // before the second write of a pair goes out; or, from sendPacedWrite, Outcome::Refused for
    // a write that was not sent.
    void pacedEchoChecked(const velt::params::ExchangeResult& result, velt::params::RegisterWrite write);
    // Paced: the step, the pending pair or the ticks changed.
    void pacedStateChanged();

private:
    enum class Op { Idle, Read, Write, Chain };

    void sendBlock(int index);
    void sendWrite(const RegisterWrite& write, bool coil);
    void refuseWrite(const RegisterWrite& write, bool coil, const QString& why);
    void finishExchange(const ExchangeResult& result);
    void await(Exchange exchange);
    void answered(const QByteArray& bytes);

    Line& m_line;
    int m_address = 1;
    Op m_op = Op::Idle;
    quint64 m_generation = 0;
    // read
    int m_block = 0;
    ReadResult m_read;
    // write
    RegisterWrite m_write{};
    bool m_coil = false;
    // chain
    Chain m_chain = Chain::None;
    uint16_t m_chainWord = 0;
    QList<WriteResult> m_chainWrites;

    // ---- paced ----
    struct PacedTick {
        QTimer timer;
        bool running = false;
        int periodMs = 0;
    };
    PacedTick& paced(Tick which) { return m_ticks[static_cast<std::size_t>(which)]; }
    const PacedTick& paced(Tick which) const { return m_ticks[static_cast<std::size_t>(which)]; }
    void startTick(Tick which, int ms);
    void stopTick(Tick which);
    void runTick(Tick which);
    void pacedAnswered(Tick which, const QByteArray& bytes);
    void finishSequenceTick(std::span<const uint8_t> answer);
    void finishEchoTick(std::span<const uint8_t> answer);
    void runDeferredTicks();
    void abandonPacedRead();
    void sendPacedFrame(const RegisterWrite& write);

    std::array<PacedTick, 2> m_ticks;
    bool m_manualTicks = false;
    int m_baudPosition = 3;
    int m_step = 0;
    std::optional<RegisterWrite> m_expected; // the last register write sent: its echo is awaited
    Chain m_pendingChain = Chain::None;
    uint16_t m_pendingWord = 0;
    std::optional<Tick> m_waiting;           // the tick whose read waits on the port
    quint64 m_pacedGeneration = 0;           // a completion of an abandoned read is dropped by this
    QList<Tick> m_deferred;                  // ticks that fell due while a read waited
    quint64 m_sequenceRun = 0;               // counts read sequences started (and stops)
    quint64 m_echoRun = 0;                   // counts paced writes sent (and stops)
};

} // namespace velt::params
