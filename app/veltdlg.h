// The main window: connection settings, the sampling cycle, relay commands and the way into the
// settings window.
#pragma once
#include "modbus.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;
class QTableWidget;
class QWidget;

namespace velt {

// Set by a stop click, honoured (and cleared) by the next sampling tick; cleared by a start.
extern uint8_t g_stopRequested;
// 0 = none; low four bits = relay 1..3, 0x100 = switch on. One command: a later click replaces it.
extern uint32_t g_pendingOutputCommand;
// 1 while a zero-calibration write waits for the next tick.
extern uint32_t g_zeroCalibrationPending;

constexpr int kSamplingTimerId = 1;
constexpr int kSamplingPeriodMs = 300;
// Command id of the version entry in the window menu.
constexpr int kVersionCommandId = 0x0010;

} // namespace velt

class CVELTDlg : public QDialog {
    Q_OBJECT
public:
    explicit CVELTDlg(QWidget* parent = nullptr);
    ~CVELTDlg() override;

    // Poll state: which block the next read request asks for.
    enum PollState : uint8_t { PollLive = 0, PollLimits = 1, PollConfig = 2 };

    // The timer handler; tests call it directly to drive ticks.
    void OnTimer(int id);

    // Button handlers.
    void onStartStop();
    void onOpenSettings();
    void onZeroCalibration();
    void onOutputCommand(uint32_t command);

    // Window-menu command (the version entry is swallowed).
    void OnSysCommand(int id);

    // Tests drive ticks by hand: with manual ticks a start marks timer 1 as running without
    // starting a real timer.
    void setManualTicks(bool manual) { m_manualTicks = manual; }
    bool samplingTimerRunning() const { return m_timerRunning; }
    // True while a tick waits for its answer.
    bool tickWaiting() const { return m_tickWaiting; }
    QMenu* windowMenu() const { return m_windowMenu; }

    uint8_t m_pollState = PollConfig;

protected:
    void done(int result) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnInitDialog();
    void DoDataExchange(bool fromWindow);
    void connectCommands();

    void finishTick(const QByteArray& bytes);
    void checkAnswer();
    void decodeConfiguration(std::span<const uint8_t> answer);
    void decodeLimits(std::span<const uint8_t> answer);
    void decodeLive(std::span<const uint8_t> answer);
    void blankValues();
    void sendNextFrame();
    void showTraffic(bool wrapCounters);
    void showLegend();

    void startSamplingTimer();
    void stopSamplingTimer();
    // Closes the port and stops timer 1 (a stop request honoured now).
    void completeStop();
    void setConnectionControlsEnabled(bool enabled);
    void setCommandButtonsEnabled(bool enabled);
    void setCell(QTableWidget* list, int row, int column, const std::string& text);

    QComboBox* m_portList = nullptr;
    QComboBox* m_baudList = nullptr;
    QComboBox* m_addressList = nullptr;
    QComboBox* m_parityList = nullptr;
    QTableWidget* m_tempList = nullptr;
    QTableWidget* m_analogList = nullptr;
    QWidget* m_trafficBox = nullptr;
    QWidget* m_legendBox = nullptr;
    QPushButton* m_startButton = nullptr;
    QCheckBox* m_relayBoxes[3] = {};
    QMenu* m_windowMenu = nullptr;

    QString m_trafficText;
    QString m_legendText;

    velt::RequestFrame m_requestFrame;
    velt::AnswerBuffer m_answerBuffer;
    uint8_t m_moduleAddress = 1; // taken from the address list when the port opens

    QTimer m_samplingTimer;
    bool m_manualTicks = false;
    bool m_timerRunning = false;
    bool m_tickWaiting = false; // a tick's read is under way
    bool m_tickDue = false;     // timer 1 fell due while that read was under way
};
