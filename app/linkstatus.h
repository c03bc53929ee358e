// Shows in a window's title that the serial device vanished while the port was open, and that
// it came back: no message box, sampling goes on counting time-outs meanwhile.
#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

class QWidget;

namespace velt::app {

class LinkStatusTitle final : public QObject {
    Q_OBJECT
public:
    // How long "reconnected" stays in the title.
    static constexpr int kReconnectedShownMs = 5000;

    explicit LinkStatusTitle(QWidget* window);

    static QString lostText();
    static QString reconnectedText();

private:
    void onChanged(bool present);
    void showSuffix(const QString& suffix);

    QWidget* m_window;
    QString m_title; // the window's own title
    QTimer m_clear;
};

} // namespace velt::app
