// The module's Modbus side. libmodbus reads and checks each request (framing, CRC, address)
// and builds every answer; the module decides what a request does; the fault injector decides
// what becomes of the answer. The bytes come back to the caller, which puts them on the line
// at the line's pace.
#pragma once
#include "sim/faults.h"
#include "sim/module.h"
#include "sim/tally.h"

#include <cstdint>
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

} // namespace velt::sim
