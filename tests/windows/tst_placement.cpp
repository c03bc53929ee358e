// Where a new window goes: beside the main window and never over its lists or off the screen's
// available area (a panel at the top or the side); a window too large for the screen keeps its
// title bar reachable. And the documents folder proposed for saved files exists.
#include "windows/documentsfolder.h"
#include "windows/placement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace velt::windows;

using Rects = std::vector<QRect>;
Q_DECLARE_METATYPE(Rects)

namespace {

// The main window on a 1600 x 1000 screen with a 30 px panel on top, and its two lists.
const QRect kScreen(0, 30, 1600, 970);
const QRect kMain(100, 100, 900, 560);
const QRect kTemperatures(250, 180, 740, 240);
const QRect kAnalog(250, 440, 740, 210);

} // namespace

class TestPlacement : public QObject {
    Q_OBJECT
private slots:
    void placesBesideTheMainWindow_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<Rects>("avoid");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const Rects lists{kTemperatures, kAnalog};
        QTest::newRow("room on the right") << kMain << lists << QSize(500, 300) << QSize(500, 300) << kScreen
                                           << QRect(1008, 100, 500, 300);
        QTest::newRow("right is taken by the module list: below")
            << kMain << Rects{kTemperatures, kAnalog, QRect(1008, 100, 500, 300)} << QSize(500, 300) << QSize(500, 300) << kScreen
            << QRect(100, 668, 500, 300);
        QTest::newRow("too wide for the right: below, inside the screen")
            << kMain << lists << QSize(820, 320) << QSize(820, 320) << kScreen << QRect(100, 668, 820, 320);
        QTest::newRow("main window at the right edge: left of it")
            << QRect(700, 100, 900, 560) << Rects{} << QSize(600, 900) << QSize(600, 900) << kScreen << QRect(92, 100, 600, 900);
        QTest::newRow("main window low on the screen: above, under the panel")
            << QRect(100, 600, 1400, 390) << Rects{} << QSize(1100, 500) << QSize(1100, 500) << kScreen << QRect(100, 92, 1100, 500);
        // The main window in the middle of the screen (where it first opens): the alarm log fits
        // nowhere at its size, so it is made narrower to fit right, or, when it cannot be that
        // narrow, lower to fit below.
        const QRect middle(363, 202, 854, 516);
        const Rects middleLists{QRect(560, 280, 645, 185), QRect(560, 480, 645, 170)};
        QTest::newRow("made narrower to fit right of the middle")
            << middle << middleLists << QSize(820, 420) << QSize(300, 150) << QRect(0, 0, 1600, 1000) << QRect(1225, 202, 375, 420);
        QTest::newRow("made lower to fit below the middle")
            << middle << middleLists << QSize(820, 420) << QSize(500, 150) << QRect(0, 0, 1600, 1000) << QRect(363, 726, 820, 274);
        QTest::newRow("made narrower to fit right")
            << QRect(0, 30, 1000, 700) << Rects{QRect(250, 110, 740, 240), QRect(250, 370, 740, 210)} << QSize(1100, 720)
            << QSize(400, 200) << kScreen << QRect(1008, 30, 592, 720);
        // No side has room even made smaller, and no place leaves the lists free: the one that
        // covers least of them.
        QTest::newRow("no side fits: least of the lists covered")
            << QRect(0, 30, 1000, 700) << Rects{QRect(250, 110, 740, 240), QRect(250, 370, 740, 210)} << QSize(1100, 720)
            << QSize(1100, 720) << kScreen << QRect(500, 280, 1100, 720);
        // A trend window (1100 x 720, at least 755 x 555) beside a main window in the middle of the
        // screen: no room anywhere, so at its smallest, where it covers least of the lists.
        QTest::newRow("no side fits: at its smallest, least covered")
            << middle << middleLists << QSize(1100, 720) << QSize(755, 555) << QRect(0, 0, 1600, 1000) << QRect(0, 445, 755, 555);
        QTest::newRow("no side fits: the lists left free, the buttons covered")
            << QRect(0, 30, 1000, 700) << Rects{QRect(250, 110, 740, 240), QRect(250, 370, 740, 210)} << QSize(1100, 380)
            << QSize(1100, 380) << kScreen << QRect(500, 620, 1100, 380);
        QTest::newRow("larger than the screen: as large as its available area")
            << kMain << lists << QSize(1700, 1100) << QSize(1700, 1100) << kScreen << kScreen;
    }

    void placesBesideTheMainWindow()
    {
        QFETCH(QRect, anchor);
        QFETCH(Rects, avoid);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        const QRect placed = placeWindow(anchor, avoid, size, minimum, available);
        QVERIFY(available.contains(placed));
        QCOMPARE(placed, expected);
    }

    // Whatever the sizes, a window that fits the screen lands on it and covers no list when
    // some corner leaves them free.
    void neverOffTheScreenNorOverTheLists()
    {
        const Rects lists{kTemperatures, kAnalog};
        for (int w = 200; w <= 1600; w += 175) {
            for (int h = 150; h <= 970; h += 205) {
                const QSize size(w, h);
                const QRect placed = placeWindow(kMain, lists, size, size, kScreen);
                QCOMPARE(placed.size(), size);
                QVERIFY(kScreen.contains(placed));
                bool someCornerFree = false;
                for (int y = kScreen.top(); y + h <= kScreen.bottom() + 1 && !someCornerFree; y += 16)
                    for (int x = kScreen.left(); x + w <= kScreen.right() + 1 && !someCornerFree; x += 16)
                        someCornerFree = !QRect(QPoint(x, y), size).intersects(kTemperatures) && !QRect(QPoint(x, y), size).intersects(kAnalog);
                if (someCornerFree)
                    QVERIFY2(!placed.intersects(kTemperatures) && !placed.intersects(kAnalog),
                             qPrintable(QStringLiteral("%1x%2 at %3,%4").arg(w).arg(h).arg(placed.x()).arg(placed.y())));
            }
        }
    }

    void documentsFolderExistsOrHome_data()
    {
        QTest::addColumn<QString>("userDirs"); // the line of user-dirs.dirs, empty: no file
        QTest::addColumn<QString>("expected"); // under HOME
        QTest::newRow("no user dirs: ~/Documents, made") << QString() << QStringLiteral("Documents");
        QTest::newRow("the desktop names another folder, made")
            << QStringLiteral("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"") << QStringLiteral("Dokumente");
        QTest::newRow("a folder that cannot be made: home")
            << QStringLiteral("XDG_DOCUMENTS_DIR=\"$HOME/plain-file/docs\"") << QString();
    }

    void documentsFolderExistsOrHome()
    {
        QFETCH(QString, userDirs);
        QFETCH(QString, expected);
        QTemporaryDir home;
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
        QFile plain(home.filePath(QStringLiteral("plain-file")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        if (!userDirs.isEmpty()) {
            QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config")));
            QFile dirs(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
            QVERIFY(dirs.open(QIODevice::WriteOnly));
            dirs.write(userDirs.toUtf8() + '\n');
        }
        const QString folder = documentsFolder();
        qputenv("HOME", savedHome);
        if (savedConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig);
        const QString wanted = expected.isEmpty() ? home.path() : home.filePath(expected);
        QCOMPARE(QFileInfo(folder).absoluteFilePath(), QFileInfo(wanted).absoluteFilePath());
        QVERIFY(QFileInfo(folder).isDir());
    }
};

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
