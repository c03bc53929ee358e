// Live values of the virtual module: 16 temperatures and 8 analog inputs that drift slowly
// around their own centres, with a little bounded noise, so a user sees values move and
// alarm marks come and go.
#pragma once
#include "sim/module.h"

#include <array>
#include <cstdint>
#include <random>

namespace velt::sim {

class Drift {
public:
    explicit Drift(uint64_t seed);

    // The measurements at `seconds` after start. Time only moves forward; `inputModeMask`
    // is register 5 (bit n-1 set: channel n measures 0-10 V in mV, else 20 mA in uA).
    Measurements at(double seconds, uint16_t inputModeMask);

private:
    void stepNoise(double seconds);

    std::mt19937_64 m_rng;
    double m_noiseTime = 0;
    std::array<int, 24> m_noise{}; // bounded random walk per channel
};

} // namespace velt::sim
