// The poll cycle's answer rules without port or timer: what handleAnswer makes of one tick's
// bytes in each state of the cycle, which answers count as received or as time-outs, which are
// rejected and why, and where the cycle goes next.
#include "link/registers.h"
#include "link/tally.h"
#include "monitor/pollcycle.h"
#include "tests/support/fakeport.h"

#include <QTest>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using velt::testing::coilEchoFrame;
using velt::testing::exceptionFrame;
using velt::testing::readAnswerFrame;
using velt::testing::withCrc;
using velt::testing::writeEchoFrame;

Q_DECLARE_METATYPE(velt::link::AnswerStatus)
Q_DECLARE_METATYPE(velt::monitor::SampleOutcome)
Q_DECLARE_METATYPE(velt::monitor::SampleKind)
Q_DECLARE_METATYPE(velt::monitor::LastRequest)

namespace {

constexpr uint8_t kAddress = 7;
// Counters the cycle has reached before the tick: each row says where they end.
constexpr uint32_t kRxBefore = 5;
constexpr uint32_t kTimeoutsBefore = 2;
// The mirror of register 13 before the tick, and the value a configuration answer carries.
constexpr int16_t kWarnBefore = 111;
constexpr int16_t kWarnAnswered = 283;

QList<uint16_t> configRegisters() // 9..20
{
    return {0, 0, 0x00FF, 0xFFFF, static_cast<uint16_t>(kWarnAnswered), 0, 2, 0x0104, 96,
            static_cast<uint16_t>(-1000), 10, 3950};
}

QList<uint16_t> limitRegisters() // 82..105
{
    QList<uint16_t> r;
    for (int a = 1; a <= 8; ++a)
        r << 0 << static_cast<uint16_t>(20000) << static_cast<uint16_t>(4000);
    return r;
}

QList<uint16_t> liveRegisters() // 29..55
{
    QList<uint16_t> r{0, 0, 0};
    for (int c = 1; c <= 16; ++c)
        r << static_cast<uint16_t>(200 + c);
    for (int a = 1; a <= 8; ++a)
        r << static_cast<uint16_t>(4000 + a);
    return r;
}

QByteArray answerFor(uint8_t pollState, uint8_t address = kAddress)
{
    switch (pollState) {
    case PollConfig: return readAnswerFrame(address, configRegisters());
    case PollLimits: return readAnswerFrame(address, limitRegisters());
    default: return readAnswerFrame(address, liveRegisters());
    }
}

QByteArray corruptCrc(QByteArray frame)
{
    frame[frame.size() - 1] = char(frame.back() ^ 0x5A);
    return frame;
}

struct StateCase {
    const char* name;
    uint8_t pollState;
    LastRequest lastRequest;
    SampleKind kind;
};

constexpr StateCase kStates[] = {
    {"config", PollConfig, LastRequest::Config, SampleKind::Config},
    {"limits", PollLimits, LastRequest::Limits, SampleKind::Limits},
    {"live", PollLive, LastRequest::Live, SampleKind::Live},
};

uint8_t stateAfter(uint8_t pollState)
{
    return pollState == PollConfig ? PollLimits : PollLive;
}

} // namespace

class PollCycleTest : public QObject {
    Q_OBJECT

private slots:
    // What goes out instead of the next read: a relay command wins over a zero calibration.
    void nextCycleCommandPicksTheCommand_data()
    {
        QTest::addColumn<uint>("outputCommand");
        QTest::addColumn<bool>("zeroPending");
        QTest::addColumn<bool>("any");
        QTest::addColumn<bool>("zero");
        QTest::addColumn<int>("coil");
        QTest::addColumn<bool>("on");
        QTest::newRow("nothing waits") << 0u << false << false << false << 0 << false;
        QTest::newRow("relay 1 on") << 0xFF01u << false << true << false << 80 << true;
        QTest::newRow("relay 3 off") << 0x0003u << false << true << false << 82 << false;
        QTest::newRow("zero calibration") << 0u << true << true << true << 0 << false;
        QTest::newRow("relay 2 on wins over zero") << 0xFF02u << true << true << false << 81 << true;
    }
    void nextCycleCommandPicksTheCommand()
    {
        QFETCH(uint, outputCommand);
        QFETCH(bool, zeroPending);
        QFETCH(bool, any);
        QFETCH(bool, zero);
        QFETCH(int, coil);
        QFETCH(bool, on);
        const auto command = nextCycleCommand(outputCommand, zeroPending);
        QCOMPARE(command.has_value(), any);
        if (!command)
            return;
        QCOMPARE(command->zeroCalibration, zero);
        if (!zero) {
            QCOMPARE(int(command->coil), coil);
            QCOMPARE(command->on, on);
        }
    }

    void handleAnswer_data()
    {
        QTest::addColumn<int>("pollState");
        QTest::addColumn<LastRequest>("lastRequest");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<SampleOutcome>("outcome");
        QTest::addColumn<AnswerStatus>("reason");
        QTest::addColumn<int>("exception");
        QTest::addColumn<SampleKind>("kind");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<bool>("blanks");
        QTest::addColumn<uint>("rxAfter");
        QTest::addColumn<uint>("timeoutsAfter");
        QTest::addColumn<int>("nextState");
        QTest::addColumn<bool>("decoded"); // the block's values reached the state (or the sample)

        const auto row = [](const StateCase& st, const char* what) {
            return &QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(st.name), QLatin1String(what))));
        };
        const uint rx = kRxBefore;
        const uint to = kTimeoutsBefore;

        for (const StateCase& st : kStates) {
            const int here = st.pollState;
            const QByteArray good = answerFor(st.pollState);

            // A valid answer of the block asked for: counted, decoded, and the cycle moves on.
            *row(st, "its answer") << here << st.lastRequest << good << SampleOutcome::Decoded << AnswerStatus::Ok << -1
                                   << st.kind << true << false << rx + 1 << to << int(stateAfter(st.pollState)) << true;
            *row(st, "its answer with bytes after the CRC")
                << here << st.lastRequest << good + QByteArray("\x00\x11", 2) << SampleOutcome::Decoded << AnswerStatus::Ok
                << -1 << st.kind << true << false << rx + 1 << to << int(stateAfter(st.pollState)) << true;

            // Silence: a time-out, the state stays and asks again.
            *row(st, "time-out") << here << st.lastRequest << QByteArray() << SampleOutcome::Timeout << AnswerStatus::Timeout
                                 << -1 << st.kind << false << true << rx << to + 1 << here << false;

            // Answers that fail the tests: counted nowhere, the values blank, the state stays.
            const auto rejected = [&](const char* what, const QByteArray& bytes, AnswerStatus reason, int exception) {
                *row(st, what) << here << st.lastRequest << bytes << SampleOutcome::Rejected << reason << exception << st.kind
                               << false << true << rx << to << here << false;
            };
            rejected("foreign address", answerFor(st.pollState, kAddress + 1), AnswerStatus::WrongAddress, -1);
            rejected("foreign address alone", QByteArray(1, char(kAddress + 1)), AnswerStatus::WrongAddress, -1);
            rejected("address alone", QByteArray(1, char(kAddress)), AnswerStatus::TooShort, -1);
            rejected("wrong function", withCrc(QByteArray::fromHex("0704020001")), AnswerStatus::WrongFunction, -1);
            rejected("exception answer", exceptionFrame(kAddress, 3, 2), AnswerStatus::Exception, 2);
            rejected("exception answer with bad CRC", corruptCrc(exceptionFrame(kAddress, 3, 4)), AnswerStatus::BadCrc, -1);
            rejected("exception answer cut short", exceptionFrame(kAddress, 3, 2).left(4), AnswerStatus::TooShort, -1);
            rejected("bad CRC", corruptCrc(good), AnswerStatus::BadCrc, -1);
            rejected("short answer", good.left(good.size() - 3), AnswerStatus::TooShort, -1);
            rejected("byte count above 75", withCrc(QByteArray::fromHex("07034C") + QByteArray(76, '\0')).left(int(kPollReadBytes)),
                     AnswerStatus::ByteCountTooLarge, -1);

            // A valid function-3 answer of another block's length (a long or short answer): counted
            // as received, not decoded, the values stay; the configuration and limit steps still
            // move on, the live step asks again.
            const QByteArray other = answerFor(st.pollState == PollLive ? PollConfig : PollLive);
            *row(st, "answer of another length") << here << st.lastRequest << other << SampleOutcome::Rejected
                                                 << AnswerStatus::ByteCountMismatch << -1 << st.kind << true << false
                                                 << rx + 1 << to << int(stateAfter(st.pollState)) << false;

            // A command's echo, taken on its address and function alone: counted, nothing decoded,
            // the state stays.
            const auto echo = [&](const char* what, const QByteArray& bytes) {
                *row(st, what) << here << LastRequest::Command << bytes << SampleOutcome::Decoded << AnswerStatus::Ok << -1
                               << SampleKind::CommandEcho << true << false << rx + 1 << to << here << false;
            };
            echo("relay echo", coilEchoFrame(kAddress, 80, true));
            echo("zero-calibration echo", writeEchoFrame(kAddress, 2, 0));
            echo("echo with bad CRC", corruptCrc(coilEchoFrame(kAddress, 81, false)));
            echo("echo cut to two bytes", coilEchoFrame(kAddress, 80, true).left(2));
            *row(st, "time-out of a command") << here << LastRequest::Command << QByteArray() << SampleOutcome::Timeout
                                              << AnswerStatus::Timeout << -1 << SampleKind::CommandEcho << false << true
                                              << rx << to + 1 << here << false;
            *row(st, "echo from a foreign address") << here << LastRequest::Command << coilEchoFrame(kAddress + 1, 80, true)
                                                    << SampleOutcome::Rejected << AnswerStatus::WrongAddress << -1
                                                    << SampleKind::CommandEcho << false << true << rx << to << here << false;
        }
    }

    void handleAnswer()
    {
        QFETCH(int, pollState);
        QFETCH(LastRequest, lastRequest);
        QFETCH(QByteArray, received);
        QFETCH(SampleOutcome, outcome);
        QFETCH(AnswerStatus, reason);
        QFETCH(int, exception);
        QFETCH(SampleKind, kind);
        QFETCH(bool, counted);
        QFETCH(bool, blanks);
        QFETCH(uint, rxAfter);
        QFETCH(uint, timeoutsAfter);
        QFETCH(int, nextState);
        QFETCH(bool, decoded);

        PollCycleState state;
        state.address = kAddress;
        state.pollState = static_cast<uint8_t>(pollState);
        state.lastRequest = lastRequest;
        state.mirrors.warnTemperature = kWarnBefore;
        // The cycle only reaches limits and live values after the steps before them.
        state.limits.configKnown = pollState != PollConfig;
        state.limits.limitsKnown = pollState == PollLive;

        // The answer lies in a larger buffer: nothing past what was received may be read.
        QByteArray buffer = received + QByteArray(64, char(0xEE));
        const auto span = std::span(reinterpret_cast<const uint8_t*>(buffer.constData()), static_cast<std::size_t>(received.size()));
        const Sample s = velt::monitor::handleAnswer(state, span);

        QCOMPARE(s.outcome, outcome);
        QCOMPARE(s.reason, reason);
        QCOMPARE(s.exceptionCode, exception);
        QCOMPARE(s.kind, kind);
        QCOMPARE(s.counted, counted);
        QCOMPARE(s.blanksValues, blanks);
        QCOMPARE(s.address, kAddress);
        // The line counts the read by the poll rule: received, timed out, or neither (rejected).
        const Tally tally = tallyAnswer(Acceptance::PollAnswer, kAddress, span);
        QCOMPARE(kRxBefore + (tally == Tally::Received ? 1u : 0u), rxAfter);
        QCOMPARE(kTimeoutsBefore + (tally == Tally::TimedOut ? 1u : 0u), timeoutsAfter);
        QCOMPARE(s.counted, tally == Tally::Received);
        QCOMPARE(int(state.pollState), nextState);

        // What the tick decoded, and nothing else: the mirrors and limits change only with the
        // block's own valid answer.
        const bool config = decoded && pollState == PollConfig;
        const bool limits = decoded && pollState == PollLimits;
        const bool live = decoded && pollState == PollLive;
        QCOMPARE(state.limits.configKnown, pollState != PollConfig || config);
        QCOMPARE(state.limits.limitsKnown, pollState == PollLive || limits);
        QCOMPARE(state.mirrors.warnTemperature, config ? kWarnAnswered : kWarnBefore);
        QCOMPARE(s.limits.warnTemperature, state.mirrors.warnTemperature);
        QCOMPARE(state.limits.analogUpper[0], int16_t(limits ? 20000 : 0));
        QCOMPARE(s.hasLive, live);
        if (live) {
            QCOMPARE(s.temperatures[0].raw, int16_t(201));
            QCOMPARE(s.analog[7].raw, int16_t(4008));
        }
    }

    // The cycle from its start: configuration, limits, then the live block on every tick, and a
    // failed step asked again until it is answered.
    void cycleWalksConfigurationLimitsThenLive()
    {
        PollCycleState state;
        state.address = kAddress;
        uint32_t rx = 0;
        uint32_t timeouts = 0;
        const auto tick = [&](const QByteArray& bytes) {
            const auto span = std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
            const Tally tally = tallyAnswer(Acceptance::PollAnswer, kAddress, span);
            rx += tally == Tally::Received ? 1 : 0;
            timeouts += tally == Tally::TimedOut ? 1 : 0;
            return velt::monitor::handleAnswer(state, span);
        };
        QCOMPARE(int(state.pollState), int(PollConfig));
        tick({});
        tick(corruptCrc(answerFor(PollConfig)));
        QCOMPARE(int(state.pollState), int(PollConfig));
        QCOMPARE(tick(answerFor(PollConfig)).kind, SampleKind::Config);
        QCOMPARE(int(state.pollState), int(PollLimits));
        QCOMPARE(tick(answerFor(PollLimits)).kind, SampleKind::Limits);
        for (int i = 0; i < 3; ++i) {
            const Sample s = tick(answerFor(PollLive));
            QCOMPARE(s.kind, SampleKind::Live);
            QVERIFY(s.hasLive);
            QVERIFY(s.limits.configKnown && s.limits.limitsKnown);
        }
        QCOMPARE(int(state.pollState), int(PollLive));
        QCOMPARE(rx, 5u);
        QCOMPARE(timeouts, 1u);
    }

    void countersWrapAboveTheirLimit_data()
    {
        QTest::addColumn<uint>("before");
        QTest::addColumn<uint>("after");
        QTest::newRow("zero") << 0u << 0u;
        QTest::newRow("at the limit") << uint(kMaxTrafficCounter) << uint(kMaxTrafficCounter);
        QTest::newRow("one above") << uint(kMaxTrafficCounter + 1) << 0u;
    }

    void countersWrapAboveTheirLimit()
    {
        QFETCH(uint, before);
        QFETCH(uint, after);
        uint32_t tx = before, rx = before, timeouts = before;
        wrapTrafficCounters(tx, rx, timeouts);
        QCOMPARE(tx, after);
        QCOMPARE(rx, after);
        QCOMPARE(timeouts, after);
    }

    void mirrorDefaultsAreTheMainWindowsStartValues()
    {
        ModuleMirrors m;
        m.analogAlarmMaskView = 0x0005; // the main window does not touch its view of register 11
        storeMainWindowDefaults(m);
        QCOMPARE(m.warnTemperature, int16_t(250));
        QCOMPARE(m.ntcK, uint16_t(10));
        QCOMPARE(m.invalidTemperature, int16_t(-1000));
        QCOMPARE(m.tempAlarmMask, 0xFFFFu);
        QCOMPARE(m.tempAlarmMode, 0u);
        QCOMPARE(m.commWord, 256u);
        QCOMPARE(m.baudHundreds, 96u);
        QCOMPARE(m.ntcB, uint16_t(3950));
        QCOMPARE(m.tempAlarmStatus, 0u);
        QCOMPARE(m.analogAlarmStatus, 0u);
        QCOMPARE(m.analogAlarmMaskView, 0x0005u);

        // The default word reads as address 1, 9600, no parity, no restart.
        const CommWordIn in = decodeCommWord(static_cast<uint16_t>(m.commWord), static_cast<uint16_t>(m.baudHundreds), 0);
        QCOMPARE(in.address, 1);
        QCOMPARE(baudRateOfPosition(in.baudPosition), 9600);
        QCOMPARE(in.parityPosition, 0);
        QVERIFY(!in.restart);
    }
};

QTEST_GUILESS_MAIN(PollCycleTest)
#include "tst_pollcycle.moc"
