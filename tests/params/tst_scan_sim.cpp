// The bus scan with the real serial backend against velt-sim on a pseudo-terminal: it finds the
// module at an address and rate it was not told, and its probes wait far less than the module's
// 940 ms read time-out.
#include "../e2e/simprocess.h"
#include "scan.h"
#include "serialport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace velt;

class ScanSimTest : public QObject {
    Q_OBJECT

private slots:
    void init() { setPortMessageHook([](const QString&) {}); }
    void cleanup()
    {
        setPortMessageHook({});
        clearPortMappings();
    }

    void findsModuleAtUnknownAddressAndRate()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("12"), QStringLiteral("--baud"), QStringLiteral("4800"),
                            QStringLiteral("--parity"), QStringLiteral("odd")}),
                 qPrintable(sim.errorText()));
        setPortMapping(1, sim.device());
        BusScanner scanner;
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
        BusScanner scanner;
        QSignalSpy finished(&scanner, &BusScanner::finished);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(scanner.start({.portPosition = 0, .line = {3, 0}, .firstAddress = 1, .lastAddress = 20}));
        QVERIFY(finished.wait(60000));
        const qint64 elapsed = clock.elapsed();
        QVERIFY(scanner.hits().isEmpty());
        QCOMPARE(sim.tally().value(QStringLiteral("requests_other_address")), 20);
        // 20 probes of 58 ms; with the module's read time-out they would take 20 x 940 ms = 18.8 s.
        // The bound leaves room for a busy machine.
        QVERIFY2(elapsed >= 20 * 50, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 9000, qPrintable(QString::number(elapsed)));
    }
};

QTEST_GUILESS_MAIN(ScanSimTest)
#include "tst_scan_sim.moc"
