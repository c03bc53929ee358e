// The Line over the scripted fake port: one exchange at a time, commands before periodic reads,
// the quiet time between frames, what each read counts as, the one verdict the frame tap and the
// asker both take, and the paced exchanges of a window that reads its answers at its own ticks.
#include "link/line.h"
#include "tests/support/fakeport.h"

#include <QSignalSpy>
#include <QTest>

using namespace velt;
using namespace velt::link;
using namespace velt::testing;

Q_DECLARE_METATYPE(velt::link::Acceptance)

namespace {

// A line open at `baud` on a fake port the test scripts.
struct FakeLine {
    FakePort* port = nullptr;
    std::unique_ptr<Line> line;

    explicit FakeLine(int baud = 9600)
    {
        auto fake = std::make_unique<FakePort>();
        port = fake.get();
        line = std::make_unique<Line>(std::move(fake));
        line->open(0, baud, 0);
    }
};

// A read of `block` whose answer is noted in `log` under `name`.
Exchange readFor(const ReadBlock& block, Priority priority, QStringList& log, const QString& name)
{
    Exchange e = Exchange::readBlock(1, block);
    e.priority = priority;
    e.done = [&log, name](const LineAnswer&) { log << name; };
    return e;
}

constexpr qint64 kMs = 1'000'000;

} // namespace

class LineTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { setFrameClock({}); }

    void exchangesRunOneAtATimeInTheOrderAsked();
    void aCommandGoesBeforeThePeriodicReadsWaitingBesideIt();
    void aPacedReadHoldsTheQueueUntilItEnds();
    void nextFrameWaitsForTheQuietTimeAtTheLinesRate_data();
    void nextFrameWaitsForTheQuietTimeAtTheLinesRate();
    void eachReadCountsByWhatTheAskerTakes_data();
    void eachReadCountsByWhatTheAskerTakes();
    void theBusScansReadsLeaveTheCountersAlone();
    void theFrameTapSeesTheVerdictBeforeTheAsker();
    void cancelDropsOnlyTheOwnersExchanges();
    void theAskerAndTheTapTakeOneVerdict();
    void aPacedExchangeGoesOutAtOnceAndIsReadAtTheAskersTick();
    void anotherAskerWaitsOnlyUntilAPacedAnswerHasCome();
    void anAnswerOwedThatNoOneReadsHoldsNoOneForever();
};

void LineTest::exchangesRunOneAtATimeInTheOrderAsked()
{
    FakeLine f;
    f.port->setHoldReads(true);
    QStringList log;
    f.line->submit(readFor(kConfigBlock, Priority::Periodic, log, "config"));
    f.line->submit(readFor(kAnalogLimitBlock, Priority::Periodic, log, "limits"));
    f.line->submit(readFor(kLiveBlock, Priority::Periodic, log, "live"));
    // Only the first request is on the wire while its answer is awaited.
    QCOMPARE(f.port->written, QList<QByteArray>{readRequestFrame(1, 9, 12)});
    QCOMPARE(f.line->queuedExchanges(), 2);

    f.port->releaseRead();
    QTRY_COMPARE(f.port->written.size(), 2);
    QCOMPARE(f.port->written.last(), readRequestFrame(1, 82, 24));
    f.port->releaseRead();
    QTRY_COMPARE(f.port->written.size(), 3);
    QCOMPARE(f.port->written.last(), readRequestFrame(1, 29, 27));
    f.port->releaseRead();
    QTRY_COMPARE(log.size(), 3);
    QCOMPARE(log, (QStringList{"config", "limits", "live"}));
    QVERIFY(!f.line->exchangeRunning());
    QCOMPARE(f.line->counters().tx, 3u);
    QCOMPARE(f.line->counters().timeouts, 3u);
}

void LineTest::aCommandGoesBeforeThePeriodicReadsWaitingBesideIt()
{
    FakeLine f;
    f.port->setHoldReads(true);
    QStringList log;
    f.line->submit(readFor(kLiveBlock, Priority::Periodic, log, "live 1"));
    f.line->submit(readFor(kLiveBlock, Priority::Periodic, log, "live 2"));
    Exchange relay = Exchange::writeCoil(1, 80, true);
    relay.done = [&log](const LineAnswer&) { log << "relay"; };
    f.line->submit(std::move(relay));
    f.line->submit(readFor(kLiveBlock, Priority::Periodic, log, "live 3"));

    for (int i = 0; i < 4; ++i) {
        f.port->releaseRead();
        QTRY_COMPARE(log.size(), i + 1);
    }
    QCOMPARE(log, (QStringList{"live 1", "relay", "live 2", "live 3"}));
    QCOMPARE(f.port->written.at(1), writeCoilFrame(1, 80, true));
}

void LineTest::aPacedReadHoldsTheQueueUntilItEnds()
{
    FakeLine f;
    f.port->setHoldReads(true);
    // The main window's rhythm: a request at one tick, its answer read at the next.
    f.line->sendReadRequest(1, kLiveBlock);
    bool pacedDone = false;
    f.line->read(AnswerRule{}, [&](const LineAnswer&) { pacedDone = true; });
    QStringList log;
    f.line->submit(readFor(kBasicParamBlock, Priority::Periodic, log, "block 0"));
    QCOMPARE(f.port->written.size(), 1);

    f.port->releaseRead();
    QTRY_VERIFY(pacedDone);
    QTRY_COMPARE(f.port->written.size(), 2);
    QCOMPARE(f.port->written.last(), readRequestFrame(1, 0, 16));
}

void LineTest::nextFrameWaitsForTheQuietTimeAtTheLinesRate_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("pacedFrameFirst"); // a frame sent alone, no read after it
    QTest::addColumn<int>("answerBytes");      // of the first exchange (80 fill its read); 0 silence
    QTest::addColumn<int>("quietUs");          // how long after that the next request may go
    // 3.5 characters of 10 bits: 3.65 ms at 9600, 29.2 ms at 1200. A read that ended short of
    // its size ended on the port's 10 ms gap of silence, which covers that much of it.
    QTest::newRow("9600, answer ended by the gap") << 9600 << false << 59 << 0;
    QTest::newRow("9600, silence") << 9600 << false << 0 << 0;
    QTest::newRow("9600, answer filled the read") << 9600 << false << 80 << 3646;
    QTest::newRow("1200, answer ended by the gap") << 1200 << false << 59 << 19167;
    QTest::newRow("1200, answer filled the read") << 1200 << false << 80 << 29167;
    // 8 bytes on the wire (8.33 ms at 9600), then the quiet time.
    QTest::newRow("9600, after a frame sent alone") << 9600 << true << 0 << 11979;
}

void LineTest::nextFrameWaitsForTheQuietTimeAtTheLinesRate()
{
    QFETCH(int, baud);
    QFETCH(bool, pacedFrameFirst);
    QFETCH(int, answerBytes);
    QFETCH(int, quietUs);
    qint64 nowNs = 1'000'000'000;
    setFrameClock([&nowNs] { return nowNs; });
    FakeLine f(baud);
    QStringList log;

    if (pacedFrameFirst) {
        f.line->sendWriteCoil(1, 80, true); // its echo is nobody's business
    } else {
        QByteArray answer = readAnswerFrame(1, QList<uint16_t>(27, 7));
        if (answerBytes == 80)
            answer.append(QByteArray(80 - answer.size(), '\0'));
        f.port->queueAnswer(answerBytes == 0 ? QByteArray() : answer);
        f.line->submit(readFor(kLiveBlock, Priority::Periodic, log, "first"));
        QTRY_COMPARE(log.size(), 1);
    }
    const int before = static_cast<int>(f.port->written.size());
    f.line->submit(readFor(kLiveBlock, Priority::Periodic, log, "second"));
    if (quietUs > 0) {
        // The clock stands still: however long the test waits, the line stays quiet.
        nowNs += qint64(quietUs) * 1000 - kMs / 10;
        QTest::qWait(60);
        QCOMPARE(f.port->written.size(), before);
        nowNs += kMs / 5;
    }
    QTRY_COMPARE(f.port->written.size(), before + 1);
}

void LineTest::eachReadCountsByWhatTheAskerTakes_data()
{
    QTest::addColumn<Acceptance>("accept");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rx");
    QTest::addColumn<int>("rejected");
    QTest::addColumn<int>("timeouts");
    const QByteArray live = readAnswerFrame(1, QList<uint16_t>(27, 7));
    const QByteArray echo = writeEchoFrame(1, 13, 250);
    QByteArray sloppyEcho = echo;
    sloppyEcho[7] = char(sloppyEcho[7] ^ 0x55);
    QByteArray sloppyLive = live;
    sloppyLive[live.size() - 1] = char(live.back() ^ 0x55);

    QTest::newRow("poll: live answer") << Acceptance::PollAnswer << live << 1 << 0 << 0;
    QTest::newRow("poll: silence") << Acceptance::PollAnswer << QByteArray() << 0 << 0 << 1;
    // The main window takes a command's echo on its address and function alone.
    QTest::newRow("poll: echo with a bad CRC") << Acceptance::PollAnswer << sloppyEcho << 1 << 0 << 0;
    QTest::newRow("poll: exception") << Acceptance::PollAnswer << exceptionFrame(1, 3, 2) << 0 << 1 << 0;
    QTest::newRow("poll: another address") << Acceptance::PollAnswer << readAnswerFrame(2, {1}) << 0 << 1 << 0;
    QTest::newRow("read: another size still counts") << Acceptance::ReadAnswer << readAnswerFrame(1, {1, 2}) << 1 << 0 << 0;
    QTest::newRow("read: an echo is not an answer") << Acceptance::ReadAnswer << echo << 0 << 1 << 0;
    QTest::newRow("read: bad CRC") << Acceptance::ReadAnswer << sloppyLive << 0 << 1 << 0;
    QTest::newRow("echo: the awaited one behind leftovers") << Acceptance::RegisterEcho << hex("00 ff") + echo << 1 << 0 << 0;
    QTest::newRow("echo: another register's echo counts") << Acceptance::RegisterEcho << writeEchoFrame(1, 7, 1) << 1 << 0 << 0;
    QTest::newRow("echo: a coil echo alone does not") << Acceptance::RegisterEcho << coilEchoFrame(1, 80, true) << 0 << 1 << 0;
    QTest::newRow("echo: with a bad CRC") << Acceptance::RegisterEcho << sloppyEcho << 0 << 1 << 0;
    QTest::newRow("coil: its echo behind a register echo") << Acceptance::CoilEcho << echo + coilEchoFrame(1, 80, true) << 1 << 0 << 0;
    QTest::newRow("coil: a register echo alone") << Acceptance::CoilEcho << echo << 0 << 1 << 0;
    QTest::newRow("coil: silence") << Acceptance::CoilEcho << QByteArray() << 0 << 0 << 1;
}

void LineTest::eachReadCountsByWhatTheAskerTakes()
{
    QFETCH(Acceptance, accept);
    QFETCH(QByteArray, bytes);
    QFETCH(int, rx);
    QFETCH(int, rejected);
    QFETCH(int, timeouts);
    FakeLine f;
    f.port->queueAnswer(bytes);
    Exchange e = Exchange::writeRegister(1, 13, 250);
    e.rule.accept = accept;
    e.rule.maxBytes = 80;
    std::optional<LineAnswer> got;
    e.done = [&got](const LineAnswer& answer) { got = answer; };
    f.line->submit(std::move(e));
    QTRY_VERIFY(got.has_value());

    const TrafficCounters& c = f.line->counters();
    QCOMPARE(c.tx, 1u);
    QCOMPARE(int(c.rx), rx);
    QCOMPARE(int(c.rejected), rejected);
    QCOMPARE(int(c.timeouts), timeouts);
    // The asker learns the same verdict the counters got.
    QCOMPARE(got->tally, rx ? Tally::Received : rejected ? Tally::Rejected : Tally::TimedOut);
}

void LineTest::theBusScansReadsLeaveTheCountersAlone()
{
    FakeLine f;
    f.line->counters() = TrafficCounters{100, 90, 10, 0};
    f.port->queueAnswer(readAnswerFrame(1, {1}));
    f.line->sendReadRequest(1, ReadBlock{0, 1}, Counting::Own);
    AnswerRule rule;
    rule.accept = Acceptance::Uncounted;
    rule.totalMs = 40;
    bool done = false;
    f.line->read(rule, [&](const LineAnswer&) { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(f.port->lastReadTotalMs, 40);
    const TrafficCounters& c = f.line->counters();
    QCOMPARE(c.tx, 100u);
    QCOMPARE(c.rx, 90u);
    QCOMPARE(c.timeouts, 10u);
    QCOMPARE(c.rejected, 0u);
}

void LineTest::theFrameTapSeesTheVerdictBeforeTheAsker()
{
    FakeLine f;
    QStringList order;
    QList<FrameEvent> frames;
    const int id = f.line->addFrameObserver([&](const FrameEvent& e) {
        frames << e;
        order << (e.direction == FrameDirection::Sent ? "sent" : "received");
    });
    // A valid answer with another byte count than asked: counted, but the tap says so.
    f.port->queueAnswer(readAnswerFrame(1, {1, 2}));
    Exchange e = Exchange::readBlock(1, kLiveBlock);
    e.done = [&](const LineAnswer&) { order << "asker"; };
    f.line->submit(std::move(e));
    QTRY_COMPARE(order.size(), 3);
    QCOMPARE(order, (QStringList{"sent", "received", "asker"}));
    QCOMPARE(frames[0].bytes, readRequestFrame(1, 29, 27));
    QCOMPARE(frames[1].verdict, AnswerStatus::ByteCountMismatch);
    QCOMPARE(frames[1].requestStart, 29);
    QCOMPARE(f.line->counters().rx, 1u);

    // An exception, then a silence, and nothing more once the observer is gone.
    f.port->queueAnswer(exceptionFrame(1, 6, 3));
    f.line->submit(Exchange::writeRegister(1, 13, 250));
    f.port->queueSilence();
    f.line->submit(Exchange::readBlock(1, kLiveBlock));
    QTRY_COMPARE(frames.size(), 6);
    QCOMPARE(frames[3].verdict, AnswerStatus::Exception);
    QCOMPARE(frames[3].exceptionCode, 3);
    QCOMPARE(frames[5].verdict, AnswerStatus::Timeout);
    f.line->removeFrameObserver(id);
    f.line->submit(Exchange::readBlock(1, kLiveBlock));
    QTRY_COMPARE(f.port->written.size(), 4);
    QTest::qWait(20);
    QCOMPARE(frames.size(), 6);
}

void LineTest::cancelDropsOnlyTheOwnersExchanges()
{
    FakeLine f;
    f.port->setHoldReads(true);
    int mine = 0;
    int theirs = 0;
    int me = 0;
    int them = 0;
    for (int i = 0; i < 2; ++i) {
        Exchange e = Exchange::readBlock(1, kLiveBlock);
        e.owner = &me;
        e.done = [&mine](const LineAnswer&) { ++mine; };
        f.line->submit(std::move(e));
    }
    Exchange other = Exchange::readBlock(2, kLiveBlock);
    other.owner = &them;
    other.done = [&theirs](const LineAnswer&) { ++theirs; };
    f.line->submit(std::move(other));

    // The running exchange is abandoned with its read; the other asker's goes next, once the
    // line has been quiet after the abandoned request.
    f.line->cancel(&me);
    QTRY_COMPARE(f.port->written.size(), 2);
    QCOMPARE(f.port->written.last(), readRequestFrame(2, 29, 27));
    f.port->releaseRead();
    QTRY_COMPARE(theirs, 1);
    QTest::qWait(20);
    QCOMPARE(mine, 0);
    QVERIFY(!f.line->exchangeRunning());
    QCOMPARE(f.line->queuedExchanges(), 0);
}

void LineTest::theAskerAndTheTapTakeOneVerdict()
{
    FakeLine f;
    QList<FrameEvent> frames;
    f.line->addFrameObserver([&](const FrameEvent& e) { frames << e; });
    QList<LineAnswer> answers;
    const auto ask = [&](Exchange e) {
        e.done = [&](const LineAnswer& a) { answers << a; };
        f.line->submit(std::move(e));
    };
    f.port->queueAnswer(readAnswerFrame(1, QList<uint16_t>(27, 5)));
    ask(Exchange::readBlock(1, kLiveBlock));
    f.port->queueAnswer(coilEchoFrame(1, 80, true) + writeEchoFrame(1, 13, 250)); // an earlier echo in front
    ask(Exchange::writeRegister(1, 13, 250));
    f.port->queueAnswer(exceptionFrame(1, 6, 4));
    ask(Exchange::writeRegister(1, 14, 1));
    QTRY_COMPARE(answers.size(), 3);
    const Verdict live = answers[0].verdict;
    QCOMPARE(live.tally, Tally::Received);
    QCOMPARE(live.outcome, ExchangeOutcome::Done);
    QCOMPARE(int(live.payloadBytes), 54);
    QCOMPARE(answers[0].tally, live.tally);
    QCOMPARE(answers[1].verdict.outcome, ExchangeOutcome::Done);
    QCOMPARE(answers[2].verdict.outcome, ExchangeOutcome::Exception);
    QCOMPARE(answers[2].verdict.exceptionCode, 4);
    QCOMPARE(answers[2].verdict.tally, Tally::Rejected);
    // The tap says what the asker was told.
    QCOMPARE(frames.size(), 6);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(frames[2 * i + 1].verdict, answers[i].verdict.status);
        QCOMPARE(frames[2 * i + 1].exceptionCode, answers[i].verdict.exceptionCode);
    }
    QCOMPARE(f.line->counters().rx, 2u);
    QCOMPARE(f.line->counters().rejected, 1u);
}

void LineTest::aPacedExchangeGoesOutAtOnceAndIsReadAtTheAskersTick()
{
    FakeLine f;
    int window = 0; // the settings window, say
    Exchange block = Exchange::readBlock(1, kBasicParamBlock);
    block.answerAtTick = true;
    block.owner = &window;
    f.line->submit(std::move(block));
    Exchange write = Exchange::writeRegister(1, 13, 250);
    write.answerAtTick = true;
    write.owner = &window;
    f.line->submit(std::move(write));
    // Out at once, one after the other, and nothing read yet: on a line it has alone the window
    // reads at its ticks.
    QCOMPARE(f.port->written, (QList<QByteArray>{readRequestFrame(1, 0, 16), writeRegisterFrame(1, 13, 250)}));
    QTest::qWait(20);
    QCOMPARE(f.port->readsStarted, 0);

    // The window's tick reads what came.
    f.port->queueAnswer(readAnswerFrame(1, QList<uint16_t>(16, 7)) + writeEchoFrame(1, 13, 250));
    std::optional<LineAnswer> first;
    AnswerRule rule;
    rule.address = 1;
    f.line->readPaced(&window, rule, [&](const LineAnswer& a) { first = a; });
    QTRY_VERIFY(first.has_value());
    QCOMPARE(first->verdict.tally, Tally::Received);
    QCOMPARE(f.port->readsStarted, 1);
    QCOMPARE(f.line->counters().tx, 2u);
}

void LineTest::anotherAskerWaitsOnlyUntilAPacedAnswerHasCome()
{
    FakeLine f;
    QList<FrameEvent> frames;
    f.line->addFrameObserver([&](const FrameEvent& e) { frames << e; });
    int window = 0;
    int sampler = 0;
    Exchange block = Exchange::readBlock(1, kBasicParamBlock);
    block.answerAtTick = true;
    block.owner = &window;
    f.line->submit(std::move(block));
    QCOMPARE(f.port->written.size(), 1);

    // A sampler asks while the window's answer is on its way: the line takes the answer off the
    // wire now instead of at the window's tick, and only then sends the sampler's request.
    f.port->queueAnswer(readAnswerFrame(1, QList<uint16_t>(16, 7)));
    f.port->queueAnswer(readAnswerFrame(1, QList<uint16_t>(27, 1)));
    QStringList log;
    Exchange periodic = readFor(kLiveBlock, Priority::Periodic, log, "live");
    periodic.owner = &sampler;
    f.line->submit(std::move(periodic));
    QCOMPARE(f.port->written.size(), 1);
    QTRY_COMPARE(log, QStringList{"live"});
    QCOMPARE(f.port->written.last(), readRequestFrame(1, 29, 27));
    // The tap saw the wire as it was: each answer right after its request, judged as it came.
    QCOMPARE(frames.size(), 4);
    const FrameDirection order[] = {FrameDirection::Sent, FrameDirection::Received, FrameDirection::Sent,
                                    FrameDirection::Received};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(frames[i].direction, order[i]);
    QCOMPARE(frames[1].requestStart, 0);
    QCOMPARE(frames[1].verdict, AnswerStatus::Ok);
    QCOMPARE(f.line->counters().rx, 2u);

    // The window's tick gets its own answer, with the verdict the tap was shown.
    std::optional<LineAnswer> got;
    AnswerRule rule;
    rule.address = 1;
    f.line->readPaced(&window, rule, [&](const LineAnswer& a) { got = a; });
    QVERIFY(!got.has_value()); // never from inside the call
    QTRY_VERIFY(got.has_value());
    QCOMPARE(got->bytes, readAnswerFrame(1, QList<uint16_t>(16, 7)));
    QCOMPARE(got->verdict.outcome, ExchangeOutcome::Done);
    QCOMPARE(frames.size(), 4);
    QCOMPARE(f.line->counters().rx, 2u);
    QCOMPARE(f.line->counters().tx, 2u);
}

void LineTest::anAnswerOwedThatNoOneReadsHoldsNoOneForever()
{
    FakeLine f;
    qint64 now = 1000 * kMs;
    setFrameClock([&now] { return now; });
    int window = 0;
    Exchange coil = Exchange::writeCoil(1, 80, true);
    coil.answerAtTick = true;
    coil.owner = &window;
    f.line->submit(std::move(coil));
    QStringList log;
    f.line->submit(readFor(kLiveBlock, Priority::Periodic, log, "live"));
    QCOMPARE(f.port->written.size(), 1);
    // The echo nobody reads could come within its read's time; after that the line goes on.
    now += 2000 * kMs;
    QTRY_COMPARE(f.port->written.size(), 2);
    QTRY_COMPARE(log, QStringList{"live"});

    // A window closed with an answer owed gives it up at once.
    Exchange block = Exchange::readBlock(1, kBasicParamBlock);
    block.answerAtTick = true;
    block.owner = &window;
    f.line->submit(std::move(block));
    f.line->submit(readFor(kLiveBlock, Priority::Periodic, log, "live again"));
    QCOMPARE(f.port->written.size(), 3);
    now += 100 * kMs; // past the quiet time after the window's request
    f.line->cancel(&window);
    QTRY_COMPARE(f.port->written.size(), 4);
}

QTEST_GUILESS_MAIN(LineTest)
#include "tst_line.moc"
