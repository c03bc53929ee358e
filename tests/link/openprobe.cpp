// velt's own port open in a process of its own, for the tests of exclusive access and of the
// reasons a failed open gives (some run it as an unprivileged user):
//
//   velt_openprobe DEVICE [--hold]
//
// Opens DEVICE as the port COM1 at 9600 baud. Prints the message a failed open shows and exits
// with 1; or prints "OPEN" and exits with 0, with --hold only once its standard input closes.
#include "link/serialport.h"
#include "tests/support/testline.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: velt_openprobe DEVICE [--hold]\n");
        return 2;
    }
    velt::link::setPortMapping(1, args[1]);
    velt::link::setPortMessageHook([](const QString& text) { std::fputs(qPrintable(text + '\n'), stdout); });
    if (!velt::testing::testLine().open(0, 9600, 0))
        return 1;
    std::puts("OPEN");
    std::fflush(stdout);
    if (args.contains(QStringLiteral("--hold"))) {
        char c;
        while (::read(0, &c, 1) > 0) {
        }
    }
    velt::testing::testLine().close();
    return 0;
}
