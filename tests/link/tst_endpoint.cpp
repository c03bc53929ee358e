// Network endpoints as users write them where a device name goes.
#include "link/endpoint.h"

#include <QTest>

using namespace velt::link;

class EndpointTest : public QObject {
    Q_OBJECT

private slots:
    void parsesWhatUsersWrite_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("modbusTcp");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("ipv4 with port") << "tcp://192.168.1.20:1502" << true << "192.168.1.20" << 1502;
        QTest::newRow("ipv4, port 502 by default") << "tcp://192.168.1.20" << true << "192.168.1.20" << 502;
        QTest::newRow("host name") << "tcp://gateway-3.plant.local:502" << true << "gateway-3.plant.local" << 502;
        QTest::newRow("scheme in capitals") << "TCP://10.0.0.1" << true << "10.0.0.1" << 502;
        QTest::newRow("trailing slash") << "tcp://10.0.0.1:503/" << true << "10.0.0.1" << 503;
        QTest::newRow("bracketed ipv6") << "tcp://[::1]:1502" << true << "::1" << 1502;
        QTest::newRow("bracketed ipv6, no port") << "tcp://[fe80::1%eth0]" << true << "fe80::1%eth0" << 502;
        QTest::newRow("ipv6 with ipv4 tail") << "tcp://[::ffff:10.0.0.1]:5020" << true << "::ffff:10.0.0.1" << 5020;
        QTest::newRow("rtu over tcp") << "rtu+tcp://10.0.0.7:4001" << false << "10.0.0.7" << 4001;
        QTest::newRow("rtu over tcp, ipv6") << "rtu+tcp://[2001:db8::7]:4001" << false << "2001:db8::7" << 4001;
        QTest::newRow("highest port") << "tcp://h:65535" << true << "h" << 65535;
    }
    // Each text must first pass looksLikeEndpoint, then parse with an empty error. The round trip
    // compares whole optionals, so formatEndpoint must print something parseEndpoint reads as the
    // same kind, host and port.
    void parsesWhatUsersWrite()
    {
        QFETCH(QString, text);
        QFETCH(bool, modbusTcp);
        QFETCH(QString, host);
        QFETCH(int, port);
        QVERIFY(looksLikeEndpoint(text.toStdString()));
        std::string error;
        const auto endpoint = parseEndpoint(text.toStdString(), &error);
        QVERIFY2(endpoint.has_value(), error.c_str());
        QCOMPARE(endpoint->kind, modbusTcp ? EndpointKind::ModbusTcp : EndpointKind::RtuOverTcp);
        QCOMPARE(QString::fromStdString(endpoint->host), host);
        QCOMPARE(int(endpoint->port), port);
        // What it prints parses back to the same endpoint.
        QCOMPARE(parseEndpoint(formatEndpoint(*endpoint)), endpoint);
    }

    // Each reason is a fragment of the error text. The rows show that a zero, too large, empty or
    // non-numeric port all share the "1 to 65535" message. A path after the host is refused as not
    // a host name.
    void refusesWithAReason_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no host") << "tcp://" << "names no host";
        QTest::newRow("port only") << "tcp://:502" << "names no host";
        QTest::newRow("rtu needs a port") << "rtu+tcp://10.0.0.7" << "needs a port";
        QTest::newRow("port zero") << "tcp://h:0" << "1 to 65535";
        QTest::newRow("port too big") << "tcp://h:65536" << "1 to 65535";
        QTest::newRow("port not a number") << "tcp://h:modbus" << "1 to 65535";
        QTest::newRow("empty port") << "tcp://h:" << "1 to 65535";
        QTest::newRow("bare ipv6") << "tcp://::1:502" << "in brackets";
        QTest::newRow("unclosed bracket") << "tcp://[::1:502" << "closing bracket";
        QTest::newRow("junk after bracket") << "tcp://[::1]x502" << ":PORT";
        QTest::newRow("not ipv6 in brackets") << "tcp://[host]:502" << "not an IPv6";
        QTest::newRow("blank in host") << "tcp://my gateway" << "not a host name";
        QTest::newRow("path after host") << "tcp://h/modbus" << "not a host name";
        QTest::newRow("other scheme") << "udp://h:502" << "tcp:// or rtu+tcp://";
    }
    // A refusal must return no value and must also explain itself, so a bare failure without the
    // expected wording fails the row.
    void refusesWithAReason()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        std::string error;
        QVERIFY(!parseEndpoint(text.toStdString(), &error).has_value());
        QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
    }

    void devicePathsAreNoEndpoints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("serial device") << "/dev/ttyUSB0";
        QTest::newRow("by-id link") << "/dev/serial/by-id/usb-FTDI-if00-port0";
        QTest::newRow("windows name") << "COM3";
        QTest::newRow("relative name with tcp in it") << "./tcp://x";
    }
    void devicePathsAreNoEndpoints()
    {
        QFETCH(QString, text);
        QVERIFY(!looksLikeEndpoint(text.toStdString()));
    }

    void listenEndpointsDefaultToLoopbackAndTakeAnyPort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("host left out") << "tcp://:1502" << "127.0.0.1" << 1502;
        QTest::newRow("any free port") << "rtu+tcp://127.0.0.1:0" << "127.0.0.1" << 0;
        QTest::newRow("ipv6 loopback, any port") << "tcp://[::1]:0" << "::1" << 0;
        QTest::newRow("another address") << "tcp://0.0.0.0:502" << "0.0.0.0" << 502;
    }
    void listenEndpointsDefaultToLoopbackAndTakeAnyPort()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        std::string error;
        // Only host and port are checked here. The kind follows the scheme as in the rows above.
        const auto endpoint = parseListenEndpoint(text.toStdString(), &error);
        QVERIFY2(endpoint.has_value(), error.c_str());
        QCOMPARE(QString::fromStdString(endpoint->host), host);
        QCOMPARE(int(endpoint->port), port);
    }
};

QTEST_APPLESS_MAIN(EndpointTest)
#include "tst_endpoint.moc"
