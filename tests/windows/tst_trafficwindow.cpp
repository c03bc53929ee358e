// The traffic monitor fed frame by frame: the rows and their decoded lines, the bounded ring,
// gathering while closed or paused, clear, copy and save.
#include "tests/support/fakeport.h"
#include "monitor/framedescribe.h"
#include "windows/trafficwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QPaintEvent>
#include <QScreen>
#include <QtTest>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::windows;
using namespace velt::testing;

namespace {

// Base time in milliseconds since the epoch for every frame; tests add small offsets so each row's
// time tells its frame apart.
constexpr qint64 kStart = 1'750'000'000'000;

// Only time and bytes are set; the tests expect such a frame, with its direction left at the
// default, to show as sent (发送).
FrameEvent sent(qint64 timeMs, const QByteArray& bytes)
{
    FrameEvent f;
    f.timeMs = timeMs;
    f.bytes = bytes;
    return f;
}

// Fills the fields the window reads for an answer: the request's address and start register for
// decoding, the verdict, the latency and the exception code, which defaults to -1 when there is
// none.
FrameEvent received(qint64 timeMs, const QByteArray& bytes, AnswerStatus verdict, int latencyMs, int code = -1,
                    int requestStart = 29)
{
    FrameEvent f;
    f.requestAddress = 1;
    // A start of 29 lets the window label the answer's registers 29 onward, as in 应答 29..55.
    f.requestStart = requestStart;
    f.timeMs = timeMs;
    f.direction = FrameDirection::Received;
    f.bytes = bytes;
    f.verdict = verdict;
    f.latencyMs = latencyMs;
    f.exceptionCode = code;
    return f;
}

// 27 registers holding 230 to 256, so the decoded line runs from 29=0x00E6 (230) to 55=256.
QByteArray liveAnswer()
{
    QList<uint16_t> registers;
    for (int i = 0; i < 27; ++i)
        registers << uint16_t(230 + i);
    return readAnswerFrame(1, registers);
}

// Frame i carries its number in its time, so rows can be told apart.
FrameEvent numbered(int i) { return sent(kStart + i, readRequestFrame(1, 29, 27)); }

// Time of day with milliseconds in the local zone, the form the list's time column uses.
QString timeText(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz")); }

} // namespace

// Every test builds its own TrafficWindow, so no rows, queue or pause state pass between tests.
class TestTrafficWindow : public QObject {
    Q_OBJECT
private slots:
    void framesAppearTogetherWithTheirDecodedLines();
    void failedAnswersSayWhatWentWrong();
    void keepsOnlyTheLastFrames_data();
    void keepsOnlyTheLastFrames();
    void closedWindowOnlyQueues();
    void pauseHoldsTheListAndResumeCatchesUp();
    void clearEmptiesListAndQueue();
    void copyTakesTheSelectionOrEverything();
    void saveWritesEveryRowUnderAHeading();
    void followsNewFramesUnlessScrolledBack();
    void selectedFrameStaysInViewWhileFramesCome_data();
    void selectedFrameStaysInViewWhileFramesCome();
    void everyControlHasAnAccessibleName();
    void selectedFrameShowsWholeBelowTheList();
    void pausedListHoldsStillWhileTheLogMovesOn();
    void closedWindowOverASharedLogAddsNothing();
    void updatesPaintOnlyTheNewRowsAndShowTheSameAsARepaint_data();
    void updatesPaintOnlyTheNewRowsAndShowTheSameAsARepaint();
};

void TestTrafficWindow::framesAppearTogetherWithTheirDecodedLines()
{
    TrafficWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.addFrame(sent(kStart, readRequestFrame(1, 29, 27)));
    w.addFrame(received(kStart + 63, liveAnswer(), AnswerStatus::Ok, 63));
    w.addFrame(sent(kStart + 300, writeCoilFrame(1, 81, false)));
    w.addFrame(received(kStart + 315, coilEchoFrame(1, 81, false), AnswerStatus::Ok, 15));
    QCOMPARE(w.model()->rowCount(), 0); // gathered, not yet shown
    // QTRY waits for the window's own update to move the gathered frames in, without flushNow.
    QTRY_COMPARE(w.model()->rowCount(), 4);

    const TrafficModel* m = w.model();
    QCOMPARE(m->cellText(0, TrafficModel::TimeColumn), timeText(kStart));
    QCOMPARE(m->cellText(0, TrafficModel::DirectionColumn), QStringLiteral("发送"));
    QCOMPARE(m->cellText(0, TrafficModel::AddressColumn), QStringLiteral("1"));
    // A read of 27 registers from 29 ends at 29 + 27 - 1 = 55, hence 29..55 (27).
    QCOMPARE(m->cellText(0, TrafficModel::DecodedColumn), QStringLiteral("读 29..55 (27)"));
    QCOMPARE(m->cellText(0, TrafficModel::LatencyColumn), QString());
    QCOMPARE(m->cellText(0, TrafficModel::BytesColumn), QStringLiteral("01 03 00 1D 00 1B 95 C7"));
    QCOMPARE(m->cellText(1, TrafficModel::DirectionColumn), QStringLiteral("接收"));
    QVERIFY(m->cellText(1, TrafficModel::DecodedColumn).startsWith(QStringLiteral("应答 29..55: 29=0x00E6 (A2 H A3 H A6 H A7 H A8 H) 30=0x00E7 (T1 T2 T3 T6 T7 T8) 31=0x00E8 32=233 ")));
    QVERIFY(m->cellText(1, TrafficModel::DecodedColumn).endsWith(QStringLiteral(" 55=256")));
    QCOMPARE(m->cellText(1, TrafficModel::LatencyColumn), QStringLiteral("63 ms"));
    QVERIFY(m->cellText(1, TrafficModel::BytesColumn).startsWith(QStringLiteral("01 03 36 00 E6 00 E7")));
    QCOMPARE(m->cellText(2, TrafficModel::DecodedColumn), QStringLiteral("写 线圈 81 = Off"));
    QCOMPARE(m->cellText(3, TrafficModel::DecodedColumn), QStringLiteral("回显 写 线圈 81 = Off"));
    // What the view shows is the model's text.
    QCOMPARE(w.view()->model()->index(1, TrafficModel::DecodedColumn).data().toString(),
             m->cellText(1, TrafficModel::DecodedColumn));
    QCOMPARE(m->headerData(TrafficModel::BytesColumn, Qt::Horizontal).toString(), QStringLiteral("字节"));
}

void TestTrafficWindow::failedAnswersSayWhatWentWrong()
{
    TrafficWindow w;
    w.show();
    QByteArray corrupted = liveAnswer();
    // Flips one bit in byte 5, so the frame keeps its length but no longer matches its CRC.
    corrupted[5] = char(corrupted[5] ^ 0x10);
    // A timeout carries no bytes and latency -1, and both its bytes and latency cells come out
    // empty.
    w.addFrame(received(kStart, QByteArray(), AnswerStatus::Timeout, -1));
    w.addFrame(received(kStart + 1, corrupted, AnswerStatus::BadCrc, 61));
    // Function 0x06 with exception code 2: the answer's function byte is 0x06 | 0x80 = 0x86, as
    // the bytes 01 86 02 show.
    w.addFrame(received(kStart + 2, exceptionFrame(1, 0x06, 2), AnswerStatus::Exception, 9, 2));
    w.flushNow();
    const TrafficModel* m = w.model();
    QCOMPARE(m->cellText(0, TrafficModel::DecodedColumn), QStringLiteral("超时"));
    QCOMPARE(m->cellText(0, TrafficModel::BytesColumn), QString());
    QCOMPARE(m->cellText(0, TrafficModel::LatencyColumn), QString());
    QCOMPARE(m->cellText(0, TrafficModel::AddressColumn), QStringLiteral("1")); // the address that stayed silent
    QCOMPARE(m->cellText(1, TrafficModel::DecodedColumn), QStringLiteral("CRC 错误"));
    QCOMPARE(m->cellText(2, TrafficModel::DecodedColumn), QStringLiteral("异常 02"));
    QCOMPARE(m->cellText(2, TrafficModel::BytesColumn), QStringLiteral("01 86 02 C3 A1"));
    // Failures stand out in the list; a good answer does not.
    QVERIFY(m->index(1, TrafficModel::DecodedColumn).data(Qt::ForegroundRole).isValid());
    w.addFrame(received(kStart + 3, liveAnswer(), AnswerStatus::Ok, 60));
    w.flushNow();
    // The good answer lands at row 3, after the three failures.
    QVERIFY(!m->index(3, TrafficModel::DecodedColumn).data(Qt::ForegroundRole).isValid());
}

// Batches of 7 flush many times while the ring fills; one batch of 250 hands the window more
// frames at once than the 100 it keeps.
void TestTrafficWindow::keepsOnlyTheLastFrames_data()
{
    QTest::addColumn<int>("batch");
    QTest::newRow("small batches") << 7;
    QTest::newRow("one batch larger than the ring") << 250;
}

void TestTrafficWindow::keepsOnlyTheLastFrames()
{
    QFETCH(int, batch);
    // No shared log and a capacity of 100 rows.
    TrafficWindow w(nullptr, 100);
    w.show();
    for (int i = 0; i < 250; ++i) {
        w.addFrame(numbered(i));
        // Flushes after each full batch; any leftover frames are flushed after the loop.
        if ((i + 1) % batch == 0)
            w.flushNow();
    }
    w.flushNow();
    QCOMPARE(w.model()->rowCount(), 100);
    // Of frames 0 to 249 the last 100 stay: 150 through 249.
    QCOMPARE(w.model()->frame(0).timeMs, kStart + 150);
    QCOMPARE(w.model()->frame(99).timeMs, kStart + 249);
    QCOMPARE(w.view()->model()->rowCount(), 100);
}

void TestTrafficWindow::closedWindowOnlyQueues()
{
    TrafficWindow w(nullptr, 100);
    for (int i = 0; i < 500; ++i)
        w.addFrame(numbered(i));
    // Pending events run, yet the hidden window's list stays empty.
    QCoreApplication::processEvents();
    QCOMPARE(w.model()->rowCount(), 0);
    QCOMPARE(w.queuedCount(), std::size_t(100)); // never more than the list keeps
    w.show();
    QTRY_COMPARE(w.model()->rowCount(), 100);
    // Of 500 queued frames only 400 to 499 remain when the window is shown.
    QCOMPARE(w.model()->frame(0).timeMs, kStart + 400);
    QCOMPARE(w.queuedCount(), std::size_t(0));
}

void TestTrafficWindow::pauseHoldsTheListAndResumeCatchesUp()
{
    TrafficWindow w;
    w.show();
    w.addFrame(numbered(0));
    w.flushNow();
    auto* pause = w.findChild<QPushButton*>(QStringLiteral("pause"));
    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(w.isPaused());
    QCOMPARE(pause->text(), QStringLiteral("继续"));
    for (int i = 1; i < 6; ++i)
        w.addFrame(numbered(i));
    QCOMPARE(w.model()->rowCount(), 1);
    // The five frames after the pause wait in the queue while the list keeps its one row.
    QCOMPARE(w.queuedCount(), std::size_t(5));
    // The count says what came meanwhile, at the next update.
    auto* count = w.findChild<QLabel*>(QStringLiteral("count"));
    QTRY_VERIFY2(count->text().contains(QStringLiteral("暂停中又收到 5 帧")), qPrintable(count->text()));
    QCOMPARE(w.model()->rowCount(), 1);
    QTest::mouseClick(pause, Qt::LeftButton);
    QCOMPARE(pause->text(), QStringLiteral("暂停"));
    // Resuming moves the queued frames in at once, with no flush.
    QCOMPARE(w.model()->rowCount(), 6);
    QCOMPARE(w.model()->frame(5).timeMs, kStart + 5);
}

void TestTrafficWindow::clearEmptiesListAndQueue()
{
    TrafficWindow w;
    w.show();
    for (int i = 0; i < 10; ++i)
        w.addFrame(numbered(i));
    w.flushNow();
    // Frame 10 is still queued when clear is clicked, so clear must empty the queue as well: only
    // frame 11 appears afterwards.
    w.addFrame(numbered(10));
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("clear")), Qt::LeftButton);
    QCOMPARE(w.model()->rowCount(), 0);
    QCOMPARE(w.queuedCount(), std::size_t(0));
    w.addFrame(numbered(11));
    w.flushNow();
    QCOMPARE(w.model()->rowCount(), 1);
    QCOMPARE(w.model()->frame(0).timeMs, kStart + 11);
}

void TestTrafficWindow::copyTakesTheSelectionOrEverything()
{
    TrafficWindow w;
    w.show();
    w.addFrame(sent(kStart, readRequestFrame(1, 29, 27)));
    w.addFrame(received(kStart + 64, liveAnswer(), AnswerStatus::Ok, 64));
    w.addFrame(sent(kStart + 300, writeRegisterFrame(1, 99, 0x00FF)));
    w.flushNow();

    QStringList all = w.copyText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(all.size(), 3);
    // Fields are tab-separated in column order; the empty field between the decoded text and the
    // bytes is the sent frame's blank latency.
    QCOMPARE(all[0], timeText(kStart) + QStringLiteral("\t发送\t1\t读 29..55 (27)\t\t01 03 00 1D 00 1B 95 C7"));

    // Row 2 is selected before row 1, yet the copy lists them in row order, the answer first.
    w.view()->selectionModel()->select(w.model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.view()->selectionModel()->select(w.model()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QStringList selected = w.copyText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(selected.size(), 2);
    QVERIFY(selected[0].contains(QStringLiteral("\t1\t应答 29..55: 29=0x00E6 ")));
    QVERIFY(selected[0].contains(QStringLiteral(" 55=256\t64 ms\t01 03 36")));
    QVERIFY(selected[1].contains(QStringLiteral("\t写 99 = 0x00FF\t")));

    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("copy")), Qt::LeftButton);
    // The copy button puts exactly copyText on the clipboard.
    QCOMPARE(QApplication::clipboard()->text(), w.copyText());
}

void TestTrafficWindow::saveWritesEveryRowUnderAHeading()
{
    TrafficWindow w;
    w.show();
    w.addFrame(sent(kStart, readRequestFrame(1, 29, 27)));
    w.addFrame(received(kStart + 940, QByteArray(), AnswerStatus::Timeout, -1));
    w.flushNow();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("traffic.txt"));
    QVERIFY(w.saveText(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // The heading line carries the column names in the same order as the rows.
    QCOMPARE(lines[0], QStringLiteral("时间\t方向\t地址\t解读\t延迟\t字节"));
    QVERIFY(lines[1].endsWith(QStringLiteral("\t读 29..55 (27)\t\t01 03 00 1D 00 1B 95 C7")));
    // A file outlives the day: each time carries its date (the list shows the time alone).
    QCOMPARE(lines[2], QDateTime::fromMSecsSinceEpoch(kStart + 940).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                           + QStringLiteral("\t接收\t1\t超时\t\t"));
    QCOMPARE(w.model()->cellText(1, TrafficModel::TimeColumn), timeText(kStart + 940));
    // A folder that does not exist makes saveText return false.
    QVERIFY(!w.saveText(dir.filePath(QStringLiteral("no-such-folder/traffic.txt"))));
}

void TestTrafficWindow::followsNewFramesUnlessScrolledBack()
{
    TrafficWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 500; ++i)
        w.addFrame(numbered(i));
    w.flushNow();
    QScrollBar* bar = w.view()->verticalScrollBar();
    // 500 rows overflow the view, so there is a range to scroll.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    w.addFrame(numbered(500));
    w.flushNow();
    QCOMPARE(bar->value(), bar->maximum());
    // Scrolling to the top stops the following; the next flush leaves the bar where it was put.
    bar->setValue(0);
    w.addFrame(numbered(501));
    w.flushNow();
    QCOMPARE(bar->value(), 0);
}

// With capacity 300 and 300 frames already in, every later frame pushes the oldest row out, moving
// the selected row up by one per frame.
void TestTrafficWindow::selectedFrameStaysInViewWhileFramesCome_data()
{
    QTest::addColumn<int>("capacity");
    QTest::newRow("list still growing") << 10000;
    QTest::newRow("full ring: old frames leave at the top") << 300;
}

void TestTrafficWindow::selectedFrameStaysInViewWhileFramesCome()
{
    QFETCH(int, capacity);
    TrafficWindow w(nullptr, std::size_t(capacity));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 300; ++i)
        w.addFrame(numbered(i));
    w.flushNow();
    QScrollBar* bar = w.view()->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum()); // following the newest
    // A click on a frame near the foot, as a person picks one to read.
    const int row = w.model()->rowCount() - 3;
    const QRect cell = w.view()->visualRect(w.model()->index(row, 0));
    QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(w.model()->frame(w.view()->currentIndex().row()).timeMs, kStart + 297);
    const int clickedAt = w.view()->visualRect(w.view()->currentIndex()).top();
    const int rowHeight = w.view()->verticalHeader()->defaultSectionSize();
    int y = -1;
    // (In a full ring of 300 the frame itself leaves after 297 more: five batches of 40 stay short of that.)
    for (int batch = 0; batch < 5; ++batch) {
        // Batch b adds frames 300 + 40b to 339 + 40b, so five batches bring 200 more frames.
        for (int i = 0; i < 40; ++i)
            w.addFrame(numbered(300 + batch * 40 + i));
        w.flushNow();
        // The same frame, selected, at the same place on the screen.
        const QModelIndex current = w.view()->currentIndex();
        QVERIFY(current.isValid());
        QCOMPARE(w.model()->frame(current.row()).timeMs, kStart + 297);
        QVERIFY(w.view()->selectionModel()->isSelected(current));
        // At the foot the list showed its last row whole; from the first batch on it stands
        // still, row by row: the frame moves less than a row once, then not at all.
        const int top = w.view()->visualRect(current).top();
        // The first batch may move the row by less than one row height as the view leaves the
        // foot; y records where it settled and later batches must match it exactly.
        if (y < 0) {
            QVERIFY2(std::abs(top - clickedAt) < rowHeight, qPrintable(QStringLiteral("%1 -> %2").arg(clickedAt).arg(top)));
            y = top;
        }
        QCOMPARE(top, y);
    }
    // Selection cleared: the list follows the newest frames again.
    w.view()->clearSelection();
    // scrollToBottom after clearing puts the view at the foot before the next frame arrives.
    w.view()->scrollToBottom();
    w.addFrame(numbered(600));
    w.flushNow();
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(w.model()->frame(w.model()->rowCount() - 1).timeMs, kStart + 600);
}

void TestTrafficWindow::everyControlHasAnAccessibleName()
{
    TrafficWindow w;
    const auto buttons = w.findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    // Only direct children are counted, so buttons nested inside other widgets stay out of the
    // four.
    QCOMPARE(buttons.size(), 4);
    for (auto* b : buttons)
        QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->text()));
    QVERIFY(!w.view()->accessibleName().isEmpty());
    QVERIFY(!w.detail()->accessibleName().isEmpty());
}

void TestTrafficWindow::selectedFrameShowsWholeBelowTheList()
{
    TrafficWindow w;
    w.resize(700, 500); // narrower than the longest lines
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.addFrame(sent(kStart, readRequestFrame(1, 29, 27)));
    w.addFrame(received(kStart + 40, liveAnswer(), AnswerStatus::Ok, 31));
    QByteArray garbage; // longer than any answer the tool asks for
    for (int i = 0; i < 120; ++i)
        garbage.append(char(i));
    w.addFrame(received(kStart + 600, garbage, AnswerStatus::WrongAddress, 5));
    w.flushNow();
    // No row is selected yet, so the detail is empty.
    QVERIFY(w.detail()->toPlainText().isEmpty());

    // A click on the answer's row shows all of it: every value and every byte.
    const QRect answerRow = w.view()->visualRect(w.model()->index(1, TrafficModel::TimeColumn));
    QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, Qt::NoModifier, answerRow.center());
    const QString detail = w.detail()->toPlainText();
    QVERIFY2(detail.contains(w.model()->cellText(1, TrafficModel::DecodedColumn)), qPrintable(detail));
    QVERIFY(detail.contains(QStringLiteral(" 55=256")));
    QVERIFY(detail.contains(QStringLiteral("延迟 31 ms")));
    QVERIFY(detail.contains(QStringLiteral("地址 1")));
    // 59 bytes: address, function and byte count, 27 registers of two bytes and a two-byte CRC, 3
    // + 54 + 2.
    QVERIFY(detail.contains(QStringLiteral("59 字节")));
    QVERIFY(detail.contains(frameHexBlock(liveAnswer())));

    // The long frame too, past the list's inline room.
    const QRect longRow = w.view()->visualRect(w.model()->index(2, TrafficModel::TimeColumn));
    QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, Qt::NoModifier, longRow.center());
    QVERIFY(w.detail()->toPlainText().contains(frameHexBlock(garbage)));
    QVERIFY(w.detail()->toPlainText().contains(QStringLiteral("0070  70 71 72 73 74 75 76 77")));
    QCOMPARE(w.model()->frame(2).bytes, garbage);
    QVERIFY(w.detail()->isReadOnly());
}

void TestTrafficWindow::pausedListHoldsStillWhileTheLogMovesOn()
{
    // Capacity 10: the list holds 10 rows and the queue no more than 10.
    TrafficWindow w(nullptr, 10);
    w.show();
    for (int i = 0; i < 10; ++i)
        w.addFrame(numbered(i));
    w.flushNow();
    w.setPaused(true);
    for (int i = 10; i < 35; ++i) // the log turns over more than twice
        w.addFrame(numbered(i));
    w.flushNow();
    QCOMPARE(w.model()->rowCount(), 10);
    // Frames 10 to 34 arrive while paused; the list still shows 0 to 9.
    QCOMPARE(w.model()->frame(0).timeMs, kStart);
    QCOMPARE(w.model()->cellText(9, TrafficModel::TimeColumn), timeText(kStart + 9));
    QCOMPARE(w.queuedCount(), std::size_t(10)); // no more than the log holds
    w.setPaused(false);
    QCOMPARE(w.model()->rowCount(), 10);
    // After resuming only the last ten, 25 to 34, are shown.
    QCOMPARE(w.model()->frame(0).timeMs, kStart + 25);
    QCOMPARE(w.model()->cellText(9, TrafficModel::TimeColumn), timeText(kStart + 34));
    QCOMPARE(w.queuedCount(), std::size_t(0));
}

void TestTrafficWindow::closedWindowOverASharedLogAddsNothing()
{
    // The main window's log, fed while the monitor is closed: the frames go into its fixed ring
    // and nowhere else.
    FrameLog log(100);
    // Taken on the empty log; it must not grow while 1000 frames pass through.
    const std::size_t fixed = log.memoryBytes();
    TrafficWindow w(&log);
    for (int i = 0; i < 1000; ++i)
        w.addFrame(i % 2 ? numbered(i) : received(kStart + i, liveAnswer(), AnswerStatus::Ok, 30));
    QCoreApplication::processEvents();
    QCOMPARE(log.size(), std::size_t(100));
    QCOMPARE(log.memoryBytes(), fixed);
    QCOMPARE(w.model()->rowCount(), 0);
    QCOMPARE(w.queuedCount(), std::size_t(100));
    w.show();
    QTRY_COMPARE(w.model()->rowCount(), 100);
    QCOMPARE(w.model()->frame(99).timeMs, kStart + 999);
    QCOMPARE(w.model()->frame(0).bytes, liveAnswer());
    // Clearing the list clears the log it shows.
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("clear")), Qt::LeftButton);
    QCOMPARE(log.size(), std::size_t(0));
    QCOMPARE(w.model()->rowCount(), 0);
}

namespace {

// The area each paint of a widget covered.
class PaintSpy : public QObject {
public:
    // One rectangle per paint event seen by the filter.
    QList<QRect> rects;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the bounding box of each paint region is kept, so several small areas painted at
        // once count as one taller area.
        if (event->type() == QEvent::Paint)
            rects << static_cast<QPaintEvent*>(event)->region().boundingRect();
        // Passes the event on, so the viewport still paints.
        return QObject::eventFilter(watched, event);
    }
};

// What the window shows on the screen now (its backing store, not a fresh rendering).
QImage onScreen(QWidget& w)
{
    // Lets pending paints happen before the grab, so the grab shows the latest state.
    QCoreApplication::processEvents();
    return w.screen()->grabWindow(w.winId()).toImage();
}

} // namespace

void TestTrafficWindow::updatesPaintOnlyTheNewRowsAndShowTheSameAsARepaint_data()
{
    QTest::addColumn<int>("before"); // frames before the updates watched
    QTest::addColumn<int>("capacity");
    QTest::addColumn<bool>("onlyNewRows");
    // Where onlyNewRows is false, the painted-height check below is skipped and only the picture
    // comparison applies.
    QTest::newRow("list not yet full") << 3 << 100 << true;
    QTest::newRow("list grows past its window") << 60 << 100 << false;
    QTest::newRow("old frames leave at the top") << 300 << 100 << true;
    QTest::newRow("an odd number leave") << 301 << 100 << true;
}

void TestTrafficWindow::updatesPaintOnlyTheNewRowsAndShowTheSameAsARepaint()
{
    QFETCH(int, before);
    QFETCH(int, capacity);
    QFETCH(bool, onlyNewRows);
    TrafficWindow w(nullptr, std::size_t(capacity));
    w.resize(900, 500);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < before; ++i)
        w.addFrame(i % 2 ? numbered(i) : received(kStart + i, liveAnswer(), AnswerStatus::Ok, i % 90));
    w.flushNow();
    // Lets the first paints finish before the spy is installed, so they are not counted.
    QTest::qWait(50);
    QWidget* viewport = w.view()->viewport();
    PaintSpy spy;
    viewport->installEventFilter(&spy);
    const int rowHeight = w.view()->verticalHeader()->defaultSectionSize();
    for (int update = 0; update < 3; ++update) {
        // before advances with each frame, so after three updates it has grown by 9 and names the
        // next frame number.
        for (int i = 0; i < 3; ++i, ++before)
            w.addFrame(numbered(before));
        w.flushNow();
        QTest::qWait(20);
    }
    // Each update painted its three new rows, not the list (once the log is full, every update).
    QVERIFY(!spy.rects.isEmpty());
    for (const QRect& r : spy.rects)
        if (onlyNewRows)
            QVERIFY2(r.height() <= 3 * rowHeight + 2, qPrintable(QStringLiteral("painted %1 px high").arg(r.height())));
    // And what the list shows is what a repaint of everything shows.
    const QImage updated = onScreen(w);
    // repaint() paints the whole viewport at once; the grab after it must equal the picture built
    // up by the partial updates.
    viewport->repaint();
    QCOMPARE(onScreen(w), updated);
    // The newest row is frame before - 1, the last one added.
    QCOMPARE(w.model()->frame(w.model()->rowCount() - 1).timeMs, kStart + before - 1);
}

// QTEST_MAIN builds a QApplication main that runs every private slot, each data-driven test once
// per data row.
QTEST_MAIN(TestTrafficWindow)
#include "tst_trafficwindow.moc"
