// One line of plain words for a frame on the line, as the traffic monitor lists it:
// "读 29..55 (27)", "写 99 = 0x00FF", "写 线圈 81 = Off", "应答 31..33: 31=0x0001 32=215 33=-12",
// "回显 写 99 = 0x00FF", "异常 04", "网关：目标模块无应答 (异常 0B)", "CRC 错误", "超时". Pure: looks only at the event (a received frame's verdict was
// given against its request when it was read). Qt Core only.
#pragma once
#include "link/frametap.h"

#include <QString>

namespace velt::monitor {

QString describeFrame(const link::FrameEvent& event);

// One register's value as an answer line shows it: the signed figure the module means ("-12"),
// but the status registers 29 and 30 as hex with the channels they flag ("0x0005 (T1 T3)",
// "0x0101 (A1 L)": L below the lower limit, H above the upper) and the relay register 31 as hex.
QString describeRegisterValue(int reg, uint16_t value);

// "01 03 00 1D 00 1B D5 C5"; empty for no bytes.
QString frameHex(const QByteArray& bytes);
// The same in lines of `perLine` bytes, each led by its offset: "0000  01 03 36 ...".
QString frameHexBlock(const QByteArray& bytes, int perLine = 16);

// The address a frame went to or came from: its first byte, or for a silence the address the
// request asked; -1 when neither is known.
int frameAddress(const link::FrameEvent& event);

} // namespace velt::monitor
