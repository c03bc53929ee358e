// An adapter pulled and plugged back while velt talks to velt-sim through it: a socat pair
// whose far end velt-sim serves (--device), stopped and started again with the same link names,
// and a by-id-like link that comes and goes with it as udev's does. The main window samples on
// by itself and says so in its title; the settings window answers "未应答" meanwhile and its
// next command works once the adapter is back.
#include "windows/dialogbuilder.h"
#include "tests/support/testline.h"
#include "windows/linkstatus.h"
#include "link/qtserialbackend.h"
#include "link/registers.h"
#include "link/serialport.h"
#include "monitor/sharedstate.h"
#include "windows/setdlg.h"
#include "monitor/session.h"
#include "windows/veltdlg.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;

namespace {

constexpr int kLong = 15000; // generous: the machine may be busy

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString text(const QWidget* window, int id) { return windows::controlText(windows::control(window, id)); }
void click(const QWidget* window, int id) { QTest::mouseClick(windows::control<QPushButton>(window, id), Qt::LeftButton); }

// The traffic counters at one moment. Between two moments every request sent is answered or
// timed out, but for the one a tick may still wait for: an answer cut short when the adapter
// goes (or comes back) is dropped without a word and so is neither, which is why the checks
// compare counts between two moments inside one phase.
struct Counters {
    qint64 tx = velt::testing::testLine().counters().tx;
    qint64 rx = velt::testing::testLine().counters().rx;
    qint64 timeouts = velt::testing::testLine().counters().timeouts;
    qint64 unaccountedSince(const Counters& before) const
    {
        return (tx - before.tx) - (rx - before.rx) - (timeouts - before.timeouts);
    }
};

} // namespace

class HotPlugSamplingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void samplingResumesByItselfWhenTheAdapterComesBack();
    void settingsWindowSaysNoAnswerMeanwhileThenWorksAgain();

private:
    bool plug();
    void unplug();

    QTemporaryDir* m_dir = nullptr;
    QProcess* m_socat = nullptr;
    QProcess* m_sim = nullptr;
    QString m_byId;
};

void HotPlugSamplingTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        QSKIP("socat is not installed (scripts/setup.sh installs it)");
    QVERIFY(QFile::exists(QStringLiteral(VELT_SIM)));
}

void HotPlugSamplingTest::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_byId = m_dir->filePath(QStringLiteral("usb-Velt_Bench_Adapter_VB0001-if00-port0"));
    m_socat = new QProcess;
    m_sim = new QProcess;
    QVERIFY(plug());
    resetSharedState();
    velt::testing::testLine().setBackend(std::make_unique<QtSerialBackend>());
    setPortMapping(1, m_byId);
    velt::testing::testLine().counters().tx = velt::testing::testLine().counters().rx = velt::testing::testLine().counters().timeouts = 0;
}

void HotPlugSamplingTest::cleanup()
{
    velt::testing::testLine().close();
    velt::testing::testLine().setBackend(nullptr);
    resetSharedState();
    unplug();
    delete m_sim;
    m_sim = nullptr;
    delete m_socat;
    m_socat = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

bool HotPlugSamplingTest::plug()
{
    const QString near = m_dir->filePath(QStringLiteral("near"));
    const QString far = m_dir->filePath(QStringLiteral("far"));
    m_socat->start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"),
                                             QStringLiteral("pty,raw,echo=0,link=%1").arg(near),
                                             QStringLiteral("pty,raw,echo=0,link=%1").arg(far)});
    if (!m_socat->waitForStarted(5000))
        return false;
    QByteArray log;
    QDeadlineTimer deadline(kLong);
    while (!(log.contains("starting data transfer loop") && QFile::exists(near) && QFile::exists(far))) {
        if (deadline.hasExpired())
            return false;
        m_socat->waitForReadyRead(50);
        log += m_socat->readAllStandardError();
    }
    m_sim->start(QStringLiteral(VELT_SIM), {QStringLiteral("--device"), far, QStringLiteral("--quiet")});
    if (!m_sim->waitForStarted(5000))
        return false;
    QByteArray out;
    while (!out.contains("DEVICE ")) {
        if (deadline.hasExpired() || !m_sim->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
        out += m_sim->readAllStandardOutput();
    }
    // The stable link appears once the adapter is ready, as udev makes it.
    return QFile::link(near, m_byId);
}

void HotPlugSamplingTest::unplug()
{
    QFile::remove(m_byId);
    for (QProcess* p : {m_sim, m_socat}) {
        if (p && p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(2000);
        }
    }
}

// The title as the link state makes it: the count of standing alarms that the virtual module's
// warm channels put in front ("(9) ") is another view's part.
static QString linkTitle(const QWidget& window)
{
    static const QRegularExpression alarmCount(QStringLiteral("^\\(\\d+\\) "));
    return window.windowTitle().remove(alarmCount);
}

void HotPlugSamplingTest::samplingResumesByItselfWhenTheAdapterComesBack()
{
    CVELTDlg dlg(velt::testing::testLine());
    windows::LinkStatusTitle status(velt::testing::testLine(), &dlg);
    const QString title = dlg.windowTitle();
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    click(&dlg, 1004);
    QCOMPARE(text(&dlg, 1004), QStringLiteral("停止"));
    QTRY_VERIFY_WITH_TIMEOUT(velt::testing::testLine().counters().rx >= 3, kLong);

    unplug();
    QTRY_COMPARE_WITH_TIMEOUT(linkTitle(dlg), QStringLiteral("%1 — %2").arg(title, windows::LinkStatusTitle::lostText()), kLong);
    QCOMPARE(text(&dlg, 1004), QStringLiteral("停止")); // still sampling
    // The status line names the pulled adapter, not the module's address or wiring.
    QTRY_COMPARE_WITH_TIMEOUT(text(&dlg, 1062), windows::LinkStatusTitle::lostText(), kLong);
    const uint32_t rxWhileAway = velt::testing::testLine().counters().rx;
    const uint32_t timeoutsBefore = velt::testing::testLine().counters().timeouts;
    const Counters away;

    // Ticks count time-outs, and the process idles between them (an event loop of its own
    // here: the test's polling would be counted too).
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop idle;
    QTimer::singleShot(4000, &idle, &QEventLoop::quit);
    idle.exec();
    QVERIFY2(velt::testing::testLine().counters().timeouts >= timeoutsBefore + 3, qPrintable(QString::number(velt::testing::testLine().counters().timeouts - timeoutsBefore)));
    const double share = (cpuSeconds() - cpuBefore) / (static_cast<double>(wall.elapsed()) / 1000.0);
    qInfo("CPU while the adapter is away: %.2f %% of one core over %lld ms", 100.0 * share,
          static_cast<long long>(wall.elapsed()));
    QVERIFY2(share < 0.10, qPrintable(QStringLiteral("%1 % CPU while away").arg(100.0 * share)));
    QCOMPARE(velt::testing::testLine().counters().rx, rxWhileAway);
    QVERIFY(qAbs(Counters().unaccountedSince(away)) <= 1);
    QVERIFY(text(&dlg, 1006).contains(QString::number(velt::testing::testLine().counters().timeouts)));

    // Back under the same names: reopened by itself, answers count again, and the configuration
    // is read again (the device back may hold another module, or this one reset).
    QList<monitor::SampleKind> kindsBack;
    QObject::connect(&dlg.session(), &monitor::Session::sampled, &dlg,
                     [&](const monitor::Sample& sample) { kindsBack << sample.kind; });
    QVERIFY(plug());
    QTRY_COMPARE_WITH_TIMEOUT(linkTitle(dlg), QStringLiteral("%1 — %2").arg(title, windows::LinkStatusTitle::reconnectedText()),
                              kLong);
    QTRY_VERIFY_WITH_TIMEOUT(velt::testing::testLine().counters().rx >= rxWhileAway + 1, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(text(&dlg, 1062) != windows::LinkStatusTitle::lostText(), kLong);
    const Counters back;
    QTRY_VERIFY_WITH_TIMEOUT(velt::testing::testLine().counters().rx >= back.rx + 3, kLong);
    QVERIFY(qAbs(Counters().unaccountedSince(back)) <= 1);
    QTRY_VERIFY_WITH_TIMEOUT(kindsBack.contains(monitor::SampleKind::Config) && kindsBack.contains(monitor::SampleKind::Limits), kLong);
    // "Reconnected" goes away by itself.
    QTRY_COMPARE_WITH_TIMEOUT(linkTitle(dlg), title, windows::LinkStatusTitle::kReconnectedShownMs + kLong);

    // Stop still stops.
    click(&dlg, 1004);
    QTRY_COMPARE_WITH_TIMEOUT(text(&dlg, 1004), QStringLiteral("开始采样"), kLong);
    QVERIFY(!velt::testing::testLine().isOpen());
}

void HotPlugSamplingTest::settingsWindowSaysNoAnswerMeanwhileThenWorksAgain()
{
    QVERIFY(velt::testing::testLine().open(0, 9600, 0));
    velt::monitor::ModuleMirrors mirrors;
    SetDlg dlg(velt::testing::testLine(), mirrors);
    dlg.m_moduleAddress = 1;
    dlg.m_baudIndex = 3;
    dlg.m_parityIndex = 0;
    dlg.show();
    const auto summary = [&] { return text(&dlg, 1053); };
    QTRY_VERIFY_WITH_TIMEOUT(summary().endsWith(QStringLiteral("完成")), kLong);

    unplug();
    QSignalSpy states(&velt::testing::testLine().backend(), &PortBackend::linkStateChanged);
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 1, kLong);
    click(&dlg, 1004); // read the parameters again
    QTRY_VERIFY_WITH_TIMEOUT(summary().endsWith(QStringLiteral("未应答")), kLong);

    QVERIFY(plug());
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 2, kLong);
    QVERIFY(velt::testing::testLine().backend().devicePresent());
    click(&dlg, 1004);
    QTRY_VERIFY_WITH_TIMEOUT(summary().endsWith(QStringLiteral("完成")), kLong);
    dlg.reject();
    velt::testing::testLine().close();
}

QTEST_MAIN(HotPlugSamplingTest)
#include "tst_hotplugsampling.moc"
