// Runs velt-cli ($VELT_CLI) as a process for the tests and collects its exit code and output.
#pragma once
#include "tests/e2e/simprocess.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace clitest {

struct Run {
    int exitCode = -1; // -1: crashed or did not finish
    QString out;
    QString err;
};

inline QString cliPath() { return QString::fromLocal8Bit(qgetenv("VELT_CLI")); }

// stdin is the null device, so velt-cli sees no terminal there.
inline Run runCli(const QStringList& arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(cliPath(), arguments);
    Run run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        run.err = QStringLiteral("velt-cli did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// --port and --address for the module of `sim`, then the rest.
inline QStringList line(const SimProcess& sim, int address, const QStringList& rest)
{
    return QStringList{QStringLiteral("--port"), sim.device(), QStringLiteral("--address"), QString::number(address)} + rest;
}

inline QStringList args(const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); }

} // namespace clitest
