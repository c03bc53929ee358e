// The bus scan over the scripted fake port: probe time-outs from the rate, the order of line
// settings, finding and confirming a module, merging parity duplicates, cancelling.
#include "tests/support/fakeport.h"
#include "tests/support/testline.h"
#include "link/frametap.h"
#include "link/registers.h"
#include "scan/scan.h"
#include "link/serialport.h"
#include "monitor/sharedstate.h"

#include <QSignalSpy>
#include <QTest>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::scan;
using velt::testing::FakePort;
using velt::testing::readAnswerFrame;
using velt::testing::readRequestFrame;

namespace {

// Registers 16..31 of a module at `address`, 19200 baud, even parity, model text "NTC16-A8".
QList<uint16_t> identityRegisters(int address, uint16_t parityBits)
{
    QList<uint16_t> regs(16, 0);
    regs[0] = static_cast<uint16_t>((address << 8) | parityBits | 6); // baud code 6: 19200
    regs[1] = 192;
    const char text[] = "NTC16-A8";
    for (int i = 0; i < 4; ++i)
        regs[6 + i] = static_cast<uint16_t>((text[2 * i] << 8) | text[2 * i + 1]);
    return regs;
}

QList<uint16_t> basicRegisters(uint16_t model)
{
    QList<uint16_t> regs(16, 0);
    regs[0] = model;
    return regs;
}

ScanHit hit(int address, int baudPosition, int parityPosition, int wordParity)
{
    ScanHit h;
    h.address = address;
    h.baudPosition = baudPosition;
    h.parityPosition = parityPosition;
    h.identityRead = true;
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
        resetSharedState();
        velt::testing::testLine().counters().tx = velt::testing::testLine().counters().rx = velt::testing::testLine().counters().timeouts = 0;
        auto fake = std::make_unique<FakePort>();
        m_port = fake.get();
        velt::testing::testLine().setBackend(std::move(fake));
    }
    void cleanup() { velt::testing::testLine().setBackend(nullptr); }

    void probeTimeoutIsWireTimePlusMargin_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("quick");
        QTest::addColumn<int>("patient");
        // 15 bytes (8-byte request, 7-byte answer) of 10 bits, 11 with parity, rounded up, plus
        // 5 ms for the quick pass and 60 ms for the patient one.
        QTest::newRow("1200 none") << 1200 << 0 << 125 + 5 << 125 + 60;
        QTest::newRow("1200 odd") << 1200 << 1 << 138 + 5 << 138 + 60;
        QTest::newRow("4800 even") << 4800 << 2 << 35 + 5 << 35 + 60;
        QTest::newRow("9600 none") << 9600 << 0 << 16 + 5 << 16 + 60;
        QTest::newRow("9600 even") << 9600 << 2 << 18 + 5 << 18 + 60;
        QTest::newRow("19200 none") << 19200 << 0 << 8 + 5 << 8 + 60;
        QTest::newRow("57600 odd") << 57600 << 1 << 3 + 5 << 3 + 60;
    }
    void probeTimeoutIsWireTimePlusMargin()
    {
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(int, quick);
        QFETCH(int, patient);
        const Parity p = parityOfPosition(parity);
        QCOMPARE(probeTimeoutMs(baud, p, ScanPass::Quick), quick);
        QCOMPARE(probeTimeoutMs(baud, p, ScanPass::Patient), patient);
        QCOMPARE(scanReadTimeoutMs(baud, p, 8, 7, 0), quick - kScanQuickMarginMs);
    }

    void scanOrderTriesCommonestSettingsFirst_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<QList<int>>("rates"); // the rate of each setting, in order, one per parity triple
        QTest::addColumn<QList<int>>("parities");
        const QList<int> common{9600, 19200, 38400, 57600, 4800, 2400, 14400, 1200};
        QTest::newRow("9600 none") << 3 << 0 << common << QList<int>{0, 2, 1};
        QTest::newRow("1200 odd") << 0 << 1 << QList<int>{1200, 9600, 19200, 38400, 57600, 4800, 2400, 14400}
                                  << QList<int>{1, 0, 2};
        QTest::newRow("19200 even") << 5 << 2 << QList<int>{19200, 9600, 38400, 57600, 4800, 2400, 14400, 1200}
                                    << QList<int>{2, 0, 1};
        // A rate the lists do not show is tried when chosen, then every listed one.
        QTest::newRow("115200 none") << 8 << 0 << (QList<int>{115200} + common) << QList<int>{0, 2, 1};
    }
    void scanOrderTriesCommonestSettingsFirst()
    {
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(QList<int>, rates);
        QFETCH(QList<int>, parities);
        const LineChoice chosen{baud, parity};
        QCOMPARE(scanOrder(chosen, false), std::vector<LineChoice>{chosen});
        const auto all = scanOrder(chosen, true);
        QCOMPARE(all.size(), std::size_t(3 * rates.size()));
        QCOMPARE(all[0], chosen);
        for (std::size_t i = 0; i < all.size(); ++i) {
            QCOMPARE(baudRateOfPosition(all[i].baudPosition), rates[static_cast<qsizetype>(i / 3)]);
            // The chosen parity leads at the chosen rate; elsewhere none, even, odd.
            if (i >= 3)
                QCOMPARE(all[i].parityPosition, (QList<int>{0, 2, 1}[static_cast<qsizetype>(i % 3)]));
            QCOMPARE(std::count(all.begin(), all.end(), all[i]), std::ptrdiff_t(1));
        }
        QCOMPARE(all[1].parityPosition, parities[1]);
        QCOMPARE(all[2].parityPosition, parities[2]);
    }

    void silentScanSumsProbeTimeouts()
    {
        QCOMPARE(silentScanMs({{3, 0}}, 247), qint64(247) * 21);
        QCOMPARE(silentScanMs({{3, 0}}, 247, ScanPass::Patient), qint64(247) * 76);
        // The quick pass over every address at 9600 baud fits in 6 s with room for the
        // event loop and the confirmations.
        QVERIFY(silentScanMs({{3, 0}}, 247) <= 5300);
        qint64 perAddress = 0;
        for (int rate : {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600})
            perAddress += probeTimeoutMs(rate, Parity::None, ScanPass::Quick) + 2 * probeTimeoutMs(rate, Parity::Even, ScanPass::Quick);
        QCOMPARE(silentScanMs(scanOrder({3, 0}, true), 247), 247 * perAddress);
    }

    // One run over the scripted port, read by read: which request each read answered and how
    // long it was allowed, as tokens ("q3" quick probe of address 3, "P3" patient probe, "c3/4"
    // the rest of address 3's answer, 4 bytes at most, "b3"/"i3" the two confirmations).
    void passes_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("patient");
        QTest::addColumn<bool>("stopAtFirst");
        QTest::addColumn<QString>("script"); // per read: - silence, A/B/I answer, L start of an answer, R its rest, X noise
        QTest::addColumn<QString>("reads");
        QTest::addColumn<QString>("found"); // addresses, * for a module found by the patient pass

        QTest::newRow("nothing answers: the silent addresses get the patient pass")
            << 1 << 3 << false << false << "- - - - - -" << "q1 q2 q3 P1 P2 P3" << "";
        QTest::newRow("a module answers: no patient pass")
            << 1 << 3 << false << false << "- A2 B2 I2 -" << "q1 q2 b2 i2 q3" << "2";
        QTest::newRow("patient pass asked: the silent ones again")
            << 1 << 3 << true << false << "- A2 B2 I2 - - -" << "q1 q2 b2 i2 q3 P1 P3" << "2";
        QTest::newRow("a slow module is found by the patient pass")
            << 1 << 3 << false << false << "- - - - A2 B2 I2 -" << "q1 q2 q3 P1 P2 b2 i2 P3" << "2*";
        QTest::newRow("a late answer is not the next address's; that address is asked again")
            << 1 << 3 << false << false << "- L1 A3 B3 I3 A1 B1 I1" << "q1 q2 q3 b3 i3 P1 b1 i1" << "3 1*";
        QTest::newRow("an answer still coming at the deadline is read to its end")
            << 1 << 2 << false << false << "L1 R1 B1 I1 -" << "q1 c1/4 b1 i1 q2" << "1";
        QTest::newRow("a broken answer is no module, but is asked again")
            << 1 << 2 << false << false << "L1 X - - -" << "q1 c1/4 q2 P1 P2" << "";
        QTest::newRow("stop at the first module")
            << 1 << 3 << false << true << "- A2 B2 I2" << "q1 q2 b2 i2" << "2";
        QTest::newRow("address range")
            << 245 << 247 << false << false << "- - - - - -" << "q245 q246 q247 P245 P246 P247" << "";
    }
    void passes()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, patient);
        QFETCH(bool, stopAtFirst);
        QFETCH(QString, script);
        QFETCH(QString, reads);
        QFETCH(QString, found);

        for (const QString& token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int a = token.mid(1).toInt();
            const QByteArray probeAnswer = readAnswerFrame(static_cast<uint8_t>(a), {1});
            switch (token[0].toLatin1()) {
            case '-': m_port->queueSilence(); break;
            case 'A': m_port->queueAnswer(probeAnswer); break;
            case 'B': m_port->queueAnswer(readAnswerFrame(static_cast<uint8_t>(a), basicRegisters(1))); break;
            case 'I': m_port->queueAnswer(readAnswerFrame(static_cast<uint8_t>(a), identityRegisters(a, 0))); break;
            case 'L': m_port->queueAnswer(probeAnswer.left(3)); break;
            case 'R': m_port->queueAnswer(probeAnswer.mid(3)); break;
            case 'X': m_port->queueAnswer(QByteArray("\x55\xAA\x00", 3)); break;
            default: QFAIL("bad script");
            }
        }
        // The main window's counters stand where they stood.
        velt::testing::testLine().counters().tx = 100;
        velt::testing::testLine().counters().rx = 90;
        velt::testing::testLine().counters().timeouts = 10;

        QStringList seen;
        QByteArray request;
        int sent = 0;
        const int observer = velt::testing::testLine().addFrameObserver([&](const FrameEvent& e) {
            if (e.direction == FrameDirection::Sent) {
                request = e.bytes;
                ++sent;
                return;
            }
            const int a = static_cast<uint8_t>(request[0]);
            const int start = static_cast<uint8_t>(request[3]);
            const int quantity = static_cast<uint8_t>(request[5]);
            QString token;
            if (quantity == 16)
                token = QStringLiteral("%1%2").arg(start == 0 ? QLatin1Char('b') : QLatin1Char('i')).arg(a);
            else if (m_port->lastReadMax < 7)
                token = QStringLiteral("c%1/%2").arg(a).arg(m_port->lastReadMax);
            else if (m_port->lastReadTotalMs == probeTimeoutMs(9600, Parity::None, ScanPass::Quick))
                token = QStringLiteral("q%1").arg(a);
            else if (m_port->lastReadTotalMs == probeTimeoutMs(9600, Parity::None, ScanPass::Patient))
                token = QStringLiteral("P%1").arg(a);
            else
                token = QStringLiteral("?%1:%2ms").arg(a).arg(m_port->lastReadTotalMs);
            seen << token;
        });
        BusScanner scanner(velt::testing::testLine());
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QVERIFY(scanner.start({.line = {3, 0}, .firstAddress = from, .lastAddress = to, .patientPass = patient,
                               .stopAtFirst = stopAtFirst}));
        QVERIFY(finished.wait(5000));
        velt::testing::testLine().removeFrameObserver(observer);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(seen.join(QLatin1Char(' ')), reads);

        QStringList hits;
        for (const ScanHit& h : scanner.hits())
            hits << QString::number(h.address) + (h.patient ? QStringLiteral("*") : QString());
        QCOMPARE(hits.join(QLatin1Char(' ')), found);
        QCOMPARE(scanner.patientPassRan(), reads.contains(QLatin1Char('P')));

        // The scan's own counters: every request, and every read once (a read continued for the
        // rest of an answer is one).
        const int continued = static_cast<int>(reads.count(QLatin1Char('c')));
        QCOMPARE(scanner.tally().sent, sent);
        QCOMPARE(scanner.tally().received + scanner.tally().timeouts, static_cast<int>(seen.size()) - continued);
        QCOMPARE(scanner.tally().timeouts, static_cast<int>(script.count(QLatin1Char('-'))));
        QCOMPARE(velt::testing::testLine().counters().tx, 100u);
        QCOMPARE(velt::testing::testLine().counters().rx, 90u);
        QCOMPARE(velt::testing::testLine().counters().timeouts, 10u);
        QCOMPARE(scanner.remainingMs(), qint64(0));
        QCOMPARE(scanner.probesDone(), scanner.probesTotal());
        QVERIFY(!velt::testing::testLine().isOpen());
    }

    void continuedReadWaitsForTheRestOnTheWire()
    {
        // The rest of a probe's answer: its wire time plus the 10 ms gap that ends an answer and
        // the quick margin; never the patient wait.
        m_port->queueAnswer(readAnswerFrame(1, {1}).left(2));
        m_port->setHoldReads(true);
        BusScanner scanner(velt::testing::testLine());
        QVERIFY(scanner.start({.line = {3, 2}, .firstAddress = 1, .lastAddress = 1}));
        QCOMPARE(m_port->lastReadTotalMs, probeTimeoutMs(9600, Parity::Even, ScanPass::Quick));
        const int reads = m_port->readsStarted;
        m_port->releaseRead();
        QTRY_COMPARE(m_port->readsStarted, reads + 1);
        QCOMPARE(m_port->lastReadMax, 5);
        QCOMPARE(m_port->lastReadTotalMs, 6 + 10 + kScanQuickMarginMs); // 5 bytes of 11 bits at 9600: 5.7 ms
        QVERIFY(m_port->written.size() == 1); // no new request for it
        scanner.cancel();
    }

    void findsAndConfirmsModuleAmongSilentAddresses()
    {
        // Addresses 1, 2 silent; 3 answers the probe and both confirmations; 4 gets noise.
        m_port->queueSilence();
        m_port->queueSilence();
        m_port->queueAnswer(readAnswerFrame(3, {7}));
        m_port->queueAnswer(readAnswerFrame(3, basicRegisters(7)));
        m_port->queueAnswer(readAnswerFrame(3, identityRegisters(3, commbits::ParityEven)));
        m_port->queueAnswer(QByteArray("\x55\xAA\x00", 3));

        BusScanner scanner(velt::testing::testLine());
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QSignalSpy changed(&scanner, &BusScanner::hitsChanged);
        QVERIFY(scanner.start({.portPosition = 2, .line = {5, 2}, .firstAddress = 1, .lastAddress = 4}));
        QCOMPARE(m_port->openedBaud, 19200);
        QCOMPARE(m_port->openedParity, Parity::Even);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(changed.size(), 1);

        // One probe per address (register 0, one register), two confirmations for address 3.
        const QList<QByteArray> expected{
            readRequestFrame(1, 0, 1), readRequestFrame(2, 0, 1), readRequestFrame(3, 0, 1),
            readRequestFrame(3, 0, 16), readRequestFrame(3, 16, 16), readRequestFrame(4, 0, 1),
        };
        QCOMPARE(m_port->written, expected);
        QCOMPARE(m_port->lastReadTotalMs, probeTimeoutMs(19200, Parity::Even, ScanPass::Quick));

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
        QCOMPARE(scanner.probesDone(), 4);
        QCOMPARE(scanner.remainingMs(), qint64(0));
        QVERIFY(!velt::testing::testLine().isOpen()); // the scan closes the port it opened
        // The scan counts its own traffic; the main window's counters stay as they were.
        QCOMPARE(scanner.tally(), (ScanTally{6, 4, 2}));
        QCOMPARE(velt::testing::testLine().counters().tx, 0u);
        QCOMPARE(velt::testing::testLine().counters().rx, 0u);
        QCOMPARE(velt::testing::testLine().counters().timeouts, 0u);
    }

    void probesAndTheirAnswersPassTheFrameTap()
    {
        // The traffic monitor sees the scan like any other exchange: each probe and what came back.
        m_port->queueSilence();
        m_port->queueAnswer(readAnswerFrame(2, {7}));
        m_port->queueAnswer(readAnswerFrame(2, basicRegisters(7)));
        m_port->queueAnswer(readAnswerFrame(2, identityRegisters(2, 0)));
        QList<FrameEvent> frames;
        const int observer = velt::testing::testLine().addFrameObserver([&](const FrameEvent& e) { frames << e; });
        BusScanner scanner(velt::testing::testLine());
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QVERIFY(scanner.start({.portPosition = 0, .line = {3, 0}, .firstAddress = 1, .lastAddress = 2}));
        QVERIFY(finished.wait(5000));
        velt::testing::testLine().removeFrameObserver(observer);
        QCOMPARE(frames.size(), 8); // four requests, four reads
        QCOMPARE(frames[1].direction, FrameDirection::Received);
        QCOMPARE(frames[1].verdict, AnswerStatus::Timeout);
        QCOMPARE(frames[3].bytes, readAnswerFrame(2, {7}));
        QCOMPARE(frames[3].verdict, AnswerStatus::Ok);
        QCOMPARE(m_port->lastReadTotalMs, scanReadTimeoutMs(9600, Parity::None, 8, 37, 2 * kScanPatientMarginMs));
    }

    void exceptionAnswerStillCountsAsModule()
    {
        m_port->queueAnswer(velt::testing::exceptionFrame(1, 3, 2));
        BusScanner scanner(velt::testing::testLine());
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QVERIFY(scanner.start({.line = {3, 0}, .firstAddress = 1, .lastAddress = 1}));
        QVERIFY(finished.wait(5000));
        QCOMPARE(scanner.hits().size(), 1);
        QCOMPARE(scanner.hits().first().exceptionCode, 2);
        QVERIFY(!scanner.hits().first().identityRead); // the confirmations met silence
    }

    void allSettingsReopensPortForEachLine()
    {
        BusScanner scanner(velt::testing::testLine());
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QSignalSpy lines(&scanner, &BusScanner::lineStarted);
        QVERIFY(scanner.start({.line = {3, 0}, .allSettings = true, .firstAddress = 9, .lastAddress = 10}));
        QVERIFY(finished.wait(10000));
        // Nobody answered: after the 24 quick passes the same 24 settings, in the same order,
        // get the patient pass.
        QCOMPARE(m_port->openCount, 48);
        QCOMPARE(lines.size(), 48);
        const auto order = scanOrder({3, 0}, true);
        for (int i = 0; i < 48; ++i) {
            QCOMPARE(lines.at(i).at(0).value<LineChoice>(), order[static_cast<std::size_t>(i % 24)]);
            QCOMPARE(lines.at(i).at(1).value<ScanPass>(), i < 24 ? ScanPass::Quick : ScanPass::Patient);
        }
        QCOMPARE(m_port->written.size(), 96);
        QCOMPARE(scanner.probesTotal(), 96);
        QCOMPARE(m_port->written.first(), readRequestFrame(9, 0, 1));
        QCOMPARE(m_port->written.last(), readRequestFrame(10, 0, 1));
        QVERIFY(scanner.hits().isEmpty());
    }

    // Through a gateway the rate and parity are the gateway's: the scan asks the addresses once
    // per pass, at the one setting, whatever allSettings says.
    void aNetworkPortScansAddressesOnly_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("network");
        QTest::newRow("Modbus TCP") << QStringLiteral("tcp://127.0.0.1:1502") << true;
        QTest::newRow("RTU over TCP") << QStringLiteral("rtu+tcp://[::1]:4001") << true;
        QTest::newRow("serial device") << QStringLiteral("/dev/ttyUSB7") << false;
    }
    void aNetworkPortScansAddressesOnly()
    {
        QFETCH(QString, device);
        QFETCH(bool, network);
        setPortMapping(1, device);
        QCOMPARE(isNetworkPort(0), network);
        BusScanner scanner(velt::testing::testLine());
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QSignalSpy lines(&scanner, &BusScanner::lineStarted);
        QVERIFY(scanner.start({.line = {3, 0}, .allSettings = true, .firstAddress = 9, .lastAddress = 10}));
        QCOMPARE(scanner.addressesOnly(), network);
        QCOMPARE(scanner.request().allSettings, !network);
        QVERIFY(finished.wait(10000));
        clearPortMappings();
        QCOMPARE(m_port->openedDevice, device);
        // Nobody answered: a quick and a patient pass over each setting tried.
        const int settings = network ? 1 : 24;
        QCOMPARE(lines.size(), 2 * settings);
        QCOMPARE(m_port->written.size(), 2 * 2 * settings);
        for (const QList<QVariant>& line : lines)
            if (network)
                QCOMPARE(line.at(0).value<LineChoice>(), (LineChoice{3, 0}));
    }

    void cancelStopsAtOnceAndClosesPort()
    {
        m_port->setHoldReads(true);
        BusScanner scanner(velt::testing::testLine());
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QVERIFY(scanner.start({.line = {3, 0}}));
        QVERIFY(m_port->readPending());
        QVERIFY(scanner.remainingMs() > 4000); // 247 probes of 21 ms ahead
        scanner.cancel();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(!scanner.isRunning());
        QVERIFY(!velt::testing::testLine().isOpen());
        QVERIFY(!m_port->readPending());
        const auto writes = m_port->written.size();
        m_port->releaseRead();
        QTest::qWait(20);
        QCOMPARE(m_port->written.size(), writes); // nothing more goes out
    }

    void portThatCannotOpenStartsNothing()
    {
        m_port->openSucceeds = false;
        BusScanner scanner(velt::testing::testLine());
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QVERIFY(!scanner.start({}));
        QVERIFY(!scanner.isRunning());
        QVERIFY(m_port->written.isEmpty());
        QCOMPARE(finished.size(), 0);
    }

    void mergeKeepsOneEntryPerAddressAndRate()
    {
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

QTEST_GUILESS_MAIN(ScanTest)
#include "tst_scan.moc"
