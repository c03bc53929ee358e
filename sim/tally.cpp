/*
 * Renders a module's counters as key=value lines and writes them to a file through a temporary
 * file and a rename, for one module or for several. formatTally builds the text, and writeWhole
 * does the file work shared by both writeTallyFile overloads.
 */
#include "sim/tally.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace velt::sim {

std::string formatTally(const Tally& t, const std::string& prefix)
{
    std::string s;
    const auto line = [&](const char* key, uint64_t value) {
        s += prefix;
        s += key;
        s += '=';
        s += std::to_string(value);
        s += '\n';
    };
    line("requests_received", t.requestsReceived);
    line("answers_intact", t.answersIntact);
    line("answers_dropped", t.answersDropped);
    line("answers_corrupted", t.answersCorrupted);
    line("answers_wrong_address", t.answersWrongAddress);
    line("exceptions_sent", t.exceptionsSent);
    line("requests_rejected", t.requestsRejected);
    line("requests_other_address", t.requestsOtherAddress);
    // The registers line appears only when a snapshot is present. Its values are decimal and
    // separated by single spaces, as in 'registers=1 0 250'.
    if (!t.registers.empty()) {
        s += prefix;
        s += "registers=";
        for (std::size_t i = 0; i < t.registers.size(); ++i) {
            if (i)
                s += ' ';
            s += std::to_string(t.registers[i]);
        }
        s += '\n';
    }
    return s;
}

std::string tallyTempPath(const std::string& path)
{
    // The process id keeps two simulators from sharing a temporary name: 'stats.txt' gives
    // 'stats.txt.tmp4242'. The file stays in path's directory, so the rename does not cross file
    // systems.
    return path + ".tmp" + std::to_string(::getpid());
}

namespace {

bool writeWhole(const std::string& path, const std::string& text, std::string* error)
{
    const std::string temp = tallyTempPath(path);
    std::FILE* f = std::fopen(temp.c_str(), "w");
    bool ok = f != nullptr;
    if (ok) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // fclose runs even after a short write, and its own failure also counts, since buffered
        // bytes may be written only then.
        ok = (std::fclose(f) == 0) && ok;
    }
    if (ok)
        ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        if (error)
            *error = std::string(std::strerror(errno));
        std::remove(temp.c_str());
    }
    return ok;
}

} // namespace

bool writeTallyFile(const std::string& path, const Tally& tally, std::string* error)
{
    return writeWhole(path, formatTally(tally), error);
}

bool writeTallyFile(const std::string& path, const std::vector<std::pair<int, const Tally*>>& tallies,
                    std::string* error)
{
    std::string text;
    for (const auto& [address, tally] : tallies)
        text += formatTally(*tally, std::to_string(address) + ".");
    return writeWhole(path, text, error);
}

} // namespace velt::sim
