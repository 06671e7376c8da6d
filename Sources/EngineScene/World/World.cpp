/*
 * Manages entity slots and component stores, and queues structural changes while a query iterates.
 * Spawning takes freed slots before new ones, and despawning raises a slot's generation so that
 * older handles no longer match. Stores are made on demand, found through `storeByType_` and owned
 * by `storeOrder_`. Changes queued by `add`, `remove` and `despawn` call the same method again
 * when the outermost `endIteration` runs them, so they are judged by the world as it is then.
 */
#include "EngineScene/World/World.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>
#include <atomic>

namespace quarn {

namespace {

// Atomic, so worlds made on different threads still get different numbers; the first is 1.
uint64_t nextInstanceNumber() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

} // namespace

World::World() : instanceNumber_(nextInstanceNumber()), entityIDGenerator_([] { return EntityID::random(); }) {
    // Each stage starts with an empty list rather than a null pointer.
    for (auto& list : systems_) list = std::make_shared<const std::vector<SystemEntry>>();
}

World::~World() = default;

Entity World::spawnEntity() {
    uint32_t index;
    if (!freeSlots_.empty()) {
        // The generation was already raised when the slot was freed, so handles to its former
        // entity stay stale.
        index = freeSlots_.back();
        freeSlots_.pop_back();
        alive_[index] = true;
    } else {
        // Index 4294967295 would be the null handle's.
        if (generations_.size() >= size_t(UINT32_MAX)) engineFatal("The world has run out of entity slots");
        index = uint32_t(generations_.size());
        generations_.push_back(0);
        alive_.push_back(true);
        // In slot order a new slot is already the last root.
        if (rootsBySlot_) {
            ++entityCount_;
            return Entity(index, 0);
        }
        // `rootPos_` needs its entry for the new slot before `appendRoot` gives the entity a
        // place.
        rootPos_.push_back(noRoot);
    }
    ++entityCount_;
    Entity e(index, generations_[index]);
    appendRoot(e);
    return e;
}

Entity World::spawn() {
    Entity e = spawnEntity();
    if (assignsEntityIDs_) ensureID(e);
    return e;
}

void World::despawn(Entity entity) {
    if (!isAlive(entity)) return;
    if (iterationDepth_ > 0) {
        // The replay checks the handle again, so an entity requested twice, or already gone with
        // its parent, is destroyed once.
        deferred_.push_back([this, entity] { despawn(entity); });
        return;
    }
    ++hierarchyVersion_;
    // Only the top entity is unlinked from its surroundings; the child lists below it are dropped
    // whole in the loop.
    if (std::optional<Entity> p = parentOf(entity.index)) {
        std::erase(childListForWriting(p->index), entity);
    } else {
        removeRoot(entity);
    }
    // A parent in slot 0 with children in slots 1 and 2 frees 0, 2, 1, so the next three spawns
    // take 1, 2 and 0.
    std::vector<Entity> stack{entity};
    while (!stack.empty()) {
        Entity e = stack.back();
        stack.pop_back();
        if (e.index < childLists_.size())
            if (std::unique_ptr<std::vector<Entity>>& kids = childLists_[e.index]) {
                stack.insert(stack.end(), kids->begin(), kids->end());
                kids.reset();
            }
        // The stores are asked while the handle is still current; its generation goes up further
        // down.
        for (const auto& s : storeOrder_) s->remove(e);
        if (e.index < parents_.size()) parents_[e.index] = Entity::invalid;
        if (e.index < entityIDs_.size())
            if (std::optional<EntityID>& id = entityIDs_[e.index]) {
                // The lookup entry goes first, as its key is read from the slot's identifier.
                idLookup_.erase(*id);
                id.reset();
            }
        alive_[e.index] = false;
        ++generations_[e.index]; // wraps from 4294967295 to 0
        freeSlots_.push_back(e.index);
        --entityCount_;
    }
}

std::vector<Entity> World::entities() const {
    std::vector<Entity> out;
    out.reserve(size_t(entityCount_));
    for (uint32_t i = 0; i < alive_.size(); ++i)
        if (alive_[i]) out.emplace_back(i, generations_[i]);
    return out;
}

void World::add(const AnyComponent& value, Entity entity) {
    if (!isAlive(entity)) return;
    AnyComponentStore& s = store(value.type());
    if (void* present = s.find(entity)) {
        // An existing value is overwritten even during a query. If a mutating walk is visiting it,
        // the new value goes aside instead, so the body's own value is not disturbed.
        if (!assignAside(present, value.data())) s.assign(present, value.data());
    } else if (iterationDepth_ <= 0) {
        s.insertCopy(value.data(), entity);
    } else {
        // Of two queued adds of one type to an entity, the first inserts and the second
        // overwrites, so the later request wins.
        deferred_.push_back([this, value, entity] { add(value, entity); });
    }
}

void World::remove(const ComponentType& type, Entity entity) {
    AnyComponentStore* s = existingStore(type);
    if (!s || !s->contains(entity)) return;
    if (iterationDepth_ <= 0)
        s->remove(entity);
    else
        deferred_.push_back([this, &type, entity] { remove(type, entity); });
}

AnyComponentStore& World::store(const ComponentType& type) {
    if (AnyComponentStore* s = existingStore(type)) return *s;
    return createStore(type);
}

AnyComponentStore& World::createStore(const ComponentType& type) {
    std::unique_ptr<AnyComponentStore> made = type.makeStore();
    AnyComponentStore& s = *made;
    // The store is handed the addresses of world members; they hold for the world's life because a
    // world cannot be copied.
    s.bindGenerations(&generations_);
    s.bindChangeClock(&changeTick_);
    // Type index 5 with three entries grows the array to six; the gaps are null, which means no
    // store.
    if (type.typeIndex >= storeByType_.size()) storeByType_.resize(size_t(type.typeIndex) + 1, nullptr);
    storeByType_[type.typeIndex] = &s;
    storeOrder_.push_back(std::move(made));
    ComponentRegistry::registerImplicitly(type);
    return s;
}

std::vector<AnyComponent> World::components(Entity entity) const {
    std::vector<AnyComponent> out;
    if (!isAlive(entity)) return out;
    for (const auto& s : storeOrder_)
        if (std::optional<AnyComponent> c = s->component(entity)) out.push_back(std::move(*c));
    return out;
}

std::vector<const ComponentType*> World::componentTypes(Entity entity) const {
    std::vector<const ComponentType*> out;
    if (!isAlive(entity)) return out;
    for (const auto& s : storeOrder_)
        if (s->contains(entity)) out.push_back(&s->componentType());
    return out;
}

std::vector<const ComponentType*> World::registeredComponentTypes() const {
    std::vector<const ComponentType*> out;
    for (const auto& s : storeOrder_) out.push_back(&s->componentType());
    return out;
}

SpawnedEntities World::spawnEntities(int64_t count) {
    if (count <= 0) return SpawnedEntities();
    // With 2 free slots among 10 and a count of 5, two slots are reused and the new ones are 10,
    // 11 and 12.
    std::vector<Entity> reused(std::min(size_t(count), freeSlots_.size()));
    for (Entity& e : reused) e = spawnEntity();
    // The rest are new slots in a row: each array grows once.
    size_t fresh = size_t(count) - reused.size();
    size_t first = generations_.size();
    if (fresh > 0) {
        // Subtracting from the limit instead of adding to `first` keeps a huge count from
        // overflowing the check.
        if (fresh >= size_t(UINT32_MAX) - first) engineFatal("The world has run out of entity slots");
        // A position equal to `noRoot` would read as not being a root.
        if (rootList_.size() + fresh >= size_t(noRoot)) engineFatal("The world's root list is full");
        // Past the capacity the new generations are the fresh block's zeros,
        // unwritten: a big spawn leaves those pages untouched.
        const bool withinCapacity = first + fresh <= generations_.capacity();
        generations_.resize(first + fresh);
        if (withinCapacity) std::fill(generations_.begin() + ptrdiff_t(first), generations_.end(), 0u);
        alive_.resize(first + fresh, true);
        // While roots follow slot order, the new slots are the last roots without any entry.
        if (!rootsBySlot_) {
            // Each array written once: room made, then appended to.
            size_t at = rootList_.size();
            rootPos_.reserve(first + fresh);
            rootList_.reserve(at + fresh);
            for (size_t i = 0; i < fresh; ++i) {
                // The two arrays mirror each other: with 4 list entries and first slot 10, slot 10
                // gets position 4 and entry 4 names slot 10.
                rootPos_.push_back(uint32_t(at + i));
                rootList_.push_back(uint32_t(first + i));
            }
        }
        // The reused entities were already counted by `spawnEntity`.
        entityCount_ += int64_t(fresh);
    }
    SpawnedEntities out(std::move(reused), uint32_t(first), fresh);
    if (assignsEntityIDs_)
        for (Entity e : out) ensureID(e);
    return out;
}

void World::setParentOf(uint32_t slot, std::optional<Entity> parent) {
    ++hierarchyVersion_;
    if (slot >= parents_.size()) {
        // A slot beyond the array already counts as having no parent, so clearing one allocates
        // nothing.
        if (!parent) return;
        parents_.resize(generations_.size(), Entity::invalid);
    }
    parents_[slot] = parent.value_or(Entity::invalid);
}

const std::optional<EntityID>& World::idOf(uint32_t slot) const {
    // Static, so that the returned reference outlives the call.
    static const std::optional<EntityID> none;
    return slot < entityIDs_.size() ? entityIDs_[slot] : none;
}

std::optional<EntityID>& World::idForWriting(uint32_t slot) {
    // Raised on each call, whether or not the caller then changes the identifier.
    ++identifierVersion_;
    if (slot >= entityIDs_.size()) entityIDs_.resize(generations_.size());
    return entityIDs_[slot];
}

// Dense orders 3, 5, 8 and 3, 5, 9, 8 give 2. The result is remembered per ordered pair of store
// identities and trusted only while both shape counts match.
size_t World::alignedPrefix(const AnyComponentStore& a, const AnyComponentStore& b) {
    auto known = std::find_if(alignedPrefixes_.begin(), alignedPrefixes_.end(), [&](const AlignedPrefix& p) {
        return p.a == a.identity() && p.b == b.identity();
    });
    if (known != alignedPrefixes_.end() && known->shapeA == a.shapeCount() && known->shapeB == b.shapeCount())
        return known->length;
    const EntityList x = a.entities(), y = b.entities();
    size_t length;
    if (x.slotGenerations() && x.slotGenerations() == y.slotGenerations()) {
        // Both read one world's generations: equal slots are equal handles.
        const std::vector<uint32_t>&sx = x.slots(), &sy = y.slots();
        length = size_t(std::mismatch(sx.begin(), sx.end(), sy.begin(), sy.end()).first - sx.begin());
    } else {
        length = size_t(std::mismatch(x.begin(), x.end(), y.begin(), y.end()).first - x.begin());
    }
    AlignedPrefix fresh{a.identity(), b.identity(), a.shapeCount(), b.shapeCount(), length};
    if (known != alignedPrefixes_.end()) {
        *known = fresh;
    } else {
        // A handful of pairs is the usual: the oldest gives way beyond that.
        if (alignedPrefixes_.size() >= 32) alignedPrefixes_.erase(alignedPrefixes_.begin());
        alignedPrefixes_.push_back(fresh);
    }
    return length;
}

void World::beginIteration() {
    if (iterationDepth_ == INT64_MAX) engineFatal("Too many nested world iterations");
    ++iterationDepth_;
}

void World::endIteration() {
    --iterationDepth_;
    if (iterationDepth_ != 0 || deferred_.empty()) return;
    // The queue is moved out before it runs, so a change that opens a walk and queues more cannot
    // disturb this loop. The depth is 0 here, so replayed changes apply directly.
    std::vector<std::function<void()>> changes = std::move(deferred_);
    deferred_.clear();
    for (auto& change : changes) change();
}

size_t World::smallest(std::initializer_list<std::span<const Entity>> lists) {
    if (lists.size() == 0) engineFatal("World::smallest needs at least one list");
    size_t best = 0, i = 0;
    size_t bestSize = SIZE_MAX;
    for (const auto& list : lists) {
        // Strictly less, so a tie keeps the earlier list: sizes 4, 2, 2 answer 1.
        if (list.size() < bestSize) {
            best = i;
            bestSize = list.size();
        }
        ++i;
    }
    return best;
}

} // namespace quarn
