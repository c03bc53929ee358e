// The module's Modbus side. libmodbus reads and checks each request (framing, CRC, address)
// and builds every answer; the module decides what a request does; the fault injector decides
// what becomes of the answer. The bytes come back to the caller, which puts them on the line
// at the line's pace.
#pragma once
#include "sim/drift.h"
#include "sim/faults.h"
#include "sim/module.h"
#include "sim/tally.h"

#include <cstdint>
#include <memory>
#include <vector>

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace velt::sim {

constexpr int kMaxFrame = 256;

enum class Outcome {
    Intact,       // a normal answer
    Exception,    // an exception answer
    Dropped,      // no answer (--drop-rate)
    Corrupted,    // an answer with a damaged CRC
    WrongAddress, // an answer under another address
    Broadcast,    // address 0: carried out, never answered
};

struct Reply {
    Outcome outcome = Outcome::Intact;
    std::vector<uint8_t> bytes; // empty when nothing is sent
};

class Server {
public:
    Server(Module& module, FaultInjector& faults, Tally& tally);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Lets libmodbus read one request from `fd` (which must be readable). Returns its length,
    // 0 when it was for another module, or -1 when it was rejected (bad CRC, cut short): the
    // rest of the input is then dropped, so the next request starts clean.
    int receive(int fd, uint8_t (&request)[kMaxFrame]);

    // Carries out a request that receive() accepted and builds the answer.
    Reply handle(const uint8_t* request, int length, double now);

    // Drops whatever input waits on `fd` and counts it as one rejected request.
    void discardInput(int fd);

    // A program opened the line: the next request starts from a fresh context. (What waits on
    // the line is left alone: the program may have sent its first request already.)
    void newMaster();

private:
    void renewContext();
    std::vector<uint8_t> capture(bool exception, const uint8_t* request, int length, uint8_t code);

    Module& m_module;
    FaultInjector& m_faults;
    Tally& m_tally;
    modbus_t* m_ctx = nullptr;
    modbus_mapping_t* m_mapping = nullptr;
    int m_capture[2] = {-1, -1}; // libmodbus writes answers into [0]; they are read from [1]
};

// One module on a line: what it is, how it drifts and fails, what it counted, how it answers.
struct Station {
    Station(const LineSettings& powerUp, const FaultRates& rates, uint64_t seed);
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    int powerUpAddress; // the address it was started with: its name in the tally file
    Module module;
    Drift drift;
    FaultInjector faults;
    Tally tally;
    Server server;
};

// Several modules on one RS-485 line. Every module hears every request and keeps or ignores it
// by its own address, as on a real line: a listener reads one request off the line (libmodbus
// knows where a request ends), then each module's own context checks a copy of it, so each
// counts, refuses and answers for itself.
class Bus {
public:
    // One module per entry of `powerUp`. Module i draws its drift and faults from seed + 2i and
    // seed + 2i + 1, so the first module of a line is the module a single address gives.
    Bus(const std::vector<LineSettings>& powerUp, const FaultRates& rates, uint64_t seed);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    std::size_t size() const { return m_stations.size(); }
    Station& station(std::size_t i) { return *m_stations[i]; }
    const Station& station(std::size_t i) const { return *m_stations[i]; }

    // Reads one request from `fd` (which must be readable) into `request` and returns the
    // modules that take it: none, the one it names, or every listening module for a broadcast.
    // `listening[i]` false: module i hears only noise (another rate) and counts it as rejected.
    // A request any module rejects drops the rest of the input, so the next starts clean.
    std::vector<Station*> receive(int fd, uint8_t (&request)[kMaxFrame], int& length,
                                  const std::vector<bool>& listening = {});

    // Drops whatever input waits on `fd`; every module counts one rejected request.
    void discardInput(int fd);

    // A program opened the line: every module starts from a fresh context.
    void newMaster();

private:
    void renewListener();

    std::vector<std::unique_ptr<Station>> m_stations;
    modbus_t* m_listener = nullptr;
    int m_copy[2] = {-1, -1}; // each module reads its copy of the request from [1]
};

} // namespace velt::sim
