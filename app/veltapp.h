// The application object: program options, message hooks, and the main window under the application's loop.
#pragma once
#include "i18n/language.h"
#include "link/serialport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace velt::app {

struct Options {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::vector<link::PortMapping> mappings;
    // Connection settings for the window's lists (-1: the list's default entry).
    int comPosition = -1;    // --com N: position N-1 of the port list
    int baudPosition = -1;   // --baud RATE
    int parityPosition = -1; // --parity none|odd|even
    int address = -1;        // --address N (the first of a list)
    std::vector<int> addresses; // --address 1,2,5-8: every module on the line (one for --address N)
    bool start = false;      // --start: sampling starts at launch
    QString recordPath;      // --record FILE: recording starts at launch (rows appended)
    QString openPath;        // --open FILE.csv: a recording opened in a trend window at launch
    std::optional<i18n::Language> language; // --lang zh|en: instead of the one the locale gives
    QStringList toolkitArguments; // the window toolkit's own options, passed on to it
    QString error;
};

// Parses the arguments after the program name.
Options parseOptions(const QStringList& arguments);
QString usageText();
QString versionText();

// Runs `work` once, in a turn of the event loop of its own after `window`'s first paint: what the
// window need not wait for before it shows. Never when the window is not painted.
void afterFirstPaint(QWidget* window, std::function<void()> work);

// Exit status of a bad command line.
constexpr int kUsageExitStatus = 2;

} // namespace velt::app

class CVELTApp {
public:
    CVELTApp(int argc, char** argv);
    // Runs the program; returns its exit status.
    int InitInstance();

private:
    QStringList m_arguments;
    QString m_programName;
};
