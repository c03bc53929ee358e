/*
 * Turns velt-sim's argument list into an Options value, and builds its usage text. parseOptions
 * walks the arguments once. It splits a '--name=value' argument or takes the next argument as the
 * value, then checks each value with the helpers in the anonymous namespace or with link's shared
 * line-option table. It stops at the first bad argument and puts the message in
 * ParseResult::error. Conflicts between options are checked only after the whole list is read, so
 * their order on the command line does not matter. helpText fills placeholders in a fixed text
 * with the line options' shared help and the factory guard values.
 */
#include "sim/simoptions.h"

#include "link/addresslist.h"
#include "link/lineoptions.h"
#include "link/registers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace velt::sim {

namespace {

// Accepts only when from_chars consumes the whole non-empty text, so '12x', ' 12' and '' are
// refused. The type of out sets the range: an unsigned target refuses '-1', and a value too large
// for the type fails with result_out_of_range.
template <typename T>
bool parseNumber(const std::string& text, T& out)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Parses a probability. used must reach the end, so trailing characters fail, and isfinite
// together with the 0 to 1 bounds refuses inf, nan or '1.5'. stod throws on text with no number or
// one out of double's range, and any exception becomes false.
bool parseRate(const std::string& text, double& out)
{
    // from_chars for double is not in every standard library yet.
    try {
        std::size_t used = 0;
        out = std::stod(text, &used);
        return used == text.size() && std::isfinite(out) && out >= 0.0 && out <= 1.0;
    } catch (...) {
        return false;
    }
}

// Builds a bit mask from a comma-separated channel list, with channel n setting bit n-1, so '3,7'
// gives 0x0044. The loop runs while start <= size, so the piece after the last comma is read too.
// An empty piece fails parseNumber, so '', '3,' and '3,,7' are all refused. A repeated channel
// just sets its bit again. mask is cleared first, so a later --invalid replaces an earlier one.
bool parseChannels(const std::string& text, uint16_t& mask)
{
    mask = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        // find returns npos when no comma is left, and min turns that into the end of the text.
        // The last piece then runs to the end, and start passes size, which ends the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        int channel = 0;
        if (!parseNumber(text.substr(start, comma - start), channel) || channel < 1 || channel > link::kTempChannels)
            return false;
        mask |= static_cast<uint16_t>(1u << (channel - 1));
        start = comma + 1;
    }
    return true;
}

} // namespace

ParseResult parseOptions(const std::vector<std::string>& args)
{
    ParseResult result;
    Options& o = result.options;
    // Both flags only record that the option appeared, for the conflict checks after the loop.
    // --pty changes nothing else, because usePty() already holds when neither --device nor
    // --listen is given.
    bool ptyGiven = false;
    bool chunkGapGiven = false;
    // Every error path returns through this, so the first bad argument ends parsing; options
    // already read stay filled in the returned value.
    const auto fail = [&](const std::string& message) {
        result.error = message;
        return result;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // Only an argument starting with '--' is split, at its first '='. '--seed=5' gives name
        // '--seed' and value '5', and '--device=a=b' gives value 'a=b'. The short form '-h' is
        // never split.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // Without a joined value, the next argument is consumed as the value whatever it looks
        // like: '--seed --quiet' reads '--quiet' as the seed and fails there. At the end of the
        // list it reports that no value is present.
        const auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        // True only when no joined value came, so '--quiet=1' is refused; these switches never
        // take the following argument.
        const auto flag = [&]() { return !hasValue; };

        // Help only sets a flag and parsing goes on, so a later unknown or bad argument still
        // returns an error.
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--pty") {
            if (!flag())
                return fail("--pty takes no value");
            ptyGiven = true;
        } else if (name == "--no-pacing") {
            if (!flag())
                return fail("--no-pacing takes no value");
            o.pacing = false;
        } else if (name == "--quiet") {
            if (!flag())
                return fail("--quiet takes no value");
            o.quiet = true;
        } else if (name == "--freeze") {
            if (hasValue)
                return fail("--freeze takes no value");
            o.freeze = true;
        } else if (name == "--no-line-check") {
            if (!flag())
                return fail("--no-line-check takes no value");
            o.lineCheck = false;
        } else if (link::lineOptionOf(link::Program::Sim, name) || name == "--link" || name == "--seed"
                   || name == "--drop-rate" || name == "--corrupt-crc-rate" || name == "--extra-delay" || name == "--wrong-address-rate" || name == "--exception-rate"
                   || name == "--chunk" || name == "--chunk-gap" || name == "--stats" || name == "--invalid"
                   || name == "--listen") {
            if (!takeValue())
                return fail(name + " needs a value");
            // line supplies the rate list and its separator for the --baud message.
            const link::ProgramLine& line = link::programLine(link::Program::Sim);
            const std::optional<link::LineOption> lineOption = link::lineOptionOf(link::Program::Sim, name);
            // Device is a line option too, but it takes a free path, so it skips readLineValue and
            // is handled in the next branch.
            if (lineOption && lineOption != link::LineOption::Device) {
                const link::LineValue v = link::readLineValue(link::Program::Sim, *lineOption, value);
                switch (v.fault) {
                case link::LineValue::Fault::None:
                    break;
                case link::LineValue::Fault::Rate:
                    return fail("--baud must be one of " + link::rateList(line.baudPositions, line.rateSeparator)
                                + ", not '" + value + "'");
                case link::LineValue::Fault::Parity:
                    return fail("--parity must be none, odd or even, not '" + value + "'");
                case link::LineValue::Fault::Address:
                    return fail("--address must be a number from 1 to 247, not '" + value + "'");
                case link::LineValue::Fault::AddressList:
                    return fail("--address must be a number from 1 to 247 or a list like 1,2,5-8, not '" + value
                                + "': " + v.why);
                }
                // v.parity indexes this table, which keeps the none, odd, even order of the
                // message above. Any line option other than Address and Baud reaches the parity
                // branch.
                static constexpr Parity kParities[] = {Parity::None, Parity::Odd, Parity::Even};
                if (lineOption == link::LineOption::Address) {
                    // Address accepts a list such as '1,2,5-8'. addresses keeps the whole list in
                    // the given order, and the first listed address becomes the power-up address
                    // in line.
                    o.addresses = v.addresses;
                    o.line.address = o.addresses.front();
                } else if (lineOption == link::LineOption::Baud) {
                    o.line.baud = v.baud;
                } else {
                    o.line.parity = kParities[v.parity];
                }
            } else if (lineOption == link::LineOption::Device) {
                // '--device=' gives an empty value. Accepting it would leave device empty, and
                // usePty() would then fall back to a pseudo-terminal.
                if (value.empty())
                    return fail("--device needs a path");
                o.device = value;
            } else if (name == "--listen") {
                std::string why;
                // why receives the endpoint parser's reason for the message. Each --listen appends
                // an endpoint, while the other value options keep only their last value.
                const std::optional<link::Endpoint> endpoint = link::parseListenEndpoint(value, &why);
                if (!endpoint)
                    return fail("--listen " + value + ": " + why);
                o.listen.push_back(*endpoint);
            } else if (name == "--link") {
                if (value.empty())
                    return fail("--link needs a path");
                o.link = value;
            } else if (name == "--seed") {
                if (!parseNumber(value, o.seed))
                    return fail("--seed must be a non-negative whole number, not '" + value + "'");
            } else if (name == "--drop-rate" || name == "--corrupt-crc-rate" || name == "--wrong-address-rate"
                       || name == "--exception-rate") {
                // The conditional below picks which FaultRates member receives the rate. The
                // exception rate is the fallback, since the enclosing test admits only these four
                // names.
                double rate = 0;
                if (!parseRate(value, rate))
                    return fail(name + " must be a probability from 0 to 1, not '" + value + "'");
                (name == "--drop-rate"            ? o.faults.drop
                 : name == "--corrupt-crc-rate"   ? o.faults.corruptCrc
                 : name == "--wrong-address-rate" ? o.faults.wrongAddress
                                                  : o.faults.exception) = rate;
            } else if (name == "--extra-delay") {
                // Parsed as int first, so '-5' parses and is then refused by the range check,
                // while text outside int's range already fails in parseNumber.
                if (!parseNumber(value, o.extraDelayMs) || o.extraDelayMs < 0 || o.extraDelayMs > 60000)
                    return fail("--extra-delay must be milliseconds from 0 to 60000, not '" + value + "'");
            } else if (name == "--chunk") {
                // chunk is a size_t, so a negative count fails to parse. Refusing 0 here lets the
                // check after the loop read chunk == 0 as '--chunk not given'.
                if (!parseNumber(value, o.chunk) || o.chunk < 1 || o.chunk > 256)
                    return fail("--chunk must be a byte count from 1 to 256, not '" + value + "'");
            } else if (name == "--chunk-gap") {
                if (!parseNumber(value, o.chunkGapMs) || o.chunkGapMs < 0 || o.chunkGapMs > 60000)
                    return fail("--chunk-gap must be milliseconds from 0 to 60000, not '" + value + "'");
                chunkGapGiven = true;
            } else if (name == "--stats") {
                if (value.empty())
                    return fail("--stats needs a path");
                o.statsPath = value;
            } else if (name == "--invalid") {
                if (!parseChannels(value, o.invalidChannels))
                    return fail("--invalid must list NTC channels 1 to 16 separated by commas, not '" + value + "'");
            }
        } else {
            // Reports args[i] rather than name, so the message shows a joined value too, as in
            // '--bogus=1'.
            return fail("unknown option '" + args[i] + "'");
        }
    }
    // These checks run after the loop, so '--device /dev/ttyS0 --pty' fails just as '--pty
    // --device /dev/ttyS0' does; when several conflicts exist, the first failing check gives the
    // message.
    if (ptyGiven && !o.device.empty())
        return fail("--pty and --device exclude each other");
    if (!o.link.empty() && !o.device.empty())
        return fail("--link goes with --pty, not with --device");
    // '--chunk-gap 5' alone fails here, while '--chunk-gap 5 --chunk 8' passes, since by now chunk
    // has been read whatever the order.
    if (chunkGapGiven && o.chunk == 0)
        return fail("--chunk-gap needs --chunk");
    if (!o.listen.empty() && (ptyGiven || !o.device.empty() || !o.link.empty()))
        return fail("--listen serves the network instead of a line: not with --pty, --device or --link");
    return result;
}

std::string helpText()
{
    // Option descriptions in this text start at column 25, the width passed to lineOptionHelp
    // below, so the inserted lines align with them. {DEVICE} and {LINE} each sit at the start of a
    // line, so the inserted help lands just before the option that follows.
    std::string text = R"(Usage: velt-sim [options]

A virtual temperature/analog/relay module: a Modbus RTU slave (functions 3, 5, 6) on a serial
device or on a pseudo-terminal it creates, for running and testing velt without hardware.

Line:
  --pty                  create a pseudo-terminal pair (the default) and print the device
                         velt must open as one line "PTY /dev/pts/N" on standard output
  --link PATH            also make PATH a symbolic link to that device (removed at exit)
{DEVICE}  --listen ENDPOINT      serve the modules over the network instead, on tcp://HOST:PORT
                         (Modbus TCP: MBAP header, unit id = address) or rtu+tcp://HOST:PORT
                         (RTU frames through TCP, as a transparent serial server passes
                         them); HOST defaults to 127.0.0.1 (tcp://:1502), port 0 takes a
                         free one; prints "LISTEN ENDPOINT" per endpoint once it listens.
                         May be given more than once
{LINE}  --no-line-check        on a pseudo-terminal, answer whatever rate the other end set; by
                         default requests sent at another rate than the module's are
                         ignored, as on a real line (a pseudo-terminal does not show the
                         other end's parity, so that is not checked)

Timing:
  --no-pacing            hand answers over at once; by default each byte takes 10 bit times
                         (11 with parity) at the module's rate, as on a real line
  --chunk BYTES          hand answers over in chunks of BYTES, as USB adapters do
  --chunk-gap MS         wait MS milliseconds between chunks (needs --chunk)
  --extra-delay MS       wait MS milliseconds before answering

Faults (each a probability from 0 to 1, decided per answer, reproducible with --seed):
  --drop-rate P          the request takes effect but no answer is sent
  --exception-rate P     the module is busy: exception 06, the request has no effect
  --wrong-address-rate P the answer carries another address (with a valid CRC)
  --corrupt-crc-rate P   the answer's CRC is damaged
  --seed N               seed for the faults and the measurement noise (default 1)

Other:
  --invalid LIST         NTC channels without a valid reading, e.g. 3,7: they report the
                         invalid-temperature value of register 18
  --stats FILE           keep a tally in FILE, replaced atomically after every request, as
                         key=value lines: requests_received, answers_intact, answers_dropped,
                         answers_corrupted, answers_wrong_address, exceptions_sent,
                         requests_rejected, requests_other_address, and registers= with
                         the values of registers 0..105 after the request; with several
                         addresses every key starts with the module's address from --address
                         ("5.requests_received=3", "5.registers=...")
  --freeze               measurements stand still (values stay those of the start)
  --quiet                print nothing but the device line and errors
  --help                 show this text

The module:
  Registers 0..105 and coils 57..61 (input type of analog channels 2..6, also register 5
  bits 1..5) and 80..82 (relays 1..3, shown in register 31 bits 0..2). Factory values:
  model "NTC16-A8" (registers 22..28) number 1 (register 0), warning temperature 250
  (register 13 and every channel's register 66..81), temperature alarm mask 0xFFFF, alarm
  mode 2, analog alarm mask 0x00FF, limits 20000 upper and 4000 lower, relay function 0,
  delays 1 and 3 s, invalid temperature -1000, NTC K 10 and B 3950, communication word
  0x0104 with register 17 = 96 (address 1, 9600 baud, no parity).
  Temperatures and analog values drift slowly with a little noise. Register 30 shows the
  channels of mask 12 above (modes 2, 3) or below (modes 4, 5) their warning temperature;
  modes 0 and 1 raise none. Register 29 shows the channels of mask 11 outside their limits
  (bit n+7 set for a low alarm). Writing register 13 also sets every channel's warning.
  Alarm status changes at once (the delay registers are kept but not applied), and the
  relays follow only their coils: alarms do not switch them.
  Parameter protection: register 1 counts down once a second and is 0 at power-up. While
  it is 0, a write to any other register is refused with exception 04 and changes nothing.
  Register 1 itself and the coils can always be written.
  Exceptions: 01 unknown function; 02 register or coil outside the map, or one only the
  module writes (22..55); 03 a value the register cannot hold (relay function above 2,
  alarm mode above 5, a rate or communication word the module does not know, register 0
  other than the factory pair); 04 protected; 06 busy (injected).
  Communication word: writing register 16 (after register 17) changes address, rate and
  parity at once, after the echo; with the restart bit (0x40 or 0x80) set, only at the
  next restart. Writing {GUARD1} then {GUARD2} to register 0 within 5 seconds restores the
  factory values; their communication settings also wait for the next restart.

Signals:
  SIGHUP                 restart the module (power cycle): register 1 back to 0, and the
                         communication settings of registers 16 and 17 take effect
  SIGUSR1                the --invalid channels get their reading back; again: they lose it
                         (a loose sensor, to raise and clear an alarm at a chosen moment)
  SIGINT, SIGTERM        stop, remove the pseudo-terminal, link and temporary files, exit 0

Exit status: 0 after SIGINT or SIGTERM, 1 when the device cannot be opened or is lost,
2 for a bad command line.
)";
    // Formats value as '0x' plus four upper-case hex digits, so 10 becomes '0x000A'. A uint16_t
    // never needs more than four digits, so the seven characters plus terminator fit in hex. Only
    // the first occurrence of key is replaced.
    const auto put = [&](const std::string& key, uint16_t value) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", value);
        text.replace(text.find(key), key.size(), hex);
    };
    // The line options' help comes from their table.
    const auto insert = [&](const std::string& key, const std::string& lines) { text.replace(text.find(key), key.size(), lines); };
    // Each key must stay in the literal: find would return npos for a missing key, and replace
    // throws out_of_range for that position.
    insert("{DEVICE}", link::lineOptionHelp(link::Program::Sim, link::LineOption::Device, 25));
    insert("{LINE}", link::lineOptionHelp(link::Program::Sim, link::LineOption::Address, 25)
                         + link::lineOptionHelp(link::Program::Sim, link::LineOption::Baud, 25)
                         + link::lineOptionHelp(link::Program::Sim, link::LineOption::Parity, 25));
    put("{GUARD1}", link::kFactoryGuardFirst);
    put("{GUARD2}", link::kFactoryGuardSecond);
    return text;
}

} // namespace velt::sim
