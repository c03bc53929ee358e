// velt-sim's command line.
#pragma once
#include "link/endpoint.h"
#include "sim/faults.h"
#include "sim/module.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velt::sim {

struct Options {
    LineSettings line;            // --address, --baud, --parity: the settings at power-up
    std::vector<int> addresses;   // --address LIST: every module on the line, line.address first;
                                  // empty: the one module of line.address
    std::string device;           // --device PATH; empty: create a pseudo-terminal
    std::string link;             // --link PATH: a symbolic link to the pseudo-terminal
    std::vector<link::Endpoint> listen; // --listen ENDPOINT (repeatable): serve these instead of a line
    uint64_t seed = 1;
    FaultRates faults;
    int extraDelayMs = 0;
    bool pacing = true;
    std::size_t chunk = 0;
    int chunkGapMs = 0;
    std::string statsPath;
    bool quiet = false;
    bool freeze = false;          // measurements stand still (end-to-end tests compare values)
    bool lineCheck = true;        // ignore requests sent at another rate
    uint16_t invalidChannels = 0; // bit n-1: NTC channel n has no valid reading
    bool help = false;

    bool usePty() const { return device.empty() && listen.empty(); }
    bool useNetwork() const { return !listen.empty(); }
};

struct ParseResult {
    Options options;
    std::string error; // non-empty: the message for a bad command line (exit status 2)
};

ParseResult parseOptions(const std::vector<std::string>& args);

std::string helpText();

} // namespace velt::sim
