// The bus scan over the scripted fake port: probe time-outs from the rate, the order of line
// settings, finding and confirming a module, merging parity duplicates, cancelling.
#include "fakeport.h"
#include "registers.h"
#include "scan.h"
#include "serialport.h"

#include <QSignalSpy>
#include <QTest>

using namespace velt;
using velt::testing::FakePort;
using velt::testing::readAnswerFrame;
using velt::testing::readRequestFrame;

namespace {

// Registers 16..31 of a module at `address`, 19200 baud, even parity, model text "NTC16-A8".
QList<uint16_t> identityRegisters(int address, uint16_t parityBits)
{
    // Sixteen zeroed registers stand for the block read from register 16 (see readRequestFrame(3,
    // 16, 16) below), so index 0 here is register 16.
    QList<uint16_t> regs(16, 0);
    // Communication word: the address in the high byte, then the parity bits, then the baud code.
    // The code is the rate position plus one, as hit() builds it, so code 6 is position 5. For
    // address 3 this gives 0x0300 | parity bits | 6.
    regs[0] = static_cast<uint16_t>((address << 8) | parityBits | 6); // baud code 6: 19200
    // The rate in hundreds, 19200 / 100, the same form hit() takes from kBaudHundreds.
    regs[1] = 192;
    const char text[] = "NTC16-A8";
    // Packs two ASCII characters per register with the first in the high byte, so "NT" becomes
    // ('N' << 8) | 'T' and the eight characters fill registers 22..25.
    for (int i = 0; i < 4; ++i)
        regs[6 + i] = static_cast<uint16_t>((text[2 * i] << 8) | text[2 * i + 1]);
    return regs;
}

QList<uint16_t> basicRegisters(uint16_t model)
{
    QList<uint16_t> regs(16, 0);
    // Register 0 of the basic block carries the number the scan reports as modelNumber.
    regs[0] = model;
    return regs;
}

// Builds an already confirmed hit whose communication word names parity wordParity, which may
// differ from parityPosition, the line it answered on; mergeHit weighs the two against each other.
ScanHit hit(int address, int baudPosition, int parityPosition, int wordParity)
{
    ScanHit h;
    h.address = address;
    h.baudPosition = baudPosition;
    h.parityPosition = parityPosition;
    h.identityRead = true;
    // Parity sits at bit 3 and up, so hit(5, 3, 2, 2) gives (5 << 8) | (2 << 3) | 4 = 0x514.
    h.commWord = static_cast<uint16_t>((address << 8) | (wordParity << 3) | (baudPosition + 1));
    h.baudHundreds = kBaudHundreds[static_cast<std::size_t>(baudPosition)];
    return h;
}

} // namespace

class ScanTest : public QObject {
    Q_OBJECT
    FakePort* m_port = nullptr;

private slots:
    void init()
    {
        // These counters are globals that outlive each test function, so every test starts them
        // from zero.
        g_txCount = g_rxCount = g_timeoutCount = 0;
        // The raw pointer is taken before ownership moves to the backend, so tests can script
        // answers and inspect writes on the port the scanner opens.
        auto fake = std::make_unique<FakePort>();
        m_port = fake.get();
        setSerialBackend(std::move(fake));
    }
    void cleanup() { setSerialBackend(nullptr); }

    void probeTimeoutIsWireTimePlusMargin_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("expected");
        // 15 bytes (8-byte request, 7-byte answer) of 11 bits, rounded up, plus 40 ms.
        QTest::newRow("1200") << 1200 << 138 + 40;
        QTest::newRow("4800") << 4800 << 35 + 40;
        // 165 bits at 9600 baud take 17.2 ms, rounded up to 18, plus 40 gives 58. That is the
        // per-probe figure the other tests use for 9600.
        QTest::newRow("9600") << 9600 << 18 + 40;
        QTest::newRow("14400") << 14400 << 12 + 40;
        QTest::newRow("57600") << 57600 << 3 + 40;
    }
    void probeTimeoutIsWireTimePlusMargin()
    {
        QFETCH(int, baud);
        QFETCH(int, expected);
        QCOMPARE(probeTimeoutMs(baud), expected);
        QVERIFY(probeTimeoutMs(baud) < 940); // never the module's full read time-out
        // With an 8-byte request, a 7-byte answer and a zero margin, the result is the bare wire
        // time: the probe time-out less its 40 ms.
        QCOMPARE(scanReadTimeoutMs(baud, 8, 7, 0), expected - 40);
    }

    void scanOrderTriesChosenSettingFirstThenEveryOther()
    {
        // Position 5 is 19200 baud and parity position 2 opens as even, as the next scan test
        // checks on the opened port.
        const LineChoice chosen{5, 2};
        // Without allSettings only the chosen line is scanned.
        QCOMPARE(scanOrder(chosen, false), std::vector<LineChoice>{chosen});
        const auto all = scanOrder(chosen, true);
        // 8 rates times 3 parities.
        QCOMPARE(all.size(), std::size_t(24));
        QCOMPARE(all[0], chosen);
        // The other parities at the chosen rate come next.
        QCOMPARE(all[1], (LineChoice{5, 0}));
        QCOMPARE(all[2], (LineChoice{5, 1}));
        // Every rate and parity pair appears exactly once, so no line is scanned twice.
        for (int baud = 0; baud < 8; ++baud)
            for (int parity = 0; parity < 3; ++parity)
                QCOMPARE(std::count(all.begin(), all.end(), LineChoice{baud, parity}), std::ptrdiff_t(1));
    }

    void silentScanSumsProbeTimeouts()
    {
        // One line at position 3 (9600 baud) costs 58 ms for each of 247 silent addresses.
        QCOMPARE(silentScanMs({{3, 0}}, 247), qint64(247) * 58);
        qint64 perAddress = 0;
        for (int rate : {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600})
            perAddress += probeTimeoutMs(rate);
        // With all settings, each rate's time-out is paid once per parity, hence the factor 3.
        QCOMPARE(silentScanMs(scanOrder({3, 0}, true), 247), 3 * 247 * perAddress);
    }

    void findsAndConfirmsModuleAmongSilentAddresses()
    {
        // Addresses 1, 2 silent; 3 answers the probe and both confirmations; 4 gets noise.
        m_port->queueSilence();
        m_port->queueSilence();
        // Answers are consumed in read order: this one answers address 3's probe, and the next two
        // answer its confirmations.
        m_port->queueAnswer(readAnswerFrame(3, {7}));
        m_port->queueAnswer(readAnswerFrame(3, basicRegisters(7)));
        m_port->queueAnswer(readAnswerFrame(3, identityRegisters(3, commbits::ParityEven)));
        // Address 4 gets bytes that form no valid answer. It must yield no hit, and the counts
        // below show it is not counted as a time-out either.
        m_port->queueAnswer(QByteArray("\x55\xAA\x00", 3));

        BusScanner scanner;
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QSignalSpy changed(&scanner, &BusScanner::hitsChanged);
        // start opens the port on the chosen line at once, before any answer arrives.
        QVERIFY(scanner.start({.portPosition = 2, .line = {5, 2}, .firstAddress = 1, .lastAddress = 4}));
        QCOMPARE(m_port->openedBaud, 19200);
        QCOMPARE(m_port->openedParity, Parity::Even);
        QVERIFY(finished.wait(5000));
        // The finished argument is false for a scan that ran to its end; the cancel test sees
        // true.
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // hitsChanged fires once for the one module, not once per confirmation.
        QCOMPARE(changed.size(), 1);

        // One probe per address (register 0, one register), two confirmations for address 3.
        const QList<QByteArray> expected{
            readRequestFrame(1, 0, 1), readRequestFrame(2, 0, 1), readRequestFrame(3, 0, 1),
            readRequestFrame(3, 0, 16), readRequestFrame(3, 16, 16), readRequestFrame(4, 0, 1),
        };
        QCOMPARE(m_port->written, expected);
        // The last read, address 4's probe, waited only the probe time-out. At 19200 that is 165 /
        // 19.2 = 8.6 ms, rounded up to 9, plus 40 = 49 ms.
        QCOMPARE(m_port->lastReadTotalMs, probeTimeoutMs(19200));

        QCOMPARE(scanner.hits().size(), 1);
        const ScanHit& h = scanner.hits().first();
        QCOMPARE(h.portPosition, 2);
        QCOMPARE(h.address, 3);
        QCOMPARE(h.baudPosition, 5);
        QCOMPARE(h.parityPosition, 2);
        QCOMPARE(h.modelNumber, uint16_t(7));
        QCOMPARE(h.modelText, QStringLiteral("NTC16-A8"));
        QVERIFY(h.basicRead && h.identityRead);
        QCOMPARE(h.wordSettings().address, 3);
        QCOMPARE(h.wordSettings().baudPosition, 5);
        QVERIFY(h.wordAgreesOnParity());
        // Confirmation reads do not count as probes, so four addresses give four.
        QCOMPARE(scanner.probesDone(), 4);
        QCOMPARE(scanner.remainingMs(), qint64(0));
        QVERIFY(!g_serialPort.isOpen); // the scan closes the port it opened
        // Six frames went out, four probes and two confirmations, and only addresses 1 and 2 timed
        // out.
        QCOMPARE(g_txCount, 6u);
        QCOMPARE(g_timeoutCount, 2u);
    }

    void exceptionAnswerStillCountsAsModule()
    {
        // An exception answer from address 1 for function 3 with code 2 still proves that
        // something answers at that address.
        m_port->queueAnswer(velt::testing::exceptionFrame(1, 3, 2));
        BusScanner scanner;
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QVERIFY(scanner.start({.line = {3, 0}, .firstAddress = 1, .lastAddress = 1}));
        QVERIFY(finished.wait(5000));
        QCOMPARE(scanner.hits().size(), 1);
        QCOMPARE(scanner.hits().first().exceptionCode, 2);
        QVERIFY(!scanner.hits().first().identityRead); // the confirmations met silence
    }

    void allSettingsReopensPortForEachLine()
    {
        BusScanner scanner;
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QSignalSpy lines(&scanner, &BusScanner::lineStarted);
        QVERIFY(scanner.start({.line = {3, 0}, .allSettings = true, .firstAddress = 9, .lastAddress = 10}));
        QVERIFY(finished.wait(10000));
        // The port is reopened for each of the 24 lines, because rate and parity are set when it
        // opens.
        QCOMPARE(m_port->openCount, 24);
        QCOMPARE(lines.size(), 24);
        QCOMPARE(m_port->written.size(), 48);
        QCOMPARE(scanner.probesTotal(), 48);
        // The scan begins with address 9 on the first line and ends with address 10 on the last.
        QCOMPARE(m_port->written.first(), readRequestFrame(9, 0, 1));
        QCOMPARE(m_port->written.last(), readRequestFrame(10, 0, 1));
        QVERIFY(scanner.hits().isEmpty());
    }

    void cancelStopsAtOnceAndClosesPort()
    {
        // Reads stay pending until releaseRead, so the scanner is caught in the middle of a probe.
        m_port->setHoldReads(true);
        BusScanner scanner;
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QVERIFY(scanner.start({.line = {3, 0}}));
        QVERIFY(m_port->readPending());
        QVERIFY(scanner.remainingMs() > 10000); // 247 probes of 58 ms ahead
        scanner.cancel();
        // cancel emits finished with true before it returns.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(!scanner.isRunning());
        QVERIFY(!g_serialPort.isOpen);
        QVERIFY(!m_port->readPending());
        const auto writes = m_port->written.size();
        // Completing the held read after the cancel must not restart the scan.
        m_port->releaseRead();
        QTest::qWait(20);
        QCOMPARE(m_port->written.size(), writes); // nothing more goes out
    }

    void portThatCannotOpenStartsNothing()
    {
        m_port->openSucceeds = false;
        BusScanner scanner;
        QSignalSpy finished(&scanner, &BusScanner::finished);
        // A failed open makes start return false without emitting finished, so callers must check
        // the return value.
        QVERIFY(!scanner.start({}));
        QVERIFY(!scanner.isRunning());
        QVERIFY(m_port->written.isEmpty());
        QCOMPARE(finished.size(), 0);
    }

    void mergeKeepsOneEntryPerAddressAndRate()
    {
        // mergeHit returns the index of the entry it added or replaced, or -1 when it drops the
        // hit; entries are keyed by address and rate position.
        QList<ScanHit> hits;
        // The module's word says even; a line that ignores parity lets it answer at none first.
        QCOMPARE(mergeHit(hits, hit(5, 3, 0, 2)), 0);
        QCOMPARE(mergeHit(hits, hit(5, 3, 1, 2)), -1);     // neither agrees: the first stays
        QCOMPARE(mergeHit(hits, hit(5, 3, 2, 2)), 0);      // this one agrees: it replaces
        QCOMPARE(hits.first().parityPosition, 2);
        QCOMPARE(mergeHit(hits, hit(5, 3, 0, 0)), -1);     // an agreeing entry is kept
        QCOMPARE(mergeHit(hits, hit(5, 5, 2, 2)), 1);      // another rate is another entry
        QCOMPARE(mergeHit(hits, hit(6, 3, 2, 2)), 2);      // another address too
        QCOMPARE(hits.size(), 3);
    }
};

// No widgets are created, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(ScanTest)
#include "tst_scan.moc"
