#include "link/line.h"

#include "link/linkstate.h"
#include "link/portcatalog.h"
#include "link/endpointbackend.h"
#include "link/serialport.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <utility>
#include <cmath>

namespace velt::link {

namespace {

std::array<uint8_t, kFrameLength> frameBytes(const RequestFrame& frame)
{
    std::array<uint8_t, kFrameLength> bytes{};
    std::copy_n(frame.bytes.begin(), kFrameLength, bytes.begin());
    return bytes;
}

std::span<const uint8_t> asSpan(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

constexpr qint64 kNsPerMs = 1000000;
// A paced asker reads its answer within its tick (at most 500 ms, the slow rates' read sequence).
constexpr int kLongestPacedTickMs = 500;

} // namespace

Exchange Exchange::readBlock(uint8_t address, const ReadBlock& block, Acceptance accept)
{
    RequestFrame frame;
    buildReadRequest(frame, address, block.start, block.quantity);
    Exchange e;
    e.request = frameBytes(frame);
    e.rule.address = address;
    e.rule.accept = accept;
    return e;
}

Exchange Exchange::writeRegister(uint8_t address, uint16_t reg, uint16_t value)
{
    RequestFrame frame;
    buildWriteRegister(frame, address, reg, value);
    Exchange e;
    e.request = frameBytes(frame);
    e.rule.maxBytes = static_cast<int>(kEchoReadBytes);
    e.rule.address = address;
    e.rule.accept = Acceptance::RegisterEcho;
    e.rule.awaited = AwaitedEcho{reg, value};
    e.priority = Priority::Command;
    return e;
}

Exchange Exchange::writeCoil(uint8_t address, uint16_t coil, bool on)
{
    RequestFrame frame;
    buildWriteCoil(frame, address, coil, on);
    Exchange e;
    e.request = frameBytes(frame);
    e.rule.maxBytes = static_cast<int>(kEchoReadBytes);
    e.rule.address = address;
    e.rule.accept = Acceptance::CoilEcho;
    e.rule.awaited = coilEcho(coil, on);
    e.priority = Priority::Command;
    return e;
}

Line::Line(std::unique_ptr<PortBackend> backend, QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{
    m_silence.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, &Line::pump);
    attachBackend();
}

void Line::attachBackend()
{
    if (m_backend)
        connect(m_backend.get(), &PortBackend::inputArrived, this, &Line::onInputArrived, Qt::QueuedConnection);
}

void Line::onInputArrived()
{
    // Told two turns of the event loop after the port noticed the bytes, never inside that
    // notice: a read started in the very turn that delivered it emptied the port while the
    // serial port's notifier still counted it readable, and the empty read that followed was
    // reported as a read error, which releases the device as if it were pulled.
    QTimer::singleShot(0, this, [this] {
        if (m_open && !m_reading && !m_active)
            emit inputArrived();
    });
}

Line::~Line()
{
    // No completion may reach an asker after the line is gone.
    if (m_backend)
        m_backend->cancelRead();
}

void Line::setBackend(std::unique_ptr<PortBackend> backend)
{
    close();
    dropAll();
    m_backend = std::move(backend);
    attachBackend();
}

PortBackend& Line::backend()
{
    if (!m_backend) {
        m_backend = std::make_unique<EndpointBackend>();
        attachBackend();
    }
    return *m_backend;
}

bool Line::open(int portPosition, int baud, int parityPosition)
{
    close();
    PortBackend& port = backend();
    const QString device = deviceForPortPosition(portPosition);
    if (!port.open(device, baud, parityOfPosition(parityPosition))) {
        // "串口打开失败！", then why and what to do when the backend can tell.
        showPortMessage(openFailureMessage(port.lastOpenError(), device, comNameForPortPosition(portPosition)));
        return false;
    }
    m_open = true;
    m_device = device;
    m_baud = baud;
    m_parity = parityOfPosition(parityPosition);
    m_quietFromNs = 0;
    LinkState::instance().watch(port);
    // Drop whatever the line delivered before we were listening.
    port.purgeInput();
    port.purgeOutput();
    return true;
}

void Line::close()
{
    if (!m_open)
        return;
    ++m_readId;
    m_reading = false;
    m_pacedDone = nullptr;
    m_pacedReader = nullptr;
    m_earlyRead = false;
    m_deliveryPending = false;
    ++m_deliveryId;
    m_active.reset();
    m_queue.clear();
    m_owed.clear();
    m_silence.stop();
    if (m_backend) {
        m_backend->cancelRead();
        m_backend->close();
    }
    m_open = false;
    m_device.clear();
}

void Line::dropAll()
{
    ++m_readId;
    m_reading = false;
    m_pacedDone = nullptr;
    m_pacedReader = nullptr;
    m_earlyRead = false;
    m_deliveryPending = false;
    ++m_deliveryId;
    m_active.reset();
    m_queue.clear();
    m_owed.clear();
    m_silence.stop();
    if (m_backend)
        m_backend->cancelRead();
}

bool Line::framedOnNetwork() const { return m_open && m_backend && m_backend->framedOnNetwork(); }

// Modbus TCP frames whole on a connection: no quiet time tells one from the next, and the rate
// is the gateway's serial side's, not the connection's.
double Line::silenceMs() const
{
    return framedOnNetwork() ? 0.0 : wireTimeMs(7, m_baud, m_parity != Parity::None) / 2.0;
}

int Line::addFrameObserver(FrameObserver observer)
{
    const int id = m_nextObserverId++;
    m_observers.push_back({id, std::move(observer)});
    return id;
}

void Line::removeFrameObserver(int id)
{
    std::erase_if(m_observers, [id](const Observer& o) { return o.id == id; });
}

void Line::tap(const FrameEvent& event)
{
    // A copy: an observer may remove itself (or add another) while it is called.
    const std::vector<Observer> list = m_observers;
    for (const Observer& o : list)
        o.call(event);
}

// ---- Writing and reading ----

void Line::write(std::span<const uint8_t> request, Counting counting)
{
    if (m_open && request.size() >= kFrameLength) {
        const QByteArray data(reinterpret_cast<const char*>(request.data()), static_cast<qsizetype>(kFrameLength));
        backend().write(data);
        std::copy_n(request.begin(), kFrameLength, m_lastRequest.bytes.begin());
        m_lastRequest.writtenNs = frameClockNs();
        m_lastRequest.wireMs = framedOnNetwork() ? 0.0 : wireTimeMs(static_cast<int>(kFrameLength), m_baud, m_parity != Parity::None);
        // The next queued frame waits until this one has left and the line was quiet after it.
        m_quietFromNs = std::max(m_quietFromNs, m_lastRequest.writtenNs
                                                    + static_cast<qint64>((m_lastRequest.wireMs + silenceMs()) * kNsPerMs));
        if (!m_observers.empty()) {
            FrameEvent event;
            event.timeMs = QDateTime::currentMSecsSinceEpoch();
            event.direction = FrameDirection::Sent;
            event.bytes = data;
            if (framedOnNetwork())
                event.networkBytes = backend().networkBytesWritten();
            tap(event);
        }
    }
    // Counted whether or not the write went out.
    if (counting == Counting::Shared)
        ++m_counters.tx;
}

void Line::send(std::span<const uint8_t> request, Counting counting)
{
    write(request, counting);
    // An echo or a late answer still waiting must not be taken for this request's answer.
    if (m_open && request.size() > 1 && request[1] == kFnReadHoldingRegisters)
        backend().purgeInput();
}

void Line::sendReadRequest(uint8_t address, const ReadBlock& block, Counting counting)
{
    RequestFrame frame;
    buildReadRequest(frame, address, block.start, block.quantity);
    send(frame.request(), counting);
}

void Line::sendWriteRegister(uint8_t address, uint16_t reg, uint16_t value)
{
    RequestFrame frame;
    buildWriteRegister(frame, address, reg, value);
    send(frame.request());
}

void Line::sendWriteCoil(uint8_t address, uint16_t coil, bool on)
{
    RequestFrame frame;
    buildWriteCoil(frame, address, coil, on);
    send(frame.request());
}

void Line::purgeInput()
{
    if (m_open)
        backend().purgeInput();
}

void Line::read(const AnswerRule& rule, std::function<void(const LineAnswer&)> done)
{
    // The port reads one thing at a time: an exchange still reading is abandoned with its read,
    // as a new read always abandoned the one before.
    m_active.reset();
    m_pacedDone = std::move(done);
    m_pacedReader = nullptr;
    startRead(rule);
}

void Line::readPaced(const void* owner, const AnswerRule& rule, std::function<void(const LineAnswer&)> done)
{
    const auto owed = std::find_if(m_owed.begin(), m_owed.end(), [owner](const AnswerOwed& o) { return o.owner == owner; });
    if (m_earlyRead && m_earlyOwner == owner && owed != m_owed.end() && !owed->early) {
        // The read under way is already this answer's: it becomes the asker's.
        m_earlyRead = false;
        m_pacedDone = std::move(done);
        m_pacedReader = owner;
        return;
    }
    if (owed != m_owed.end() && owed->early) {
        // Read ahead while others waited (judged by the exchange's rule, which is this read's):
        // handed on now, on the event loop as a read would be, without touching the port
        // (another exchange may be on it).
        const LineAnswer answer = std::move(*owed->early);
        m_owed.erase(owed);
        const quint64 id = ++m_deliveryId;
        m_deliveryPending = true;
        QPointer<Line> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, id, answer, done = std::move(done)] {
                if (!self || self->m_deliveryId != id)
                    return;
                self->m_deliveryPending = false;
                done(answer);
                if (self)
                    self->pump();
            },
            Qt::QueuedConnection);
        return;
    }
    read(rule, std::move(done));
    m_pacedReader = owner;
}

void Line::startRead(const AnswerRule& rule) { startRead(rule, m_lastRequest); }

void Line::startRead(const AnswerRule& rule, const LastRequest& request)
{
    const quint64 id = ++m_readId;
    m_reading = true;
    QPointer<Line> self(this);
    auto onDone = [self, id, rule, request](QByteArray bytes) {
        if (self)
            self->finishRead(id, rule, request, std::move(bytes));
    };
    if (rule.totalMs > 0)
        backend().startReadWithin(rule.maxBytes, rule.address, rule.totalMs, std::move(onDone));
    else
        backend().startRead(rule.maxBytes, rule.address, std::move(onDone));
}

void Line::cancelRead()
{
    if (m_deliveryPending) {
        ++m_deliveryId;
        m_deliveryPending = false;
    }
    if (!m_reading || m_active || m_earlyRead)
        return;
    ++m_readId;
    m_reading = false;
    m_pacedDone = nullptr;
    m_pacedReader = nullptr;
    if (m_backend)
        m_backend->cancelRead();
    pump();
}

bool Line::readPending() const { return m_reading || m_deliveryPending || (m_backend && m_backend->readPending()); }

void Line::finishRead(quint64 readId, const AnswerRule& rule, const LastRequest& request, QByteArray bytes)
{
    if (readId != m_readId || !m_reading)
        return;
    m_reading = false;
    noteQuietAfter(rule, bytes);
    const int latencyMs = latencyOf(request, bytes);
    const LineAnswer answer = judge(rule, request, std::move(bytes), latencyMs,
                                    framedOnNetwork() ? m_backend->networkBytesRead() : QByteArray());
    if (std::exchange(m_earlyRead, false)) {
        // An owed answer taken off the wire while others waited, judged and shown as it came by
        // its exchange's rule: kept for its asker's tick (an answer nobody reads, a coil's echo,
        // is not kept).
        const auto owed = std::find_if(m_owed.begin(), m_owed.end(),
                                       [this](const AnswerOwed& o) { return o.owner == m_earlyOwner && !o.early; });
        if (owed != m_owed.end() && rule.accept == Acceptance::Uncounted)
            m_owed.erase(owed);
        else if (owed != m_owed.end())
            owed->early = answer;
        pump();
        return;
    }
    QPointer<Line> self(this);
    if (m_active) {
        Exchange finished = std::move(*m_active);
        m_active.reset();
        if (finished.done)
            finished.done(answer);
    } else if (m_pacedDone) {
        // The answer owed to a paced asker has been read: others may go on.
        if (const void* reader = std::exchange(m_pacedReader, nullptr)) {
            const auto owed = std::find_if(m_owed.begin(), m_owed.end(), [reader](const AnswerOwed& o) { return o.owner == reader; });
            if (owed != m_owed.end())
                m_owed.erase(owed);
        }
        auto done = std::move(m_pacedDone);
        m_pacedDone = nullptr;
        done(answer);
    }
    if (self)
        pump();
}

void Line::noteQuietAfter(const AnswerRule& rule, const QByteArray& bytes)
{
    // The quiet time before the next queued frame. A read that ended short of its size ended on
    // the port's gap of silence after the last byte; one that filled up ended on its last byte;
    // one that got nothing found the line quiet.
    const qint64 now = frameClockNs();
    const double gapMs = ReadTiming{}.gapMs;
    double stillQuietMs = 0.0;
    if (!bytes.isEmpty())
        stillQuietMs = bytes.size() >= rule.maxBytes ? silenceMs() : std::max(0.0, silenceMs() - gapMs);
    m_quietFromNs = now + static_cast<qint64>(stillQuietMs * kNsPerMs);
}

int Line::latencyOf(const LastRequest& request, const QByteArray& bytes) const
{
    // From the moment the request's last bit left (its hand-over to the driver plus its time on
    // the wire) to the moment the port saw the answer's first byte: the module's turnaround,
    // however late the read that collects the answer starts.
    if (bytes.isEmpty() || !m_backend)
        return -1;
    const qint64 handedOver = m_backend->lastWriteNs();
    const qint64 written = handedOver >= request.writtenNs ? handedOver : request.writtenNs;
    const qint64 firstByte = m_backend->firstByteNs();
    // A first byte from before the request left is not its answer's: then it is not known.
    if (written < 0 || firstByte < written)
        return -1;
    const double ms = double(firstByte - written) / 1e6 - request.wireMs;
    return std::max(0, static_cast<int>(std::lround(ms)));
}

LineAnswer Line::judge(const AnswerRule& rule, const LastRequest& request, QByteArray bytes, int latencyMs,
                       const QByteArray& networkBytes)
{
    const auto received = asSpan(bytes);
    // The answer is judged here, once, against the request it answers; the counters, the frame
    // tap and the asker all take this verdict (tally.h).
    const std::span<const uint8_t> sent = request.writtenNs >= 0 ? std::span<const uint8_t>(request.bytes)
                                                                  : std::span<const uint8_t>();
    const Verdict verdict = judgeAnswer(rule.accept, rule.address, sent, received, rule.awaited);
    if (rule.accept != Acceptance::Uncounted) {
        switch (verdict.tally) {
        case Tally::Received: ++m_counters.rx; break;
        case Tally::Rejected: ++m_counters.rejected; break;
        case Tally::TimedOut: ++m_counters.timeouts; break;
        }
    }
    if (!m_observers.empty()) {
        FrameEvent event;
        event.timeMs = QDateTime::currentMSecsSinceEpoch();
        event.direction = FrameDirection::Received;
        event.bytes = bytes;
        event.networkBytes = networkBytes;
        event.verdict = verdict.status;
        event.exceptionCode = verdict.exceptionCode;
        if (request.writtenNs >= 0) {
            event.requestAddress = request.bytes[0];
            if (request.bytes[1] == kFnReadHoldingRegisters)
                event.requestStart = (request.bytes[2] << 8) | request.bytes[3];
        }
        event.latencyMs = latencyMs;
        tap(event);
    }
    return LineAnswer{std::move(bytes), verdict.tally, verdict};
}

// ---- The queue ----

void Line::submit(Exchange exchange)
{
    m_queue.push_back(std::move(exchange));
    pump();
}

void Line::cancel(const void* owner)
{
    std::erase_if(m_queue, [owner](const Exchange& e) { return e.owner == owner; });
    std::erase_if(m_owed, [owner](const AnswerOwed& o) { return o.owner == owner; });
    if (m_earlyRead && m_earlyOwner == owner) {
        ++m_readId;
        m_reading = false;
        m_earlyRead = false;
        if (m_backend)
            m_backend->cancelRead();
    }
    if (m_pacedReader == owner && (m_deliveryPending || (m_reading && !m_active))) {
        cancelRead();
        return;
    }
    if (m_active && m_active->owner == owner) {
        m_active.reset();
        ++m_readId;
        m_reading = false;
        if (m_backend)
            m_backend->cancelRead();
    }
    // Whoever waited for the owner's answers may go now.
    pump();
}

bool Line::answerOwed()
{
    // An answer that could no longer come (its asker gave up on it without a word) holds no one.
    // One read ahead waits for its asker, however late its tick.
    const qint64 now = frameClockNs();
    std::erase_if(m_owed, [now](const AnswerOwed& o) { return !o.early && o.untilNs <= now; });
    return std::any_of(m_owed.begin(), m_owed.end(), [](const AnswerOwed& o) { return !o.early; });
}

bool Line::mayStart(const Exchange& exchange) const
{
    if (exchange.answerAtTick)
        return !m_reading || m_pacedDone != nullptr;
    return !m_reading && std::none_of(m_owed.begin(), m_owed.end(), [](const AnswerOwed& o) { return !o.early; });
}

void Line::pump()
{
    if (m_active || m_queue.empty())
        return;
    answerOwed();
    // The first of the most urgent that may go now: commands before periodic reads, each in
    // the order asked.
    auto next = m_queue.end();
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
        if (mayStart(*it) && (next == m_queue.end() || static_cast<int>(it->priority) < static_cast<int>(next->priority)))
            next = it;
    if (next == m_queue.end()) {
        if (!m_reading && answerOwed()) {
            // Held by an answer owed to a paced asker while another asker waits for the wire: the
            // answer is taken off it now and kept for the asker's tick.
            const bool othersWait = std::any_of(m_queue.begin(), m_queue.end(), [](const Exchange& e) { return !e.answerAtTick; });
            const auto owed = std::find_if(m_owed.begin(), m_owed.end(), [](const AnswerOwed& o) { return !o.early; });
            if (othersWait && owed != m_owed.end()) {
                m_earlyRead = true;
                m_earlyOwner = owed->owner;
                startRead(owed->rule, owed->request);
                return;
            }
            // Look again once the answer can no longer come.
            const auto first = std::find_if(m_owed.begin(), m_owed.end(), [](const AnswerOwed& o) { return !o.early; });
            const qint64 waitNs = first->untilNs - frameClockNs();
            m_silence.start(static_cast<int>(std::max<qint64>(waitNs, 0) / kNsPerMs) + 1);
        }
        return;
    }
    if (next->answerAtTick) {
        Exchange paced = std::move(*next);
        m_queue.erase(next);
        const std::span<const uint8_t> request(paced.request);
        // Bytes left over from an earlier exchange are not this write's echo; while a read of
        // the asker waits its answer is on the way, and nothing is dropped.
        if (request[1] == kFnWriteSingleRegister && !m_reading)
            purgeInput();
        send(request);
        const int readsWithin = ReadTiming{}.totalFor(paced.rule.maxBytes) + kLongestPacedTickMs;
        AnswerOwed owed;
        owed.owner = paced.owner;
        owed.untilNs = frameClockNs() + static_cast<qint64>(readsWithin) * kNsPerMs;
        owed.rule = paced.rule;
        owed.request = m_lastRequest;
        m_owed.push_back(std::move(owed));
        pump();
        return;
    }
    const qint64 now = frameClockNs();
    const qint64 waitNs = m_quietFromNs - now;
    // A clock that went back (a test's) never holds the line longer than one silence.
    if (waitNs > 0 && waitNs <= static_cast<qint64>((silenceMs() + wireTimeMs(static_cast<int>(kFrameLength), m_baud, true)) * kNsPerMs) + kNsPerMs) {
        m_silence.start(static_cast<int>((waitNs + kNsPerMs - 1) / kNsPerMs));
        return;
    }
    m_active = std::move(*next);
    m_queue.erase(next);
    const std::span<const uint8_t> request(m_active->request);
    // What waits in the input came before this request and is not its answer.
    if (request[1] != kFnReadHoldingRegisters)
        purgeInput();
    send(request);
    startRead(m_active->rule);
}

} // namespace velt::link
