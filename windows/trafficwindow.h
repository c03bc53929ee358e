// The traffic monitor: every frame on the line, sent or received, with its time, its address, what
// it means and how long the module took to answer, and the selected frame in full below the list.
// The frames live in a FrameLog (link/frametap.h) of fixed size, which the main window keeps from
// the first tick whether or not the monitor was ever opened; the list shows that log, taking in
// what is new twice a second while it is shown, and nothing while it is closed or paused.
#pragma once
#include "link/frametap.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace velt::windows {

class FrameListView;

// The frames as table rows, oldest first: a window over a FrameLog's sequence numbers, moved on
// by sync(). While frozen it shows a copy of the log taken at that moment.
class TrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, DirectionColumn, AddressColumn, DecodedColumn, LatencyColumn, BytesColumn, ColumnCount };

    explicit TrafficModel(const link::FrameLog* log, QObject* parent = nullptr);
    ~TrafficModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Takes in what the log gained and lost since the last sync: rows leave at the top and
    // arrive at the bottom, nothing else moves. True when the rows were replaced wholesale.
    bool sync();
    // Holds the rows as they are (a copy of the log) until unfrozen; then sync() catches up.
    void setFrozen(bool frozen);
    // Frames the log holds that the list does not show yet.
    std::size_t pendingCount() const;

    std::size_t capacity() const { return m_log->capacity(); }
    quint64 firstSequence() const { return m_first; }
    link::FrameEvent frame(int row) const;
    QString cellText(int row, int column) const;
    // The row's cells separated by tabs; with `dated`, the time with its date
    // ("2026-12-17 14:30:00.123"), as a file kept beyond the day needs it.
    QString rowText(int row, bool dated = false) const;

private:
    const link::FrameLog& source() const { return m_frozen ? *m_frozen : *m_log; }

    // The texts of the rows last asked for, by sequence number: a frame never changes, so a row
    // is described once however often the list paints it.
    struct RowTexts {
        quint64 sequence = ~quint64(0);
        std::array<QString, ColumnCount> cells;
    };
    static constexpr std::size_t kRowCacheSize = 256;

    const link::FrameLog* m_log;
    std::unique_ptr<link::FrameLog> m_frozen;
    std::unique_ptr<std::array<RowTexts, kRowCacheSize>> m_texts;
    quint64 m_first = 0; // sequence number of row 0
    quint64 m_end = 0;   // one past the last row's
};

class TrafficWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t kCapacity = 10000;
    // Frames are gathered this long before the list shows them.
    static constexpr int kUpdateMs = 500;

    // A window with a log of its own.
    explicit TrafficWindow(QWidget* parent = nullptr, std::size_t capacity = kCapacity);
    // A window over a log kept by someone else (the main window's, fed from the first tick).
    explicit TrafficWindow(link::FrameLog* log, QWidget* parent = nullptr);
    ~TrafficWindow() override;

    // Puts the frame into the log; the list shows it at its next update.
    void addFrame(const link::FrameEvent& event);

    // Paused, the list holds still; frames are still kept and appear on resuming.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Empties the list and the log.
    void clear();
    // Selected rows (all rows when none is selected), one per line, cells separated by tabs.
    QString copyText() const;
    void copyToClipboard() const;
    // Every row kept, under a heading line, each time with its date. UTF-8.
    bool saveText(const QString& path) const;

    TrafficModel* model() const { return m_model; }
    QTableView* view() const;
    // The selected frame in full: what it means, wrapped, and every byte.
    QPlainTextEdit* detail() const { return m_detail; }
    const link::FrameLog& log() const { return *m_log; }
    // Frames kept that the list does not show yet (never more than the log holds).
    std::size_t queuedCount() const { return m_model->pendingCount(); }
    // Shows the queued frames at once instead of at the next update (tests).
    void flushNow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void flush();
    void saveClicked();
    void updateCount();
    void showDetail();

    std::unique_ptr<link::FrameLog> m_ownLog;
    link::FrameLog* m_log = nullptr;
    TrafficModel* m_model = nullptr;
    FrameListView* m_view = nullptr;
    QPlainTextEdit* m_detail = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QLabel* m_countLabel = nullptr;
    QTimer* m_flushTimer = nullptr;
    quint64 m_detailSequence = ~quint64(0);
    bool m_paused = false;
    bool m_placed = false; // beside the main window, the first time it opened
};

} // namespace velt::windows
