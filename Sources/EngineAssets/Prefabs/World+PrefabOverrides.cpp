#include "EngineAssets/Prefabs/World+PrefabOverrides.h"

#include "EngineAssets/Prefabs/PrefabSpace.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quarn {

namespace {

// A decimal integer: an optional sign, then digits only, within int64.
std::optional<int64_t> decimalSegment(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range holds the minimum.
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

bool sameKey(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (utf8::isASCII(a) && utf8::isASCII(b)) return false;
    return utf8::nfc(a) == utf8::nfc(b);
}

std::optional<std::size_t> indexWithin(std::string_view segment, const JSONArray& array) {
    std::optional<int64_t> index = elementIndex(segment, array);
    if (!index || *index < 0 || uint64_t(*index) >= array.size()) return std::nullopt;
    return std::size_t(*index);
}

int applicationRank(PrefabOverride::Kind kind) {
    switch (kind) {
    case PrefabOverride::Kind::addedEntity: return 1;
    case PrefabOverride::Kind::removedElement: return 2;
    default: return 0;
    }
}

// A hash of a key read eight bytes at a time: local IDs are long and
// share prefixes, and a byte-wise hash spends most of a look-up on them.
uint64_t keyHash(std::string_view key) {
    auto mix = [](uint64_t h) {
        h ^= h >> 32;
        h *= 0xd6e8feb86659fd93ULL;
        h ^= h >> 32;
        return h;
    };
    uint64_t h = 0x9e3779b97f4a7c15ULL ^ key.size();
    const char* at = key.data();
    std::size_t left = key.size();
    for (; left >= 8; at += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        h = mix(h ^ word) + 0x9e3779b97f4a7c15ULL;
    }
    if (left > 0) {
        uint64_t word = 0;
        std::memcpy(&word, at, left);
        h = mix(h ^ word);
    }
    return mix(h);
}

// The entities by local ID for many look-ups: an open-addressed table over
// a flat copy of the keys, so that a look-up hashes once and reads two
// arrays instead of a chain of tree nodes and their keys (local IDs often
// share long prefixes, which makes ordered comparisons slow). Few look-ups
// use the map itself.
class EntityIndex {
public:
    EntityIndex(const std::map<std::string, Entity>& entities, std::size_t lookups) : entities_(&entities) {
        if (lookups < 64 || lookups * 16 < entities.size()) return;
        std::size_t capacity = 16;
        while (capacity < entities.size() * 2) capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        // One walk over the map, whose nodes are far apart in memory.
        for (const auto& [key, entity] : entities) {
            if (keys_.size() + key.size() > std::numeric_limits<uint32_t>::max()) {
                slots_.clear();
                keys_.clear();
                return;
            }
            const uint64_t hash = keyHash(key);
            std::size_t at = hash & mask_;
            while (slots_[at].used) at = (at + 1) & mask_;
            slots_[at] = {hash, uint32_t(keys_.size()), uint32_t(key.size()), true, entity};
            keys_ += key;
        }
    }

    // The entity of each override, looked up together so that the memory
    // reads of one look-up overlap those of the next.
    std::vector<std::optional<Entity>> findAll(std::span<const PrefabOverride> overrides) const {
        std::vector<std::optional<Entity>> found(overrides.size());
        if (slots_.empty()) {
            for (std::size_t i = 0; i < overrides.size(); ++i)
                if (auto it = entities_->find(overrides[i].entity); it != entities_->end()) found[i] = it->second;
            return found;
        }
        std::vector<uint64_t> hashes(overrides.size());
        for (std::size_t i = 0; i < overrides.size(); ++i) {
            hashes[i] = keyHash(overrides[i].entity);
            __builtin_prefetch(&slots_[hashes[i] & mask_]);
        }
        for (std::size_t i = 0; i < overrides.size(); ++i) {
            const std::string& key = overrides[i].entity;
            for (std::size_t at = hashes[i] & mask_; slots_[at].used; at = (at + 1) & mask_) {
                const Slot& slot = slots_[at];
                if (slot.hash == hashes[i] && std::string_view(keys_.data() + slot.offset, slot.length) == key) {
                    found[i] = slot.entity;
                    break;
                }
            }
        }
        return found;
    }

private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
        bool used = false;
        Entity entity;
    };

    const std::map<std::string, Entity>* entities_;
    std::string keys_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// What the overrides of one list share: the path's segments, kept for the
// capacity of the vector and its strings, and the last component type found
// by name (types are never replaced under a name, only added).
class ApplyScratch {
public:
    std::span<const std::string> segments(std::string_view path) {
        // The same segments as PrefabOverride::pathSegments.
        std::size_t count = 0;
        if (!path.empty()) {
            std::size_t start = 0;
            while (true) {
                std::size_t dot = path.find('.', start);
                std::string_view segment = path.substr(start, dot == std::string_view::npos ? std::string_view::npos
                                                                                             : dot - start);
                if (count == segments_.size()) segments_.emplace_back(segment);
                else segments_[count].assign(segment);
                ++count;
                if (dot == std::string_view::npos) break;
                start = dot + 1;
            }
        }
        return std::span<const std::string>(segments_.data(), count);
    }

    const ComponentType* type(const std::string& name) {
        if (type_ && name == typeName_) return type_;
        const ComponentType* found = ComponentRegistry::type(name);
        if (found) {
            type_ = found;
            typeName_ = name;
        }
        return found;
    }

private:
    std::vector<std::string> segments_;
    std::string typeName_;
    const ComponentType* type_ = nullptr;
};

// One override; true when it took effect. Nothing changes otherwise.
bool applyOne(World& world, const PrefabOverride& o, const PrefabSpace& space, std::optional<Entity> found,
              ApplyScratch& scratch) {
    using Kind = PrefabOverride::Kind;
    if (!found || !world.isAlive(*found)) return false;
    Entity entity = *found;
    try {
        switch (o.kind) {
        case Kind::addedComponent: {
            const ComponentType* type = o.component ? ComponentRegistry::type(*o.component) : nullptr;
            if (!type || !o.value) return false;
            world.add(World::decodeComponent(*type, space.denormalized(*o.value)), entity);
            return true;
        }
        case Kind::removedComponent: {
            const ComponentType* type = o.component ? ComponentRegistry::type(*o.component) : nullptr;
            if (!type || !world.component(*o.component, entity)) return false;
            world.remove(*type, entity);
            return true;
        }
        case Kind::removedEntity: world.despawn(entity); return true;
        case Kind::addedEntity: {
            std::optional<EntityID> id = o.path ? EntityID::parse(*o.path) : std::nullopt;
            if (!id) return false;
            if (world.entity(*id)) return true;
            if (!o.value) return false;
            std::optional<std::string> text = JSONWriter::write(space.denormalized(*o.value), {});
            if (!text) return false;
            std::vector<Entity> loaded = world.load(*text, entity, EntityIDPolicy::keepUnique());
            if (loaded.empty()) return false;
            if (o.index) world.setParent(loaded.front(), entity, *o.index, false);
            return true;
        }
        case Kind::field:
        case Kind::removedElement: {
            if (!o.component) return false;
            std::span<const std::string> segments = scratch.segments(o.path ? std::string_view(*o.path) : "");
            const ComponentType* type = scratch.type(*o.component);
            // A field its type writes in place gives the same value as the
            // round trip below, without encoding and decoding the component.
            if (o.kind == Kind::field && o.value && type && type->writeField && !segments.empty()) {
                // Only arrays and objects can hold references to denormalise.
                const bool plain = !o.value->asArray() && !o.value->asObject();
                if (plain ? world.writeFieldInPlace(*type, entity, segments, *o.value)
                          : world.writeFieldInPlace(*type, entity, segments, space.denormalized(*o.value)))
                    return true;
            }
            std::optional<AnyComponent> component = world.component(*o.component, entity);
            if (!component) return false;
            JSONValue json = World::encodeComponent(*component);
            if (o.kind == Kind::removedElement) {
                if (segments.empty() || !prefabRemoveElement(json, segments)) return false;
            } else {
                if (!o.value || !prefabSet(json, segments, space.denormalized(*o.value))) return false;
            }
            if (!type) return false;
            world.add(World::decodeComponent(*type, json), entity);
            return true;
        }
        }
    } catch (const std::exception&) {
        // Encoding, decoding and loading fail before the world changes.
    }
    return false;
}

} // namespace

std::optional<int64_t> elementIndex(std::string_view segment, const JSONArray& array) {
    if (std::optional<std::string> key = PrefabOverride::segmentKey(segment)) {
        for (std::size_t i = 0; i < array.size(); ++i) {
            const JSONValue& element = array[i];
            if (!element.isObject()) continue;
            const JSONValue* id = element.member("id");
            const JSONValue* identity = id && id->isString() ? id : element.member("name");
            if (identity && identity->isString() && sameKey(*identity->asString(), *key)) return int64_t(i);
        }
        return std::nullopt;
    }
    return decimalSegment(segment);
}

bool prefabSet(JSONValue& value, std::span<const std::string> path, JSONValue newValue) {
    // Walks down without changing anything and writes only at the end, so a
    // path that does not fit leaves the value as it was.
    JSONValue* at = &value;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const std::string& segment = path[i];
        bool last = i + 1 == path.size();
        if (JSONObject* object = at->asObject()) {
            JSONValue* member = object->find(segment);
            if (!member) {
                if (!last) return false;
                object->set(segment, std::move(newValue));
                return true;
            }
            at = member;
        } else if (JSONArray* array = at->asArray()) {
            if (std::optional<std::size_t> index = indexWithin(segment, *array)) {
                at = &(*array)[*index];
                continue;
            }
            if (!last) return false;
            bool appends = segment.starts_with('@') || decimalSegment(segment) == int64_t(array->size());
            if (!appends) return false;
            array->push_back(std::move(newValue));
            return true;
        } else {
            return false;
        }
    }
    *at = std::move(newValue);
    return true;
}

bool prefabRemoveElement(JSONValue& value, std::span<const std::string> path) {
    JSONValue* at = &value;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const std::string& segment = path[i];
        if (JSONArray* array = at->asArray()) {
            std::optional<std::size_t> index = indexWithin(segment, *array);
            if (!index) return false;
            if (i + 1 == path.size()) {
                array->erase(array->begin() + *index);
                return true;
            }
            at = &(*array)[*index];
        } else if (JSONObject* object = at->asObject(); object && !object->empty()) {
            JSONValue* member = object->find(segment);
            if (!member) return false;
            at = member;
        } else {
            return false;
        }
    }
    return false;
}

std::optional<int64_t> lastIndex(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '.') --end;
    if (end == 0) return std::nullopt;
    // Read from the end: most segments are short runs of digits after a
    // dot, or not numbers at all, which their last byte tells.
    std::size_t digitsStart = end;
    while (digitsStart > 0 && path[digitsStart - 1] >= '0' && path[digitsStart - 1] <= '9') --digitsStart;
    if (digitsStart == end) return std::nullopt;
    if (end - digitsStart <= 18 && (digitsStart == 0 || path[digitsStart - 1] == '.')) {
        int64_t value = 0;
        for (std::size_t i = digitsStart; i < end; ++i) value = value * 10 + (path[i] - '0');
        return value;
    }
    std::size_t start = path.rfind('.', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    return decimalSegment(path.substr(start, end - start));
}

namespace {

// The working arrays of the application order, kept per thread between
// calls: long lists otherwise hand their memory back to the system after
// each call and fault it in again on the next, which costs more than the
// ordering itself. Lists past a million overrides let theirs go.
struct OrderScratch {
    // 0, 1 and 2 are the ranks; 3 is a removal by decimal index (rank 2).
    std::vector<uint8_t> ranks;
    // Removals by index as (key, position); ascending keys are descending
    // indices.
    std::vector<std::pair<uint64_t, std::size_t>> keyed, sorted;

    void release() {
        if (ranks.capacity() <= (std::size_t(1) << 20)) return;
        ranks = {};
        keyed = {};
        sorted = {};
    }
};

} // namespace

std::vector<std::size_t> prefabApplicationOrder(std::span<const PrefabOverride> overrides) {
    thread_local OrderScratch scratch;
    std::vector<uint8_t>& ranks = scratch.ranks;
    std::vector<std::pair<uint64_t, std::size_t>>& keyed = scratch.keyed;
    // One pass over the overrides, which are large and may not fit in the
    // cache; everything after it works on small arrays.
    const std::size_t n = overrides.size();
    ranks.resize(n);
    keyed.clear();
    std::size_t counts[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const PrefabOverride& o = overrides[i];
        uint8_t rank = uint8_t(applicationRank(o.kind));
        ++counts[rank];
        // In list order, which is also the order of the places they hold.
        if (o.kind == PrefabOverride::Kind::removedElement && o.path)
            if (std::optional<int64_t> index = lastIndex(*o.path)) {
                keyed.emplace_back(~(uint64_t(*index) ^ (uint64_t(1) << 63)), i);
                rank = 3;
            }
        ranks[i] = rank;
    }
    // Three ranks: a stable sweep per rank puts them in order without
    // comparisons, and without branches, since the ranks of a mixed list
    // follow no pattern a branch could predict.
    std::vector<std::size_t> order(n);
    std::size_t start = 0;
    for (uint8_t rank = 0; rank < 3; ++rank) {
        std::size_t* out = order.data() + start;
        std::size_t at = 0;
        // Rank 2 also takes the removals by index, marked 3.
        const uint8_t span = rank == 2 ? 1 : 0;
        for (std::size_t i = 0; i < n && at < counts[rank]; ++i) {
            out[at] = i;
            at += std::size_t(uint8_t(ranks[i] - rank) <= span);
        }
        start += counts[rank];
    }
    // A stable radix sort, a byte at a time from the lowest, so equal
    // indices keep their list order; bytes that every key shares are
    // skipped. Linear in the count, which keeps long lists cheap.
    if (keyed.size() > 1) {
        uint64_t any = 0, all = ~uint64_t(0);
        for (const auto& entry : keyed) {
            any |= entry.first;
            all &= entry.first;
        }
        const uint64_t varying = any ^ all;
        std::vector<std::pair<uint64_t, std::size_t>>& sorted = scratch.sorted;
        sorted.resize(keyed.size());
        for (int shift = 0; shift < 64; shift += 8) {
            if (((varying >> shift) & 0xff) == 0) continue;
            std::array<std::size_t, 256> buckets{};
            for (const auto& entry : keyed) ++buckets[(entry.first >> shift) & 0xff];
            std::size_t sum = 0;
            for (std::size_t& count : buckets) sum += std::exchange(count, sum);
            for (const auto& entry : keyed) sorted[buckets[(entry.first >> shift) & 0xff]++] = entry;
            keyed.swap(sorted);
        }
    }
    // Among the element removals, those by decimal index trade places so
    // that the highest index runs first; the others stay where they are.
    std::size_t next = 0;
    for (std::size_t slot = counts[0] + counts[1]; slot < n; ++slot)
        if (ranks[order[slot]] == 3) order[slot] = keyed[next++].second;
    scratch.release();
    return order;
}

std::vector<PrefabOverride> applyOverrides(World& world, std::span<const PrefabOverride> overrides,
                                           const PrefabSpace& space, const std::map<std::string, Entity>& entities) {
    assertMainThread("applyOverrides");
    std::vector<uint8_t> tookEffect(overrides.size(), 0);
    std::size_t count = 0;
    const std::vector<std::optional<Entity>> found = EntityIndex(entities, overrides.size()).findAll(overrides);
    ApplyScratch scratch;
    for (std::size_t i : prefabApplicationOrder(overrides)) {
        tookEffect[i] = applyOne(world, overrides[i], space, found[i], scratch) ? 1 : 0;
        count += tookEffect[i];
    }
    std::vector<PrefabOverride> applied;
    applied.reserve(count);
    for (std::size_t i = 0; i < overrides.size(); ++i)
        if (tookEffect[i]) applied.push_back(overrides[i]);
    return applied;
}

std::map<std::string, AnyComponent> overridableComponents(const World& world, Entity entity, bool isRoot) {
    std::map<std::string, AnyComponent> found;
    for (AnyComponent& component : world.components(entity)) {
        const ComponentType& type = component.type();
        if (!type.isSerialized || type.name == PrefabInstance::componentName) continue;
        if (isRoot && type.name == Transform::componentName) continue;
        found.erase(type.name);
        found.emplace(type.name, std::move(component));
    }
    return found;
}

std::vector<std::pair<Entity, std::string>> prefabAddedEntities(const World& world, Entity root,
                                                                const PrefabInstance& link) {
    assertMainThread("prefabAddedEntities");
    std::unordered_map<Entity, std::string> members;
    for (const auto& [local, ref] : link.entities)
        if (ref.id)
            if (std::optional<Entity> entity = world.entity(*ref.id)) members.emplace(*entity, local);
    std::vector<std::pair<Entity, std::string>> added;
    std::vector<Entity> stack{root};
    while (!stack.empty()) {
        Entity at = stack.back();
        stack.pop_back();
        auto member = members.find(at);
        if (member == members.end()) continue;
        const std::vector<Entity>& children = world.children(at);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (members.contains(*it)) stack.push_back(*it);
            else added.emplace_back(*it, member->second);
        }
    }
    return added;
}

std::vector<std::pair<Entity, std::string>> prefabAddedEntities(const World& world, Entity root) {
    const PrefabInstance* link = world.find<PrefabInstance>(root);
    if (!link) return {};
    return prefabAddedEntities(world, root, *link);
}

} // namespace quarn
