// velt-cli's command line: parsed into plain values by pure functions, with the exit codes a
// script can rely on.
#pragma once
#include <QString>
#include <QStringList>

namespace velt::cli {

// Exit codes. Scripts test these; keep them stable.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,     // anything else: a file that cannot be read or written, a broker that cannot be reached
    kExitUsage = 2,       // a bad command line
    kExitPortFailed = 3,  // the serial port cannot be opened
    kExitNoAnswer = 4,    // the module did not answer, or its answer failed the tests; a scan found nothing
    kExitRefused = 5,     // the module refused a write (exception answer, wrong echo, a value that did not stick)
};

enum class Command { None, Read, Monitor, Dump, Restore, Set, Relay, Scan };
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
    int address = 1;

    // monitor
    OutputFormat format = OutputFormat::Table;
    int intervalMs = 300;
    int count = 0;          // samples to take; 0: until interrupted
    QString mqttHost;
    int mqttPort = 1883;
    QString topicPrefix;    // empty: velt/<device name>/<address>

    // restore
    QString file;
    bool yes = false;
    bool includeComm = false;

    // set
    int reg = -1;
    int value = 0;

    // relay
    int relay = 0;
    bool relayOn = false;

    // scan
    bool allRates = false;
    bool patient = false;     // always give the silent addresses the patient pass
    bool stopAtFirst = false; // end with the first module found
    int firstAddress = 1;
    int lastAddress = 247;
};

struct ParseResult {
    Options options;
    QString error; // non-empty: what is wrong with the command line (exit kExitUsage)
};

// Parses the arguments after the program name. Options may stand before or after the command.
ParseResult parseOptions(const QStringList& arguments);

// The device behind a --port value: COMn through link's mapping (as velt maps it), COMn=DEVICE
// as a mapping, anything else as a device path. Empty when the value names no port.
QString resolvePort(const QString& portText);

// The default MQTT topic prefix: velt/<last part of the device path>/<address>.
QString defaultTopicPrefix(const QString& device, int address);

QString commandName(Command command);
QString usageText();                 // velt-cli --help
QString commandHelp(Command command); // velt-cli COMMAND --help
QString versionText();

} // namespace velt::cli
