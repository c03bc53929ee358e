// Restore and clone on the scripted fake port: only differences are written, each by its echo,
// everything is read back, and a failure, a dropped echo or a cancel stops with a truthful report.
#include "tests/params/paramsfixture.h"
#include "tests/support/testline.h"
#include "params/restore.h"

#include <QSignalSpy>
#include <QTest>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::params;
using namespace velt::testing;

namespace {

// Drives RestoreJob and CloneJob through a ParameterExchange over a scripted fake port: each test
// queues the module's answers in the order the job will ask, runs the job to its finished signal
// and checks the report and the frames sent. A restore reads the module (four requests), unlocks
// by writing the protection countdown, writes only the registers that differ, each judged by its
// echo, and reads everything back; communication registers come after the read-back. init() gives
// each test a factory module and a file that differs in registers 19, 67 and 90. The rest checks
// the pure helpers behind the restore dialog: address-list parsing, planned changes, preview
// counts, report-row verdicts and the model check.
Backup backupOf(const ParameterSet& s)
{
    return makeBackup(s, Connection{}, QDateTime::currentDateTimeUtc());
}

// Lists "register state" for every row whose state is not Unchanged, in the report's row order, so
// a test can compare a whole outcome in one line.
QStringList states(const RestoreReport& report)
{
    QStringList out;
    for (const RegisterReport& r : report.rows)
        if (r.state != RegisterState::Unchanged)
            out << QStringLiteral("%1 %2").arg(r.reg).arg(registerStateWord(r.state));
    return out;
}

// "register=value ..." over a parameter set.
void applyValues(ParameterSet& s, const QString& values)
{
    // Splits on spaces and each item on its first '='; both halves go through toInt and are cut to
    // 16 bits, and a malformed number becomes 0.
    for (const QString& v : values.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        s.set(uint16_t(v.section(QLatin1Char('='), 0, 0).toInt()), uint16_t(v.section(QLatin1Char('='), 1).toInt()));
}

} // namespace

class TestRestore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_line.stop(); }

    void restoreWritesOnlyDifferencesAndVerifiesThem();
    void moduleAlreadyEqualGetsNoWriteAtAll();
    void lockedModuleStopsTheRestoreAndSaysWhatWasWritten();
    void droppedEchoStopsAndUnreadRegistersAreNotCalledDone();
    void readBackWithAnotherValueIsNotVerified();
    void refusedUnlockWritesNothing();
    void silentModuleWritesNothing();
    void cancelStopsBetweenWrites();
    void communicationSettingsAreWrittenLastWhenChosen();
    void cloneRunsEveryAddressAndTablesPassAndFail();
    void addressListsParse_data();
    void addressListsParse();
    void plannedChangesMarkEveryRegisterTheRestoreChanges_data();
    void plannedChangesMarkEveryRegisterTheRestoreChanges();
    void previewCountsDifferencesChangesAndWrites_data();
    void previewCountsDifferencesChangesAndWrites();
    void reportRowsJudgeWhatCameOfEachRegister_data();
    void reportRowsJudgeWhatCameOfEachRegister();
    void fileFromAnotherModelIsNoted_data();
    void fileFromAnotherModelIsNoted();

private:
    RestoreReport run(RestoreJob& job);

    // Scripted line that every test fills through m_line.port; cleanup() stops it after each test.
    paramstest::Line m_line;
    ParameterSet m_module;
    ParameterSet m_file;
};

// The file differs from the module in NtcK (19 = 20), channel 2's warning (67 = 310) and analog
// lower limit 3 (90 = 0), so a restore writes exactly these three.
void TestRestore::init()
{
    m_line.start();
    m_module = paramstest::factoryModule();
    m_file = m_module;
    m_file.set(reg::NtcK, 20);
    m_file.set(reg::channelWarn(2), 310);
    m_file.set(reg::analogLower(3), 0);
}

// Returns an empty report if the job will not start or gives no finished signal within ten
// seconds; otherwise the report is the signal's first argument.
RestoreReport TestRestore::run(RestoreJob& job)
{
    QSignalSpy spy(&job, &RestoreJob::finished);
    if (!job.start())
        return {};
    if (!spy.wait(10000))
        return {};
    return spy.at(0).at(0).value<RestoreReport>();
}

void TestRestore::restoreWritesOnlyDifferencesAndVerifiesThem()
{
    ParameterExchange session(velt::testing::testLine());
    // The answers are queued in request order: the first read, the unlock echo (countdown 120),
    // the three write echoes, then the read-back showing the file's values.
    paramstest::queueRead(m_line.port, 1, m_module);
    paramstest::queueEcho(m_line.port, 1, reg::ProtectionCountdown, 120);
    paramstest::queueEcho(m_line.port, 1, reg::NtcK, 20);
    paramstest::queueEcho(m_line.port, 1, reg::channelWarn(2), 310);
    paramstest::queueEcho(m_line.port, 1, reg::analogLower(3), 0);
    paramstest::queueRead(m_line.port, 1, m_file);
    RestoreJob job(&session, backupOf(m_file), {});
    QSignalSpy progress(&job, &RestoreJob::progress);
    const RestoreReport report = run(job);
    QVERIFY2(report.ok, qPrintable(report.message));
    QCOMPARE(states(report), (QStringList{QStringLiteral("19 verified"), QStringLiteral("67 verified"),
                                          QStringLiteral("90 verified")}));
    QCOMPARE(report.written, (QList<uint16_t>{19, 67, 90}));
    const QList<QByteArray> w = m_line.port->written;
    // Four read requests, the unlock plus three writes, and four read-back requests: 12 frames,
    // with the writes at positions 4 to 7.
    QCOMPARE(w.size(), 4 + 4 + 4);
    QCOMPARE(w.mid(4, 4), (QList<QByteArray>{writeRegisterFrame(1, 1, 120), writeRegisterFrame(1, 19, 20),
                                             writeRegisterFrame(1, 67, 310), writeRegisterFrame(1, 90, 0)}));
    QCOMPARE(progress.last().at(0).toInt(), 3);
    QCOMPARE(progress.last().at(1).toInt(), 3);
    // Every queued answer was consumed, so the job asked nothing more and nothing less than
    // scripted.
    QCOMPARE(m_line.port->scriptedAnswers(), std::size_t(0));
}

void TestRestore::moduleAlreadyEqualGetsNoWriteAtAll()
{
    ParameterExchange session(velt::testing::testLine());
    paramstest::queueRead(m_line.port, 1, m_module);
    RestoreJob job(&session, backupOf(m_module), {});
    const RestoreReport report = run(job);
    QVERIFY(report.ok);
    QVERIFY(report.written.isEmpty());
    // With nothing to write, the job does not even unlock the module.
    QCOMPARE(m_line.port->written.size(), 4); // the read only, not even the unlock
}

void TestRestore::lockedModuleStopsTheRestoreAndSaysWhatWasWritten()
{
    ParameterExchange session(velt::testing::testLine());
    paramstest::queueRead(m_line.port, 1, m_module);
    paramstest::queueEcho(m_line.port, 1, reg::ProtectionCountdown, 120);
    paramstest::queueEcho(m_line.port, 1, reg::NtcK, 20);
    // The write of register 67 meets exception 4; the read-back queued next shows only 19 changed.
    m_line.port->queueAnswer(exceptionFrame(1, 6, 4)); // the countdown ran out
    ParameterSet now = m_module;
    now.set(reg::NtcK, 20);
    paramstest::queueRead(m_line.port, 1, now);
    RestoreJob job(&session, backupOf(m_file), {});
    const RestoreReport report = run(job);
    QVERIFY(!report.ok);
    QCOMPARE(states(report), (QStringList{QStringLiteral("19 verified"), QStringLiteral("67 failed"),
                                          QStringLiteral("90 not written")}));
    // Only registers both echoed and read back equal land in written; 90, after the failure, was
    // never sent.
    QCOMPARE(report.written, QList<uint16_t>{19});
    QCOMPARE(report.end, RestoreEnd::WriteFailed);
    QCOMPARE(report.failedRegister, 67);
    QCOMPARE(report.failure.exceptionCode, 4);
    QVERIFY2(report.message.contains(QStringLiteral("Register 67")) && report.message.contains(QStringLiteral("exception 4")),
             qPrintable(report.message));
    // Nothing after the refused write.
    QCOMPARE(m_line.port->written.mid(4, 3).last(), writeRegisterFrame(1, 67, 310));
    // Read, unlock, two writes, then the read-back: nothing after the failed write goes out.
    QCOMPARE(m_line.port->written.size(), 4 + 3 + 4);
}

void TestRestore::droppedEchoStopsAndUnreadRegistersAreNotCalledDone()
{
    ParameterExchange session(velt::testing::testLine());
    paramstest::queueRead(m_line.port, 1, m_module);
    paramstest::queueEcho(m_line.port, 1, reg::ProtectionCountdown, 120);
    paramstest::queueEcho(m_line.port, 1, reg::NtcK, 20);
    // A single silence answers the write of 67; with nothing queued after it, the read-back also
    // gets no answer.
    m_line.port->queueSilence(); // echo of register 67 dropped, and the module stays silent
    RestoreJob job(&session, backupOf(m_file), {});
    const RestoreReport report = run(job);
    QVERIFY(!report.ok);
    // Register 19 was echoed but the read back found no module: not called verified.
    QCOMPARE(states(report), (QStringList{QStringLiteral("19 echoed, not read back"), QStringLiteral("67 failed"),
                                          QStringLiteral("90 not written")}));
    QVERIFY(report.message.contains(QStringLiteral("time-out")));
    QCOMPARE(report.end, RestoreEnd::WriteFailed);
    QCOMPARE(report.failure.outcome, Outcome::Timeout);
}

void TestRestore::readBackWithAnotherValueIsNotVerified()
{
    // Every echo comes back, but the read-back shows 250 in register 67 instead of 310.
    ParameterExchange session(velt::testing::testLine());
    paramstest::queueRead(m_line.port, 1, m_module);
    paramstest::queueEcho(m_line.port, 1, reg::ProtectionCountdown, 120);
    paramstest::queueEcho(m_line.port, 1, reg::NtcK, 20);
    paramstest::queueEcho(m_line.port, 1, reg::channelWarn(2), 310);
    paramstest::queueEcho(m_line.port, 1, reg::analogLower(3), 0);
    ParameterSet back = m_file;
    back.set(reg::channelWarn(2), 250); // echoed, but the module did not keep it
    paramstest::queueRead(m_line.port, 1, back);
    RestoreJob job(&session, backupOf(m_file), {});
    const RestoreReport report = run(job);
    QVERIFY(!report.ok);
    QCOMPARE(states(report), (QStringList{QStringLiteral("19 verified"), QStringLiteral("67 not verified"),
                                          QStringLiteral("90 verified")}));
    // An echo alone is not enough: the job ends NotEqual because the read-back found another
    // value.
    QCOMPARE(report.end, RestoreEnd::NotEqual);
}

void TestRestore::refusedUnlockWritesNothing()
{
    ParameterExchange session(velt::testing::testLine());
    paramstest::queueRead(m_line.port, 1, m_module);
    // Exception 2 to the unlock write stops the job before any parameter write: four reads plus
    // the unlock make five frames.
    m_line.port->queueAnswer(exceptionFrame(1, 6, 2));
    RestoreJob job(&session, backupOf(m_file), {});
    const RestoreReport report = run(job);
    QVERIFY(!report.ok);
    QVERIFY(report.written.isEmpty());
    QCOMPARE(m_line.port->written.size(), 5);
    QVERIFY2(report.message.contains(QStringLiteral("unlock")), qPrintable(report.message));
    QCOMPARE(report.end, RestoreEnd::UnlockRefused);
}

void TestRestore::silentModuleWritesNothing()
{
    // Nothing is queued, so the first read gets no answer and the job ends at block 0.
    ParameterExchange session(velt::testing::testLine());
    RestoreJob job(&session, backupOf(m_file), {});
    const RestoreReport report = run(job);
    QVERIFY(!report.ok);
    QCOMPARE(m_line.port->written.size(), 4);
    QVERIFY2(report.message.contains(QStringLiteral("nothing was written")), qPrintable(report.message));
    QCOMPARE(report.end, RestoreEnd::ReadFailed);
    QCOMPARE(report.block, 0);
}

void TestRestore::cancelStopsBetweenWrites()
{
    ParameterExchange session(velt::testing::testLine());
    paramstest::queueRead(m_line.port, 1, m_module);
    paramstest::queueEcho(m_line.port, 1, reg::ProtectionCountdown, 120);
    paramstest::queueEcho(m_line.port, 1, reg::NtcK, 20);
    ParameterSet now = m_module;
    now.set(reg::NtcK, 20);
    paramstest::queueRead(m_line.port, 1, now);
    RestoreJob job(&session, backupOf(m_file), {});
    // The handler runs when the first write is reported done; the job then stops before the next
    // write but still reads back, so 19 is verified and 67 and 90 are never written.
    connect(&job, &RestoreJob::progress, &job, [&job](int done, int) {
        if (done == 1)
            job.cancel();
    });
    const RestoreReport report = run(job);
    QVERIFY(report.cancelled);
    QCOMPARE(report.end, RestoreEnd::Cancelled);
    QVERIFY(!report.ok);
    QCOMPARE(states(report), (QStringList{QStringLiteral("19 verified"), QStringLiteral("67 not written"),
                                          QStringLiteral("90 not written")}));
}

void TestRestore::communicationSettingsAreWrittenLastWhenChosen()
{
    ParameterExchange session(velt::testing::testLine());
    // Only NtcB differs among the parameters; rate and parity are chosen while the address is not,
    // so the word keeps address 1 and gets the file's code 7, even parity and the restart bit.
    ParameterSet file = m_module;
    file.set(reg::NtcB, 3435);
    file.set(reg::CommWord, 0x0907 | commbits::ParityEven); // address 9, 57600, even
    file.set(reg::BaudHundreds, 576);
    const uint16_t word = 0x0107 | commbits::ParityEven | commbits::RestartWrite; // address stays 1
    paramstest::queueRead(m_line.port, 1, m_module);
    paramstest::queueEcho(m_line.port, 1, reg::ProtectionCountdown, 120);
    paramstest::queueEcho(m_line.port, 1, reg::NtcB, 3435);
    ParameterSet now = m_module;
    now.set(reg::NtcB, 3435);
    paramstest::queueRead(m_line.port, 1, now);
    // After the parameter read-back, the rate (17) is written before the word (16), and a second
    // read-back confirms both.
    paramstest::queueEcho(m_line.port, 1, reg::BaudHundreds, 576);
    paramstest::queueEcho(m_line.port, 1, reg::CommWord, word);
    now.set(reg::CommWord, word);
    now.set(reg::BaudHundreds, 576);
    paramstest::queueRead(m_line.port, 1, now);
    RestoreOptions options;
    options.comm.rate = true;
    options.comm.parity = true;
    RestoreJob job(&session, backupOf(file), options);
    const RestoreReport report = run(job);
    QVERIFY2(report.ok, qPrintable(report.message));
    QCOMPARE(report.written, (QList<uint16_t>{20, 17, 16}));
    QCOMPARE(states(report), (QStringList{QStringLiteral("16 verified"), QStringLiteral("17 verified"),
                                          QStringLiteral("20 verified")}));
    // Four reads, unlock, the write of 20 and four read-back requests make ten frames, so the
    // communication writes are the 11th and 12th.
    QCOMPARE(m_line.port->written.mid(10, 2),
             (QList<QByteArray>{writeRegisterFrame(1, 17, 576), writeRegisterFrame(1, 16, word)}));
}

void TestRestore::cloneRunsEveryAddressAndTablesPassAndFail()
{
    ParameterExchange session(velt::testing::testLine());
    // Address 5 answers each of its four read requests with silence, so its restore fails before
    // writing; address 6 already equals the file and needs no writes.
    for (uint8_t a : {uint8_t(4), uint8_t(5)}) {
        if (a == 5) {
            for (int i = 0; i < 4; ++i)
                m_line.port->queueSilence();
            continue;
        }
        paramstest::queueRead(m_line.port, a, m_module);
        paramstest::queueEcho(m_line.port, a, reg::ProtectionCountdown, 120);
        paramstest::queueEcho(m_line.port, a, reg::NtcK, 20);
        paramstest::queueEcho(m_line.port, a, reg::channelWarn(2), 310);
        paramstest::queueEcho(m_line.port, a, reg::analogLower(3), 0);
        paramstest::queueRead(m_line.port, a, m_file);
    }
    paramstest::queueRead(m_line.port, 6, m_file); // already equal
    RestoreOptions options;
    // Setting the address option checks that a clone ignores it: the rows checked below never
    // include the communication word.
    options.comm.address = true; // never taken for a clone
    CloneJob clone(&session, backupOf(m_file), options, {4, 5, 6});
    QStringList hooked;
    // The hook is called with each address before its restore; returning true lets the clone go on
    // to that address.
    clone.setTargetHook([&hooked](int address) {
        hooked << QString::number(address);
        return true;
    });
    QSignalSpy spy(&clone, &CloneJob::finished);
    QVERIFY(clone.start());
    QVERIFY(spy.wait(10000));
    const QList<CloneResult> results = clone.results();
    QCOMPARE(hooked, (QStringList{QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")}));
    QCOMPARE(results.size(), 3);
    QVERIFY(results[0].pass);
    QVERIFY(!results[1].pass);
    QVERIFY(results[2].pass);
    for (const CloneResult& r : results)
        for (const RegisterReport& row : r.report.rows)
            QVERIFY(row.reg != reg::CommWord);
    // The CSV has a header line, then one line per address with result, written and verified
    // counts and an empty failed-register field in these three rows.
    const QByteArray csv = CloneJob::reportCsv(results, QStringLiteral("a.json"));
    QVERIFY2(csv.contains("address,result,written,verified,failed_register,message\n"), csv.constData());
    QVERIFY2(csv.contains("\n4,pass,3,3,,"), csv.constData());
    QVERIFY2(csv.contains("\n5,fail,0,0,,"), csv.constData());
    QVERIFY2(csv.contains("\n6,pass,0,0,,"), csv.constData());
}

// Addresses may be separated by commas or spaces, and a range may have spaces round its dash. A
// repeated address is kept once where it first appears, so "2,2,1-2" gives 2 then 1. Anything
// outside 1 to 247, a backwards range or a word is refused with its message.
void TestRestore::addressListsParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QString>("error");
    QTest::newRow("range") << QStringLiteral("1-10") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << QString();
    QTest::newRow("list and range") << QStringLiteral("3, 7 - 9 12") << QList<int>{3, 7, 8, 9, 12} << QString();
    QTest::newRow("duplicates once") << QStringLiteral("2,2,1-2") << QList<int>{2, 1} << QString();
    QTest::newRow("empty") << QStringLiteral(" ") << QList<int>{} << QStringLiteral("No addresses");
    QTest::newRow("zero") << QStringLiteral("0-3") << QList<int>{} << QStringLiteral("1 to 247");
    QTest::newRow("248") << QStringLiteral("248") << QList<int>{} << QStringLiteral("1 to 247");
    QTest::newRow("backwards") << QStringLiteral("9-3") << QList<int>{} << QStringLiteral("backwards");
    QTest::newRow("word") << QStringLiteral("all") << QList<int>{} << QStringLiteral("neither");
}

void TestRestore::addressListsParse()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, addresses);
    QFETCH(QString, error);
    QString message;
    const std::optional<QList<int>> parsed = CloneJob::parseAddresses(text, &message);
    if (error.isEmpty()) {
        QVERIFY2(parsed, qPrintable(message));
        QCOMPARE(*parsed, addresses);
    } else {
        QVERIFY(!parsed);
        QVERIFY2(message.contains(error), qPrintable(message));
    }
}

// Which registers a restore will change, as the restore dialog marks them: its own writes, the
// registers the module changes by itself after one (the channel warnings after register 13), and
// the communication fields left out when not chosen.
void TestRestore::plannedChangesMarkEveryRegisterTheRestoreChanges_data()
{
    // Each row sets module and file values and whether the rate is chosen, then lists the
    // registers expected as Written, as ByModule and as NotChosen, each in table order.
    QTest::addColumn<QString>("fileValues");   // "register=value ...", the file over the module
    QTest::addColumn<QString>("moduleValues"); // the same over a factory module
    QTest::addColumn<bool>("chooseRate");
    QTest::addColumn<QList<int>>("written");
    QTest::addColumn<QList<int>>("byModule"); // changed after register 13, which is their cause
    QTest::addColumn<QList<int>>("notChosen");
    QList<int> channels;
    for (int n = 1; n <= kTempChannels; ++n)
        channels << reg::channelWarn(n);
    auto channelsBut = [&](std::initializer_list<int> out) {
        QList<int> l = channels;
        for (int r : out)
            l.removeAll(r);
        return l;
    };
    // The file sets register 13 and all sixteen channel warnings to 300, the value the module
    // hands the channels once 13 is written.
    QString all300 = QStringLiteral("13=300");
    for (int r : channels)
        all300 += QStringLiteral(" %1=300").arg(r);

    QTest::newRow("nothing differs") << QString() << QString() << false << QList<int>{} << QList<int>{} << QList<int>{};
    QTest::newRow("register 13 differs: the sixteen channels follow it")
        << all300 << QString() << false << QList<int>{13} << channels << QList<int>{};
    // Channel 16 (register 81) is kept at 250 by the file, so it is written after 13 rather than
    // marked as changed by the module.
    QTest::newRow("a channel the file keeps apart is written after register 13")
        << all300 + QStringLiteral(" 81=250") << QString() << false << QList<int>{13, 81} << channelsBut({81})
        << QList<int>{};
    // Channel 5 (register 70) already holds 300 on the module, so writing 13 does not change it
    // and it is not marked.
    QTest::newRow("a channel already at the new value is not marked")
        << all300 << QStringLiteral("70=300") << false << QList<int>{13} << channelsBut({70}) << QList<int>{};
    QTest::newRow("register 13 equal: a channel is written alone")
        << QStringLiteral("68=310 19=20") << QString() << false << QList<int>{19, 68} << QList<int>{} << QList<int>{};
    QTest::newRow("the module's channels differ, register 13 equal: each is written")
        << QStringLiteral("66=250 67=250") << QStringLiteral("66=1 67=2") << false << QList<int>{66, 67} << QList<int>{} << QList<int>{};
    // 519 is 0x0207 and 263 is 0x0107 in the communication word; without a chosen field both
    // registers are NotChosen, and with the rate chosen both are Written.
    QTest::newRow("communication fields not chosen are left")
        << QStringLiteral("16=519 17=192") << QString() << false << QList<int>{} << QList<int>{} << QList<int>{16, 17};
    QTest::newRow("the rate chosen: the pair writes both registers")
        << QStringLiteral("16=263 17=192") << QString() << true << QList<int>{16, 17} << QList<int>{} << QList<int>{};
}

void TestRestore::plannedChangesMarkEveryRegisterTheRestoreChanges()
{
    QFETCH(QString, fileValues);
    QFETCH(QString, moduleValues);
    QFETCH(bool, chooseRate);
    QFETCH(QList<int>, written);
    QFETCH(QList<int>, byModule);
    QFETCH(QList<int>, notChosen);
    auto apply = [](ParameterSet& s, const QString& values) {
        for (const QString& v : values.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            s.set(uint16_t(v.section(QLatin1Char('='), 0, 0).toInt()), uint16_t(v.section(QLatin1Char('='), 1).toInt()));
    };
    ParameterSet module = paramstest::factoryModule();
    apply(module, moduleValues);
    ParameterSet file = module;
    apply(file, fileValues);
    RestoreOptions options;
    options.comm.rate = chooseRate;

    // plannedChanges gives one row per table entry, so its size equals the table's.
    const QList<PlannedRow> rows = plannedChanges(module, file, options);
    QCOMPARE(rows.size(), qsizetype(parameterTable().size()));
    QList<int> gotWritten, gotByModule, gotNotChosen;
    for (const PlannedRow& row : rows) {
        QCOMPARE(row.before, module.value(row.reg));
        QCOMPARE(row.file, file.value(row.reg));
        // affected() must hold exactly for the Written and ByModule rows.
        QCOMPARE(row.affected(), row.change == PlannedChange::Written || row.change == PlannedChange::ByModule);
        switch (row.change) {
        case PlannedChange::Written: gotWritten << row.reg; break;
        case PlannedChange::ByModule:
            gotByModule << row.reg;
            // The module hands register 13's new value on: that is what the channel will hold.
            QCOMPARE(row.cause, uint16_t(reg::WarnTemperature));
            QCOMPARE(row.after, file.value(reg::WarnTemperature));
            QVERIFY(row.after != row.before);
            break;
        case PlannedChange::NotChosen:
            gotNotChosen << row.reg;
            QCOMPARE(row.after, row.before);
            break;
        case PlannedChange::None:
            QCOMPARE(row.after, row.before);
            QCOMPARE(row.before, row.file);
            break;
        }
    }
    QCOMPARE(gotWritten, written);
    QCOMPARE(gotByModule, byModule);
    QCOMPARE(gotNotChosen, notChosen);
    // Every written register ends at the file's value, except the word, which carries the
    // restart request for the new settings.
    for (const PlannedRow& row : rows)
        if (row.change == PlannedChange::Written && row.reg != reg::CommWord)
            QCOMPARE(row.after, row.file);
}

// The preview's counts, as the restore dialog states them before asking: parameters that differ
// (communication fields apart), registers the restore changes, registers it writes.
void TestRestore::previewCountsDifferencesChangesAndWrites_data()
{
    QTest::addColumn<QString>("fileValues");   // "register=value ...", the file over the module
    QTest::addColumn<QString>("moduleValues"); // the same over a factory module
    QTest::addColumn<bool>("chooseRate");
    QTest::addColumn<int>("differing");
    QTest::addColumn<int>("affected");
    QTest::addColumn<int>("registerCount");
    // The file sets register 13 and channels 1 to 15 to 300; channel 16 keeps its old value in the
    // file.
    QString all300 = QStringLiteral("13=300");
    for (int n = 1; n <= 15; ++n)
        all300 += QStringLiteral(" %1=300").arg(reg::channelWarn(n));

    QTest::newRow("nothing differs") << QString() << QString() << false << 0 << 0 << 0;
    QTest::newRow("two registers differ") << QStringLiteral("68=310 19=20") << QString() << false << 2 << 2 << 2;
    // Register 13 hands its value to the sixteen channels; channel 16 is kept at its old value
    // by the file, so it is written again after 13.
    QTest::newRow("register 13 with the channels it changes")
        << all300 + QStringLiteral(" 19=20") << QString() << false << 17 << 18 << 3;
    QTest::newRow("communication fields not chosen: counted nowhere")
        << QStringLiteral("16=519 17=192") << QString() << false << 0 << 0 << 0;
    // The communication fields are left out of the differing count even when chosen, yet the
    // chosen pair is both changed and written.
    QTest::newRow("the rate chosen: the pair changes and writes both registers")
        << QStringLiteral("16=263 17=192") << QString() << true << 0 << 2 << 2;
}

void TestRestore::previewCountsDifferencesChangesAndWrites()
{
    QFETCH(QString, fileValues);
    QFETCH(QString, moduleValues);
    QFETCH(bool, chooseRate);
    QFETCH(int, differing);
    QFETCH(int, affected);
    QFETCH(int, registerCount);
    ParameterSet module = paramstest::factoryModule();
    applyValues(module, moduleValues);
    ParameterSet file = module;
    applyValues(file, fileValues);
    RestoreOptions options;
    options.comm.rate = chooseRate;

    const PlannedCounts counts = countPlannedChanges(plannedChanges(module, file, options));
    QCOMPARE(counts.differing, differing);
    QCOMPARE(counts.affected, affected);
    QCOMPARE(planRestore(module, file, options).registerCount(), registerCount);
}

// What a report row says came of its register: the restore dialog greys, hides, reddens and
// names the cause by this verdict.
void TestRestore::reportRowsJudgeWhatCameOfEachRegister_data()
{
    QTest::addColumn<int>("state");     // RegisterState
    QTest::addColumn<int>("readBack");  // -1: not read back
    QTest::addColumn<bool>("changedByModule");
    QTest::addColumn<int>("cause");
    QTest::addColumn<bool>("problem");
    QTest::addColumn<bool>("touched");
    // Casts RegisterState to int so that states can be stored in an int data column and cast back
    // in the test.
    auto s = [](RegisterState st) { return static_cast<int>(st); };
    // The register is channel 1's warning, 250 before the restore; the plan says register 13
    // changes it.
    QTest::newRow("unchanged, read back equal") << s(RegisterState::Unchanged) << 250 << false << 0 << false << false;
    QTest::newRow("unchanged, not read back") << s(RegisterState::Unchanged) << -1 << false << 0 << false << false;
    // No write was made, yet the read-back shows 300 against 250 before: judgeReportRow credits
    // the module, with register 13 as cause from the plan.
    QTest::newRow("unchanged, read back changed: the module's hand")
        << s(RegisterState::Unchanged) << 300 << true << int(reg::WarnTemperature) << false << true;
    QTest::newRow("verified") << s(RegisterState::Verified) << 300 << false << 0 << false << true;
    // Every state other than Unchanged and Verified counts as a problem, and every state other
    // than Unchanged counts as touched.
    QTest::newRow("not verified") << s(RegisterState::NotVerified) << 280 << false << 0 << true << true;
    QTest::newRow("echoed, not read back") << s(RegisterState::Echoed) << -1 << false << 0 << true << true;
    QTest::newRow("write failed") << s(RegisterState::Failed) << 250 << false << 0 << true << true;
    QTest::newRow("not written: the restore stopped before it")
        << s(RegisterState::NotWritten) << 250 << false << 0 << true << true;
}

void TestRestore::reportRowsJudgeWhatCameOfEachRegister()
{
    QFETCH(int, state);
    QFETCH(int, readBack);
    QFETCH(bool, changedByModule);
    QFETCH(int, cause);
    QFETCH(bool, problem);
    QFETCH(bool, touched);
    RegisterReport row;
    row.reg = reg::channelWarn(1);
    row.before = 250;
    row.wanted = 300;
    row.state = static_cast<RegisterState>(state);
    // Without a value in after the row counts as not read back.
    if (readBack >= 0)
        row.after = static_cast<uint16_t>(readBack);
    // The cause is the plan's for this very register, not another row's.
    PlannedRow other;
    other.reg = reg::channelWarn(2);
    other.change = PlannedChange::ByModule;
    other.cause = reg::NtcK;
    PlannedRow own;
    own.reg = row.reg;
    own.change = PlannedChange::ByModule;
    own.cause = reg::WarnTemperature;

    const ReportRowVerdict verdict = judgeReportRow(row, {other, own});
    QCOMPARE(verdict.changedByModule, changedByModule);
    QCOMPARE(int(verdict.cause), cause);
    QCOMPARE(verdict.problem, problem);
    QCOMPARE(verdict.touched, touched);
}

void TestRestore::fileFromAnotherModelIsNoted_data()
{
    QTest::addColumn<QString>("modelText");
    QTest::addColumn<int>("modelNumber");
    QTest::addColumn<bool>("another");
    // Either a different model text or a different model number alone is enough to mark the backup
    // as from another model.
    QTest::newRow("same model") << QStringLiteral("NTC16") << 1 << false;
    QTest::newRow("another text") << QStringLiteral("NTC8") << 1 << true;
    QTest::newRow("another number") << QStringLiteral("NTC16") << 2 << true;
}

void TestRestore::fileFromAnotherModelIsNoted()
{
    QFETCH(QString, modelText);
    QFETCH(int, modelNumber);
    QFETCH(bool, another);
    ParameterSet module = paramstest::factoryModule();
    module.modelText = QStringLiteral("NTC16");
    module.modelNumber = 1;
    Backup backup = backupOf(module);
    backup.modelText = modelText;
    backup.modelNumber = modelNumber;
    QCOMPARE(fromAnotherModel(backup, module), another);
}

QTEST_GUILESS_MAIN(TestRestore)
#include "tst_restore.moc"
