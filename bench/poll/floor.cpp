// What polling costs any Qt window on this machine: a bare window of the main window's size whose
// texts change every 300 ms, with none of velt's code. bench/poll/floorcpu.py runs it under the
// same X server, bus and /proc measurement as bench/poll/windowcpu.py runs velt, so the two
// figures can be set side by side.
//
//   velt-bench-floor --mode MODE [--size WxH] [--serial]
//
// Modes, each with a 300 ms timer:
//   idle     the timer fires and changes nothing (the cost of waking up alone)
//   label    one label's text changes (a counter)
//   table    the main window's content in plain Qt: 16 temperature and 8 analog cells of two
//            tables, their marks, and a three-line counter box, all in one repaint a tick
//   table2   the same in two repaints a tick: the counters at the tick, the values 80 ms later
//            (a request shown when sent, its answer when it came)
// --serial: a QSerialPort on a pseudo-terminal of its own also takes 60 bytes a tick (an
// answer's size), written into the other end by this process right after the tick.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSerialPort>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kTickMs = 300;
constexpr int kAnswerAfterMs = 80;
constexpr int kAnswerBytes = 60;

QTableWidget* makeTable(QWidget* parent, int columns, const QRect& where)
{
    auto* table = new QTableWidget(8, columns, parent);
    table->setGeometry(where);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < columns; ++c)
            table->setItem(r, c, new QTableWidgetItem(QStringLiteral("CH%1").arg(r + 1)));
    table->verticalHeader()->setDefaultSectionSize(18);
    return table;
}

struct Window {
    QWidget window;
    QLabel* label = nullptr;
    QPlainTextEdit* counters = nullptr;
    QTableWidget* temperatures = nullptr;
    QTableWidget* analog = nullptr;
    int ticks = 0;

    void showCounters()
    {
        const QString text = QStringLiteral("发送: %1\n收到: %2\n超时: 0").arg(ticks).arg(ticks > 0 ? ticks - 1 : 0);
        if (counters)
            counters->setPlainText(text);
        if (label)
            label->setText(text.section(QLatin1Char('\n'), 0, 0));
    }

    void showValues()
    {
        if (!temperatures)
            return;
        // Values that drift as a module's do: every cell changes every tick.
        for (int c = 0; c < 16; ++c) {
            const double v = 20.0 + (c * 7 + ticks * 3) % 50 / 10.0;
            temperatures->item(c % 8, c < 8 ? 1 : 4)->setText(QString::number(v, 'f', 1) + QStringLiteral("℃"));
            temperatures->item(c % 8, c < 8 ? 2 : 5)->setText((ticks + c) % 9 ? QString() : QStringLiteral("高温"));
        }
        for (int a = 0; a < 8; ++a)
            analog->item(a, 1)->setText(QString::number(4.0 + (a * 5 + ticks) % 160 / 10.0, 'f', 2));
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString mode = QStringLiteral("table");
    QSize size(854, 516);
    bool serial = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--mode") && i + 1 < argc)
            mode = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) == 2)
                size = QSize(w, h);
        } else if (!std::strcmp(argv[i], "--serial"))
            serial = true;
        else {
            std::fprintf(stderr, "usage: velt-bench-floor --mode idle|label|table|table2 [--size WxH] [--serial]\n");
            return 2;
        }
    }
    if (mode != QLatin1String("idle") && mode != QLatin1String("label") && mode != QLatin1String("table")
        && mode != QLatin1String("table2")) {
        std::fprintf(stderr, "unknown mode\n");
        return 2;
    }

    Window w;
    w.window.setFixedSize(size);
    w.window.setWindowTitle(QStringLiteral("velt-bench-floor %1").arg(mode));
    if (mode == QLatin1String("label")) {
        w.label = new QLabel(&w.window);
        w.label->setGeometry(20, 20, 200, 24);
    } else if (mode.startsWith(QLatin1String("table"))) {
        w.counters = new QPlainTextEdit(&w.window);
        w.counters->setReadOnly(true);
        w.counters->setFrameShape(QFrame::NoFrame);
        w.counters->setGeometry(20, size.height() * 161 / 258, 140, 60);
        w.temperatures = makeTable(&w.window, 6, QRect(size.width() * 112 / 488, size.height() * 39 / 258,
                                                       size.width() * 369 / 488, size.height() * 92 / 258));
        w.analog = makeTable(&w.window, 5, QRect(size.width() * 112 / 488, size.height() * 139 / 258,
                                                 size.width() * 368 / 488, size.height() * 84 / 258));
    }

    // The port: the far end of a pseudo-terminal pair that this process writes an answer into.
    int master = -1;
    QSerialPort port;
    if (serial) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) || unlockpt(master)) {
            std::perror("posix_openpt");
            return 1;
        }
        port.setPortName(QString::fromLocal8Bit(ptsname(master)));
        if (!port.open(QIODevice::ReadWrite)) {
            std::fprintf(stderr, "cannot open %s\n", ptsname(master));
            return 1;
        }
        port.setBaudRate(9600);
        QObject::connect(&port, &QSerialPort::readyRead, [&port] { port.readAll(); });
    }
    const QByteArray answer(kAnswerBytes, '\x5a');

    QTimer tick;
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++w.ticks;
        if (master >= 0 && ::write(master, answer.constData(), static_cast<size_t>(answer.size())) < 0)
            std::perror("write");
        if (mode == QLatin1String("idle"))
            return;
        w.showCounters();
        if (mode == QLatin1String("table2"))
            QTimer::singleShot(kAnswerAfterMs, [&w] { w.showValues(); });
        else
            w.showValues();
    });
    w.window.show();
    tick.start();
    const int result = app.exec();
    if (master >= 0)
        ::close(master);
    return result;
}
