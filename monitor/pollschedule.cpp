#include "monitor/pollschedule.h"

#include "link/frametap.h"

#include <algorithm>
#include <numeric>

namespace velt::monitor {

namespace {
constexpr std::size_t kPeriodSamples = 8;
constexpr int kRequestBytes = 8;
} // namespace

PollSchedule::PollSchedule(std::vector<uint8_t> addresses, PollScheduleSettings settings)
    : m_addresses(std::move(addresses))
    , m_modules(m_addresses.size())
    , m_settings(settings)
{
}

std::optional<PollSchedule::Turn> PollSchedule::next() const
{
    std::optional<Turn> best;
    for (std::size_t i = 0; i < m_modules.size(); ++i) {
        if (!best || m_modules[i].dueMs < best->dueMs)
            best = Turn{static_cast<int>(i), m_modules[i].dueMs};
    }
    return best;
}

void PollSchedule::started(int index, qint64 nowMs)
{
    Module& m = m_modules.at(index);
    const bool offline = m.state == ModuleLineState::Offline;
    m.dueMs = nowMs + (offline ? m_settings.offlineRetryMs : m_settings.periodMs);
    if (offline) {
        // A retry is no round of the module's cycle: its period starts afresh when it answers.
        m.starts.clear();
        return;
    }
    m.starts.push_back(nowMs);
    if (m.starts.size() > kPeriodSamples)
        m.starts.erase(m.starts.begin());
}

void PollSchedule::finished(int index, bool answered, qint64 nowMs)
{
    Module& m = m_modules.at(index);
    if (answered) {
        m.missedInRow = 0;
        m.lastAnswerMs = nowMs;
        if (m.state == ModuleLineState::Offline) {
            // Back: its next exchange is due at once rather than a retry period later.
            m.dueMs = std::min(m.dueMs, nowMs);
        }
        m.state = ModuleLineState::Ok;
        return;
    }
    ++m.missedInRow;
    if (m.missedInRow >= m_settings.offlineAfter) {
        if (m.state != ModuleLineState::Offline) {
            m.state = ModuleLineState::Offline;
            m.dueMs = nowMs + m_settings.offlineRetryMs;
            m.starts.clear();
        }
    } else {
        m.state = ModuleLineState::NoAnswer;
    }
}

int PollSchedule::indexOf(uint8_t address) const
{
    const auto it = std::find(m_addresses.begin(), m_addresses.end(), address);
    return it == m_addresses.end() ? -1 : static_cast<int>(it - m_addresses.begin());
}

int PollSchedule::achievedPeriodMs(int index) const
{
    const std::vector<qint64>& starts = m_modules.at(index).starts;
    if (starts.size() < 2)
        return 0;
    const double mean = double(starts.back() - starts.front()) / double(starts.size() - 1);
    return static_cast<int>(mean + 0.5);
}

double roundWireTimeMs(int modules, int answerBytes, int baud, bool parity)
{
    if (modules <= 0 || baud <= 0)
        return 0.0;
    // 3.5 characters of silence after each of the two frames.
    const double silence = link::wireTimeMs(1, baud, parity) * 3.5;
    const double exchange = link::wireTimeMs(kRequestBytes, baud, parity) + link::wireTimeMs(answerBytes, baud, parity) + 2 * silence;
    return exchange * modules;
}

} // namespace velt::monitor
