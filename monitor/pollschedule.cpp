#include "monitor/pollschedule.h"

#include "link/frametap.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velt::monitor {

namespace {
constexpr std::size_t kPeriodSamples = 8;
constexpr int kRequestBytes = 8;
// A module starts its answer within a few milliseconds of the request (the bus scan waits 60 ms
// at most in its patient pass); a probe allows it 100 ms.
constexpr int kProbeMarginMs = 100;
} // namespace

PollSchedule::PollSchedule(std::vector<uint8_t> addresses, PollScheduleSettings settings)
    : m_addresses(std::move(addresses))
    , m_modules(m_addresses.size())
    , m_settings(settings)
{
}

std::optional<PollSchedule::Turn> PollSchedule::next() const
{
    const bool live = anyLive();
    // After a silence, the silent addresses wait until every live module has had its turn.
    const bool silentMayGo = !live || m_lastSilenceMs < 0 || liveRoundSince(m_lastSilenceMs);
    // The offline modules take turns: the one asked longest ago is the only one that may go.
    int offlineTurn = -1;
    for (std::size_t i = 0; i < m_modules.size(); ++i) {
        if (m_modules[i].state == ModuleLineState::Offline
            && (offlineTurn < 0 || m_modules[i].lastStartMs < m_modules[static_cast<std::size_t>(offlineTurn)].lastStartMs))
            offlineTurn = static_cast<int>(i);
    }
    std::optional<Turn> best;
    for (std::size_t i = 0; i < m_modules.size(); ++i) {
        const int index = static_cast<int>(i);
        const Module& m = m_modules[i];
        Turn turn{index, m.dueMs, false};
        if (!isLive(index)) {
            if (!silentMayGo)
                continue;
            if (m.state == ModuleLineState::Offline) {
                if (index != offlineTurn)
                    continue;
                // One probe per retry period for all of them while live modules wait; with none
                // live nobody waits, and each is asked once per retry period.
                if (live && m_lastOfflineProbeMs >= 0)
                    turn.dueMs = std::max(turn.dueMs, m_lastOfflineProbeMs + m_settings.offlineRetryMs);
            }
            turn.probe = live;
        }
        if (!best || turn.dueMs < best->dueMs)
            best = turn;
    }
    return best;
}

void PollSchedule::started(int index, qint64 nowMs)
{
    Module& m = m_modules.at(index);
    const bool offline = m.state == ModuleLineState::Offline;
    m.lastStartMs = nowMs;
    m.probing = !isLive(index);
    m.dueMs = nowMs + (offline ? m_settings.offlineRetryMs : m_settings.periodMs);
    if (offline) {
        m_lastOfflineProbeMs = nowMs;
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
    const bool probed = m.probing;
    m.probing = false;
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
    if (probed)
        m_lastSilenceMs = nowMs;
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

bool PollSchedule::isLive(int index) const
{
    const Module& m = m_modules.at(index);
    return m.lastAnswerMs >= 0 && m.state != ModuleLineState::Offline;
}

bool PollSchedule::anyLive() const
{
    for (std::size_t i = 0; i < m_modules.size(); ++i)
        if (isLive(static_cast<int>(i)))
            return true;
    return false;
}

bool PollSchedule::liveRoundSince(qint64 ms) const
{
    for (std::size_t i = 0; i < m_modules.size(); ++i)
        if (isLive(static_cast<int>(i)) && m_modules[i].lastStartMs < ms)
            return false;
    return true;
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

int probeTimeoutMs(int answerBytes, int baud, bool parity)
{
    const double wire = link::wireTimeMs(kRequestBytes + answerBytes, baud, parity);
    return static_cast<int>(std::ceil(wire)) + kProbeMarginMs;
}

} // namespace velt::monitor
