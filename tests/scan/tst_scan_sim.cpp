// The bus scan with the real serial backend against velt-sim on a pseudo-terminal: it finds the
// module at an address and rate it was not told, its probes wait far less than the module's
// 940 ms read time-out, and a slow module is found by the patient pass.
#include "tests/e2e/simprocess.h"
#include "tests/support/testline.h"
#include "scan/scan.h"
#include "link/serialport.h"
#include "monitor/sharedstate.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::scan;

class ScanSimTest : public QObject {
    Q_OBJECT

private slots:
    void init() { setPortMessageHook([](const QString&) {}); }
    void cleanup()
    {
        setPortMessageHook({});
        resetSharedState();
    }

    void findsModuleAtUnknownAddressAndRate()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("12"), QStringLiteral("--baud"), QStringLiteral("4800"),
                            QStringLiteral("--parity"), QStringLiteral("odd")}),
                 qPrintable(sim.errorText()));
        setPortMapping(1, sim.device());
        BusScanner scanner(velt::testing::testLine());
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QVERIFY(scanner.start({.portPosition = 0, .line = {3, 0}, .allSettings = true, .firstAddress = 10, .lastAddress = 13}));
        QVERIFY(finished.wait(120000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(scanner.hits().size(), 1);
        const ScanHit& hit = scanner.hits().first();
        QCOMPARE(hit.address, 12);
        QCOMPARE(baudRateOfPosition(hit.baudPosition), 4800);
        QCOMPARE(hit.parityPosition, 1); // the one its communication word names
        QCOMPARE(hit.modelText, QStringLiteral("NTC16-A8"));
        QCOMPARE(hit.modelNumber, uint16_t(1));
        QVERIFY(hit.wordAgreesOnParity());
    }

    void silentAddressesCostTheProbeTimeOutNotTheModules()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("99")}), qPrintable(sim.errorText()));
        setPortMapping(1, sim.device());
        BusScanner scanner(velt::testing::testLine());
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(scanner.start({.portPosition = 0, .line = {3, 0}, .firstAddress = 1, .lastAddress = 20}));
        QVERIFY(finished.wait(60000));
        const qint64 elapsed = clock.elapsed();
        QVERIFY(scanner.hits().isEmpty());
        // Nothing answered, so each address was asked twice: quick, then patient.
        QVERIFY(scanner.patientPassRan());
        QCOMPARE(sim.tally().value(QStringLiteral("requests_other_address")), 40);
        // 20 probes of 21 ms and 20 of 76 ms; with the module's read time-out they would take
        // 40 x 940 ms = 37.6 s. The bound leaves room for a busy machine.
        QVERIFY2(elapsed >= 20 * (21 + 76) - 100, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 15000, qPrintable(QString::number(elapsed)));
    }

    void slowModuleIsFoundByThePatientPass_data()
    {
        QTest::addColumn<int>("delayMs");
        // 25 ms: the answer comes in while the next address is being asked, and must not be
        // taken for that address's. 40 ms: after the quick probe has long given up.
        QTest::newRow("25 ms") << 25;
        QTest::newRow("40 ms") << 40;
    }
    void slowModuleIsFoundByThePatientPass()
    {
        QFETCH(int, delayMs);
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("5"), QStringLiteral("--extra-delay"),
                            QString::number(delayMs)}),
                 qPrintable(sim.errorText()));
        setPortMapping(1, sim.device());
        BusScanner scanner(velt::testing::testLine());
        QSignalSpy finished(&scanner, &BusScanner::finished);
        // The quick pass keeps its 5 ms margin; the patient one gets room for a busy machine (the
        // default 60 ms against a 40 ms module is measured in bench/scan, not asserted here).
        QVERIFY(scanner.start({.portPosition = 0, .line = {3, 0}, .firstAddress = 3, .lastAddress = 8, .patientMarginMs = 300}));
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(scanner.hits().size(), 1);
        const ScanHit& hit = scanner.hits().first();
        QCOMPARE(hit.address, 5);
        // No answer can come within the quick probe's 21 ms.
        QVERIFY(hit.patient);
        QCOMPARE(hit.modelText, QStringLiteral("NTC16-A8"));
        QVERIFY(hit.identityRead);
    }
};

QTEST_GUILESS_MAIN(ScanSimTest)
#include "tst_scan_sim.moc"
