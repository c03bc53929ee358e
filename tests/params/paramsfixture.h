// Shared set-up of the parameter engine tests: the tool's port open on a scripted fake, and
// helpers that script a module's answers to the four parameter blocks.
#pragma once
#include "tests/support/fakeport.h"
#include "tests/support/testline.h"
#include "params/parameters.h"
#include "link/registers.h"
#include "link/serialport.h"
#include "monitor/sharedstate.h"

#include <QList>

#include <memory>

namespace paramstest {

using velt::testing::FakePort;

// start must run before any answer is queued, because port is only set there; stop closes the
// shared test line again.
struct Line {
    // Not owning: the fake belongs to the test line once start has handed it over.
    FakePort* port = nullptr;

    void start()
    {
        // Shared state and the tx, rx and time-out counters are cleared so each test counts from
        // zero.
        velt::monitor::resetSharedState();
        velt::testing::testLine().counters().tx = velt::testing::testLine().counters().rx = velt::testing::testLine().counters().timeouts = 0;
        auto fake = std::make_unique<FakePort>();
        // The pointer is taken before the move, since the unique_ptr is empty afterwards.
        port = fake.get();
        velt::testing::testLine().setBackend(std::move(fake));
        velt::testing::testLine().open(0, 9600, 0);
    }
    void stop() { velt::testing::testLine().close(); }
};

// A module as a fresh one holds it: the values the virtual module starts with.
inline velt::params::ParameterSet factoryModule()
{
    using namespace velt;
    using namespace velt::link;
    params::ParameterSet s;
    // Every register up to LastRegister is set to 0 first, so any register not named below reads
    // 0.
    for (uint16_t r = 0; r <= reg::LastRegister; ++r)
        s.set(r, 0);
    s.set(reg::ModelNumber, 1);
    s.set(reg::OutOfRangeDelay, 1);
    s.set(reg::BackToNormalDelay, 3);
    s.set(reg::AnalogAlarmMask, 0x00FF);
    s.set(reg::TempAlarmMask, 0xFFFF);
    s.set(reg::WarnTemperature, 250);
    s.set(reg::TempAlarmMode, 2);
    s.set(reg::CommWord, 0x0104);
    s.set(reg::BaudHundreds, 96);
    // -1000 is stored as its 16-bit two's complement, 0xFC18.
    s.set(reg::InvalidTemperature, static_cast<uint16_t>(-1000));
    s.set(reg::NtcK, 10);
    s.set(reg::NtcB, 3950);
    // Two characters per register, high byte first: registers 22 to 24 spell NTC16 followed by a
    // zero byte, matching modelText below.
    s.set(22, ('N' << 8) | 'T');
    s.set(23, ('C' << 8) | '1');
    s.set(24, ('6' << 8) | 0);
    for (int n = 1; n <= kTempChannels; ++n)
        s.set(reg::channelWarn(n), 250);
    for (int c = 1; c <= kAnalogChannels; ++c) {
        s.set(reg::analogUpper(c), 20000);
        s.set(reg::analogLower(c), 4000);
    }
    s.modelText = QStringLiteral("NTC16");
    s.modelNumber = 1;
    return s;
}

// Values are taken in register order from start up to start + quantity - 1: a block {29, 27}
// covers registers 29 to 55.
inline QByteArray blockAnswer(uint8_t address, const velt::params::ParameterSet& s, const velt::link::ReadBlock& block)
{
    QList<uint16_t> values;
    for (uint16_t r = block.start; r < block.start + block.quantity; ++r)
        values.append(s.value(r));
    return velt::testing::readAnswerFrame(address, values);
}

// The four answers of a parameter read.
inline void queueRead(FakePort* port, uint8_t address, const velt::params::ParameterSet& s)
{
    // The answers are queued in the order of kParameterBlocks, which must be the order in which
    // the engine asks for the blocks.
    for (const velt::link::ReadBlock& block : velt::params::kParameterBlocks)
        port->queueAnswer(blockAnswer(address, s, block));
}

// A write is answered by echoing its register and value back.
inline void queueEcho(FakePort* port, uint8_t address, uint16_t reg, uint16_t value)
{
    port->queueAnswer(velt::testing::writeEchoFrame(address, reg, value));
}

} // namespace paramstest
