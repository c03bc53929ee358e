/*
 * Scans one serial port for modules by walking every address over a sequence of line settings
 * (rate and parity), one probe read at a time. An answered probe, either valid or an exception, is
 * followed by two confirming reads, basic parameters and then communication identity, whose
 * results fill a pending hit that is merged into the hit list. Each read completes through an
 * asynchronous callback that carries the generation it was issued under, so restarting, cancelling
 * or destroying the scanner makes any late answer a no-op. Progress and remaining time are
 * measured against a plan that assumes every probe waits out its full time-out.
 */
#include "scan.h"

#include "serialport.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <span>

namespace velt {

namespace {

constexpr int kParities = 3;

// Answer sizes: address, function, byte count, the registers, CRC.
constexpr int answerBytes(const ReadBlock& block) { return 5 + 2 * block.quantity; }

std::span<const uint8_t> asSpan(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

} // namespace

double wireTimeMs(int bytes, int baud)
{
    if (baud <= 0 || bytes <= 0)
        return 0;
    // Milliseconds the bytes spend on the wire at this rate, kLineBitsPerByte bits per byte. A
    // zero or negative rate or size gives 0 instead of dividing by zero.
    return 1000.0 * bytes * kLineBitsPerByte / baud;
}

int scanReadTimeoutMs(int baud, int requestBytes, int answerBytes, int marginMs)
{
    // The wire time is rounded up before the margin is added, and a negative margin counts as
    // none.
    return static_cast<int>(std::ceil(wireTimeMs(requestBytes + answerBytes, baud))) + std::max(0, marginMs);
}

int probeTimeoutMs(int baud, int marginMs)
{
    return scanReadTimeoutMs(baud, static_cast<int>(kFrameLength), answerBytes(kProbeBlock), marginMs);
}

// The chosen setting comes first, then the other parities at the chosen rate, then every listed
// rate with every parity. The lambda skips settings already in the list, so each one is tried
// once.
std::vector<LineChoice> scanOrder(LineChoice chosen, bool allSettings)
{
    std::vector<LineChoice> order{chosen};
    if (!allSettings)
        return order;
    auto add = [&order](LineChoice line) {
        if (std::find(order.begin(), order.end(), line) == order.end())
            order.push_back(line);
    };
    for (int parity = 0; parity < kParities; ++parity)
        add({chosen.baudPosition, parity});
    for (int baud = 0; baud < kListedBaudPositions; ++baud)
        for (int parity = 0; parity < kParities; ++parity)
            add({baud, parity});
    return order;
}

// The worst case, in which every probe times out at every setting. It is the plan that remainingMs
// scales.
qint64 silentScanMs(const std::vector<LineChoice>& order, int addresses, int marginMs)
{
    qint64 total = 0;
    for (const LineChoice& line : order)
        total += static_cast<qint64>(addresses) * probeTimeoutMs(baudRateOfPosition(line.baudPosition), marginMs);
    return total;
}

// A hit on the same port, address and rate is the same module answering under another parity. The
// first one found is kept unless it fails wordAgreesOnParity and the new one passes, in which case
// it is replaced. Returns the index that changed, or -1 when nothing changed.
int mergeHit(QList<ScanHit>& hits, const ScanHit& hit)
{
    for (qsizetype i = 0; i < hits.size(); ++i) {
        ScanHit& kept = hits[i];
        if (kept.portPosition != hit.portPosition || kept.address != hit.address || kept.baudPosition != hit.baudPosition)
            continue;
        if (!kept.wordAgreesOnParity() && hit.wordAgreesOnParity()) {
            kept = hit;
            return static_cast<int>(i);
        }
        return -1;
    }
    hits.append(hit);
    return static_cast<int>(hits.size() - 1);
}

BusScanner::BusScanner(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<velt::LineChoice>();
}

BusScanner::~BusScanner()
{
    // Bumping the generation drops any read callback still pending, before the read is cancelled
    // and the port closed.
    if (m_running) {
        ++m_generation;
        cancelAnswerRead();
        closeSerialPort();
    }
}

int BusScanner::baud() const { return baudRateOfPosition(currentLine().baudPosition); }

LineChoice BusScanner::currentLine() const
{
    // Past the last setting (after the scan has ended) this falls back to the requested setting.
    return m_lineIndex < m_order.size() ? m_order[m_lineIndex] : m_request.line;
}

bool BusScanner::start(const Request& request)
{
    if (m_running)
        cancel();
    m_request = request;
    // The last address is clamped to at least the first, so the range always holds at least one
    // address.
    m_request.firstAddress = std::clamp(request.firstAddress, kScanFirstAddress, kScanLastAddress);
    m_request.lastAddress = std::clamp(request.lastAddress, m_request.firstAddress, kScanLastAddress);
    m_order = scanOrder(request.line, request.allSettings);
    m_lineIndex = 0;
    m_address = m_request.firstAddress;
    m_hits.clear();
    m_done = 0;
    const int addresses = m_request.lastAddress - m_request.firstAddress + 1;
    m_total = addresses * static_cast<int>(m_order.size());
    m_plannedDoneMs = 0;
    m_plannedTotalMs = silentScanMs(m_order, addresses, m_request.marginMs);
    // The generation bump comes before opening, so callbacks from a previous scan are dropped even
    // when this start fails. On failure m_running stays false.
    ++m_generation;
    if (!openLine())
        return false;
    m_running = true;
    m_clock.start();
    emit lineStarted(currentLine());
    emit progress(m_done, m_total, remainingMs());
    probe();
    return true;
}

void BusScanner::cancel()
{
    if (!m_running)
        return;
    finish(true);
}

qint64 BusScanner::remainingMs() const
{
    const qint64 plannedLeft = std::max<qint64>(0, m_plannedTotalMs - m_plannedDoneMs);
    // Until one probe has completed there is no pace to measure, so the plan is returned as it
    // stands.
    if (!m_running || m_plannedDoneMs <= 0 || !m_clock.isValid())
        return plannedLeft;
    // Writes, reopening the port and confirmations cost time the plan does not know; answers
    // that come before their time-out save some. Scale by what the scan has seen so far.
    const double pace = std::clamp(static_cast<double>(m_clock.elapsed()) / static_cast<double>(m_plannedDoneMs), 0.5, 4.0);
    // For example, with 10000 ms planned left and 6000 ms elapsed against 3000 ms planned done,
    // the pace is 2 and the estimate is 20000 ms.
    return static_cast<qint64>(plannedLeft * pace);
}

bool BusScanner::openLine()
{
    const LineChoice line = currentLine();
    return openSerialPort(m_request.portPosition, baudRateOfPosition(line.baudPosition), line.parityPosition);
}

void BusScanner::probe()
{
    const quint64 generation = m_generation;
    const auto address = static_cast<uint8_t>(m_address);
    sendReadRequest(m_frame, address, kProbeBlock);
    serialBackend().startReadWithin(answerBytes(kProbeBlock), address, probeTimeoutMs(baud(), m_request.marginMs),
                                    [this, generation](QByteArray bytes) {
                                        if (generation == m_generation && m_running)
                                            onProbe(bytes);
                                    });
}

void BusScanner::onProbe(const QByteArray& bytes)
{
    ++m_done;
    // The planned time always advances by the full time-out, even when the answer came early, so
    // the pace in remainingMs reflects that saving.
    m_plannedDoneMs += probeTimeoutMs(baud(), m_request.marginMs);
    if (bytes.isEmpty())
        ++g_timeoutCount;
    else
        ++g_rxCount;
    const auto answer = asSpan(bytes);
    const auto address = static_cast<uint8_t>(m_address);
    const bool valid = isValidReadAnswer(answer, address) && answerFitsBlock(answer, kProbeBlock);
    const int exception = exceptionCode(answer, address);
    // An exception answer still proves a module sits at this address under these settings, so it
    // is confirmed like a valid one.
    if (valid || exception >= 0) {
        const LineChoice line = currentLine();
        m_pending = ScanHit{};
        m_pending.portPosition = m_request.portPosition;
        m_pending.baudPosition = line.baudPosition;
        m_pending.parityPosition = line.parityPosition;
        m_pending.address = m_address;
        m_pending.exceptionCode = exception;
        confirm(Step::Basic);
        return;
    }
    // Silence, or bytes that are not this address's answer (another rate's noise, a collision):
    // nobody here at these settings.
    advance();
}

void BusScanner::confirm(Step step)
{
    const ReadBlock& block = step == Step::Basic ? kBasicParamBlock : kCommIdentityBlock;
    const quint64 generation = m_generation;
    const auto address = static_cast<uint8_t>(m_address);
    sendReadRequest(m_frame, address, block);
    // A longer answer than the probe's, and the module may take a moment longer to gather it:
    // twice the margin.
    const int timeout = scanReadTimeoutMs(baud(), static_cast<int>(kFrameLength), answerBytes(block), 2 * m_request.marginMs);
    // The generation and m_running check drops answers that arrive after a restart, cancel or
    // finish.
    serialBackend().startReadWithin(answerBytes(block), address, timeout, [this, step, generation](QByteArray bytes) {
        if (generation == m_generation && m_running)
            onConfirm(step, bytes);
    });
}

void BusScanner::onConfirm(Step step, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        ++g_timeoutCount;
    else
        ++g_rxCount;
    const auto answer = asSpan(bytes);
    const auto address = static_cast<uint8_t>(m_address);
    const ReadBlock& block = step == Step::Basic ? kBasicParamBlock : kCommIdentityBlock;
    const bool valid = isValidReadAnswer(answer, address) && answerFitsBlock(answer, block);
    // A failed basic read does not end the confirmation; the identity read still follows.
    if (step == Step::Basic) {
        if (valid) {
            m_pending.basicRead = true;
            m_pending.modelNumber = blockRegister(answer, block, reg::ModelNumber);
        }
        confirm(Step::Identity);
        return;
    }
    if (valid) {
        m_pending.identityRead = true;
        m_pending.commWord = blockRegister(answer, block, reg::CommWord);
        m_pending.baudHundreds = blockRegister(answer, block, reg::BaudHundreds);
        std::array<uint16_t, 7> text{};
        for (uint16_t r = reg::ModelTextFirst; r <= reg::ModelTextLast; ++r)
            text[r - reg::ModelTextFirst] = blockRegister(answer, block, r);
        m_pending.modelText = QString::fromStdString(modelText(text));
    }
    // The hit is recorded even when both confirming reads failed, because the probe itself was
    // answered.
    const int index = mergeHit(m_hits, m_pending);
    if (index >= 0)
        emit hitsChanged(index);
    advance();
}

void BusScanner::advance()
{
    if (!m_running)
        return;
    emit progress(m_done, m_total, remainingMs());
    // Signals run receivers directly, so the scan may have ended inside emit; it is checked again
    // before anything goes out.
    if (!m_running)
        return; // a progress receiver cancelled
    if (++m_address <= m_request.lastAddress) {
        probe();
        return;
    }
    // Each setting restarts at the first address.
    m_address = m_request.firstAddress;
    if (++m_lineIndex >= m_order.size()) {
        finish(false);
        return;
    }
    if (!openLine()) {
        emit portFailed(currentLine());
        finish(false);
        return;
    }
    emit lineStarted(currentLine());
    // A lineStarted receiver may have cancelled the scan.
    if (m_running)
        probe();
}

void BusScanner::finish(bool cancelled)
{
    // The generation is bumped before the read is cancelled, so a callback that still arrives is
    // ignored.
    ++m_generation;
    m_running = false;
    cancelAnswerRead();
    closeSerialPort();
    emit finished(cancelled);
}

} // namespace velt
