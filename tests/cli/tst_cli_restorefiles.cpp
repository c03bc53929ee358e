// velt-cli at the edges of what it reads and of the line it shares: bad backup files refused
// whole by `restore` with one message and no byte on the wire, whatever the file is (an endless
// device, a /proc file); and `read` run after `read` against one velt-sim, each run getting the
// answers to its own requests only.
#include "tests/cli/clirun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace clitest;

namespace {

// A good backup of a fresh module, as `dump` writes it.
QByteArray goodBackup(SimProcess& sim)
{
    const Run run = runCli(line(sim, 1, {QStringLiteral("dump")}));
    return run.exitCode == 0 ? run.out.toUtf8() : QByteArray();
}

} // namespace

class CliRestoreFilesTest : public QObject {
    Q_OBJECT
private slots:
    void badRestoreFilesAreRefusedWhole_data();
    void badRestoreFilesAreRefusedWhole();
    void readRunsBackToBackGetOnlyTheirOwnAnswers();
};

void CliRestoreFilesTest::badRestoreFilesAreRefusedWhole_data()
{
    // `edit` turns the good file into the bad one: "from=>to" replaces text; a path starting with
    // "/" is restored as it is.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("message");
    QTest::newRow("same key twice") << QStringLiteral("\"registers\": {=>\"registers\": {\"019\": {\"raw\": 99},")
                                    << QStringLiteral("The key \"019\" appears twice in \"registers\"");
    QTest::newRow("013 and 13") << QStringLiteral("\"registers\": {=>\"registers\": {\"13\": {\"raw\": 300},")
                                << QStringLiteral("Register 13 appears twice (\"013\" and \"13\")");
    QTest::newRow("key +13") << QStringLiteral("\"013\"=>\"+13\"") << QStringLiteral("\"+13\" in \"registers\" is not written as a register key");
    QTest::newRow("name is a number") << QStringLiteral("\"ntc_k\"=>19") << QStringLiteral("Register 19's \"name\" is not a text");
    QTest::newRow("unknown rate in 17") << QStringLiteral("\"raw\": 96=>\"raw\": 123")
                                        << QStringLiteral("Register 17 (baud_hundreds) takes a known rate in hundreds of baud (12, 24, 48, 96, 144, 192, 384, 576, 1152), not 123.");
    QTest::newRow("endless device") << QStringLiteral("/dev/zero") << QStringLiteral("larger than 1048576 bytes");
    QTest::newRow("a /proc file") << QStringLiteral("/proc/self/status") << QStringLiteral("not JSON");
}

void CliRestoreFilesTest::badRestoreFilesAreRefusedWhole()
{
    QFETCH(QString, edit);
    QFETCH(QString, message);
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    QString path = edit;
    QTemporaryDir dir;
    if (!edit.startsWith(QLatin1Char('/'))) {
        QByteArray bytes = goodBackup(sim);
        QVERIFY(!bytes.isEmpty());
        const QStringList parts = edit.split(QStringLiteral("=>"));
        QVERIFY(bytes.contains(parts[0].toUtf8()));
        bytes.replace(parts[0].toUtf8(), parts[1].toUtf8());
        path = dir.filePath(QStringLiteral("bad.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const qint64 before = sim.tally().value(QStringLiteral("requests_received"));
    const QList<uint16_t> registers = sim.registers();
    const Run run = runCli(line(sim, 1, {QStringLiteral("restore"), path, QStringLiteral("--yes"), QStringLiteral("--include-comm")}));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1); // one message
    QVERIFY(run.out.isEmpty());
    // Nothing on the wire, nothing changed.
    QCOMPARE(sim.tally().value(QStringLiteral("requests_received")), before);
    QCOMPARE(sim.registers(), registers);
}

void CliRestoreFilesTest::readRunsBackToBackGetOnlyTheirOwnAnswers()
{
    // Each run opens the line the run before has just closed: an answer meant for that one
    // never reaches the next as if it were its own. At 1200 baud an answer takes half a second
    // on the line, longer than the next run takes to start.
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--baud"), QStringLiteral("1200")}), qPrintable(sim.errorText()));
    for (int i = 0; i < 5; ++i) {
        const Run run = runCli(line(sim, 1, {QStringLiteral("--baud"), QStringLiteral("1200"), QStringLiteral("read")}));
        QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("run %1: %2").arg(i + 1).arg(run.err)));
        QVERIFY2(!run.err.contains(QLatin1String("wrong address")), qPrintable(run.err));
    }
    QCOMPARE(sim.tally().value(QStringLiteral("answers_wrong_address")), 0);
}

QTEST_GUILESS_MAIN(CliRestoreFilesTest)
#include "tst_cli_restorefiles.moc"
