// The alarm log ("报警记录"): every alarm transition of the run, raised and cleared, with its
// time, module, channel, kind, value, limit and, once cleared, how long it stood. A filter shows
// only the alarms that still stand, another (with several modules) one module's; the rows copy
// as text and save as CSV.
#pragma once
#include "monitor/alarms.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QTableView;

namespace velt::windows {

// The colour of a channel's alarm state, in the main window's lists and in the log (invalid for
// none): above a limit red, below blue, an invalid sensor grey.
QColor alarmColour(monitor::AlarmKind kind);

class AlarmLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, AddressColumn, ChannelColumn, KindColumn, ValueColumn, LimitColumn, EventColumn,
                  DurationColumn, ColumnCount };
    // A run that raises and clears all day long keeps its last transitions; the oldest go first.
    static constexpr std::size_t kCapacity = 100000;

    explicit AlarmLogModel(QObject* parent = nullptr, std::size_t capacity = kCapacity);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void append(const std::vector<monitor::AlarmTransition>& transitions);
    void clear();
    // Only the raisings whose alarm still stands.
    void setActiveOnly(bool activeOnly);
    bool activeOnly() const { return m_activeOnly; }
    // Only that module's rows (none: every module's); combines with active-only.
    void setAddressFilter(std::optional<uint8_t> address);
    std::optional<uint8_t> addressFilter() const { return m_address; }

    std::size_t allCount() const { return m_rows.size(); }
    // The rows of the module filtered for (all rows without one), active or not.
    std::size_t moduleCount() const;
    // The alarms that still stand (raisings not yet cleared), of the module filtered for.
    std::size_t openCount() const;
    // Whether a kept row (keptTransition(i)) is of the module filtered for.
    bool isOfModule(std::size_t i) const { return ofModule(m_rows[i]); }
    // A row as shown (through the filter), and every row kept in order whatever is shown.
    const monitor::AlarmTransition& transition(int row) const;
    const monitor::AlarmTransition& keptTransition(std::size_t i) const { return m_rows[i].transition; }
    QString cellText(int row, int column) const;
    QString rowText(int row) const; // cells separated by tabs

private:
    struct Row {
        monitor::AlarmTransition transition;
        bool open = false; // a raising not yet cleared
    };
    void rebuildVisible();
    bool filtered() const { return m_activeOnly || m_address.has_value(); }
    bool ofModule(const Row& row) const { return !m_address || row.transition.address == *m_address; }
    bool visible(const Row& row) const { return (!m_activeOnly || row.open) && ofModule(row); }

    std::deque<Row> m_rows;
    std::vector<std::size_t> m_visible; // indices into m_rows, when filtered
    std::size_t m_capacity;
    bool m_activeOnly = false;
    std::optional<uint8_t> m_address;
};

class AlarmLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit AlarmLogWindow(QWidget* parent = nullptr);

    void addTransitions(const std::vector<monitor::AlarmTransition>& transitions);
    void clear();
    // The modules on the line: with more than one, a filter "全部模块" / "地址 N" beside
    // "active only"; with one or none it is hidden and every row shows. A module chosen before
    // stays chosen while it is listed.
    void setModules(std::vector<uint8_t> addresses);

    AlarmLogModel* model() const { return m_model; }
    QTableView* view() const { return m_view; }

    // Selected rows (all rows shown when none is selected), one per line, cells separated by tabs.
    QString copyText() const;
    // Every transition kept of the module shown (all modules' when none is chosen), active or
    // not, as CSV under its heading, UTF-8 with a byte-order mark; false and *error when the
    // file cannot be written whole.
    bool saveCsv(const QString& path, QString* error = nullptr) const;
    // Where "保存…" asks for a file; tests answer it.
    void setFileChooser(std::function<QString(const QString&)> chooser) { m_fileChooser = std::move(chooser); }

protected:
    // The first time it opens, beside the main window rather than over its lists.
    void showEvent(QShowEvent* event) override;

private:
    void saveClicked();
    void updateCount();

    AlarmLogModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QCheckBox* m_activeOnly = nullptr;
    QComboBox* m_moduleFilter = nullptr;
    QLabel* m_countLabel = nullptr;
    QLabel* m_message = nullptr;
    std::function<QString(const QString&)> m_fileChooser;
    bool m_placed = false;
};

} // namespace velt::windows
