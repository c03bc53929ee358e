// A parameter session with one module while the sampler serves three on the same line: the
// session queues its exchanges on the shared line itself, so they go between the sampler's and
// are counted once, in the line's counters. Against velt-sim serving modules 1, 2 and 3 on one
// pseudo-terminal: never two requests on the wire at once, every answer from the module its
// request asked, the sampler's samples all decoded, and the session's reads and writes (the
// write's echo confirmed) reach module 2 only.
#include "link/line.h"
#include "link/qtserialbackend.h"
#include "link/registers.h"
#include "link/serialport.h"
#include "monitor/sampler.h"
#include "params/pacedsession.h"
#include "tests/e2e/simprocess.h"

#include <QtTest>

#include <map>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;
using namespace velt::params;

namespace {

constexpr int kLong = 30000; // generous: the machine may be busy

// What one read sequence of the session brought: the four blocks' results, in order.
std::vector<ParamReadResult> readSequence(PacedSession& session)
{
    std::vector<ParamReadResult> results;
    QObject guard;
    QObject::connect(&session, &PacedSession::sequenceBlockRead, &guard,
                     [&](const ParamReadResult& r) { results.push_back(r); });
    session.startReadSequence();
    QDeadlineTimer deadline(kLong);
    while (results.size() < 4 && !deadline.hasExpired())
        QTest::qWait(20);
    session.stopPaced();
    return results;
}

std::optional<ExchangeResult> pacedWrite(PacedSession& session, RegisterWrite write)
{
    std::optional<ExchangeResult> got;
    QObject guard;
    QObject::connect(&session, &PacedSession::pacedEchoChecked, &guard, [&](const ExchangeResult& r, RegisterWrite w) {
        if (w == write)
            got = r;
    });
    session.sendPacedWrite(write);
    QDeadlineTimer deadline(kLong);
    while (!got && !deadline.hasExpired())
        QTest::qWait(20);
    session.stopPaced();
    return got;
}

} // namespace

class SharedSessionTest : public QObject {
    Q_OBJECT
private slots:
    void settingsOfOneModuleBetweenThePollsOfThree()
    {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("1,2,3")}), qPrintable(sim.errorText()));
        setPortMapping(1, sim.device());
        Line line(std::make_unique<QtSerialBackend>());
        QVERIFY(line.open(0, 9600, 0));

        // The wire as the shared line sees it: after every request, its answer (or its time-out)
        // before the next request.
        std::vector<FrameEvent> wire;
        line.addFrameObserver([&](const FrameEvent& e) { wire.push_back(e); });

        Sampler sampler(line, {1, 2, 3});
        std::map<int, std::vector<Sample>> samples;
        connect(&sampler, &Sampler::sampled, this, [&](const Sample& s) { samples[s.address].push_back(s); });
        QVERIFY(sampler.start());
        QTRY_VERIFY_WITH_TIMEOUT(samples[1].size() >= 3 && samples[2].size() >= 3 && samples[3].size() >= 3, kLong);

        PacedSession session(line);
        session.setAddress(2);

        const std::vector<ParamReadResult> before = readSequence(session);
        QCOMPARE(before.size(), std::size_t(4));
        for (const ParamReadResult& r : before)
            QCOMPARE(r.answer, ParamAnswer::Decoded);
        QCOMPARE(before[0].basic.modelNumber, uint16_t(1));
        QCOMPARE(before[0].basic.warnTemperature, int16_t(250));
        QCOMPARE(before[1].comm.comm.address, 2);

        // Unlock, then the warning temperature: each echo confirmed.
        const auto unlock = pacedWrite(session, {reg::ProtectionCountdown, 120});
        QVERIFY(unlock);
        QCOMPARE(unlock->outcome, Outcome::Done);
        const auto warn = pacedWrite(session, {reg::WarnTemperature, 300});
        QVERIFY(warn);
        QCOMPARE(warn->outcome, Outcome::Done);

        const std::vector<ParamReadResult> after = readSequence(session);
        QCOMPARE(after.size(), std::size_t(4));
        QCOMPARE(after[0].answer, ParamAnswer::Decoded);
        QCOMPARE(after[0].basic.warnTemperature, int16_t(300));
        // Module 1 kept its own.
        session.setAddress(1);
        const std::vector<ParamReadResult> other = readSequence(session);
        QCOMPARE(other.size(), std::size_t(4));
        QCOMPARE(other[0].answer, ParamAnswer::Decoded);
        QCOMPARE(other[0].basic.warnTemperature, int16_t(250));

        const std::size_t sampledBefore = samples[1].size() + samples[2].size() + samples[3].size();
        QTRY_VERIFY_WITH_TIMEOUT(samples[1].size() + samples[2].size() + samples[3].size() >= sampledBefore + 6, kLong);
        sampler.stop();

        // The sampler went on all the while, every answer decoded.
        for (int address : {1, 2, 3}) {
            QVERIFY(samples[address].size() >= 6);
            for (const Sample& s : samples[address])
                QCOMPARE(s.outcome, SampleOutcome::Decoded);
        }
        // One request at a time, each answered by the module it asked, valid.
        int sent = 0;
        int sessionRequests = 0;
        for (std::size_t i = 0; i < wire.size(); ++i) {
            const FrameEvent& e = wire[i];
            if (e.direction != FrameDirection::Sent)
                continue;
            ++sent;
            const auto* request = reinterpret_cast<const uint8_t*>(e.bytes.constData());
            if (request[1] != kFnReadHoldingRegisters || (request[2] << 8 | request[3]) == 0 || (request[2] << 8 | request[3]) == 16
                || (request[2] << 8 | request[3]) == 66)
                ++sessionRequests;
            if (i + 1 == wire.size())
                break; // the last request, cut short by the stop
            const FrameEvent& answer = wire[i + 1];
            QCOMPARE(answer.direction, FrameDirection::Received);
            QCOMPARE(answer.verdict, AnswerStatus::Ok);
            QCOMPARE(answer.requestAddress, int(request[0]));
            QCOMPARE(uint8_t(answer.bytes.at(0)), request[0]);
            QCOMPARE(uint8_t(answer.bytes.at(1)), request[1]);
        }
        // Three read sequences (three blocks each the sampler never asks for) and two writes went
        // over the shared line.
        QVERIFY2(sessionRequests >= 11, qPrintable(QString::number(sessionRequests)));
        QVERIFY(sent > sessionRequests);
        // Every request counted once, whoever sent it.
        QCOMPARE(line.counters().tx, uint32_t(sent));
    }
};

QTEST_GUILESS_MAIN(SharedSessionTest)
#include "tst_sharedsession.moc"
