// One serial line: the opened port (device, rate, parity, backend), its traffic counters, its
// frame tap, and the exchanges on it. The sampling engine, the parameter session, the bus scan
// and velt-cli each receive the Line they talk on; the application owns one.
//
// Two ways onto the wire:
// - Queued exchanges (submit): a request, the rule that ends and counts its answer, who asked
//   and a priority. One runs at a time: its request goes out when the line is free and has been
//   quiet for 3.5 characters at the line's rate, its answer is read at once, then the next one
//   goes, a command before a periodic read. The immediate exchanges (backup, restore, clone,
//   velt-cli) and anything that shares a line with others use these.
// - Paced frames (send, then read when the asker's tick falls due): the main window's cycle sends
//   at one tick and takes the answer at the next, the bus scan reads a late answer's rest. A
//   queued exchange waits while such a read is under way.
// - Paced exchanges (submit with answerAtTick, then readPaced at the asker's tick): the settings
//   window's rhythm on the queue. The request goes out as soon as nothing else is on the wire (at
//   once on a line the asker has alone, between a sampler's exchanges on a shared one) and its
//   answer is read when the asker's tick falls due; other askers' exchanges wait until it was read
//   (or its read's time ran out), so nothing is sent on top of the answer.
//   An asker that would rather take an answer as soon as it is complete reads when inputArrived
//   says the answer has begun, and at its tick only when nothing came before.
// Both count in the same counters by the same rule (tally.h) and pass the same frame tap.
#pragma once
#include "link/frametap.h"
#include "link/modbus.h"
#include "link/port.h"
#include "link/tally.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velt::link {

// "发送", "收到", "超时" as the windows show them, and the answers the asker did not take.
struct TrafficCounters {
    uint32_t tx = 0;       // frames written, whether or not the port took them
    uint32_t rx = 0;       // answers taken
    uint32_t timeouts = 0; // reads that returned no bytes
    uint32_t rejected = 0; // answers that came but were not taken (not shown by the windows)
};

// Whether a request counts in the counters: the bus scan keeps its own.
enum class Counting { Shared, Own };

// How one read ends and what its bytes count as.
struct AnswerRule {
    int maxBytes = static_cast<int>(kPollReadBytes);
    uint8_t address = 1;                  // the answer comes from here
    int totalMs = 0;                      // above 0: the read's own total time-out (the bus scan)
    Acceptance accept = Acceptance::ReadAnswer;
    std::optional<AwaitedEcho> awaited;   // with RegisterEcho: the write whose echo is awaited
};

// A user's write or command goes before a periodic read waiting beside it.
enum class Priority : uint8_t { Command = 0, Periodic = 1 };

// A read's bytes and the line's one judgment of them (tally.h): askers take the verdict and do
// not test the bytes again.
struct LineAnswer {
    QByteArray bytes; // none on a time-out or a closed port
    Tally tally = Tally::TimedOut; // verdict.tally
    Verdict verdict;
};

struct Exchange {
    std::array<uint8_t, kFrameLength> request{};
    AnswerRule rule;
    Priority priority = Priority::Periodic;
    const void* owner = nullptr; // who asked: cancel(owner) drops its exchanges
    std::function<void(const LineAnswer&)> done; // not with answerAtTick: readPaced hands the answer
    // The asker reads the answer itself when its tick falls due (readPaced). Such a request goes
    // out while the same asker's read waits too (its answer is on its way, nothing is dropped),
    // and without waiting for the quiet time, as a paced frame always did.
    bool answerAtTick = false;

    static Exchange readBlock(uint8_t address, const ReadBlock& block, Acceptance accept = Acceptance::ReadAnswer);
    static Exchange writeRegister(uint8_t address, uint16_t reg, uint16_t value);
    static Exchange writeCoil(uint8_t address, uint16_t coil, bool on);
};

class Line : public QObject {
    Q_OBJECT
public:
    // Without a backend the line talks through the QSerialPort one.
    explicit Line(std::unique_ptr<PortBackend> backend = nullptr, QObject* parent = nullptr);
    ~Line() override;

    // ---- The port ----
    // Installs another backend (closing the port first); tests install a scripted fake.
    void setBackend(std::unique_ptr<PortBackend> backend);
    PortBackend& backend();
    // Whether the device behind the line is there (true before a backend exists).
    bool devicePresent() const { return !m_backend || m_backend->devicePresent(); }
    // Opens COM(portPosition+1) (or a listed device after COM16, see portcatalog.h) at `baud`
    // with the parity of parityPosition, closing an open port first. On failure shows
    // "串口打开失败！" and the reason through the port message hook (serialport.h), false.
    bool open(int portPosition, int baud, int parityPosition);
    // Drops a read under way and every queued exchange, and closes the port.
    void close();
    bool isOpen() const { return m_open; }
    QString device() const { return m_device; }
    int baud() const { return m_baud; }
    Parity parity() const { return m_parity; }
    // The quiet time between two frames at the line's rate: 3.5 characters; none where the
    // frames travel in Modbus TCP's own framing (an RTU over TCP server passes the frames to a
    // serial line, which needs it).
    double silenceMs() const;
    // The open port frames requests and answers for the network (Modbus TCP).
    bool framedOnNetwork() const;

    // ---- Counters ----
    TrafficCounters& counters() { return m_counters; }
    const TrafficCounters& counters() const { return m_counters; }

    // ---- Frame tap ----
    // Observers see every frame sent and every read's result (with the verdict against the last
    // request written and its latency) before the asker handles it, in the order added.
    int addFrameObserver(FrameObserver observer);
    void removeFrameObserver(int id);

    // ---- Queued exchanges ----
    void submit(Exchange exchange);
    // Drops the exchanges `owner` queued; one of its under way is abandoned (no done follows).
    void cancel(const void* owner);
    bool exchangeRunning() const { return m_active.has_value(); }
    int queuedExchanges() const { return static_cast<int>(m_queue.size()); }

    // ---- Paced frames ----
    // Writes the frame now and counts it; a function-3 request purges the input after it (an
    // echo or a late answer still waiting must not be taken for its answer).
    void send(std::span<const uint8_t> request, Counting counting = Counting::Shared);
    void sendReadRequest(uint8_t address, const ReadBlock& block, Counting counting = Counting::Shared);
    void sendWriteRegister(uint8_t address, uint16_t reg, uint16_t value);
    void sendWriteCoil(uint8_t address, uint16_t coil, bool on);
    // Starts one read by `rule`; `done` gets the bytes (none on a time-out or a closed port) on
    // the event loop, never from inside this call, after the line counted them.
    void read(const AnswerRule& rule, std::function<void(const LineAnswer&)> done);
    // Abandons a paced read under way (its done is not called).
    void cancelRead();
    // The read at `owner`'s tick of the answer to its paced exchange (answerAtTick): as read(),
    // and the answer owed to `owner` (the oldest) counts as read, so other askers may go on. An
    // answer the line read ahead while another asker waited (judged then by the exchange's rule)
    // is handed on instead, on the event loop.
    void readPaced(const void* owner, const AnswerRule& rule, std::function<void(const LineAnswer&)> done);
    // A read (paced or of a queued exchange) waits on the port.
    bool readPending() const;
    // Drops what waits in the port's input (nothing on a closed port).
    void purgeInput();

signals:
    // Bytes came in on the open port while no read (paced or queued) was waiting: the answer to
    // a paced frame has begun. Emitted on the event loop, once per arrival, by backends that can
    // tell (the QSerialPort one); a read started now takes the answer whole.
    void inputArrived();

private:
    void attachBackend();
    void onInputArrived();
    struct LastRequest {
        std::array<uint8_t, kFrameLength> bytes{};
        qint64 writtenNs = -1; // frame clock
        double wireMs = 0.0;
    };

    void write(std::span<const uint8_t> request, Counting counting);
    void startRead(const AnswerRule& rule);
    void startRead(const AnswerRule& rule, const LastRequest& request);
    void finishRead(quint64 readId, const AnswerRule& rule, const LastRequest& request, QByteArray bytes);
    void noteQuietAfter(const AnswerRule& rule, const QByteArray& bytes);
    int latencyOf(const LastRequest& request, const QByteArray& bytes) const;
    // Judges and counts a read's bytes, shows them to the frame tap, and makes the asker's answer.
    LineAnswer judge(const AnswerRule& rule, const LastRequest& request, QByteArray bytes, int latencyMs,
                     const QByteArray& networkBytes);
    void tap(const FrameEvent& event);
    void pump();
    void dropAll();

    std::unique_ptr<PortBackend> m_backend;
    bool m_open = false;
    QString m_device;
    int m_baud = 0;
    Parity m_parity = Parity::None;
    TrafficCounters m_counters;

    struct Observer {
        int id;
        FrameObserver call;
    };
    std::vector<Observer> m_observers;
    int m_nextObserverId = 1;
    LastRequest m_lastRequest;

    // The read on the port: a paced one (m_pacedDone) or the active exchange's.
    quint64 m_readId = 0;
    bool m_reading = false;
    std::function<void(const LineAnswer&)> m_pacedDone;

    std::deque<Exchange> m_queue;
    std::optional<Exchange> m_active;
    // Paced exchanges sent whose answer their asker has not read yet: until then (or until that
    // answer could no longer come) nobody else's request goes out. When someone else waits, the
    // answer is read ahead and kept for the asker's tick.
    struct AnswerOwed {
        const void* owner = nullptr;
        qint64 untilNs = 0; // frame clock
        AnswerRule rule;
        LastRequest request;
        std::optional<LineAnswer> early; // read ahead, judged and shown as it came
    };
    std::vector<AnswerOwed> m_owed;
    const void* m_pacedReader = nullptr; // whose readPaced is under way
    bool m_earlyRead = false;            // the read under way takes m_earlyOwner's owed answer ahead
    const void* m_earlyOwner = nullptr;
    bool m_deliveryPending = false;      // an answer read ahead is on its way to its asker
    quint64 m_deliveryId = 0;
    bool answerOwed();
    bool mayStart(const Exchange& exchange) const;
    // The frame clock moment from which the next queued request may go out.
    qint64 m_quietFromNs = 0;
    QTimer m_silence;
};

} // namespace velt::link
