// What the windows of one velt share through globals: the COMn mappings and the devices the port
// lists show (a module's state is its sampler's, never global). One function puts it back to what
// it is when velt starts, so a fresh session (and every test fixture) begins from the same ground.
#pragma once

namespace velt::monitor {

// No COMn mapped, no device listed.
void resetSharedState();

} // namespace velt::monitor
