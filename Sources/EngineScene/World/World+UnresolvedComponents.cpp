/*
 * Moves components between typed stores and raw JSON entries, which wait per entity in
 * `UnresolvedComponents` under their component name. `detachComponents` encodes typed values into
 * raw entries and drops their stores; the two resolve passes decode raw entries back, the second
 * one over default values. Each pass works on a copy of the raw maps, because `add` and `remove`
 * change the stores it would otherwise be reading. `removeComponent` and `heldComponent` look at
 * both forms of a name, the typed one first.
 */
#include "EngineScene/World/World.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/UndoCommands/HeldComponent.h"
#include "EngineScene/World/UnresolvedComponents.h"

#include <algorithm>

namespace quarn {

namespace {

// Bounds the merged reads at 16: the first one and one more after each of 15 dropped fields.
constexpr int maxResetFields = 15;

// One entity's raw map, owned by the pass, which can erase entries from it without touching the
// store.
struct RawEntity {
    Entity entity;
    std::map<std::string, JSONValue> components;
};

// Whether laying `value` over `base` leaves `value` as it is: wherever both
// are objects, every key of the base is in the value too.
bool coversBase(const JSONValue& value, const JSONValue& base) {
    // An explicit stack of pointers into both trees, so nothing is copied. For the value {a: {x:
    // 1}} over the base {a: {x: 0, y: 2}} the pair under `a` is pushed, then `y` is not found and
    // the answer is false.
    std::vector<std::pair<const JSONValue*, const JSONValue*>> open{{&value, &base}};
    while (!open.empty()) {
        auto [mine, theirs] = open.back();
        open.pop_back();
        const JSONObject* object = mine->asObject();
        const JSONObject* baseObject = theirs->asObject();
        // Where either side is no object the value stands whole, so there are no keys to compare.
        if (!object || !baseObject) continue;
        for (const JSONMember& member : *baseObject) {
            const JSONValue* own = object->find(member.key);
            if (!own) return false;
            open.emplace_back(own, &member.value);
        }
    }
    return true;
}

std::string joined(const std::vector<std::string>& path) {
    std::string text;
    for (const std::string& key : path) {
        if (!text.empty()) text += '.';
        text += key;
    }
    return text;
}

} // namespace

// The passes read a copy of every raw map first, counting as an iteration
// while they copy, and change the world only afterwards.
static std::vector<RawEntity> rawSnapshot(World& world, const char* what) {
    // Inside a query, new components and removals would only be queued, and the pass would return
    // before they took effect.
    if (world.isIterating()) engineFatal(std::string(what) + " called while a query of the world iterates");
    std::vector<RawEntity> out;
    ComponentStore<UnresolvedComponents>* s = world.existingStore<UnresolvedComponents>();
    if (!s) return out;
    world.beginIteration();
    auto view = s->view();
    out.reserve(view.count);
    for (size_t i = 0; i < view.count; ++i) out.push_back({view.entities[i], view.values[i].components});
    world.endIteration();
    return out;
}

AnyComponent World::decodeComponent(const ComponentType& type, const JSONValue& json) {
    if (!type.decode) throw DecodingError::dataCorrupted({}, "The component type " + type.typeName + " has no decoding");
    CodingUserInfo userInfo;
    JSONTreeDecoder decoder(json, {}, userInfo);
    return type.decode(decoder);
}

JSONValue World::encodeComponent(const AnyComponent& value) {
    JSONValueEncoder encoder;
    // Passes out through `detachComponents` before it changes anything; the second resolve pass
    // swallows it and reads without a base.
    if (!value.type().coding || !value.type().coding->encode)
        throw EncodingError({}, "The component type " + value.type().typeName + " has no encoding");
    return encoder.encode(value.data(), *value.type().coding);
}

// The result holds either a value or an error, and `resetFields` is filled only beside a value.
// Take raw {speed: "fast", hp: 5} over the base {speed: 1, hp: 10}, with both fields numbers: the
// direct read fails, the merged read fails at `speed`, that key is dropped from the raw copy, and
// the next merge reads speed 1 and hp 5 with `speed` listed as reset.
TolerantDecoding World::decodeTolerantly(const ComponentType& type, const JSONValue& raw,
                                         const std::optional<JSONValue>& base) {
    TolerantDecoding result;
    // Without a base nothing could fill a dropped field, so there is a single attempt.
    if (!base) {
        try {
            result.value = decodeComponent(type, raw);
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    }
    // JSON that already holds every field of the base reads as it is: no
    // merged copy is made unless a field fails.
    if (coversBase(raw, *base)) {
        // A failure here is dropped: the loop below meets it again and takes the field path from
        // it.
        try {
            result.value = decodeComponent(type, raw);
            return result;
        } catch (...) {
        }
    }
    JSONValue current = raw;
    for (int resets = 0;; ++resets) {
        try {
            // Each round merges afresh from the reduced raw value; the base itself stays
            // unchanged.
            result.value = decodeComponent(type, current.merging(*base));
            return result;
        } catch (const std::exception& error) {
            std::exception_ptr failure = std::current_exception();
            std::vector<std::string> path = codingPath(error);
            std::optional<JSONValue> reduced;
            // The loop gives up at the cap, when the error names no path, or when `removing`
            // answers none. Otherwise each round drops something, so it ends.
            if (resets < maxResetFields && !path.empty()) reduced = current.removing(path);
            if (!reduced) {
                result.resetFields.clear();
                // This is the latest failure, which may concern another field than the first one.
                result.error = failure;
                return result;
            }
            result.resetFields.insert(joined(path));
            current = std::move(*reduced);
        } catch (...) {
            // Something thrown that is no `std::exception` has no path to read, so no field can be
            // dropped for it.
            result.resetFields.clear();
            result.error = std::current_exception();
            return result;
        }
    }
}

int64_t World::resolveUnresolvedComponents() {
    int64_t count = 0;
    for (RawEntity& raw : rawSnapshot(*this, "resolveUnresolvedComponents")) {
        for (auto it = raw.components.begin(); it != raw.components.end();) {
            const ComponentType* type = ComponentRegistry::type(it->first);
            if (type) {
                try {
                    // Decoding comes first: if it throws, neither the world nor the entry has
                    // changed. A typed value the entity already has is overwritten.
                    add(decodeComponent(*type, it->second), raw.entity);
                    // `erase` answers the next entry, so the `continue` must skip the increment
                    // below.
                    it = raw.components.erase(it);
                    ++count;
                    continue;
                } catch (const std::exception&) {
                    // An unreadable entry stays as it is; this pass reports nothing.
                }
            }
            ++it;
        }
        // An entity keeps no empty `UnresolvedComponents`; otherwise the shortened map replaces
        // the stored one.
        if (raw.components.empty())
            remove<UnresolvedComponents>(raw.entity);
        else
            add(UnresolvedComponents{std::move(raw.components)}, raw.entity);
    }
    return count;
}

ComponentResolveReport World::resolveUnresolvedComponents(
    const std::function<std::optional<AnyComponent>(const std::string&)>& defaults) {
    ComponentResolveReport report;
    // Encoded defaults by component name. A name without a usable default is stored too, as none,
    // so `defaults` is not asked again for it.
    std::map<std::string, std::optional<JSONValue>, std::less<>> bases;
    for (RawEntity& raw : rawSnapshot(*this, "resolveUnresolvedComponents")) {
        bool changed = false;
        for (auto it = raw.components.begin(); it != raw.components.end();) {
            const std::string& name = it->first;
            const ComponentType* type = ComponentRegistry::type(name);
            if (!type) {
                ++it;
                continue;
            }
            auto cached = bases.find(name);
            if (cached == bases.end()) {
                std::optional<JSONValue> base;
                // An empty `defaults` function is allowed and gives no base.
                if (std::optional<AnyComponent> value = defaults ? defaults(name) : std::nullopt) {
                    try {
                        base = encodeComponent(*value);
                    } catch (const std::exception&) {
                        // A default that cannot be written is no default.
                    }
                }
                cached = bases.emplace(name, std::move(base)).first;
            }
            TolerantDecoding decoded = decodeTolerantly(*type, it->second, cached->second);
            if (!decoded.succeeded()) {
                // Only the first failure of a name is described; later entities with the same name
                // leave that message alone.
                if (!report.failures.contains(name)) {
                    std::string message;
                    try {
                        std::rethrow_exception(decoded.error);
                    } catch (const std::exception& error) {
                        message = describe(error);
                    } catch (...) {
                        message = "unknown error";
                    }
                    report.failures.emplace(name, std::move(message));
                }
                ++it;
                continue;
            }
            add(*decoded.value, raw.entity);
            ++report.resolved;
            changed = true;
            // The reset fields of all entities are united per component name, and a name without
            // resets gets no entry.
            if (!decoded.resetFields.empty()) report.resetFields[name].merge(decoded.resetFields);
            // `name` refers into this entry, so the erase has to follow its last use.
            it = raw.components.erase(it);
        }
        if (raw.components.empty()) {
            remove<UnresolvedComponents>(raw.entity);
            continue;
        }
        // Lists unregistered names as well as unreadable ones, and must run before the map is
        // moved away below.
        for (const auto& [name, json] : raw.components) report.unresolvedNames.insert(name);
        if (changed) add(UnresolvedComponents{std::move(raw.components)}, raw.entity);
    }
    return report;
}

std::map<std::string, int64_t> World::unresolvedComponentCounts() {
    std::map<std::string, int64_t> counts;
    ComponentStore<UnresolvedComponents>* s = existingStore<UnresolvedComponents>();
    if (!s) return counts;
    beginIteration();
    auto view = s->view();
    // A map holds a name once, so each hit is one entity: two entities with A, one of them also
    // with B, give A 2 and B 1.
    for (size_t i = 0; i < view.count; ++i)
        for (const auto& [name, json] : view.values[i].components) ++counts[name];
    endIteration();
    return counts;
}

void World::removeComponent(std::string_view name, Entity entity) {
    assertMainThread("World::removeComponent");
    const ComponentType& unresolved = componentType<UnresolvedComponents>();
    for (const auto& s : storeOrder_) {
        const ComponentType& type = s->componentType();
        // `UnresolvedComponents` is told apart by its descriptor's address, so passing its own
        // name cannot drop all raw entries at once.
        if (&type == &unresolved || type.name != name) continue;
        remove(type, entity);
        break;
    }
    // This edits a copy and writes it back. While a query iterates, a map with entries left is
    // overwritten at once, but taking the last entry away waits for the query's end.
    std::optional<UnresolvedComponents> raw = get<UnresolvedComponents>(entity);
    if (!raw) return;
    auto it = raw->components.find(std::string(name));
    if (it == raw->components.end()) return;
    raw->components.erase(it);
    if (raw->components.empty())
        remove<UnresolvedComponents>(entity);
    else
        add(std::move(*raw), entity);
}

std::optional<HeldComponent> World::heldComponent(std::string_view name, Entity entity) const {
    if (std::optional<AnyComponent> value = component(name, entity)) return HeldComponent(std::move(*value));
    if (std::optional<UnresolvedComponents> raw = get<UnresolvedComponents>(entity)) {
        auto it = raw->components.find(std::string(name));
        // The value is moved out of the local copy, so the stored raw entry stays intact.
        if (it != raw->components.end()) return HeldComponent(it->first, std::move(it->second));
    }
    return std::nullopt;
}

int64_t World::detachComponents(const std::set<std::string, std::less<>>& names) {
    assertMainThread("World::detachComponents");
    if (isIterating()) engineFatal("detachComponents called while a query of the world iterates");
    const ComponentType& unresolved = componentType<UnresolvedComponents>();
    // Gathered before any change, since `storeOrder_` itself is edited at the end. The pointers
    // survive its growth because the stores are owned through `unique_ptr`.
    std::vector<AnyComponentStore*> collected;
    for (const auto& s : storeOrder_) {
        const ComponentType& type = s->componentType();
        if (&type != &unresolved && names.contains(type.name)) collected.push_back(s.get());
    }
    if (collected.empty()) return 0;

    // Everything is written before anything changes, so a failing encoding
    // leaves the world as it was.
    int64_t count = 0;
    std::map<uint32_t, std::map<std::string, JSONValue>> detached;
    for (AnyComponentStore* s : collected) {
        if (s->count() == 0) continue;
        for (uint32_t i = 0; i < alive_.size(); ++i) {
            if (!alive_[i]) continue;
            Entity e(i, generations_[i]);
            std::optional<AnyComponent> value = s->component(e);
            if (!value) continue;
            // If two stores share a component name, the one created later supplies the entry,
            // though both values are counted.
            detached[i].insert_or_assign(s->componentType().name, encodeComponent(*value));
            ++count;
        }
    }

    for (auto& [slot, entries] : detached) {
        Entity e(slot, generations_[slot]);
        // Raw entries already present are kept, except that a typed value replaces the raw one of
        // the same name.
        UnresolvedComponents raw = get<UnresolvedComponents>(e).value_or(UnresolvedComponents{});
        for (auto& [name, json] : entries) raw.components.insert_or_assign(name, std::move(json));
        add(std::move(raw), e);
    }

    for (AnyComponentStore* s : collected) {
        // The lookup pointer is cleared first, while the store can still tell its type; left in
        // place it would dangle once the owner is erased. The next `store` call for the type makes
        // a new one.
        storeByType_[s->componentType().typeIndex] = nullptr;
        std::erase_if(storeOrder_, [s](const std::unique_ptr<AnyComponentStore>& owned) { return owned.get() == s; });
    }
    return count;
}

} // namespace quarn
