// velt-cli: the module on the command line, for scripts and for many lines at once.
#include "commands.h"
#include "options.h"
#include "serialport.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

using namespace velt::cli;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    const ParseResult parsed = parseOptions(app.arguments().mid(1));
    const Options& options = parsed.options;
    if (!parsed.error.isEmpty()) {
        err << "velt-cli: " << parsed.error << "\n"
            << "Try 'velt-cli --help'.\n";
        return kExitUsage;
    }
    if (options.version) {
        out << versionText();
        return kExitOk;
    }
    if (options.help) {
        out << commandHelp(options.command);
        return kExitOk;
    }

    // The port layer's own message ("串口打开失败！") is for the windows; velt-cli says it in
    // its own words.
    velt::setPortMessageHook([](const QString&) {});

    std::unique_ptr<Job> job = makeJob(options, Output{out, err, ::isatty(STDERR_FILENO) == 1});
    if (!job) { // only without a command, which the parser already refuses
        err << "velt-cli: no command given\n";
        return kExitUsage;
    }
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::interrupted, job.get(), &Job::interrupt);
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
    return exitCode;
}
