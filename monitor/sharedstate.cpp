/*
 * Clears the COMn port mappings and empties the listed devices list.
 */
#include "monitor/sharedstate.h"

#include "link/portcatalog.h"
#include "link/serialport.h"

namespace velt::monitor {

void resetSharedState()
{
    link::clearPortMappings();
    link::setListedDevices({});
}

} // namespace velt::monitor
