/*
 * Turns velt-cli's arguments into an Options record and supplies the help and version texts.
 * parseOptions works in two passes. The first walks the words, splices in the words of any
 * --config file through configWords, and collects each option with its value. The second takes the
 * command from the first positional word, checks each option against the command it belongs to,
 * converts its value, and then checks the command's own arguments. Line options (port, rate,
 * parity, address) are looked up in link's table; every other option comes from the two local
 * tables.
 */
#include "cli/commandline.h"

#include "link/addresslist.h"

#include "params/parameters.h"
#include "link/lineoptions.h"
#include "link/registers.h"
#include "link/serialport.h"

#include "cli/metrics.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace velt::cli {

namespace {

// Pairs a command with the word that names it on the command line; commandOf and commandName
// search kCommands in opposite directions.
struct CommandEntry {
    Command command;
    const char* name;
};

// Command::None has no entry, so no word selects it and commandName gives an empty string for it.
constexpr CommandEntry kCommands[] = {
    {Command::Read, "read"},       {Command::Monitor, "monitor"}, {Command::Dump, "dump"},
    {Command::Restore, "restore"}, {Command::Set, "set"},         {Command::Relay, "relay"},
    {Command::Scan, "scan"},       {Command::Get, "get"},
};

// Exact, case-sensitive match against kCommands, so "Read" is no command; nullopt lets
// parseOptions tell the word help apart from an unknown word.
std::optional<Command> commandOf(const QString& word)
{
    for (const CommandEntry& entry : kCommands)
        if (word == QLatin1String(entry.name))
            return entry.command;
    return std::nullopt;
}

std::optional<long long> number(const QString& text) { return wholeNumber(text); }

// Accepts only values in low..high inclusive, so the cast to int is exact whenever the bounds lie
// within int, as the literal ranges in this file do: --count 2000000001 gives nullopt rather than
// a wrapped int.
std::optional<int> numberIn(const QString& text, long long low, long long high)
{
    const auto value = number(text);
    // A value is missing both for text wholeNumber refuses (blanks, signs after 0x) and for a
    // number out of range, and callers give one message for both.
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return static_cast<int>(*value);
}

// Options that take a value, and which command they belong to (None: every command).
struct ValueOption {
    // Option spelling with both dashes, compared against the word after any =value is split off.
    const char* name;
    // Command::None accepts the option with any command; any other value makes parseOptions refuse
    // the option with a message naming this command.
    Command only;
};

// The line options (every command) come from link's table.
constexpr ValueOption kValueOptions[] = {
    {"--interval", Command::Monitor}, {"--count", Command::Monitor},
    {"--format", Command::Monitor}, {"--mqtt", Command::Monitor},  {"--topic", Command::Monitor},
    {"--from", Command::Scan},      {"--to", Command::Scan},          {"--output", Command::Dump},
    {"--record-dir", Command::Monitor}, {"--keep-days", Command::Monitor}, {"--metrics", Command::Monitor},
    {"--config", Command::None},
};

// Flags and which command they belong to.
constexpr ValueOption kFlags[] = {
    {"--csv", Command::Monitor},   {"--json", Command::Monitor},         {"--yes", Command::Restore},
    {"--include-comm", Command::Restore}, {"--all-rates", Command::Scan}, {"--hex", Command::Get},
    {"--patient", Command::Scan},  {"--first", Command::Scan},  {"--list", Command::Scan},        {"--alarms", Command::Monitor},
};

} // namespace

// Returns a value only when the whole text is a plain decimal number or 0x and hex digits;
// anything else, "+5" or " 12" included, gives nullopt.
std::optional<long long> wholeNumber(const QString& text)
{
    // Every character counts: QString's own conversions take "-1" after "0x" and blanks around.
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,18}$"));
    // The digit limits keep toLongLong from overflowing: 18 decimal digits stay below 10^18 and 15
    // hex digits below 2^60, both within long long, so a matching text always converts. A 19-digit
    // number is refused outright.
    static const QRegularExpression hexadecimal(QStringLiteral("^0[xX][0-9a-fA-F]{1,15}$"));
    bool ok = false;
    long long value = 0;
    // Only the digits after the prefix are parsed base 16, so "0xFFCE" gives 65486; text matching
    // neither pattern leaves ok false.
    if (hexadecimal.match(text).hasMatch())
        value = text.mid(2).toLongLong(&ok, 16);
    else if (decimal.match(text).hasMatch())
        value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// Splits a config file into command-line words in file order: each non-empty line yields one
// --option word, or that word and one value. Double quotes group a value with spaces and may be
// empty, since "" gives an empty word. '#' starts a comment only where no word is under way, so
// a#b stays one word. On failure error receives a message with the 1-based line number, so error
// must not be null.
std::optional<QStringList> configWords(const QString& text, QString* error)
{
    QStringList words;
    // Split on '\n' only; the '\r' of a CRLF line is a space to the loop below and is dropped.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString& line = lines[n];
        QStringList lineWords;
        QString word;
        bool inWord = false;
        bool quoted = false;
        for (const QChar c : line) {
            if (quoted) {
                if (c == QLatin1Char('"'))
                    quoted = false;
                else
                    word += c;
            } else if (c == QLatin1Char('"')) {
                // Setting inWord here is what lets "" produce an empty word; text glued to quotes
                // joins the same word, so ab"c d"e gives abc de.
                quoted = true;
                inWord = true;
            } else if (c == QLatin1Char('#') && !inWord) {
                break;
            } else if (c.isSpace()) {
                if (inWord)
                    lineWords << word;
                word.clear();
                inWord = false;
            } else {
                word += c;
                inWord = true;
            }
        }
        // A quote still open at the end of a line is an error, because quotes never span lines.
        if (quoted) {
            *error = QStringLiteral("line %1: a quote is not closed").arg(n + 1);
            return std::nullopt;
        }
        if (inWord)
            lineWords << word;
        if (lineWords.isEmpty())
            continue;
        // Each line starts with an option; a value may follow it.
        if (!lineWords.first().startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("line %1: expected an option such as --baud 9600, not '%2'").arg(n + 1).arg(lineWords.first());
            return std::nullopt;
        }
        // --name=value already holds option and value in one word, so it must stand alone; --baud
        // 9600 is two words, the most a line may hold.
        if (lineWords.size() > (lineWords.first().contains(QLatin1Char('=')) ? 1 : 2)) {
            *error = QStringLiteral("line %1: one option a line, with at most one value").arg(n + 1);
            return std::nullopt;
        }
        // The words are appended unchanged, so parseOptions sees them exactly as if they had been
        // typed on the command line.
        words += lineWords;
    }
    return words;
}

// Turns set's value into the 16-bit word to send. It returns nullopt, with a reason in why when
// why is given, for a value that cannot be converted or that the register map refuses.
std::optional<uint16_t> setValue(const Options& options, QString* why)
{
    const auto r = static_cast<uint16_t>(options.reg);
    std::optional<uint16_t> raw;
    // A value given as 0x... is taken as the raw pattern; otherwise rawOfTyped converts the typed
    // decimal number by the register's type, and it may refuse the number and fill why.
    if (options.valueHex)
        raw = static_cast<uint16_t>(options.value); // a bit pattern: the register's type does not apply
    else
        raw = velt::params::rawOfTyped(r, options.typedValue, why);
    if (!raw)
        return std::nullopt;
    // The write check runs on both paths, so a hex pattern is held to the register map's limits as
    // well.
    const QString refusal = velt::params::writeRefusal({r, *raw});
    if (!refusal.isEmpty()) {
        if (why)
            *why = refusal;
        return std::nullopt;
    }
    return raw;
}

namespace {

// n of "COMn" (any case, one to three digits), else nothing. By hand: every run parses its port,
// and a regular expression costs a run more to compile than the whole parse.
std::optional<int> comNumber(const QString& text)
{
    // A length of 4 to 6 means "COM" and one to three digits; "COM" alone or "COM1234" falls
    // through to the other port forms.
    if (text.size() < 4 || text.size() > 6 || !text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return std::nullopt;
    int n = 0;
    for (qsizetype i = 3; i < text.size(); ++i) {
        // unicode() compares the UTF-16 unit, so only ASCII digits count and other digit
        // characters end the parse with nothing.
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Three digits at most keep n below 1000; leading zeros are allowed, so COM007 gives 7.
        n = n * 10 + (c - u'0');
    }
    return n;
}

} // namespace

// Turns --port text into the device to open, or an empty string when the text names no usable
// port; parseOptions refuses --port on that empty result.
QString resolvePort(const QString& portText)
{
    const QString text = portText.trimmed();
    if (text.isEmpty())
        return {};
    // COMn outside 1..256 gives empty rather than falling through, so COM0 or COM300 is never used
    // as a device path.
    if (const std::optional<int> n = comNumber(text))
        return *n >= 1 && *n <= 256 ? link::deviceForPort(*n) : QString();
    // For COMn=DEVICE the device side of the mapping is used; a mapping that does not parse gives
    // empty, and its error text is dropped.
    if (text.contains(QLatin1Char('=')) && text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        QString error;
        const auto mapping = link::parsePortMapping(text, &error);
        return mapping ? mapping->device : QString();
    }
    // Any other text, such as a device path or a network endpoint, is returned trimmed with no
    // further checks here.
    return text;
}

// Builds the MQTT topic prefix used when --mqtt comes without --topic: device /dev/ttyUSB0 and
// address 3 give velt/ttyUSB0/3.
QString defaultTopicPrefix(const QString& device, int address)
{
    QString name = QFileInfo(device).fileName();
    // Topic levels must not carry the MQTT wildcards or separators.
    name.replace(QRegularExpression(QStringLiteral("[#+/\\s]")), QStringLiteral("_"));
    // A device with no file-name part, an empty one included, still gets a non-empty topic level.
    if (name.isEmpty())
        name = QStringLiteral("port");
    return QStringLiteral("velt/%1/%2").arg(name).arg(address);
}

// Reverse lookup in kCommands; Command::None has no entry and yields an empty string.
QString commandName(Command command)
{
    for (const CommandEntry& entry : kCommands)
        if (entry.command == command)
            return QString::fromLatin1(entry.name);
    return {};
}

// On failure result.error holds a message and result.options may be partly filled; help and
// version return early, before any option value is checked.
ParseResult parseOptions(const QStringList& arguments)
{
    ParseResult result;
    Options& o = result.options;
    QStringList positional;
    // Stores the message and returns a copy of result, so each check can end the parse with return
    // fail(...).
    auto fail = [&result](const QString& message) {
        result.error = message;
        return result;
    };

    // First pass: split options from words, remember values for the second pass.
    struct Given {
        // Option name with its dashes, the =value part already split off.
        QString name;
        // Value taken from after '=' or from the next word; empty for flags.
        QString value;
    };
    QList<Given> given;
    // A copy, because --config splices its file's words into it while the loop runs.
    QStringList words = arguments;
    // Counts every --config read, whether nested or not; a ninth read fails, which also ends a
    // file that includes itself.
    int configsRead = 0;
    for (qsizetype i = 0; i < words.size(); ++i) {
        QString arg = words[i];
        // Everything after a lone -- is positional, even words that start with dashes.
        if (arg == QLatin1String("--")) {
            positional += words.mid(i + 1);
            break;
        }
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            o.help = true;
            continue;
        }
        // -o is only another spelling of --output and goes through the same checks.
        if (arg == QLatin1String("-o"))
            arg = QStringLiteral("--output");
        if (arg == QLatin1String("--version")) {
            o.version = true;
            continue;
        }
        // Plain words and single-dash words other than -h and -o are positional: they become the
        // command and its arguments, so set 20 -50 passes -50 through as a value.
        if (!arg.startsWith(QLatin1String("--")) || arg.size() == 2) {
            positional << arg;
            continue;
        }
        QString value;
        bool hasValue = false;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // eq > 0 splits at the first '=', so --topic=a=b gives the value a=b.
        if (eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        bool known = false;
        // Value options are link's line options plus kValueOptions; this pass only has to know
        // whether the option owns the next word.
        bool takesValue = link::lineOptionOf(link::Program::Cli, arg.toStdString()).has_value();
        for (const ValueOption& option : kValueOptions)
            takesValue = takesValue || arg == QLatin1String(option.name);
        if (takesValue) {
            known = true;
            if (!hasValue) {
                if (i + 1 >= words.size())
                    return fail(QStringLiteral("option %1 needs a value").arg(arg));
                // A separate value is the next word, whatever it looks like, so --output --json
                // names a file called --json.
                value = words[++i];
            }
        }
        // Flags never take a value, so --csv=1 is refused instead of being treated as --csv.
        for (const ValueOption& flag : kFlags) {
            if (arg == QLatin1String(flag.name)) {
                known = true;
                if (hasValue)
                    return fail(QStringLiteral("option %1 takes no value").arg(arg));
            }
        }
        if (!known)
            return fail(QStringLiteral("unknown option %1").arg(arg));
        if (arg == QLatin1String("--config")) {
            // The file's options take the place of --config FILE.
            if (++configsRead > 8)
                return fail(QStringLiteral("--config %1: configuration files include each other").arg(value));
            QFile file(value);
            if (!file.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("--config %1: %2").arg(value, file.errorString()));
            QString why;
            const auto fileWords = configWords(QString::fromUtf8(file.readAll()), &why);
            if (!fileWords)
                return fail(QStringLiteral("--config %1: %2").arg(value, why));
            // configAt is where --config stands: for --config=F that is i and one word is removed;
            // for --config F it is i-1 and both words go.
            const qsizetype configAt = hasValue ? i : i - 1;
            words.remove(configAt, i - configAt + 1);
            for (qsizetype k = 0; k < fileWords->size(); ++k)
                words.insert(configAt + k, fileWords->at(k));
            // Stepping back one makes the loop's ++i land on the first spliced word, so the file's
            // options, further --config lines included, are parsed as if typed at that place.
            i = configAt - 1;
            continue;
        }
        // Kept in order for the second pass; when an option repeats, each assignment overwrites
        // the last, so the later one wins.
        given.append({arg, value});
    }

    // The first positional word is the command; the words after it are the command's arguments.
    if (!positional.isEmpty()) {
        const auto command = commandOf(positional.first());
        if (!command) {
            // help [COMMAND] returns at once with help set, and with the command when it names
            // one; the other options go unchecked.
            if (positional.first() == QLatin1String("help")) {
                o.help = true;
                if (positional.size() > 1) {
                    if (const auto asked = commandOf(positional[1]))
                        o.command = *asked;
                }
                return result;
            }
            return fail(QStringLiteral("unknown command '%1' (commands: read, monitor, dump, restore, set, get, relay, scan)")
                            .arg(positional.first()));
        }
        o.command = *command;
        positional.removeFirst();
    }
    // --help and --version succeed with no check of option values or arguments.
    if (o.help || o.version)
        return result;

    for (const Given& g : given) {
        const QString& v = g.value;
        // An option meant for another command is a mistake worth saying.
        for (const auto& table : {std::span<const ValueOption>(kValueOptions), std::span<const ValueOption>(kFlags)}) {
            for (const ValueOption& option : table) {
                if (g.name == QLatin1String(option.name) && option.only != Command::None && option.only != o.command)
                    return fail(QStringLiteral("option %1 belongs to the %2 command").arg(g.name, commandName(option.only)));
            }
        }
        const link::ProgramLine& line = link::programLine(link::Program::Cli);
        const std::optional<link::LineOption> lineOption = link::lineOptionOf(link::Program::Cli, g.name.toStdString());
        // --port is only validated here; o.device is resolved once, from the last --port, after
        // all options.
        if (lineOption == link::LineOption::Device) {
            if (resolvePort(v).isEmpty())
                return fail(QStringLiteral("--port %1: expected COMn (1 to 256), COMn=DEVICE or a device path").arg(v));
            o.portText = v;
        } else if (lineOption) {
            // readLineValue converts the other line options and reports a fault that becomes one
            // of the messages below.
            const link::LineValue value = link::readLineValue(link::Program::Cli, *lineOption, v.toStdString());
            switch (value.fault) {
            case link::LineValue::Fault::None:
                break;
            case link::LineValue::Fault::Rate:
                return fail(QStringLiteral("--baud %1: the module's rates are %2")
                                .arg(v, QString::fromStdString(link::rateList(line.baudPositions, line.rateSeparator))));
            case link::LineValue::Fault::Parity:
                return fail(QStringLiteral("--parity %1: expected none, odd or even").arg(v));
            case link::LineValue::Fault::Address:
                return fail(QStringLiteral("--address %1: expected a module address from 1 to 247").arg(v));
            case link::LineValue::Fault::AddressList:
                return fail(QStringLiteral("--address %1: %2").arg(v, QString::fromStdString(value.why)));
            }
            // The rate keeps both the baud and its position in the module's list of rates.
            if (*lineOption == link::LineOption::Baud) {
                o.baud = value.baud;
                o.baudPosition = value.baudPosition;
            } else if (*lineOption == link::LineOption::Parity) {
                o.parityPosition = value.parity;
            } else {
                o.addresses = value.addresses;
                // The first listed address serves the one-module commands and the default MQTT
                // topic.
                o.address = value.addresses.front();
            }
        } else if (g.name == QLatin1String("--interval")) {
            // The upper bound is one day: 24 * 3600 * 1000 = 86400000 ms.
            const auto ms = numberIn(v, 50, 24 * 3600 * 1000);
            if (!ms)
                return fail(QStringLiteral("--interval %1: expected milliseconds, at least 50").arg(v));
            o.intervalMs = *ms;
        } else if (g.name == QLatin1String("--count")) {
            const auto count = numberIn(v, 1, 2000000000);
            if (!count)
                return fail(QStringLiteral("--count %1: expected a number of samples, at least 1").arg(v));
            o.count = *count;
        } else if (g.name == QLatin1String("--format")) {
            if (v == QLatin1String("table"))
                o.format = OutputFormat::Table;
            else if (v == QLatin1String("csv"))
                o.format = OutputFormat::Csv;
            else if (v == QLatin1String("json"))
                o.format = OutputFormat::Json;
            else
                return fail(QStringLiteral("--format %1: expected table, csv or json").arg(v));
        } else if (g.name == QLatin1String("--csv")) {
            // --csv and --json are shorthand for --format; when several are given, the last one on
            // the line decides.
            o.format = OutputFormat::Csv;
        } else if (g.name == QLatin1String("--json")) {
            o.format = OutputFormat::Json;
        } else if (g.name == QLatin1String("--alarms")) {
            o.alarmsOnly = true;
        } else if (g.name == QLatin1String("--mqtt")) {
            // HOST is any run without ':' or blanks and :PORT is optional, so a host text
            // containing colons does not match and is refused.
            static const QRegularExpression hostPort(QStringLiteral("^([^:\\s]+)(?::([0-9]{1,5}))?$"));
            const auto match = hostPort.match(v);
            // Without :PORT, 1883 is used; five digits still allow 99999, which the range check
            // below refuses.
            const int port = match.hasMatch() && !match.captured(2).isEmpty() ? match.captured(2).toInt() : 1883;
            if (!match.hasMatch() || port < 1 || port > 65535)
                return fail(QStringLiteral("--mqtt %1: expected HOST or HOST:PORT").arg(v));
            o.mqttHost = match.captured(1);
            o.mqttPort = port;
        } else if (g.name == QLatin1String("--topic")) {
            QString prefix = v;
            // Trailing slashes are dropped so velt/ and velt give the same topics; a prefix made
            // only of slashes becomes empty and is refused.
            while (prefix.endsWith(QLatin1Char('/')))
                prefix.chop(1);
            if (prefix.isEmpty() || prefix.contains(QLatin1Char('#')) || prefix.contains(QLatin1Char('+')))
                return fail(QStringLiteral("--topic %1: expected a topic prefix without the wildcards # and +").arg(v));
            o.topicPrefix = prefix;
            o.topicPrefixGiven = true;
        } else if (g.name == QLatin1String("--record-dir")) {
            if (v.isEmpty())
                return fail(QStringLiteral("--record-dir: expected a folder"));
            o.recordDir = v;
        } else if (g.name == QLatin1String("--keep-days")) {
            const auto days = numberIn(v, 1, 100000);
            if (!days)
                return fail(QStringLiteral("--keep-days %1: expected a number of days, at least 1").arg(v));
            o.keepDays = *days;
        } else if (g.name == QLatin1String("--metrics")) {
            if (!parseListenAddress(v))
                return fail(QStringLiteral("--metrics %1: expected PORT or ADDRESS:PORT (127.0.0.1:9105, [::1]:9105)").arg(v));
            // parseListenAddress only validates here; the text itself is what gets stored.
            o.metrics = v;
        } else if (g.name == QLatin1String("--yes")) {
            o.yes = true;
        } else if (g.name == QLatin1String("--include-comm")) {
            o.includeComm = true;
        } else if (g.name == QLatin1String("--output")) {
            if (v.isEmpty())
                return fail(QStringLiteral("--output: expected a file name"));
            o.outputFile = v;
        } else if (g.name == QLatin1String("--hex")) {
            o.hex = true;
        } else if (g.name == QLatin1String("--all-rates")) {
            o.allRates = true;
        } else if (g.name == QLatin1String("--patient")) {
            o.patient = true;
        } else if (g.name == QLatin1String("--list")) {
            o.listAddresses = true;
        } else if (g.name == QLatin1String("--first")) {
            o.stopAtFirst = true;
        } else if (g.name == QLatin1String("--from") || g.name == QLatin1String("--to")) {
            // Either bound may be given alone; the other keeps its default, and the order check
            // below compares the two.
            const auto address = numberIn(v, link::kFirstModuleAddress, link::kLastModuleAddress);
            if (!address)
                return fail(QStringLiteral("%1 %2: expected a module address from 1 to 247").arg(g.name, v));
            (g.name == QLatin1String("--from") ? o.firstAddress : o.lastAddress) = *address;
        }
    }
    // Checks across options run after every option is read, so the order of options on the line
    // does not matter to them.
    if (o.firstAddress > o.lastAddress)
        return fail(QStringLiteral("--from %1 lies after --to %2").arg(o.firstAddress).arg(o.lastAddress));
    if (!o.topicPrefix.isEmpty() && o.mqttHost.isEmpty())
        return fail(QStringLiteral("--topic needs --mqtt HOST"));
    if (o.keepDays > 0 && o.recordDir.isEmpty())
        return fail(QStringLiteral("--keep-days needs --record-dir DIR"));

    // The command's own arguments.
    auto expectArgs = [&](int n, const char* shape) -> bool {
        // Sets the error but returns bool, so callers return result themselves, with exitCode left
        // as it is.
        if (positional.size() != n) {
            result.error = QStringLiteral("%1: expected %2").arg(commandName(o.command), QLatin1String(shape));
            return false;
        }
        return true;
    };
    switch (o.command) {
    case Command::None:
        // A missing command is reported only now, after help and version have had their chance.
        return fail(QStringLiteral("no command given (commands: read, monitor, dump, restore, set, get, relay, scan)"));
    case Command::Read:
    case Command::Monitor:
    case Command::Dump:
    case Command::Scan:
        if (!expectArgs(0, "no further arguments"))
            return result;
        break;
    case Command::Restore:
        if (!expectArgs(1, "restore FILE"))
            return result;
        // restore "" passes the count check, so an empty name is refused separately.
        if (positional[0].isEmpty())
            return fail(QStringLiteral("restore: expected a file name, not an empty one"));
        o.file = positional[0];
        break;
    case Command::Set: {
        if (!expectArgs(2, "set REGISTER VALUE"))
            return result;
        // REGISTER takes the same decimal or 0x forms as every number numberIn reads.
        const auto r = numberIn(positional[0], 0, link::reg::LastRegister);
        if (!r)
            return fail(QStringLiteral("set: register %1: expected 0 to %2").arg(positional[0]).arg(link::reg::LastRegister));
        // -32768..65535 covers both signed and unsigned readings of 16 bits; the check against the
        // register's type comes later, in setValue.
        const auto value = numberIn(positional[1], -32768, 65535);
        if (!value) {
            // A value outside 16 bits gets the refused exit code, while the other command-line
            // errors keep the result's default code.
            result.exitCode = kExitRefused;
            return fail(QStringLiteral("set: value %1: expected a whole number, -32768 to 65535 (or 0x0000 to 0xFFFF)")
                            .arg(positional[1]));
        }
        o.reg = *r;
        // value holds the 16-bit pattern and typedValue the number as typed: -50 gives value
        // 0xFFCE (65486) and typedValue -50.
        o.value = *value & 0xFFFF;
        o.typedValue = *value;
        // Case-insensitive, matching wholeNumber's 0x or 0X; setValue then takes a hex VALUE as a
        // bit pattern.
        o.valueHex = positional[1].startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
        break;
    }
    case Command::Get: {
        if (positional.size() != 1 && positional.size() != 2)
            return fail(QStringLiteral("get: expected get REGISTER [COUNT]"));
        const auto r = numberIn(positional[0], 0, link::reg::LastRegister);
        if (!r)
            return fail(QStringLiteral("get: register %1: expected 0 to %2").arg(positional[0]).arg(link::reg::LastRegister));
        o.reg = *r;
        if (positional.size() == 2) {
            // COUNT cannot run past the last register: were that 105, REGISTER 100 would allow a
            // COUNT of 1 to 6.
            const auto n = numberIn(positional[1], 1, link::reg::LastRegister + 1 - *r);
            if (!n)
                return fail(QStringLiteral("get: count %1: expected 1 to %2 (the registers end at %3)")
                                .arg(positional[1])
                                .arg(link::reg::LastRegister + 1 - *r)
                                .arg(link::reg::LastRegister));
            // regCount is set only when COUNT is given; otherwise it keeps its value from Options.
            o.regCount = *n;
        }
        break;
    }
    case Command::Relay: {
        if (!expectArgs(2, "relay N on|off"))
            return result;
        const auto n = numberIn(positional[0], 1, link::kRelayCount);
        if (!n)
            return fail(QStringLiteral("relay: output %1: expected 1, 2 or 3").arg(positional[0]));
        // The state is case-insensitive, so ON and Off are accepted too.
        const QString state = positional[1].toLower();
        if (state != QLatin1String("on") && state != QLatin1String("off"))
            return fail(QStringLiteral("relay: state %1: expected on or off").arg(positional[1]));
        o.relay = *n;
        o.relayOn = state == QLatin1String("on");
        break;
    }
    }
    // Checked only once the command is known, because only read and monitor accept a list from
    // --address.
    if (o.addresses.size() > 1 && o.command != Command::Read && o.command != Command::Monitor)
        return fail(QStringLiteral("--address %1: several modules only for read and monitor; %2 talks to one")
                        .arg(QString::fromStdString(link::formatAddressList(o.addresses)), commandName(o.command)));
    // An empty portText resolves to an empty device.
    o.device = resolvePort(o.portText);
    // An explicit --topic wins; otherwise the prefix is built from the resolved device and the
    // first address.
    if (!o.mqttHost.isEmpty() && o.topicPrefix.isEmpty())
        o.topicPrefix = defaultTopicPrefix(o.device, o.address);
    return result;
}

// Fixed help text with link's line-options help placed between the header and --config, so the
// port, rate, parity and address lines come from the same table the parser uses.
QString usageText()
{
    // The line options' help comes from their table.
    return QStringLiteral(
               "Usage: velt-cli [--port COMn|DEVICE|ENDPOINT] [--baud N] [--parity none|odd|even] [--address N]\n"
               "                COMMAND [ARGS]\n"
               "\n"
               "Talks to the modules on one line, serial or through the network, for scripts; run one\n"
               "velt-cli per line.\n"
               "\n"
               "Line options (every command):\n")
        + QString::fromStdString(link::lineOptionsHelp(link::Program::Cli, 23))
        + QStringLiteral(
        "  --config FILE        options from FILE, one a line ('#' comments), in its place\n"
        "\n"
        "Commands:\n"
        "  read                 one sample of the live values, as a table\n"
        "  monitor              samples as they come (table, CSV or JSON lines; MQTT)\n"
        "  dump [-o FILE]       the module's parameters as backup JSON on stdout or into FILE\n"
        "  restore FILE         write a backup's parameters to the module\n"
        "  set REGISTER VALUE   unlock, write one register, check its echo, read it back\n"
        "  get REGISTER [COUNT] read registers as they are (--hex for the 16-bit patterns)\n"
        "  relay N on|off       switch relay output N (1 to 3)\n"
        "  scan                 find modules on the line\n"
        "\n"
        "velt-cli COMMAND --help tells more about each command.\n"
        "\n"
        "Exit codes: 0 done; 1 other failure (file, broker, stdout or a file that cannot be written, an\n"
        "interruption); 2 bad command line; 3 the port cannot be opened; 4 no answer from the module (or\n"
        "none found by scan); 5 the module refused a write, or the register map did (nothing sent).\n"
        "Errors go to stderr in plain words; a progress line goes to stderr only when it is a terminal.\n"
        "SIGINT and SIGTERM end every command; each request's answer is read before velt-cli exits.\n");
}

// Help for one command; Command::None breaks out of the switch and gets the general usage text.
QString commandHelp(Command command)
{
    switch (command) {
    case Command::Read:
        return QStringLiteral(
            "Usage: velt-cli [LINE OPTIONS] read\n"
            "\n"
            "Reads the module's configuration and one sample of its live values and prints them as a\n"
            "table: the 16 temperatures with their alarm marks, the 8 analog values with marks and limits,\n"
            "and the relay states.\n"
            "The three requests go out back to back, each as soon as the answer before it is in.\n"
            "Exit 0 with a sample, 1 stdout cannot be written, 3 when the port cannot be opened, 4 when the\n"
            "module does not answer.\n");
    case Command::Monitor:
        return QStringLiteral(
            "Usage: velt-cli [LINE OPTIONS] monitor [--interval MS] [--count N] [--format table|csv|json]\n"
            "                [--csv] [--json] [--alarms] [--mqtt HOST[:PORT] [--topic PREFIX]]\n"
            "                [--record-dir DIR [--keep-days N]] [--metrics [ADDR:]PORT]\n"
            "\n"
            "Polls the module and prints every sample as it comes, until --count samples were taken or\n"
            "the process is interrupted (SIGINT, SIGTERM).\n"
            "  --interval MS        polling interval in milliseconds (default 300, at least 50)\n"
            "  --count N            stop after N samples\n"
            "  --format F, --csv, --json\n"
            "                       table (default), CSV rows with a header line, or one JSON object a line\n"
            "  --alarms             print only alarm transitions (raised, cleared; a channel's state must\n"
            "                       hold for two samples; a module silent for three requests in a row\n"
            "                       is a no-answer alarm), in the chosen format, instead of the samples\n"
            "  --mqtt HOST[:PORT]   also publish each sample to this MQTT broker (port 1883 by default);\n"
            "                       the connection is kept up in the background and comes back after the\n"
            "                       broker restarts, without holding up the polling\n"
            "  --topic PREFIX       topic prefix (default velt/<device name>/<address>):\n"
            "                         PREFIX/sample   every sample as JSON\n"
            "                         PREFIX/alarms   the alarm state as JSON, retained, sent when it changes\n"
            "                         PREFIX/alarm-events  each alarm transition as JSON (not retained)\n"
            "                         PREFIX/status   \"online\", or \"offline\" (retained; also the last will)\n"
            "  --record-dir DIR     every sample into a CSV file per module and local day,\n"
            "                       DIR/velt-<address>-<YYYY-MM-DD>.csv, alarms in .alarms.csv beside it;\n"
            "                       a file that cannot be written is said once and tried again every 10 s;\n"
            "                       SIGHUP closes and reopens the files\n"
            "  --keep-days N        keep the files of the last N days (today included), delete older ones\n"
            "  --metrics [ADDR:]PORT  Prometheus metrics at http://ADDR:PORT/metrics (ADDR 127.0.0.1\n"
            "                       unless given)\n"
            "Under systemd (velt-monitor@.service) it tells the service manager when it is ready, how\n"
            "the modules do (STATUS=) and that the sampling is alive (WATCHDOG=1); see velt-cli(1).\n"
            "Ends also when stdout cannot be written (a full disk; a closed pipe, as after | head).\n"
            "Exit 0 when stopped or done, 1 stdout cannot be written, 3 when the port cannot be opened,\n"
            "4 when --count samples were taken and none of them carried the module's live values.\n");
    case Command::Dump:
        return QStringLiteral(
            "Usage: velt-cli [LINE OPTIONS] dump [--output FILE | -o FILE]\n"
            "\n"
            "Reads all of the module's parameters and prints them as backup JSON on stdout (the format\n"
            "velt's settings window saves and restores).\n"
            "  --output FILE, -o FILE  write the backup into FILE instead: written beside it and renamed\n"
            "                          over it only when complete, so FILE is never left empty or partial\n"
            "Exit 0 done, 1 stdout or FILE cannot be written, 3 port, 4 no answer.\n");
    case Command::Restore:
        return QStringLiteral(
            "Usage: velt-cli [LINE OPTIONS] restore FILE [--yes] [--include-comm]\n"
            "\n"
            "Writes the parameters of a backup FILE to the module: unlocks it, writes each register that\n"
            "differs, checks every echo and reads the values back.\n"
            "  --yes            do not ask; without it velt-cli lists the changes and asks on the terminal\n"
            "                   (and refuses when stdin is not a terminal)\n"
            "  --include-comm   also write the communication settings (address, rate, parity) of the\n"
            "                   file, last; the module takes them at its next restart\n"
            "SIGINT or SIGTERM while the file is read (a FIFO) or at the question ends with nothing written.\n"
            "Exit 0 done, 1 the file cannot be read (or interrupted), 2 no FILE, 3 port, 4 no answer,\n"
            "5 a write was refused.\n");
    case Command::Set:
        return QStringLiteral(
            "Usage: velt-cli [LINE OPTIONS] set REGISTER VALUE\n"
            "\n"
            "Unlocks the module's parameters, writes VALUE to REGISTER (0 to 105), checks the echo and\n"
            "reads the register back. Prints the value read back, as the register map types it.\n"
            "VALUE is a whole number: decimal in the register's type (a negative number only for a\n"
            "signed register: temperatures, limits), or 0x and up to four hex digits for the 16-bit pattern.\n"
            "Before anything is sent the register map checks it: a register the module takes writes on,\n"
            "analog limits 0 to 32767, relay function 0 to 2, temperature alarm mode 0 to 5, an address\n"
            "1 to 247 and a known parity in register 16, a known rate in register 17, only the factory-\n"
            "defaults values in register 0. A refused VALUE is not sent (exit 5, nothing on the line).\n"
            "A write whose echo does not come is \"not confirmed\": the module may have taken it; velt-cli\n"
            "then reads the register back and says what the module holds.\n"
            "Exit 0 done, 3 port, 4 no answer (or no echo), 5 refused (VALUE no whole 16-bit number or\n"
            "refused by the register map: nothing sent; exception answer, wrong echo, value not kept).\n");
    case Command::Get:
        return QStringLiteral(
            "Usage: velt-cli [LINE OPTIONS] get REGISTER [COUNT] [--hex]\n"
            "\n"
            "Reads COUNT registers (default 1) from REGISTER (0 to 105) with function 3 and prints one\n"
            "line each, \"register N = VALUE\": signed where the register map says so (temperatures,\n"
            "analog values and limits), unsigned otherwise; --hex prints the 16-bit patterns (0xFFCE).\n"
            "Exit 0 done, 1 stdout cannot be written, 3 port, 4 no answer (or an exception answer).\n");
    case Command::Relay:
        return QStringLiteral(
            "Usage: velt-cli [LINE OPTIONS] relay N on|off\n"
            "\n"
            "Switches relay output N (1 to 3) on or off (coil 79+N) and checks the module's echo.\n"
            "Exit 0 done, 3 port, 4 no answer, 5 refused (exception answer or wrong echo).\n");
    case Command::Scan:
        return QStringLiteral(
            "Usage: velt-cli [--port COMn|DEVICE|ENDPOINT] [--baud N] [--parity P] scan [--all-rates] [--from N] [--to N]\n"
            "                [--patient] [--first] [--list]\n"
            "\n"
            "Asks addresses 1 to 247 (or --from N to --to N) for register 0 at the given rate and parity,\n"
            "then, with --all-rates, at the other rates and parities, commonest first (9600, 19200, 38400,\n"
            "57600, 4800, 2400, 14400, 1200; none, even, odd). A first pass waits for each answer only as\n"
            "long as the request and answer take on the wire plus 5 ms. Then the addresses that stayed\n"
            "silent are asked again with 60 ms to spare, for slow modules and USB adapters: with\n"
            "--patient, or when the first pass found nothing (an address whose answer came in late is\n"
            "always asked again). A module that answers is confirmed by reading its registers 0 to 31.\n"
            "Prints one line per module: address, rate, parity, model text and number, and the settings\n"
            "in the module's communication word.\n"
            "Through a network ENDPOINT the gateway keeps its serial side's rate and parity: the scan asks\n"
            "the addresses only (--baud, --parity and --all-rates do not apply; '-' in their columns).\n"
            "  --all-rates   every rate and parity, commonest first\n"
            "  --from N, --to N   the addresses to ask (default 1 to 247)\n"
            "  --patient     always ask the silent addresses again with the longer wait\n"
            "  --first       stop at the first module found\n"
            "  --list        print only the addresses found, as a list that --address takes: 1,2,5-8\n"
            "Interrupt to stop early: the modules found so far are printed.\n"
            "About 6 s for 247 addresses at 9600 baud (19 s more for the patient pass); about\n"
            "5 minutes with --all-rates.\n"
            "Exit 0 when a module was found, 3 port, 4 none found.\n");
    case Command::None:
        break;
    }
    return usageText();
}

// VELT_VERSION comes from the build when it is defined; without it only the program name is
// printed.
QString versionText()
{
#ifdef VELT_VERSION
    return QStringLiteral("velt-cli %1\n").arg(QLatin1String(VELT_VERSION));
#else
    return QStringLiteral("velt-cli\n");
#endif
}

} // namespace velt::cli
