// The floor of bench/poll/startup.py: a Qt Widgets program that maps one window with one label in
// velt's language, nothing else. Built twice: linked with Qt Widgets alone, and with every
// library velt links (Qt Charts, SerialPort, Network, DBus), to tell the toolkit's own start from
// the libraries' and from velt's.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("本地串口设置 温度 0.1℃"));
    label.resize(740, 450);
    label.show();
    return application.exec();
}
