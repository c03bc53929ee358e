/*
 * Converts between the written form of a module address list and a vector of addresses.
 * parseAddressList walks the comma-separated entries, expands ranges and stops at the first bad
 * entry. formatAddressList folds runs back into ranges, so any list the parser accepted gives the
 * same addresses when parsed again.
 */
#include "link/addresslist.h"

#include "link/lineoptions.h"

#include <algorithm>
#include <charconv>

namespace velt::link {

namespace {

// from_chars skips no spaces and takes no '+', so " 5" or "+5" fails. Trailing characters and
// overflow fail too.
bool parseNumber(const std::string& text, int& out)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

} // namespace

bool parseAddressList(const std::string& text, std::vector<int>& addresses, std::string& error)
{
    // On failure the vector keeps the addresses accepted before the bad entry.
    addresses.clear();
    std::size_t start = 0;
    // '<=' lets a trailing empty entry be seen: both "" and "1," end with an empty item and are
    // refused.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        int first = 0;
        int last = 0;
        // With a dash, each side of the first dash must be a whole number, so "5-8-9" fails on
        // "8-9".
        const bool isNumber = dash == std::string::npos ? parseNumber(item, first) && (last = first, true)
                                                        : parseNumber(item.substr(0, dash), first)
                                                              && parseNumber(item.substr(dash + 1), last);
        if (!isNumber) {
            error = item.empty() ? "an empty entry" : "'" + item + "' is not an address or a range like 5-8";
            return false;
        }
        if (!isModuleAddress(first) || !isModuleAddress(last)) {
            error = "'" + item + "' is outside " + std::to_string(kFirstModuleAddress) + ".." + std::to_string(kLastModuleAddress);
            return false;
        }
        if (last < first) {
            error = "the range '" + item + "' runs backwards";
            return false;
        }
        for (int a = first; a <= last; ++a) {
            // Searches everything collected so far, so overlaps such as "1-5,4" are caught too.
            if (std::find(addresses.begin(), addresses.end(), a) != addresses.end()) {
                error = "address " + std::to_string(a) + " is given twice";
                return false;
            }
            addresses.push_back(a);
        }
        // After the last entry comma equals the size, so start passes it and the loop ends.
        start = comma + 1;
    }
    return true;
}

std::string formatAddressList(const std::vector<int>& addresses)
{
    std::string text;
    std::size_t i = 0;
    while (i < addresses.size()) {
        std::size_t j = i;
        while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1)
            ++j;
        if (!text.empty())
            text += ',';
        // Example [1,2,5,6,7,8]: the run at 1 has only two members, so 1 and 2 are written alone;
        // the run 5..8 gives "1,2,5-8".
        if (j - i >= 2) {
            text += std::to_string(addresses[i]) + "-" + std::to_string(addresses[j]);
            i = j + 1;
        } else {
            text += std::to_string(addresses[i]);
            ++i;
        }
    }
    return text;
}

} // namespace velt::link
