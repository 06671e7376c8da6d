#include "EngineScene/World/World.h"

#include <algorithm>
#include <atomic>

namespace quarn {

uint32_t detail::nextWorldStateIndex() {
    static std::atomic<uint32_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void* World::findStateSlot(uint32_t index) const {
    return index < states_.byIndex.size() ? states_.byIndex[index].object : nullptr;
}

void World::storeState(uint32_t index, void* object, void (*destroy)(void*)) {
    if (index >= states_.byIndex.size()) states_.byIndex.resize(size_t(index) + 1);
    states_.byIndex[index] = {object, destroy};
    states_.order.push_back(index);
}

void World::dropState(uint32_t index) {
    if (index >= states_.byIndex.size() || !states_.byIndex[index].object) return;
    // Emptied before the destructor runs, so that it finds no half-gone state.
    StateSlot slot = std::exchange(states_.byIndex[index], StateSlot{});
    std::erase(states_.order, index);
    slot.destroy(slot.object);
}

World::StateSlots::~StateSlots() {
    // Newest first; a destructor that makes another state only adds to the list.
    while (!order.empty()) {
        uint32_t index = order.back();
        order.pop_back();
        StateSlot slot = std::exchange(byIndex[index], StateSlot{});
        slot.destroy(slot.object);
    }
}

} // namespace quarn
