/*
 * Builds each tick's sample and frames from the tick number alone, so any tick can be made on its
 * own and in any order, and the same tick always gives the same result. sample() fills the limits
 * and readings, leaving a tick empty when timedOut() says so. frames() turns the same tick into a
 * request and its answer, and calls sample() to fill the live block's registers, so the traffic
 * matches the trend. everyKind() is a fixed script of pairs whose time stamps advance as the
 * frames are added.
 */
#include "bench/trend/syntheticrun.h"

#include "link/crc.h"
#include "link/modbus.h"

#include <cmath>

using namespace velt::link;
using namespace velt::monitor;

namespace velt::synthetic {

namespace {

constexpr int16_t kInvalid = -1000;
// 60,000 / 300 = 200 ticks a minute, the unit of the outage and sensor patterns below.
constexpr qint64 kTicksPerMinute = 60'000 / kTickMs;

// Time-outs: a 20 s outage every 7 minutes, and a single lost answer every 97 ticks.
bool timedOut(qint64 tick) { return tick % (7 * kTicksPerMinute) < 20'000 / kTickMs || tick % 97 == 50; }

// T16's sensor is unplugged for a minute every 11 minutes.
bool sensorOut(qint64 tick) { return tick % (11 * kTicksPerMinute) < kTicksPerMinute; }

// At tick 0, channel 0 gives 220 + 30·sin(0) + 3·sin(0) = 220. Each channel sits 6 higher, drifts
// ±30 over minutes and ripples ±3 tick to tick.
int16_t temperature(int channel, qint64 tick)
{
    const double minutes = double(tick) / kTicksPerMinute;
    const double base = 220 + 6 * channel;
    const double drift = 30 * std::sin(minutes / (9 + channel) + channel);
    const double ripple = 3 * std::sin(double(tick) / (5 + channel % 3));
    return static_cast<int16_t>(std::lround(base + drift + ripple));
}

// A1..A6 (a < 6) swing 12000 ± 7300, 4700 to 19300, so they pass the 18000 upper limit but never
// the 4000 lower one. A7 and A8 swing 1500 to 8500, inside their 1000 to 9000 limits.
int16_t analog(int a, qint64 tick)
{
    const double minutes = double(tick) / kTicksPerMinute;
    if (a >= 6) // mV, 0-10 V
        return static_cast<int16_t>(std::lround(5000 + 3500 * std::sin(minutes / (4 + a) + a)));
    // µA of a 4-20 mA loop, now and then past its limits
    return static_cast<int16_t>(std::lround(12000 + 7000 * std::sin(minutes / (3 + a) + a) + 300 * std::sin(double(tick) / 7)));
}

// Takes the bytes by value and appends the CRC low byte first, then the high byte.
QByteArray sealed(QByteArray b)
{
    const uint16_t crc = modbusCrc16(reinterpret_cast<const uint8_t*>(b.constData()), static_cast<uint16_t>(b.size()));
    b.append(static_cast<char>(crc & 0xFF));
    b.append(static_cast<char>(crc >> 8));
    return b;
}

// Copies exactly kFrameLength bytes of the built frame.
QByteArray request(const RequestFrame& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.bytes.data()), qsizetype(kFrameLength));
}

} // namespace

// The limits are set before the time-out check, so a timed-out sample still carries them.
Sample sample(qint64 startMs, qint64 tick)
{
    Sample s;
    s.timeMs = startMs + tick * kTickMs;
    s.limits.configKnown = true;
    s.limits.limitsKnown = true;
    s.limits.warnTemperature = 300;
    s.limits.invalidTemperature = kInvalid;
    s.limits.tempAlarmMask = 0xFFFF;
    s.limits.analogAlarmMask = 0x3F;
    for (int a = 0; a < kAnalogChannels; ++a) {
        s.limits.analogUpper[std::size_t(a)] = a < 6 ? 18000 : 9000;
        s.limits.analogLower[std::size_t(a)] = a < 6 ? 4000 : 1000;
    }
    // Counts the request of this tick as well, so tick 0 reports 1.
    s.txCount = uint32_t(tick + 1);
    // A time-out leaves the sample with no readings and not marked live.
    if (timedOut(tick)) {
        s.outcome = SampleOutcome::Timeout;
        s.blanksValues = true;
        return s;
    }
    s.outcome = SampleOutcome::Decoded;
    s.kind = SampleKind::Live;
    s.hasLive = true;
    for (int c = 0; c < kTempChannels; ++c) {
        TemperatureReading& t = s.temperatures[std::size_t(c)];
        // Only the last channel drops out, and while it does it reads the same value the limits
        // name as invalid.
        t.raw = c == kTempChannels - 1 && sensorOut(tick) ? kInvalid : temperature(c, tick);
        t.invalid = t.raw == kInvalid;
        t.alarmEnabled = true;
        t.aboveWarning = !t.invalid && t.raw > s.limits.warnTemperature;
    }
    for (int a = 0; a < kAnalogChannels; ++a) {
        AnalogReading& r = s.analog[std::size_t(a)];
        r.raw = analog(a, tick);
        // Matches the analog alarm mask 0x3F: only the six low channels are armed.
        r.alarmEnabled = a < 6;
        r.low = r.raw < s.limits.analogLower[std::size_t(a)];
        r.inAlarm = r.low || r.raw > s.limits.analogUpper[std::size_t(a)];
    }
    return s;
}

std::vector<FrameEvent> frames(qint64 startMs, qint64 tick)
{
    std::vector<FrameEvent> out;
    // The request goes out 80 ms before the sample's time stamp.
    const qint64 sentMs = startMs + tick * kTickMs - 80;
    RequestFrame frame;
    FrameEvent sent;
    sent.timeMs = sentMs;
    FrameEvent received;
    received.direction = FrameDirection::Received;

    // Every 53rd tick, from tick 7, switches relay 1 + tick % 3, on for even ticks, and the answer
    // is the request's own bytes.
    if (tick % 53 == 7) {
        // A relay command takes the tick's place, and the module echoes it.
        buildWriteCoil(frame, 1, coil::relay(1 + int(tick % 3)), tick % 2 == 0);
        sent.bytes = request(frame);
        received.bytes = sent.bytes;
        received.latencyMs = 14;
    } else if (tick % 211 == 100) {
        // A settings read the module refuses.
        buildReadRequest(frame, 1, kConfigBlock.start, kConfigBlock.quantity);
        sent.bytes = request(frame);
        // Function 0x83 with exception code 2, sealed with its CRC.
        received.bytes = sealed(QByteArray::fromHex("0183") + QByteArray(1, char(0x02)));
        received.verdict = AnswerStatus::Exception;
        received.exceptionCode = 2;
        received.latencyMs = 9;
    } else {
        buildReadRequest(frame, 1, kLiveBlock.start, kLiveBlock.quantity);
        sent.bytes = request(frame);
        if (timedOut(tick)) {
            received.verdict = AnswerStatus::Timeout;
        } else {
            const Sample s = sample(startMs, tick);
            QByteArray b;
            b.append(char(1));
            b.append(char(kFnReadHoldingRegisters));
            // The byte count comes from the block, so the answer's length follows kLiveBlock.
            b.append(static_cast<char>(kLiveBlock.byteCount()));
            for (uint16_t r = kLiveBlock.start; r < kLiveBlock.start + kLiveBlock.quantity; ++r) {
                uint16_t v = 0;
                // Registers outside the temperature and analog ranges stay 0.
                if (r >= reg::TemperatureFirst && r < reg::TemperatureFirst + kTempChannels)
                    v = uint16_t(s.temperatures[std::size_t(r - reg::TemperatureFirst)].raw);
                else if (r >= reg::AnalogValueFirst && r < reg::AnalogValueFirst + kAnalogChannels)
                    v = uint16_t(s.analog[std::size_t(r - reg::AnalogValueFirst)].raw);
                // Each register goes high byte first.
                b.append(static_cast<char>(v >> 8));
                b.append(static_cast<char>(v & 0xFF));
            }
            received.bytes = sealed(b);
            received.latencyMs = 62 + int(tick % 5);
            // The bit is flipped after sealing, so the CRC no longer matches.
            if (tick % 389 == 200) { // a flipped bit on the line
                received.bytes[10] = static_cast<char>(received.bytes[10] ^ 0x04);
                received.verdict = AnswerStatus::BadCrc;
            }
        }
    }
    // A negative latency places the answer 940 ms after the request.
    received.timeMs = sentMs + (received.latencyMs >= 0 ? received.latencyMs : 940);
    // What the port notes of the request an answer belongs to.
    received.requestAddress = 1;
    // Only a read request records its start register; a coil write leaves requestStart as it was.
    if (frame.bytes[1] == kFnReadHoldingRegisters)
        received.requestStart = (frame.bytes[2] << 8) | frame.bytes[3];
    out.push_back(sent);
    out.push_back(received);
    return out;
}

std::vector<FrameEvent> everyKind(qint64 timeMs)
{
    std::vector<FrameEvent> out;
    RequestFrame frame;
    const auto add = [&](FrameDirection direction, const QByteArray& bytes, AnswerStatus verdict, int latency,
                         int code = -1) {
        FrameEvent f;
        f.timeMs = timeMs;
        f.direction = direction;
        f.bytes = bytes;
        f.verdict = verdict;
        f.latencyMs = latency;
        f.exceptionCode = code;
        if (direction == FrameDirection::Received) {
            f.requestAddress = frame.bytes[0];
            if (frame.bytes[1] == kFnReadHoldingRegisters)
                f.requestStart = (frame.bytes[2] << 8) | frame.bytes[3];
        }
        out.push_back(f);
        // Each pair spans 300 ms: 15 ms from the request to its answer, then 285 ms to the next
        // request.
        timeMs += direction == FrameDirection::Sent ? 15 : 285;
    };
    const auto sentRequest = [&] { add(FrameDirection::Sent, request(frame), AnswerStatus::Ok, -1); };

    buildWriteRegister(frame, 1, reg::ZeroCalibration, kZeroCalibrationValue);
    sentRequest();
    // The echo of a write is the request's own bytes.
    add(FrameDirection::Received, request(frame), AnswerStatus::Ok, 14);
    buildWriteCoil(frame, 1, coil::relay(2), true);
    sentRequest();
    add(FrameDirection::Received, request(frame), AnswerStatus::Ok, 13);
    buildWriteCoil(frame, 1, coil::relay(2), false);
    sentRequest();
    add(FrameDirection::Received, request(frame), AnswerStatus::Ok, 13);
    buildReadRequest(frame, 1, kBasicParamBlock.start, kBasicParamBlock.quantity);
    sentRequest();
    // Exception answer 01 83 04 with its CRC.
    add(FrameDirection::Received, sealed(QByteArray::fromHex("018304")), AnswerStatus::Exception, 9, 4);
    buildReadRequest(frame, 1, kLiveBlock.start, kLiveBlock.quantity);
    sentRequest();
    // Address 1, function 3, 54 data bytes of 0x01, then the CRC. Flipping a bit of byte 7, inside
    // the data, breaks the CRC.
    QByteArray answer = sealed(QByteArray::fromHex("0103") + QByteArray(1, char(54)) + QByteArray(54, char(0x01)));
    answer[7] = char(answer[7] ^ 0x20);
    add(FrameDirection::Received, answer, AnswerStatus::BadCrc, 63);
    // This request and the two after it repeat the live-block read.
    sentRequest();
    add(FrameDirection::Received, sealed(QByteArray::fromHex("0203") + QByteArray(1, char(54)) + QByteArray(54, char(0x01))),
        AnswerStatus::WrongAddress, 63);
    sentRequest();
    // Six bytes and no CRC, far short of the 54 data bytes announced.
    add(FrameDirection::Received, QByteArray::fromHex("010336000100"), AnswerStatus::TooShort, 20);
    sentRequest();
    // An empty answer with a negative latency.
    add(FrameDirection::Received, QByteArray(), AnswerStatus::Timeout, -1);
    return out;
}

} // namespace velt::synthetic
