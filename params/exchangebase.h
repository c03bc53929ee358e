// What the two parameter engines share: the immediate exchange (exchange.h) and the paced session
// (pacedsession.h) report the same results, refuse the same writes before the wire and reach the
// line through the same small door.
//
// ExchangePort is that door: the engines' only contact with the Line they were given. Every
// request of a parameter exchange goes through it onto the line's queue; the line counts and
// judges each answer by its rule (link/tally.h), so the engines count and judge nothing themselves.
#pragma once
#include "link/line.h"
#include "params/parameters.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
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

// The register map's check before the wire for a write or a pair as a whole: the communication
// pair is refused when either half is (a rate written without its word, or the other way round,
// would leave the module between two settings). `write` names the half refused.
struct Refusal {
    RegisterWrite write{0, 0};
    QString why; // empty: everything may go out
    bool refused() const { return !why.isEmpty(); }
};
Refusal pairRefusal(const RegisterWrite& first, Chain chain, uint16_t commWord);
// The outcome of a write that was not sent.
ExchangeResult refusedResult(const QString& why);

class ExchangePort {
public:
    using AnswerDone = std::function<void(const link::LineAnswer&)>;

    explicit ExchangePort(link::Line& line)
        : m_line(line)
    {
    }

    // The module's address for every request (1..247); other values are ignored. A read never
    // changes it, whatever register 16 says: the module answered at this address.
    void setAddress(int address);
    int address() const { return m_address; }

    // ---- Immediate: queued on the line, each answer read as soon as its request is out ----
    // One parameter block's read; the line purges the input after the request, so a late echo
    // cannot pass for the answer.
    void submitBlockRead(const link::ReadBlock& block, const void* owner, AnswerDone done) const;
    // One register (or coil) write; the line drops what an earlier exchange left waiting before
    // it: that is not this write's echo.
    void submitWrite(const RegisterWrite& write, bool coil, const void* owner, AnswerDone done) const;
    // Drops what `owner` queued; its exchange under way is abandoned (no done follows).
    void cancel(const void* owner) const;

    // ---- Paced (the settings window): queued on the line as a person's request, ahead of a
    // sampler's periodic reads; the answer is read when the asker's tick falls due ----
    // The read request of one parameter block; the receive queue is purged after it.
    void sendBlockRequest(const link::ReadBlock& block, const void* owner) const;
    // One register write; input left waiting is dropped before it unless a read of the asker's waits.
    void sendRegisterWrite(const RegisterWrite& write, const void* owner) const;
    // A coil write whose echo nobody reads (the asker's next read steps over it).
    void sendCoilWrite(uint16_t coil, bool on, const void* owner) const;
    // The read, at the asker's tick, of a parameter block's answer; `done` gets it, judged by the
    // line, on the event loop.
    void readBlockAnswer(const void* owner, AnswerDone done) const;
    // The same for a register write's echo, `awaited` the write it should echo (none: any echo).
    void readEcho(const void* owner, const std::optional<RegisterWrite>& awaited, AnswerDone done) const;
    // Abandons the paced read in progress: its `done` is not called.
    void cancelRead() const;

private:
    link::Line& m_line;
    int m_address = 1;
};

} // namespace velt::params
