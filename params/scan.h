// The bus scan: finds modules on the line by asking every address for register 0 at one or
// more line settings, then confirms each one that answers by reading registers 0..15 and
// 16..31 (model number, communication word, model text). Qt Core only; it runs on the event
// loop through g_serialPort and never waits.
#pragma once
#include "modbus.h"
#include "registers.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace velt {

// Bits one byte takes on the line at most: start, 8 data, parity (or a second stop bit), stop.
constexpr int kLineBitsPerByte = 11;
// What a probe waits beyond the wire time of its request and answer: the module's turnaround
// (a few ms), a USB adapter's latency timer (up to 16 ms when the driver ignores low-latency
// mode) and the event loop's own delay. 40 ms is generous for all three together.
constexpr int kScanMarginMs = 40;
constexpr int kScanFirstAddress = 1;
constexpr int kScanLastAddress = 247;
// The probe asks for register 0 only: a 7-byte answer, the shortest read there is.
constexpr ReadBlock kProbeBlock{0, 1};

// Wire time in milliseconds of `bytes` at `baud` (11 bits a byte).
double wireTimeMs(int bytes, int baud);
// Total time-out of a read that follows a request of requestBytes and expects answerBytes at
// `baud`: both wire times, rounded up, plus the margin.
int scanReadTimeoutMs(int baud, int requestBytes, int answerBytes, int marginMs = kScanMarginMs);
// Time-out of one probe (8-byte request, 7-byte answer).
int probeTimeoutMs(int baud, int marginMs = kScanMarginMs);

struct LineChoice {
    int baudPosition = 3;   // 0..7 of the baud list
    int parityPosition = 0; // 0 none, 1 odd, 2 even
    bool operator==(const LineChoice&) const = default;
};

// The order in which the scan tries line settings: the chosen one first; with allSettings then
// the other parities at that rate, then every other listed rate in list order, each with all
// three parities (none, odd, even).
std::vector<LineChoice> scanOrder(LineChoice chosen, bool allSettings);

// How long a scan lasts when no address answers (every probe runs into its time-out), in ms.
qint64 silentScanMs(const std::vector<LineChoice>& order, int addresses, int marginMs = kScanMarginMs);

// A module the scan found, with the settings it answered at.
struct ScanHit {
    int portPosition = 0;
    int baudPosition = 3;
    int parityPosition = 0;
    int address = 1;
    bool basicRead = false;    // registers 0..15 answered
    bool identityRead = false; // registers 16..31 answered
    uint16_t modelNumber = 0;  // register 0
    QString modelText;         // registers 22..28
    uint16_t commWord = 0;     // register 16
    uint16_t baudHundreds = 0; // register 17
    int exceptionCode = -1;    // the probe's answer was this exception (the module is there)

    // The settings the module's own communication word names (valid with identityRead).
    CommWordIn wordSettings() const { return decodeCommWord(commWord, baudHundreds, baudPosition); }
    // True when the module's word names the parity the probe used.
    bool wordAgreesOnParity() const { return identityRead && wordSettings().parityPosition == parityPosition; }
};

// Adds a hit to the list, keeping one entry per address and rate: a line that does not check
// parity (a pseudo-terminal) lets a module answer at every parity; the entry kept is the one
// whose parity the module's communication word names, else the first. Returns the index of the
// entry that now holds the hit, or -1 when it was dropped as a duplicate.
int mergeHit(QList<ScanHit>& hits, const ScanHit& hit);

class BusScanner : public QObject {
    Q_OBJECT
public:
    struct Request {
        int portPosition = 0;
        LineChoice line;
        bool allSettings = false;
        int firstAddress = kScanFirstAddress;
        int lastAddress = kScanLastAddress;
        int marginMs = kScanMarginMs;
    };

    explicit BusScanner(QObject* parent = nullptr);
    ~BusScanner() override;

    // Starts the scan on g_serialPort (which the scan opens, reopens per line setting and closes
    // at the end). The first open happens here: false when the port cannot be opened (the
    // port's message hook has told the user); nothing runs then.
    bool start(const Request& request);
    // Stops at once: the read in progress is abandoned, the port closed, finished(true) emitted.
    void cancel();
    bool isRunning() const { return m_running; }

    const QList<ScanHit>& hits() const { return m_hits; }
    int probesDone() const { return m_done; }
    int probesTotal() const { return m_total; }
    // Estimated time left, from the time-outs still ahead, scaled by how the scan kept to its
    // plan so far.
    qint64 remainingMs() const;
    LineChoice currentLine() const;
    int currentAddress() const { return m_address; }

signals:
    void progress(int done, int total, qint64 remainingMs);
    void lineStarted(velt::LineChoice line);
    // The list of hits changed: one added (or replaced) at `index`.
    void hitsChanged(int index);
    // The port could not be opened at a later line setting; the scan ends with finished(false).
    void portFailed(velt::LineChoice line);
    void finished(bool cancelled);

private:
    enum class Step { Probe, Basic, Identity };
    bool openLine();
    void probe();
    void onProbe(const QByteArray& bytes);
    void confirm(Step step);
    void onConfirm(Step step, const QByteArray& bytes);
    void advance();
    void finish(bool cancelled);
    int baud() const;

    Request m_request;
    std::vector<LineChoice> m_order;
    std::size_t m_lineIndex = 0;
    int m_address = 0;
    bool m_running = false;
    quint64 m_generation = 0; // a read finishing for an earlier scan is ignored
    RequestFrame m_frame;
    ScanHit m_pending;
    QList<ScanHit> m_hits;
    int m_done = 0;
    int m_total = 0;
    qint64 m_plannedDoneMs = 0;
    qint64 m_plannedTotalMs = 0;
    QElapsedTimer m_clock;
};

} // namespace velt

Q_DECLARE_METATYPE(velt::LineChoice)
