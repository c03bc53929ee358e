// The real backend against real devices, each opened by velt's own open in a separate process:
// one program at a time on a device whichever name it uses and whoever runs it, and the reason
// each kind of failed open gives.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ten seconds, the bound on every wait for a child process or for socat's links.
constexpr int kWait = 10000;

const char* const kBusyRemedy = "请先在该程序中停止通信或关闭它，然后再试。";

struct ProbeResult {
    // Stays -1 when the probe did not finish within kWait, so a hung probe fails any comparison
    // with 0 or 1.
    int exitCode = -1;
    QStringList lines;
};

// Unprivileged runs need effective root, to chmod or chown the pty and to let setpriv switch
// users, plus setpriv on the PATH and a user named nobody.
bool canRunUnprivileged()
{
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()
        && ::getpwnam("nobody") != nullptr;
}

} // namespace

class PortAccessTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void secondProgramIsRefusedAsBusyWhicheverNameItUses_data();
    void secondProgramIsRefusedAsBusyWhicheverNameItUses();
    void deviceIsFreeAgainOnceTheFirstProgramEnds();
    void eachFailureGivesItsReason_data();
    void eachFailureGivesItsReason();

private:
    ProbeResult probe(const QString& device, bool unprivileged = false);
    // Starts a probe that opens `device` and holds it; returns its pid once it has the port.
    qint64 hold(const QString& device);
    // The real pty node behind socat's near link; canonicalFilePath follows every link and is
    // empty if the node is gone.
    QString ptyPath() const { return QFileInfo(m_near).canonicalFilePath(); }

    QTemporaryDir* m_probeDir = nullptr;
    QString m_probe; // the probe's copy, for runs as another user
    QTemporaryDir* m_dir = nullptr;
    QProcess* m_socat = nullptr;
    QProcess* m_holder = nullptr;
    QString m_near;
    QString m_alias; // a second name for the same device, as a by-id link is
};

void PortAccessTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        QSKIP("socat is not installed: the pseudo-terminal pair cannot be made (scripts/setup.sh installs it)");
    QVERIFY(QFile::exists(QStringLiteral(VELT_OPENPROBE)));
    // The unprivileged runs use a copy where any user reaches it (the build folder may not be).
    m_probeDir = new QTemporaryDir;
    QVERIFY(m_probeDir->isValid());
    m_probe = m_probeDir->filePath(QStringLiteral("velt_openprobe"));
    QVERIFY(QFile::copy(QStringLiteral(VELT_OPENPROBE), m_probe));
    // Owner read, write and execute with read and execute for group and others, mode 0755, so the
    // nobody user can enter the folder and run the copy.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(m_probeDir->path(), open));
    QVERIFY(QFile::setPermissions(m_probe, open));
}

void PortAccessTest::cleanupTestCase()
{
    delete m_probeDir;
    m_probeDir = nullptr;
}

void PortAccessTest::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // An unprivileged user must reach the links.
    QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                             | QFileDevice::ExeOther);
    m_near = m_dir->filePath(QStringLiteral("near"));
    m_alias = m_dir->filePath(QStringLiteral("usb-Velt_Bench_Adapter-if00-port0"));
    m_socat = new QProcess;
    // socat makes two connected pseudo-terminals, raw and without echo, and links them as near and
    // far; the tests only open near, directly or through other names.
    m_socat->start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=%1").arg(m_near),
                                             QStringLiteral("pty,raw,echo=0,link=%1").arg(m_dir->filePath("far"))});
    QVERIFY2(m_socat->waitForStarted(5000), qPrintable(m_socat->errorString()));
    // waitForStarted only means socat runs; its links appear later, so the test polls for both.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_near) && QFile::exists(m_dir->filePath("far")), kWait);
    // The alias points at the near link, a chain of two links like a by-id name, so all three
    // names the tests use reach the same pty.
    QVERIFY(QFile::link(m_near, m_alias));
}

void PortAccessTest::cleanup()
{
    // The holding probe is expected to exit once its stdin closes, which
    // deviceIsFreeAgainOnceTheFirstProgramEnds relies on; kill is the fallback, and the holder is
    // ended before socat is terminated.
    if (m_holder) {
        m_holder->closeWriteChannel();
        if (!m_holder->waitForFinished(5000))
            m_holder->kill();
        m_holder->waitForFinished(5000);
        delete m_holder;
        m_holder = nullptr;
    }
    if (m_socat) {
        m_socat->terminate();
        m_socat->waitForFinished(5000);
        delete m_socat;
        m_socat = nullptr;
    }
    delete m_dir;
    m_dir = nullptr;
}

ProbeResult PortAccessTest::probe(const QString& device, bool unprivileged)
{
    QProcess p;
    // setpriv runs the reachable copy as nobody with group nogroup and no supplementary groups, so
    // no group of the test's own user grants access.
    if (unprivileged)
        p.start(QStringLiteral("setpriv"), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", m_probe, device});
    else
        p.start(QStringLiteral(VELT_OPENPROBE), {device});
    ProbeResult result;
    // On timeout the probe is killed and the default result, exit code -1 with no lines, is
    // returned.
    if (!p.waitForFinished(kWait)) {
        p.kill();
        p.waitForFinished();
        return result;
    }
    result.exitCode = p.exitCode();
    result.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty())
        qInfo("probe said on stderr: %s", err.constData());
    return result;
}

qint64 PortAccessTest::hold(const QString& device)
{
    // Kept in m_holder so cleanup ends the probe even when a check fails midway.
    m_holder = new QProcess;
    m_holder->start(QStringLiteral(VELT_OPENPROBE), {device, QStringLiteral("--hold")});
    if (!m_holder->waitForStarted(kWait))
        return -1;
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Reads in 200 ms steps until the probe prints OPEN, kWait passes or the probe exits, as it
    // does when its open fails; only after OPEN is the pid returned.
    while (!out.contains("OPEN\n") && clock.elapsed() < kWait && m_holder->state() == QProcess::Running)
        if (m_holder->waitForReadyRead(200))
            out += m_holder->readAllStandardOutput();
    return out.contains("OPEN\n") ? m_holder->processId() : -1;
}

void PortAccessTest::secondProgramIsRefusedAsBusyWhicheverNameItUses_data()
{
    QTest::addColumn<QString>("holderName");
    QTest::addColumn<QString>("secondName");
    QTest::addColumn<bool>("unprivileged");
    // Names: "near" is the socat link, "alias" a second link to it, "pty" the device itself.
    QTest::newRow("root, another link") << "near" << "alias" << false;
    QTest::newRow("root, the device itself") << "alias" << "pty" << false;
    QTest::newRow("root, the same name") << "pty" << "pty" << false;
    // The second program runs as nobody, so the refusal must come from the held device, not from
    // the caller's rights.
    QTest::newRow("unprivileged user, another link") << "near" << "alias" << true;
}

void PortAccessTest::secondProgramIsRefusedAsBusyWhicheverNameItUses()
{
    QFETCH(QString, holderName);
    QFETCH(QString, secondName);
    QFETCH(bool, unprivileged);
    if (unprivileged) {
        if (!canRunUnprivileged())
            QSKIP("needs root and setpriv to run the second program as nobody");
        // Mode 0666 lets nobody open the pty, so a refusal here can only be busy, not permission
        // denied.
        QVERIFY(::chmod(QFile::encodeName(ptyPath()).constData(), 0666) == 0);
    }
    const auto path = [this](const QString& name) {
        return name == QLatin1String("near") ? m_near : name == QLatin1String("alias") ? m_alias : ptyPath();
    };
    const qint64 pid = hold(path(holderName));
    QVERIFY(pid > 0);

    const QString second = path(secondName);
    const ProbeResult result = probe(second, unprivileged);
    QCOMPARE(result.exitCode, 1);
    // Exit code 1 and three lines: the reason names the path the second program used and the
    // holder as velt_openprobe with the pid hold returned.
    QCOMPARE(result.lines, QStringList({QStringLiteral("串口打开失败！"),
                                        QStringLiteral("%1 正被另一个程序使用：velt_openprobe（进程号 %2）。").arg(second).arg(pid),
                                        QString::fromUtf8(kBusyRemedy)}));
}

void PortAccessTest::deviceIsFreeAgainOnceTheFirstProgramEnds()
{
    QVERIFY(hold(m_near) > 0);
    QCOMPARE(probe(m_alias).exitCode, 1);
    // Closing stdin ends the holder with exit code 0; the alias must then open, print only OPEN
    // and exit with 0, so the device is free once its first program ends.
    m_holder->closeWriteChannel();
    QVERIFY(m_holder->waitForFinished(kWait));
    QCOMPARE(m_holder->exitCode(), 0);
    const ProbeResult result = probe(m_alias);
    QCOMPARE(result.lines, QStringList{QStringLiteral("OPEN")});
    QCOMPARE(result.exitCode, 0);
}

void PortAccessTest::eachFailureGivesItsReason_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QStringList>("lines"); // %1: the device opened
    // The missing-device rows expect the device to be reported as behind COM1, with the --port
    // COM1 remedy.
    QTest::newRow("missing device")
        << "missing" << false
        << QStringList{"串口打开失败！", "COM1 对应的设备 %1 不存在。",
                       "请检查适配器是否已插好并在端口列表中选择它，或用 velt --port COM1=设备 重新启动。"};
    QTest::newRow("link whose device is gone")
        << "dangling" << false
        << QStringList{"串口打开失败！", "COM1 对应的设备 %1 不存在。",
                       "请检查适配器是否已插好并在端口列表中选择它，或用 velt --port COM1=设备 重新启动。"};
    QTest::newRow("directory") << "directory" << false
                               << QStringList{"串口打开失败！", "%1 是一个目录，不是串口设备。",
                                              "请选择一个串口设备，例如 /dev/ttyUSB0 或 /dev/serial/by-id/ 下的设备。"};
    QTest::newRow("plain file") << "file" << false
                                << QStringList{"串口打开失败！", "%1 不是串口设备。",
                                               "请选择一个串口设备，例如 /dev/ttyUSB0 或 /dev/serial/by-id/ 下的设备。"};
    QTest::newRow("device that is no terminal") << "null" << false
                                                << QStringList{"串口打开失败！", "%1 不是串口设备。",
                                                               "请选择一个串口设备，例如 /dev/ttyUSB0 或 /dev/serial/by-id/ 下的设备。"};
    // The pty gets owner root, group dialout and mode 0660; nobody is outside that group, so the
    // remedy is to join it.
    QTest::newRow("permission: not in the device's group")
        << "dialout" << true
        << QStringList{"串口打开失败！", "没有打开 %1 的权限。", "请把用户加入 dialout 组：sudo usermod -aG dialout nobody",
                       "然后注销并重新登录，新的组在新的登录中才生效。"};
    QTest::newRow("permission: a device only root may open")
        << "rootonly" << true << QStringList{"串口打开失败！", "没有打开 %1 的权限。", "请检查设备的访问权限：ls -l %1"};
    QTest::newRow("busy") << "busy" << false
                          << QStringList{"串口打开失败！", "%1 正被另一个程序使用：velt_openprobe（进程号 %2）。",
                                         QString::fromUtf8(kBusyRemedy)};
}

void PortAccessTest::eachFailureGivesItsReason()
{
    QFETCH(QString, what);
    QFETCH(bool, unprivileged);
    QFETCH(QStringList, lines);
    if (unprivileged && !canRunUnprivileged())
        QSKIP("needs root and setpriv to open as nobody");

    // For missing no branch runs, so the device is a path in the folder that was never made.
    QString device = m_dir->filePath(what);
    qint64 holder = 0;
    if (what == QLatin1String("dangling")) {
        // A link to a name that does not exist, like a by-id link left after unplugging.
        QVERIFY(QFile::link(m_dir->filePath("unplugged"), device));
    } else if (what == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(device));
    } else if (what == QLatin1String("file")) {
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (what == QLatin1String("null")) {
        device = QStringLiteral("/dev/null");
    } else if (what == QLatin1String("dialout") || what == QLatin1String("rootonly")) {
        device = m_alias;
        const group* dialout = ::getgrnam("dialout");
        // Only the dialout row needs the group; rootonly uses group 0 and never reads dialout.
        if (what == QLatin1String("dialout") && !dialout)
            QSKIP("this system has no dialout group");
        const QByteArray pty = QFile::encodeName(ptyPath());
        // Ownership and mode are set on the pty node itself while the probe opens the alias, so
        // access is decided by the node reached through both links.
        QVERIFY(::chown(pty.constData(), 0, what == QLatin1String("dialout") ? dialout->gr_gid : 0) == 0);
        QVERIFY(::chmod(pty.constData(), 0660) == 0);
    } else if (what == QLatin1String("busy")) {
        device = m_alias;
        // The holder takes the near link and the probe the alias, so busy must be found across
        // names.
        holder = hold(m_near);
        QVERIFY(holder > 0);
    }

    const ProbeResult result = probe(device, unprivileged);
    QStringList expected;
    // arg fills the lowest-numbered marker first, so line.arg(device).arg(holder) puts the device
    // in %1 and the pid in %2.
    for (const QString& line : lines)
        expected << (line.contains(QLatin1String("%2")) ? line.arg(device).arg(holder)
                     : line.contains(QLatin1String("%1")) ? line.arg(device)
                                                           : line);
    QCOMPARE(result.lines, expected);
    QCOMPARE(result.exitCode, 1);
}

QTEST_GUILESS_MAIN(PortAccessTest)
#include "tst_portaccess.moc"
