// One line of plain words for a frame on the line, as the traffic monitor lists it:
// "读 29..55 (27)", "写 99 = 0x00FF", "写 线圈 81 = Off", "应答 54 字节", "回显 写 99 = 0x00FF",
// "异常 04", "CRC 错误", "超时". Pure: looks only at the event (a received frame's verdict was
// given against its request when it was read). Qt Core only.
#pragma once
#include "frametap.h"

#include <QString>

namespace velt {

QString describeFrame(const FrameEvent& event);

// "01 03 00 1D 00 1B D5 C5"; empty for no bytes.
QString frameHex(const QByteArray& bytes);

} // namespace velt
