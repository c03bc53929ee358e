// velt-sim on the network: libmodbus's TCP server listens and frames Modbus TCP requests; the
// modules behind it are the same Bus a serial line has, fed the RTU form of each request.
#pragma once
#include "link/endpoint.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _modbus modbus_t;

namespace velt::sim {

struct Listener {
    link::Endpoint endpoint; // with the port actually bound (a requested 0 replaced)
    int fd = -1;
};

// Listens on `endpoint` (a name, IPv4 or IPv6 address). -1 and a reason in *error on failure.
Listener listenOn(const link::Endpoint& endpoint, std::string* error);

// One connection of a client.
class Connection {
public:
    Connection(int fd, link::EndpointKind kind);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return m_fd; }
    link::EndpointKind kind() const { return m_kind; }
    // The peer has closed its side (nothing left to read).
    bool peerClosed() const;
    // Modbus TCP: reads one request (libmodbus checks its MBAP header) and gives its RTU form
    // and its transaction id; false when the connection is to be dropped.
    bool receiveModbusTcp(std::vector<uint8_t>& rtu, uint16_t& transactionId);
    // Sends an RTU answer: as it is over RTU over TCP, in MBAP with the request's transaction
    // id over Modbus TCP (an answer whose CRC is damaged is not sent there: a gateway would
    // not pass it). False when the peer is gone.
    bool sendAnswer(const std::vector<uint8_t>& rtu, uint16_t transactionId);

private:
    int m_fd;
    link::EndpointKind m_kind;
    modbus_t* m_ctx = nullptr; // Modbus TCP: libmodbus's framing of the requests
};

} // namespace velt::sim
