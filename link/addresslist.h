// A list of module addresses as people write it: "1,2,5-8". One parser for velt, velt-cli and
// velt-sim, so every program takes and refuses the same lists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velt::link {

// Parses a comma-separated list of addresses (1..247) and ranges ("5-8"), in the order written.
// False and a reason in `error` for an empty entry, a non-number, an address outside 1..247, a
// range that runs backwards or an address given twice (two modules under one address would
// answer on top of each other).
bool parseAddressList(const std::string& text, std::vector<int>& addresses, std::string& error);

// The list written back in its shortest form, runs of three or more as ranges: "1,2,5-8".
std::string formatAddressList(const std::vector<int>& addresses);

} // namespace velt::link
