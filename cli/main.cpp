// velt-cli: the module on the command line, for scripts and for many lines at once.
#include "cli/commands.h"
#include "cli/commandline.h"
#include "link/endpointbackend.h"
#include "link/line.h"
#include "cli/platform/console.h"
#include "cli/platform/interrupts.h"
#include "link/serialport.h"
#include "i18n/language.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace velt::link;

using namespace velt::cli;

namespace {

// Everything written must have arrived: the last flush and the close of stdout can fail too (a
// full disk, a network file system), and a script must not take a lost result for a result.
int finalCheck(QTextStream& out, QTextStream& err, int exitCode)
{
    if (!stdoutWritten(out, err))
        return exitCode == kExitOk ? kExitFailure : exitCode;
    if (const int error = velt::cli::platform::closeStdout()) {
        if (error != EPIPE)
            err << "velt-cli: cannot write to stdout: " << QString::fromLocal8Bit(std::strerror(error)) << "\n";
        err.flush();
        return exitCode == kExitOk ? kExitFailure : exitCode;
    }
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    velt::link::setNetworkOpenWaits(true); // no window to keep alive: a missing gateway fails the open
    // Results go straight to descriptor 1, so a write that fails (a full disk, /dev/full, a
    // reader that went away) is seen at the write that failed, with its reason.
    QFile stdoutFile;
    stdoutFile.open(velt::cli::platform::stdoutDescriptor(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    QTextStream out(&stdoutFile);
    QTextStream err(stderr);
    velt::cli::platform::ignoreClosedPipeSignal();

    const ParseResult parsed = parseOptions(app.arguments().mid(1));
    const Options& options = parsed.options;
    if (!parsed.error.isEmpty()) {
        if (parsed.exitCode == kExitRefused) {
            err << "velt-cli: not sent: " << parsed.error << "\n";
            return kExitRefused;
        }
        err << "velt-cli: " << parsed.error << "\n"
            << "Try 'velt-cli --help'.\n";
        return parsed.exitCode;
    }
    if (options.version) {
        out << versionText();
        return finalCheck(out, err, kExitOk);
    }
    if (options.help) {
        out << commandHelp(options.command);
        return finalCheck(out, err, kExitOk);
    }

    // The port layer's own message ("串口打开失败！") is for the windows; velt-cli says it in
    // its own words.
    velt::link::setPortMessageHook([](const QString&) {});
    // velt-cli speaks English; the engines' own reasons (why a recording file cannot be
    // written) come through their translation.
    velt::i18n::installLanguage(velt::i18n::Language::English);

    velt::link::Line line; // the one line this run talks on
    std::unique_ptr<Job> job = makeJob(line, options, Output{out, err, velt::cli::platform::isTerminal(velt::cli::platform::StdStream::Err)});
    if (!job) { // only without a command, which the parser already refuses
        err << "velt-cli: no command given\n";
        return kExitUsage;
    }
    velt::cli::platform::SignalWatcher watcher;
    QObject::connect(&watcher, &velt::cli::platform::SignalWatcher::interrupted, job.get(), &Job::interrupt);
    if (options.command == Command::Monitor && !options.recordDir.isEmpty()) {
        watcher.watchHangup(); // logrotate's "reopen your files"
        QObject::connect(&watcher, &velt::cli::platform::SignalWatcher::hangup, job.get(), &Job::hangup);
    }
    int exitCode = kExitFailure;
    bool ended = false;
    QObject::connect(job.get(), &Job::done, &app, [&](int code) {
        exitCode = code;
        ended = true;
        app.exit(code);
    });
    job->start();
    if (!ended)
        app.exec();
    job.reset();
    return finalCheck(out, err, exitCode);
}
