// The message of a failed open: the first line stays "串口打开失败！", the reason and what to do
// follow; and the errno each reason comes from.
#include "tests/support/fakeport.h"
#include "tests/support/testline.h"
#include "link/openerror.h"
#include "link/serialport.h"

#include <QtTest>

#include <cerrno>

using namespace velt;
using namespace velt::link;

// QTest data columns and QFETCH need both types registered with the meta-type system.
Q_DECLARE_METATYPE(velt::link::OpenError)
Q_DECLARE_METATYPE(velt::link::OpenFailure)

class OpenErrorTest : public QObject {
    Q_OBJECT
private slots:
    void messageNamesReasonAndRemedy_data();
    void messageNamesReasonAndRemedy();
    void errnoGivesTheReason_data();
    void errnoGivesTheReason();
    void openSerialPortShowsTheBackendsReason();
};

namespace {

// Sets only the kind and leaves every other field at its default, so each row states just the
// facts its message depends on.
OpenError failure(OpenFailure kind)
{
    OpenError e;
    e.kind = kind;
    return e;
}

} // namespace

// Each row gives the exact expected lines; the first is the same in every row, and an empty port
// name stands for a listed device reached without a COMn mapping.
void OpenErrorTest::messageNamesReasonAndRemedy_data()
{
    QTest::addColumn<OpenError>("error");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("nothing known: the bare message")
        << failure(OpenFailure::None) << "/dev/ttyS0" << "COM1" << QStringList{"串口打开失败！"};

    QTest::newRow("missing device behind COMn")
        << failure(OpenFailure::NoDevice) << "/dev/ttyS2" << "COM3"
        << QStringList{"串口打开失败！", "COM3 对应的设备 /dev/ttyS2 不存在。",
                       "请检查适配器是否已插好并在端口列表中选择它，或用 velt --port COM3=设备 重新启动。"};
    // Same kind with no port name: the reason names only the device and the remedy drops the
    // --port restart.
    QTest::newRow("missing listed device")
        << failure(OpenFailure::NoDevice) << "/dev/serial/by-id/usb-FTDI_X-if00-port0" << ""
        << QStringList{"串口打开失败！", "设备 /dev/serial/by-id/usb-FTDI_X-if00-port0 不存在。",
                       "请检查适配器是否已插好，然后在端口列表中重新选择它。"};

    OpenError permission = failure(OpenFailure::PermissionDenied);
    permission.deviceGroup = QStringLiteral("dialout");
    permission.userName = QStringLiteral("alice");
    QTest::newRow("permission: join the group, then log in again")
        << permission << "/dev/ttyUSB0" << "COM1"
        << QStringList{"串口打开失败！", "没有打开 /dev/ttyUSB0 的权限。",
                       "请把用户加入 dialout 组：sudo usermod -aG dialout alice",
                       "然后注销并重新登录，新的组在新的登录中才生效。"};
    // The row above keeps the value already streamed into it, so the next row differs only in this
    // flag, which swaps the usermod advice for a new login.
    permission.groupNeedsNewLogin = true;
    QTest::newRow("permission: already in the group, this login is not")
        << permission << "/dev/ttyUSB0" << "COM1"
        << QStringList{"串口打开失败！", "没有打开 /dev/ttyUSB0 的权限。",
                       "用户 alice 已在 dialout 组中，但这次登录还没有这个组。", "请注销并重新登录，然后再试。"};
    // No group is set, so the remedy falls back to listing the device's permissions.
    QTest::newRow("permission: no group would help")
        << failure(OpenFailure::PermissionDenied) << "/dev/ttyS4" << "COM5"
        << QStringList{"串口打开失败！", "没有打开 /dev/ttyS4 的权限。", "请检查设备的访问权限：ls -l /dev/ttyS4"};

    OpenError busy = failure(OpenFailure::Busy);
    busy.holder = QStringLiteral("velt（进程号 4242）");
    QTest::newRow("busy, holder known")
        << busy << "/dev/ttyUSB0" << "COM1"
        << QStringList{"串口打开失败！", "/dev/ttyUSB0 正被另一个程序使用：velt（进程号 4242）。",
                       "请先在该程序中停止通信或关闭它，然后再试。"};
    // Without a holder the reason stops at the device; the remedy is unchanged.
    QTest::newRow("busy, holder not visible")
        << failure(OpenFailure::Busy) << "/dev/ttyUSB0" << "COM1"
        << QStringList{"串口打开失败！", "/dev/ttyUSB0 正被另一个程序使用。", "请先在该程序中停止通信或关闭它，然后再试。"};

    OpenError directory = failure(OpenFailure::NotSerial);
    directory.isDirectory = true;
    QTest::newRow("directory") << directory << "/dev" << "COM1"
                               << QStringList{"串口打开失败！", "/dev 是一个目录，不是串口设备。",
                                              "请选择一个串口设备，例如 /dev/ttyUSB0 或 /dev/serial/by-id/ 下的设备。"};
    QTest::newRow("not a terminal") << failure(OpenFailure::NotSerial) << "/dev/null" << "COM1"
                                    << QStringList{"串口打开失败！", "/dev/null 不是串口设备。",
                                                   "请选择一个串口设备，例如 /dev/ttyUSB0 或 /dev/serial/by-id/ 下的设备。"};

    OpenError other = failure(OpenFailure::Other);
    other.systemText = QStringLiteral("Input/output error");
    // Other shows the system's own text and no remedy line.
    QTest::newRow("anything else: the system's text")
        << other << "/dev/ttyS3" << "COM4" << QStringList{"串口打开失败！", "打开 /dev/ttyS3 时出错：Input/output error"};
}

void OpenErrorTest::messageNamesReasonAndRemedy()
{
    QFETCH(OpenError, error);
    QFETCH(QString, device);
    QFETCH(QString, portName);
    QFETCH(QStringList, lines);
    // The message must equal the lines joined by newlines, so the two forms cannot drift apart.
    QCOMPARE(openFailureLines(error, device, portName), lines);
    QCOMPARE(openFailureMessage(error, device, portName), lines.join('\n'));
}

void OpenErrorTest::errnoGivesTheReason_data()
{
    // EIO is a value no other case claims, and it must fall to Other.
    QTest::addColumn<int>("systemError");
    QTest::addColumn<OpenFailure>("kind");
    QTest::newRow("ENOENT") << ENOENT << OpenFailure::NoDevice;
    QTest::newRow("ENXIO (no hardware behind the node)") << ENXIO << OpenFailure::NoDevice;
    QTest::newRow("ENODEV") << ENODEV << OpenFailure::NoDevice;
    QTest::newRow("EACCES") << EACCES << OpenFailure::PermissionDenied;
    QTest::newRow("EPERM") << EPERM << OpenFailure::PermissionDenied;
    QTest::newRow("EBUSY (exclusive terminal)") << EBUSY << OpenFailure::Busy;
    QTest::newRow("EWOULDBLOCK (flock held)") << EWOULDBLOCK << OpenFailure::Busy;
    QTest::newRow("EISDIR") << EISDIR << OpenFailure::NotSerial;
    QTest::newRow("ENOTTY") << ENOTTY << OpenFailure::NotSerial;
    QTest::newRow("EIO") << EIO << OpenFailure::Other;
}

void OpenErrorTest::errnoGivesTheReason()
{
    QFETCH(int, systemError);
    QFETCH(OpenFailure, kind);
    QCOMPARE(openFailureOfErrno(systemError), kind);
    // The path does not exist, yet the kind must follow the errno in every row, and the system
    // text must be strerror of it in the local encoding.
    const OpenError described = describeOpenFailure(QStringLiteral("/nonexistent/velt-device"), systemError);
    QCOMPARE(described.kind, kind);
    QCOMPARE(described.systemText, QString::fromLocal8Bit(std::strerror(systemError)));
}

void OpenErrorTest::openSerialPortShowsTheBackendsReason()
{
    QStringList messages;
    setPortMessageHook([&](const QString& text) { messages << text; });
    auto fake = std::make_unique<testing::FakePort>();
    fake->openSucceeds = false;
    fake->openError.kind = OpenFailure::NoDevice;
    velt::testing::testLine().setBackend(std::move(fake));
    // Positions count from zero and COM numbers from one, so opening position 2 reaches the COM3
    // mapping and the failure must name COM3 and /dev/ttyUSB7.
    setPortMapping(3, QStringLiteral("/dev/ttyUSB7"));
    QVERIFY(!velt::testing::testLine().open(2, 9600, 0));
    // Exactly one message must arrive, equal to what openFailureMessage gives for a bare NoDevice
    // error on this device and COM name.
    QCOMPARE(messages, QStringList{openFailureMessage(failure(OpenFailure::NoDevice), "/dev/ttyUSB7", "COM3")});
    // The literal prefix guards against both sides changing together.
    QVERIFY(messages.first().startsWith(QStringLiteral("串口打开失败！\nCOM3 对应的设备 /dev/ttyUSB7 不存在。")));
    // The test line, hook and mappings are process-wide, so they are reset before the next test.
    velt::testing::testLine().setBackend(nullptr);
    setPortMessageHook(nullptr);
    clearPortMappings();
}

QTEST_GUILESS_MAIN(OpenErrorTest)
#include "tst_openerror.moc"
