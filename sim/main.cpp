// velt-sim: the serving loop. One thread blocks in poll() on the line, the signals and the next
// due moment (a paced byte, the once-a-second countdown); the module logic lives elsewhere.
#include "sim/drift.h"
#include "sim/faults.h"
#include "sim/module.h"
#include "sim/netserve.h"
#include "sim/simoptions.h"
#include "sim/serialline.h"
#include "sim/server.h"
#include "sim/tally.h"
#include "sim/transmit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>


using namespace velt::sim;

namespace {

constexpr int64_t kSecond = 1000000;

// Bytes the other end has sent that wait to be read.
bool inputWaiting(int fd)
{
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

int64_t nowMicros()
{
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return duration_cast<microseconds>(steady_clock::now() - start).count();
}

struct Outgoing {
    std::vector<uint8_t> bytes;
    std::vector<Segment> plan;
    int64_t start = 0;
    std::size_t nextSegment = 0;
    std::size_t due = 0;
    std::size_t written = 0;

    int64_t end() const { return plan.empty() ? start : start + plan.back().atMicros; }
};

class Runner {
public:
    Runner(const Options& options)
        : m_options(options)
        , m_bus(powerUpSettings(options), options.faults, options.seed)
    {
        for (std::size_t i = 0; i < m_bus.size(); ++i)
            m_bus.station(i).module.setInvalidChannels(options.invalidChannels);
    }

    ~Runner()
    {
        if (m_linkMade)
            ::unlink(m_options.link.c_str());
        if (!m_options.statsPath.empty())
            ::unlink(tallyTempPath(m_options.statsPath).c_str());
    }

    int run();

private:
    static std::vector<LineSettings> powerUpSettings(const Options& options)
    {
        std::vector<LineSettings> lines;
        if (options.addresses.empty())
            return {options.line};
        for (int address : options.addresses) {
            LineSettings l = options.line;
            l.address = address;
            lines.push_back(l);
        }
        return lines;
    }
    // The line's own settings follow the first module (a real device has one rate).
    Module& first() { return m_bus.station(0).module; }
    void log(const std::string& text) const
    {
        if (!m_options.quiet)
            std::fprintf(stderr, "velt-sim: %s\n", text.c_str());
    }
    bool makeLink();
    void onLineReadable();
    void onLineOpened();
    void enqueue(std::vector<uint8_t> bytes, const LineSettings& line);
    bool flushDue(bool& blocked);
    void restart();
    void toggleSensors();
    // Takes a signal from the signalfd: SIGHUP restarts the modules, SIGUSR1 toggles the sensors;
    // false for a signal that ends the program.
    bool takeSignal(int sigfd);
    int runNetwork(int sigfd);
    bool serveConnection(Connection& connection);
    std::vector<std::vector<uint8_t>> answer(int fd);
    bool writeTally(std::string* error);
    void saveTally();

    Options m_options;
    Bus m_bus;
    std::unique_ptr<SerialLine> m_line;
    std::deque<Outgoing> m_out;
    bool m_reconfigure = false;
    LineSettings m_reconfigureTo;
    bool m_linkMade = false;
    bool m_sensorsLost = true; // the --invalid channels lack their reading (SIGUSR1 toggles)
};

bool Runner::makeLink()
{
    struct stat st {};
    if (::lstat(m_options.link.c_str(), &st) == 0) {
        // A link left behind by a run that was killed is replaced; anything else is kept.
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "velt-sim: cannot link %s: it exists and is not a symbolic link\n",
                         m_options.link.c_str());
            return false;
        }
        ::unlink(m_options.link.c_str());
    }
    if (::symlink(m_line->path().c_str(), m_options.link.c_str()) != 0) {
        std::fprintf(stderr, "velt-sim: cannot link %s: %s\n", m_options.link.c_str(), std::strerror(errno));
        return false;
    }
    m_linkMade = true;
    return true;
}

bool Runner::writeTally(std::string* error)
{
    // One module keeps the plain keys scripts have always read.
    if (m_bus.size() == 1)
        return writeTallyFile(m_options.statsPath, m_bus.station(0).tally, error);
    std::vector<std::pair<int, const Tally*>> tallies;
    for (std::size_t i = 0; i < m_bus.size(); ++i)
        tallies.emplace_back(m_bus.station(i).powerUpAddress, &m_bus.station(i).tally);
    return writeTallyFile(m_options.statsPath, tallies, error);
}

void Runner::saveTally()
{
    if (m_options.statsPath.empty())
        return;
    for (std::size_t i = 0; i < m_bus.size(); ++i) {
        Station& s = m_bus.station(i);
        s.tally.registers.assign(s.module.registers().begin(), s.module.registers().end());
    }
    std::string error;
    if (!writeTally(&error))
        log("cannot write " + m_options.statsPath + ": " + error);
}

void Runner::enqueue(std::vector<uint8_t> bytes, const LineSettings& line)
{
    TxTiming timing;
    timing.byteMicros = m_options.pacing ? byteMicros(line.baud, line.parity) : 0;
    timing.chunk = m_options.chunk;
    timing.chunkGapMicros = int64_t{m_options.chunkGapMs} * 1000;
    timing.delayMicros = int64_t{m_options.extraDelayMs} * 1000;
    Outgoing o;
    o.plan = planTransmission(bytes.size(), timing);
    o.bytes = std::move(bytes);
    // An answer starts once the one before it has left.
    o.start = std::max(nowMicros(), m_out.empty() ? 0 : m_out.back().end());
    m_out.push_back(std::move(o));
}

// Writes what is due; false when the line is lost.
bool Runner::flushDue(bool& blocked)
{
    blocked = false;
    // A request waiting to be read cuts the answer on its way short (onLineReadable): not one
    // more byte of it before the request is looked at.
    if (!m_out.empty() && inputWaiting(m_line->fd()))
        return true;
    const int64_t t = nowMicros();
    while (!m_out.empty()) {
        Outgoing& o = m_out.front();
        while (o.nextSegment < o.plan.size() && o.start + o.plan[o.nextSegment].atMicros <= t)
            o.due += o.plan[o.nextSegment++].count;
        while (o.written < o.due) {
            const ssize_t n = ::write(m_line->fd(), o.bytes.data() + o.written, o.due - o.written);
            if (n > 0) {
                o.written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                blocked = true;
                return true;
            }
            std::fprintf(stderr, "velt-sim: cannot write to %s: %s\n", m_line->path().c_str(), std::strerror(errno));
            return false;
        }
        if (o.written < o.bytes.size())
            return true;
        m_out.pop_front();
    }
    if (m_reconfigure) {
        m_reconfigure = false;
        std::string error;
        if (!m_line->configure(m_reconfigureTo, &error)) {
            std::fprintf(stderr, "velt-sim: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

void Runner::onLineReadable()
{
    // The master talks again while an answer is still on its way: it listens for what it asks
    // now (it gave up on that answer, or it is another program that opened the line after the
    // one the answer was for). The rest of the old answer would reach it in front of the new
    // one, after it had emptied its input, and be taken for the start of that one.
    if (!m_out.empty()) {
        m_out.clear();
        log("a new request cuts short the answer still on its way");
    }
    const double seconds = static_cast<double>(nowMicros()) / kSecond;
    // A module set to another rate than the request's hears only noise.
    std::vector<bool> listening(m_bus.size(), true);
    bool anyListening = false;
    for (std::size_t i = 0; i < m_bus.size(); ++i) {
        if (m_line->isPty() && m_options.lineCheck)
            listening[i] = m_line->peerMatches(m_bus.station(i).module.line());
        anyListening = anyListening || listening[i];
    }
    if (!anyListening) {
        m_bus.discardInput(m_line->fd());
        saveTally();
        return;
    }
    uint8_t request[kMaxFrame];
    int length = 0;
    for (Station* s : m_bus.receive(m_line->fd(), request, length, listening)) {
        Module& module = s->module;
        module.setMeasurements(s->drift.at(m_options.freeze ? 0.0 : seconds, module.reg(5)));
        // The answer leaves at the settings the request came with, even when it changes them.
        const LineSettings before = module.line();
        Reply reply = s->server.handle(request, length, seconds);
        if (const std::string event = module.takeEvent(); !event.empty())
            log(m_bus.size() == 1 ? event : "module " + std::to_string(s->powerUpAddress) + ": " + event);
        if (!reply.bytes.empty())
            enqueue(std::move(reply.bytes), before);
        if (module.line() != before) {
            m_reconfigure = true;
            m_reconfigureTo = module.line();
        }
    }
    saveTally();
}

void Runner::onLineOpened()
{
    // A program opened the line (the next master, as a run follows a run): it empties its input
    // as it opens, and nothing sent for the one before may reach it after that.
    if (!m_out.empty())
        log("the line was opened: the answer on its way to the program before is dropped");
    m_out.clear();
    m_bus.newMaster();
}

void Runner::restart()
{
    m_out.clear();
    for (std::size_t i = 0; i < m_bus.size(); ++i) {
        Module& module = m_bus.station(i).module;
        module.restart();
        const LineSettings& l = module.line();
        log("restarted: address " + std::to_string(l.address) + ", " + std::to_string(l.baud) + " baud, parity "
            + parityName(l.parity));
    }
    const LineSettings& l = first().line();
    std::string error;
    if (m_line && !m_line->configure(l, &error))
        log(error);
}

// The --invalid sensors come loose or back: an alarm raised and cleared at a moment a test chooses.
bool Runner::takeSignal(int sigfd)
{
    signalfd_siginfo info{};
    if (::read(sigfd, &info, sizeof info) != sizeof info)
        return true;
    if (info.ssi_signo == SIGHUP) {
        restart();
    } else if (info.ssi_signo == SIGUSR1) {
        toggleSensors();
    } else {
        log("stopping");
        return false;
    }
    return true;
}

void Runner::toggleSensors()
{
    m_sensorsLost = !m_sensorsLost;
    for (std::size_t i = 0; i < m_bus.size(); ++i)
        m_bus.station(i).module.setInvalidChannels(m_sensorsLost ? m_options.invalidChannels : 0);
    log(m_sensorsLost ? "the --invalid sensors have no reading" : "the --invalid sensors read again");
}

int Runner::run()
{
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    sigaddset(&mask, SIGUSR1);
    // A signal ignored by whoever started us (a shell's background job ignores SIGINT) would be
    // dropped before it reached the descriptor below: take them back, blocked, for the descriptor.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        std::signal(sig, SIG_DFL);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int sigfd = ::signalfd(-1, &mask, SFD_CLOEXEC);
    if (sigfd < 0) {
        std::fprintf(stderr, "velt-sim: cannot watch signals: %s\n", std::strerror(errno));
        return 1;
    }

    if (m_options.useNetwork()) {
        const int status = runNetwork(sigfd);
        ::close(sigfd);
        return status;
    }

    std::string error;
    m_line = m_options.usePty() ? SerialLine::openPty(m_options.line, &error)
                                : SerialLine::openDevice(m_options.device, m_options.line, &error);
    if (!m_line) {
        std::fprintf(stderr, "velt-sim: %s\n", error.c_str());
        ::close(sigfd);
        return 1;
    }
    if (!m_options.link.empty() && !makeLink()) {
        ::close(sigfd);
        return 1;
    }
    if (!m_options.statsPath.empty() && !writeTally(&error)) {
        std::fprintf(stderr, "velt-sim: cannot write %s: %s\n", m_options.statsPath.c_str(), error.c_str());
        ::close(sigfd);
        return 1;
    }

    const LineSettings& l = first().line();
    std::string served = std::to_string(l.address);
    for (std::size_t i = 1; i < m_bus.size(); ++i)
        served += "," + std::to_string(m_bus.station(i).module.line().address);
    log(std::string("serving ") + m_line->path() + (m_bus.size() == 1 ? " as address " : " as addresses ") + served + ", "
        + std::to_string(l.baud) + " baud, parity " + parityName(l.parity) + " (pid " + std::to_string(::getpid())
        + ")");
    std::printf("%s %s\n", m_line->isPty() ? "PTY" : "DEVICE", m_line->path().c_str());
    std::fflush(stdout);

    int status = 0;
    int64_t nextTick = nowMicros() + kSecond;
    for (;;) {
        bool blocked = false;
        if (!flushDue(blocked)) {
            status = 1;
            break;
        }
        const int64_t t = nowMicros();
        while (t >= nextTick) {
            for (std::size_t i = 0; i < m_bus.size(); ++i)
                m_bus.station(i).module.secondTick();
            nextTick += kSecond;
        }
        int64_t wake = nextTick;
        if (!m_out.empty() && !blocked) {
            const Outgoing& o = m_out.front();
            if (o.nextSegment < o.plan.size())
                wake = std::min(wake, o.start + o.plan[o.nextSegment].atMicros);
        }
        const int64_t waitMicros = std::max<int64_t>(0, wake - t);
        const timespec timeout{static_cast<time_t>(waitMicros / kSecond), static_cast<long>(waitMicros % kSecond) * 1000};

        pollfd fds[3] = {{sigfd, POLLIN, 0},
                         {m_line->fd(), static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0},
                         {m_line->watchFd(), POLLIN, 0}};
        const int n = ::ppoll(fds, m_line->watchFd() >= 0 ? 3 : 2, &timeout, nullptr);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "velt-sim: poll: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        if ((fds[0].revents & POLLIN) && !takeSignal(sigfd))
            break;
        if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Never spin on a dead line: report it and end.
            std::fprintf(stderr, "velt-sim: lost %s\n", m_line->path().c_str());
            status = 1;
            break;
        }
        // Before the line: what waits there may be older than the program that just opened it.
        if ((fds[2].revents & POLLIN) && m_line->takeOpened())
            onLineOpened();
        if (fds[1].revents & POLLIN)
            onLineReadable();
    }
    m_line.reset();
    ::close(sigfd);
    return status;
}

// The modules' answers to the one request waiting on `fd` (its RTU form), each module's own.
std::vector<std::vector<uint8_t>> Runner::answer(int fd)
{
    std::vector<std::vector<uint8_t>> answers;
    const double seconds = static_cast<double>(nowMicros()) / kSecond;
    uint8_t request[kMaxFrame];
    int length = 0;
    for (Station* s : m_bus.receive(fd, request, length)) {
        Module& module = s->module;
        module.setMeasurements(s->drift.at(m_options.freeze ? 0.0 : seconds, module.reg(5)));
        Reply reply = s->server.handle(request, length, seconds);
        if (const std::string event = module.takeEvent(); !event.empty())
            log(m_bus.size() == 1 ? event : "module " + std::to_string(s->powerUpAddress) + ": " + event);
        if (!reply.bytes.empty())
            answers.push_back(std::move(reply.bytes));
    }
    saveTally();
    return answers;
}

// False when the connection is to be dropped (its peer is gone, or its stream lost its place).
bool Runner::serveConnection(Connection& connection)
{
    bool alive = true;
    if (connection.kind() == velt::link::EndpointKind::RtuOverTcp) {
        // The connection is the line: the modules read the request off it as off a serial line.
        for (const std::vector<uint8_t>& reply : answer(connection.fd()))
            alive = connection.sendAnswer(reply, 0) && alive;
        return alive;
    }
    std::vector<uint8_t> rtu;
    uint16_t transaction = 0;
    if (!connection.receiveModbusTcp(rtu, transaction)) {
        log("a Modbus TCP request that is no frame: the connection is closed");
        return false;
    }
    // The modules hear the request's RTU form through a socket pair, as the line would carry it.
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return true;
    if (::write(pair[0], rtu.data(), rtu.size()) == static_cast<ssize_t>(rtu.size())) {
        for (const std::vector<uint8_t>& reply : answer(pair[1]))
            alive = connection.sendAnswer(reply, transaction) && alive;
    }
    ::close(pair[0]);
    ::close(pair[1]);
    return alive;
}

int Runner::runNetwork(int sigfd)
{
    std::vector<Listener> listeners;
    const auto closeAll = [&] {
        for (const Listener& l : listeners)
            ::close(l.fd);
    };
    for (const velt::link::Endpoint& endpoint : m_options.listen) {
        std::string error;
        Listener listener = listenOn(endpoint, &error);
        if (listener.fd < 0) {
            std::fprintf(stderr, "velt-sim: %s\n", error.c_str());
            closeAll();
            return 1;
        }
        listeners.push_back(listener);
    }
    std::string error;
    if (!m_options.statsPath.empty() && !writeTally(&error)) {
        std::fprintf(stderr, "velt-sim: cannot write %s: %s\n", m_options.statsPath.c_str(), error.c_str());
        closeAll();
        return 1;
    }
    std::string served = std::to_string(first().line().address);
    for (std::size_t i = 1; i < m_bus.size(); ++i)
        served += "," + std::to_string(m_bus.station(i).module.line().address);
    for (const Listener& l : listeners) {
        log("serving " + velt::link::formatEndpoint(l.endpoint) + (m_bus.size() == 1 ? " as address " : " as addresses ")
            + served + " (pid " + std::to_string(::getpid()) + ")");
        std::printf("LISTEN %s\n", velt::link::formatEndpoint(l.endpoint).c_str());
    }
    std::fflush(stdout);

    std::vector<std::unique_ptr<Connection>> connections;
    int status = 0;
    int64_t nextTick = nowMicros() + kSecond;
    for (;;) {
        const int64_t t = nowMicros();
        while (t >= nextTick) {
            for (std::size_t i = 0; i < m_bus.size(); ++i)
                m_bus.station(i).module.secondTick();
            nextTick += kSecond;
        }
        const int64_t waitMicros = std::max<int64_t>(0, nextTick - t);
        const timespec timeout{static_cast<time_t>(waitMicros / kSecond), static_cast<long>(waitMicros % kSecond) * 1000};
        std::vector<pollfd> fds{{sigfd, POLLIN, 0}};
        for (const Listener& l : listeners)
            fds.push_back({l.fd, POLLIN, 0});
        for (const auto& c : connections)
            fds.push_back({c->fd(), POLLIN, 0});
        if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "velt-sim: poll: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        if ((fds[0].revents & POLLIN) && !takeSignal(sigfd))
            break;
        // Requests first, then the connections that went away, then new ones.
        std::vector<Connection*> gone;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            const short events = fds[1 + listeners.size() + i].revents;
            if (!(events & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Connection& c = *connections[i];
            if (c.peerClosed() || !serveConnection(c))
                gone.push_back(&c);
        }
        std::erase_if(connections, [&](const std::unique_ptr<Connection>& c) {
            return std::find(gone.begin(), gone.end(), c.get()) != gone.end();
        });
        for (std::size_t i = 0; i < listeners.size(); ++i) {
            if (!(fds[1 + i].revents & POLLIN))
                continue;
            const int fd = ::accept4(listeners[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const velt::link::EndpointKind kind = listeners[i].endpoint.kind;
            if (kind == velt::link::EndpointKind::RtuOverTcp) {
                // A transparent server has one line to pass on: the newest client gets it, and
                // the modules start afresh for it as for the next program opening a line.
                std::erase_if(connections, [](const std::unique_ptr<Connection>& c) {
                    return c->kind() == velt::link::EndpointKind::RtuOverTcp;
                });
                m_bus.newMaster();
            }
            connections.push_back(std::make_unique<Connection>(fd, kind));
        }
    }
    connections.clear();
    closeAll();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const ParseResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "velt-sim: %s (see velt-sim --help)\n", parsed.error.c_str());
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    try {
        Runner runner(parsed.options);
        return runner.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velt-sim: %s\n", e.what());
        return 1;
    }
}
