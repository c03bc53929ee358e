// The module's own count of what happened on the line, so a test can hold velt's counters
// against it. Written as "key=value" lines; the file is replaced atomically.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velt::sim {

struct Tally {
    uint64_t requestsReceived = 0;  // frames for this module (or broadcast) with a correct CRC
    uint64_t answersIntact = 0;     // normal answers sent unharmed
    uint64_t answersDropped = 0;    // answers held back (--drop-rate)
    uint64_t answersCorrupted = 0;  // answers sent with a damaged CRC
    uint64_t answersWrongAddress = 0; // answers sent under another address
    uint64_t exceptionsSent = 0;    // exception answers sent unharmed (refusals and injected)
    uint64_t requestsRejected = 0;  // bad CRC, cut short, or sent at another rate
    uint64_t requestsOtherAddress = 0; // frames for another module, ignored
    std::vector<uint16_t> registers;   // the module's registers 0..105 as they were after the last request
};

// `prefix` starts every key: several modules share one file as "5.requests_received=3".
std::string formatTally(const Tally& tally, const std::string& prefix = {});

// Writes `tally` to `path` through a temporary file in the same directory and a rename, so a
// reader sees the old or the new tally, never half of one.
bool writeTallyFile(const std::string& path, const Tally& tally, std::string* error = nullptr);

// Several modules' tallies in one file, each key after its module's address and a dot.
bool writeTallyFile(const std::string& path, const std::vector<std::pair<int, const Tally*>>& tallies,
                    std::string* error = nullptr);

// The temporary file writeTallyFile uses for `path`.
std::string tallyTempPath(const std::string& path);

} // namespace velt::sim
