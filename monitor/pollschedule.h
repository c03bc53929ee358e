// Whose turn it is on a line that carries several modules: pure bookkeeping, no I/O, no timers.
//
// Every module wants one exchange per period (300 ms). When the wire has room for all of them,
// each is served at its own period; when it has not, the one that has waited longest goes next,
// so they are served in turn as fast as the wire allows.
//
// Silent addresses get a bounded share of the wire, however many there are:
// - A module that missed three answers in a row is offline. The offline ones are asked in turn,
//   one probe every 5 s in all (not each), so 24 or 239 dead addresses cost the live modules what
//   one does.
// - Before that, an address that does not answer (one never heard, or one that missed one or two)
//   is asked again only after every live module has had its turn since that silence: while a
//   long address list is first swept, the live modules are still served each round.
// - A probe of a silent address while other modules are live waits only as long as an answer
//   takes (probeTimeoutMs), not the full time-out of a read.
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
    int offlineRetryMs = 5000; // one probe of an offline module per this period, in all
    int offlineAfter = 3;     // unanswered exchanges in a row that make a module offline
};

class PollSchedule {
public:
    explicit PollSchedule(std::vector<uint8_t> addresses, PollScheduleSettings settings = {});

    struct Turn {
        int index = -1;     // whose turn (position in addresses())
        qint64 dueMs = 0;   // when it falls due (may be in the past: the wire is behind)
        bool probe = false; // a silent address asked while others are live: a short wait will do
    };
    // The next module to serve: the one due first; among those due at the same moment the one
    // listed first. Silent addresses wait for their share (above). Nothing when there are no
    // modules.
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
    // Answering now: it answered before and has not gone offline since.
    bool isLive(int index) const;
    // The period the module is actually served at: the mean interval between its last exchanges
    // (up to eight), 0 until it has been served twice. Offline retries do not count.
    int achievedPeriodMs(int index) const;

private:
    struct Module {
        qint64 dueMs = 0;
        qint64 lastAnswerMs = -1;
        qint64 lastStartMs = -1;
        int missedInRow = 0;
        ModuleLineState state = ModuleLineState::Unknown;
        bool probing = false;       // the exchange under way asks a silent address
        std::vector<qint64> starts; // the last exchanges' start times, oldest first
    };
    bool anyLive() const;
    bool liveRoundSince(qint64 ms) const;

    std::vector<uint8_t> m_addresses;
    std::vector<Module> m_modules;
    PollScheduleSettings m_settings;
    qint64 m_lastOfflineProbeMs = -1; // when the last offline module was asked
    qint64 m_lastSilenceMs = -1;      // when a silent address last left the wire unanswered
};

// The wire's own limit for one round of exchanges: each request (8 bytes) and answer
// (answerBytes) on the wire at the line's rate, with the 3.5-character silence after each frame.
// The fastest period a line can serve `modules` modules reading answerBytes each.
double roundWireTimeMs(int modules, int answerBytes, int baud, bool parity);

// How long a probe of a silent address waits: the request and an answer of answerBytes on the
// wire at the line's rate, and 100 ms for the module to start answering, instead of the 8 ms a
// byte asked for and 300 ms that a read allows.
int probeTimeoutMs(int answerBytes, int baud, bool parity);

} // namespace velt::monitor
