// The trend window: the 16 temperatures and 8 analog values over time, with the warning
// temperatures and each analog channel's limits as dashed lines and the alarm periods shaded. A
// view of samples: it keeps a TrendHistory and redraws at a bounded rate, never when hidden or
// paused, so sampling never waits for it. The same window looks back at a recording file
// (openRecording): the file's rows in a history of their own, and the alarm periods of the
// alarm file beside it. The pointer's time and values are read out under the charts; two
// markers (a click each) show the difference between them.
#pragma once
#include "monitor/history.h"
#include "monitor/sample.h"

#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QThread;
class QTimer;

namespace velt::windows {

namespace trend {
class ChartPane;
}

// A recording read from its file for a look back, on a worker thread: what a window needs to show
// it, or why there is nothing to show.
struct LoadedRecording {
    std::unique_ptr<monitor::TrendRecord> record; // null when nothing could be read
    bool cancelled = false;
    QString message; // why nothing was read; or, with a record, what was damaged
    QString summary; // the status line: rows read, live rows, where the alarms came from
};

// Between a window and the worker reading a recording for it.
struct RecordingLoadControl {
    std::atomic<bool> cancel{false};
    std::atomic<int> permille{0}; // how far the reading is
};

class TrendWindow : public QWidget {
    Q_OBJECT
public:
    enum class Span { OneMinute, TenMinutes, OneHour, All };

    // A window with a history of its own, or one over a record kept by someone else (the main
    // window's, fed from the first tick).
    explicit TrendWindow(QWidget* parent = nullptr, monitor::TrendRecord* record = nullptr);
    ~TrendWindow() override;

    // Every sample of the run, whether the window is shown or not: into the record, and a redraw
    // when shown. With a module source, into the record of the sample's module (none when the
    // source has no record for it), and a redraw only when that is the module shown.
    void addSample(const monitor::Sample& sample);

    // Several modules on the line, each with a record of its own kept by someone else: the window
    // shows `selected`'s record (the first address when it is not among them). With more than one
    // address a chooser "模块" in the control row lists them and switches the window to another
    // module's record at once; with one, the window looks as with no source. No addresses, or no
    // `recordOf`: back to the window's own record. A window looking back at a recording has no
    // module source.
    void setModuleSource(std::vector<uint8_t> addresses, uint8_t selected,
                         std::function<monitor::TrendRecord*(uint8_t)> recordOf);
    // Shows that module's record, as choosing it in the chooser does; ignored for an address the
    // source does not list.
    void chooseModule(uint8_t address);
    // The module whose record is shown; none without a module source.
    std::optional<uint8_t> shownModule() const;
    const std::vector<uint8_t>& moduleAddresses() const { return m_addresses; }

    // Looks back at a recording (velt's own or velt-cli monitor --csv output) in this window,
    // with the alarm periods of NAME.alarms.csv beside it, or else the module's marks in the
    // file. False with `message` when nothing could be read; true with `message` set when the
    // file is damaged at a line (what came before it is shown).
    bool openRecording(const QString& path, QString* message);
    // Reads `path` as a recording (only a regular file; lines and rows reserved are capped, so
    // no file can take more than bounded memory), reporting to and stopped by `control`. Any
    // thread: it touches no window.
    static LoadedRecording loadRecording(const QString& path, RecordingLoadControl* control = nullptr);
    // A window of its own looking back at `path` (shown beside the main window; closed, it is
    // deleted). The file is read on a worker thread behind a progress bar with "取消", so velt
    // keeps sampling and drawing; recordingWindowOpened() gives the window. Messages go to a
    // message box.
    void openRecordingWindow(const QString& path);
    bool isLoadingRecording() const { return m_loader != nullptr; }
    // "打开记录…": asks for a file, then openRecordingWindow().
    void openRecordingClicked();
    // What "打开记录…" asks with (tests answer it themselves); null: a file dialog.
    static void setRecordingChooser(std::function<QString(QWidget*)> chooser);
    bool isLookBack() const { return !m_recordingPath.isEmpty(); }
    QString recordingPath() const { return m_recordingPath; }

    // "T1 (0x20)" .. "T16 (0x2F)", "A1 (0x30)" .. "A8 (0x37)": the channel and its register, as
    // the main window's lists label their rows.
    static QString channelName(int channel);

    void setSpan(Span span);
    Span span() const { return m_span; }
    // Paused, the chart stays where it is; samples are still kept.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Back from a zoom (a drag over a chart) to the chosen span.
    void resetZoom();
    bool isZoomed() const { return m_zoomed; }
    void setChannelVisible(int channel, bool visible);
    bool isChannelVisible(int channel) const;
    // Both charts with their legends, as a PNG file.
    bool exportPng(const QString& path);

    // What the charts show since the last redraw.
    const monitor::TrendHistory& history() const { return m_record->history; }
    const std::vector<monitor::TrendSegment>& plotted(int channel) const;
    std::optional<double> warningLine() const;           // ℃, the common one
    std::optional<double> channelWarningLine(int temperature) const; // 0..15: the channel's own, ℃
    // The alarm periods shaded on the temperature or the analog chart (shown channels only,
    // cut to the shown time).
    const std::vector<monitor::AlarmPeriod>& shadedPeriods(bool temperatures) const;
    std::optional<double> upperLimitLine(int analog) const; // analog 0..7, mA or V (raw / 1000)
    std::optional<double> lowerLimitLine(int analog) const;
    qint64 shownFromMs() const { return m_fromMs; }
    qint64 shownToMs() const { return m_toMs; }
    int redrawCount() const { return m_redraws; }
    // How long samples are gathered before a redraw: about three pixels' worth of the span, at
    // least 2 s and at most 5 s.
    int redrawIntervalMs() const;
    // Redraws at once instead of at the next interval (tests, benchmarks).
    void redrawNow();

    // The value of `channel` as drawn nearest to `ms`; none in a gap or outside the line.
    std::optional<double> valueAt(int channel, qint64 ms) const;
    // The read-out under the charts: the pointer's time and the shown channels' values there.
    void showReadout(qint64 ms);
    void hideReadout();
    QString readoutText() const;
    std::optional<qint64> pointerTime() const { return m_pointerMs; }
    // Markers 1 and 2 (a click on a chart places the first free one, else moves the nearer).
    void setMarker(int which, std::optional<qint64> ms);
    void placeMarker(qint64 ms);
    std::optional<qint64> marker(int which) const { return which == 1 ? m_marker1 : which == 2 ? m_marker2 : std::nullopt; }
    QString markerText() const;
    // A chart's time at a point of its view's viewport; none outside the plot area.
    std::optional<qint64> timeAtViewportPoint(bool temperatures, QPoint point) const;
    QWidget* chartViewport(bool temperatures) const;

    // The line the PNG export puts above the charts: the module, the shown time from and to with
    // its date, and the span ("地址 7  2026-12-17 14:30:00 至 14:40:00（10 分钟）").
    QString exportTitle() const;
    static QString exportTitle(const QString& module, qint64 fromMs, qint64 toMs);

signals:
    // The chooser (or chooseModule) switched the window to another module.
    void moduleChosen(int address);
    // openRecordingWindow() has read its file and shown the window.
    void recordingWindowOpened(velt::windows::TrendWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void scheduleRedraw();
    void redraw();
    void query();
    // Puts what query() found on the charts: apply() both at once; applyStep() one chart per turn
    // of the event loop (temperatures, then analog values), so that no turn lays out and paints
    // both; finishApply() does at once what is left of that.
    void apply();
    void applyStep();
    void finishApply();
    void applyPane(bool temperatures);
    void userZoomed(qint64 fromMs, qint64 toMs);
    void updateGroupBox(bool temperatures);
    void exportClicked();
    std::optional<double> ownWarning(int temperature) const;
    void showMarkers();
    void updateOverlays();
    void showModule(uint8_t address);
    void updateTitle();
    void showRecording(const QString& path, LoadedRecording loaded);

    std::unique_ptr<monitor::TrendRecord> m_ownRecord;
    monitor::TrendRecord* m_record = nullptr;
    monitor::TrendRecord* m_baseRecord = nullptr; // the record given at construction, or the own one
    std::unique_ptr<monitor::TrendRecord> m_noRecord; // shown for a module the source has no record of
    std::vector<uint8_t> m_addresses;             // the module source's, in the chooser's order
    std::function<monitor::TrendRecord*(uint8_t)> m_recordOf;
    uint8_t m_module = 0;
    QLabel* m_moduleLabel = nullptr;
    QComboBox* m_moduleBox = nullptr;
    std::array<std::vector<monitor::TrendSegment>, monitor::kTrendChannels> m_plotted;
    std::array<bool, monitor::kTrendChannels> m_visible{};
    std::array<QCheckBox*, monitor::kTrendChannels> m_channelBoxes{};
    QCheckBox* m_tempGroupBox = nullptr;
    QCheckBox* m_analogGroupBox = nullptr;
    QComboBox* m_spanBox = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QPushButton* m_resetZoomButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_clearMarkersButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_readout = nullptr;
    QLabel* m_markers = nullptr;
    QLabel* m_warningKey = nullptr;
    QWidget* m_chartsArea = nullptr;
    trend::ChartPane* m_tempPane = nullptr;
    trend::ChartPane* m_analogPane = nullptr;
    QTimer* m_redrawTimer = nullptr;
    QTimer* m_applyTimer = nullptr;
    monitor::TrendHistory::Lines m_next;
    qint64 m_nextFromMs = 0;
    qint64 m_nextToMs = 0;

    Span m_span = Span::TenMinutes;
    bool m_paused = false;
    qint64 m_pausedAtMs = 0;
    bool m_zoomed = false;
    qint64 m_zoomFromMs = 0;
    qint64 m_zoomToMs = 0;
    qint64 m_fromMs = 0;
    qint64 m_toMs = 0;
    bool m_dirty = false;
    int m_panesPending = 0; // charts applyStep() still has to update: 2, 1 (analog values) or 0
    int m_redraws = 0;

    QString m_recordingPath;
    QString m_recordingSummary;
    QThread* m_loader = nullptr; // reading a recording for a window of its own
    std::shared_ptr<RecordingLoadControl> m_loadControl;
    std::optional<qint64> m_pointerMs;
    std::optional<qint64> m_marker1;
    std::optional<qint64> m_marker2;
    QPoint m_pressAt;
    bool m_pressed = false;
    bool m_placed = false; // beside the main window, the first time it opened
};

} // namespace velt::windows
