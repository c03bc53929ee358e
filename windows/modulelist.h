// The modules on the line ("模块列表"): one row per module address with its model, whether it
// answers, its standing alarms, when it last answered and the period it is actually served at.
// Selecting a row picks the module the main window, the settings window and the trend show.
// Addresses are added by typing them ("1,2,5-8") or from the bus scan, and removed again.
#pragma once
#include "monitor/pollschedule.h"

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <vector>

class QLabel;
class QLineEdit;
class QTreeView;

namespace velt::windows {

struct ModuleRow {
    uint8_t address = 1;
    QString model;                 // empty until the module named it
    monitor::ModuleLineState state = monitor::ModuleLineState::Unknown;
    int activeAlarms = -1;         // -1: not known (no live values yet)
    qint64 lastAnswerMs = -1;      // wall clock, ms since the epoch; -1 never
    int periodMs = 0;              // achieved period; 0 not known yet
    bool stopped = false;          // sampling stopped: nothing is known of it now
};

class ModuleListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { AddressColumn, ModelColumn, StateColumn, AlarmsColumn, LastAnswerColumn, PeriodColumn, ColumnCount };

    explicit ModuleListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Rows for these addresses, in this order; rows of addresses kept keep what they show.
    void setAddresses(const std::vector<uint8_t>& addresses);
    std::vector<uint8_t> addresses() const;
    // Updates the row of row.address (nothing when that address is not listed). The view hears of
    // a new state, alarm count or model at once; of a new last-answer time or period within
    // kGatherMs, with the other rows' (tellGathered() tells them now).
    static constexpr int kGatherMs = 500;
    void update(const ModuleRow& row);
    void tellGathered();
    int rowOf(uint8_t address) const;
    const ModuleRow& row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }
    QString cellText(int row, int column) const;

    static QString stateText(monitor::ModuleLineState state);

private:
    std::vector<ModuleRow> m_rows;
    struct Cell {
        uint8_t address;
        int column;
        bool operator==(const Cell&) const = default;
    };
    std::vector<Cell> m_gathered;
    QTimer m_gather;
};

class ModuleListWindow : public QWidget {
    Q_OBJECT
public:
    explicit ModuleListWindow(QWidget* parent = nullptr);

    ModuleListModel& model() { return *m_model; }
    // Lists these addresses and selects `selected` (the first when it is not among them).
    void setAddresses(const std::vector<uint8_t>& addresses, uint8_t selected = 0);
    uint8_t selectedAddress() const;
    void selectAddress(uint8_t address);
    // Adds addresses (those listed already stay where they are); from the bus scan's "全部添加".
    void addAddresses(const std::vector<uint8_t>& addresses);
    // While sampling the list is fixed: adding and removing wait for the stop.
    void setEditable(bool editable);

signals:
    // The user chose another module.
    void selectedAddressChanged(int address);
    // The user added or removed modules.
    void addressesEdited(const std::vector<uint8_t>& addresses);

private:
    void addTyped();
    void removeSelected();
    void showMessage(const QString& text);

    ModuleListModel* m_model;
    QTreeView* m_view;
    QLineEdit* m_addressEdit;
    QWidget* m_editRow;
    QLabel* m_message;
};

} // namespace velt::windows
