/*
 * Puts the simulator on TCP. listenOn has libmodbus create the listening socket, keeps its
 * descriptor, frees the context and reads back the port actually bound. Each accepted client
 * becomes a Connection. Over Modbus TCP the Connection lends its socket to a libmodbus context
 * that frames each request, which is turned into RTU form. Answers go back either as raw RTU bytes
 * or wrapped in MBAP under the request's transaction id.
 */
#include "sim/netserve.h"

#include "link/crc.h"
#include "link/mbap.h"

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velt::sim {

Listener listenOn(const link::Endpoint& endpoint, std::string* error)
{
    Listener listener;
    listener.endpoint = endpoint;
    const std::string service = std::to_string(endpoint.port);
    modbus_t* ctx = modbus_new_tcp_pi(endpoint.host.c_str(), service.c_str());
    if (!ctx) {
        *error = "cannot listen on " + link::formatEndpoint(endpoint) + ": " + modbus_strerror(errno);
        return listener;
    }
    listener.fd = modbus_tcp_pi_listen(ctx, 8);
    // Saved before modbus_free, which may change errno before the message is built.
    const int listenErrno = errno;
    modbus_free(ctx); // the listening socket is ours now; the context only made it
    if (listener.fd < 0) {
        *error = "cannot listen on " + link::formatEndpoint(endpoint) + ": " + std::strerror(listenErrno);
        return listener;
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    // A requested port 0 lets the kernel pick one, and getsockname reports the chosen port; if the
    // call fails, the requested port stays.
    if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0) {
        if (bound.ss_family == AF_INET)
            listener.endpoint.port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        else if (bound.ss_family == AF_INET6)
            listener.endpoint.port = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    return listener;
}

Connection::Connection(int fd, link::EndpointKind kind)
    : m_fd(fd)
    , m_kind(kind)
{
    // Disables Nagle's delay so each short answer leaves at once instead of waiting to be
    // coalesced.
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (m_kind == link::EndpointKind::ModbusTcp) {
        // This context never connects anywhere; it only frames bytes on the accepted socket handed
        // to it next.
        m_ctx = modbus_new_tcp_pi(nullptr, "0");
        if (m_ctx) {
            modbus_set_socket(m_ctx, m_fd);
            // A request cut short in the middle is given up after a second.
            modbus_set_indication_timeout(m_ctx, 1, 0);
            modbus_set_byte_timeout(m_ctx, 1, 0);
        }
    }
}

Connection::~Connection()
{
    if (m_ctx) {
        // The socket is detached from the context before it is freed, and the Connection closes it
        // itself.
        modbus_set_socket(m_ctx, -1);
        modbus_free(m_ctx);
    }
    ::close(m_fd);
}

bool Connection::peerClosed() const
{
    uint8_t byte = 0;
    const ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // The peek consumes nothing. 0 means an orderly shutdown, any error other than 'no data yet'
    // or an interrupt also counts as closed, and waiting data means open.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool Connection::receiveModbusTcp(std::vector<uint8_t>& rtu, uint16_t& transactionId)
{
    if (!m_ctx)
        return false;
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    const int length = modbus_receive(m_ctx, request);
    if (length <= 0)
        return false; // a frame libmodbus cannot make sense of: the stream lost its place
    const link::MbapFrame frame = link::decodeMbap(std::span<const uint8_t>(request, static_cast<std::size_t>(length)));
    if (frame.status != link::MbapStatus::Frame)
        return false;
    transactionId = frame.transactionId;
    rtu = link::rtuFromMbap(frame.unitId, frame.pdu);
    return true;
}

bool Connection::sendAnswer(const std::vector<uint8_t>& rtu, uint16_t transactionId)
{
    std::vector<uint8_t> bytes;
    if (m_kind == link::EndpointKind::RtuOverTcp) {
        bytes = rtu;
    } else {
        // CRC-16 run over a frame including its own CRC yields 0 when intact; fewer than 4 bytes
        // (address, function, CRC) cannot be a frame. True keeps the connection.
        if (rtu.size() < 4 || link::modbusCrc16(rtu.data(), static_cast<uint16_t>(rtu.size())) != 0)
            return true; // damaged on the module's line: the gateway drops it
        bytes = link::mbapFromRtu(rtu, transactionId);
    }
    std::size_t sent = 0;
    // send may take only part of the buffer, so it loops; MSG_NOSIGNAL turns a vanished peer into
    // an error instead of SIGPIPE.
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace velt::sim
