// What the trend chart keeps of a run: the 16 temperatures and 8 analog values of every live
// sample, in bounded memory however long the run lasts. Qt Core only.
//
// Two stores, both bounded:
// - the last kRecentCapacity samples at full resolution (an hour at the 300 ms tick), in a ring;
// - the whole run as min/max buckets, 10 s wide to start with. When the buckets fill up,
//   neighbours are merged in pairs and the width doubles, so the run's start is never lost, only
//   seen coarser (a day fits at 10 s, two days at 20 s, and so on).
// Both take their memory as they fill, not up front: a module that is never sampled (one of
// `--address 1-247` that does not answer) costs next to nothing.
// A channel without a value (a time-out, a rejected answer, an invalid temperature) is a gap,
// never a zero.
#pragma once
#include "link/blockstore.h"
#include "link/registers.h"
#include "monitor/alarms.h"
#include "monitor/sample.h"

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velt::monitor {

constexpr int kTrendChannels = link::kTempChannels + link::kAnalogChannels;

// Channels 0..15 are the temperatures T1..T16, 16..23 the analog values A1..A8.
constexpr bool isTemperatureChannel(int channel) { return channel >= 0 && channel < link::kTempChannels; }

struct TrendPoint {
    qint64 timeMs = 0;
    double value = 0;  // ℃ for a temperature (raw / 10), mA or V for an analog value (raw µA or mV / 1000)
    bool operator==(const TrendPoint&) const = default;
};

// A stretch of line without a gap.
using TrendSegment = std::vector<TrendPoint>;

class TrendHistory {
public:
    static constexpr std::size_t kRecentCapacity = 12000;
    static constexpr std::size_t kBucketCapacity = 8640;
    static constexpr qint64 kFirstBucketMs = 10000;
    // Two samples further apart than this have no line between them (sampling was stopped).
    static constexpr qint64 kBreakMs = 5000;

    explicit TrendHistory(std::size_t recentCapacity = kRecentCapacity, std::size_t bucketCapacity = kBucketCapacity,
                          qint64 firstBucketMs = kFirstBucketMs);

    // Takes a live sample's values. A tick that blanks the main window's values (a time-out, a
    // failed answer) becomes a gap in every channel. Other samples (limits, configuration, a
    // command's echo, an answer of the wrong length) carry no new values and are skipped.
    void add(const Sample& sample);
    // Raw register values, as the module sends them; channels whose bit is clear in `validMask`
    // are gaps. Times must not go backwards (an earlier time is taken as the last one).
    void add(qint64 timeMs, const std::array<int16_t, kTrendChannels>& raw, uint32_t validMask);
    void clear();

    bool isEmpty() const { return m_recentCount == 0; }
    qint64 firstTimeMs() const;  // of the whole run kept
    qint64 lastTimeMs() const;
    std::size_t recentCount() const { return m_recentCount; }
    std::size_t bucketCount() const { return m_buckets.size(); }
    qint64 bucketWidthMs() const { return m_bucketMs; }
    // Oldest time still held at full resolution.
    qint64 recentFirstTimeMs() const;

    // The line of `channel` between `fromMs` and `toMs`, at most about 2 × `columns` points: the
    // range is cut into `columns` equal columns and each column keeps its lowest and highest value,
    // so a spike never disappears. The point just outside each end is included, so that the line
    // reaches the edges. Full-resolution samples are used where they still exist, buckets before.
    std::vector<TrendSegment> query(int channel, qint64 fromMs, qint64 toMs, int columns) const;
    // The same for every channel whose bit is set in `channels`, in one pass over the samples.
    using Lines = std::array<std::vector<TrendSegment>, kTrendChannels>;
    Lines queryMany(uint32_t channels, qint64 fromMs, qint64 toMs, int columns) const;

    // Bytes both stores take once full: what the history never grows past.
    std::size_t memoryBytes() const;
    // Bytes they have taken so far.
    std::size_t bytesTaken() const;

    static double toDisplay(int channel, int16_t raw);

private:
    struct Recent {
        qint64 timeMs;
        uint32_t valid;
        std::array<int16_t, kTrendChannels> raw;
    };
    struct Bucket {
        qint64 key;      // start time / width
        uint32_t valid;  // channels with at least one value
        std::array<int16_t, kTrendChannels> min;
        std::array<int16_t, kTrendChannels> max;
    };

    const Recent& recentAt(std::size_t i) const; // 0 = oldest
    void addToBuckets(const Recent& entry);
    void halveBuckets();

    link::BlockStore<Recent> m_recent;
    std::size_t m_recentHead = 0; // index of the oldest entry
    std::size_t m_recentCount = 0;
    std::vector<Bucket> m_buckets;
    std::size_t m_bucketCapacity;
    qint64 m_bucketMs;
    qint64 m_firstBucketMs;
    qint64 m_firstTimeMs = 0;
};

// What the trend window shows of a run: the history, the module's limits as last read, the alarm
// periods and, once read, the channels' own warning temperatures. The main window keeps one from
// the first tick, so the trend window, made only when first opened, shows what came before.
struct TrendRecord {
    TrendHistory history;
    ModuleLimits limits;
    AlarmPeriods alarms;
    // Registers 66..81 in tenths of a degree, as the settings window last read them.
    std::optional<std::array<int16_t, link::kTempChannels>> channelWarnings;

    void add(const Sample& sample)
    {
        history.add(sample);
        limits = sample.limits;
    }
};

} // namespace velt::monitor
