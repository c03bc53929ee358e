// Asking the serial driver to pass received bytes on at once. Implemented per system
// (portlatency_linux.cpp); see the README's "Porting".
#pragma once
#include <QtGlobal>

namespace velt::link::platform {

// USB-serial chips hold received bytes up to their latency timer (16 ms by default); low-latency
// mode asks the driver to pass them on at once. Drivers that do not know it (a pseudo-terminal)
// just refuse, which is fine. `handle` is QSerialPort::handle(). Returns what to hand
// restoreLatency at close, or -1 when nothing changed.
int requestLowLatency(qintptr handle);
void restoreLatency(qintptr handle, int saved);

} // namespace velt::link::platform
