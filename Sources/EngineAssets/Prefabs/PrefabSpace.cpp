/*
 * Translates entity references inside JSON between the entities of one world and the local IDs of
 * a prefab. A space made for a template asks the world and takes an entity's own ID text as its
 * local ID; the other two kinds look in a table filled once from a map. `normalized` and
 * `denormalized` share one rewriting walk and differ in the lookup, `localID` or `entityID`.
 * Lookups go back to the world, so it must outlive the space.
 */
#include "EngineAssets/Prefabs/PrefabSpace.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/World/EntityRef.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quarn {

namespace {

// Two keys, so that the way back can tell a live entity value from a reference by stored ID and
// restore the same form.
constexpr std::string_view prefabEntityKey = "$prefabEntity";
constexpr std::string_view prefabRefKey = "$prefabRef";

// The single member of a one-member object, or null.
const JSONMember* onlyMember(const JSONValue& value) {
    // The result points into `value` and lasts only as long as that object stays unchanged.
    const JSONObject* object = value.asObject();
    return object && object->size() == 1 ? object->begin() : nullptr;
}

JSONValue reference(std::string_view key, std::string text) {
    JSONObject object;
    object.set(key, JSONValue(std::move(text)));
    return JSONValue(std::move(object));
}

} // namespace

PrefabSpace PrefabSpace::templateSpace(const World& world) { return PrefabSpace(world, Mode::templateWorld); }

PrefabSpace PrefabSpace::instanceSpace(const World& world, const PrefabInstance& link) {
    PrefabSpace space(world, Mode::tables);
    // One walk over the map, whose nodes are far apart in memory; local IDs
    // are usually 32 digits.
    space.names_.reserve(link.entities.size() * 32);
    space.members_.reserve(link.entities.size());
    // An entry whose reference holds no ID is left out, so its local ID later resolves to nothing.
    for (const auto& [local, ref] : link.entities)
        if (ref.id) space.addMember(local, *ref.id);
    return space;
}

PrefabSpace PrefabSpace::entitySpace(const World& world, const std::map<std::string, Entity>& entities) {
    PrefabSpace space(world, Mode::tables);
    space.members_.reserve(entities.size());
    for (const auto& [local, entity] : entities)
        if (std::optional<EntityID> id = world.id(entity)) space.addMember(local, *id);
    return space;
}

// Names lie end to end in one string and are kept as offset and length, since growth may move the
// text: "ab" and "cde" are stored as (0, 2) and (2, 3). Members must arrive in ascending order of
// local ID, as a map delivers them, because `entityID` searches them by halving. All must be added
// before the first `localID`, whose index isn't rebuilt.
void PrefabSpace::addMember(const std::string& local, const EntityID& id) {
    members_.push_back({id, names_.size(), local.size()});
    names_ += local;
}

std::optional<std::string> PrefabSpace::localID(const EntityID& id) const {
    if (mode_ == Mode::templateWorld) {
        if (world_->entity(id)) return id.description();
        return std::nullopt;
    }
    // The index is made on first use, even though the method is const, so first calls must not
    // overlap. It sorts positions, not the members, whose own order `entityID` needs. The stable
    // sort keeps equal IDs in local ID order, so the smallest local ID is the one found.
    if (!byIDSorted_) {
        byID_.resize(members_.size());
        for (std::size_t i = 0; i < byID_.size(); ++i) byID_[i] = i;
        std::stable_sort(byID_.begin(), byID_.end(),
                         [&](std::size_t a, std::size_t b) { return members_[a].id < members_[b].id; });
        byIDSorted_ = true;
    }
    auto it = std::lower_bound(byID_.begin(), byID_.end(), id,
                               [&](std::size_t at, const EntityID& key) { return members_[at].id < key; });
    if (it == byID_.end() || members_[*it].id != id) return std::nullopt;
    return std::string(nameOf(members_[*it]));
}

std::optional<EntityID> PrefabSpace::entityID(std::string_view local) const {
    if (mode_ == Mode::templateWorld) {
        std::optional<EntityID> id = EntityID::parse(local);
        if (id && world_->entity(*id)) return id;
        return std::nullopt;
    }
    auto it = std::lower_bound(members_.begin(), members_.end(), local,
                               [&](const Member& member, std::string_view key) { return nameOf(member) < key; });
    // The search yields the first name not below `local`, which may be a different one, hence the
    // comparison.
    if (it == members_.end() || nameOf(*it) != local) return std::nullopt;
    return it->id;
}

namespace {

// A copy of `value` in which every value that `rewrite` answers for is
// replaced by the answer; the others are searched on. The values still to
// look at wait on a list, so a tree of any depth costs no call stack.
template <class Rewrite>
JSONValue referencesRewritten(const JSONValue& value, Rewrite rewrite) {
    // The list holds pointers into `out`. They stay valid because no array or object is resized
    // during the walk, and a replaced value never has its old children queued. A replacement isn't
    // searched itself, so an answer can't be rewritten twice.
    JSONValue out = value;
    std::vector<JSONValue*> pending{&out};
    while (!pending.empty()) {
        JSONValue* at = pending.back();
        pending.pop_back();
        if (std::optional<JSONValue> replacement = rewrite(*at)) {
            *at = std::move(*replacement);
        } else if (JSONArray* array = at->asArray()) {
            for (JSONValue& element : *array) pending.push_back(&element);
        } else if (JSONObject* object = at->asObject()) {
            for (JSONMember& member : *object) pending.push_back(&member.value);
        }
    }
    return out;
}

} // namespace

JSONValue PrefabSpace::normalized(const JSONValue& value) const {
    assertMainThread("PrefabSpace::normalized");
    return referencesRewritten(value, [&](const JSONValue& v) -> std::optional<JSONValue> {
        if (const Entity* entity = v.asEntity()) {
            // A dead entity becomes null, whereas a live one outside the space falls through and
            // stays as it is.
            if (!world_->isAlive(*entity)) return JSONValue();
            if (std::optional<EntityID> id = world_->id(*entity))
                if (std::optional<std::string> local = localID(*id))
                    return reference(prefabEntityKey, std::move(*local));
            return std::nullopt;
        }
        // References by ID are recognised by shape alone: one member, the right key and a text
        // that parses as an ID. One that leads outside the space is kept unchanged.
        if (const JSONMember* only = onlyMember(v); only && only->key == EntityRef::codingKey)
            if (const std::string* text = only->value.asString())
                if (std::optional<EntityID> id = EntityID::parse(*text))
                    if (std::optional<std::string> local = localID(*id))
                        return reference(prefabRefKey, std::move(*local));
        return std::nullopt;
    });
}

// Unlike the other direction, a marker that can't be resolved becomes null instead of staying. An
// entity marker also needs the entity to be in the world, while a reference marker needs just the
// ID: with a table entry whose entity is gone, the first gives null and the second still gives a
// reference.
JSONValue PrefabSpace::denormalized(const JSONValue& value) const {
    assertMainThread("PrefabSpace::denormalized");
    return referencesRewritten(value, [&](const JSONValue& v) -> std::optional<JSONValue> {
        const JSONMember* only = onlyMember(v);
        const std::string* local = only ? only->value.asString() : nullptr;
        if (local && only->key == prefabEntityKey) {
            std::optional<EntityID> id = entityID(*local);
            std::optional<Entity> entity = id ? world_->entity(*id) : std::nullopt;
            return entity ? JSONValue(*entity) : JSONValue();
        }
        if (local && only->key == prefabRefKey) {
            std::optional<EntityID> id = entityID(*local);
            return id ? reference(EntityRef::codingKey, id->description()) : JSONValue();
        }
        return std::nullopt;
    });
}

// Looks at the key only; the member's value may be of any type, and nothing is resolved.
bool PrefabSpace::isReference(const JSONValue& value) {
    const JSONMember* only = onlyMember(value);
    return only && (only->key == EntityRef::codingKey || only->key == prefabEntityKey || only->key == prefabRefKey);
}

namespace {
template <class F> auto attemptRaw(F&& read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
} // namespace

// Finds the type by trying one after another. Integers come before doubles, so a whole number
// within range stays an integer. Objects are read member by member, so one shaped like a reference
// remains a plain object. Each level of nesting costs a level of call stack.
PrefabRawJSON PrefabRawJSON::decode(Decoder& decoder) {
    {
        SingleValueDecodingContainer single = decoder.singleValueContainer();
        if (single.decodeNil()) return {JSONValue()};
        if (auto v = attemptRaw([&] { return JSONValue(single.decode<bool>()); })) return {std::move(*v)};
        if (auto v = attemptRaw([&] { return JSONValue(single.decode<int64_t>()); })) return {std::move(*v)};
        if (auto v = attemptRaw([&] { return JSONValue(single.decode<double>()); })) return {std::move(*v)};
        if (auto v = attemptRaw([&] { return JSONValue(single.decode<std::string>()); })) return {std::move(*v)};
    }
    if (auto v = attemptRaw([&] {
            UnkeyedDecodingContainer elements = decoder.unkeyedContainer();
            JSONArray array;
            while (!elements.isAtEnd()) array.push_back(elements.decode<PrefabRawJSON>().value);
            return JSONValue(std::move(array));
        }))
        return {std::move(*v)};
    // The last attempt is not guarded, so its error is the one the caller sees when no form fits.
    KeyedDecodingContainer keyed = decoder.container();
    JSONObject object;
    for (const CodingKey& key : keyed.allKeys()) object.set(key.stringValue, keyed.decode<PrefabRawJSON>(key).value);
    return {JSONValue(std::move(object))};
}

PrefabRawJSON PrefabRawJSON::read(std::string_view bytes) {
    return {JSONValueParser::parse(bytes, {.entityReferences = false, .nonFiniteStrings = false})};
}

} // namespace quarn
