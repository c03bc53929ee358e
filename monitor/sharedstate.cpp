#include "monitor/sharedstate.h"

#include "link/portcatalog.h"
#include "link/registers.h"
#include "link/serialport.h"
#include "monitor/engine.h"

namespace velt::monitor {

void resetSharedState()
{
    link::resetModuleSettingsCache();
    g_stopRequested = 0;
    g_pendingOutputCommand = 0;
    g_zeroCalibrationPending = 0;
    link::clearPortMappings();
    link::setListedDevices({});
}

} // namespace velt::monitor
