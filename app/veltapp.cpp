#include "app/veltapp.h"

#include "monitor/alarmnotifier.h"
#include "monitor/session.h"
#include "windows/alarmtray.h"
#include "windows/alarmview.h"
#include "windows/trafficwindow.h"
#include "windows/trendwindow.h"
#include "windows/dialogbuilder.h"
#include "windows/linkstatus.h"
#include "windows/portlist.h"
#include "link/addresslist.h"
#include "link/lineoptions.h"
#include "link/registers.h"
#include "app/settingsstore.h"
#include "windows/veltdlg.h"
#include "windows/widgetmap.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#ifndef VELT_VERSION
#define VELT_VERSION "0"
#endif

namespace velt::app {
namespace {

// The window toolkit's own options, so that for example -platform or -style still work.
const QStringList kToolkitValueOptions{
    QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),   QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"), QStringLiteral("session"),        QStringLiteral("display"),
    QStringLiteral("geometry"), QStringLiteral("name"),               QStringLiteral("title"),
    QStringLiteral("style"),    QStringLiteral("stylesheet"),
};
const QStringList kToolkitFlagOptions{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync")};

Options failure(const QString& message)
{
    Options o;
    o.action = Options::Action::Error;
    o.error = message;
    return o;
}

// The value of option `name` given as "--name value" or "--name=value"; nothing (and *error set
// when the value is missing) when `arg` is not this option.
std::optional<QString> optionValue(const QString& name, const QStringList& arguments, qsizetype& i, QString* error)
{
    const QString& arg = arguments[i];
    const QString prefix = QStringLiteral("--") + name;
    if (arg.startsWith(prefix + QLatin1Char('=')))
        return arg.mid(prefix.size() + 1);
    if (arg != prefix)
        return std::nullopt;
    if (i + 1 >= arguments.size()) {
        *error = QStringLiteral("option %1 needs a value").arg(prefix);
        return QString();
    }
    return arguments[++i];
}

// Parses the connection options; true when `arguments[i]` was one of them (error set on a bad value).
bool parseConnectionOption(Options& o, const QStringList& arguments, qsizetype& i, QString* error)
{
    const QString name = arguments[i].section(QLatin1Char('='), 0, 0);
    const std::optional<link::LineOption> option = link::lineOptionOf(link::Program::Velt, name.toStdString());
    // --port maps a port to a device: parsed before, with the other repeatable options.
    if (option && name != QLatin1String("--port")) {
        const link::ProgramLine& line = link::programLine(link::Program::Velt);
        const QString v = *optionValue(name.mid(2), arguments, i, error);
        bool ok = false;
        switch (*option) {
        case link::LineOption::Device: {
            const int n = v.toInt(&ok);
            if (error->isEmpty() && (!ok || n < 1 || n > 16))
                *error = QStringLiteral("bad value '%1' for --com: the port number must be 1 to 16").arg(v);
            o.comPosition = n - 1;
            break;
        }
        case link::LineOption::Baud:
        case link::LineOption::Parity:
        case link::LineOption::Address: {
            const link::LineValue value = link::readLineValue(link::Program::Velt, *option, v.toStdString());
            if (!error->isEmpty())
                break;
            switch (value.fault) {
            case link::LineValue::Fault::None:
                break;
            case link::LineValue::Fault::Rate:
                *error = QStringLiteral("bad value '%1' for --baud: one of %2")
                             .arg(v, QString::fromStdString(link::rateList(line.baudPositions, line.rateSeparator)));
                break;
            case link::LineValue::Fault::Parity:
                *error = QStringLiteral("bad value '%1' for --parity: none, odd or even").arg(v);
                break;
            case link::LineValue::Fault::Address:
                *error = QStringLiteral("bad value '%1' for --address: the module address must be 1 to 247").arg(v);
                break;
            case link::LineValue::Fault::AddressList:
                *error = QStringLiteral("bad value '%1' for --address: %2").arg(v, QString::fromStdString(value.why));
                break;
            }
            if (*option == link::LineOption::Baud)
                o.baudPosition = value.baudPosition;
            else if (*option == link::LineOption::Parity)
                o.parityPosition = value.parity;
            else if (value.ok()) {
                o.addresses = value.addresses;
                o.address = value.addresses.front();
            }
            break;
        }
        }
        return true;
    }
    if (const auto v = optionValue(QStringLiteral("record"), arguments, i, error)) {
        o.recordPath = *v;
        if (error->isEmpty() && v->isEmpty())
            *error = QStringLiteral("option --record needs a file name");
        return true;
    }
    if (const auto v = optionValue(QStringLiteral("open"), arguments, i, error)) {
        o.openPath = *v;
        if (error->isEmpty() && v->isEmpty())
            *error = QStringLiteral("option --open needs a file name");
        return true;
    }
    if (arguments[i] == QLatin1String("--start")) {
        o.start = true;
        return true;
    }
    return false;
}

} // namespace

void afterFirstPaint(QWidget* window, std::function<void()> work)
{
    // An event filter that lets the paint through, then queues the work once and goes.
    class FirstPaint final : public QObject {
    public:
        FirstPaint(QWidget* window, std::function<void()> work) : QObject(window), m_work(std::move(work)) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && m_work) {
                QTimer::singleShot(0, parent(), std::exchange(m_work, nullptr));
                deleteLater();
            }
            return false;
        }

    private:
        std::function<void()> m_work;
    };
    window->installEventFilter(new FirstPaint(window, std::move(work)));
}

Options parseOptions(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.action = Options::Action::Help;
            return options;
        }
        if (arg == QLatin1String("--version")) {
            options.action = Options::Action::Version;
            return options;
        }
        if (arg == QLatin1String("--port") || arg.startsWith(QLatin1String("--port="))) {
            QString value;
            if (arg.startsWith(QLatin1String("--port="))) {
                value = arg.mid(7);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return failure(QStringLiteral("option --port needs a value: --port COMn=DEVICE"));
            }
            QString error;
            const auto mapping = link::parsePortMapping(value, &error);
            if (!mapping)
                return failure(error);
            options.mappings.push_back(*mapping);
            continue;
        }
        if (arg == QLatin1String("--lang") || arg.startsWith(QLatin1String("--lang="))) {
            QString value;
            if (arg.startsWith(QLatin1String("--lang="))) {
                value = arg.mid(7);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return failure(QStringLiteral("option --lang needs a value: zh or en"));
            }
            options.language = i18n::parseLanguage(value);
            if (!options.language)
                return failure(QStringLiteral("bad value '%1' for --lang: zh or en").arg(value));
            continue;
        }
        QString error;
        if (parseConnectionOption(options, arguments, i, &error)) {
            if (!error.isEmpty())
                return failure(error);
            continue;
        }
        if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            // Toolkit options: -name, --name, -name=value, or -name value.
            QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
            const qsizetype eq = name.indexOf(QLatin1Char('='));
            const bool inlineValue = eq >= 0;
            if (inlineValue)
                name.truncate(eq);
            if (kToolkitFlagOptions.contains(name) && !inlineValue) {
                options.toolkitArguments << arg;
                continue;
            }
            if (kToolkitValueOptions.contains(name)) {
                options.toolkitArguments << arg;
                if (!inlineValue) {
                    if (i + 1 >= arguments.size())
                        return failure(QStringLiteral("option %1 needs a value").arg(arg));
                    options.toolkitArguments << arguments[++i];
                }
                continue;
            }
            return failure(QStringLiteral("unknown option '%1'").arg(arg));
        }
        return failure(QStringLiteral("unexpected argument '%1'").arg(arg));
    }
    return options;
}

QString usageText()
{
    // The line options' help comes from their table, with velt's own options around them.
    return QStringLiteral(
               "Usage: velt [--port COMn=DEVICE]... [--com N] [--baud RATE] [--parity none|odd|even]\n"
               "            [--address N|LIST] [--start] [--record FILE] [--open FILE] [--lang zh|en]\n"
               "            [--help] [--version]\n"
               "\n"
               "Configures and monitors a temperature/analog alarm module over a serial line (Modbus RTU),\n"
               "or through a Modbus TCP gateway or a transparent serial server on the network.\n"
               "\n"
               "Options:\n")
        + QString::fromStdString(link::lineOptionsHelp(link::Program::Velt, 22))
        + QStringLiteral(
            "  --start             start sampling at launch with these settings, or for those not\n"
            "                      given, the settings of the last start\n"
            "  --record FILE       record every tick into the CSV file FILE from the first tick\n"
            "                      (rows are appended when FILE exists)\n"
            "  --open FILE         open the recording FILE (velt's or velt-cli monitor --csv\n"
            "                      output) in a trend window, with the alarms of FILE's\n"
            "                      .alarms.csv beside it\n"
            "  --lang zh|en        the windows' language; without it, Chinese under a zh_* or the plain\n"
            "                      C locale, English under any other (LC_ALL, LC_MESSAGES, LANG)\n"
            "  --help              show this text and exit\n"
            "  --version           show the version and exit\n"
            "\n"
            "Ports: the list shows COM1..COM16 (COMn opens /dev/ttyS(n-1) unless --port maps it),\n"
            "then the serial devices found, e.g. ttyUSB0, opened through their /dev/serial/by-id link.\n"
            "\n"
            "Permission: your user must be in the device's group (dialout on Debian) to open it:\n"
            "sudo usermod -aG dialout $USER, then log out and in again.\n"
            "\n"
            "Qt's own options (-platform, -style, ...) are passed on to Qt.\n");
}

QString versionText()
{
    return QStringLiteral("velt %1 (%2)\n").arg(QLatin1String(VELT_VERSION), velt::windows::programString(101));
}

} // namespace velt::app

using namespace velt;

CVELTApp::CVELTApp(int argc, char** argv)
{
    m_programName = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("velt");
    for (int i = 1; i < argc; ++i)
        m_arguments << QString::fromLocal8Bit(argv[i]);
}

int CVELTApp::InitInstance()
{
    // Options first, so that --help and a bad option need no display.
    const app::Options options = app::parseOptions(m_arguments);
    switch (options.action) {
    case app::Options::Action::Help:
        std::fputs(app::usageText().toUtf8().constData(), stdout);
        return 0;
    case app::Options::Action::Version:
        std::fputs(app::versionText().toUtf8().constData(), stdout);
        return 0;
    case app::Options::Action::Error:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", m_programName.toLocal8Bit().constData(),
                     options.error.toLocal8Bit().constData(), m_programName.toLocal8Bit().constData());
        return app::kUsageExitStatus;
    case app::Options::Action::Run:
        break;
    }
    for (const link::PortMapping& m : options.mappings)
        link::setPortMapping(m.comNumber, m.device);
    // This machine's serial devices are looked for on a thread of their own while the toolkit
    // starts and the main window is built; the port list takes them when it is made.
    auto portEnumerator = std::make_unique<windows::PrefetchingPortEnumerator>(std::make_unique<link::SystemPortEnumerator>());

    // QApplication keeps references to argc and argv for its whole life.
    std::vector<QByteArray> storage;
    storage.push_back(m_programName.toLocal8Bit());
    for (const QString& a : options.toolkitArguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());

    QApplication application(argc, argv.data());
    QApplication::setApplicationName(QStringLiteral("velt"));
    QApplication::setOrganizationName(QStringLiteral("velt"));
    QApplication::setApplicationVersion(QStringLiteral(VELT_VERSION));
    // Before any window is built: the builder and the windows translate their texts as they make them.
    i18n::installLanguage(options.language.value_or(i18n::systemLanguage()));

    link::setPortMessageHook([](const QString& text) { windows::messageBox(QApplication::activeWindow(), text); });
    // End-to-end tests that click through the X server find the widgets here.
    windows::installWidgetMapFromEnvironment();

    int status = 0;
    {
        // The one serial line of the program and its session, which samples the modules on it and
        // keeps what velt knows of them; the main window and the other windows are views of it.
        // Both outlive every window.
        link::Line line;
        monitor::Session session(line, windows::TrafficWindow::kCapacity);
        CVELTDlg dialog(session);
        // This machine's serial devices in the port list after COM16, and the state of the
        // link (a pulled adapter) in the title.
        windows::PortList ports(windows::control<QComboBox>(&dialog, 1000), std::move(portEnumerator));
        windows::LinkStatusTitle linkStatus(line, &dialog);
        // Newly raised alarms as desktop notifications, and the alarm state in the tray, where
        // the desktop offers them.
        // The session bus is joined once the window is up (or at the first notification, if
        // that comes first): connecting and asking the notification service for its
        // capabilities are round trips the window need not wait for.
        monitor::AlarmNotifier::Sender desktop;
        monitor::AlarmNotifier notifier([&desktop](const monitor::AlarmNotification& n) {
            if (!desktop)
                desktop = monitor::AlarmNotifier::desktopSender();
            desktop(n);
        });
        // (With several modules each transition names its module.)
        QObject::connect(&session, &monitor::Session::alarmTransitions, &notifier,
                         [&notifier](const std::vector<monitor::AlarmTransition>& t) { notifier.take(t); });
        windows::AlarmTray tray;
        const auto showTray = [&] {
            if (!session.severalModules()) {
                tray.show(session.sampler().isRunning(), session.module(dialog.selectedModule()).tracker);
                return;
            }
            // Every module's alarms, each line naming its module.
            std::vector<windows::ModuleAlarms> modules;
            for (uint8_t address : session.addresses())
                modules.push_back({address, &session.module(address).tracker});
            tray.show(session.isSampling(), modules);
        };
        QObject::connect(&session, &monitor::Session::sampled, &tray, showTray);
        QObject::connect(&session, &monitor::Session::stopped, &tray, showTray);
        QObject::connect(&tray, &windows::AlarmTray::activated, &dialog, [&dialog] {
            dialog.showNormal();
            dialog.raise();
            dialog.activateWindow();
        });
        // The connection settings of the last start (port, rate, parity, address); a --port
        // option chooses the port it maps instead, and --com, --baud, --parity, --address
        // choose over both.
        QSettings remembered;
        app::applyConnection(dialog, ports, app::loadConnectionSettings(remembered), !options.mappings.empty());
        // Mappings beyond COM16 join the list under their names, so the first mapping always
        // chooses the device it names (never another port in its place).
        ports.applyMappings(options.mappings);
        dialog.selectConnection(options.comPosition, options.baudPosition, options.parityPosition, options.address);
        // Several modules on the line: the module list beside the window, the first one shown.
        if (options.addresses.size() > 1)
            dialog.setModuleAddresses(std::vector<uint8_t>(options.addresses.begin(), options.addresses.end()));
        const auto remember = [&] { app::saveConnectionSettings(remembered, app::connectionOf(dialog, ports)); };
        QObject::connect(&session, &monitor::Session::started, &dialog, remember);
        // Unattended logging: the recording first, so that it has the first tick.
        // A file that cannot be written is said in the window's status line and, for the log of
        // an autostart, on stderr; sampling still starts.
        if (!options.recordPath.isEmpty() && !dialog.startRecording(options.recordPath, true))
            std::fprintf(stderr, "%s: %s\n", m_programName.toLocal8Bit().constData(),
                         (session.severalModules() ? session.moduleRecorders().lastError() : session.recorder().lastError())
                             .toLocal8Bit()
                             .constData());
        const auto recordingFailed = [this](const QString& message) {
            std::fprintf(stderr, "%s: %s\n", m_programName.toLocal8Bit().constData(), message.toLocal8Bit().constData());
        };
        QObject::connect(&session, &monitor::Session::recordingFailed, &dialog, recordingFailed);
        if (options.start)
            QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.onStartStop(); }, Qt::QueuedConnection);
        // A window of its own under the application's loop, not a modal one: the trend and traffic
        // windows beside it take clicks and keys. Closing it (whichever way) ends the program,
        // also when other windows are still open.
        QObject::connect(&dialog, &QDialog::finished, &application, [] { QApplication::quit(); });
        dialog.show();
        app::afterFirstPaint(&dialog, [&desktop] {
            if (!desktop)
                desktop = monitor::AlarmNotifier::desktopSender();
        });
        if (dialog.severalModules())
            dialog.onOpenModuleList();
        // A look back at a recording, in a trend window of its own beside the main window.
        if (!options.openPath.isEmpty())
            dialog.trendWindow()->openRecordingWindow(options.openPath);
        application.exec();
    }
    // Nothing is sent at closing; the port went with the line at the end of the block above.
    link::setPortMessageHook(nullptr);
    return status;
}
