#include "veltapp.h"

#include "dialogbuilder.h"
#include "linkstatus.h"
#include "portlist.h"
#include "settingsstore.h"
#include "veltdlg.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>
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

} // namespace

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
            const auto mapping = parsePortMapping(value, &error);
            if (!mapping)
                return failure(error);
            options.mappings.push_back(*mapping);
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
    return QStringLiteral(
        "Usage: velt [--port COMn=DEVICE]... [--help] [--version]\n"
        "\n"
        "Configures and monitors a temperature/analog alarm module over a serial line (Modbus RTU).\n"
        "\n"
        "Options:\n"
        "  --port COMn=DEVICE  let the port COMn of the window open DEVICE (repeatable),\n"
        "                      for example --port COM1=/dev/ttyUSB0; without a mapping COMn\n"
        "                      opens /dev/ttyS(n-1)\n"
        "  --help              show this text and exit\n"
        "  --version           show the version and exit\n"
        "\n"
        "Ports: the port list shows COM1..COM16 (COMn opens /dev/ttyS(n-1) unless mapped with\n"
        "--port), then the serial devices plugged in, such as ttyUSB0, opened by their /dev/serial/by-id link.\n"
        "\n"
        "Permission: to open a serial device your user must be in its group (dialout on Debian):\n"
        "  sudo usermod -aG dialout $USER   then log out and in again.\n"
        "\n"
        "Qt's own options (-platform, -style, ...) are passed on to Qt.\n");
}

QString versionText()
{
    return QStringLiteral("velt %1 (%2)\n").arg(QLatin1String(VELT_VERSION), velt::ui::programString(101));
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
    for (const PortMapping& m : options.mappings)
        setPortMapping(m.comNumber, m.device);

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

    setPortMessageHook([](const QString& text) { ui::messageBox(QApplication::activeWindow(), text); });

    int status = 0;
    {
        CVELTDlg dialog;
        // This machine's serial devices in the port list, the link state in the title, and the
        // connection settings of the last run (the port only without a --port option).
        app::PortList ports(ui::control<QComboBox>(&dialog, 1000), std::make_unique<SystemPortEnumerator>());
        app::LinkStatusTitle linkStatus(&dialog);
        QSettings store;
        app::applyConnection(dialog, ports, app::loadConnectionSettings(store), !options.mappings.empty());
        if (!options.mappings.empty() && options.mappings.front().comNumber <= kComPortCount)
            ports.select(portName(options.mappings.front().comNumber - 1));
        dialog.exec(); // which button closed it does not matter
        app::saveConnectionSettings(store, app::connectionOf(dialog, ports));
    }
    // Nothing is sent at closing; the port goes with the program.
    setSerialBackend(nullptr);
    setPortMessageHook(nullptr);
    return status;
}
