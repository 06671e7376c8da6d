#pragma once
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/ComponentStore.h"
#include "EngineScene/World/World.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn {

/// A handle to one float inside one component of an entity: a reader, a
/// writer and, for the three Euler lanes of a transform's rotation, an axis
/// (those lanes read none and write nothing; the field animator composes
/// rotations itself). Main thread only.
struct FieldLane {
    using Getter = std::function<std::optional<float>(World&, Entity)>;
    using Setter = std::function<void(World&, Entity, float)>;

    /// The current value; none when the entity lacks the component or the
    /// field gives no float.
    Getter get;
    /// Writes the value; nothing when the entity lacks the component.
    Setter set;
    /// 0, 1, 2 for the X, Y, Z rotation lanes; none for every other lane.
    std::optional<int64_t> rotationAxis;

    /// For a lane over a float inside a component's value: the component
    /// type and the float's byte offset, so that a caller may reach it in
    /// the store directly, with the same effect as `get` and `set`.
    struct Direct {
        const ComponentType* type = nullptr;
        uint32_t offset = 0;
    };
    std::optional<Direct> direct;

    FieldLane(Getter get, Setter set, std::optional<int64_t> rotationAxis = std::nullopt)
        : get(std::move(get)), set(std::move(set)), rotationAxis(rotationAxis) {}

    /// The float in the entity's component where the store keeps it, for a
    /// direct lane; null when the entity has none (or the lane is not
    /// direct). Writing through it writes the component in place; valid
    /// until the world changes.
    float* directField(World& world, Entity entity) const {
        if (!direct) return nullptr;
        AnyComponentStore* store = world.existingStore(*direct->type);
        void* value = store ? store->find(entity) : nullptr;
        return value ? reinterpret_cast<float*>(static_cast<char*>(value) + direct->offset) : nullptr;
    }
};

/// The process-wide registry that names lanes "Component.field[.lane]" and
/// resolves names: first a cache of earlier answers, then the registered
/// lanes (the built-ins, registered at the first lookup that misses the
/// cache, and whatever game code adds), then reflection over the
/// component's fields by name. Names compare exactly. Main thread only,
/// unlocked.
class FieldLanes {
public:
    /// What resolving a name gives: the lane (null for none) and the cache's
    /// own copy of the name. Both stay valid while `generation()` does not
    /// change, so a caller can keep them and skip the lookup.
    struct Resolved {
        const FieldLane* lane = nullptr;
        const std::string* name = nullptr;
    };

    /// The lane for a name, or none. Cached, none included.
    static std::shared_ptr<const FieldLane> lane(std::string_view name);
    /// The same, as pointers into the cache.
    static Resolved resolve(std::string_view name);

    /// Registers the lanes of one field of a component type: one lane for a
    /// float, and for a vector one lane per element named "x", "y", "z", "w"
    /// and again "r", "g", "b", "a" (as many as it has elements). Each
    /// replaces a lane of its name and then the cache is emptied. (The
    /// registry's `register` is a keyword here.)
    template <Component C> static void registerField(std::string_view field, float C::*member) {
        registerLane(laneName<C>(field, {}), memberLane(member));
    }
    template <Component C, class V>
        requires(std::is_same_v<V, vec2> || std::is_same_v<V, vec3> || std::is_same_v<V, vec4>)
    static void registerField(std::string_view field, V C::*member) {
        constexpr int width = std::is_same_v<V, vec2> ? 2 : (std::is_same_v<V, vec3> ? 3 : 4);
        std::vector<std::pair<std::string, FieldLane>> lanes;
        for (std::string_view names : {std::string_view("xyzw"), std::string_view("rgba")})
            for (int k = 0; k < width; ++k) lanes.emplace_back(laneName<C>(field, names.substr(k, 1)), memberLane(member, k));
        registerLanes(std::move(lanes));
    }
    /// Registers one lane under a name of the caller's choosing, replacing a
    /// lane of that name, and empties the cache.
    static void registerLane(std::string name, FieldLane lane);

    /// A lane over a float member: it reads the entity's component in the
    /// store and writes it there in place, and does nothing without one.
    template <Component C> static FieldLane memberLane(float C::*member) {
        FieldLane lane([member](World& world, Entity e) -> std::optional<float> {
            const C* c = world.find<C>(e);
            return c ? std::optional<float>(c->*member) : std::nullopt;
        }, [member](World& world, Entity e, float value) { world.modifyInPlace<C>(e, [&](C& c) { c.*member = value; }); });
        if constexpr (std::is_default_constructible_v<C>) {
            C probe{};
            lane.direct = directOf<C>(probe, probe.*member);
        }
        return lane;
    }
    /// The same over one element of a vector member.
    template <Component C, class V> static FieldLane memberLane(V C::*member, int element) {
        FieldLane lane([member, element](World& world, Entity e) -> std::optional<float> {
            const C* c = world.find<C>(e);
            return c ? std::optional<float>((c->*member)[element]) : std::nullopt;
        }, [member, element](World& world, Entity e, float value) {
            world.modifyInPlace<C>(e, [&](C& c) { (c.*member)[element] = value; });
        });
        if constexpr (std::is_default_constructible_v<C>) {
            C probe{};
            lane.direct = directOf<C>(probe, (probe.*member)[element]);
        }
        return lane;
    }

    /// The lane reflection gives a name that is not registered: none for a
    /// malformed name (fewer than two pieces, or an empty one); otherwise a
    /// lane that looks the component up by name and the field by path at
    /// every call, so it starts working as soon as an entity has them.
    static std::optional<FieldLane> reflected(std::string_view name);

    /// Registers the 68 built-in lanes of the transform, lights, mesh
    /// renderer, camera and scene environment the first time; later calls
    /// do nothing.
    static void registerBuiltins();
    static bool registeredBuiltins();

    /// The registered names, in the order they were first registered.
    static std::vector<std::string> names();
    /// The registered lane of a name, without the cache or reflection.
    static std::shared_ptr<const FieldLane> registered(std::string_view name);
    /// How many names the cache holds.
    static size_t cacheCount();
    /// Raised by every registration (and `reset`): cached answers older
    /// than the current generation are gone.
    static uint64_t generation();
    /// How many times a name was hashed to look it up in the cache.
    static uint64_t cacheLookups();
    /// Forgets every registered lane and cached answer; the built-ins come
    /// back at the next lookup. For tools and tests.
    static void reset();

    /// The element index of a lane piece ("x" 0 … "w" 3, "r" 0 … "a" 3).
    static std::optional<int> laneIndex(std::string_view piece);

private:
    template <Component C> static FieldLane::Direct directOf(const C& probe, const float& field) {
        return FieldLane::Direct{&componentType<C>(), uint32_t(reinterpret_cast<const char*>(&field) -
                                                             reinterpret_cast<const char*>(&probe))};
    }
    template <Component C> static std::string laneName(std::string_view field, std::string_view element) {
        std::string name(componentType<C>().name);
        name += '.';
        name += field;
        if (!element.empty()) {
            name += '.';
            name += element;
        }
        return name;
    }
    static void registerLanes(std::vector<std::pair<std::string, FieldLane>> lanes);
};

} // namespace quarn
