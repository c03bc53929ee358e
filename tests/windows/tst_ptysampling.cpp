// The real program logic (QSerialPort backend, real timer) over a socat pseudo-terminal pair,
// with a small scripted module on the far end.
#include "link/crc.h"
#include "tests/support/testline.h"
#include "windows/dialogbuilder.h"
#include "link/qtserialbackend.h"
#include "link/registers.h"
#include "link/serialport.h"
#include "monitor/sharedstate.h"
#include "windows/veltdlg.h"

#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;

namespace {

// Answers function 3 from a register map and echoes functions 5 and 6, as the module does.
class ScriptedModule : public QObject {
public:
    // Register address to value; any register not in the map reads back as 0 in a function 3
    // answer.
    std::map<uint16_t, uint16_t> registers;
    // Every 8-byte frame received, recorded before the address and CRC checks, so the test can
    // check the order of all frames the program sent.
    QList<QByteArray> requests;
    uint8_t address = 1;

    // Opens the module's end of the socat pair at 9600 baud. Returns false if the device cannot be
    // opened, and only then does it skip connecting readyRead.
    bool open(const QString& device)
    {
        m_port.setPortName(device);
        if (!m_port.open(QIODevice::ReadWrite))
            return false;
        m_port.setBaudRate(9600);
        connect(&m_port, &QSerialPort::readyRead, this, [this] { onReadyRead(); });
        return true;
    }

private:
    // Bytes arrive in arbitrary chunks, so they are buffered and cut into fixed 8-byte frames.
    // That works because every request the program sends (read, write coil, write register) is 8
    // bytes long. A partial frame waits in m_buffer for the rest.
    void onReadyRead()
    {
        m_buffer += m_port.readAll();
        while (m_buffer.size() >= 8) {
            const QByteArray frame = m_buffer.left(8);
            m_buffer.remove(0, 8);
            requests << frame;
            const auto* b = reinterpret_cast<const uint8_t*>(frame.constData());
            // The CRC covers the first six bytes and is checked low byte first. A frame with
            // another address or a bad CRC gets no answer, so the program sees a timeout.
            const uint16_t crc = modbusCrc16(b, 6);
            if (b[0] != address || b[6] != (crc & 0xFF) || b[7] != (crc >> 8))
                continue;
            if (b[1] == 3) {
                // Start and quantity are big-endian. For example, bytes 00 0A 00 03 give start 10
                // and quantity 3.
                const uint16_t start = uint16_t(b[2] << 8 | b[3]);
                const uint16_t quantity = uint16_t(b[4] << 8 | b[5]);
                QByteArray answer;
                // Answer layout: address, function, byte count, then each register high byte
                // first. With quantity 3 the count byte is 6 and the answer is 3 + 6 + 2 = 11
                // bytes.
                answer.append(char(address)).append(char(3)).append(char(quantity * 2));
                for (uint16_t r = start; r < start + quantity; ++r) {
                    const uint16_t v = registers.count(r) ? registers[r] : 0;
                    answer.append(char(v >> 8)).append(char(v & 0xFF));
                }
                // The CRC is computed over the whole answer so far and then appended low byte
                // first, the same order the check above expects.
                const uint16_t c = modbusCrc16(reinterpret_cast<const uint8_t*>(answer.constData()),
                                               uint16_t(answer.size()));
                answer.append(char(c & 0xFF)).append(char(c >> 8));
                m_port.write(answer);
            } else if (b[1] == 5 || b[1] == 6) {
                // Single coil and single register writes are answered by echoing the request
                // unchanged.
                m_port.write(frame);
            }
        }
    }

    QSerialPort m_port;
    QByteArray m_buffer;
};

// Builds an address-1 request with the program's own builder and returns its bytes, so a frame can
// be compared with ScriptedModule::requests.
template <typename Builder, typename A, typename B>
QByteArray frame(Builder build, A a, B b)
{
    RequestFrame f;
    build(f, 1, a, b);
    const auto bytes = f.request();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

class PtySamplingTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QProcess m_socat;

private slots:
    // Fails rather than skips without socat. The two raw ptys get links in the temporary dir.
    // echo=0 stops each end from reading back its own writes.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            QFAIL("socat is not installed (scripts/setup.sh installs it)");
        QVERIFY(m_dir.isValid());
        m_socat.start(QStringLiteral("socat"),
                      {QStringLiteral("pty,raw,echo=0,link=%1").arg(m_dir.filePath(QStringLiteral("velt"))),
                       QStringLiteral("pty,raw,echo=0,link=%1").arg(m_dir.filePath(QStringLiteral("module")))});
        QVERIFY(m_socat.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_dir.filePath(QStringLiteral("velt")))
                                     && QFile::exists(m_dir.filePath(QStringLiteral("module"))),
                                 10000);
    }

    // Drops the line's backend before stopping socat, and kills socat if it has not ended 5 s
    // after terminate.
    void cleanupTestCase()
    {
        velt::testing::testLine().setBackend(nullptr);
        if (m_socat.state() != QProcess::NotRunning) {
            m_socat.terminate();
            if (!m_socat.waitForFinished(5000))
                m_socat.kill();
        }
    }

    void liveValuesArriveInTheLists()
    {
        // Shared state and counters are reset, so the rx check below counts only this run's
        // answers.
        resetSharedState();
        velt::testing::testLine().counters().tx = velt::testing::testLine().counters().rx = velt::testing::testLine().counters().timeouts = 0;
        velt::testing::testLine().setBackend(std::make_unique<QtSerialBackend>());
        // COM1 is pointed at the program's pty, so Start with the default first list entry opens
        // it.
        setPortMapping(1, m_dir.filePath(QStringLiteral("velt")));

        ScriptedModule module;
        QVERIFY(module.open(m_dir.filePath(QStringLiteral("module"))));
        // Worked values: temperature 321 shows as "32.1 ", WarnTemperature 300 as "30.0 ℃" in the
        // legend, analog 12345 as "12.345", limits 20000 and 4000 as "20.000" and "4.000".
        // uint16_t(-1000) is 64536, written to both InvalidTemperature and temperature(16).
        module.registers[reg::TempAlarmMask] = 0x0001;
        module.registers[reg::WarnTemperature] = 300;
        module.registers[reg::InvalidTemperature] = uint16_t(-1000);
        module.registers[reg::analogUpper(1)] = 20000;
        module.registers[reg::analogLower(1)] = 4000;
        module.registers[reg::TempAlarmStatus] = 0x0001;
        module.registers[reg::RelayStatus] = 0x0002;
        module.registers[reg::temperature(1)] = 321;
        module.registers[reg::temperature(16)] = uint16_t(-1000);
        module.registers[reg::analogValue(2)] = 12345;

        CVELTDlg dlg(velt::testing::testLine());
        dlg.show();
        QTest::mouseClick(windows::control<QPushButton>(&dlg, 1004), Qt::LeftButton);
        QVERIFY(velt::testing::testLine().isOpen());

        auto* temps = windows::control<QTableWidget>(&dlg, 1008);
        auto* analog = windows::control<QTableWidget>(&dlg, 1054);
        // The long timeout covers the configuration and limit reads, which come before the first
        // live poll over a real serial timing path.
        QTRY_COMPARE_WITH_TIMEOUT(temps->item(0, 1)->text(), QStringLiteral("32.1 "), 15000);
        QCOMPARE(temps->item(0, 2)->text(), QStringLiteral(" *  H"));
        QCOMPARE(temps->item(7, 4)->text(), QStringLiteral("无效 "));
        QCOMPARE(analog->item(1, 1)->text(), QStringLiteral("12.345 "));
        QCOMPARE(analog->item(0, 3)->text(), QStringLiteral("20.000 "));
        QCOMPARE(analog->item(0, 4)->text(), QStringLiteral("4.000 "));
        QVERIFY(windows::control<QCheckBox>(&dlg, 1011)->isChecked());
        QCOMPARE(windows::controlText(windows::control(&dlg, 1009)),
                 QStringLiteral("温度刻度0.1℃     *代表报警使能     H代表超过30.0 ℃"));

        // A relay command goes out in place of a poll, and the module's new state shows later.
        QTest::mouseClick(windows::control<QPushButton>(&dlg, 1046), Qt::LeftButton);
        // The module only echoes the coil write. Changing RelayStatus afterwards shows that a
        // later live poll, not the echo, updates checkbox 1001.
        QTRY_VERIFY_WITH_TIMEOUT(module.requests.contains(frame(&buildWriteCoil, 80, true)), 5000);
        module.registers[reg::RelayStatus] = 0x0003;
        QTRY_VERIFY_WITH_TIMEOUT(windows::control<QCheckBox>(&dlg, 1001)->isChecked(), 5000);

        // Frames in order: configuration, limits, then live requests.
        QVERIFY(module.requests.size() >= 3);
        QCOMPARE(module.requests[0], frame(&buildReadRequest, kConfigBlock.start, kConfigBlock.quantity));
        QCOMPARE(module.requests[1], frame(&buildReadRequest, kAnalogLimitBlock.start, kAnalogLimitBlock.quantity));
        QCOMPARE(module.requests[2], frame(&buildReadRequest, kLiveBlock.start, kLiveBlock.quantity));
        QVERIFY(velt::testing::testLine().counters().rx >= 4);

        // Stop is honoured asynchronously, so the button text is polled until it returns to its
        // start label.
        QTest::mouseClick(windows::control<QPushButton>(&dlg, 1004), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(windows::control<QPushButton>(&dlg, 1004)->text(), QStringLiteral("开始采样"), 5000);
        QVERIFY(!velt::testing::testLine().isOpen());
    }
};

QTEST_MAIN(PtySamplingTest)
#include "tst_ptysampling.moc"
