#include "EngineScene/World/EntityIDTable.h"

#include "EngineCore/SecureRandom.h"

#include <utility>

namespace quarn {

namespace {

uint64_t entityIDTableKey() {
    static const uint64_t key = secureRandom64();
    return key;
}

} // namespace

EntityIDTable::EntityIDTable() : key_(entityIDTableKey()) {}

void EntityIDTable::insert(const EntityID& id, Entity entity) {
    // At most half full, so probe runs stay short.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t k = home(id);; k = (k + 1) & mask_) {
        Slot& slot = slots_[k];
        if (slot.value == Entity::invalid) {
            slot = Slot{id, entity};
            ++count_;
            return;
        }
        if (slot.key == id) {
            slot.value = entity;
            return;
        }
    }
}

void EntityIDTable::erase(const EntityID& id) {
    if (count_ == 0) return;
    std::size_t hole = home(id);
    for (;; hole = (hole + 1) & mask_) {
        if (slots_[hole].value == Entity::invalid) return;
        if (slots_[hole].key == id) break;
    }
    // Later entries of the run move back into the hole unless their own
    // home lies between the hole and them, so no lookup meets a gap.
    for (std::size_t next = (hole + 1) & mask_;; next = (next + 1) & mask_) {
        Slot& candidate = slots_[next];
        if (candidate.value == Entity::invalid) break;
        const std::size_t want = home(candidate.key);
        const bool stays = hole <= next ? (hole < want && want <= next) : (hole < want || want <= next);
        if (stays) continue;
        slots_[hole] = candidate;
        hole = next;
    }
    slots_[hole] = Slot{};
    --count_;
}

void EntityIDTable::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (const Slot& slot : old)
        if (slot.value != Entity::invalid) insert(slot.key, slot.value);
}

} // namespace quarn
