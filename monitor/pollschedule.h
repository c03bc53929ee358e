// Whose turn it is on a line that carries several modules: pure bookkeeping, no I/O, no timers.
//
// Every module wants one exchange per period (300 ms). When the wire has room for all of them,
// each is served at its own period; when it has not, the one that has waited longest goes next,
// so they are served in turn as fast as the wire allows. A module that missed three answers in a
// row is offline and asked again only every 5 s until it answers, so a dead module costs the
// others one time-out per retry instead of one per round.
#pragma once
#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <vector>

namespace velt::monitor {

enum class ModuleLineState : uint8_t {
    Unknown,  // not asked yet
    Ok,       // the last exchange was answered
    NoAnswer, // the last exchange (one or two in a row) went unanswered
    Offline,  // three in a row went unanswered: asked again only every retry period
};

struct PollScheduleSettings {
    int periodMs = 300;       // one exchange per module per period when the wire allows
    int offlineRetryMs = 5000;
    int offlineAfter = 3;     // unanswered exchanges in a row that make a module offline
};

class PollSchedule {
public:
    explicit PollSchedule(std::vector<uint8_t> addresses, PollScheduleSettings settings = {});

    struct Turn {
        int index = -1;     // whose turn (position in addresses())
        qint64 dueMs = 0;   // when it falls due (may be in the past: the wire is behind)
    };
    // The next module to serve: the one due first; among those due at the same moment the one
    // listed first. Nothing when there are no modules.
    std::optional<Turn> next() const;

    // A module's exchange went out at nowMs: its next one falls due a period (or, offline, a
    // retry period) later.
    void started(int index, qint64 nowMs);
    // How it ended: answered (a valid answer of any kind) or not.
    void finished(int index, bool answered, qint64 nowMs);

    const std::vector<uint8_t>& addresses() const { return m_addresses; }
    int indexOf(uint8_t address) const;
    ModuleLineState state(int index) const { return m_modules.at(index).state; }
    // When the module last answered (ms, the caller's clock), -1 never.
    qint64 lastAnswerMs(int index) const { return m_modules.at(index).lastAnswerMs; }
    // The period the module is actually served at: the mean interval between its last exchanges
    // (up to eight), 0 until it has been served twice. Offline retries do not count.
    int achievedPeriodMs(int index) const;

private:
    struct Module {
        qint64 dueMs = 0;
        qint64 lastAnswerMs = -1;
        int missedInRow = 0;
        ModuleLineState state = ModuleLineState::Unknown;
        std::vector<qint64> starts; // the last exchanges' start times, oldest first
    };
    std::vector<uint8_t> m_addresses;
    std::vector<Module> m_modules;
    PollScheduleSettings m_settings;
};

// The wire's own limit for one round of exchanges: each request (8 bytes) and answer
// (answerBytes) on the wire at the line's rate, with the 3.5-character silence after each frame.
// The fastest period a line can serve `modules` modules reading answerBytes each.
double roundWireTimeMs(int modules, int answerBytes, int baud, bool parity);

} // namespace velt::monitor
