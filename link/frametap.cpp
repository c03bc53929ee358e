#include "frametap.h"

#include <vector>

namespace velt {

namespace {

struct Observer {
    int id;
    FrameObserver call;
};

std::vector<Observer>& observers()
{
    static std::vector<Observer> list;
    return list;
}

int g_nextObserverId = 1;

} // namespace

int addFrameObserver(FrameObserver observer)
{
    const int id = g_nextObserverId++;
    observers().push_back({id, std::move(observer)});
    return id;
}

void removeFrameObserver(int id)
{
    auto& list = observers();
    std::erase_if(list, [id](const Observer& o) { return o.id == id; });
}

bool frameObserversAttached() { return !observers().empty(); }

void notifyFrameObservers(const FrameEvent& event)
{
    // A copy: an observer may remove itself (or add another) while it is called.
    const std::vector<Observer> list = observers();
    for (const Observer& o : list)
        o.call(event);
}

double wireTimeMs(int bytes, int baud, bool parity)
{
    if (baud <= 0)
        return 0.0;
    const int bitsPerByte = parity ? 11 : 10;
    return 1000.0 * bytes * bitsPerByte / baud;
}

} // namespace velt
