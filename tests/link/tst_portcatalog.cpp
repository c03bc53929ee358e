// The devices listed after COM16: names a person recognises, by-id paths to open, order, a
// selected device that vanishes, what each list position opens; and one real look at socat-made
// devices behind a by-id-like folder.
#include "tests/support/fakeport.h"
#include "tests/support/testline.h"
#include "link/portcatalog.h"
#include "link/serialport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace velt;
using namespace velt::link;

namespace {

// Serves a port list the test owns through a pointer, so the test can change it between refreshes;
// a null signature reads as empty, and calls, when given, counts each ports() call to show when
// the catalog skipped enumerating.
class FakeEnumerator final : public PortEnumerator {
public:
    explicit FakeEnumerator(QList<PortInfo>* ports, QString* signature = nullptr, int* calls = nullptr)
        : m_ports(ports)
        , m_signature(signature)
        , m_calls(calls)
    {
    }
    QList<PortInfo> ports() const override
    {
        if (m_calls)
            ++*m_calls;
        return *m_ports;
    }
    QString signature() const override { return m_signature ? *m_signature : QString(); }

private:
    QList<PortInfo>* m_ports;
    QString* m_signature;
    int* m_calls;
};

// PortInfo fields in order: system location, description, serial number, by-id path; this adapter
// has all four, the others below lack some, and builtin and bluetooth have a location alone.
PortInfo ftdi()
{
    return {"/dev/ttyUSB0", "FT232R USB UART", "A50285BI", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
}
PortInfo ch340() { return {"/dev/ttyUSB1", "USB Serial", "", "/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0"}; }
PortInfo acm() { return {"/dev/ttyACM0", "", "0671F0A2", ""}; }
PortInfo builtin(int n) { return {QStringLiteral("/dev/ttyS%1").arg(n), "", "", ""}; }
PortInfo bluetooth() { return {"/dev/rfcomm0", "", "", ""}; }

// Both helpers read the entries in list order, so comparisons check order as well.
QStringList labels(const PortCatalog& catalog)
{
    QStringList out;
    for (const CatalogEntry& e : catalog.entries())
        out << e.label;
    return out;
}

QStringList devices(const PortCatalog& catalog)
{
    QStringList out;
    for (const CatalogEntry& e : catalog.entries())
        out << e.device;
    return out;
}

} // namespace

class PortCatalogTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void labelsNameDeviceAndAdapter_data();
    void labelsNameDeviceAndAdapter();
    void byIdNamesReadAsDescriptions_data();
    void byIdNamesReadAsDescriptions();
    void adaptersComeFirstInNumberOrderAndOpenByTheirStablePath();
    void selectedDeviceThatVanishesStaysMarkedAbsent();
    void rememberedDeviceThatIsNotPluggedInIsListedAbsent();
    void unchangedSignatureSparesTheEnumeration();
    void listPositionsOpenComPortsThenListedDevices();
    void socatDevicesBehindAByIdFolderAreListedByTheirLinks();
};

// Listed devices, COM mappings and the test line's backend are process-wide, so each test leaves
// them empty.
void PortCatalogTest::cleanup()
{
    setListedDevices({});
    clearPortMappings();
    velt::testing::testLine().setBackend(nullptr);
}

// The label is the node name under /dev, or the whole path elsewhere, then a dash and the
// description, else the serial; n/a counts as no description.
void PortCatalogTest::labelsNameDeviceAndAdapter_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("label");
    QTest::newRow("description") << "/dev/ttyUSB0" << "FT232R USB UART" << "A50285BI" << "ttyUSB0 — FT232R USB UART";
    QTest::newRow("serial number when no description") << "/dev/ttyACM0" << "" << "0671F0A2" << "ttyACM0 — 0671F0A2";
    QTest::newRow("n/a is no description") << "/dev/ttyACM1" << "n/a" << "" << "ttyACM1";
    QTest::newRow("device name alone") << "/dev/ttyS0" << "" << "" << "ttyS0";
    QTest::newRow("outside /dev") << "/tmp/x/pty" << "Fake" << "" << "/tmp/x/pty — Fake";
}

void PortCatalogTest::labelsNameDeviceAndAdapter()
{
    QFETCH(QString, location);
    QFETCH(QString, description);
    QFETCH(QString, serial);
    QFETCH(QString, label);
    QCOMPARE(catalogLabel(PortInfo{location, description, serial, {}}), label);
}

// A by-id link name loses its usb- prefix and -if00 tail, and runs of underscores become single
// spaces, as the doubled underscores of the second row show.
void PortCatalogTest::byIdNamesReadAsDescriptions_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("description");
    QTest::newRow("FTDI") << "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" << "FTDI FT232R USB UART A50285BI";
    QTest::newRow("CDC") << "usb-Arduino__www.arduino.cc__0043_75735-if00" << "Arduino www.arduino.cc 0043 75735";
    QTest::newRow("no decoration") << "Fake_Adapter" << "Fake Adapter";
}

void PortCatalogTest::byIdNamesReadAsDescriptions()
{
    QFETCH(QString, link);
    QFETCH(QString, description);
    QCOMPARE(byIdDescription(link), description);
}

void PortCatalogTest::adaptersComeFirstInNumberOrderAndOpenByTheirStablePath()
{
    // The input is scrambled; the list must put USB adapters first, then ACM, then ttyS by number
    // (2 before 10, not text order), then rfcomm, and open by the by-id path when there is one.
    QList<PortInfo> ports{builtin(10), bluetooth(), builtin(2), ch340(), acm(), ftdi()};
    PortCatalog catalog(std::make_unique<FakeEnumerator>(&ports));
    QVERIFY(catalog.refresh());
    QCOMPARE(labels(catalog), QStringList({"ttyUSB0 — FT232R USB UART", "ttyUSB1 — USB Serial", "ttyACM0 — 0671F0A2",
                                           "ttyS2", "ttyS10", "rfcomm0"}));
    QCOMPARE(devices(catalog), QStringList({ftdi().byIdPath, ch340().byIdPath, "/dev/ttyACM0", "/dev/ttyS2",
                                            "/dev/ttyS10", "/dev/rfcomm0"}));
    QVERIFY(!catalog.refresh()); // nothing changed
}

void PortCatalogTest::selectedDeviceThatVanishesStaysMarkedAbsent()
{
    QList<PortInfo> ports{ftdi(), ch340(), builtin(0)};
    PortCatalog catalog(std::make_unique<FakeEnumerator>(&ports));
    catalog.refresh();
    // Selecting by the by-id path is what lets the entry be found again when the adapter returns
    // under another node name.
    const QString selected = ftdi().byIdPath;

    // Both adapters pulled: the selected one stays, marked absent, in its place; the other goes.
    ports = {builtin(0)};
    // refresh returns true when the list changed; the selected adapter keeps its place with the
    // absent mark, while the unselected one is dropped.
    QVERIFY(catalog.refresh(selected));
    QCOMPARE(labels(catalog), QStringList({"ttyUSB0 — FT232R USB UART（未连接）", "ttyS0"}));
    QCOMPARE(devices(catalog), QStringList({selected, "/dev/ttyS0"}));
    QVERIFY(!catalog.entries()[0].present);
    QVERIFY(!catalog.refresh(selected)); // still absent: no change, the mark is not doubled

    // Plugged back, this time as ttyUSB3: the same by-id path, present again with its new name.
    PortInfo back = ftdi();
    back.systemLocation = QStringLiteral("/dev/ttyUSB3");
    ports = {builtin(0), back};
    QVERIFY(catalog.refresh(selected));
    QCOMPARE(labels(catalog), QStringList({"ttyUSB3 — FT232R USB UART", "ttyS0"}));
    QVERIFY(catalog.entries()[0].present);
    // Matched by its by-id path, the returning adapter takes its old place and its new node name.
    QCOMPARE(catalog.indexOf(selected), 0);

    // Gone again while something else is selected: it leaves the list.
    ports = {builtin(0)};
    QVERIFY(catalog.refresh(QStringLiteral("/dev/ttyS0")));
    QCOMPARE(labels(catalog), QStringList({"ttyS0"}));
    QCOMPARE(catalog.indexOf(selected), -1);
}

void PortCatalogTest::rememberedDeviceThatIsNotPluggedInIsListedAbsent()
{
    QList<PortInfo> ports{builtin(0)};
    PortCatalog catalog(std::make_unique<FakeEnumerator>(&ports));
    catalog.refresh();
    // The second call must not add a duplicate: the list that follows has one entry for it.
    catalog.keepAbsent(ftdi().byIdPath);
    catalog.keepAbsent(ftdi().byIdPath);
    // Its device name is not known: it comes after the devices that are there.
    QCOMPARE(labels(catalog), QStringList({"ttyS0", "FTDI FT232R USB UART A50285BI（未连接）"}));
    QCOMPARE(catalog.indexOf(ftdi().byIdPath), 1);
    // Kept while selected; replaced by the real entry once it is there.
    QVERIFY(!catalog.refresh(ftdi().byIdPath));
    ports << ftdi();
    QVERIFY(catalog.refresh(ftdi().byIdPath));
    // Once enumerated, the real entry replaces the remembered one and sorts ahead of ttyS0.
    QCOMPARE(labels(catalog), QStringList({"ttyUSB0 — FT232R USB UART", "ttyS0"}));
}

void PortCatalogTest::unchangedSignatureSparesTheEnumeration()
{
    QList<PortInfo> ports{ftdi()};
    QString signature = QStringLiteral("ttyUSB0");
    int calls = 0;
    PortCatalog catalog(std::make_unique<FakeEnumerator>(&ports, &signature, &calls));
    QVERIFY(catalog.refresh());
    // Same signature, so the second refresh must not call ports(): calls stays 1.
    QVERIFY(!catalog.refresh());
    QCOMPARE(calls, 1);
    // Pulled: the signature changes, the list follows, the selected adapter stays absent.
    ports.clear();
    signature.clear();
    signature = QStringLiteral("-");
    QVERIFY(catalog.refresh(ftdi().byIdPath));
    QCOMPARE(calls, 2);
    QVERIFY(!catalog.entries()[0].present);
    // Another selection is looked at again even with the same signature: the absent entry goes.
    QVERIFY(catalog.refresh(QStringLiteral("COM1")));
    QCOMPARE(calls, 3);
    QVERIFY(catalog.entries().isEmpty());
}

void PortCatalogTest::listPositionsOpenComPortsThenListedDevices()
{
    // COM mapping numbers count from one: mapping 2 is position 1.
    setPortMapping(2, QStringLiteral("/dev/pts/7"));
    setListedDevices({ftdi().byIdPath, "/dev/ttyACM0"});
    // Positions 0 to 15 are COM1 to COM16, mapped ones giving their device and the rest
    // /dev/ttySn; from 16 they index the listed devices, and past the last one the result is
    // empty.
    QCOMPARE(deviceForPortPosition(0), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(deviceForPortPosition(1), QStringLiteral("/dev/pts/7"));
    QCOMPARE(deviceForPortPosition(15), QStringLiteral("/dev/ttyS15"));
    QCOMPARE(deviceForPortPosition(16), ftdi().byIdPath);
    QCOMPARE(deviceForPortPosition(17), QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(deviceForPortPosition(18), QString());
    QCOMPARE(comNameForPortPosition(15), QStringLiteral("COM16"));
    // Listed positions have no COM name.
    QCOMPARE(comNameForPortPosition(16), QString());

    auto owned = std::make_unique<testing::FakePort>();
    // The raw pointer is taken before ownership moves to the test line, so the test can still read
    // what the fake was asked to open; cleanup drops the backend.
    testing::FakePort* fake = owned.get();
    velt::testing::testLine().setBackend(std::move(owned));
    QVERIFY(velt::testing::testLine().open(16, 19200, 2));
    QCOMPARE(fake->openedDevice, ftdi().byIdPath);
    QCOMPARE(velt::testing::testLine().device(), ftdi().byIdPath);
    QCOMPARE(fake->openedBaud, 19200);
    // Parity argument 2 must reach the backend as Parity::Even.
    QCOMPARE(fake->openedParity, Parity::Even);

    // A listed device that fails names itself, not a COM port.
    QStringList messages;
    setPortMessageHook([&](const QString& text) { messages << text; });
    fake->openSucceeds = false;
    fake->openError.kind = OpenFailure::NoDevice;
    QVERIFY(!velt::testing::testLine().open(17, 9600, 0));
    QCOMPARE(messages.size(), 1);
    // The second line names only the device, as in the open-error row with an empty port name.
    QCOMPARE(messages[0].split('\n').value(1), QStringLiteral("设备 /dev/ttyACM0 不存在。"));
    setPortMessageHook(nullptr);
}

void PortCatalogTest::socatDevicesBehindAByIdFolderAreListedByTheirLinks()
{
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        QSKIP("socat is not installed (scripts/setup.sh installs it)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString byId = dir.filePath(QStringLiteral("by-id"));
    QVERIFY(QDir().mkpath(byId));
    QProcess socat;
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=%1").arg(dir.filePath("a")),
                                          QStringLiteral("pty,raw,echo=0,link=%1").arg(dir.filePath("b"))});
    QVERIFY(socat.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("a")) && QFile::exists(dir.filePath("b")), 10000);
    const QString linkA = byId + QStringLiteral("/usb-Velt_Bench_Adapter_VB0001-if00-port0");
    QVERIFY(QFile::link(dir.filePath("a"), linkA));
    // A link whose device is gone is no device.
    QVERIFY(QFile::link(dir.filePath("gone"), byId + QStringLiteral("/usb-Unplugged_Adapter-if00-port0")));

    // The real enumerator reads its by-id links from this folder.
    PortCatalog catalog(std::make_unique<SystemPortEnumerator>(byId));
    catalog.refresh();
    const QString ptyA = QFileInfo(dir.filePath("a")).canonicalFilePath();
    const int at = catalog.indexOf(linkA);
    // The failure message lists every device found, to show what was enumerated instead.
    QVERIFY2(at >= 0, qPrintable(devices(catalog).join(' ')));
    const CatalogEntry entry = catalog.entries()[at];
    // mid(5) drops the five characters of /dev/, leaving the pty's node name before the
    // description read from the link.
    QCOMPARE(entry.label, QStringLiteral("%1 — Velt Bench Adapter VB0001").arg(ptyA.mid(5)));
    QCOMPARE(entry.systemLocation, ptyA);
    QVERIFY(entry.present);
    QVERIFY(!devices(catalog).join(' ').contains(QStringLiteral("Unplugged")));

    // The adapter goes away while selected: listed as absent; it comes back under the same link.
    socat.terminate();
    QVERIFY(socat.waitForFinished(5000));
    // The comma expression refreshes with the link selected, then tests presence, and QTRY repeats
    // both until the entry turns absent; as the selected device it stays listed, so indexOf does
    // not return -1.
    QTRY_VERIFY_WITH_TIMEOUT((catalog.refresh(linkA), !catalog.entries()[catalog.indexOf(linkA)].present), 5000);
    QVERIFY(catalog.entries()[catalog.indexOf(linkA)].label.endsWith(absentMark()));
    // A new socat recreates the a link, so the same by-id link leads to a device again.
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=%1").arg(dir.filePath("a")),
                                          QStringLiteral("pty,raw,echo=0,link=%1").arg(dir.filePath("b"))});
    QVERIFY(socat.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT((catalog.refresh(linkA), catalog.entries()[catalog.indexOf(linkA)].present), 10000);
    // This socat is a local object, so it is stopped here; cleanup does not know it.
    socat.terminate();
    QVERIFY(socat.waitForFinished(5000));
}

QTEST_GUILESS_MAIN(PortCatalogTest)
#include "tst_portcatalog.moc"
