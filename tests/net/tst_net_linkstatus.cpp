// The window title when the gateway goes away and comes back: a real Line on a Modbus TCP
// endpoint, velt-sim as the gateway, killed without a word and started again on its port.
#include "link/line.h"
#include "link/serialport.h"
#include "windows/linkstatus.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <csignal>

using namespace velt;

namespace {

constexpr int kLong = 20000; // generous: the machine may be busy

// velt-sim on the loopback; the ready line names the endpoint it listens on.
class NetSim {
public:
    ~NetSim() { stop(); }

    bool start(const QString& listen)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QString::fromLocal8Bit(qgetenv("VELT_SIM")), {QStringLiteral("--quiet"), QStringLiteral("--listen"), listen});
        if (!m_process.waitForStarted(kLong))
            return false;
        QString output;
        QElapsedTimer clock;
        clock.start();
        static const QRegularExpression ready(QStringLiteral("LISTEN (\\S+)"));
        while (clock.elapsed() < kLong && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            output += QString::fromLocal8Bit(m_process.readAll());
            if (const QRegularExpressionMatch m = ready.match(output); m.hasMatch()) {
                m_endpoint = m.captured(1);
                return true;
            }
        }
        return false;
    }
    // Gone without a word, as a gateway whose power is cut.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
            m_process.waitForFinished(kLong);
        }
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                kill();
        }
    }
    QString endpoint() const { return m_endpoint; }

private:
    QProcess m_process;
    QString m_endpoint;
};

} // namespace

class NetLinkStatusTest : public QObject {
    Q_OBJECT
private slots:
    void aSerialLineKeepsTheAdaptersWords()
    {
        link::Line line;
        QCOMPARE(windows::LinkStatusTitle::lostText(line), windows::LinkStatusTitle::lostText());
        QCOMPARE(windows::LinkStatusTitle::lostText(), QStringLiteral("串口设备已断开，等待重新连接…"));
        QCOMPARE(windows::LinkStatusTitle::reconnectedText(line), windows::LinkStatusTitle::reconnectedText());
    }

    void theTitleSaysTheGatewayIsLostAndBack()
    {
        NetSim sim;
        QVERIFY(sim.start(QStringLiteral("tcp://127.0.0.1:0")));
        const QString endpoint = sim.endpoint();
        QVERIFY(endpoint.startsWith(QLatin1String("tcp://")));

        link::setPortMapping(1, endpoint);
        link::Line line;
        QVERIFY(line.open(0, 9600, 0));
        QWidget window;
        window.setWindowTitle(QStringLiteral("velt"));
        windows::LinkStatusTitle status(line, &window);

        // Sampling as the window does: a read of the live block every 200 ms.
        QTimer tick;
        tick.setInterval(200);
        connect(&tick, &QTimer::timeout, &line, [&line] {
            if (!line.exchangeRunning() && line.queuedExchanges() == 0)
                line.submit(link::Exchange::readBlock(1, link::ReadBlock{29, 27}));
        });
        tick.start();
        QTRY_VERIFY_WITH_TIMEOUT(line.counters().rx >= 3, kLong);
        QCOMPARE(window.windowTitle(), QStringLiteral("velt"));

        sim.kill();
        const QString lost = QStringLiteral("velt — 与网关的连接已断开，等待重新连接…");
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), lost, kLong);
        QCOMPARE(windows::LinkStatusTitle::lostText(line), QStringLiteral("与网关的连接已断开，等待重新连接…"));
        // Sampling goes on meanwhile, counting time-outs, and the title stays.
        const uint32_t timeouts = line.counters().timeouts;
        QTRY_VERIFY_WITH_TIMEOUT(line.counters().timeouts >= timeouts + 2, kLong);
        QCOMPARE(window.windowTitle(), lost);

        // The gateway back on its port: reconnected by itself, answers count again.
        NetSim back;
        QVERIFY(back.start(endpoint));
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("velt — 已重新连接到网关"), kLong);
        const uint32_t rx = line.counters().rx;
        QTRY_VERIFY_WITH_TIMEOUT(line.counters().rx >= rx + 2, kLong);
        // "Reconnected" goes away by itself.
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("velt"), windows::LinkStatusTitle::kReconnectedShownMs + kLong);
        tick.stop();
        line.close();
    }
};

QTEST_MAIN(NetLinkStatusTest)
#include "tst_net_linkstatus.moc"
