// The paced parameter session: the settings window's rhythm. A request goes out as soon as it can and its
// answer is read when the exchange's tick falls due. The read sequence reads one block per tick
// (every 350 ms, 500 ms at 1200 and 2400 baud) and moves on whatever the answer was; a request is
// never repeated. A write's echo is read at the echo tick (300 ms after it); the second write of
// a pair goes out at that tick whatever the first one's echo was, and the echo tick runs on until
// the last write of the pair was checked. The two run side by side, but only one read waits on
// the port at a time: a tick that falls due meanwhile runs once when the port is free, if its
// exchange still runs.
//
// The session's requests are paced exchanges on the Line it was given (line.h): each goes out as
// soon as nothing else is on the wire, at once on a line the session has alone and between a
// sampler's exchanges on a shared one, and the line judges and counts each answer once; the
// session takes the line's verdict. Backup, restore, clone and velt-cli use the immediate
// exchange (exchange.h) instead.
#pragma once
#include "params/exchangebase.h"
#include "params/paramanswers.h"
#include "params/parameters.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace velt::params {

class PacedSession : public QObject {
    Q_OBJECT
public:
    enum class Tick { ReadSequence, Echo };

    explicit PacedSession(link::Line& line, QObject* parent = nullptr);
    ~PacedSession() override;

    // The module's address for every request (1..247); a read never changes it.
    void setAddress(int address) { m_port.setAddress(address); }
    int address() const { return m_port.address(); }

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
    // What a read-sequence tick received (a time-out, a foreign answer, another size or the
    // decoded block), before the next block's request goes out; the counters already count it.
    // An address handed in from here (setAddress) receives the next request already.
    void sequenceBlockRead(const velt::params::ParamReadResult& result);
    // The echo tick's outcome for `write` (never done without a write sent), counted, before the
    // second write of a pair goes out; or, from sendPacedWrite, Outcome::Refused for a write that
    // was not sent.
    void pacedEchoChecked(const velt::params::ExchangeResult& result, velt::params::RegisterWrite write);
    // The step, the pending pair or the ticks changed.
    void pacedStateChanged();

private:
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
    void pacedAnswered(Tick which, const link::LineAnswer& answer);
    void finishSequenceTick(const link::LineAnswer& answer);
    void finishEchoTick(const link::LineAnswer& answer);
    void runDeferredTicks();
    void abandonPacedRead();
    // Each tick reads the answers to its own requests; the coil writes are the session's.
    const void* owner(Tick which) const { return &paced(which); }
    void cancelExchanges();
    void sendPacedFrame(const RegisterWrite& write);

    ExchangePort m_port;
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
