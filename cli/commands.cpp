/*
 * Implements velt-cli's jobs. The Job base maps COM1 to the chosen device, opens the line and ends
 * through finish, which drains any answer still due before close emits done. RelayJob sends one
 * coil write and turns the module's echo into an exit code. ScanJob drives a BusScanner, draws a
 * progress line on stderr and prints the hits on stdout. The stdout helpers flush and report a
 * failed write, and makeJob picks the job for the parsed command.
 */
#include "cli/commands.h"

#include "cli/format.h"
#include "cli/journal.h"
#include "cli/paramjobs.h"
#include "link/addresslist.h"
#include "cli/samplejobs.h"
#include "link/answers.h"
#include "link/registers.h"
#include "link/serialport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QIODevice>

#include <cerrno>
#include <cstring>
#include <span>

namespace velt::cli {

namespace {

// Views the bytes without copying them, so the span is valid only while `bytes` lives unchanged.
std::span<const uint8_t> asSpan(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

} // namespace

// ---- Job ----

Job::Job(link::Line& line, const Options& options, Output output)
    : m_line(line)
    , m_options(options)
    , m_output(output)
{
}

// finish sets m_finished, so a second interrupt, or a finish after this one, does nothing more
// than print.
void Job::interrupt()
{
    m_output.err << "velt-cli: interrupted\n";
    finish(kExitFailure);
}

// With the header's example, device /dev/ttyUSB0, baud 9600, parity position 0 and address 1 give
// "/dev/ttyUSB0 at 9600 baud, parity none, address 1".
QString Job::lineText() const
{
    return QStringLiteral("%1 at %2 baud, parity %3, address %4")
        .arg(m_options.device)
        .arg(m_options.baud)
        .arg(parityName(m_options.parityPosition))
        .arg(m_options.address);
}

// The reason is the backend's last open error, so this must follow the failed open before anything
// else opens the line.
void Job::failPortOpen()
{
    // An error for the journal too: a service whose line will not open is restarted, and says why.
    Log(m_output.err).error(QStringLiteral("cannot open the serial port %1: %2")
                                .arg(m_options.device, openFailureText(m_line.backend().lastOpenError())));
    finish(kExitPortFailed);
}

// Port position 0 is COM1, so the mapping must be set before open or an older mapping would be
// opened.
bool Job::openLine()
{
    // velt-cli always opens COM1, mapped to the device the options name.
    link::setPortMapping(1, m_options.device);
    if (m_line.open(0, m_options.baud, m_options.parityPosition))
        return true;
    failPortOpen();
    return false;
}

// m_finished makes finish run at most once, so done is emitted at most once per job even if an
// interrupt and an answer both end it.
void Job::finish(int exitCode)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_line.isOpen() && m_line.readPending()) {
        // A request of ours is out (an interruption in mid-exchange): its answer is read here,
        // so it does not wait in the port for the next program on the line.
        cancelExchanges();
        // The pending read is dropped first so the drain read below can take its place.
        m_line.cancelRead();
        QPointer<Job> self(this);
        link::AnswerRule rule;
        rule.address = static_cast<uint8_t>(m_options.address);
        rule.accept = link::Acceptance::Uncounted; // drained, not taken
        // The QPointer guard makes the callback a no-op if the job is deleted before the drained
        // answer or its timeout arrives.
        m_line.read(rule, [self, exitCode](const link::LineAnswer&) {
            if (self)
                self->close(exitCode);
        });
        return;
    }
    close(exitCode);
}

void Job::cancelExchanges() { m_line.cancel(this); }

// The streams are flushed before done because whoever receives done may end the program.
void Job::close(int exitCode)
{
    cancelExchanges();
    m_line.cancelRead();
    m_line.close();
    m_output.out.flush();
    m_output.err.flush();
    emit done(exitCode);
}

bool Job::writeOut(const QString& text)
{
    m_output.out << text;
    if (stdoutWritten(m_output.out, m_output.err))
        return true;
    finish(kExitFailure);
    return false;
}

// `told` is static, so the message appears once per process, however many jobs or calls fail after
// it.
bool stdoutWritten(QTextStream& out, QTextStream& err)
{
    static bool told = false;
    const QString failure = streamFailure(out);
    if (failure.isEmpty())
        return true;
    // A reader that went away (| head) wants no more and needs no message.
    if (!told && !isClosedPipe(failure))
        err << "velt-cli: cannot write to stdout: " << failure << "\n";
    told = true;
    err.flush();
    return false;
}

// Status is checked only after the flush, since buffered text is written only then. With no device
// or an empty errorString the reason is "write failed".
QString streamFailure(QTextStream& stream)
{
    stream.flush();
    if (stream.status() == QTextStream::Ok)
        return {};
    QIODevice* device = stream.device();
    const QString reason = device ? device->errorString() : QString();
    return reason.isEmpty() ? QStringLiteral("write failed") : reason;
}

// Matches only when the reason is exactly the system's EPIPE text in the local encoding.
bool isClosedPipe(const QString& reason)
{
    return reason == QString::fromLocal8Bit(std::strerror(EPIPE));
}

// ---- relay ----

void RelayJob::start()
{
    if (!openLine())
        return;
    const auto address = static_cast<uint8_t>(m_options.address);
    link::Exchange exchange = link::Exchange::writeCoil(address, link::coil::relay(m_options.relay), m_options.relayOn);
    // Keeps a copy of the request bytes in the job's frame before the exchange is moved away.
    std::copy(exchange.request.begin(), exchange.request.end(), m_frame.bytes.begin());
    // With the job as owner, cancelExchanges in close drops this exchange, so the callback holding
    // `this` does not outlive the job.
    exchange.owner = this;
    exchange.done = [this](const link::LineAnswer& answer) { onEcho(answer.bytes); };
    m_line.submit(std::move(exchange));
}

void RelayJob::onEcho(const QByteArray& bytes)
{
    const auto address = static_cast<uint8_t>(m_options.address);
    const QString what = QStringLiteral("relay %1 %2").arg(m_options.relay).arg(m_options.relayOn ? "on" : "off");
    // The module answers a coil write with an exact copy of the request.
    const link::AnswerOutcome echo = link::checkEchoAnswer(asSpan(bytes), address, link::kFnWriteSingleCoil,
                                               link::coilEcho(link::coil::relay(m_options.relay), m_options.relayOn));
    // The order of tests gives: timeout exits 4, a good echo 0, an exception answer 5, a sound but
    // differing echo 5, any other failed test 4.
    if (echo.outcome == link::ExchangeOutcome::Timeout) {
        m_output.err << "velt-cli: no answer from the module (" << lineText() << ")\n";
        finish(kExitNoAnswer);
        return;
    }
    if (echo.outcome == link::ExchangeOutcome::Done) {
        m_output.out << what << "\n";
        finish(kExitOk);
        return;
    }
    if (echo.outcome == link::ExchangeOutcome::Exception) {
        m_output.err << "velt-cli: the module refused " << what << " with exception " << echo.exceptionCode << "\n";
        finish(kExitRefused);
        return;
    }
    if (echo.status == link::AnswerStatus::EchoMismatch) {
        // A sound echo from the module that is not our request's copy: it did something else.
        m_output.err << "velt-cli: the module's echo differs from the request for " << what << "\n";
        finish(kExitRefused);
        return;
    }
    m_output.err << "velt-cli: the answer to " << what << " failed the tests (" << link::answerStatusName(echo.status) << ")\n";
    finish(kExitNoAnswer);
}

// ---- scan ----

void ScanJob::start()
{
    connect(&m_scanner, &scan::BusScanner::progress, this, &ScanJob::onProgress);
    connect(&m_scanner, &scan::BusScanner::finished, this, &ScanJob::onFinished);
    // m_portFailed lets onFinished exit with kExitPortFailed instead of kExitNoAnswer when nothing
    // was found.
    connect(&m_scanner, &scan::BusScanner::portFailed, this, [this](scan::LineChoice line) {
        m_portFailed = true;
        m_output.err << "velt-cli: cannot open the serial port " << m_options.device << " at "
                     << link::baudRateOfPosition(line.baudPosition) << " baud: "
                     << openFailureText(m_line.backend().lastOpenError()) << "\n";
    });
    scan::BusScanner::Request request;
    // As in openLine, COM1 is mapped before the scanner opens port position 0.
    link::setPortMapping(1, m_options.device);
    request.portPosition = 0;
    request.line = {m_options.baudPosition, m_options.parityPosition};
    request.allSettings = m_options.allRates;
    request.firstAddress = m_options.firstAddress;
    request.lastAddress = m_options.lastAddress;
    request.patientPass = m_options.patient;
    request.stopAtFirst = m_options.stopAtFirst;
    if (!m_scanner.start(request)) {
        failPortOpen();
        return;
    }
    // This check comes after start because it asks the running scanner whether it only scans
    // addresses.
    if (m_options.allRates && m_scanner.addressesOnly())
        m_output.err << "velt-cli: --all-rates does not apply through a network gateway: scanning the addresses only\n";
}

// While the scanner runs, cancelling it leads to finished(true), and onFinished ends the job.
// Otherwise nothing would call finish, so it is called here.
void ScanJob::interrupt()
{
    if (m_scanner.isRunning())
        m_scanner.cancel();
    else
        finish(kExitFailure);
}

void ScanJob::onProgress(int done, int total, qint64 remainingMs)
{
    if (!m_output.progress)
        return;
    // A few updates a second are plenty for a terminal.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The first update (m_lastProgressMs -1) and the last (done == total) always show. Updates at
    // 0, 150 and 250 ms print at 0 and 250.
    if (done < total && m_lastProgressMs >= 0 && now - m_lastProgressMs < 200)
        return;
    m_lastProgressMs = now;
    // "\r" returns to the start of the line and "\x1b[K" erases what a longer earlier line left to
    // the right.
    m_output.err << "\r" << scanProgressLine(m_scanner.currentLine(), m_scanner.currentAddress(), done, total,
                                             static_cast<int>(m_scanner.hits().size()), remainingMs,
                                             m_scanner.currentPass(), m_scanner.addressesOnly())
                 << "\x1b[K";
    m_output.err.flush();
}

void ScanJob::onFinished(bool cancelled)
{
    if (m_output.progress) {
        m_output.err << "\r\x1b[K";
        m_output.err.flush(); // before the results reach the same terminal
    }
    const QList<scan::ScanHit>& hits = m_scanner.hits();
    if (cancelled)
        m_output.err << "velt-cli: scan stopped after " << m_scanner.probesDone() << " of " << m_scanner.probesTotal()
                     << " probes\n";
    // The hint is only given when the scan ran to its end on an open port. A cancelled scan or
    // failed port gets no hint.
    if (hits.isEmpty()) {
        if (!cancelled && !m_portFailed) {
            m_output.err << "velt-cli: no module answered on " << m_options.device << "\n";
            // Say how to look wider.
            const bool fullRange = m_options.firstAddress == scan::kScanFirstAddress && m_options.lastAddress == scan::kScanLastAddress;
            // Through a gateway there are no other rates to try.
            const bool otherRates = !m_options.allRates && !m_scanner.addressesOnly();
            // With the default range and no --all-rates over a serial line, only " --all-rates" is
            // suggested. A narrower range adds " --from 1 --to 247".
            if (otherRates || !fullRange)
                m_output.err << "velt-cli: try a wider scan:" << (otherRates ? " --all-rates" : "")
                             << (fullRange ? "" : " --from 1 --to 247") << "\n";
        }
        finish(m_portFailed ? kExitPortFailed : kExitNoAnswer);
        return;
    }
    if (m_options.listAddresses) {
        // Each address once (a module found at several rates is one module), in the order found.
        std::vector<int> addresses;
        // A linear search keeps the first occurrence. Hits at 5, 2, 5 give the list [5, 2].
        for (const scan::ScanHit& hit : hits)
            if (std::find(addresses.begin(), addresses.end(), hit.address) == addresses.end())
                addresses.push_back(hit.address);
        m_output.out << QString::fromStdString(link::formatAddressList(addresses)) << "\n";
    } else {
        m_output.out << scanHitsTable(hits, m_scanner.addressesOnly());
    }
    finish(kExitOk);
}

// ---- the command table ----

std::unique_ptr<Job> makeJob(link::Line& line, const Options& options, Output output)
{
    // Command::None falls through to nullptr, which the caller must handle before calling start.
    switch (options.command) {
    case Command::Relay: return std::make_unique<RelayJob>(line, options, output);
    case Command::Scan: return std::make_unique<ScanJob>(line, options, output);
    case Command::Read: return std::make_unique<ReadJob>(line, options, output);
    case Command::Monitor: return std::make_unique<MonitorJob>(line, options, output);
    case Command::Dump: return std::make_unique<DumpJob>(line, options, output);
    case Command::Restore: return std::make_unique<RestoreCliJob>(line, options, output);
    case Command::Set: return std::make_unique<SetJob>(line, options, output);
    case Command::Get: return std::make_unique<GetJob>(line, options, output);
    case Command::None:
        break;
    }
    return nullptr;
}

} // namespace velt::cli
