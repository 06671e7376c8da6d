/*
 * Keeps the process-wide table that turns names such as "PointLight.color.r" into lanes that read
 * and write one float. A lookup tries the cache, then the registered lanes, and last builds a lane
 * that finds its field by reflection; whatever comes out, null included, is cached. Each
 * registration empties the cache and raises the generation, which tells holders of raw pointers,
 * such as the field animator, to resolve again. The built-in lanes are added on the first lookup
 * that misses the cache.
 */
#include "EngineAssets/Animation/FieldLanes.h"

#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Reflection/Reflection.h"
#include "EngineScene/World/Transform.h"

#include <unordered_map>

namespace quarn {

namespace {

// Marked transparent so that the maps can be searched with a string_view without building a
// std::string. The standard guarantees that both hash alike for equal text.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using LaneMap = std::unordered_map<std::string, std::shared_ptr<const FieldLane>, NameHash, std::equal_to<>>;

// The registry's state. The main thread is its only user, so nothing locks.
struct LaneRegistry {
    LaneMap table;
    // Names in order of first registration, since the map itself has no useful order.
    std::vector<std::string> order;
    // Every name looked up since the last registration; null for none. Nodes
    // stay put while it grows, so callers may keep pointers into it for as
    // long as the generation stands.
    LaneMap cache;
    bool builtins = false;
    // Starts at 1, so a default LaneCache, whose generation is 0, never counts as current.
    uint64_t generation = 1;
    uint64_t lookups = 0;

    // Replacing a lane keeps its place in the order, and holders of the old shared lane keep that
    // one alive. The cache is left alone here, so a caller must invalidate it afterwards.
    void put(std::string name, FieldLane lane) {
        auto [at, added] = table.try_emplace(std::move(name));
        if (added) order.push_back(at->first);
        at->second = std::make_shared<const FieldLane>(std::move(lane));
    }
    // Clearing destroys the nodes that resolved pointers lead into; the raised generation is how
    // their holders find out, so the two steps belong together.
    void invalidate() {
        cache.clear();
        ++generation;
    }
};

LaneRegistry& laneRegistry() {
    static LaneRegistry r;
    return r;
}

constexpr std::pair<std::string_view, int> laneNameTable[] = {{"x", 0}, {"y", 1}, {"z", 2}, {"w", 3},
                                                              {"r", 0}, {"g", 1}, {"b", 2}, {"a", 3}};

// Joins the pieces from first up to, but not including, end. An empty range gives an empty string,
// as for the parent path of "Camera.fovY".
std::string joinedPieces(const std::vector<std::string>& pieces, size_t first, size_t end) {
    std::string s;
    for (size_t i = first; i < end; ++i) {
        if (i > first) s += '.';
        s += pieces[i];
    }
    return s;
}

// An index past the vector's width gives none, so "w" on a vec3 has no value.
std::optional<float> elementOf(const FieldValue& value, int index) {
    if (const vec2* v = value.asVec2()) return index < 2 ? std::optional<float>((*v)[index]) : std::nullopt;
    if (const vec3* v = value.asVec3()) return index < 3 ? std::optional<float>((*v)[index]) : std::nullopt;
    if (const vec4* v = value.asVec4()) return index < 4 ? std::optional<float>((*v)[index]) : std::nullopt;
    return std::nullopt;
}

bool isVector(const FieldValue& value) { return value.asVec2() || value.asVec3() || value.asVec4(); }

// What a reflected lane keeps: names, paths and the element index only.
struct ReflectedField {
    std::string component;
    std::string path;
    std::string parentPath;
    std::optional<int> element;

    std::optional<FieldValue> valueAt(const AnyComponent& c, const std::string& at) const {
        std::optional<FieldDescriptor> d = field(c, at);
        if (!d) return std::nullopt;
        return d->value;
    }

    // With an element index the parent is tried as a vector first. If it is not one, the last
    // piece is taken as an ordinary field name, so a nested struct with a number field called "x"
    // works too.
    std::optional<float> get(World& world, Entity e) const {
        std::optional<AnyComponent> c = world.component(component, e);
        if (!c) return std::nullopt;
        if (element) {
            std::optional<FieldValue> parent = valueAt(*c, parentPath);
            if (parent && isVector(*parent)) return elementOf(*parent, *element);
        }
        std::optional<FieldValue> v = valueAt(*c, path);
        if (!v) return std::nullopt;
        // Large integers round in the conversion: 16777217 reads back as 16777216.
        if (const int64_t* i = v->asInt()) return float(*i);
        if (const double* d = v->asFloat()) return float(*d);
        return std::nullopt;
    }

    void set(World& world, Entity e, float x) const {
        std::optional<AnyComponent> c = world.component(component, e);
        if (!c) return;
        // A write the component refuses is dropped: the lane is a best effort
        // by name, and animating a field that is not there is not an error.
        try {
            if (element) {
                std::optional<FieldValue> parent = valueAt(*c, parentPath);
                if (parent && isVector(*parent)) {
                    // The vector is copied, changed in one element and written back whole through
                    // its parent path, so the other elements keep their values.
                    if (vec2 const* v = parent->asVec2(); v && *element < 2) {
                        vec2 w = *v;
                        w[*element] = x;
                        world.setField(parentPath, component, e, FieldValue(w));
                    } else if (vec3 const* v3 = parent->asVec3(); v3 && *element < 3) {
                        vec3 w = *v3;
                        w[*element] = x;
                        world.setField(parentPath, component, e, FieldValue(w));
                    } else if (vec4 const* v4 = parent->asVec4(); v4 && *element < 4) {
                        vec4 w = *v4;
                        w[*element] = x;
                        world.setField(parentPath, component, e, FieldValue(w));
                    }
                    // A vector parent settles the matter even when the index was too large and
                    // nothing was written; the full path is not tried.
                    return;
                }
            }
            std::optional<FieldValue> v = valueAt(*c, path);
            // The field's present value must be a number; a field of another kind is left
            // untouched.
            if (v && (v->asInt() || v->asFloat())) world.setField(path, component, e, FieldValue(double(x)));
        } catch (const std::exception&) {
        }
    }
};

// The reader and writer are empty on purpose: the animator checks the axis first, sums the tracks'
// degrees per axis and changes the transform's rotation once per step.
FieldLane rotationLane(int64_t axis) {
    return FieldLane([](World&, Entity) { return std::optional<float>(); }, [](World&, Entity, float) {}, axis);
}

} // namespace

std::optional<int> FieldLanes::laneIndex(std::string_view piece) {
    for (const auto& [name, index] : laneNameTable)
        if (name == piece) return index;
    return std::nullopt;
}

// Returns pointers into the cache node, valid until the next registration or reset. A miss may
// itself raise the generation by adding the built-ins, so a caller must read the generation after
// this call, not before.
FieldLanes::Resolved FieldLanes::resolve(std::string_view name) {
    assertMainThread("FieldLanes.lane");
    LaneRegistry& r = laneRegistry();
    ++r.lookups;
    if (auto hit = r.cache.find(name); hit != r.cache.end()) return {hit->second.get(), &hit->first};
    // Must come before the new entry is cached, because registering empties the cache.
    registerBuiltins();
    std::shared_ptr<const FieldLane> lane;
    if (auto known = r.table.find(name); known != r.table.end()) {
        lane = known->second;
    } else if (std::optional<FieldLane> made = reflected(name)) {
        lane = std::make_shared<const FieldLane>(std::move(*made));
    }
    // A null lane is stored as well, so a malformed name is not parsed again on every lookup.
    auto [at, added] = r.cache.emplace(std::string(name), std::move(lane));
    (void)added;
    return {at->second.get(), &at->first};
}

// The shared pointer keeps the lane alive after the cache is emptied, unlike the raw pointers from
// resolve.
std::shared_ptr<const FieldLane> FieldLanes::lane(std::string_view name) {
    resolve(name);
    // The answer is in the cache now; hand out the shared lane itself.
    return laneRegistry().cache.find(name)->second;
}

void FieldLanes::registerLane(std::string name, FieldLane lane) {
    assertMainThread("FieldLanes.register");
    LaneRegistry& r = laneRegistry();
    r.put(std::move(name), std::move(lane));
    r.invalidate();
}

// Invalidates once for the whole batch: a vec3 field adds six lanes but raises the generation by
// one.
void FieldLanes::registerLanes(std::vector<std::pair<std::string, FieldLane>> lanes) {
    assertMainThread("FieldLanes.register");
    LaneRegistry& r = laneRegistry();
    for (auto& [name, lane] : lanes) r.put(std::move(name), std::move(lane));
    r.invalidate();
}

// "Transform.position.y" splits into component "Transform", path "position.y", parent path
// "position" and element 1. Whether the component or field exists is not checked here but at each
// read or write.
std::optional<FieldLane> FieldLanes::reflected(std::string_view name) {
    std::vector<std::string> pieces = fieldPathSegments(name);
    if (pieces.size() < 2) return std::nullopt;
    for (const std::string& piece : pieces)
        if (piece.empty()) return std::nullopt;
    // Both closures share this one record, and copies of the lane share it too.
    auto f = std::make_shared<ReflectedField>();
    f->component = pieces[0];
    f->path = joinedPieces(pieces, 1, pieces.size());
    f->parentPath = joinedPieces(pieces, 1, pieces.size() - 1);
    // With two pieces the last one is the field itself, so it is not taken as an element.
    if (pieces.size() >= 3) f->element = laneIndex(pieces.back());
    return FieldLane([f](World& world, Entity e) { return f->get(world, e); },
                     [f](World& world, Entity e, float x) { f->set(world, e, x); });
}

// Runs once until a reset. The 21 registrations below each raise the generation, so a fresh
// registry goes from 1 to 22. A built-in replaces a lane already registered under its name, so a
// custom replacement has to be registered after this.
void FieldLanes::registerBuiltins() {
    LaneRegistry& r = laneRegistry();
    if (r.builtins) return;
    r.builtins = true;
    registerField<Transform>("position", &Transform::position);
    registerField<Transform>("scale", &Transform::scale);
    registerLanes({{"Transform.rotation.x", rotationLane(0)},
                   {"Transform.rotation.y", rotationLane(1)},
                   {"Transform.rotation.z", rotationLane(2)}});
    registerField<PointLight>("intensity", &PointLight::intensity);
    registerField<PointLight>("range", &PointLight::range);
    registerField<PointLight>("color", &PointLight::color);
    registerField<SpotLight>("intensity", &SpotLight::intensity);
    registerField<SpotLight>("range", &SpotLight::range);
    registerField<SpotLight>("innerConeAngle", &SpotLight::innerConeAngle);
    registerField<SpotLight>("outerConeAngle", &SpotLight::outerConeAngle);
    registerField<SpotLight>("color", &SpotLight::color);
    registerField<DirectionalLight>("intensity", &DirectionalLight::intensity);
    registerField<DirectionalLight>("color", &DirectionalLight::color);
    registerField<MeshRenderer>("tint", &MeshRenderer::tint);
    registerField<MeshRenderer>("opacity", &MeshRenderer::opacity);
    registerField<Camera>("fovY", &Camera::fovY);
    registerField<SceneEnvironment>("ambientIntensity", &SceneEnvironment::ambientIntensity);
    registerField<SceneEnvironment>("fogDensity", &SceneEnvironment::fogDensity);
    registerField<SceneEnvironment>("skyColor", &SceneEnvironment::skyColor);
    registerField<SceneEnvironment>("groundColor", &SceneEnvironment::groundColor);
    registerField<SceneEnvironment>("fogColor", &SceneEnvironment::fogColor);
}

bool FieldLanes::registeredBuiltins() { return laneRegistry().builtins; }

std::vector<std::string> FieldLanes::names() { return laneRegistry().order; }

// Does not add the built-ins, so before they are registered their names give null here.
std::shared_ptr<const FieldLane> FieldLanes::registered(std::string_view name) {
    LaneRegistry& r = laneRegistry();
    auto at = r.table.find(name);
    return at == r.table.end() ? nullptr : at->second;
}

size_t FieldLanes::cacheCount() { return laneRegistry().cache.size(); }
uint64_t FieldLanes::generation() { return laneRegistry().generation; }
uint64_t FieldLanes::cacheLookups() { return laneRegistry().lookups; }

// The generation keeps rising instead of restarting, so a pointer kept from before the reset
// cannot match a later generation. The lookup count is kept as well.
void FieldLanes::reset() {
    assertMainThread("FieldLanes.reset");
    LaneRegistry& r = laneRegistry();
    r.table.clear();
    r.order.clear();
    r.builtins = false;
    r.invalidate();
}

} // namespace quarn
