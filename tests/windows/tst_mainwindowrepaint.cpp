// What the main window repaints while it samples: only the cells that changed, and a request's
// counters with its answer's values in one repaint. Against the scripted port, ticks driven by
// the test, the window shown on the offscreen platform (which paints as a screen would).
#include "link/lineoptions.h"
#include "link/registers.h"
#include "monitor/session.h"
#include "tests/support/fakeport.h"
#include "tests/support/testline.h"
#include "windows/dialogbuilder.h"
#include "windows/veltdlg.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <array>
#include <memory>
#include <vector>

using namespace velt;
using namespace velt::windows;
using velt::testing::FakePort;
using velt::testing::readAnswerFrame;

namespace {

constexpr uint8_t kAddress = 1;
constexpr int kTrafficId = 1006;
constexpr int kTempListId = 1008;
constexpr int kAnalogListId = 1054;

// The live block (registers 29..55): statuses, relays, 16 temperatures, 8 analog values.
QByteArray liveAnswer(const std::array<uint16_t, 16>& temps, uint16_t relays = 0)
{
    QList<uint16_t> r{0, 0, relays};
    for (uint16_t t : temps)
        r << t;
    for (int a = 0; a < 8; ++a)
        r << static_cast<uint16_t>(1000 + a);
    return readAnswerFrame(kAddress, r);
}

QByteArray configAnswer()
{
    return readAnswerFrame(kAddress, {0, 0, 0, 0xFFFF, 250, 0, 3, 0x0104, 96, static_cast<uint16_t>(-1000), 10, 3950});
}

QByteArray limitsAnswer()
{
    QList<uint16_t> r;
    for (int a = 1; a <= 8; ++a)
        r << 0 << static_cast<uint16_t>(1000 * a) << static_cast<uint16_t>(-100 * a);
    return readAnswerFrame(kAddress, r);
}

std::array<uint16_t, 16> temperatures(uint16_t base)
{
    std::array<uint16_t, 16> t{};
    for (int c = 0; c < 16; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<uint16_t>(base + c);
    return t;
}

// Gathers what a widget was asked to paint.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    QRegion region;
    void clear()
    {
        paints = 0;
        region = QRegion();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            region += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

} // namespace

class MainWindowRepaintTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CVELTDlg> m_dlg;
    FakePort* m_port = nullptr;

    template <typename T = QWidget>
    T* ctl(int id) const
    {
        return windows::control<T>(m_dlg.get(), id);
    }
    QString traffic() const { return windows::controlText(ctl(kTrafficId)); }
    QString temp(int row, int column) const { return ctl<QTableWidget>(kTempListId)->item(row, column)->text(); }
    QString counters(uint32_t tx, uint32_t rx) const { return QString::fromStdString(link::trafficText(tx, rx, 0)); }

    // Everything posted (the repaints among it) is handled before the test looks.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // A tick whose read takes `answer` (the tick reads when nothing came before it).
    void tickWith(const QByteArray& answer)
    {
        m_port->queueAnswer(answer);
        m_dlg->OnTimer(kSamplingTimerId);
        QTRY_VERIFY(!m_dlg->tickWaiting());
        settle();
    }

    // The answer comes between two ticks, as a module's does: the port tells that input arrived
    // and the window shows it before the next tick.
    void answerBeforeTick(const QByteArray& answer)
    {
        const uint32_t rx = velt::testing::testLine().counters().rx;
        m_port->queueAnswer(answer);
        emit m_port->inputArrived();
        QTRY_VERIFY_WITH_TIMEOUT(velt::testing::testLine().counters().rx == rx + 1, 5000);
        settle();
    }

    void startAt(int baudPosition)
    {
        ctl<QComboBox>(1002)->setCurrentIndex(baudPosition);
        QTest::mouseClick(ctl<QPushButton>(1004), Qt::LeftButton);
        tickWith(configAnswer());
        tickWith(limitsAnswer());
        tickWith(liveAnswer(temperatures(200)));
        QCOMPARE(temp(0, 1), QStringLiteral("20.0 "));
    }

private slots:
    void init()
    {
        velt::testing::testLine().counters() = {};
        auto port = std::make_unique<FakePort>();
        m_port = port.get();
        velt::testing::testLine().setBackend(std::move(port));
        m_dlg = std::make_unique<CVELTDlg>(velt::testing::testLine());
        m_dlg->setManualTicks(true);
        m_dlg->setCloseQuestion([](const QString&) { return true; });
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    }

    void cleanup()
    {
        m_dlg.reset();
        velt::testing::testLine().setBackend(nullptr);
    }

    // Only the cells whose text changed are repainted; an answer that changes nothing repaints
    // neither list.
    void onlyChangedCellsAreRepainted_data()
    {
        QTest::addColumn<int>("channel"); // 0: no channel changes
        QTest::newRow("nothing changes") << 0;
        QTest::newRow("channel 3 changes") << 3;
        QTest::newRow("channel 12 changes") << 12;
    }

    void onlyChangedCellsAreRepainted()
    {
        QFETCH(int, channel);
        startAt(3); // 9600
        auto* temps = ctl<QTableWidget>(kTempListId);
        auto* analog = ctl<QTableWidget>(kAnalogListId);
        PaintLog tempPaints(temps->viewport());
        PaintLog analogPaints(analog->viewport());

        std::array<uint16_t, 16> next = temperatures(200);
        if (channel > 0)
            next[static_cast<std::size_t>(channel - 1)] += 5;
        tickWith(liveAnswer(next));

        QCOMPARE(analogPaints.paints, 0);
        if (channel == 0) {
            QCOMPARE(tempPaints.paints, 0);
            return;
        }
        const int row = (channel - 1) % 8;
        const int column = channel <= 8 ? 1 : 4;
        QCOMPARE(temp(row, column), QString::fromStdString(link::formatTemperature(static_cast<int16_t>(next[std::size_t(channel - 1)]))));
        QVERIFY(tempPaints.paints >= 1);
        const QRect changed = temps->visualItemRect(temps->item(row, column));
        QVERIFY2((tempPaints.region - QRegion(changed)).isEmpty(), "cells that did not change were repainted");
    }

    // A request sent after its answer's values were shown waits for its own answer: the counters
    // and the values go on screen together, in one repaint.
    void countersShowWithTheAnswerInOneRepaint()
    {
        startAt(3); // 9600
        answerBeforeTick(liveAnswer(temperatures(210)));
        auto* box = ctl<QPlainTextEdit>(kTrafficId);
        PaintLog trafficPaints(box->viewport());
        const uint32_t tx = velt::testing::testLine().counters().tx;
        const uint32_t rx = velt::testing::testLine().counters().rx;
        const QString before = traffic();
        QCOMPARE(before, counters(tx, rx));

        m_dlg->OnTimer(kSamplingTimerId); // sends the next request
        QCOMPARE(velt::testing::testLine().counters().tx, tx + 1);
        QCOMPARE(traffic(), before); // waits for the answer

        answerBeforeTick(liveAnswer(temperatures(220)));
        QCOMPARE(temp(0, 1), QStringLiteral("22.0 "));
        QCOMPARE(traffic(), counters(tx + 1, rx + 1));
        QCOMPARE(trafficPaints.paints, 1);
    }

    // A module that falls silent still shows its sent count rise, when the answer was due; on a
    // slow line, where the answer takes longer than a person would wait, it shows at once.
    void sentCountShowsWithoutAnAnswer_data()
    {
        QTest::addColumn<int>("baudPosition");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("9600: when the answer was due") << 3 << false;
        QTest::newRow("4800: when the answer was due") << 2 << false;
        QTest::newRow("2400: at once") << 1 << true;
        QTest::newRow("1200: at once") << 0 << true;
    }

    void sentCountShowsWithoutAnAnswer()
    {
        QFETCH(int, baudPosition);
        QFETCH(bool, atOnce);
        startAt(baudPosition);
        answerBeforeTick(liveAnswer(temperatures(210)));
        const uint32_t tx = velt::testing::testLine().counters().tx;
        const uint32_t rx = velt::testing::testLine().counters().rx;

        QElapsedTimer clock;
        clock.start();
        m_dlg->OnTimer(kSamplingTimerId);
        if (atOnce) {
            QCOMPARE(traffic(), counters(tx + 1, rx));
            return;
        }
        QCOMPARE(traffic(), counters(tx, rx));
        // The answer at this rate would be in within its wire time and the module's turnaround.
        const double wireMs = link::wireTimeMs(8 + 80, link::baudRateOfPosition(baudPosition), false);
        QTRY_COMPARE_WITH_TIMEOUT(traffic(), counters(tx + 1, rx), 5000);
        QVERIFY2(clock.elapsed() >= static_cast<qint64>(wireMs), "shown before the answer could have come");
    }

    // Stopping shows the counters at once, a sent count still waiting for its answer included.
    void stopShowsTheWaitingSentCount()
    {
        startAt(3);
        answerBeforeTick(liveAnswer(temperatures(210)));
        const QString before = traffic();
        m_dlg->OnTimer(kSamplingTimerId); // sends; its count waits for the answer
        QCOMPARE(traffic(), before);
        QTest::mouseClick(ctl<QPushButton>(1004), Qt::LeftButton); // stop, honoured by the next tick
        m_dlg->OnTimer(kSamplingTimerId);
        QVERIFY(!m_dlg->isSampling());
        const link::TrafficCounters& c = velt::testing::testLine().counters();
        QCOMPARE(traffic(), QString::fromStdString(link::trafficText(c.tx, c.rx, c.timeouts)));
        QVERIFY(traffic() != before);
    }
};

QTEST_MAIN(MainWindowRepaintTest)
#include "tst_mainwindowrepaint.moc"
