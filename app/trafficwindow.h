// The traffic monitor: every frame on the line, sent or received, with its time, its bytes, what
// it means and how long the answer took. Keeps the last frames in a fixed ring, and while it is
// closed or paused only queues them, so it costs the poll cycle next to nothing.
#pragma once
#include "frametap.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <deque>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace velt {

// The frames as table rows, oldest first, over a ring of fixed capacity.
class TrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, DirectionColumn, DecodedColumn, LatencyColumn, BytesColumn, ColumnCount };

    explicit TrafficModel(std::size_t capacity, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Appends in one go; when the ring is full the oldest rows leave first.
    void append(std::vector<FrameEvent> frames);
    void clear();
    std::size_t capacity() const { return m_ring.size(); }
    const FrameEvent& frame(int row) const;
    QString cellText(int row, int column) const;
    // The row's cells separated by tabs.
    QString rowText(int row) const;

private:
    std::vector<FrameEvent> m_ring;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

class TrafficWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t kCapacity = 10000;
    // Frames are gathered this long before the list shows them.
    static constexpr int kUpdateMs = 500;

    explicit TrafficWindow(QWidget* parent = nullptr, std::size_t capacity = kCapacity);

    void addFrame(const FrameEvent& event);

    // Paused, the list holds still; frames are still kept and appear on resuming.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    void clear();
    // Selected rows (all rows when none is selected), one per line, cells separated by tabs.
    QString copyText() const;
    void copyToClipboard() const;
    // Every row kept, under a heading line. UTF-8.
    bool saveText(const QString& path) const;

    TrafficModel* model() const { return m_model; }
    QTableView* view() const { return m_view; }
    std::size_t queuedCount() const { return m_pending.size(); }
    // Shows the queued frames at once instead of at the next update (tests).
    void flushNow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void flush();
    void saveClicked();
    void updateCount();

    TrafficModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QLabel* m_countLabel = nullptr;
    QTimer* m_flushTimer = nullptr;
    std::deque<FrameEvent> m_pending;
    bool m_paused = false;
};

} // namespace velt
