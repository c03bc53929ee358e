#include "sim/drift.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velt::sim {

namespace {

constexpr double kNoiseStepSeconds = 0.5;
constexpr int kNoiseLimit = 3;        // steps either way
constexpr int kMaxNoiseSteps = 16;    // after a long pause the walk does not need to catch up
constexpr int kTempNoiseUnit = 1;     // 0.1 degC
constexpr int kAnalogNoiseUnit = 15;  // uA or mV

double wave(double seconds, double period, double phase)
{
    return std::sin(2 * std::numbers::pi * seconds / period + phase);
}

int16_t clampToRegister(double v)
{
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

} // namespace

Drift::Drift(uint64_t seed)
    : m_rng(seed)
{
}

void Drift::stepNoise(double seconds)
{
    int steps = static_cast<int>((seconds - m_noiseTime) / kNoiseStepSeconds);
    if (steps <= 0)
        return;
    m_noiseTime += steps * kNoiseStepSeconds;
    steps = std::min(steps, kMaxNoiseSteps);
    std::uniform_int_distribution<int> step(-1, 1);
    for (int s = 0; s < steps; ++s)
        for (int& n : m_noise)
            n = std::clamp(n + step(m_rng), -kNoiseLimit, kNoiseLimit);
}

Measurements Drift::at(double seconds, uint16_t inputModeMask)
{
    stepNoise(seconds);
    Measurements m;
    for (int i = 0; i < 16; ++i) {
        // Centres from 21.5 to 29.0 degC and swings of 2.5 to 5.5 degC, so some channels
        // cross the factory warning temperature of 25.0 degC now and then.
        const double centre = 215 + 5 * i;
        const double swing = 25 + (i % 4) * 10;
        const double v = centre + swing * wave(seconds, 60 + 13 * i, 0.7 * i)
            + m_noise[static_cast<std::size_t>(i)] * kTempNoiseUnit;
        m.temperatures[static_cast<std::size_t>(i)] = clampToRegister(v);
    }
    for (int i = 0; i < 8; ++i) {
        const bool voltage = inputModeMask & (1u << i);
        // Channel 8 swings wide enough to cross the factory limits (4000..20000).
        const bool wide = i == 7;
        const double centre = voltage ? 5000 : 12000;
        const double swing = voltage ? (wide ? 4800 : 3000) : (wide ? 9500 : 5000);
        const double v = centre + swing * wave(seconds, 90 + 20 * i, 1.1 * i)
            + m_noise[static_cast<std::size_t>(16 + i)] * kAnalogNoiseUnit;
        m.analog[static_cast<std::size_t>(i)] = clampToRegister(v);
    }
    return m;
}

} // namespace velt::sim
