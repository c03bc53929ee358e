/*
 * Runs a bus scan as a chain of asynchronous reads on one Line. start plans the line settings and
 * the address list, probe sends a register-0 read, and onProbe either waits for the tail of an
 * unfinished answer, records silence, or hands a responder to confirm. confirm reads two more
 * blocks, and onConfirm then merges the hit. advance and nextLine step through the addresses, then
 * the line settings, then move from the quick pass to a patient pass over the addresses chosen
 * from each plan's silent and late lists. Every callback captures m_generation and does nothing
 * once finish or a new start has bumped it, and each emit is followed by a check of m_running
 * because a receiver may cancel.
 */
#include "scan/scan.h"

#include "link/endpoint.h"
#include "link/frametap.h"
#include "link/portcatalog.h"
#include "link/serialport.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <span>

namespace velt::scan {

namespace {

// Parities within a rate, commonest first: none, even, odd.
constexpr int kParityOrder[] = {0, 2, 1};
// The listed rates, commonest first: the usual defaults of field devices, then the faster ones,
// then the slow and the odd ones.
constexpr int kRateOrder[] = {9600, 19200, 38400, 57600, 4800, 2400, 14400, 1200};

// Answer sizes: address, function, byte count, the registers, CRC.
constexpr int answerBytes(const link::ReadBlock& block) { return 5 + 2 * block.quantity; }

// Views the array's own bytes without copying, so the span is only usable while that QByteArray
// lives unchanged.
std::span<const uint8_t> asSpan(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// True when the bytes begin as an answer of `address` to a read would: its address, then
// function 3 or its exception (or nothing yet).
bool beginsAnswerFrom(const QByteArray& bytes, int address)
{
    // Empty input is never a beginning, so plain silence never marks an address as late.
    if (bytes.isEmpty() || static_cast<uint8_t>(bytes[0]) != address)
        return false;
    // With only the address byte in, the missing function byte is taken as 3, so a lone matching
    // address byte counts as a beginning.
    const auto function = bytes.size() > 1 ? static_cast<uint8_t>(bytes[1]) : link::kFnReadHoldingRegisters;
    // An exception answer carries the function code with kExceptionBit set, so both forms are
    // accepted.
    return function == link::kFnReadHoldingRegisters || function == (link::kFnReadHoldingRegisters | link::kExceptionBit);
}

// Linear search of link::kBaudRates; returns -1 for a rate the table does not hold.
int positionOfRate(int rate)
{
    for (int p = 0; p < link::kBaudPositions; ++p)
        if (link::kBaudRates[static_cast<std::size_t>(p)] == rate)
            return p;
    return -1;
}

} // namespace

// The wire time is rounded up before the margin is added, and a negative margin counts as zero: a
// wire time of 15.2 ms with margin 5 gives 16 + 5 = 21 ms.
int scanReadTimeoutMs(int baud, link::Parity parity, int requestBytes, int answerBytes, int marginMs)
{
    const double wire = link::wireTimeMs(requestBytes + answerBytes, baud, parity != link::Parity::None);
    return static_cast<int>(std::ceil(wire)) + std::max(0, marginMs);
}

int probeTimeoutMs(int baud, link::Parity parity, int marginMs)
{
    // The request is a full kFrameLength frame and the answer is the 7-byte probe answer.
    return scanReadTimeoutMs(baud, parity, static_cast<int>(link::kFrameLength), answerBytes(kProbeBlock), marginMs);
}

int probeTimeoutMs(int baud, link::Parity parity, ScanPass pass)
{
    // Uses the constants (5 ms quick, 60 ms patient), not a Request's margins; BusScanner passes
    // its own margins through the int overload instead.
    return probeTimeoutMs(baud, parity, pass == ScanPass::Quick ? kScanQuickMarginMs : kScanPatientMarginMs);
}

// One position per kRateOrder entry, in that order; the chosen rate may appear again here, and
// scanOrder drops the repeat.
std::vector<int> scanRatePositions()
{
    std::vector<int> positions;
    for (int rate : kRateOrder)
        positions.push_back(positionOfRate(rate));
    return positions;
}

bool isNetworkPort(int portPosition)
{
    // Decides from the device name that the port position maps to, not from an open port.
    return link::looksLikeEndpoint(link::deviceForPortPosition(portPosition).toStdString());
}

// With chosen {3, 0} and allSettings the order is {3,0}, {3,2}, {3,1}, then every listed rate with
// parities 0, 2 and 1, skipping any pair already present, so it holds at most 27 entries.
std::vector<LineChoice> scanOrder(LineChoice chosen, bool allSettings)
{
    std::vector<LineChoice> order{chosen};
    if (!allSettings)
        return order;
    // Linear duplicate check, cheap at this list's size.
    auto add = [&order](LineChoice line) {
        if (std::find(order.begin(), order.end(), line) == order.end())
            order.push_back(line);
    };
    for (int parity : kParityOrder)
        add({chosen.baudPosition, parity});
    for (int baud : scanRatePositions())
        for (int parity : kParityOrder)
            add({baud, parity});
    return order;
}

// Sums addresses times the per-probe time-out over every setting, as if no probe ever got an
// answer.
qint64 silentScanMs(const std::vector<LineChoice>& order, int addresses, ScanPass pass, int marginMs)
{
    qint64 total = 0;
    for (const LineChoice& line : order) {
        const int baud = link::baudRateOfPosition(line.baudPosition);
        const link::Parity parity = link::parityOfPosition(line.parityPosition);
        // A negative marginMs selects the pass's constant margin; zero or more is used as given.
        const int perProbe = marginMs >= 0 ? probeTimeoutMs(baud, parity, marginMs) : probeTimeoutMs(baud, parity, pass);
        total += static_cast<qint64>(addresses) * perProbe;
    }
    return total;
}

namespace {

// The scan's reads count in its own tally, never in the line's counters.
link::AnswerRule scanRule(int maxBytes, uint8_t address, int totalMs)
{
    link::AnswerRule rule;
    rule.maxBytes = maxBytes;
    rule.address = address;
    rule.totalMs = totalMs;
    rule.accept = link::Acceptance::Uncounted;
    return rule;
}

} // namespace

// Hits match on port, address and rate but not parity. A later hit replaces the kept one only when
// the kept word does not agree with its parity and the new one's does: found at none with a word
// naming even, then at even, the even hit takes the first index.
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

BusScanner::BusScanner(link::Line& line, QObject* parent)
    : QObject(parent)
    , m_line(line)
{
    // Registration lets lineStarted and portFailed carry these types over queued connections.
    qRegisterMetaType<velt::scan::LineChoice>();
    qRegisterMetaType<velt::scan::ScanPass>();
}

BusScanner::~BusScanner()
{
    // Bumps the generation so a pending callback is ignored, then stops the read and closes the
    // port without emitting finished, unlike cancel.
    if (m_running) {
        ++m_generation;
        m_line.cancelRead();
        m_line.close();
    }
}

int BusScanner::baud() const { return link::baudRateOfPosition(currentLine().baudPosition); }

link::Parity BusScanner::parity() const { return link::parityOfPosition(currentLine().parityPosition); }

// Takes the margin from the Request for the current pass, so a caller's margins override the
// constants.
int BusScanner::marginMs() const
{
    return m_pass == ScanPass::Quick ? m_request.quickMarginMs : m_request.patientMarginMs;
}

LineChoice BusScanner::currentLine() const
{
    // Past the last plan, or before any plan exists, falls back to the requested line.
    return m_lineIndex < m_plans.size() ? m_plans[m_lineIndex].line : m_request.line;
}

int BusScanner::currentAddress() const
{
    // Returns 0 once the position runs past the address list.
    return m_position < m_addresses.size() ? m_addresses[m_position] : 0;
}

// Only meaningful after nextLine has set each plan's late list to the patient pass's addresses.
qint64 BusScanner::plannedPatientMs() const
{
    qint64 total = 0;
    for (const LinePlan& plan : m_plans) {
        total += static_cast<qint64>(plan.late.size())
            * probeTimeoutMs(link::baudRateOfPosition(plan.line.baudPosition), link::parityOfPosition(plan.line.parityPosition),
                             m_request.patientMarginMs);
    }
    return total;
}

bool BusScanner::start(const Request& request)
{
    // A running scan is cancelled first, so its receivers see finished(true) before the new one
    // starts.
    if (m_running)
        cancel();
    m_request = request;
    // The last address is clamped to no less than the first: asking 250..10 gives 247..247, a
    // single address.
    m_request.firstAddress = std::clamp(request.firstAddress, kScanFirstAddress, kScanLastAddress);
    m_request.lastAddress = std::clamp(request.lastAddress, m_request.firstAddress, kScanLastAddress);
    m_addressesOnly = isNetworkPort(request.portPosition);
    if (m_addressesOnly)
        m_request.allSettings = false;
    m_plans.clear();
    for (const LineChoice& line : scanOrder(m_request.line, m_request.allSettings))
        m_plans.push_back({line, {}, {}});
    m_lineIndex = 0;
    m_pass = ScanPass::Quick;
    m_addresses.clear();
    for (int a = m_request.firstAddress; a <= m_request.lastAddress; ++a)
        m_addresses.push_back(a);
    m_position = 0;
    m_openLine = -1;
    m_hits.clear();
    m_tally = {};
    m_done = 0;
    m_patientRan = false;
    const int addresses = static_cast<int>(m_addresses.size());
    const auto lines = static_cast<int>(m_plans.size());
    std::vector<LineChoice> order;
    for (const LinePlan& plan : m_plans)
        order.push_back(plan.line);
    // A patient pass asked for is planned in full; one that may follow an empty result is not.
    m_total = addresses * lines * (m_request.patientPass ? 2 : 1);
    m_plannedDoneMs = 0;
    // Counts the quick passes and only a requested patient pass; nextLine rebases both totals once
    // the patient addresses are known.
    m_plannedTotalMs = silentScanMs(order, addresses, ScanPass::Quick, m_request.quickMarginMs);
    if (m_request.patientPass)
        m_plannedTotalMs += silentScanMs(order, addresses, ScanPass::Patient, m_request.patientMarginMs);
    // Bumping before the open makes any callback still pending from an earlier scan a no-op.
    ++m_generation;
    // On failure m_running stays false and nothing is emitted.
    if (!openLine())
        return false;
    m_running = true;
    m_clock.start();
    emit lineStarted(currentLine(), m_pass);
    emit progress(m_done, m_total, remainingMs());
    // A lineStarted or progress receiver may have cancelled.
    if (m_running)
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
    // Until a probe has finished there is no pace to measure, so the plan alone is returned.
    if (!m_running || m_plannedDoneMs <= 0 || !m_clock.isValid())
        return plannedLeft;
    // Writes, reopening the port and confirmations cost time the plan does not know; answers
    // that come before their time-out save some. Scale by what the scan has seen so far.
    const double pace = std::clamp(static_cast<double>(m_clock.elapsed()) / static_cast<double>(m_plannedDoneMs), 0.5, 4.0);
    return static_cast<qint64>(plannedLeft * pace);
}

bool BusScanner::openLine()
{
    const LineChoice line = currentLine();
    // A failed open leaves m_openLine as it was.
    if (!m_line.open(m_request.portPosition, link::baudRateOfPosition(line.baudPosition), line.parityPosition))
        return false;
    // Lets nextLine reopen the port only when the setting actually changes.
    m_openLine = static_cast<int>(m_lineIndex);
    return true;
}

void BusScanner::probe()
{
    // Captured so a callback delivered after finish or a restart is dropped.
    const quint64 generation = m_generation;
    const auto address = static_cast<uint8_t>(currentAddress());
    // The request purges what waits in the input: a late answer to the probe before must not
    // be read as this one's.
    m_line.sendReadRequest(address, kProbeBlock, link::Counting::Own);
    // Each request counts as sent whether or not anything answers.
    ++m_tally.sent;
    m_line.read(
        scanRule(answerBytes(kProbeBlock), address, probeTimeoutMs(baud(), parity(), marginMs())),
        [this, generation](const link::LineAnswer& answer) {
            // A copy, since onProbe takes the bytes by value and may keep them for a continuation.
            QByteArray bytes = answer.bytes;
            if (generation == m_generation && m_running)
                onProbe(std::move(bytes), false);
        });
}

void BusScanner::countRead(const QByteArray& bytes)
{
    // An empty read counts as a time-out, and any bytes count as received, even ones that turn out
    // invalid.
    if (bytes.isEmpty())
        ++m_tally.timeouts;
    else
        ++m_tally.received;
}

void BusScanner::onProbe(QByteArray bytes, bool continued)
{
    const int address = currentAddress();
    const int wanted = answerBytes(kProbeBlock);
    const auto sofar = asSpan(bytes);
    // Only the first read of a probe may be extended; the continued flag stops a second extension,
    // so a probe takes at most two reads.
    if (!continued && !bytes.isEmpty() && bytes.size() < wanted
        && link::answerLooksUnfinished(sofar, static_cast<uint8_t>(address), static_cast<std::size_t>(wanted))) {
        // The answer began before the probe gave up: take the rest of it, which is already on the
        // wire, rather than cutting it off.
        const int rest = wanted - static_cast<int>(bytes.size());
        const quint64 generation = m_generation;
        // Times the rest alone, with no request bytes, plus the read gap and the quick margin,
        // whichever pass is running.
        m_line.read(scanRule(rest, static_cast<uint8_t>(address),
                             scanReadTimeoutMs(baud(), parity(), 0, rest, link::ReadTiming{}.gapMs + m_request.quickMarginMs)),
                    [this, generation, bytes](const link::LineAnswer& more) {
                        if (generation == m_generation && m_running)
                            onProbe(bytes + more.bytes, true);
                    });
        return;
    }
    // Counted once per probe, after any continuation, at the planned time-out even when the answer
    // came early; remainingMs scales for that gap.
    ++m_done;
    m_plannedDoneMs += probeTimeoutMs(baud(), parity(), marginMs());
    countRead(bytes);
    const auto answer = asSpan(bytes);
    const bool valid = link::isValidReadAnswer(answer, static_cast<uint8_t>(address)) && link::answerFitsBlock(answer, kProbeBlock);
    const int exception = link::exceptionCode(answer, static_cast<uint8_t>(address));
    // An exception answer also proves a module is at the address, so it is confirmed too;
    // exceptionCode is negative for bytes that are no exception.
    if (valid || exception >= 0) {
        const LineChoice line = currentLine();
        // Reset so no field of an earlier hit carries over.
        m_pending = ScanHit{};
        m_pending.portPosition = m_request.portPosition;
        m_pending.baudPosition = line.baudPosition;
        m_pending.parityPosition = line.parityPosition;
        m_pending.address = address;
        m_pending.patient = m_pass == ScanPass::Patient;
        m_pending.exceptionCode = exception;
        confirm(Step::Basic);
        return;
    }
    // Silence, or bytes that are not this address's answer (another rate's noise, a collision,
    // a late answer of the address before): nobody answered here at these settings in time.
    if (m_pass == ScanPass::Quick) {
        LinePlan& plan = m_plans[m_lineIndex];
        plan.silent.push_back(address);
        // An answer of this address that came broken or late, or the start of the previous
        // address's answer: somebody is there, but slow. Ask again patiently.
        if (beginsAnswerFrom(bytes, address))
            plan.late.push_back(address);
        // A late answer of the address before is marked late only if that address was silent in
        // this plan and is not yet listed.
        if (m_position > 0 && beginsAnswerFrom(bytes, m_addresses[m_position - 1])) {
            const int before = m_addresses[m_position - 1];
            if (std::find(plan.silent.begin(), plan.silent.end(), before) != plan.silent.end()
                && std::find(plan.late.begin(), plan.late.end(), before) == plan.late.end())
                plan.late.push_back(before);
        }
    }
    advance();
}

void BusScanner::confirm(Step step)
{
    // Step::Basic reads kBasicParamBlock and any other step reads kCommIdentityBlock; probes do
    // not come through here.
    const link::ReadBlock& block = step == Step::Basic ? link::kBasicParamBlock : link::kCommIdentityBlock;
    const quint64 generation = m_generation;
    const auto address = static_cast<uint8_t>(currentAddress());
    m_line.sendReadRequest(address, block, link::Counting::Own);
    ++m_tally.sent;
    // A longer answer than the probe's, and the module may take a moment longer to gather it.
    const int timeout = scanReadTimeoutMs(baud(), parity(), static_cast<int>(link::kFrameLength), answerBytes(block),
                                          2 * m_request.patientMarginMs);
    m_line.read(scanRule(answerBytes(block), address, timeout), [this, step, generation](const link::LineAnswer& answer) {
        if (generation == m_generation && m_running)
            onConfirm(step, answer.bytes);
    });
}

void BusScanner::onConfirm(Step step, const QByteArray& bytes)
{
    countRead(bytes);
    const auto answer = asSpan(bytes);
    const auto address = static_cast<uint8_t>(currentAddress());
    const link::ReadBlock& block = step == Step::Basic ? link::kBasicParamBlock : link::kCommIdentityBlock;
    const bool valid = link::isValidReadAnswer(answer, address) && link::answerFitsBlock(answer, block);
    // The identity read follows whether or not the basic read was valid, and the hit is kept even
    // if both confirmations fail, since the probe already found the module.
    if (step == Step::Basic) {
        if (valid) {
            m_pending.basicRead = true;
            m_pending.modelNumber = link::blockRegister(answer, block, link::reg::ModelNumber);
        }
        confirm(Step::Identity);
        return;
    }
    if (valid) {
        m_pending.identityRead = true;
        m_pending.commWord = link::blockRegister(answer, block, link::reg::CommWord);
        m_pending.baudHundreds = link::blockRegister(answer, block, link::reg::BaudHundreds);
        m_pending.modelText = QString::fromStdString(link::blockModelText(answer, block));
    }
    // Returns -1 when the hit repeats one already kept at another parity.
    const int index = mergeHit(m_hits, m_pending);
    if (index >= 0)
        emit hitsChanged(index);
    if (!m_running)
        return; // a receiver cancelled
    // Only a kept or replacing hit ends the scan; a dropped duplicate lets it go on. Progress
    // reports 0 ms left before finishing.
    if (index >= 0 && m_request.stopAtFirst) {
        emit progress(m_done, m_total, 0);
        if (m_running)
            finish(false);
        return;
    }
    advance();
}

void BusScanner::advance()
{
    if (!m_running)
        return;
    // One progress report per finished probe or confirmation.
    emit progress(m_done, m_total, remainingMs());
    if (!m_running)
        return; // a progress receiver cancelled
    // Past the last address the scan moves on to the next line setting.
    if (++m_position < m_addresses.size()) {
        probe();
        return;
    }
    nextLine();
}

bool BusScanner::nextLine()
{
    // Loops so that settings with no address to ask in this pass are skipped.
    for (;;) {
        ++m_lineIndex;
        if (m_lineIndex >= m_plans.size()) {
            if (m_pass == ScanPass::Patient) {
                finish(false);
                return false;
            }
            // The quick passes are over. The silent addresses get their patient probe when the
            // user asked for it or nothing answered; otherwise only those heard answering late.
            const bool all = m_request.patientPass || m_hits.isEmpty();
            for (LinePlan& plan : m_plans) {
                std::sort(plan.late.begin(), plan.late.end());
                plan.late.erase(std::unique(plan.late.begin(), plan.late.end()), plan.late.end());
                if (all)
                    plan.late = plan.silent;
            }
            const qint64 patientMs = plannedPatientMs();
            int patientProbes = 0;
            for (const LinePlan& plan : m_plans)
                patientProbes += static_cast<int>(plan.late.size());
            // Totals are rebased on what is done: 247 quick probes done with 3 late addresses
            // gives a total of 250.
            m_total = m_done + patientProbes;
            m_plannedTotalMs = m_plannedDoneMs + patientMs;
            m_pass = ScanPass::Patient;
            m_lineIndex = 0;
        }
        // The quick pass asks the full range again at every setting.
        if (m_pass == ScanPass::Quick) {
            std::vector<int> range;
            for (int a = m_request.firstAddress; a <= m_request.lastAddress; ++a)
                range.push_back(a);
            m_addresses = std::move(range);
        } else {
            m_addresses = m_plans[m_lineIndex].late;
        }
        m_position = 0;
        if (m_addresses.empty())
            continue;
        if (m_pass == ScanPass::Patient)
            m_patientRan = true;
        // The patient pass restarts at index 0, so the port is reopened at the first setting when
        // it was open at another.
        if (m_openLine != static_cast<int>(m_lineIndex) && !openLine()) {
            emit portFailed(currentLine());
            finish(false);
            return false;
        }
        emit lineStarted(currentLine(), m_pass);
        if (m_running)
            probe();
        return true;
    }
}

void BusScanner::finish(bool cancelled)
{
    // Bumped first so the abandoned read's callback, if it still arrives, is ignored.
    ++m_generation;
    m_running = false;
    // Nothing is left ahead; a scan that ended early (at its first module) asked what it asked.
    m_plannedTotalMs = m_plannedDoneMs;
    // A cancelled scan keeps its total, so the last progress shows how far it got.
    if (!cancelled)
        m_total = m_done;
    m_openLine = -1;
    m_line.cancelRead();
    m_line.close();
    emit finished(cancelled);
}

} // namespace velt::scan
