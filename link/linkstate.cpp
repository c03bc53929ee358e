/*
 * One process-wide relay forwards each watched backend's linkStateChanged to its own changed
 * signal.
 */
#include "link/linkstate.h"

#include "link/port.h"

namespace velt::link {

LinkState& LinkState::instance()
{
    static LinkState relay;
    return relay;
}

void LinkState::watch(PortBackend& backend)
{
    connect(&backend, &PortBackend::linkStateChanged, this, &LinkState::changed, Qt::UniqueConnection);
}

} // namespace velt::link
