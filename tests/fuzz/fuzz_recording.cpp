// Fuzzes the recording reader (monitor/recordingreader.cpp), which `velt --open` and "打开记录…"
// run on any file a person picks: whatever the bytes, it ends, keeps no line longer than its cap,
// and either reads to the end or names the line it stopped at. Beside crashes and undefined
// behaviour it traps when a result breaks what the trend window relies on: rows delivered in file
// order with line numbers that grow, a live row's valid channels and marks within their bits, a
// stop with a reason, and a count of rows that matches what was delivered. The alarm-file reader
// gets the same bytes.
#include "monitor/alarms.h"
#include "monitor/recordingreader.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

using namespace velt;
using namespace velt::monitor;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        qint64 delivered = 0;
        qint64 live = 0;
        int lastLine = 0;
        const RecordingReadResult r = readRecording(buffer, [&](const RecordingRow& row) {
            require(row.line > lastLine);
            lastLine = row.line;
            require(!(row.live && row.silent));
            require((row.valid >> (link::kTempChannels + link::kAnalogChannels)) == 0);
            if (!row.live)
                require(row.valid == 0 && row.temperatureHigh == 0 && row.analogAlarm == 0 && row.invalid == 0);
            require((row.invalid & ~uint16_t(row.valid & 0xFFFF)) == row.invalid); // invalid channels have no value
            ++delivered;
            live += row.live ? 1 : 0;
        });
        require(!r.cancelled);
        require(r.rows == delivered && r.liveRows == live);
        if (!r.complete)
            require(!r.error.isEmpty());
        if (r.errorLine > 0)
            require(!r.complete && r.errorLine > lastLine);
        if (r.complete && r.rows == 0)
            require(!r.error.isEmpty()); // a heading alone is told as such
    }
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        qint64 delivered = 0;
        const RecordingReadResult a = readAlarmFile(buffer, [&](const AlarmTransition& t) {
            require(t.kind != AlarmKind::None);
            require(t.channel.index >= 0 && t.channel.index < (t.channel.analog ? link::kAnalogChannels : link::kTempChannels));
            ++delivered;
        });
        require(a.rows == delivered);
        if (!a.complete)
            require(!a.error.isEmpty());
    }
    {
        // Counting lines never exceeds its cap, and leaves the device at its start.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const qint64 lines = countRecordingLines(buffer, 50);
        require(lines >= 0 && lines <= 50 && buffer.pos() == 0);
    }
    return 0;
}
