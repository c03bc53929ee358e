// Backup, restore and clone against the virtual module over pseudo-terminals: the real port code,
// the module in its own process, its registers checked through its own tally.
#include "tests/e2e/simprocess.h"
#include "tests/support/testline.h"

#include "params/backup.h"
#include "link/qtserialbackend.h"
#include "link/registers.h"
#include "params/restore.h"
#include "link/serialport.h"
#include "monitor/sharedstate.h"
#include "params/exchange.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::params;

namespace {

// Timeout in milliseconds for every QSignalSpy wait and QTRY poll here; the clone test waits three
// times this (180000 ms) because it restores three modules in turn.
constexpr int kLong = 60000; // generous: the machine may be busy

// Points port mapping entry 1 at the simulator's pseudo-terminal, then opens the shared test line
// at 9600 baud; the clone's target hook calls this again to move the one line from module to
// module.
bool openOn(const SimProcess& sim)
{
    setPortMapping(1, sim.device());
    return velt::testing::testLine().open(0, 9600, 0);
}

// Every claim of the report checked against what the module really holds.
void verifyReportIsTruthful(const RestoreReport& report, const SimProcess& sim)
{
    // Checks only Verified rows (the module must hold the wanted value) and NotWritten rows (the
    // register must not be in the written list); rows in other states pass unchecked here.
    for (const RegisterReport& r : report.rows) {
        const uint16_t now = sim.reg(r.reg);
        if (r.state == RegisterState::Verified)
            QVERIFY2(now == r.wanted, qPrintable(QStringLiteral("register %1 called verified with %2, module holds %3")
                                                     .arg(r.reg).arg(r.wanted).arg(now)));
        if (r.state == RegisterState::NotWritten)
            QVERIFY2(!report.written.contains(r.reg), qPrintable(QString::number(r.reg)));
    }
}

} // namespace

// Each test owns one simulator through m_sim, created unstarted in init() and destroyed in
// cleanup(), so every test starts it with its own arguments; m_dir holds the backup and report
// files a test writes.
class TestRestoreEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void backupChangeRestoreReadsBackVerified();
    void cloneToThreeModulesOnThreeLines();
    void moduleThatLocksMidwayStopsTheRestoreTruthfully();
    void droppedAnswersStopTheRestoreTruthfully();
    void badFileWritesNothing();

private:
    // All three helpers start an operation with a QSignalSpy already connected, and return a
    // default-constructed result when the start is refused or the signal does not come within
    // kLong.
    ReadResult readModule(ParameterExchange& session);
    bool writeChanges(ParameterExchange& session, const QList<RegisterWrite>& writes);
    RestoreReport restore(ParameterExchange& session, const Backup& backup, const RestoreOptions& options = {});

    std::unique_ptr<SimProcess> m_sim;
    QTemporaryDir m_dir;
};

void TestRestoreEndToEnd::initTestCase()
{
    // The SimProcess helper needs VELT_SIM to locate the simulator program, so the whole case
    // fails here rather than in each test; port messages go to qWarning so they show in the test
    // log.
    QVERIFY2(!qEnvironmentVariableIsEmpty("VELT_SIM"), "VELT_SIM must name the velt-sim program");
    setPortMessageHook([](const QString& t) { qWarning("%s", qPrintable(t)); });
}

void TestRestoreEndToEnd::init()
{
    // Shared state is reset, the line gets a fresh Qt serial backend, and its tx, rx and timeout
    // counters are zeroed, so a count checked later (tx == 0 in badFileWritesNothing) covers only
    // the current test.
    resetSharedState();
    velt::testing::testLine().setBackend(std::make_unique<QtSerialBackend>());
    velt::testing::testLine().counters().tx = velt::testing::testLine().counters().rx = velt::testing::testLine().counters().timeouts = 0;
    m_sim = std::make_unique<SimProcess>();
}

void TestRestoreEndToEnd::cleanup()
{
    // The line is closed first, then the simulator process is destroyed, then shared state is
    // cleared for the next test.
    velt::testing::testLine().close();
    m_sim.reset();
    resetSharedState();
}

ReadResult TestRestoreEndToEnd::readModule(ParameterExchange& session)
{
    // The spy is connected before readAll() starts the read, so an emission made at once is still
    // caught.
    QSignalSpy spy(&session, &ParameterExchange::readFinished);
    if (!session.readAll() || !spy.wait(kLong))
        return {};
    return spy.at(0).at(0).value<ReadResult>();
}

bool TestRestoreEndToEnd::writeChanges(ParameterExchange& session, const QList<RegisterWrite>& writes)
{
    QSignalSpy spy(&session, &ParameterExchange::writeFinished);
    // One spy serves the unlock and every write: spy.last() is always the latest writeFinished,
    // and the first refusal, timeout or unfinished result stops the sequence with false.
    if (!session.unlock(60) || !spy.wait(kLong) || !spy.last().at(0).value<WriteResult>().done())
        return false;
    for (const RegisterWrite& w : writes) {
        if (!session.writeRegister(w.reg, w.value) || !spy.wait(kLong) || !spy.last().at(0).value<WriteResult>().done())
            return false;
    }
    return true;
}

RestoreReport TestRestoreEndToEnd::restore(ParameterExchange& session, const Backup& backup, const RestoreOptions& options)
{
    // The job lives only for this call; its report is copied out of the first finished emission.
    RestoreJob job(&session, backup, options);
    QSignalSpy spy(&job, &RestoreJob::finished);
    if (!job.start() || !spy.wait(kLong))
        return {};
    return spy.at(0).at(0).value<RestoreReport>();
}

void TestRestoreEndToEnd::backupChangeRestoreReadsBackVerified()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    QVERIFY(openOn(*m_sim));
    ParameterExchange session(velt::testing::testLine());
    const ReadResult before = readModule(session);
    QVERIFY(before.ok());
    QCOMPARE(before.set.modelText, QStringLiteral("NTC16-A8"));
    const QString path = m_dir.filePath(QStringLiteral("module1.json"));
    QString error;
    QVERIFY2(saveBackup(path, makeBackup(before.set, Connection{m_sim->device(), 1, 9600, QStringLiteral("none")},
                                         QDateTime::currentDateTimeUtc()),
                        &error),
             qPrintable(error));

    // Someone changes the module: the default warning (which the module hands to every channel),
    // one channel, NTC K, a limit, the relay function.
    QVERIFY(writeChanges(session, {{reg::WarnTemperature, 300}, {reg::channelWarn(5), 420}, {reg::NtcK, 47},
                                   {reg::analogUpper(2), 12345}, {reg::RelayFunction, 2}}));
    // Waits until channel 1 shows the new default of 300, so the restore starts only after the
    // module has handed the warning to its channels.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->reg(reg::channelWarn(1)), uint16_t(300), kLong);

    const std::optional<Backup> backup = loadBackup(path, &error);
    QVERIFY2(backup, qPrintable(error));
    const RestoreReport report = restore(session, *backup);
    QVERIFY2(report.ok, qPrintable(report.message));
    // Only what differs; writing register 13 back also brings every channel's warning back, so
    // channel 5 needs no write of its own.
    QCOMPARE(report.written, (QList<uint16_t>{reg::RelayFunction, reg::WarnTemperature, reg::NtcK, reg::analogUpper(2)}));
    // Every register of the parameter table must match the backup, including channel 5's warning,
    // which the restore never wrote directly.
    for (const ParameterInfo& info : parameterTable())
        QCOMPARE(m_sim->reg(info.reg), backup->parameters.value(info.reg));
    verifyReportIsTruthful(report, *m_sim);
}

void TestRestoreEndToEnd::cloneToThreeModulesOnThreeLines()
{
    // Three modules at addresses 1, 2 and 3, each on its own pseudo-terminal; the clone's target
    // hook switches the line before each.
    std::vector<std::unique_ptr<SimProcess>> sims;
    // Starts three simulators at addresses 1, 2 and 3; sims[a - 1] is the one at address a,
    // matching the target hook below.
    for (int a = 1; a <= 3; ++a) {
        sims.push_back(std::make_unique<SimProcess>());
        QVERIFY2(sims.back()->start({QStringLiteral("--address"), QString::number(a)}), qPrintable(sims.back()->errorText()));
    }
    QVERIFY(openOn(*sims[0]));
    ParameterExchange session(velt::testing::testLine());
    // These writes reach module 1 only, since the line is open on sims[0]; so module 1 later needs
    // no writes and modules 2 and 3 need four each. -55 is stored as its 16-bit two's complement,
    // 65481.
    QVERIFY(writeChanges(session, {{reg::NtcB, 3435}, {reg::channelWarn(16), static_cast<uint16_t>(-55)},
                                   {reg::analogLower(6), 100}, {reg::TempAlarmMode, 4}}));
    const ReadResult source = readModule(session);
    QVERIFY(source.ok());
    const Backup backup = makeBackup(source.set, Connection{}, QDateTime::currentDateTimeUtc());

    RestoreOptions options;
    options.comm.rate = true; // the same rate: nothing to write, but it is compared
    CloneJob clone(&session, backup, options, {1, 2, 3});
    // The hook maps a target address to its simulator and reopens the line there; its bool result
    // is what openOn reports.
    clone.setTargetHook([&sims](int address) { return openOn(*sims[static_cast<std::size_t>(address - 1)]); });
    QSignalSpy done(&clone, &CloneJob::finished);
    QVERIFY(clone.start());
    QVERIFY(done.wait(kLong * 3));
    const QList<CloneResult> results = clone.results();
    QCOMPARE(results.size(), 3);
    for (const CloneResult& r : results)
        QVERIFY2(r.pass, qPrintable(QStringLiteral("%1: %2").arg(r.address).arg(r.report.message)));
    QVERIFY(results[0].report.written.isEmpty());
    QCOMPARE(results[1].report.written.size(), 4);
    for (const auto& sim : sims) {
        QCOMPARE(sim->reg(reg::NtcB), uint16_t(3435));
        QCOMPARE(sim->reg(reg::channelWarn(16)), static_cast<uint16_t>(-55));
        QCOMPARE(sim->reg(reg::analogLower(6)), uint16_t(100));
        QCOMPARE(sim->reg(reg::TempAlarmMode), uint16_t(4));
    }
    // Each module kept its own address.
    QCOMPARE(sims[2]->reg(reg::CommWord) >> 8, 3);
    const QString reportPath = m_dir.filePath(QStringLiteral("clone.csv"));
    QFile file(reportPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(CloneJob::reportCsv(results, QStringLiteral("module1.json")));
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    // Each pattern starts with a newline so it matches the start of one module's row, beginning
    // with the address, pass and written count.
    QVERIFY(csv.contains("\n1,pass,0,"));
    QVERIFY(csv.contains("\n2,pass,4,4,"));
    QVERIFY(csv.contains("\n3,pass,4,4,"));
}

void TestRestoreEndToEnd::moduleThatLocksMidwayStopsTheRestoreTruthfully()
{
    // Slow answers and an unlock of one second: the module locks itself again partway through.
    QVERIFY2(m_sim->start({QStringLiteral("--extra-delay"), QStringLiteral("250")}), qPrintable(m_sim->errorText()));
    QVERIFY(openOn(*m_sim));
    ParameterExchange session(velt::testing::testLine());
    const ReadResult fresh = readModule(session);
    QVERIFY(fresh.ok());
    Backup backup = makeBackup(fresh.set, Connection{}, QDateTime::currentDateTimeUtc());
    // Every analog channel gets new upper and lower limits (channel 2: 10002 and 102), giving the
    // restore two writes per channel to work through.
    for (int c = 1; c <= kAnalogChannels; ++c) {
        backup.parameters.set(reg::analogUpper(c), static_cast<uint16_t>(10000 + c));
        backup.parameters.set(reg::analogLower(c), static_cast<uint16_t>(100 + c));
    }
    RestoreOptions options;
    options.unlockSeconds = 1;
    const RestoreReport report = restore(session, backup, options);
    QVERIFY(!report.ok);
    QVERIFY2(report.message.contains(QStringLiteral("exception 4")), qPrintable(report.message));
    // Fewer than 16 writes landed, so the restore stopped before it finished, with exactly one row
    // marked Failed.
    QVERIFY(report.written.size() < 16);
    int failed = 0;
    for (const RegisterReport& r : report.rows)
        failed += r.state == RegisterState::Failed;
    QCOMPARE(failed, 1);
    // Everything the report calls written holds the file's value; nothing else changed.
    for (const RegisterReport& r : report.rows) {
        if (report.written.contains(r.reg))
            QCOMPARE(m_sim->reg(r.reg), r.wanted);
        else
            QCOMPARE(m_sim->reg(r.reg), r.before);
    }
    verifyReportIsTruthful(report, *m_sim);
}

void TestRestoreEndToEnd::droppedAnswersStopTheRestoreTruthfully()
{
    // A fixed seed makes the 20% answer loss repeat the same way on every run.
    QVERIFY2(m_sim->start({QStringLiteral("--drop-rate"), QStringLiteral("0.2"), QStringLiteral("--seed"),
                           QStringLiteral("7")}),
             qPrintable(m_sim->errorText()));
    QVERIFY(openOn(*m_sim));
    ParameterExchange session(velt::testing::testLine());
    Backup backup;
    // The module may drop answers to this read too: try until one read is whole.
    for (int i = 0; i < 20; ++i) {
        const ReadResult r = readModule(session);
        if (r.ok()) {
            backup = makeBackup(r.set, Connection{}, QDateTime::currentDateTimeUtc());
            break;
        }
    }
    QVERIFY(backup.parameters.complete());
    // Channel n's warning becomes 200 + n (channel 3: 203), so the restore has a write for each
    // temperature channel.
    for (int n = 1; n <= kTempChannels; ++n)
        backup.parameters.set(reg::channelWarn(n), static_cast<uint16_t>(200 + n));
    // Only drops counted after this point, during the restore itself, are required below.
    const qint64 droppedBefore = m_sim->tally().value(QStringLiteral("answers_dropped"));
    const RestoreReport report = restore(session, backup);
    const qint64 dropped = m_sim->tally().value(QStringLiteral("answers_dropped")) - droppedBefore;
    QVERIFY2(dropped > 0, "the seed should drop at least one answer of the restore");
    // Any answer lost during a restore leaves it not done.
    QVERIFY(!report.ok);
    QVERIFY(!report.message.isEmpty());
    for (const RegisterReport& r : report.rows) {
        if (r.state == RegisterState::Verified)
            QCOMPARE(m_sim->reg(r.reg), r.wanted);
        if (r.state == RegisterState::NotWritten)
            QCOMPARE(m_sim->reg(r.reg), r.before);
    }
}

void TestRestoreEndToEnd::badFileWritesNothing()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    QVERIFY(openOn(*m_sim));
    const QString path = m_dir.filePath(QStringLiteral("bad.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The raw value 99999 is beyond the 0..32767 range the reader allows.
    file.write("{\"format\": \"velt-parameters\", \"format_version\": 1, \"registers\": {\"083\": {\"raw\": 99999}}}");
    file.close();
    QString error;
    QVERIFY(!loadBackup(path, &error));
    QVERIFY2(error.contains(QStringLiteral("outside 0..32767")), qPrintable(error));
    // Neither the line nor the module saw a request, so a rejected file is turned down before any
    // port traffic.
    QCOMPARE(velt::testing::testLine().counters().tx, 0u);
    QCOMPARE(m_sim->tally().value(QStringLiteral("requests_received")), 0);
}

QTEST_GUILESS_MAIN(TestRestoreEndToEnd)
#include "tst_restore.moc"
