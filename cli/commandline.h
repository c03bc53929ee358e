// velt-cli's command line: parsed into plain values by pure functions, with the exit codes a
// script can rely on.
#pragma once
#include "link/lineoptions.h"

#include <vector>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace velt::cli {

// Exit codes. Scripts test these; keep them stable.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,     // anything else: a file that cannot be read or written, a broker that cannot be reached
    kExitUsage = 2,       // a bad command line
    kExitPortFailed = 3,  // the serial port cannot be opened
    kExitNoAnswer = 4,    // the module did not answer, or its answer failed the tests; a scan found nothing
    kExitRefused = 5,     // a write was refused: by the register map before sending (nothing sent), or by the
                          // module (exception answer, wrong echo, a value that did not stick)
};

enum class Command { None, Read, Monitor, Dump, Restore, Set, Get, Relay, Scan };
enum class OutputFormat { Table, Csv, Json };

struct Options {
    Command command = Command::None;
    bool help = false;    // --help: the general text, or the command's with a command
    bool version = false;

    // The line. `device` is what gets opened: COMn through link's mapping, or a device path.
    QString portText = QStringLiteral("COM1");
    QString device;
    int baud = 9600;
    int baudPosition = 3;
    int parityPosition = 0; // 0 none, 1 odd, 2 even
    int address = 1;                // the first of `addresses`
    std::vector<int> addresses{1};  // read and monitor: every module to ask, in this order

    // monitor
    OutputFormat format = OutputFormat::Table;
    int intervalMs = 300;
    int count = 0;          // samples to take; 0: until interrupted
    bool alarmsOnly = false; // --alarms: print alarm transitions instead of samples
    QString mqttHost;
    int mqttPort = 1883;
    QString topicPrefix;    // empty: velt/<device name>/<address>
    bool topicPrefixGiven = false; // --topic given (several modules: PREFIX/<address> each)
    QString recordDir;      // --record-dir: a file per module and day in this folder
    int keepDays = 0;       // --keep-days: the days of files kept, today included; 0 keeps all
    QString metrics;        // --metrics [ADDR:]PORT: Prometheus metrics served there

    // restore
    QString file;
    bool yes = false;
    bool includeComm = false;

    // dump
    QString outputFile;     // --output FILE: written beside it, then renamed into place

    // set and get
    int reg = -1;
    int value = 0;          // set: the 16-bit pattern of VALUE
    long long typedValue = 0; // set: VALUE as written (decimal), checked against the register's type
    bool valueHex = false;  // set: VALUE was given in 0x hex, a raw 16-bit pattern
    int regCount = 1;       // get: registers from `reg`
    bool hex = false;       // get --hex

    // relay
    int relay = 0;
    bool relayOn = false;

    // scan
    bool allRates = false;
    bool patient = false;
    bool listAddresses = false; // --list: the addresses found as "1,2,5-8"     // always give the silent addresses the patient pass
    bool stopAtFirst = false; // end with the first module found
    int firstAddress = link::kFirstModuleAddress;
    int lastAddress = link::kLastModuleAddress;
};

struct ParseResult {
    Options options;
    QString error; // non-empty: what is wrong with the command line
    // The exit code for `error`: kExitUsage, or kExitRefused for a `set` VALUE that is no whole
    // 16-bit number (nothing is sent either way).
    int exitCode = kExitUsage;
};

// Parses the arguments after the program name. Options may stand before or after the command.
// --config FILE stands for the options written in FILE (configWords), in its place, so options
// after it override the file's and the file's override those before it.
ParseResult parseOptions(const QStringList& arguments);

// The options of a configuration file: one or more a line as on the command line
// ("--baud 19200", "--record-dir /var/lib/velt"), '#' starts a comment, double quotes keep
// blanks in a value. Only options: a command or a stray word is refused with its line number.
std::optional<QStringList> configWords(const QString& text, QString* error);

// The device behind a --port value: COMn through link's mapping (as velt maps it), COMn=DEVICE
// as a mapping, anything else as a device path. Empty when the value names no port.
QString resolvePort(const QString& portText);

// A whole number: decimal with an optional minus sign, or 0x and hexadecimal digits. Anything
// else (blanks, "0x-1", "12abc", a number beyond 64 bits) is none.
std::optional<long long> wholeNumber(const QString& text);

// The 16-bit value `set` sends for the options' VALUE, or why the register map refuses it (a
// negative number for an unsigned register, a value outside the register's range or meaning).
std::optional<uint16_t> setValue(const Options& options, QString* why);

// The default MQTT topic prefix: velt/<last part of the device path>/<address>.
QString defaultTopicPrefix(const QString& device, int address);

QString commandName(Command command);
QString usageText();                 // velt-cli --help
QString commandHelp(Command command); // velt-cli COMMAND --help
QString versionText();

} // namespace velt::cli
