/*
 * Picks at most one fault per call, checking the drop, exception, wrong-address and corrupt-CRC
 * rates in that fixed order.
 */
#include "sim/faults.h"

namespace velt::sim {

FaultInjector::FaultInjector(const FaultRates& rates, uint64_t seed)
    : m_rates(rates)
    , m_rng(seed)
{
}

Fault FaultInjector::next()
{
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // All four draws are made on every call, so the random stream always advances by four; the
    // first rate that hits wins, so with drop 0.1 an exception rate of 0.2 yields 0.9 * 0.2 = 18%.
    const double drop = uniform(m_rng);
    const double exception = uniform(m_rng);
    const double wrongAddress = uniform(m_rng);
    const double corrupt = uniform(m_rng);
    if (drop < m_rates.drop)
        return Fault::Drop;
    if (exception < m_rates.exception)
        return Fault::Exception;
    if (wrongAddress < m_rates.wrongAddress)
        return Fault::WrongAddress;
    if (corrupt < m_rates.corruptCrc)
        return Fault::CorruptCrc;
    return Fault::None;
}

} // namespace velt::sim
