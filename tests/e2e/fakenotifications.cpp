// The desktop's notification service, as far as velt uses it, for end-to-end tests: owns
// org.freedesktop.Notifications on the session bus of DBUS_SESSION_BUS_ADDRESS, renders markup
// as most desktops do, and appends one line per Notify call to the file named on its command line
// ("app|summary|body|urgency|replaces_id").
// Prints "ready" once the name is owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotifications(QString path)
        : m_path(std::move(path))
    {
    }
public slots:
    uint Notify(const QString& app, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        QFile file(m_path);
        if (file.open(QIODevice::Append)) {
            file.write(QStringLiteral("%1|%2|%3|%4|%5\n").arg(app, summary, QString(body).replace('\n', ' '))
                           .arg(hints.value(QStringLiteral("urgency")).toInt()).arg(replaces).toUtf8());
        }
        return replaces != 0 ? replaces : ++m_id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

private:
    QString m_path;
    uint m_id = 0;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake-notifications FILE\n");
        return 2;
    }
    FakeNotifications service(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "fake-notifications: cannot own the name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "fakenotifications.moc"
