// One line of plain words for a frame on the line, as the traffic monitor lists it:
// "读 29..55 (27)", "写 99 = 0x00FF", "写 线圈 81 = Off", "应答 29..31: 29=215 30=-12 31=0",
// "回显 写 99 = 0x00FF", "异常 04", "CRC 错误", "超时". Pure: looks only at the event (a received frame's verdict was
// given against its request when it was read). Qt Core only.
#pragma once
#include "link/frametap.h"

#include <QString>

namespace velt::monitor {

QString describeFrame(const link::FrameEvent& event);

// "01 03 00 1D 00 1B D5 C5"; empty for no bytes.
QString frameHex(const QByteArray& bytes);
// The same in lines of `perLine` bytes, each led by its offset: "0000  01 03 36 ...".
QString frameHexBlock(const QByteArray& bytes, int perLine = 16);

// The address a frame went to or came from: its first byte, or for a silence the address the
// request asked; -1 when neither is known.
int frameAddress(const link::FrameEvent& event);

} // namespace velt::monitor
