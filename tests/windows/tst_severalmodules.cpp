// The main window with several modules on one line, against velt-sim serving modules 1, 2 and 3 on
// one pseudo-terminal (and nobody at address 4): the module list follows the sampler, a selected
// module fills the window at once with nothing left of the one before, its commands go to it, each
// module keeps its own trend record and recording file, and the list edited while stopped is what
// the next start samples.
#include "link/qtserialbackend.h"
#include "link/registers.h"
#include "link/serialport.h"
#include "monitor/dailyfiles.h"
#include "monitor/history.h"
#include "monitor/sampler.h"
#include "monitor/sharedstate.h"
#include "tests/e2e/simprocess.h"
#include "tests/support/testline.h"
#include "windows/alarmlogwindow.h"
#include "windows/alarmview.h"
#include "windows/dialogbuilder.h"
#include "windows/modulelist.h"
#include "monitor/session.h"
#include "windows/veltdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::windows;

namespace {

// Timeout in milliseconds for every QTRY wait below; a wait ends as soon as its condition holds,
// so the large value only costs time when a check is going to fail.
constexpr int kLong = 30000; // generous: the machine may be busy

// Looks a control up by its numeric id in the window and returns its displayed text; every helper
// here reaches widgets by these ids rather than by pointer.
QString text(const QWidget* window, int id) { return windows::controlText(windows::control(window, id)); }
// Sends a real left mouse click to the button with that id, so the window's own click handling
// runs just as it would for a user.
void click(const QWidget* window, int id) { QTest::mouseClick(windows::control<QPushButton>(window, id), Qt::LeftButton); }

// Every cell of the temperature (1008) and analog (1054) lists.
QStringList listCells(const QWidget* window, int id)
{
    // Cells come out row by row with column 0 skipped, so with n value columns cell k belongs to
    // column k % n + 1; the blank check in the selection test relies on this order.
    const auto* list = windows::control<QTableWidget>(window, id);
    QStringList cells;
    for (int r = 0; r < list->rowCount(); ++r)
        for (int c = 1; c < list->columnCount(); ++c)
            cells << list->item(r, c)->text();
    return cells;
}

// Relay 1 maps to check box 1001 and any other number to 1011, so only two relays can be told
// apart here.
bool relayOn(const QWidget* window, int relay) { return windows::control<QCheckBox>(window, relay == 1 ? 1001 : 1011)->isChecked(); }

// A file that cannot be opened gives an empty list, so a missing recording counts as zero rows;
// otherwise the first line is dropped and the rest are returned.
QStringList dataRows(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Only CRLF is taken as a line break, and SkipEmptyParts drops the empty piece after the final
    // CRLF.
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

} // namespace

// Each test gets a fresh simulator and main window from init() and loses both in cleanup(), so no
// sampling, recording or shared state carries over from one test to the next.
class SeveralModulesTest : public QObject {
    Q_OBJECT
    SimProcess* m_sim = nullptr;
    // Built in init() over the shared test line and deleted in cleanup() before that line is
    // closed.
    CVELTDlg* m_dlg = nullptr;

    // The module list window's model; rows are always looked up by address through rowOf, never by
    // position.
    ModuleListModel& rows() { return m_dlg->moduleListWindow()->model(); }
    // The QTRY macros call row() again on each retry, so every poll sees the current entry for
    // that address.
    const ModuleRow& row(uint8_t address) { return rows().row(rows().rowOf(address)); }
    // The same control both starts and stops sampling; start() and stop() check the sampling flag
    // and the button text after each click, so calling start() twice in a row fails instead of
    // silently stopping.
    void start()
    {
        click(m_dlg, 1004);
        QVERIFY(m_dlg->isSampling());
        QCOMPARE(text(m_dlg, 1004), QStringLiteral("停止"));
    }
    void stop()
    {
        click(m_dlg, 1004);
        QVERIFY(!m_dlg->isSampling());
        QCOMPARE(text(m_dlg, 1004), QStringLiteral("开始采样"));
        // No row goes on claiming its module answers.
        for (uint8_t address : rows().addresses())
            QVERIFY(rows().cellText(rows().rowOf(address), ModuleListModel::StateColumn) != QStringLiteral("正常"));
    }

private slots:
    // The simulator starts first, serving addresses 1, 2 and 3, so its device is known when port 1
    // is mapped to it; the window is built only after the line has its serial backend.
    void init()
    {
        m_sim = new SimProcess;
        // On failure QVERIFY2 returns from init with m_dlg still null and reports the simulator's
        // own error text.
        QVERIFY2(m_sim->start({QStringLiteral("--address"), QStringLiteral("1,2,3")}), qPrintable(m_sim->errorText()));
        // Reset both here and in cleanup, so each test begins and ends with shared state cleared.
        resetSharedState();
        velt::testing::testLine().setBackend(std::make_unique<QtSerialBackend>());
        setPortMapping(1, m_sim->device());
        // Port messages go to the test log through qWarning.
        setPortMessageHook([](const QString& message) { qWarning("%s", qPrintable(message)); });
        m_dlg = new CVELTDlg(velt::testing::testLine());
        // Any question asked on close is answered yes by this callback, so deleting the window in
        // cleanup does not wait on a person.
        m_dlg->setCloseQuestion([](const QString&) { return true; });
        // Address 4 is listed although the simulator serves only 1 to 3, so every test has one
        // module that never answers.
        m_dlg->setModuleAddresses({1, 2, 3, 4});
        m_dlg->show();
    }
    // Undoes init in reverse: the window goes before its line is closed and loses its backend, and
    // the simulator is deleted last.
    void cleanup()
    {
        delete m_dlg;
        m_dlg = nullptr;
        velt::testing::testLine().close();
        velt::testing::testLine().setBackend(nullptr);
        setPortMessageHook({});
        resetSharedState();
        delete m_sim;
        m_sim = nullptr;
    }

    // Checks the list, the sampler and each row against each other: answering modules get a model
    // name, a period and a last-answer time, while the silent one keeps its -1 markers.
    void listFollowsTheSampler()
    {
        QVERIFY(m_dlg->severalModules());
        QCOMPARE(rows().addresses(), (std::vector<uint8_t>{1, 2, 3, 4}));
        QCOMPARE(m_dlg->selectedModule(), uint8_t(1));
        QCOMPARE(text(m_dlg, 1065), QStringLiteral("模块列表"));
        start();
        // At start the sampler takes its addresses from the list, in list order, address 4
        // included.
        QCOMPARE(m_dlg->session().sampler().addresses(), (std::vector<uint8_t>{1, 2, 3, 4}));
        for (uint8_t a : {1, 2, 3}) {
            QTRY_COMPARE_WITH_TIMEOUT(row(a).state, ModuleLineState::Ok, kLong);
            QTRY_COMPARE_WITH_TIMEOUT(row(a).model, QStringLiteral("NTC16-A8"), kLong);
            // activeAlarms of -1 means unknown, the marker address 4 keeps and every row gets
            // after stop; 0 or more means the count is known.
            QTRY_VERIFY_WITH_TIMEOUT(row(a).periodMs > 0 && row(a).activeAlarms >= 0, kLong);
            QVERIFY(row(a).lastAnswerMs > 0);
        }
        // Offline is only reached after address 4 has had its turn and timed out, hence the timed
        // wait.
        QTRY_COMPARE_WITH_TIMEOUT(row(4).state, ModuleLineState::Offline, kLong);
        QCOMPARE(row(4).model, QString());
        QCOMPARE(row(4).activeAlarms, -1);
        QCOMPARE(row(4).lastAnswerMs, qint64(-1));
        // While sampling the list stays as it is.
        QVERIFY(!m_dlg->moduleListWindow()->findChild<QLineEdit*>(QStringLiteral("addModules"))->isEnabled());
        // Kept from before stop to show stop leaves the last answer time in place; >= allows for
        // an answer that arrives just before the click.
        const qint64 lastAnswer = row(1).lastAnswerMs;
        stop();
        QVERIFY(m_dlg->moduleListWindow()->findChild<QLineEdit*>(QStringLiteral("addModules"))->isEnabled());
        // Stopped: no period, no standing alarms claimed; when each last answered stays.
        for (uint8_t a : {1, 2, 3, 4}) {
            QCOMPARE(row(a).periodMs, 0);
            QCOMPARE(row(a).activeAlarms, -1);
        }
        QVERIFY(row(1).lastAnswerMs >= lastAnswer);
    }

    // The title counts every module's standing alarms as the alarm log does (module 4 is on
    // nobody's line: its no-answer is one of them); the rows are coloured like the channels; a
    // stop ends what stood and a restart raises it once.
    void titleAndLogCountEveryModuleOnceAcrossStopAndStart()
    {
        // The alarm log's model, whose open entries are compared with the session's standing count
        // in each run.
        AlarmLogModel* log = m_dlg->alarms().logWindow()->model();
        // The title prefix for n standing alarms: 3 gives "(3) " and 0 gives an empty string,
        // which every title starts with.
        const auto prefix = [&] {
            const int n = m_dlg->session().standingAlarms();
            return n > 0 ? QStringLiteral("(%1) ").arg(n) : QString();
        };
        // Background of the row's first cell; an invalid QColor means the row is not coloured.
        const auto colour = [&](uint8_t address) {
            return rows().data(rows().index(rows().rowOf(address), 0), Qt::BackgroundRole).value<QColor>();
        };
        // Two runs, so the second start has to raise again what the first stop ended, and the log
        // check after the loop covers both runs.
        for (int run = 0; run < 2; ++run) {
            start();
            QTRY_COMPARE_WITH_TIMEOUT(row(4).state, ModuleLineState::Offline, kLong);
            QTRY_VERIFY_WITH_TIMEOUT(row(1).state == ModuleLineState::Ok && row(2).state == ModuleLineState::Ok
                                         && row(3).state == ModuleLineState::Ok,
                                     kLong);
            // At least one alarm stands because address 4's no-answer counts; the log's open
            // entries and the title's count must both equal the session's figure.
            QTRY_VERIFY_WITH_TIMEOUT(m_dlg->session().standingAlarms() >= 1
                                         && int(log->openCount()) == m_dlg->session().standingAlarms()
                                         && m_dlg->windowTitle().startsWith(prefix()),
                                     kLong);
            QCOMPARE(colour(4), alarmColour(AlarmKind::SensorInvalid)); // offline: grey
            // Module 1's row is coloured exactly when its tracker knows its alarms and at least
            // one is active.
            QCOMPARE(colour(1).isValid(), m_dlg->session().module(1).tracker.known() && !m_dlg->session().module(1).tracker.active().empty());
            // The alarm line speaks of the module on screen and says which.
            const QString line = m_dlg->alarms().lineText();
            QVERIFY2(line.isEmpty() || line.startsWith(QStringLiteral("模块 1：")), qPrintable(line));
            stop();
            QCOMPARE(log->openCount(), std::size_t(0));
            QVERIFY(!m_dlg->windowTitle().startsWith(QLatin1Char('(')));
            // After stop even the offline row loses its grey.
            QVERIFY(!colour(4).isValid());
        }
        // Every alarm raised in the second run was ended by the first run's stop, never raised twice.
        std::map<std::pair<int, QString>, bool> open;
        // open maps each alarm to whether its latest row was a raise; a raise whose previous row
        // for the same alarm was also a raise fails the check.
        for (int r = 0; r < log->rowCount(); ++r) {
            // Channel and kind are joined into one string, so together with the address the pair
            // names one alarm of one module.
            const auto key = std::make_pair(log->cellText(r, AlarmLogModel::AddressColumn).toInt(),
                                            log->cellText(r, AlarmLogModel::ChannelColumn) + log->cellText(r, AlarmLogModel::KindColumn));
            // Only the 报警 event counts as a raise; any other event text counts as an end here.
            const bool raised = log->cellText(r, AlarmLogModel::EventColumn) == QStringLiteral("报警");
            QVERIFY2(!(raised && open[key]), qPrintable(log->rowText(r)));
            open[key] = raised;
        }
    }

    void selectingShowsThatModuleAtOnceWithNothingOfTheOneBefore()
    {
        start();
        // Waits until every temperature cell has a value and the first analog row has text in
        // column 3, so module 1's screen is fully filled before anything is compared.
        QTRY_VERIFY_WITH_TIMEOUT(!listCells(m_dlg, 1008).contains(QString::fromLatin1(kBlankValueText))
                                     && !windows::control<QTableWidget>(m_dlg, 1054)->item(0, 3)->text().isEmpty(),
                                 kLong);
        const QString legend1 = text(m_dlg, 1009);
        // legend1 is kept for the final comparison after returning to module 1.
        QVERIFY2(legend1.contains(QStringLiteral("25.0")), qPrintable(legend1));

        // Module 4 never answered: every value blank, no limits, no relay, the plain legend, its
        // own counters and, once it has been silent long enough, the no-answer line.
        m_dlg->selectModule(4);
        // Selecting through the window's API also moves the address combo box to the new module.
        QCOMPARE(windows::control<QComboBox>(m_dlg, 1003)->currentText(), QStringLiteral("4"));
        const QStringList blank = listCells(m_dlg, 1008);
        // Within each group of five values, offsets 0 and 3 must show the blank value text,
        // offsets 1 and 4 the blank mark text, and offset 2 may hold anything; cell 8, for
        // example, is offset 3 of the second row.
        for (int c = 0; c < blank.size(); ++c)
            QVERIFY2(blank[c] == QString::fromLatin1(c % 5 == 0 || c % 5 == 3 ? kBlankValueText : kBlankMarkText) || c % 5 == 2,
                     qPrintable(blank.join('|')));
        const auto* analog = windows::control<QTableWidget>(m_dlg, 1054);
        // All eight analog rows are checked, so nothing of module 1 survives the switch in any of
        // them.
        for (int r = 0; r < 8; ++r) {
            QCOMPARE(analog->item(r, 1)->text(), QString::fromLatin1(kBlankValueText));
            QCOMPARE(analog->item(r, 3)->text(), QString());
            QCOMPARE(analog->item(r, 4)->text(), QString());
        }
        QVERIFY(!relayOn(m_dlg, 1));
        // legendText with no value gives the plain legend that a module with nothing known shows.
        QCOMPARE(text(m_dlg, 1009), QString::fromStdString(legendText(std::nullopt)));
        // 收到:0 in the counter line is module 4's own zero count, not the one module 1 built up.
        QVERIFY2(text(m_dlg, 1006).contains(QStringLiteral("收到:0")), qPrintable(text(m_dlg, 1006)));
        // Compared with the dialog's own noAnswerText, so the wording lives in one place.
        QTRY_COMPARE_WITH_TIMEOUT(text(m_dlg, 1062), CVELTDlg::noAnswerText(), kLong);

        // Relay 1 of module 2 by the window's own button: only module 2 switches.
        m_dlg->selectModule(2);
        // Switching to an answering module clears the no-answer line at once, without waiting for
        // a sample.
        QCOMPARE(text(m_dlg, 1062), QString());
        QVERIFY(!listCells(m_dlg, 1008).contains(QString::fromLatin1(kBlankValueText)));
        click(m_dlg, 1046);
        // Polled, since the check box may only change after the line has carried the command to
        // module 2.
        QTRY_VERIFY_WITH_TIMEOUT(relayOn(m_dlg, 1), kLong);
        m_dlg->selectModule(1);
        // Module 1's relay stays off both straight after the switch and after a fresh answer from
        // module 1, so the command never reached address 1.
        QVERIFY(!relayOn(m_dlg, 1));
        QTRY_VERIFY_WITH_TIMEOUT(row(1).state == ModuleLineState::Ok, kLong);
        QVERIFY(!relayOn(m_dlg, 1));

        // Stopped, the values stand still: going away and back shows the same cells at once.
        stop();
        // Snapshots of module 1's screen while stopped; after a visit to module 2 the same cells
        // must come back unchanged.
        const QStringList temperatures1 = listCells(m_dlg, 1008);
        const QStringList analog1 = listCells(m_dlg, 1054);
        const QString status1 = text(m_dlg, 1062);
        QVERIFY2(status1.startsWith(QStringLiteral("已停止，显示的是")), qPrintable(status1));
        m_dlg->selectModule(2);
        QVERIFY(relayOn(m_dlg, 1));
        // Module 2 has to differ in at least one list, otherwise the round trip below would prove
        // nothing.
        QVERIFY(listCells(m_dlg, 1008) != temperatures1 || listCells(m_dlg, 1054) != analog1);
        m_dlg->selectModule(1);
        QCOMPARE(listCells(m_dlg, 1008), temperatures1);
        QCOMPARE(listCells(m_dlg, 1054), analog1);
        QCOMPARE(text(m_dlg, 1009), legend1);
        QCOMPARE(text(m_dlg, 1062), status1);
        QVERIFY(!relayOn(m_dlg, 1));
    }

    // startRecording with one path opens one file per listed module, named after the path with
    // -address before the extension; the plain path itself is never created.
    void everyModuleKeepsItsTrendAndItsFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bench.csv"));
        QVERIFY(m_dlg->startRecording(path));
        // Four files: the status line counts them.
        QVERIFY2(text(m_dlg, 1060).startsWith(QStringLiteral("正在记录 4 个文件：")), qPrintable(text(m_dlg, 1060)));
        // The close question names the files, checked here by module 3's.
        QVERIFY2(m_dlg->closeQuestionText().contains(dir.filePath(QStringLiteral("bench-3.csv"))), qPrintable(m_dlg->closeQuestionText()));
        start();
        // Modules 1 and 3 each reach four recent samples in their own trend record.
        QTRY_VERIFY_WITH_TIMEOUT(m_dlg->session().trendRecord(1)->history.recentCount() >= 4 && m_dlg->session().trendRecord(3)->history.recentCount() >= 4, kLong);
        QTRY_VERIFY_WITH_TIMEOUT(m_dlg->session().moduleRecorders().recorder(2)->rowsWritten() >= 3, kLong);
        stop();
        // Sampling stops before recording, so the row counts compared below no longer change.
        m_dlg->stopRecording();
        QVERIFY2(text(m_dlg, 1060).startsWith(QStringLiteral("已记录 4 个文件：")), qPrintable(text(m_dlg, 1060)));
        // An address not in the list has no trend record.
        QCOMPARE(m_dlg->session().trendRecord(9), nullptr);
        QVERIFY(m_dlg->session().trendRecord(1) != m_dlg->session().trendRecord(2));
        QVERIFY(!QFile::exists(path));
        for (uint8_t a : {1, 2, 3}) {
            const QStringList rowsOfA = dataRows(dir.filePath(QStringLiteral("bench-%1.csv").arg(a)));
            QVERIFY2(rowsOfA.size() >= 3, qPrintable(QString::number(a)));
            // Rows read back equal the recorder's own count once dataRows has dropped the first
            // line.
            QCOMPARE(qint64(rowsOfA.size()), m_dlg->session().moduleRecorders().recorder(a)->rowsWritten());
            // Each answering module also has its own alarm file beside its data file.
            QVERIFY(QFile::exists(dir.filePath(QStringLiteral("bench-%1.alarms.csv").arg(a))));
        }
    }

    void dailySplitGivesEveryModuleItsFileOfTheDay()
    {
        QTemporaryDir dir;
        // The chooser returns the temporary folder with true as its second member, which here
        // leads to recording by day, as the status text then shows.
        m_dlg->setRecordingChooser([&](const QString&) { return CVELTDlg::RecordingChoice{dir.path(), true}; });
        click(m_dlg, 1057);
        QCOMPARE(text(m_dlg, 1057), QStringLiteral("停止记录"));
        QVERIFY2(text(m_dlg, 1060).startsWith(QStringLiteral("正在按天记录到 %1").arg(QDir::toNativeSeparators(dir.path()))),
                 qPrintable(text(m_dlg, 1060)));
        QVERIFY2(m_dlg->closeQuestionText().contains(QDir::toNativeSeparators(dir.path())), qPrintable(m_dlg->closeQuestionText()));
        // Dates are taken before and after the run; if they differ the run crossed midnight and a
        // module's rows may be split over two files.
        const QDate before = QDate::currentDate();
        start();
        // Module 3 having a current file means the daily recorders have reached the last answering
        // module.
        QTRY_VERIFY_WITH_TIMEOUT(!m_dlg->session().dailyRecorders()->currentFile(3).isEmpty() && m_dlg->session().dailyRecorders()->rowsWritten() >= 9, kLong);
        stop();
        click(m_dlg, 1057); // Stop ends it
        const QDate after = QDate::currentDate();
        // Stopping the recording drops the daily recorders, so the session returns null.
        QVERIFY(!m_dlg->session().dailyRecorders());
        QCOMPARE(text(m_dlg, 1057), QStringLiteral("记录数据…"));
        QVERIFY2(text(m_dlg, 1060).startsWith(QStringLiteral("已按天记录到")), qPrintable(text(m_dlg, 1060)));
        // Each module its own file of the day (a run over midnight may have split one in two).
        qint64 total = 0;
        for (uint8_t a : {1, 2, 3, 4}) {
            QStringList rowsOfA;
            // Reads the start day's file and, only when the run crossed midnight, the end day's
            // too.
            for (const QDate day : {before, after}) {
                rowsOfA << dataRows(dir.filePath(daily::fileName(a, day)));
                if (before == after)
                    break;
            }
            // Module 4 never answers: its rows, if its turn came, are time-outs.
            QVERIFY2(a == 4 || rowsOfA.size() >= 2, qPrintable(QString::number(a)));
            // section(1, 1) is the second comma-separated field; for module 4 every row must read
            // timeout there.
            for (const QString& r : rowsOfA)
                QVERIFY2(a != 4 || r.section(QLatin1Char(','), 1, 1) == QLatin1String("timeout"), qPrintable(r));
            total += rowsOfA.size();
        }
        // The final status names the rows of all four modules together, so 7, 6, 6 and 3 rows
        // would give ：22 行.
        QVERIFY2(text(m_dlg, 1060).contains(QStringLiteral("：%1 行").arg(total)), qPrintable(text(m_dlg, 1060)));
        // Module 1's alarm file is looked for under either day's name.
        QVERIFY(QFile::exists(dir.filePath(Recorder::alarmFilePath(daily::fileName(1, before))))
                || QFile::exists(dir.filePath(Recorder::alarmFilePath(daily::fileName(1, after)))));
    }

    void addressesTypedWhileStoppedAreSampledAtTheNextStart()
    {
        auto* edit = m_dlg->moduleListWindow()->findChild<QLineEdit*>(QStringLiteral("addModules"));
        // 5-6 is a range; adding it appends 5 and 6 after the addresses already listed.
        edit->setText(QStringLiteral("5-6"));
        QTest::mouseClick(m_dlg->moduleListWindow()->findChild<QPushButton*>(QStringLiteral("addModulesButton")), Qt::LeftButton);
        QCOMPARE(rows().addresses(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
        // Adding an address creates its trend record at once, before any sampling.
        QVERIFY(m_dlg->session().trendRecord(6) != nullptr);
        start();
        // The next start samples the edited list, both new addresses included.
        QCOMPARE(m_dlg->session().sampler().addresses(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
        // Sampling still reaches an answering module with three silent addresses in the round.
        QTRY_COMPARE_WITH_TIMEOUT(row(2).state, ModuleLineState::Ok, kLong);
        stop();
    }
};

// QTEST_MAIN builds a QApplication main that runs every private slot, with init before and cleanup
// after each.
QTEST_MAIN(SeveralModulesTest)
#include "tst_severalmodules.moc"
