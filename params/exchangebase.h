// What the two parameter engines share: the immediate exchange (exchange.h) and the paced session
// (pacedsession.h) report the same results, refuse the same writes before the wire and reach the
// port through the same small door.
//
// ExchangePort is that door: the engines' only contact with the tool's serial port
// (g_serialPort, link/serialport.h) and its shared traffic counters. Every request, read, purge
// and count of a parameter exchange goes through it, so giving the engines another line changes
// this class and nothing in their state machines.
#pragma once
#include "link/port.h"
#include "params/parameters.h"

#include <QString>

#include <array>
#include <cstdint>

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
    // The module's address for every request (1..247); other values are ignored. A read never
    // changes it, whatever register 16 says: the module answered at this address.
    void setAddress(int address);
    int address() const { return m_address; }

    // The read request of one parameter block; the receive queue is purged after it, so a late
    // echo cannot pass for the answer.
    void sendBlockRequest(const ReadBlock& block) const;
    void sendRegisterWrite(const RegisterWrite& write) const;
    void sendCoilWrite(uint16_t coil, bool on) const;
    // Drops input left waiting (when the port is open): it is not the next exchange's answer.
    void dropWaitingInput() const;

    // One read of up to maxBytes from the module; `done` gets the bytes on the event loop.
    void readAnswer(int maxBytes, PortBackend::ReadDone done) const;
    // Abandons the read in progress: its `done` is not called.
    void cancelRead() const;

    // The shared counters: an answer taken, a request that timed out.
    static void countReceived();
    static void countTimeout();
    // Both from one exchange's outcome.
    static void count(const ExchangeResult& result);

private:
    int m_address = 1;
};

} // namespace velt::params
