/*
 * Keeps a run's trend in two bounded stores fed by add: a ring of full-resolution entries, and
 * min/max buckets that coarsen by merging pairs when full. add(Sample) turns a sample into raw
 * values and a validity mask. add(time, raw, mask) clamps the time, writes the ring and passes the
 * entry to addToBuckets, which may call halveBuckets first. queryMany reads back in time order,
 * buckets before the ring's oldest entry and ring entries after, folding each into screen columns
 * through Column. It cuts segments at long pauses and at missing values. Both stores rely on times
 * never going backwards.
 */
#include "monitor/history.h"

#include "monitor/sample.h"

#include <algorithm>
#include <cmath>

namespace velt::monitor {

namespace {

// Rounds toward minus infinity, where C++ division rounds toward zero. For floorDiv(-15, 10), q is
// -1, the remainder is nonzero and the signs differ, giving -2. A time just before zero therefore
// falls in the bucket or column before key 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// One column of the decimation: its lowest and highest raw value and when they occurred.
struct Column {
    bool any = false;
    qint64 lowMs = 0;
    qint64 highMs = 0;
    int16_t low = 0;
    int16_t high = 0;

    // The first call seeds both ends. Strict comparisons after that keep the earliest time of a
    // repeated low or high.
    void take(qint64 timeMs, int16_t lowValue, int16_t highValue)
    {
        if (!any || lowValue < low) {
            low = lowValue;
            lowMs = timeMs;
        }
        if (!any || highValue > high) {
            high = highValue;
            highMs = timeMs;
        }
        any = true;
    }
    // Emits the extremes in time order so the line never runs backwards. The same value at the
    // same time gives one point, anything else two. It then resets, so the next column starts
    // empty.
    void flushInto(TrendSegment& segment, int channel)
    {
        if (!any)
            return;
        const TrendPoint first{lowMs, TrendHistory::toDisplay(channel, low)};
        const TrendPoint second{highMs, TrendHistory::toDisplay(channel, high)};
        if (lowMs == highMs && low == high) {
            segment.push_back(first);
        } else if (highMs < lowMs) {
            segment.push_back(second);
            segment.push_back(first);
        } else {
            segment.push_back(first);
            segment.push_back(second);
        }
        any = false;
    }
};

} // namespace

// The bucket width is at least 1 ms because it divides every key, and a 0 would divide by zero.
// The bucket capacity is at least 2. m_firstBucketMs keeps the starting width for clear.
TrendHistory::TrendHistory(std::size_t recentCapacity, std::size_t bucketCapacity, qint64 firstBucketMs)
    : m_recent(recentCapacity),
      m_bucketCapacity(std::max<std::size_t>(bucketCapacity, 2)),
      m_bucketMs(std::max<qint64>(firstBucketMs, 1)),
      m_firstBucketMs(m_bucketMs)
{
}

double TrendHistory::toDisplay(int channel, int16_t raw)
{
    // A raw temperature of 215 gives 21.5, and a raw analog 1500 gives 1.5.
    return isTemperatureChannel(channel) ? raw / 10.0 : raw / 1000.0;
}

void TrendHistory::add(const Sample& sample)
{
    std::array<int16_t, kTrendChannels> raw{};
    // A time-out or blanking sample still becomes an entry, with every bit clear, so every
    // channel's line breaks there.
    if (sample.outcome == SampleOutcome::Timeout || sample.blanksValues) {
        add(sample.timeMs, raw, 0);
        return;
    }
    // An answer rejected without blanking the lists (the wrong block's length) brings no new
    // values but takes none away: the line goes on.
    if (sample.outcome != SampleOutcome::Decoded)
        return;
    if (sample.kind != SampleKind::Live || !sample.hasLive)
        return;
    uint32_t valid = 0;
    // An invalid temperature keeps its raw value but leaves its bit clear, so it is a gap; analog
    // values are always marked valid.
    for (int c = 0; c < link::kTempChannels; ++c) {
        const TemperatureReading& t = sample.temperatures[static_cast<std::size_t>(c)];
        raw[static_cast<std::size_t>(c)] = t.raw;
        if (!t.invalid)
            valid |= 1u << c;
    }
    for (int a = 0; a < link::kAnalogChannels; ++a) {
        raw[static_cast<std::size_t>(link::kTempChannels + a)] = sample.analog[static_cast<std::size_t>(a)].raw;
        valid |= 1u << (link::kTempChannels + a);
    }
    add(sample.timeMs, raw, valid);
}

void TrendHistory::add(qint64 timeMs, const std::array<int16_t, kTrendChannels>& raw, uint32_t validMask)
{
    // Clamping to the last time keeps ring and buckets sorted, which queryMany's binary search and
    // partition_point need. The first entry after construction or clear records the run's start.
    if (m_recentCount > 0)
        timeMs = std::max(timeMs, lastTimeMs());
    else if (m_buckets.empty())
        m_firstTimeMs = timeMs;
    const Recent entry{timeMs, validMask, raw};
    const std::size_t capacity = m_recent.capacity();
    // When the ring is full, the oldest slot at the head is overwritten and the head advances:
    // with capacity 3 and head 1, slot 1 is written and slot 2 becomes the oldest. Otherwise the
    // entry goes just past the newest.
    if (m_recentCount == capacity) {
        m_recent.write(m_recentHead) = entry;
        m_recentHead = (m_recentHead + 1) % capacity;
    } else {
        m_recent.write((m_recentHead + m_recentCount) % capacity) = entry;
        ++m_recentCount;
    }
    addToBuckets(entry);
}

void TrendHistory::addToBuckets(const Recent& entry)
{
    // With a 10,000 ms width, 25,000 ms gives key 2.
    qint64 key = floorDiv(entry.timeMs, m_bucketMs);
    // Only a key past the last bucket forces halving when full. The width then doubles, so the key
    // is recomputed: 25,000 at 20,000 gives 1, which may now land in the last bucket.
    if (!m_buckets.empty() && key > m_buckets.back().key && m_buckets.size() == m_bucketCapacity) {
        halveBuckets();
        key = floorDiv(entry.timeMs, m_bucketMs);
    }
    if (m_buckets.empty() || key > m_buckets.back().key) {
        // Grown by doubling, but never past the capacity (a vector's own growth would overshoot
        // it by up to half again).
        if (m_buckets.size() == m_buckets.capacity())
            m_buckets.reserve(std::min(m_bucketCapacity, std::max<std::size_t>(64, m_buckets.capacity() * 2)));
        // The new bucket's min and max both start at the entry's values; channels whose bit is
        // clear hold values that are never read.
        m_buckets.push_back(Bucket{key, entry.valid, entry.raw, entry.raw});
        return;
    }
    // Times never go backwards, so a key not past the last bucket's key is that bucket's own.
    Bucket& b = m_buckets.back();
    for (int c = 0; c < kTrendChannels; ++c) {
        const uint32_t bit = 1u << c;
        if (!(entry.valid & bit))
            continue;
        const auto i = static_cast<std::size_t>(c);
        // A channel's first value in this bucket seeds both min and max.
        if (!(b.valid & bit)) {
            b.min[i] = b.max[i] = entry.raw[i];
        } else {
            b.min[i] = std::min(b.min[i], entry.raw[i]);
            b.max[i] = std::max(b.max[i], entry.raw[i]);
        }
    }
    b.valid |= entry.valid;
}

void TrendHistory::halveBuckets()
{
    // Doubling the width halves every key, floored, so keys 2k and 2k+1 both become k. Keys 4, 5
    // and 7 become 2, 2 and 3, and three buckets become two.
    m_bucketMs *= 2;
    std::size_t out = 0;
    // Compacts in place: out never passes in, and b is a copy, so writing slot out or out - 1
    // never overwrites a bucket not yet read.
    for (std::size_t in = 0; in < m_buckets.size(); ++in) {
        Bucket b = m_buckets[in];
        b.key = floorDiv(b.key, 2);
        if (out > 0 && m_buckets[out - 1].key == b.key) {
            Bucket& into = m_buckets[out - 1];
            for (int c = 0; c < kTrendChannels; ++c) {
                const uint32_t bit = 1u << c;
                if (!(b.valid & bit))
                    continue;
                const auto i = static_cast<std::size_t>(c);
                // Merges as addToBuckets does, taking only the channels valid in b.
                if (!(into.valid & bit)) {
                    into.min[i] = b.min[i];
                    into.max[i] = b.max[i];
                } else {
                    into.min[i] = std::min(into.min[i], b.min[i]);
                    into.max[i] = std::max(into.max[i], b.max[i]);
                }
            }
            into.valid |= b.valid;
        } else {
            m_buckets[out++] = b;
        }
    }
    m_buckets.resize(out);
}

void TrendHistory::clear()
{
    m_recentHead = 0;
    m_recentCount = 0;
    m_buckets.clear();
    m_bucketMs = m_firstBucketMs;
    m_firstTimeMs = 0;
}

const TrendHistory::Recent& TrendHistory::recentAt(std::size_t i) const
{
    // Index 0 is the oldest entry; the sum wraps past the end of the block store.
    return m_recent[(m_recentHead + i) % m_recent.capacity()];
}

qint64 TrendHistory::firstTimeMs() const { return m_firstTimeMs; }

// Both time getters give 0 for an empty ring.
qint64 TrendHistory::lastTimeMs() const { return m_recentCount ? recentAt(m_recentCount - 1).timeMs : 0; }

qint64 TrendHistory::recentFirstTimeMs() const { return m_recentCount ? recentAt(0).timeMs : 0; }

std::size_t TrendHistory::memoryBytes() const
{
    // The ring's bound plus a full set of buckets, whatever has been reserved so far.
    return m_recent.boundBytes() + m_bucketCapacity * sizeof(Bucket);
}

std::size_t TrendHistory::bytesTaken() const { return m_recent.memoryBytes() + m_buckets.capacity() * sizeof(Bucket); }

std::vector<TrendSegment> TrendHistory::query(int channel, qint64 fromMs, qint64 toMs, int columns) const
{
    if (channel < 0 || channel >= kTrendChannels)
        return {};
    // An out-of-range channel gives no segments. Otherwise one bit is queried, and that channel's
    // segments are moved out of the result.
    return std::move(queryMany(1u << channel, fromMs, toMs, columns)[std::size_t(channel)]);
}

TrendHistory::Lines TrendHistory::queryMany(uint32_t channels, qint64 fromMs, qint64 toMs, int columns) const
{
    Lines lines;
    // Bits beyond the channels are dropped. An empty mask, an empty ring, an empty range or no
    // columns returns no segments.
    channels &= (1u << kTrendChannels) - 1;
    if (channels == 0 || m_recentCount == 0 || toMs <= fromMs || columns < 1)
        return lines;
    const qint64 rangeMs = toMs - fromMs;

    struct Line {
        TrendSegment current;
        Column column;
    };
    std::array<Line, kTrendChannels> open;
    std::array<int, kTrendChannels> wanted{};
    int wantedCount = 0;
    for (int c = 0; c < kTrendChannels; ++c)
        if (channels & (1u << c))
            wanted[std::size_t(wantedCount++)] = c;

    qint64 columnIndex = 0;
    bool havePrevious = false;
    qint64 previousMs = 0;
    qint64 previousSpanMs = 0;

    // Flushes the pending column, then closes the segment; a segment with no points is dropped.
    const auto endSegment = [&](int c) {
        Line& line = open[std::size_t(c)];
        line.column.flushInto(line.current, c);
        if (!line.current.empty())
            lines[std::size_t(c)].push_back(std::move(line.current));
        line.current.clear();
    };
    const auto endAll = [&] {
        for (int k = 0; k < wantedCount; ++k)
            endSegment(wanted[std::size_t(k)]);
    };
    // Entries arrive in time order; `spanMs` is how much time the entry stands for.
    const auto visit = [&](qint64 timeMs, qint64 spanMs, uint32_t valid, const std::array<int16_t, kTrendChannels>& low,
                           const std::array<int16_t, kTrendChannels>& high) {
        // Breaks when the gap exceeds kBreakMs plus the previous entry's span. With 10,000 ms
        // buckets, middles 10,000 apart stay joined because 10,000 is not over 15,000. Samples
        // span 0, so they break only past 5,000 ms.
        if (havePrevious && timeMs - previousMs > kBreakMs + previousSpanMs)
            endAll();
        havePrevious = true;
        previousMs = timeMs;
        previousSpanMs = spanMs;
        // Column of the entry; the neighbours outside the range get columns of their own.
        const qint64 index = floorDiv((timeMs - fromMs) * columns, rangeMs);
        const bool newColumn = index != columnIndex;
        columnIndex = index;
        for (int k = 0; k < wantedCount; ++k) {
            const int c = wanted[std::size_t(k)];
            Line& line = open[std::size_t(c)];
            // A channel without a value in this entry ends its segment, leaving a gap.
            if (!(valid & (1u << c))) {
                endSegment(c);
                continue;
            }
            // A new column first flushes the previous column's points into the segment.
            if (newColumn)
                line.column.flushInto(line.current, c);
            const auto i = std::size_t(c);
            line.column.take(timeMs, low[i], high[i]);
        }
    };

    // Buckets stand in for the time before the oldest full-resolution sample. A bucket is placed at
    // its middle; the one that straddles the oldest sample is left to the samples.
    const qint64 recentFirst = recentFirstTimeMs();
    // Buckets are read only when the ring no longer reaches back to the run's first time, and the
    // range starts before the ring's oldest entry.
    if (recentFirst > m_firstTimeMs && fromMs < recentFirst) {
        // end is the first bucket ending after the ring's oldest time. With width 10,000 and
        // recentFirst 25,000, keys 0 and 1 end at 10,000 and 20,000 and are read, while key 2 ends
        // at 30,000 and is left out.
        auto end = std::partition_point(m_buckets.begin(), m_buckets.end(),
                                        [&](const Bucket& b) { return (b.key + 1) * m_bucketMs <= recentFirst; });
        auto begin = std::partition_point(m_buckets.begin(), end,
                                          [&](const Bucket& b) { return (b.key + 1) * m_bucketMs <= fromMs; });
        if (begin != m_buckets.begin())
            --begin; // the neighbour before the range
        for (auto it = begin; it != end; ++it) {
            // Key 3 at width 10,000 is placed at 35,000.
            const qint64 mid = it->key * m_bucketMs + m_bucketMs / 2;
            visit(mid, m_bucketMs, it->valid, it->min, it->max);
            // A bucket past toMs is the trailing neighbour, and all ring entries come later, so
            // the query ends here.
            if (mid > toMs) {
                endAll();
                return lines;
            }
        }
    }
    // First sample at or after `fromMs`, less one for the neighbour.
    std::size_t lo = 0;
    std::size_t hi = m_recentCount;
    // A lower-bound search for the first entry at or after fromMs, using the ring's sorted times.
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (recentAt(mid).timeMs < fromMs)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo > 0)
        --lo;
    for (std::size_t i = lo; i < m_recentCount; ++i) {
        const Recent& r = recentAt(i);
        visit(r.timeMs, 0, r.valid, r.raw, r.raw);
        // The first sample past toMs is kept as the trailing neighbour, then the loop stops.
        if (r.timeMs > toMs)
            break;
    }
    endAll();
    return lines;
}

} // namespace velt::monitor
