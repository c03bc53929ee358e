// Network endpoints where a device name goes: "tcp://HOST[:PORT]" for a Modbus TCP gateway and
// "rtu+tcp://HOST:PORT" for a transparent serial server that passes RTU frames unchanged.
// Pure functions over text: no I/O, no Qt (velt-sim parses its --listen with them too).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velt::link {

enum class EndpointKind : uint8_t {
    ModbusTcp,  // tcp://: MBAP header, no CRC; the unit id is the module's address
    RtuOverTcp, // rtu+tcp://: the RTU frames, CRC included, pass as they are
};

constexpr uint16_t kModbusTcpPort = 502;

struct Endpoint {
    EndpointKind kind = EndpointKind::ModbusTcp;
    std::string host; // a name, an IPv4 address, or an IPv6 address without its brackets
    uint16_t port = kModbusTcpPort;
    bool operator==(const Endpoint&) const = default;
};

// Whether `text` is meant as a network endpoint (it starts with one of the two schemes), so a
// malformed one is reported as such and never opened as a device path.
bool looksLikeEndpoint(std::string_view text);

// Parses an endpoint. HOST is a name, an IPv4 address or a bracketed IPv6 address; PORT is
// 1..65535, required for rtu+tcp:// (transparent servers have no usual port). On failure returns
// nothing and puts an English reason into *error.
std::optional<Endpoint> parseEndpoint(std::string_view text, std::string* error = nullptr);

// An endpoint to listen on (velt-sim): the same forms, but HOST may be left out ("tcp://:1502")
// for the loopback address, and PORT 0 asks the system for a free port.
std::optional<Endpoint> parseListenEndpoint(std::string_view text, std::string* error = nullptr);

// The endpoint as the user writes it ("tcp://[::1]:1502").
std::string formatEndpoint(const Endpoint& endpoint);

} // namespace velt::link
