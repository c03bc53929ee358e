// What velt puts off until its window has shown: run once, after the first paint, never before.
#include "app/veltapp.h"

#include <QEvent>
#include <QLabel>
#include <QtTest>

using namespace velt;

namespace {

// Counts the paints a widget has received.
class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void workWaitsForTheFirstPaintAndRunsOnce()
    {
        QLabel window(QStringLiteral("velt"));
        PaintCounter counter;
        window.installEventFilter(&counter);
        int runs = 0;
        int paintsSeen = -1;
        app::afterFirstPaint(&window, [&] {
            ++runs;
            paintsSeen = counter.paints;
        });
        // Not shown, not painted: nothing runs, however long the loop turns.
        QTest::qWait(200);
        QCOMPARE(runs, 0);

        window.show();
        QTRY_COMPARE(runs, 1);
        QVERIFY(paintsSeen >= 1);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.repaint();
        window.hide();
        window.show();
        QTest::qWait(100);
        QCOMPARE(runs, 1);
    }

    void workIsDroppedWithItsWindow()
    {
        int runs = 0;
        {
            QLabel window(QStringLiteral("velt"));
            app::afterFirstPaint(&window, [&] { ++runs; });
        }
        QTest::qWait(100);
        QCOMPARE(runs, 0);
    }
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
