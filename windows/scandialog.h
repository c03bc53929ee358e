// The bus-scan window: a view of BusScanner. The user picks the port and the first line
// settings, starts the scan, watches its progress with the time left, may stop it at any time,
// and chooses a module from the results; the caller then takes chosen() into its own lists.
#pragma once
#include "scan/scan.h"

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace velt::windows {

struct ScanChoice {
    int portPosition = 0;   // 0..15: COM1..COM16
    int baudPosition = 3;   // 0..7 of the baud list
    int parityPosition = 0; // 0 none, 1 odd, 2 even
    int address = 1;        // 1..247 (the address list's position + 1)
    bool operator==(const ScanChoice&) const = default;
};

class ScanDialog : public QDialog {
    Q_OBJECT
public:
    // Starts from the main window's current port, baud and parity positions.
    ScanDialog(link::Line& line, int portPosition, int baudPosition, int parityPosition, QWidget* parent = nullptr);
    ~ScanDialog() override;

    // The caller's own port list ("COM1".."COM16", then the devices found on this machine), so
    // a position means the same port here as there.
    void setPortEntries(const QStringList& labels, int currentPosition);

    // After exec() returned QDialog::Accepted: the module the user chose.
    std::optional<ScanChoice> chosen() const { return m_chosen; }
    // After "全部添加": the addresses of every module found on the chosen module's line settings,
    // in the order found (chosen() is the first of them); empty after "使用所选".
    std::vector<uint8_t> addedAll() const { return m_addedAll; }

    scan::BusScanner& scanner() { return m_scanner; }
    // Object names for tests: "portList", "baudList", "parityList", "fromAddress", "toAddress",
    // "allSettings", "patientPass", "stopAtFirst", "startButton", "stopButton", "progress",
    // "timeLeft", "status", "counters", "results", "useButton", "addAllButton".

public slots:
    void startScan();
    void stopScan();
    void reject() override; // stops a scan in progress first

private:
    void onProgress(int done, int total, qint64 remainingMs);
    void onHitsChanged(int index);
    void onFinished(bool cancelled);
    void onSelectionChanged();
    void useSelected();
    void addAll();
    void setRunning(bool running);
    void showCounters();
    QString notFoundText() const;

    scan::BusScanner m_scanner;
    QComboBox* m_portList = nullptr;
    QComboBox* m_baudList = nullptr;
    QComboBox* m_parityList = nullptr;
    QSpinBox* m_fromAddress = nullptr;
    QSpinBox* m_toAddress = nullptr;
    QCheckBox* m_allSettings = nullptr;
    QCheckBox* m_patientPass = nullptr;
    QCheckBox* m_stopAtFirst = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_timeLeft = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_counters = nullptr;
    QTreeWidget* m_results = nullptr;
    QPushButton* m_useButton = nullptr;
    QPushButton* m_addAllButton = nullptr;
    std::optional<ScanChoice> m_chosen;
    std::vector<uint8_t> m_addedAll;
};

// "约 12 秒", "约 7 分 30 秒": the time left as the window shows it.
QString scanTimeLeftText(qint64 ms);

} // namespace velt::windows
