// The backup, restore and clone dialogs of the settings window: views of the parameter engine
// (params/). They read and write through their own ParameterExchange; the settings window stops
// its own exchanges while one of them is open.
#pragma once
#include "params/backup.h"
#include "params/exchange.h"
#include "params/restore.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace velt::windows {

// The one path through which these dialogs and the settings window ask a yes/no question and
// choose files; tests install hooks that answer without blocking.
void setConfirmHook(std::function<bool(QWidget*, const QString&)> hook);
void setFileChooserHook(std::function<QString(QWidget*, bool save, const QString& suggested)> hook);
// A yes/no question in a message box (through the hook when one is installed). With
// `yesByDefault` false, Enter answers no, as Escape always does.
bool confirm(QWidget* parent, const QString& text, bool yesByDefault = true);

// Reads the module and saves its parameters to a file.
class BackupDialog : public QDialog {
    Q_OBJECT
public:
    BackupDialog(link::Line& line, int address, const params::Connection& connection, QWidget* parent = nullptr);

    void startRead();
    bool save(); // to the path in the path edit
    params::ParameterExchange& exchange() { return m_exchange; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onRead(const params::ReadResult& result);

    params::ParameterExchange m_exchange;
    params::Connection m_connection;
    std::optional<params::ReadResult> m_read;
    bool m_started = false;
    QLabel* m_status;
    QLineEdit* m_path;
    QPushButton* m_browse;
    QPushButton* m_save;
    QPushButton* m_reread;
};

// Loads a backup, shows how the module differs, writes the differences after a confirmation.
class RestoreDialog : public QDialog {
    Q_OBJECT
public:
    RestoreDialog(link::Line& line, int address, QWidget* parent = nullptr);

    bool loadFile(const QString& path);
    void startRestore();
    bool running() const { return m_job != nullptr; }
    params::ParameterExchange& exchange() { return m_exchange; }
    // The restore's last report (empty before the first one ends).
    const params::RestoreReport& report() const { return m_report; }

signals:
    void restoreFinished(bool ok);

protected:
    void reject() override;

private:
    void onModuleRead(const params::ReadResult& result);
    void fillTable();
    // Hides the rows the restore leaves alone where the module already holds the file's value.
    void showOnlyDifferences(bool only);
    void showReport(const params::RestoreReport& report);
    params::RestoreOptions options() const;
    void updateButtons();

    params::ParameterExchange m_exchange;
    std::optional<params::Backup> m_backup;
    std::optional<params::ParameterSet> m_module;
    QList<params::PlannedRow> m_planned; // what the table shows, one per row
    params::RestoreJob* m_job = nullptr;
    params::RestoreReport m_report;
    bool m_closeWhenDone = false;
    bool m_reading = false;
    QLineEdit* m_path;
    QPushButton* m_browse;
    QPushButton* m_load;
    QLabel* m_status;
    QTableWidget* m_table;
    QCheckBox* m_differencesOnly;
    QCheckBox* m_address;
    QCheckBox* m_rate;
    QCheckBox* m_parity;
    QCheckBox* m_restart;
    QProgressBar* m_progress;
    QPushButton* m_restore;
    QPushButton* m_cancel;
    QPushButton* m_close;
};

// Restores one backup to a list of addresses, one after another, and writes a report file.
class CloneDialog : public QDialog {
    Q_OBJECT
public:
    explicit CloneDialog(link::Line& line, QWidget* parent = nullptr);

    bool loadFile(const QString& path);
    bool startClone();
    bool running() const { return m_job != nullptr; }
    const QList<params::CloneResult>& results() const { return m_results; }
    params::ParameterExchange& exchange() { return m_exchange; }
    // Lets a caller reach modules on other lines (tests); the default keeps the one line.
    void setTargetHook(std::function<bool(int)> hook) { m_hook = std::move(hook); }

protected:
    void reject() override;

private:
    void onModuleFinished(const params::CloneResult& result);
    void onFinished(const QList<params::CloneResult>& results);
    void updateButtons();

    params::ParameterExchange m_exchange;
    std::optional<params::Backup> m_backup;
    QString m_backupName;
    params::CloneJob* m_job = nullptr;
    QList<params::CloneResult> m_results;
    std::function<bool(int)> m_hook;
    bool m_closeWhenDone = false;
    QLineEdit* m_path;
    QPushButton* m_browse;
    QPushButton* m_load;
    QLabel* m_status;
    QLineEdit* m_addresses;
    QCheckBox* m_rate;
    QCheckBox* m_parity;
    QCheckBox* m_restart;
    QLineEdit* m_report;
    QProgressBar* m_progress;
    QTableWidget* m_table;
    QPushButton* m_start;
    QPushButton* m_cancel;
    QPushButton* m_close;
};

// Chinese word for a register's state in a restore ("已校验", "未写入", ...).
QString stateText(const params::RegisterReport& row);

} // namespace velt::windows
