// The traffic monitor over the network: against velt-sim's Modbus TCP side on the loopback the
// list and the detail show the bytes as they went on the network (MBAP header and PDU, no CRC),
// marked so, for the request and its answer; over RTU over TCP the RTU frames themselves. The
// window's decoding still reads the module's values from the frame.
#include "link/endpointbackend.h"
#include "link/line.h"
#include "link/mbap.h"
#include "link/portcatalog.h"
#include "link/registers.h"
#include "monitor/framedescribe.h"
#include "windows/trafficwindow.h"

#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QtTest>

#include <csignal>

using namespace velt;
using namespace velt::link;
using velt::windows::TrafficModel;
using velt::windows::TrafficWindow;

namespace {

constexpr int kLong = 20000; // generous: the machine may be busy

// velt-sim serving one endpoint; its ready line names the port it got.
class NetSim {
public:
    ~NetSim()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // The endpoint velt-sim listens on, empty when it did not start.
    QString start(const QString& listen)
    {
        m_process.setProgram(QString::fromLocal8Bit(qgetenv("VELT_SIM")));
        m_process.setArguments({QStringLiteral("--quiet"), QStringLiteral("--freeze"), QStringLiteral("--listen"), listen});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return {};
        static const QRegularExpression ready(QStringLiteral("LISTEN (\\S+)\\n"));
        const QDeadlineTimer deadline(kLong);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            m_output += QString::fromLocal8Bit(m_process.readAll());
            const QRegularExpressionMatch m = ready.match(m_output);
            if (m.hasMatch())
                return m.captured(1);
        }
        return {};
    }
    QString output() const { return m_output; }

private:
    QProcess m_process;
    QString m_output;
};

QString hexOf(const QByteArray& bytes) { return monitor::frameHex(bytes); }

// The configuration block read once through the Line's queue; the answer (none after kLong).
std::optional<LineAnswer> readConfiguration(Line& line)
{
    std::optional<LineAnswer> got;
    Exchange exchange = Exchange::readBlock(1, kConfigBlock);
    exchange.done = [&](const LineAnswer& a) { got = a; };
    line.submit(std::move(exchange));
    QTest::qWaitFor([&] { return got.has_value(); }, kLong);
    return got;
}

} // namespace

class TrafficNetworkTest : public QObject {
    Q_OBJECT
private slots:
    void init() { setListedDevices({}); }

    void modbusTcpFramesAreShownAsTheyWentOnTheNetwork()
    {
        NetSim sim;
        const QString endpoint = sim.start(QStringLiteral("tcp://127.0.0.1:0"));
        QVERIFY2(!endpoint.isEmpty(), qPrintable(sim.output()));
        setListedDevices({endpoint});
        setNetworkOpenWaits(true);

        TrafficWindow window;
        Line line;
        line.addFrameObserver([&](const FrameEvent& e) { window.addFrame(e); });
        QVERIFY(line.open(kComPortCount, 9600, 0));
        // No quiet time between frames on a connection that frames them itself.
        QCOMPARE(line.silenceMs(), 0.0);

        const std::optional<LineAnswer> got = readConfiguration(line);
        QVERIFY(got.has_value());
        QCOMPARE(got->verdict.tally, Tally::Received);
        QCOMPARE(got->verdict.outcome, ExchangeOutcome::Done);
        line.close();
        setNetworkOpenWaits(false);

        window.flushNow();
        TrafficModel* model = window.model();
        QCOMPARE(model->rowCount(), 2);
        const FrameEvent sent = model->frame(0);
        const FrameEvent received = model->frame(1);

        // The request on the network: transaction id, protocol 0, length 6, unit 1, then the PDU
        // (function 3, start, quantity); the RTU frame's CRC never went out.
        QCOMPARE(sent.networkBytes.size(), 12);
        QCOMPARE(sent.networkBytes.mid(2, 5), QByteArray::fromHex("0000000601"));
        QCOMPARE(sent.networkBytes.mid(7), sent.bytes.mid(1, 5));
        const uint16_t transaction = uint16_t(uint8_t(sent.networkBytes[0]) << 8 | uint8_t(sent.networkBytes[1]));
        // Its answer: the same transaction and unit, the PDU of the RTU frame the rest of velt reads.
        const MbapFrame frame = decodeMbap(std::span(reinterpret_cast<const uint8_t*>(received.networkBytes.constData()),
                                                     std::size_t(received.networkBytes.size())));
        QCOMPARE(frame.status, MbapStatus::Frame);
        QCOMPARE(frame.length, std::size_t(received.networkBytes.size()));
        QCOMPARE(frame.transactionId, transaction);
        QCOMPARE(int(frame.unitId), 1);
        QCOMPARE(received.networkBytes.mid(7), received.bytes.mid(1, received.bytes.size() - 3));

        // The list marks them as network bytes and shows them; the detail says so too.
        QCOMPARE(model->cellText(0, TrafficModel::BytesColumn), QStringLiteral("TCP: ") + hexOf(sent.networkBytes));
        QCOMPARE(model->cellText(1, TrafficModel::BytesColumn), QStringLiteral("TCP: ") + hexOf(received.networkBytes));
        QVERIFY(!model->cellText(1, TrafficModel::BytesColumn).contains(hexOf(received.bytes.right(2))));
        QCOMPARE(model->cellText(1, TrafficModel::AddressColumn), QStringLiteral("1"));
        QVERIFY(!model->cellText(1, TrafficModel::DecodedColumn).isEmpty());
        window.view()->selectRow(1);
        QTRY_VERIFY(window.detail()->toPlainText().contains(QStringLiteral("Modbus TCP")));
        QVERIFY(window.detail()->toPlainText().contains(monitor::frameHexBlock(received.networkBytes)));
    }

    void rtuOverTcpFramesAreTheRtuFramesThemselves()
    {
        NetSim sim;
        const QString endpoint = sim.start(QStringLiteral("rtu+tcp://127.0.0.1:0"));
        QVERIFY2(!endpoint.isEmpty(), qPrintable(sim.output()));
        setListedDevices({endpoint});
        setNetworkOpenWaits(true);

        TrafficWindow window;
        Line line;
        line.addFrameObserver([&](const FrameEvent& e) { window.addFrame(e); });
        QVERIFY(line.open(kComPortCount, 9600, 0));
        // The transparent server hands the frames to a serial line, which needs its quiet time.
        QVERIFY(line.silenceMs() > 3.0);

        const std::optional<LineAnswer> got = readConfiguration(line);
        QVERIFY(got.has_value());
        QCOMPARE(got->verdict.tally, Tally::Received);
        line.close();
        setNetworkOpenWaits(false);

        window.flushNow();
        TrafficModel* model = window.model();
        QCOMPARE(model->rowCount(), 2);
        for (int row = 0; row < 2; ++row) {
            QVERIFY(model->frame(row).networkBytes.isEmpty());
            QCOMPARE(model->cellText(row, TrafficModel::BytesColumn), hexOf(model->frame(row).bytes));
        }
    }
};

QTEST_MAIN(TrafficNetworkTest)
#include "tst_trafficnetwork.moc"
