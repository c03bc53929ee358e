// Fault injection for tests: what happens to an answer on its way to the line. Seeded, so a
// run with the same seed and the same requests injects the same faults.
#pragma once
#include <cstdint>
#include <random>

namespace velt::sim {

struct FaultRates {
    double drop = 0;         // the answer never leaves (the request did take effect)
    double exception = 0;    // the module is busy: exception 06, the request has no effect
    double wrongAddress = 0; // the answer carries another address, with a valid CRC
    double corruptCrc = 0;   // the answer's CRC is damaged
    bool any() const { return drop > 0 || exception > 0 || wrongAddress > 0 || corruptCrc > 0; }
};

enum class Fault { None, Drop, Exception, WrongAddress, CorruptCrc };

class FaultInjector {
public:
    FaultInjector(const FaultRates& rates = {}, uint64_t seed = 1);

    // One decision per request answered. The kinds are tried in the order drop, exception,
    // wrong address, corrupt CRC; the first that hits wins. Every call draws the same number
    // of values, so one rate does not shift the faults of another.
    Fault next();

private:
    FaultRates m_rates;
    std::mt19937_64 m_rng;
};

} // namespace velt::sim
