// The bus scan: finds modules on the line by asking every address for register 0 at one or
// more line settings, then confirms each one that answers by reading registers 0..15 and
// 16..31 (model number, communication word, model text). Qt Core only; it runs on the event
// loop through the Line it was given and never waits.
//
// Each line setting gets a quick pass first: a probe waits only for the wire time of its request
// and answer plus a few milliseconds, which is enough for a module that answers at once. The
// addresses that stayed silent get a patient pass, with room for a slow module and a USB
// adapter's latency, when the user asks for it or when the quick passes found nothing. An
// address whose answer came in only after its probe had given up gets the patient probe anyway.
#pragma once
#include "link/line.h"
#include "link/modbus.h"
#include "link/lineoptions.h"
#include "link/port.h"
#include "link/registers.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace velt::scan {

// What the quick pass waits beyond the wire time: a module that answers within a few
// milliseconds has its first byte in by then, and the read then takes the rest of it.
constexpr int kScanQuickMarginMs = 5;
// What the patient pass waits beyond the wire time: a slow module's turnaround, a USB adapter's
// latency timer (up to 16 ms when the driver ignores low-latency mode) and the event loop's delay.
constexpr int kScanPatientMarginMs = 60;
constexpr int kScanFirstAddress = link::kFirstModuleAddress;
constexpr int kScanLastAddress = link::kLastModuleAddress;
// The probe asks for register 0 only: a 7-byte answer, the shortest read there is.
constexpr link::ReadBlock kProbeBlock{0, 1};

enum class ScanPass { Quick, Patient };

// Milliseconds the request and answer of an exchange take on the wire at `baud` and parity,
// rounded up, plus the margin.
int scanReadTimeoutMs(int baud, link::Parity parity, int requestBytes, int answerBytes, int marginMs);
// How long a probe (8-byte request, 7-byte answer) waits for its answer to begin.
int probeTimeoutMs(int baud, link::Parity parity, int marginMs);
int probeTimeoutMs(int baud, link::Parity parity, ScanPass pass);

struct LineChoice {
    int baudPosition = 3;   // 0..8 of the baud table
    int parityPosition = 0; // 0 none, 1 odd, 2 even
    bool operator==(const LineChoice&) const = default;
};

// The rates the scan tries after the chosen one, commonest first (the tool's baud list; 115200
// only when it is the chosen rate).
std::vector<int> scanRatePositions();

// Whether the port at `portPosition` opens a network endpoint (a COMn mapped to one included):
// the gateway keeps the serial side's settings, so rate and parity do not apply and the scan
// asks addresses only.
bool isNetworkPort(int portPosition);

// The order in which the scan tries line settings: the chosen one first; with allSettings then
// the other parities at that rate, then the other listed rates, commonest first, each with no
// parity, even and odd.
std::vector<LineChoice> scanOrder(LineChoice chosen, bool allSettings);

// How long the quick passes last when no address answers (every probe runs into its time-out), in ms.
qint64 silentScanMs(const std::vector<LineChoice>& order, int addresses, ScanPass pass = ScanPass::Quick,
                    int marginMs = -1);

// A module the scan found, with the settings it answered at.
struct ScanHit {
    int portPosition = 0;
    int baudPosition = 3;
    int parityPosition = 0;
    int address = 1;
    bool patient = false;      // it answered only to the patient probe (a slow module)
    bool basicRead = false;    // registers 0..15 answered
    bool identityRead = false; // registers 16..31 answered
    uint16_t modelNumber = 0;  // register 0
    QString modelText;         // registers 22..28
    uint16_t commWord = 0;     // register 16
    uint16_t baudHundreds = 0; // register 17
    int exceptionCode = -1;    // the probe's answer was this exception (the module is there)

    // The settings the module's own communication word names (valid with identityRead).
    link::CommWordIn wordSettings() const { return link::decodeCommWord(commWord, baudHundreds, baudPosition); }
    // True when the module's word names the parity the probe used.
    bool wordAgreesOnParity() const { return identityRead && wordSettings().parityPosition == parityPosition; }
};

// Adds a hit to the list, keeping one entry per address and rate: a line that does not check
// parity (a pseudo-terminal) lets a module answer at every parity; the entry kept is the one
// whose parity the module's communication word names, else the first. Returns the index of the
// entry that now holds the hit, or -1 when it was dropped as a duplicate.
int mergeHit(QList<ScanHit>& hits, const ScanHit& hit);

// The scan's own traffic: it does not count in the main window's counters.
struct ScanTally {
    int sent = 0;     // requests written (probes and confirmations)
    int received = 0; // reads that brought bytes
    int timeouts = 0; // reads that brought none
    bool operator==(const ScanTally&) const = default;
};

class BusScanner : public QObject {
    Q_OBJECT
public:
    struct Request {
        int portPosition = 0;
        LineChoice line;
        bool allSettings = false; // ignored on a network port: its gateway has one setting
        int firstAddress = kScanFirstAddress;
        int lastAddress = kScanLastAddress;
        bool patientPass = false; // always give the silent addresses a patient probe
        bool stopAtFirst = false; // end with the first module confirmed
        int quickMarginMs = kScanQuickMarginMs;
        int patientMarginMs = kScanPatientMarginMs;
    };

    explicit BusScanner(link::Line& line, QObject* parent = nullptr);
    ~BusScanner() override;

    // Starts the scan on its Line (which the scan opens, reopens per line setting and closes
    // at the end). The first open happens here: false when the port cannot be opened (the
    // port's message hook has told the user); nothing runs then.
    bool start(const Request& request);
    // Stops at once: the read in progress is abandoned, the port closed, finished(true) emitted.
    void cancel();
    bool isRunning() const { return m_running; }
    // What the last start asked for (addresses clamped to 1..247; allSettings false on a network port).
    const Request& request() const { return m_request; }
    // The last start's port is a network endpoint: one line setting, addresses only.
    bool addressesOnly() const { return m_addressesOnly; }

    const QList<ScanHit>& hits() const { return m_hits; }
    const ScanTally& tally() const { return m_tally; }
    int probesDone() const { return m_done; }
    int probesTotal() const { return m_total; }
    // True once the scan gave silent addresses a patient probe.
    bool patientPassRan() const { return m_patientRan; }
    // Estimated time left, from the time-outs still ahead, scaled by how the scan kept to its
    // plan so far.
    qint64 remainingMs() const;
    LineChoice currentLine() const;
    ScanPass currentPass() const { return m_pass; }
    int currentAddress() const;

signals:
    void progress(int done, int total, qint64 remainingMs);
    void lineStarted(velt::scan::LineChoice line, velt::scan::ScanPass pass);
    // The list of hits changed: one added (or replaced) at `index`.
    void hitsChanged(int index);
    // The port could not be opened at a later line setting; the scan ends with finished(false).
    void portFailed(velt::scan::LineChoice line);
    void finished(bool cancelled);

private:
    enum class Step { Probe, Basic, Identity };
    struct LinePlan {
        LineChoice line;
        std::vector<int> silent; // no answer of its own to the quick probe
        std::vector<int> late;   // the start of its answer came in after its probe had given up;
                                 // when the patient pass begins: the addresses it asks
    };
    bool openLine();
    void probe();
    void onProbe(QByteArray bytes, bool continued);
    void confirm(Step step);
    void onConfirm(Step step, const QByteArray& bytes);
    void advance();
    bool nextLine();
    void finish(bool cancelled);
    int baud() const;
    link::Parity parity() const;
    int marginMs() const;
    void countRead(const QByteArray& bytes);
    qint64 plannedPatientMs() const; // of the addresses chosen for the patient pass

    Request m_request;
    std::vector<LinePlan> m_plans;
    std::size_t m_lineIndex = 0;
    ScanPass m_pass = ScanPass::Quick;
    std::vector<int> m_addresses; // of the current line in the current pass
    std::size_t m_position = 0;
    int m_openLine = -1;          // index of the line setting the port is open at
    bool m_running = false;
    bool m_patientRan = false;
    bool m_addressesOnly = false;
    quint64 m_generation = 0; // a read finishing for an earlier scan is ignored
    link::Line& m_line;
    ScanHit m_pending;
    QList<ScanHit> m_hits;
    ScanTally m_tally;
    int m_done = 0;
    int m_total = 0;
    qint64 m_plannedDoneMs = 0;
    qint64 m_plannedTotalMs = 0;
    QElapsedTimer m_clock;
};

} // namespace velt::scan

Q_DECLARE_METATYPE(velt::scan::LineChoice)
Q_DECLARE_METATYPE(velt::scan::ScanPass)
