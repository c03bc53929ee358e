// One line's session: what it keeps of each module across a stop and a start, and the alarms it
// tells every view (the title's count, the alarm log, the files): a stop ends what stood, a
// silent module is an alarm of its own, and what stands is never raised twice.
#include "link/line.h"
#include "link/qtserialbackend.h"
#include "link/serialport.h"
#include "monitor/session.h"
#include "monitor/sharedstate.h"
#include "tests/e2e/simprocess.h"
#include "tests/support/fakeport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using velt::testing::FakePort;
using velt::testing::readAnswerFrame;

namespace {

// What the alarm log makes of the transitions it was told: the alarms standing (raised, not yet
// cleared) per module and channel, and whether anything was raised while it already stood.
struct LogModel {
    std::map<std::pair<int, int>, bool> open; // (address, channel key) -> standing
    int raisedTwice = 0;

    static int key(const AlarmChannel& c) { return c.isModule() ? -1 : (c.analog ? 100 : 0) + c.index; }
    void take(const std::vector<AlarmTransition>& transitions)
    {
        for (const AlarmTransition& t : transitions) {
            bool& standing = open[{t.address, key(t.channel)}];
            if (t.event == AlarmEvent::Raised && standing)
                ++raisedTwice;
            standing = t.event == AlarmEvent::Raised;
        }
    }
    int openCount() const
    {
        int n = 0;
        for (const auto& [k, standing] : open)
            n += standing ? 1 : 0;
        return n;
    }
};

QList<uint16_t> configRegisters()
{
    // Registers 11..22: analog alarm mask, temperature alarm mask (T1..T16), warning 25.0 ℃, ...
    return {0, 0, 0x0000, 0xFFFF, 250, 0, 0, 0x0100, 96, static_cast<uint16_t>(-1000), 10, 3950};
}

QList<uint16_t> limitRegisters()
{
    QList<uint16_t> r;
    for (int a = 1; a <= 8; ++a)
        r << 0 << 20000 << 0;
    return r;
}

// Registers 29..55 with T2 above its warning temperature when `alarm`.
QList<uint16_t> liveRegisters(bool alarm)
{
    QList<uint16_t> r{0, static_cast<uint16_t>(alarm ? 1u << 1 : 0u), 0};
    for (int c = 1; c <= 16; ++c)
        r << static_cast<uint16_t>(c == 2 && alarm ? 300 : 200);
    for (int a = 1; a <= 8; ++a)
        r << 4000;
    return r;
}

// A session on the scripted port, its ticks driven by the test at a clock it sets.
struct ScriptedSession {
    Line line;
    FakePort* fake = nullptr;
    qint64 now = 1'800'000'000'000;
    std::unique_ptr<Session> session;

    ScriptedSession()
    {
        auto port = std::make_unique<FakePort>();
        fake = port.get();
        line.setBackend(std::move(port));
        setPortMessageHook([](const QString&) {});
        session = std::make_unique<Session>(line, 100);
        session->sampler().setManualTicks(true);
        session->sampler().setClock([this] { return now; });
    }
    ~ScriptedSession()
    {
        session.reset();
        setPortMessageHook(nullptr);
    }
    // One tick 300 ms after the last, whose read gets `answer` (nothing: a time-out).
    void tick(const QByteArray& answer)
    {
        now += 300;
        if (answer.isEmpty())
            fake->queueSilence();
        else
            fake->queueAnswer(answer);
        session->sampler().tick();
        QTest::qWait(20);
    }
    bool start(uint8_t address)
    {
        EngineSettings settings;
        settings.address = address;
        return session->start(settings).ok();
    }
};

} // namespace

class SessionTest : public QObject {
    Q_OBJECT
private slots:
    void init() { resetSharedState(); }

    // Several modules against velt-sim, one address dead: the count every view shows is the
    // alarm log's; a stop ends what stood, a restart raises it once; module state survives.
    void severalModulesKeepTheirStateAndCountTheirAlarmsOnce()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("1,2")}), qPrintable(sim.errorText()));
        setPortMapping(1, sim.device());
        Line line(std::make_unique<QtSerialBackend>());
        Session session(line, 1000);
        session.setSeveralModules({1, 2, 9});
        LogModel log;
        connect(&session, &Session::alarmTransitions, this, [&](const std::vector<AlarmTransition>& t) { log.take(t); });
        QTemporaryDir dir;
        QString error;
        QVERIFY2(session.startRecording(dir.filePath(QStringLiteral("run.csv")), Recorder::Mode::Truncate, &error), qPrintable(error));

        // The settings window's mirror of module 2 (one the cycle never reads).
        ModuleState* two = &session.moduleState(2);
        two->mirrors().relayFunction = 0x55;

        EngineSettings settings; // COM1 at 9600, no parity
        QVERIFY(session.start(settings).ok());
        const auto live = [&](uint8_t a) { return session.module(a).live.hasLive; };
        QTRY_VERIFY_WITH_TIMEOUT(live(1) && live(2) && session.module(9).silentSinceMs >= 0, 20000);
        // Let a few rounds pass so alarms that stand are confirmed.
        QTest::qWait(2000);
        QCOMPARE(log.openCount(), session.standingAlarms());
        QVERIFY(session.standingAlarms() >= 1); // module 9's no-answer at least
        QVERIFY(log.open.at({9, -1}));
        const int standingBefore = session.standingAlarms();

        session.stop();
        QVERIFY(!session.isSampling());
        // Nothing is claimed after a stop: the log's open alarms ended with it.
        QCOMPARE(log.openCount(), 0);
        QCOMPARE(session.standingAlarms(), 0);

        QVERIFY(session.start(settings).ok());
        QCOMPARE(&session.moduleState(2), two);
        QCOMPARE(two->mirrors().relayFunction, 0x55u);
        // What stands is raised again, once: the dead module's no-answer among it.
        QTRY_VERIFY_WITH_TIMEOUT(session.module(9).silentSinceMs >= 0 && live(1) && live(2), 20000);
        QTest::qWait(2000);
        QCOMPARE(log.openCount(), session.standingAlarms());
        QVERIFY(session.standingAlarms() >= 1 && standingBefore >= 1);
        QCOMPARE(log.raisedTwice, 0);
        session.stop();
        session.stopRecording();

        // The dead module's no-answer is in its alarm file, raised and (at the stop) ended.
        QFile alarms(dir.filePath(QStringLiteral("run-9.alarms.csv")));
        QVERIFY(alarms.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(alarms.readAll());
        QVERIFY2(text.contains(QStringLiteral("no-answer")) && text.contains(QStringLiteral("raised")), qPrintable(text));
    }

    // One module on the scripted port: three time-outs make it an alarm of its own, its channel
    // alarms end (their state is unknown), and its next answer clears it; the files have both.
    void aSilentModuleIsAnAlarmUntilItAnswers()
    {
        ScriptedSession scripted;
        Session& session = *scripted.session;
        const auto tick = [&](const QByteArray& answer) { scripted.tick(answer); };
        std::vector<AlarmTransition> seen;
        connect(&session, &Session::alarmTransitions, this,
                [&](const std::vector<AlarmTransition>& t) { seen.insert(seen.end(), t.begin(), t.end()); });
        QTemporaryDir dir;
        QString error;
        QVERIFY(session.startRecording(dir.filePath(QStringLiteral("one.csv")), Recorder::Mode::Truncate, &error));
        QVERIFY(scripted.start(3));
        tick(readAnswerFrame(3, configRegisters()));
        tick(readAnswerFrame(3, limitRegisters()));
        for (int i = 0; i < 3; ++i)
            tick(readAnswerFrame(3, liveRegisters(true)));
        QCOMPARE(session.standingAlarms(), 1);

        for (int i = 0; i < 3; ++i)
            tick({});
        QVERIFY(session.module(3).silent);
        QCOMPARE(session.standingAlarms(), 1); // the no-answer, not the unknown T2
        QVERIFY(std::any_of(seen.begin(), seen.end(), [](const AlarmTransition& t) {
            return t.kind == AlarmKind::TemperatureHigh && t.event == AlarmEvent::Cleared && t.cause == ClearCause::ModuleSilent;
        }));
        QCOMPARE(seen.back().kind, AlarmKind::NoAnswer);
        QCOMPARE(seen.back().event, AlarmEvent::Raised);
        QCOMPARE(alarmEventText(seen.front()), QStringLiteral("报警"));

        seen.clear();
        tick(readAnswerFrame(3, liveRegisters(false)));
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(seen.front().kind, AlarmKind::NoAnswer);
        QCOMPARE(seen.front().event, AlarmEvent::Cleared);
        QCOMPARE(seen.front().durationMs, qint64(300)); // from the third silent tick to the answer
        QCOMPARE(session.standingAlarms(), 0);
        session.sampler().stopNow();
        session.stopRecording();

        QFile alarms(dir.filePath(QStringLiteral("one.alarms.csv")));
        QVERIFY(alarms.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(alarms.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(rows.filter(QStringLiteral("no-answer")).size() == 2, qPrintable(rows.join(QLatin1Char('\n'))));
    }

    // After the settings window wrote (or a device came back) the configuration is read again at
    // the module's next turn, then the limits, then live values as before.
    void configurationIsReadAgainWhenAsked()
    {
        ScriptedSession scripted;
        Session& session = *scripted.session;
        const auto tick = [&](const QByteArray& answer) { scripted.tick(answer); };
        QList<Sample> samples;
        connect(&session, &Session::sampled, this, [&](const Sample& s) { samples << s; });
        QVERIFY(scripted.start(4));
        tick(readAnswerFrame(4, configRegisters()));
        tick(readAnswerFrame(4, limitRegisters()));
        tick(readAnswerFrame(4, liveRegisters(false)));
        QCOMPARE(samples.last().kind, SampleKind::Live);
        QCOMPARE(samples.last().limits.warnTemperature, int16_t(250));

        session.rereadConfiguration();
        tick(readAnswerFrame(4, liveRegisters(false))); // the answer to the live request already out
        QList<uint16_t> written = configRegisters();
        written[4] = 300; // register 13 as the settings window wrote it
        tick(readAnswerFrame(4, written));
        QCOMPARE(samples.last().kind, SampleKind::Config);
        QCOMPARE(samples.last().limits.warnTemperature, int16_t(300));
        QCOMPARE(session.module(4).limits.warnTemperature, int16_t(300));
        tick(readAnswerFrame(4, limitRegisters()));
        QCOMPARE(samples.last().kind, SampleKind::Limits);
        session.sampler().stopNow();
    }
};

QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
