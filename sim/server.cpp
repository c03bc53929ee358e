#include "sim/server.h"

#include "link/lineoptions.h"
#include "link/registers.h"

#include <modbus/modbus.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace velt::sim {

namespace {

// Between two bytes of one request; a request cut short is given up after this.
constexpr uint32_t kByteTimeoutMicros = 100000;
constexpr uint8_t kCorruptMask = 0x5A;
constexpr int kCoilSpan = 83; // coils 0..82; the module itself says which of them exist

void drain(int fd)
{
    uint8_t junk[kMaxFrame];
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    while (::read(fd, junk, sizeof junk) > 0) {
    }
    ::fcntl(fd, F_SETFL, flags);
}

uint16_t field(const uint8_t* request, int offset)
{
    return static_cast<uint16_t>((request[offset] << 8) | request[offset + 1]);
}

} // namespace

Server::Server(Module& module, FaultInjector& faults, Tally& tally)
    : m_module(module)
    , m_faults(faults)
    , m_tally(tally)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_capture) != 0)
        throw std::runtime_error("cannot create the answer buffer");
    ::fcntl(m_capture[1], F_SETFL, O_NONBLOCK);
    m_mapping = modbus_mapping_new(kCoilSpan, 0, kRegisterCount, 0);
    if (!m_mapping)
        throw std::runtime_error("cannot create the register map");
    renewContext();
}

Server::~Server()
{
    if (m_ctx)
        modbus_free(m_ctx);
    if (m_mapping)
        modbus_mapping_free(m_mapping);
    ::close(m_capture[0]);
    ::close(m_capture[1]);
}

void Server::renewContext()
{
    if (m_ctx)
        modbus_free(m_ctx);
    // The context never opens a device: the serving loop owns the line and lends its fd.
    m_ctx = modbus_new_rtu("/dev/null", m_module.line().baud, 'N', 8, 1);
    if (!m_ctx)
        throw std::runtime_error("cannot create the Modbus context");
    modbus_set_slave(m_ctx, m_module.line().address);
    modbus_set_byte_timeout(m_ctx, 0, kByteTimeoutMicros);
}

int Server::receive(int fd, uint8_t (&request)[kMaxFrame])
{
    // The module may have taken a new address since the last request.
    modbus_set_slave(m_ctx, m_module.line().address);
    modbus_set_socket(m_ctx, fd);
    const int rc = modbus_receive(m_ctx, request);
    if (rc == 0) {
        // A request for another module. libmodbus then expects that module's answer next and
        // would swallow our next request as it; there is no other module on this line, so
        // start from a fresh context.
        ++m_tally.requestsOtherAddress;
        renewContext();
        return 0;
    }
    if (rc < 0) {
        ++m_tally.requestsRejected;
        drain(fd);
        return -1;
    }
    return rc;
}

void Server::discardInput(int fd)
{
    ++m_tally.requestsRejected;
    drain(fd);
}

void Server::newMaster() { renewContext(); }

std::vector<uint8_t> Server::capture(bool exception, const uint8_t* request, int length, uint8_t code)
{
    modbus_set_socket(m_ctx, m_capture[0]);
    const int rc = exception ? modbus_reply_exception(m_ctx, request, code)
                             : modbus_reply(m_ctx, request, length, m_mapping);
    std::vector<uint8_t> bytes;
    if (rc > 0) {
        uint8_t buffer[kMaxFrame * 2];
        const ssize_t n = ::read(m_capture[1], buffer, sizeof buffer);
        if (n > 0)
            bytes.assign(buffer, buffer + n);
    }
    modbus_set_socket(m_ctx, -1);
    return bytes;
}

Reply Server::handle(const uint8_t* request, int length, double now)
{
    ++m_tally.requestsReceived;
    const uint8_t address = request[0];
    const uint8_t function = request[1];
    const bool broadcast = address == 0;

    // A busy module does nothing with the request; every other fault strikes the answer.
    const Fault fault = broadcast ? Fault::None : m_faults.next();

    Exception ex = NoException;
    if (fault == Fault::Exception) {
        ex = DeviceBusy;
    } else {
        switch (function) {
        case 0x03:
            ex = m_module.checkRead(field(request, 2), field(request, 4));
            break;
        case 0x05: {
            const uint16_t value = field(request, 4);
            ex = (value != 0xFF00 && value != 0x0000) ? IllegalDataValue
                                                      : m_module.writeCoil(field(request, 2), value == 0xFF00);
            break;
        }
        case 0x06:
            ex = m_module.writeRegister(field(request, 2), field(request, 4), now);
            break;
        default:
            ex = IllegalFunction;
            break;
        }
    }

    Reply reply;
    if (broadcast) {
        reply.outcome = Outcome::Broadcast;
        return reply;
    }
    if (fault == Fault::Drop) {
        reply.outcome = Outcome::Dropped;
        ++m_tally.answersDropped;
        return reply;
    }

    std::copy(m_module.registers().begin(), m_module.registers().end(), m_mapping->tab_registers);
    if (fault == Fault::WrongAddress) {
        // libmodbus answers under the request's address, so the answer is built from a copy
        // of the request that names the neighbour.
        uint8_t other[kMaxFrame];
        std::copy(request, request + length, other);
        other[0] = static_cast<uint8_t>(address % link::kLastModuleAddress + 1);
        modbus_set_slave(m_ctx, other[0]);
        reply.bytes = capture(ex != NoException, other, length, ex);
        modbus_set_slave(m_ctx, m_module.line().address);
        reply.outcome = Outcome::WrongAddress;
        ++m_tally.answersWrongAddress;
        return reply;
    }

    reply.bytes = capture(ex != NoException, request, length, ex);
    if (fault == Fault::CorruptCrc && !reply.bytes.empty()) {
        reply.bytes.back() ^= kCorruptMask;
        reply.outcome = Outcome::Corrupted;
        ++m_tally.answersCorrupted;
    } else if (ex != NoException) {
        reply.outcome = Outcome::Exception;
        ++m_tally.exceptionsSent;
    } else {
        reply.outcome = Outcome::Intact;
        ++m_tally.answersIntact;
    }
    return reply;
}

Station::Station(const LineSettings& powerUp, const FaultRates& rates, uint64_t seed)
    : powerUpAddress(powerUp.address)
    , module(powerUp)
    , drift(seed)
    , faults(rates, seed + 1)
    , server(module, faults, tally)
{
}

Bus::Bus(const std::vector<LineSettings>& powerUp, const FaultRates& rates, uint64_t seed)
{
    for (std::size_t i = 0; i < powerUp.size(); ++i)
        m_stations.push_back(std::make_unique<Station>(powerUp[i], rates, seed + 2 * i));
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_copy) != 0)
        throw std::runtime_error("cannot create the request buffer");
    renewListener();
}

Bus::~Bus()
{
    if (m_listener)
        modbus_free(m_listener);
    ::close(m_copy[0]);
    ::close(m_copy[1]);
}

void Bus::renewListener()
{
    if (m_listener)
        modbus_free(m_listener);
    const LineSettings& line = m_stations.front()->module.line();
    m_listener = modbus_new_rtu("/dev/null", line.baud, 'N', 8, 1);
    if (!m_listener)
        throw std::runtime_error("cannot create the Modbus context");
    // Address 0 lets only broadcasts through whole; every other request still arrives whole
    // (the address is looked at after the last byte), which is all the listener is for.
    modbus_set_slave(m_listener, 0);
    modbus_set_byte_timeout(m_listener, 0, kByteTimeoutMicros);
}

std::vector<Station*> Bus::receive(int fd, uint8_t (&request)[kMaxFrame], int& length,
                                   const std::vector<bool>& listening)
{
    std::vector<Station*> takers;
    length = 0;
    modbus_set_socket(m_listener, fd);
    const int rc = modbus_receive(m_listener, request);
    modbus_set_socket(m_listener, -1);
    if (rc < 0) {
        discardInput(fd);
        return takers;
    }
    if (rc == 0) // libmodbus now expects another module's answer; the listener wants requests
        renewListener();

    bool rejected = false;
    for (std::size_t i = 0; i < m_stations.size(); ++i) {
        Station& s = *m_stations[i];
        if (!listening.empty() && !listening[i]) {
            ++s.tally.requestsRejected;
            continue;
        }
        // The whole buffer goes over; the module's context takes exactly the request from it.
        if (::write(m_copy[0], request, kMaxFrame) != kMaxFrame)
            throw std::runtime_error("cannot copy a request");
        uint8_t copy[kMaxFrame];
        const int n = s.server.receive(m_copy[1], copy);
        drain(m_copy[1]);
        if (n > 0) {
            takers.push_back(&s);
            length = n;
        } else if (n < 0) {
            rejected = true;
        }
    }
    if (rejected)
        drain(fd);
    return takers;
}

void Bus::discardInput(int fd)
{
    drain(fd);
    for (auto& s : m_stations)
        ++s->tally.requestsRejected;
}

void Bus::newMaster()
{
    for (auto& s : m_stations)
        s->server.newMaster();
    renewListener();
}

} // namespace velt::sim
