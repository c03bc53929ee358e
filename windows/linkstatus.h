// Shows in a window's title that the serial device vanished while the port was open (or the
// connection to a network gateway broke), and that it came back: no message box, sampling goes
// on counting time-outs meanwhile.
#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

class QWidget;

namespace velt::link {
class Line;
}

namespace velt::windows {

// A window title made of parts that several views set independently: a prefix (the count of
// standing alarms), the window's own title, and a suffix (the state of the link) after a dash.
enum class TitlePart { Prefix, Suffix };
void setWindowTitlePart(QWidget* window, TitlePart part, const QString& text);

class LinkStatusTitle final : public QObject {
    Q_OBJECT
public:
    // How long "reconnected" stays in the title.
    static constexpr int kReconnectedShownMs = 5000;

    // Shows what happens to `line`'s device in `window`'s title.
    LinkStatusTitle(link::Line& line, QWidget* window);

    // The serial words: a pulled adapter.
    static QString lostText();
    static QString reconnectedText();
    // What `line`'s device is: a lost gateway is no pulled adapter, and the user looks at the
    // network, not the USB socket.
    static QString lostText(const link::Line& line);
    static QString reconnectedText(const link::Line& line);

private:
    void onChanged(bool present);
    void showSuffix(const QString& suffix);

    link::Line& m_line;
    QWidget* m_window;
    QTimer m_clear;
};

} // namespace velt::windows
