// The state the windows and engines of one velt share through globals: the register mirrors,
// the engine's pending stop and commands, the COMn mappings and the devices the port lists
// show. One function puts all of it back to what it is when velt starts, so a fresh session
// (and every test fixture) begins from the same ground.
#pragma once

namespace velt::monitor {

// The mirrors as before any read (not the main window's defaults, which it stores when it
// opens), no stop or command pending, no COMn mapped, no device listed.
void resetSharedState();

} // namespace velt::monitor
