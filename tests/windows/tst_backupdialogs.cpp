// The backup, restore and clone dialogs on the scripted fake port, driven through their widgets.
#include "windows/backupdialogs.h"
#include "tests/support/testline.h"
#include "tests/params/paramsfixture.h"
#include "windows/setdlg.h"
#include "i18n/language.h"

#include <QApplication>
#include <QTimer>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::windows;
using namespace velt::params;
using namespace velt::testing;

namespace {

// Drives the backup, restore and clone dialogs and the settings window against a scripted fake
// port, finding widgets by object name and reading status labels and table cells back. Each test
// queues the module's answers on m_line.port in the order the dialog asks for them (a full read,
// an echo of the unlock, one echo per written register, a verifying read) and then checks the
// frames the dialog sent. init swaps the confirmation prompt for a hook that records the question
// and returns m_answer, and the file chooser for one that returns an empty path, so no test blocks
// on a modal box; cleanup removes both hooks and stops the line.
template <typename T>
T* child(QWidget* w, const char* name)
{
    return w->findChild<T*>(QLatin1String(name));
}

// Most assertions read this label; the dialogs report progress, errors and counts through it.
QString status(QWidget* w) { return child<QLabel>(w, "status")->text(); }

QString cell(QWidget* w, const char* table, int row, int column)
{
    const QTableWidgetItem* item = child<QTableWidget>(w, table)->item(row, column);
    // A missing item reads as an empty string, so an action column left unset compares equal to
    // QString().
    return item ? item->text() : QString();
}

// Finds a register's row by its decimal number in column 0, so the tests do not depend on row
// order; -1 when the register is not listed.
int rowOf(QWidget* w, uint16_t reg)
{
    auto* t = child<QTableWidget>(w, "diff");
    for (int i = 0; i < t->rowCount(); ++i)
        if (t->item(i, 0)->text() == QString::number(reg))
            return i;
    return -1;
}

bool grey(QWidget* w, int row)
{
    // True only for exactly Qt::gray in column 1, the look of rows the restore leaves alone, such
    // as NtcB, which is equal in file and module.
    return child<QTableWidget>(w, "diff")->item(row, 1)->foreground().color() == QColor(Qt::gray);
}

} // namespace

class TestBackupDialogs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void backupDialogSavesWhatItRead();
    void backupDialogSaysWhenTheModuleDoesNotAnswer();
    void restoreShowsTheDifferenceAndWritesOnlyAfterConfirming();
    void restoreCancelledBeforeTheFirstWriteWritesNothingMore();
    void badFilesShowAMessageAndWriteNothing_data();
    void badFilesShowAMessageAndWriteNothing();
    void cloneFillsTheTableAndWritesTheReport();
    void everyControlHasAnAccessibleName();
    void settingsWindowOpensTheDialogsAndStopsItsOwnExchange();
    void restoreMarksWhatTheModuleChangesAndShowsOnlyDifferences();
    void settingsWindowReadsTheModuleAgainAfterADialogWrote_data();
    void settingsWindowReadsTheModuleAgainAfterADialogWrote();
    void backupProposesAFolderThatExistsAndEnterSaves();
    void restoreLoadsTheFileOnEnter();
    void restoreCountsInEnglishPlurals();

private:
    QString writeBackupFile(const ParameterSet& s);

    paramstest::Line m_line;
    QTemporaryDir m_dir;
    // The module as the fake port reports it: factory values, with NtcK at 10.
    ParameterSet m_module;
    // The backup's contents; init makes it differ from m_module in exactly two registers, which is
    // why the restore statuses count 2.
    ParameterSet m_file;
    // Every question the confirmation hook was asked, in order; the clone test expects one
    // question for a whole batch.
    QStringList m_questions;
    // The hook's reply; tests set it to false to decline a restore.
    bool m_answer = true;
};

void TestBackupDialogs::init()
{
    m_line.start();
    m_module = paramstest::factoryModule();
    m_file = m_module;
    m_file.set(reg::NtcK, 20);
    m_file.set(reg::analogLower(3), 0);
    m_questions.clear();
    m_answer = true;
    // The hook captures this, so cleanup must clear it before the test object goes.
    setConfirmHook([this](QWidget*, const QString& text) {
        m_questions << text;
        return m_answer;
    });
    setFileChooserHook([](QWidget*, bool, const QString&) { return QString(); });
}

void TestBackupDialogs::cleanup()
{
    setConfirmHook({});
    setFileChooserHook({});
    m_line.stop();
}

QString TestBackupDialogs::writeBackupFile(const ParameterSet& s)
{
    const QString path = m_dir.filePath(QStringLiteral("file.json"));
    QString error;
    // A failed save only warns; the following load or compare then fails the test with its own
    // message.
    if (!saveBackup(path, makeBackup(s, Connection{}, QDateTime::currentDateTimeUtc()), &error))
        qWarning("%s", qPrintable(error));
    return path;
}

void TestBackupDialogs::backupDialogSavesWhatItRead()
{
    // Answers for address 2 only, matching the dialog's address; the dialog starts reading on its
    // own once shown, and save becomes enabled when that read has finished.
    paramstest::queueRead(m_line.port, 2, m_file);
    BackupDialog dlg(velt::testing::testLine(), 2, Connection{QStringLiteral("/dev/ttyUSB0"), 2, 19200, QStringLiteral("even")});
    dlg.show();
    auto* save = child<QPushButton>(&dlg, "save");
    QTRY_VERIFY(save->isEnabled());
    QVERIFY2(status(&dlg).contains(QStringLiteral("NTC16-1")), qPrintable(status(&dlg)));
    QVERIFY(child<QLineEdit>(&dlg, "path")->text().endsWith(QStringLiteral(".json")));
    const QString path = m_dir.filePath(QStringLiteral("saved.json"));
    child<QLineEdit>(&dlg, "path")->setText(path);
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY2(status(&dlg).contains(QStringLiteral("已保存")), qPrintable(status(&dlg)));
    QString error;
    const std::optional<Backup> back = loadBackup(path, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->parameters.value(reg::NtcK), uint16_t(20));
    QCOMPARE(back->connection.address, 2);
    QCOMPARE(back->connection.baud, 19200);
    QCOMPARE(back->connection.parity, QStringLiteral("even"));
    // A full read starts with the 16 registers from 0 at the dialog's address.
    QCOMPARE(m_line.port->written.first(), readRequestFrame(2, 0, 16));
}

void TestBackupDialogs::backupDialogSaysWhenTheModuleDoesNotAnswer()
{
    // Nothing is queued, so the module stays silent: reread becomes usable while save stays
    // disabled.
    BackupDialog dlg(velt::testing::testLine(), 1, Connection{});
    dlg.show();
    auto* reread = child<QPushButton>(&dlg, "reread");
    QTRY_VERIFY(reread->isEnabled());
    QVERIFY2(status(&dlg).contains(QStringLiteral("未应答")), qPrintable(status(&dlg)));
    QVERIFY(!child<QPushButton>(&dlg, "save")->isEnabled());
}

void TestBackupDialogs::restoreShowsTheDifferenceAndWritesOnlyAfterConfirming()
{
    const QString path = writeBackupFile(m_file);
    paramstest::queueRead(m_line.port, 1, m_module); // the comparison
    RestoreDialog dlg(velt::testing::testLine(), 1);
    dlg.show();
    child<QLineEdit>(&dlg, "path")->setText(path);
    QTest::mouseClick(child<QPushButton>(&dlg, "load"), Qt::LeftButton);
    auto* restore = child<QPushButton>(&dlg, "restore");
    QTRY_VERIFY(restore->isEnabled());
    QVERIFY2(status(&dlg).contains(QStringLiteral("2 个参数与文件不同")), qPrintable(status(&dlg)));
    const int ntcK = rowOf(&dlg, reg::NtcK);
    // Columns 2 and 3 hold the module's and the file's values, column 4 what the restore will do.
    QCOMPARE(cell(&dlg, "diff", ntcK, 2), QStringLiteral("10"));
    QCOMPARE(cell(&dlg, "diff", ntcK, 3), QStringLiteral("20"));
    QCOMPARE(cell(&dlg, "diff", ntcK, 4), QStringLiteral("将写入"));
    QVERIFY(!grey(&dlg, ntcK));
    QVERIFY(grey(&dlg, rowOf(&dlg, reg::NtcB)));
    // The register is shown as a signed number even though register values are held as uint16_t.
    QCOMPARE(cell(&dlg, "diff", rowOf(&dlg, reg::InvalidTemperature), 2), QStringLiteral("-1000"));

    // Declined: nothing beyond the comparison's read.
    m_answer = false;
    QTest::mouseClick(restore, Qt::LeftButton);
    QCOMPARE(m_questions.size(), 1);
    QVERIFY2(m_questions[0].contains(QStringLiteral("2 个寄存器")), qPrintable(m_questions[0]));
    // Four frames are the four block requests of the comparison read; the declined restore sent
    // nothing.
    QCOMPARE(m_line.port->written.size(), 4);

    m_answer = true;
    // The accepted restore reads the module again, unlocks, writes NtcK and then analogLower(3),
    // and reads back; the answers must be queued in that order.
    paramstest::queueRead(m_line.port, 1, m_module);
    paramstest::queueEcho(m_line.port, 1, reg::ProtectionCountdown, 120);
    paramstest::queueEcho(m_line.port, 1, reg::NtcK, 20);
    paramstest::queueEcho(m_line.port, 1, reg::analogLower(3), 0);
    paramstest::queueRead(m_line.port, 1, m_file);
    QSignalSpy finished(&dlg, &RestoreDialog::restoreFinished);
    QTest::mouseClick(restore, Qt::LeftButton);
    QVERIFY(finished.wait(5000));
    QVERIFY(finished.at(0).at(0).toBool());
    QCOMPARE(cell(&dlg, "diff", ntcK, 4), QStringLiteral("已校验"));
    QCOMPARE(cell(&dlg, "diff", ntcK, 2), QStringLiteral("20"));
    QCOMPARE(cell(&dlg, "diff", rowOf(&dlg, reg::NtcB), 4), QStringLiteral("相同"));
    QVERIFY2(status(&dlg).contains(QStringLiteral("恢复完成：2 个寄存器已写入并回读一致")), qPrintable(status(&dlg)));
    // The bar ends at the number of registers written, 2 here.
    QCOMPARE(child<QProgressBar>(&dlg, "progress")->value(), 2);
    QVERIFY(!restore->isEnabled()); // compare anew before writing again
}

void TestBackupDialogs::restoreCancelledBeforeTheFirstWriteWritesNothingMore()
{
    const QString path = writeBackupFile(m_file);
    paramstest::queueRead(m_line.port, 1, m_module);
    RestoreDialog dlg(velt::testing::testLine(), 1);
    dlg.show();
    QVERIFY(dlg.loadFile(path));
    QTRY_VERIFY(child<QPushButton>(&dlg, "restore")->isEnabled());
    // This time the script stops after the unlock echo and a read that still shows the module
    // unchanged, as if no value had been written.
    paramstest::queueRead(m_line.port, 1, m_module);
    paramstest::queueEcho(m_line.port, 1, reg::ProtectionCountdown, 120);
    paramstest::queueRead(m_line.port, 1, m_module);
    QSignalSpy finished(&dlg, &RestoreDialog::restoreFinished);
    QTest::mouseClick(child<QPushButton>(&dlg, "restore"), Qt::LeftButton);
    auto* cancel = child<QPushButton>(&dlg, "cancel");
    // Cancel must be usable right after the click, before the first parameter write has gone out.
    QVERIFY(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(finished.wait(5000));
    QVERIFY(!finished.at(0).at(0).toBool());
    QVERIFY(dlg.report().cancelled);
    QVERIFY(dlg.report().written.isEmpty());
    QCOMPARE(cell(&dlg, "diff", rowOf(&dlg, reg::NtcK), 4), QStringLiteral("未写入"));
    QVERIFY2(status(&dlg).contains(QStringLiteral("已取消")), qPrintable(status(&dlg)));
    for (const QByteArray& frame : m_line.port->written)
        QVERIFY(frame[1] == 3 || frame == writeRegisterFrame(1, 1, 120));
}

void TestBackupDialogs::badFilesShowAMessageAndWriteNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("not JSON") << QByteArray("hello") << QStringLiteral("not JSON");
    // Valid JSON cut off inside the registers object, so the message names the early end rather
    // than a syntax error.
    QTest::newRow("truncated") << QByteArray("{\"format\": \"velt-parameters\", \"registers\": {") << QStringLiteral("ends too early");
    QTest::newRow("other version") << QByteArray("{\"format\": \"velt-parameters\", \"format_version\": 9}")
                                   << QStringLiteral("format version 9");
}

void TestBackupDialogs::badFilesShowAMessageAndWriteNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(QStringLiteral("bad.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    RestoreDialog restore(velt::testing::testLine(), 1);
    restore.show();
    // A refused file leaves the restore button disabled; status carries both the nothing-written
    // text and the specific reason.
    QVERIFY(!restore.loadFile(path));
    QVERIFY2(status(&restore).contains(QStringLiteral("未写入任何参数")) && status(&restore).contains(message),
             qPrintable(status(&restore)));
    QVERIFY(!child<QPushButton>(&restore, "restore")->isEnabled());
    CloneDialog clone(velt::testing::testLine());
    clone.show();
    QVERIFY(!clone.loadFile(path));
    QVERIFY(!child<QPushButton>(&clone, "start")->isEnabled());
    // startClone is called directly as well, so refusal does not rest on the disabled button
    // alone.
    QVERIFY(!clone.startClone());
    // Neither dialog touched the port, because nothing was queued and no read may start from a bad
    // file.
    QVERIFY(m_line.port->written.isEmpty());
}

void TestBackupDialogs::cloneFillsTheTableAndWritesTheReport()
{
    const QString path = writeBackupFile(m_file);
    CloneDialog dlg(velt::testing::testLine());
    dlg.show();
    QVERIFY(dlg.loadFile(path));
    const QString report = m_dir.filePath(QStringLiteral("clone.csv"));
    child<QLineEdit>(&dlg, "report")->setText(report);
    // "7-8" is taken as both ends included: the results table gets one row per address.
    child<QLineEdit>(&dlg, "addresses")->setText(QStringLiteral("7-8"));
    // Address 7 gets the whole successful script; address 8 answers the read and then refuses the
    // unlock.
    paramstest::queueRead(m_line.port, 7, m_module);
    paramstest::queueEcho(m_line.port, 7, reg::ProtectionCountdown, 120);
    paramstest::queueEcho(m_line.port, 7, reg::NtcK, 20);
    paramstest::queueEcho(m_line.port, 7, reg::analogLower(3), 0);
    paramstest::queueRead(m_line.port, 7, m_file);
    paramstest::queueRead(m_line.port, 8, m_module);
    m_line.port->queueAnswer(exceptionFrame(8, 6, 4)); // address 8 refuses the unlock
    QTest::mouseClick(child<QPushButton>(&dlg, "start"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.running(), 10000);
    // One confirmation covers the whole batch, not one per address.
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(child<QTableWidget>(&dlg, "results")->rowCount(), 2);
    QCOMPARE(cell(&dlg, "results", 0, 0), QStringLiteral("7"));
    QCOMPARE(cell(&dlg, "results", 0, 1), QStringLiteral("通过"));
    QCOMPARE(cell(&dlg, "results", 0, 2), QStringLiteral("2"));
    QCOMPARE(cell(&dlg, "results", 1, 1), QStringLiteral("失败"));
    // The failure text tells that the unlock was refused and that no parameter was written.
    QCOMPARE(cell(&dlg, "results", 1, 4), QStringLiteral("模块未接受解除参数保护（寄存器 1：异常04），未写入任何参数。"));
    QVERIFY2(status(&dlg).contains(QStringLiteral("1 个通过，1 个失败")), qPrintable(status(&dlg)));
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    // Each CSV row begins with the address and pass or fail, then two counts: 2 and 2 for address
    // 7, 0 and 0 for address 8.
    QVERIFY2(csv.contains("\n7,pass,2,2,") && csv.contains("\n8,fail,0,0,"), csv.constData());
}

void TestBackupDialogs::everyControlHasAnAccessibleName()
{
    BackupDialog backup(velt::testing::testLine(), 1, Connection{});
    RestoreDialog restore(velt::testing::testLine(), 1);
    CloneDialog clone(velt::testing::testLine());
    // The dialogs are never shown; their widgets exist from construction, and the failure message
    // names the dialog and the widget.
    for (QWidget* dlg : std::initializer_list<QWidget*>{&backup, &restore, &clone}) {
        for (QWidget* w : dlg->findChildren<QWidget*>()) {
            if (qobject_cast<QPushButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w)
                || qobject_cast<QTableWidget*>(w) || qobject_cast<QProgressBar*>(w))
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(dlg->objectName() + QLatin1Char('/') + w->objectName()));
        }
    }
}

void TestBackupDialogs::settingsWindowOpensTheDialogsAndStopsItsOwnExchange()
{
    velt::monitor::ModuleMirrors mirrors;
    SetDlg window(velt::testing::testLine(), mirrors);
    // The window's address is set before it is shown, so its read and every dialog it opens use
    // address 3.
    window.m_moduleAddress = 3;
    // With real timers off, the test drives timer 1 itself through OnTimer.
    window.setRealTimers(false);
    window.show();
    QVERIFY(window.timerRunning(1)); // its read sequence has begun
    // takeWritten drains the list, so later counts see only frames the dialogs send.
    QCOMPARE(m_line.port->takeWritten(), QList<QByteArray>{readRequestFrame(3, 0, 16)});
    struct Expected {
        const char* button;
        const char* title;
        const char* accessible;
    };
    // Title and accessible name differ for the clone button, so both are checked separately.
    const Expected buttons[] = {{"backupButton", "备份参数", "备份参数"},
                                {"restoreButton", "恢复参数", "恢复参数"},
                                {"cloneButton", "批量克隆参数", "批量克隆"}};
    for (const Expected& e : buttons) {
        auto* button = window.findChild<QPushButton*>(QLatin1String(e.button));
        QVERIFY2(button, e.button);
        QVERIFY(button->isEnabled()); // usable while the write buttons wait for the unlock
        QCOMPARE(button->accessibleName(), QString::fromUtf8(e.accessible));
        QString title;
        Qt::WindowModality modality = Qt::NonModal;
        bool backupRead = false;
        if (qstrcmp(e.button, "backupButton") == 0)
            paramstest::queueRead(m_line.port, 3, m_module);
        // Queued before the click: the click opens the dialog modally and returns only once it
        // closes, so this zero timer fires while the dialog is up, records its title and modality
        // and rejects it.
        QTimer::singleShot(0, this, [&] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            title = dlg->windowTitle();
            modality = dlg->windowModality();
            // Only the backup dialog has a save button; the lambda waits up to five seconds for
            // its read to end before closing.
            if (auto* save = dlg->findChild<QPushButton*>(QStringLiteral("save")))
                backupRead = QTest::qWaitFor([save] { return save->isEnabled(); }, 5000);
            dlg->reject();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(title, QString::fromUtf8(e.title));
        // Modal to the settings window only: the tool windows keep taking input.
        QCOMPARE(modality, Qt::WindowModal);
        // The window's own read stopped when the dialog opened, and nothing was written.
        QVERIFY(!window.timerRunning(1));
        if (qstrcmp(e.button, "backupButton") == 0) {
            QVERIFY(backupRead);
            // Four frames at address 3 show that the dialog read the module at the window's
            // address and nothing more.
            QCOMPARE(m_line.port->written.size(), 4); // the dialog's own read, at the window's address
            QCOMPARE(m_line.port->written.first(), readRequestFrame(3, 0, 16));
        }
        for (const QByteArray& frame : m_line.port->takeWritten())
            QCOMPARE(int(frame[1]), 3);
    }
}

// Register 13 written, the module hands its value to the channels: those rows change too and are
// marked, before the restore and in its report; "differences only" hides the rows left alone.
void TestBackupDialogs::restoreMarksWhatTheModuleChangesAndShowsOnlyDifferences()
{
    m_file = m_module;
    // applyWrite rather than set: writing this register also changes the channel values in the
    // file, as the module would.
    params::applyWrite(m_file, {reg::WarnTemperature, 300});
    m_file.set(reg::channelWarn(16), 250); // kept apart: written again after register 13
    m_file.set(reg::NtcK, 20);
    const QString path = writeBackupFile(m_file);
    paramstest::queueRead(m_line.port, 1, m_module);
    RestoreDialog dlg(velt::testing::testLine(), 1);
    dlg.show();
    QVERIFY(dlg.loadFile(path));
    auto* restore = child<QPushButton>(&dlg, "restore");
    QTRY_VERIFY(restore->isEnabled());
    // 17 differ (13, channels 1..15, 19); 18 change (channel 16 too, which 13 overwrites first).
    QVERIFY2(status(&dlg).contains(QStringLiteral("17 个参数与文件不同；恢复将改变 18 个寄存器")), qPrintable(status(&dlg)));
    QCOMPARE(cell(&dlg, "diff", rowOf(&dlg, reg::WarnTemperature), 4), QStringLiteral("将写入"));
    for (int n = 1; n <= 15; ++n) {
        const int row = rowOf(&dlg, reg::channelWarn(n));
        QCOMPARE(cell(&dlg, "diff", row, 4), QStringLiteral("将随寄存器 13 改变"));
        QVERIFY(!grey(&dlg, row));
    }
    const int last = rowOf(&dlg, reg::channelWarn(16));
    // Channel 16 already equals the file, yet the restore must write it back after register 13
    // overwrites it.
    QCOMPARE(cell(&dlg, "diff", last, 4), QStringLiteral("将写入")); // equal to the file now, but 13 changes it
    QVERIFY(!grey(&dlg, last));
    const int ntcB = rowOf(&dlg, reg::NtcB);
    QVERIFY(grey(&dlg, ntcB));
    // Rows the restore leaves alone get no action text at all.
    QCOMPARE(cell(&dlg, "diff", ntcB, 4), QString());

    auto* table = child<QTableWidget>(&dlg, "diff");
    // Register numbers of the rows not hidden, in table order; the comparison with a sorted list
    // also checks that the table is ordered by register.
    auto visible = [table] {
        QList<int> regs;
        for (int i = 0; i < table->rowCount(); ++i)
            if (!table->isRowHidden(i))
                regs << table->item(i, 0)->text().toInt();
        return regs;
    };
    QCOMPARE(visible().size(), table->rowCount());
    auto* only = child<QCheckBox>(&dlg, "differencesOnly");
    QVERIFY(only);
    QCOMPARE(only->text(), QStringLiteral("仅显示差异"));
    QTest::mouseClick(only, Qt::LeftButton);
    QVERIFY(only->isChecked());
    // The 18 registers the restore changes: the written ones plus every channel, channel 16
    // included.
    QList<int> changing{reg::WarnTemperature, reg::NtcK};
    for (int n = 1; n <= 16; ++n)
        changing << reg::channelWarn(n);
    std::sort(changing.begin(), changing.end());
    QCOMPARE(visible(), changing);
    // A communication field that differs stays in view, though not chosen.
    QTest::mouseClick(only, Qt::LeftButton);
    QCOMPARE(visible().size(), table->rowCount());

    // The restore: 13, 19, channel 16; the fifteen others change by the module's own hand.
    QTest::mouseClick(only, Qt::LeftButton);
    // Write order after the unlock: WarnTemperature, NtcK, then channel 16; the final read returns
    // m_file to verify.
    paramstest::queueRead(m_line.port, 1, m_module);
    paramstest::queueEcho(m_line.port, 1, reg::ProtectionCountdown, 120);
    paramstest::queueEcho(m_line.port, 1, reg::WarnTemperature, 300);
    paramstest::queueEcho(m_line.port, 1, reg::NtcK, 20);
    paramstest::queueEcho(m_line.port, 1, reg::channelWarn(16), 250);
    paramstest::queueRead(m_line.port, 1, m_file);
    QSignalSpy finished(&dlg, &RestoreDialog::restoreFinished);
    QTest::mouseClick(restore, Qt::LeftButton);
    QVERIFY(finished.wait(5000));
    QVERIFY(finished.at(0).at(0).toBool());
    for (int n = 1; n <= 15; ++n) {
        const int row = rowOf(&dlg, reg::channelWarn(n));
        // After the restore these rows say they changed along with register 13, and their module
        // value now reads 300, the value written there.
        QCOMPARE(cell(&dlg, "diff", row, 4), QStringLiteral("已随寄存器 13 改变"));
        QCOMPARE(cell(&dlg, "diff", row, 2), QStringLiteral("300"));
        QVERIFY(!grey(&dlg, row));
    }
    QCOMPARE(cell(&dlg, "diff", last, 4), QStringLiteral("已校验"));
    QCOMPARE(cell(&dlg, "diff", ntcB, 4), QStringLiteral("相同"));
    QCOMPARE(visible(), changing);
}

void TestBackupDialogs::settingsWindowReadsTheModuleAgainAfterADialogWrote_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("reread");
    // Backup writes nothing, so the window must not start reading again when it closes.
    QTest::newRow("backup: nothing written") << "backupButton" << false;
    QTest::newRow("restore") << "restoreButton" << true;
    QTest::newRow("clone to the module's own address") << "cloneButton" << true;
}

void TestBackupDialogs::settingsWindowReadsTheModuleAgainAfterADialogWrote()
{
    QFETCH(QString, button);
    QFETCH(bool, reread);
    const QString path = writeBackupFile(m_file);
    velt::monitor::ModuleMirrors mirrors;
    SetDlg window(velt::testing::testLine(), mirrors);
    window.setRealTimers(false);
    window.show();
    // The opening read: the module as it is.
    for (int i = 0; i < 4; ++i) {
        m_line.port->queueAnswer(paramstest::blockAnswer(1, m_module, kParameterBlocks[static_cast<std::size_t>(i)]));
        window.OnTimer(1);
        QVERIFY(QTest::qWaitFor([this] { return !m_line.port->readPending(); }, 5000));
    }
    // The field is found by object name "1044" and shows NtcK, 10 before any dialog writes.
    auto* ntcK = window.findChild<QLineEdit*>(QStringLiteral("1044"));
    QCOMPARE(ntcK->text(), QStringLiteral("10"));
    // Drained so that the frames checked later are only those of the dialog and the window's
    // reread.
    m_line.port->takeWritten();

    // What the dialog does, as a user would: read, or write the file's two differences (the
    // restore dialog compares first; the clone reads only before and after its writes).
    if (button != QLatin1String("cloneButton"))
        paramstest::queueRead(m_line.port, 1, m_module);
    if (reread) {
        paramstest::queueRead(m_line.port, 1, m_module);
        paramstest::queueEcho(m_line.port, 1, reg::ProtectionCountdown, 120);
        paramstest::queueEcho(m_line.port, 1, reg::NtcK, 20);
        paramstest::queueEcho(m_line.port, 1, reg::analogLower(3), 0);
        paramstest::queueRead(m_line.port, 1, m_file);
    }
    bool finished = false;
    QTimer::singleShot(0, this, [&] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        if (auto* r = qobject_cast<RestoreDialog*>(dlg)) {
            // Loads, waits for the comparison to enable restore, then restores and waits for the
            // run to end; finished stays false if any step fails.
            if (r->loadFile(path) && QTest::qWaitFor([&] { return child<QPushButton>(r, "restore")->isEnabled(); }, 5000)) {
                QTest::mouseClick(child<QPushButton>(r, "restore"), Qt::LeftButton);
                finished = QTest::qWaitFor([&] { return !r->running(); }, 5000);
            }
        } else if (auto* c = qobject_cast<CloneDialog*>(dlg)) {
            // Cloning to address 1 targets the module the window shows, so the window must read it
            // again afterwards.
            child<QLineEdit>(c, "addresses")->setText(QStringLiteral("1"));
            child<QLineEdit>(c, "report")->setText(m_dir.filePath(QStringLiteral("clone.csv")));
            if (c->loadFile(path) && c->startClone())
                finished = QTest::qWaitFor([&] { return !c->running(); }, 5000);
        } else {
            finished = QTest::qWaitFor([&] { return child<QPushButton>(dlg, "save")->isEnabled(); }, 5000);
        }
        dlg->reject();
    });
    QTest::mouseClick(window.findChild<QPushButton*>(button), Qt::LeftButton);
    QVERIFY(finished);
    QList<QByteArray> frames = m_line.port->takeWritten();
    // Every scripted answer has been used, so the dialog asked neither less nor more than the
    // script expects.
    QCOMPARE(m_line.port->scriptedAnswers(), std::size_t(0));
    // Back in the window: its read sequence begins as the dialog closes, when the dialog wrote.
    QCOMPARE(window.timerRunning(1), reread);
    if (reread)
        QCOMPARE(frames.takeLast(), readRequestFrame(1, 0, 16));
    // Before it: the dialog's own last request, the last block of its read (back).
    QVERIFY(!frames.isEmpty());
    // Before any reread, the last frame is the dialog's request for the 24 registers from 82, the
    // last block of its read.
    QCOMPARE(frames.last(), readRequestFrame(1, 82, 24));
    if (!reread)
        return;
    for (int i = 0; i < 4; ++i) {
        // The window now reads m_file back, so its fields must show the restored values.
        m_line.port->queueAnswer(paramstest::blockAnswer(1, m_file, kParameterBlocks[static_cast<std::size_t>(i)]));
        window.OnTimer(1);
        QVERIFY(QTest::qWaitFor([this] { return !m_line.port->readPending(); }, 5000));
    }
    QCOMPARE(ntcK->text(), QStringLiteral("20"));
    // The field named "1062" reflects analogLower(3), set to 0 in the file.
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("1062"))->text(), QStringLiteral("0"));
}

QTEST_MAIN(TestBackupDialogs)
#include "tst_backupdialogs.moc"

// A new account: no documents folder yet. The proposed name lies in one that exists, so Enter in
// the file field saves at once.
void TestBackupDialogs::backupProposesAFolderThatExistsAndEnterSaves()
{
    QTemporaryDir home;
    // HOME and XDG_CONFIG_HOME point into an empty temporary folder, so the dialog finds no
    // documents folder at first.
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
    paramstest::queueRead(m_line.port, 2, m_file);
    BackupDialog dlg(velt::testing::testLine(), 2, Connection{});
    dlg.show();
    QTRY_VERIFY(child<QPushButton>(&dlg, "save")->isEnabled());
    auto* path = child<QLineEdit>(&dlg, "path");
    const QString proposed = path->text();
    // Restored before the assertions, since a failing QVERIFY returns at once and would leave the
    // environment changed for later tests.
    qputenv("HOME", savedHome);
    if (savedConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfig);
    QVERIFY2(proposed.startsWith(home.filePath(QStringLiteral("Documents/"))), qPrintable(proposed));
    // The dialog created the documents folder itself, which is what lets Enter save at once.
    QVERIFY(QFileInfo(home.filePath(QStringLiteral("Documents"))).isDir());
    path->setFocus();
    QTest::keyClick(path, Qt::Key_Return);
    QVERIFY2(status(&dlg).contains(QStringLiteral("已保存")), qPrintable(status(&dlg)));
    QVERIFY(QFileInfo::exists(proposed));
}

// Enter in the file field loads and compares, as Enter saves in the backup dialog; nothing is
// written before "写入差异".
void TestBackupDialogs::restoreLoadsTheFileOnEnter()
{
    const QString path = writeBackupFile(m_file);
    paramstest::queueRead(m_line.port, 1, m_module);
    RestoreDialog dlg(velt::testing::testLine(), 1);
    dlg.show();
    auto* field = child<QLineEdit>(&dlg, "path");
    field->setFocus();
    // The path is typed key by key, so the load comes from Enter and not from a button.
    QTest::keyClicks(field, path);
    QTest::keyClick(field, Qt::Key_Return);
    auto* restore = child<QPushButton>(&dlg, "restore");
    QTRY_VERIFY(restore->isEnabled());
    QVERIFY2(status(&dlg).contains(QStringLiteral("2 个参数与文件不同")), qPrintable(status(&dlg)));
    // Only the comparison's four read requests went out, and no confirmation was asked.
    QCOMPARE(m_line.port->written.size(), 4); // the comparison's reads only
    QVERIFY(m_questions.isEmpty());
    // Enter did not close the dialog.
    QVERIFY(dlg.isVisible());
}

// "1 parameter differs", not "1 parameters differ": the counts go through the translator's plurals.
void TestBackupDialogs::restoreCountsInEnglishPlurals()
{
    // The language is switched for this test only; Chinese is put back before the assertion, so a
    // failure does not leave later tests in English.
    QVERIFY(velt::i18n::installLanguage(velt::i18n::Language::English));
    ParameterSet file = m_module;
    // A single difference makes the count 1 in both phrases, where a wrong plural form would show.
    file.set(reg::NtcK, 20);
    const QString path = writeBackupFile(file);
    paramstest::queueRead(m_line.port, 1, m_module);
    RestoreDialog dlg(velt::testing::testLine(), 1);
    dlg.show();
    child<QLineEdit>(&dlg, "path")->setText(path);
    QTest::mouseClick(child<QPushButton>(&dlg, "load"), Qt::LeftButton);
    QTRY_VERIFY(child<QPushButton>(&dlg, "restore")->isEnabled());
    const QString text = status(&dlg);
    velt::i18n::installLanguage(velt::i18n::Language::Chinese);
    QVERIFY2(text.contains(QStringLiteral("1 parameter differs from the file; the restore will change 1 register ")), qPrintable(text));
}
