// The main window's port list with this machine's devices (a scripted enumerator), what a start
// opens from it, a selected adapter that is pulled, and the connection settings remembered
// between runs.
#include "windows/dialogbuilder.h"
#include "tests/support/testline.h"
#include "tests/support/fakeport.h"
#include "windows/portlist.h"
#include "link/serialport.h"
#include "monitor/sharedstate.h"
#include "app/settingsstore.h"
#include "windows/veltdlg.h"

#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>
#include <thread>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::windows;
using velt::testing::FakePort;

namespace {

class ScriptedEnumerator final : public PortEnumerator {
public:
    explicit ScriptedEnumerator(QList<PortInfo>* ports)
        : m_ports(ports)
    {
    }
    QList<PortInfo> ports() const override { return *m_ports; }

private:
    QList<PortInfo>* m_ports;
};

// Counts its looks and notes the thread of each; its answer changes with every look.
class CountingEnumerator final : public PortEnumerator {
public:
    QList<PortInfo> ports() const override
    {
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
        ++looks;
        return looks == 1 ? QList<PortInfo>{acmPort()} : QList<PortInfo>{acmPort(), ftdiPort()};
    }
    QString signature() const override
    {
        std::lock_guard lock(mutex);
        return QString::number(looks);
    }
    int lookCount() const
    {
        std::lock_guard lock(mutex);
        return looks;
    }

    mutable std::mutex mutex;
    mutable std::vector<std::thread::id> threads;
    mutable int looks = 0;

private:
    static PortInfo acmPort() { return {"/dev/ttyACM0", "", "0671F0A2", ""}; }
    static PortInfo ftdiPort() { return {"/dev/ttyUSB0", "FT232R USB UART", "A50285BI", ""}; }
};

const QString kFtdiById = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
PortInfo ftdi() { return {"/dev/ttyUSB0", "FT232R USB UART", "A50285BI", kFtdiById}; }
PortInfo acm() { return {"/dev/ttyACM0", "", "0671F0A2", ""}; }

} // namespace

class PortListTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void comPortsKeepTheirPositionsAndDevicesFollow();
    void startOpensTheListedDeviceByItsStablePath();
    void pulledAdapterStaysSelectedAndShowsAbsent();
    void listIsRefreshedWhenOpenedButNotWhileSampling();
    void connectionSettingsAreRememberedBetweenRuns();
    void portOptionWinsOverTheRememberedPort();
    void mappingsBeyondCom16JoinTheListAndTheFirstIsChosen();
    void networkEndpointsFollowTheDevicesAndGreyRateAndParity();
    void networkEndpointsAreRememberedBetweenRuns();
    void firstLookAtTheDevicesIsTakenInTheBackground();

private:
    QComboBox* list() const { return windows::control<QComboBox>(m_dlg.get(), 1000); }
    QComboBox* combo(int id) const { return windows::control<QComboBox>(m_dlg.get(), id); }
    void newWindow();

    QList<PortInfo> m_ports;
    std::unique_ptr<CVELTDlg> m_dlg;
    std::unique_ptr<app::PortList> m_list;
    FakePort* m_fake = nullptr;
};

void PortListTest::init()
{
    m_ports = {acm(), ftdi()};
    resetSharedState();
    auto fake = std::make_unique<FakePort>();
    m_fake = fake.get();
    velt::testing::testLine().setBackend(std::move(fake));
    newWindow();
}

void PortListTest::newWindow()
{
    m_list.reset();
    m_dlg = std::make_unique<CVELTDlg>(velt::testing::testLine());
    m_dlg->setManualTicks(true);
    m_list = std::make_unique<app::PortList>(list(), std::make_unique<ScriptedEnumerator>(&m_ports));
    m_dlg->show();
}

void PortListTest::cleanup()
{
    m_list.reset();
    m_dlg.reset();
    velt::testing::testLine().setBackend(nullptr);
    resetSharedState();
}

void PortListTest::comPortsKeepTheirPositionsAndDevicesFollow()
{
    QCOMPARE(list()->count(), 18);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(list()->itemText(i), QStringLiteral("COM%1").arg(i + 1));
    QCOMPARE(list()->itemText(16), QStringLiteral("ttyUSB0 — FT232R USB UART"));
    QCOMPARE(list()->itemText(17), QStringLiteral("ttyACM0 — 0671F0A2"));
    QCOMPARE(list()->currentIndex(), 0);
    QCOMPARE(m_list->selection(), QStringLiteral("COM1"));
}

void PortListTest::startOpensTheListedDeviceByItsStablePath()
{
    list()->setCurrentIndex(16);
    QTest::mouseClick(windows::control<QPushButton>(m_dlg.get(), 1004), Qt::LeftButton);
    QCOMPARE(m_fake->openedDevice, kFtdiById);
    QCOMPARE(velt::testing::testLine().isOpen(), uint8_t(1));
    QCOMPARE(m_list->selection(), kFtdiById);
    velt::testing::testLine().close();

    // COM positions still open COMn's device.
    list()->setCurrentIndex(2);
    QVERIFY(velt::testing::testLine().open(list()->currentIndex(), 9600, 0));
    QCOMPARE(m_fake->openedDevice, QStringLiteral("/dev/ttyS2"));
    velt::testing::testLine().close();
}

void PortListTest::pulledAdapterStaysSelectedAndShowsAbsent()
{
    list()->setCurrentIndex(16);
    m_ports = {acm()};
    m_list->refresh();
    QCOMPARE(list()->count(), 18);
    QCOMPARE(list()->currentIndex(), 16);
    QCOMPARE(list()->currentText(), QStringLiteral("ttyUSB0 — FT232R USB UART（未连接）"));
    QCOMPARE(m_list->selection(), kFtdiById);
    QCOMPARE(list()->toolTip(), QStringLiteral("ttyUSB0 — FT232R USB UART（未连接）\n%1").arg(kFtdiById));
    // Starting now names the missing device (the fake says it is missing, as the real port does).
    QStringList messages;
    setPortMessageHook([&](const QString& text) { messages << text; });
    m_fake->openSucceeds = false;
    m_fake->openError.kind = OpenFailure::NoDevice;
    QTest::mouseClick(windows::control<QPushButton>(m_dlg.get(), 1004), Qt::LeftButton);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].split('\n').value(1), QStringLiteral("设备 %1 不存在。").arg(kFtdiById));
    setPortMessageHook(nullptr);

    // Plugged back: present again and still selected.
    m_ports = {ftdi(), acm()};
    m_list->refresh();
    QCOMPARE(list()->currentIndex(), 16);
    QCOMPARE(list()->currentText(), QStringLiteral("ttyUSB0 — FT232R USB UART"));
}

void PortListTest::listIsRefreshedWhenOpenedButNotWhileSampling()
{
    m_ports = {acm()};
    // Opening the list (a click on it) brings it up to date first.
    QTest::mouseClick(list(), Qt::LeftButton);
    QCOMPARE(list()->count(), 17);
    list()->hidePopup();

    // While sampling the list is disabled and left alone; the timer's refresh waits for the stop.
    QTest::mouseClick(windows::control<QPushButton>(m_dlg.get(), 1004), Qt::LeftButton);
    QVERIFY(velt::testing::testLine().isOpen());
    QVERIFY(!list()->isEnabled());
    m_ports = {acm(), ftdi()};
    QTest::qWait(app::PortList::kRefreshMs + 500);
    QCOMPARE(list()->count(), 17);
    // Stop (honoured by the next tick), then the timer picks the adapter up.
    QTest::mouseClick(windows::control<QPushButton>(m_dlg.get(), 1004), Qt::LeftButton);
    m_dlg->OnTimer(kSamplingTimerId);
    QVERIFY(!velt::testing::testLine().isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(list()->count(), 18, app::PortList::kRefreshMs * 3);
}

void PortListTest::connectionSettingsAreRememberedBetweenRuns()
{
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("velt.conf")), QSettings::IniFormat);
    // Nothing remembered: the window's defaults stay.
    app::applyConnection(*m_dlg, *m_list, app::loadConnectionSettings(store), false);
    QCOMPARE(list()->currentIndex(), 0);
    QCOMPARE(combo(1002)->currentText(), QStringLiteral("9600"));

    list()->setCurrentIndex(16);
    combo(1002)->setCurrentIndex(5); // 19200
    combo(1010)->setCurrentIndex(2);
    combo(1003)->setCurrentIndex(4); // address 5
    app::saveConnectionSettings(store, app::connectionOf(*m_dlg, *m_list));

    // Next run, with the adapter plugged in.
    newWindow();
    app::applyConnection(*m_dlg, *m_list, app::loadConnectionSettings(store), false);
    QCOMPARE(list()->currentIndex(), 16);
    QCOMPARE(m_list->selection(), kFtdiById);
    QCOMPARE(combo(1002)->currentText(), QStringLiteral("19200"));
    QCOMPARE(combo(1010)->currentIndex(), 2);
    QCOMPARE(combo(1003)->currentText(), QStringLiteral("5"));

    // A run without it: the remembered adapter is listed absent, and selected.
    m_ports = {acm()};
    newWindow();
    app::applyConnection(*m_dlg, *m_list, app::loadConnectionSettings(store), false);
    QCOMPARE(m_list->selection(), kFtdiById);
    QVERIFY(list()->currentText().endsWith(QStringLiteral("（未连接）")));

    // A remembered COM port.
    combo(1000)->setCurrentIndex(3);
    app::saveConnectionSettings(store, app::connectionOf(*m_dlg, *m_list));
    newWindow();
    app::applyConnection(*m_dlg, *m_list, app::loadConnectionSettings(store), false);
    QCOMPARE(list()->currentText(), QStringLiteral("COM4"));
}

void PortListTest::portOptionWinsOverTheRememberedPort()
{
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("velt.conf")), QSettings::IniFormat);
    app::saveConnectionSettings(store, {kFtdiById, QStringLiteral("38400"), 1, QStringLiteral("7")});
    app::applyConnection(*m_dlg, *m_list, app::loadConnectionSettings(store), true);
    QCOMPARE(list()->currentIndex(), 0);
    QCOMPARE(combo(1002)->currentText(), QStringLiteral("38400"));
    QCOMPARE(combo(1010)->currentIndex(), 1);
    QCOMPARE(combo(1003)->currentText(), QStringLiteral("7"));
}

void PortListTest::mappingsBeyondCom16JoinTheListAndTheFirstIsChosen()
{
    // COM20 cannot be one of the first sixteen entries: it joins the list under its name, is
    // chosen as the first mapping, and a start opens exactly its device, nothing in its place.
    m_list->applyMappings({{20, QStringLiteral("/dev/pts/77")}, {1, QStringLiteral("/dev/ttyS9")},
                           {200, QStringLiteral("/dev/ttyUSB0")}});
    QCOMPARE(list()->count(), 16 + 3); // the adapter on ttyUSB0 is listed once, as COM200
    QCOMPARE(list()->itemText(16), QStringLiteral("COM20 — /dev/pts/77"));
    QCOMPARE(list()->itemText(17), QStringLiteral("COM200 — /dev/ttyUSB0"));
    QCOMPARE(list()->itemText(18), QStringLiteral("ttyACM0 — 0671F0A2"));
    QCOMPARE(list()->currentIndex(), 16);
    QCOMPARE(m_list->selection(), QStringLiteral("/dev/pts/77"));
    QTest::mouseClick(windows::control<QPushButton>(m_dlg.get(), 1004), Qt::LeftButton);
    QCOMPARE(m_fake->openedDevice, QStringLiteral("/dev/pts/77"));
    velt::testing::testLine().close();
    QCOMPARE(m_fake->openCount, 1);

    // They stay through refreshes (once each, also while selected), and a mapping within
    // COM1..COM16 chooses that entry as before.
    m_list->refresh();
    QTest::mouseClick(list(), Qt::LeftButton); // opening the list refreshes it
    list()->hidePopup();
    QCOMPARE(list()->count(), 16 + 3);
    QCOMPARE(list()->itemText(16), QStringLiteral("COM20 — /dev/pts/77"));
    QCOMPARE(list()->currentIndex(), 16);
    m_list->applyMappings({{3, QStringLiteral("/dev/ttyS9")}});
    QCOMPARE(list()->currentIndex(), 2);
    QCOMPARE(list()->itemText(16), QStringLiteral("COM20 — /dev/pts/77"));
}

void PortListTest::firstLookAtTheDevicesIsTakenInTheBackground()
{
    // Made at start-up, the enumerator looks at once on a thread of its own; the port list's
    // first look takes that answer (one look in all, with the signature taken before it), and
    // every later look is the caller's own.
    auto counting = std::make_unique<CountingEnumerator>();
    CountingEnumerator* inner = counting.get();
    auto prefetching = std::make_unique<windows::PrefetchingPortEnumerator>(std::move(counting));
    QTRY_COMPARE(inner->lookCount(), 1);
    QVERIFY(inner->threads[0] != std::this_thread::get_id());

    m_list.reset();
    m_list = std::make_unique<app::PortList>(list(), std::move(prefetching));
    QCOMPARE(inner->lookCount(), 1);
    QCOMPARE(list()->count(), 17);
    QCOMPARE(list()->itemText(16), QStringLiteral("ttyACM0 — 0671F0A2"));

    // The next look finds the adapter plugged in meanwhile.
    m_list->refresh();
    QCOMPARE(inner->lookCount(), 2);
    QCOMPARE(inner->threads[1], std::this_thread::get_id());
    QCOMPARE(list()->count(), 18);
    QCOMPARE(list()->itemText(16), QStringLiteral("ttyUSB0 — FT232R USB UART"));
}

QTEST_MAIN(PortListTest)
#include "tst_portlist.moc"

void PortListTest::networkEndpointsFollowTheDevicesAndGreyRateAndParity()
{
    QVERIFY(!m_list->addEndpoint(QStringLiteral("rtu+tcp://10.0.0.7"))); // no port: refused
    QCOMPARE(list()->count(), 18);
    QVERIFY(m_list->addEndpoint(QStringLiteral("tcp://192.168.1.20:502")));
    QCOMPARE(list()->count(), 19);
    QCOMPARE(list()->itemText(18), QStringLiteral("tcp://192.168.1.20:502"));
    QCOMPARE(list()->currentIndex(), 18);
    QCOMPARE(m_list->selection(), QStringLiteral("tcp://192.168.1.20:502"));
    QCOMPARE(list()->toolTip(), QStringLiteral("tcp://192.168.1.20:502"));
    QVERIFY(m_list->networkSelected());
    QTRY_VERIFY(!combo(1002)->isEnabled());
    QVERIFY(!combo(1010)->isEnabled());
    QVERIFY(combo(1003)->isEnabled()); // the address still applies
    // The list keeps it across a refresh that finds another adapter.
    m_ports = {acm(), ftdi(), PortInfo{"/dev/ttyUSB1", "CP2102", "", ""}};
    m_list->refresh();
    QCOMPARE(m_list->selection(), QStringLiteral("tcp://192.168.1.20:502"));
    QCOMPARE(list()->currentText(), QStringLiteral("tcp://192.168.1.20:502"));

    // A start opens the endpoint.
    QTest::mouseClick(windows::control<QPushButton>(m_dlg.get(), 1004), Qt::LeftButton);
    QCOMPARE(m_fake->openedDevice, QStringLiteral("tcp://192.168.1.20:502"));
    QTest::mouseClick(windows::control<QPushButton>(m_dlg.get(), 1004), Qt::LeftButton); // stop
    QTRY_VERIFY(list()->isEnabled());
    // Stopping enables the connection controls again: rate and parity stay grey for the endpoint.
    QTest::qWait(50);
    QVERIFY(!combo(1002)->isEnabled());

    // A serial device again: rate and parity apply.
    list()->setCurrentIndex(16);
    QTRY_VERIFY(combo(1002)->isEnabled());
    QVERIFY(combo(1010)->isEnabled());
}

void PortListTest::networkEndpointsAreRememberedBetweenRuns()
{
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("velt.conf")), QSettings::IniFormat);
    QVERIFY(m_list->addEndpoint(QStringLiteral("rtu+tcp://[::1]:4001")));
    QVERIFY(m_list->addEndpoint(QStringLiteral("tcp://gw.plant.local")));
    app::saveConnectionSettings(store, app::connectionOf(*m_dlg, *m_list));

    newWindow();
    app::applyConnection(*m_dlg, *m_list, app::loadConnectionSettings(store), false);
    QCOMPARE(m_list->endpoints(), (QStringList{"rtu+tcp://[::1]:4001", "tcp://gw.plant.local"}));
    QCOMPARE(list()->count(), 20);
    QCOMPARE(m_list->selection(), QStringLiteral("tcp://gw.plant.local"));
    QTRY_VERIFY(!combo(1002)->isEnabled());
}
