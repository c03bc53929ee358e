/*
 * Turns one tapped frame into a single line of words for the traffic monitor, and also gives hex
 * dumps and the address a frame concerns. describeFrame splits on direction. A sent frame goes to
 * describeRequest, which reads only its bytes. A received one goes to describeAnswer, which first
 * honours the verdict already attached to the event; only for an accepted answer does it read the
 * bytes, passing read answers to describeValues and write echoes to describeWrite. Each byte read
 * sits behind a size check in its branch or its caller, so short or empty frames fall back to a
 * byte count or a bare label.
 */
#include "monitor/framedescribe.h"

#include "link/bytes.h"
#include "link/openerror.h"
#include "link/registers.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace velt::monitor {

namespace {

// Views the bytes as unsigned, so a byte above 0x7F reads as 128..255 rather than as a negative
// value.
const uint8_t* data(const QByteArray& bytes) { return reinterpret_cast<const uint8_t*>(bytes.constData()); }

// Masking to the low 8 or 16 bits makes a negative value print as its two's-complement digits:
// hex4(-12) gives "FFF4" and hex2(0x1AB) gives "AB". The result is zero-padded and upper-cased.
QString hex2(int value) { return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }
QString hex4(int value) { return QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper(); }

// Only these two coil values have names; any other value is shown raw, e.g. 0x1234 as "0x1234".
QString coilState(uint16_t value)
{
    if (value == 0xFF00)
        return QStringLiteral("On");
    if (value == 0x0000)
        return QStringLiteral("Off");
    return QStringLiteral("0x") + hex4(value);
}

// The part a write request and its echo share: "写 99 = 0x00FF" or "写 线圈 81 = Off".
QString describeWrite(const QByteArray& bytes)
{
    // Callers pass only frames of at least kFrameLength bytes, so the field at bytes 2..3 and the
    // value at 4..5 are present.
    const uint8_t* p = data(bytes);
    const uint16_t field = link::get16(p + 2);
    const uint16_t value = link::get16(p + 4);
    if (p[1] == link::kFnWriteSingleCoil)
        return QCoreApplication::translate("velt::describeFrame", "写 线圈 %1 = %2").arg(field).arg(coilState(value));
    return QCoreApplication::translate("velt::describeFrame", "写 %1 = 0x%2").arg(field).arg(hex4(value));
}

QString describeRequest(const QByteArray& bytes)
{
    // A request shorter than a whole frame is shown only by its length, before any field is read.
    if (bytes.size() < static_cast<qsizetype>(link::kFrameLength))
        return QCoreApplication::translate("velt::describeFrame", "请求 (%1 字节)").arg(bytes.size());
    const uint8_t* p = data(bytes);
    switch (p[1]) {
    case link::kFnReadHoldingRegisters: {
        const int start = link::get16(p + 2);
        const int quantity = link::get16(p + 4);
        // A zero quantity gets its own form because start + quantity - 1 would name a range ending
        // before it starts. Otherwise start 29 with quantity 27 gives "读 29..55 (27)".
        if (quantity == 0)
            return QCoreApplication::translate("velt::describeFrame", "读 %1 (0)").arg(start);
        return QCoreApplication::translate("velt::describeFrame", "读 %1..%2 (%3)").arg(start).arg(start + quantity - 1).arg(quantity);
    }
    case link::kFnWriteSingleRegister:
    case link::kFnWriteSingleCoil:
        return describeWrite(bytes);
    default:
        // Any other function code is shown as two hex digits.
        return QCoreApplication::translate("velt::describeFrame", "请求 功能码 0x%1").arg(hex2(p[1]));
    }
}

// The channels a status register flags: register 30 a bit per temperature channel above its
// warning value ("T1 T3"); register 29 a bit per analog channel in alarm (0..7), with the same
// channel's bit 8 higher when it is below its lower limit ("A1 L A5 H").
QString flaggedChannels(int reg, uint16_t value)
{
    // Channels are numbered from 1. A status with no bit set yields an empty string, which
    // describeRegisterValue then leaves out.
    QStringList named;
    if (reg == link::reg::TempAlarmStatus) {
        for (int c = 0; c < link::kTempChannels; ++c)
            if (value & (1u << c))
                named << QStringLiteral("T%1").arg(c + 1);
    } else {
        for (int a = 0; a < link::kAnalogChannels; ++a)
            if (value & (1u << a))
                named << QStringLiteral("A%1 %2").arg(a + 1).arg(value & (1u << (a + 8)) ? QLatin1Char('L') : QLatin1Char('H'));
    }
    return named.join(QLatin1Char(' '));
}

} // namespace

QString describeRegisterValue(int reg, uint16_t value)
{
    // The status and relay registers are bit masks: as hex, with the channels they flag.
    if (reg == link::reg::TempAlarmStatus || reg == link::reg::AnalogAlarmStatus) {
        // A mask that flags no channel shows the hex alone, e.g. "0x0000". Otherwise the names
        // follow in brackets, e.g. "0x0005 (T1 T3)".
        const QString channels = flaggedChannels(reg, value);
        return QStringLiteral("0x") + hex4(value) + (channels.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(channels));
    }
    if (reg == link::reg::RelayStatus)
        return QStringLiteral("0x") + hex4(value);
    // Every other register is read as a signed 16-bit figure: 0xFFF4 gives "-12", and 215 stays
    // "215".
    return QString::number(int16_t(value));
}

namespace {

// "应答 29..31: 29=0x0000 30=0x0005 (T1 T3) 31=0x0000 32=215": each register the answer carries
// with its value, the module's signed 16-bit figure or a status register's bits; without the
// request's first register, the values alone as signed figures.
QString describeValues(const link::FrameEvent& event)
{
    const QByteArray& bytes = event.bytes;
    const uint8_t* p = data(bytes);
    // The register count is the byte count p[2], capped at what the frame holds after its three
    // leading and two trailing bytes, then halved. A count of 6 in an 11-byte frame gives 3; in a
    // 9-byte frame it gives 2. This keeps the get16 reads below inside the buffer, and a frame too
    // short for any register gives 0.
    const int count = std::max(0, std::min<int>(p[2], int(bytes.size()) - 5) / 2);
    // With no whole register to show, only the byte count is given.
    if (count == 0)
        return QCoreApplication::translate("velt::describeFrame", "应答 %1 字节").arg(p[2]);
    QString values;
    values.reserve(count * 9);
    for (int k = 0; k < count; ++k) {
        if (k > 0)
            values += QLatin1Char(' ');
        const uint16_t value = link::get16(p + 3 + 2 * k);
        // A negative requestStart means the request's first register is unknown, so values stand
        // unlabelled and signed. With it known, each is "register=value" through
        // describeRegisterValue, so the status registers show their flags.
        if (event.requestStart >= 0)
            values += QString::number(event.requestStart + k) + QLatin1Char('=') + describeRegisterValue(event.requestStart + k, value);
        else
            values += QString::number(int16_t(value));
    }
    if (event.requestStart < 0)
        return QCoreApplication::translate("velt::describeFrame", "应答 %1 字节: %2").arg(p[2]).arg(values);
    // The last register is start + count - 1, e.g. start 31 with 3 values gives "31..33".
    return QCoreApplication::translate("velt::describeFrame", "应答 %1..%2: %3")
        .arg(event.requestStart)
        .arg(event.requestStart + count - 1)
        .arg(values);
}

QString describeAnswer(const link::FrameEvent& event)
{
    const QByteArray& bytes = event.bytes;
    const uint8_t* p = data(bytes);
    // The verdict was given when the frame was read. Each rejected case is named, adding the
    // offending byte only when the frame is long enough to hold it.
    switch (event.verdict) {
    case link::AnswerStatus::Timeout:
        return QCoreApplication::translate("velt::describeFrame", "超时");
    case link::AnswerStatus::WrongAddress:
        return bytes.isEmpty() ? QCoreApplication::translate("velt::describeFrame", "地址错误") : QCoreApplication::translate("velt::describeFrame", "地址错误 (%1)").arg(p[0]);
    case link::AnswerStatus::WrongFunction:
        return bytes.size() < 2 ? QCoreApplication::translate("velt::describeFrame", "功能码错误") : QCoreApplication::translate("velt::describeFrame", "功能码错误 (0x%1)").arg(hex2(p[1]));
    case link::AnswerStatus::Exception: {
        // The exception code comes from the event first, then from the third byte; with neither it
        // is -1 and only the bare label is shown.
        const int code = event.exceptionCode >= 0 ? event.exceptionCode : (bytes.size() >= 3 ? p[2] : -1);
        if (code < 0)
            return QCoreApplication::translate("velt::describeFrame", "异常");
        // A gateway's own exception is not the module's: say what the gateway could not do.
        if (const QString gateway = link::gatewayExceptionMessage(code); !gateway.isEmpty())
            return QCoreApplication::translate("velt::describeFrame", "%1 (异常 %2)").arg(gateway, hex2(code));
        return QCoreApplication::translate("velt::describeFrame", "异常 %1").arg(hex2(code));
    }
    case link::AnswerStatus::TooShort:
        return QCoreApplication::translate("velt::describeFrame", "不完整 (%1 字节)").arg(bytes.size());
    case link::AnswerStatus::ByteCountTooLarge:
        return bytes.size() < 3 ? QCoreApplication::translate("velt::describeFrame", "字节数过大") : QCoreApplication::translate("velt::describeFrame", "字节数过大 (%1)").arg(p[2]);
    case link::AnswerStatus::BadCrc:
        return QCoreApplication::translate("velt::describeFrame", "CRC 错误");
    case link::AnswerStatus::ByteCountMismatch:
        return bytes.size() < 3 ? QCoreApplication::translate("velt::describeFrame", "字节数不符") : QCoreApplication::translate("velt::describeFrame", "字节数不符 (%1)").arg(p[2]);
    case link::AnswerStatus::EchoMismatch:
        // A mismatched echo shows the write it echoed when the frame is whole.
        return bytes.size() < static_cast<qsizetype>(link::kFrameLength) ? QCoreApplication::translate("velt::describeFrame", "回显不符")
                                                                     : QCoreApplication::translate("velt::describeFrame", "回显不符 ") + describeWrite(bytes);
    case link::AnswerStatus::Ok:
        break;
    }
    // An accepted answer with no bytes is still shown as a time-out.
    if (bytes.isEmpty())
        return QCoreApplication::translate("velt::describeFrame", "超时");
    // Three bytes are the minimum because describeValues reads the byte count at p[2].
    if (bytes.size() >= 3 && p[1] == link::kFnReadHoldingRegisters)
        return describeValues(event);
    if (bytes.size() >= static_cast<qsizetype>(link::kFrameLength)
        && (p[1] == link::kFnWriteSingleRegister || p[1] == link::kFnWriteSingleCoil))
        return QCoreApplication::translate("velt::describeFrame", "回显 ") + describeWrite(bytes);
    // Any other accepted answer is shown by its length only.
    return QCoreApplication::translate("velt::describeFrame", "应答 (%1 字节)").arg(bytes.size());
}

} // namespace

QString describeFrame(const link::FrameEvent& event)
{
    // Only Sent counts as a request; every other direction is described as an answer.
    if (event.direction == link::FrameDirection::Sent)
        return describeRequest(event.bytes);
    return describeAnswer(event);
}

QString frameHex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

QString frameHexBlock(const QByteArray& bytes, int perLine)
{
    // A perLine below 1 is taken as 1, so the loop always advances.
    perLine = std::max(1, perLine);
    QStringList lines;
    // Each line is led by its offset in four hex digits: 20 bytes at 16 per line give "0000  ..."
    // and "0010  ...". Empty input gives an empty string.
    for (qsizetype at = 0; at < bytes.size(); at += perLine)
        lines << QStringLiteral("%1  %2").arg(at, 4, 16, QLatin1Char('0')).arg(frameHex(bytes.mid(at, perLine)));
    return lines.join(QLatin1Char('\n'));
}

int frameAddress(const link::FrameEvent& event)
{
    // The first byte is read unsigned, so address 200 gives 200 and not -56.
    if (!event.bytes.isEmpty())
        return uint8_t(event.bytes[0]);
    // With no bytes, only a received event, a silence, falls back to the address the request
    // asked; a sent event with no bytes gives -1.
    return event.direction == link::FrameDirection::Received ? event.requestAddress : -1;
}

} // namespace velt::monitor
