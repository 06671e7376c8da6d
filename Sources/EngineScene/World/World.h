#pragma once
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/Reflection/FieldDescriptor.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/ComponentStore.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"
#include "EngineScene/World/EntityIDPolicy.h"
#include "EngineScene/World/EntityIDTable.h"
#include "EngineScene/World/SpawnedEntities.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <iterator>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn {

class World;
class JSONValue;
class HeldComponent;
struct ComponentResolveReport;
struct TolerantDecoding;
struct EntityRef;
class NonFiniteRefusals;

namespace detail {
/// A number per state type, dense from 0, for the world's state slots.
uint32_t nextWorldStateIndex();
template <class T> uint32_t worldStateIndex() {
    static const uint32_t index = nextWorldStateIndex();
    return index;
}
} // namespace detail

/// What a world can keep in a state slot: a plain, non-const object type.
template <class T>
concept WorldState = std::is_object_v<T> && !std::is_const_v<T> && !std::is_array_v<T> && std::is_destructible_v<T>;

/// The stages systems run in, in run order.
enum class SystemStage : uint8_t { fixedUpdate = 0, update = 1, lateUpdate = 2, renderPrep = 3 };

inline constexpr std::array<SystemStage, 4> allSystemStages{SystemStage::fixedUpdate, SystemStage::update,
                                                            SystemStage::lateUpdate, SystemStage::renderPrep};

/// "fixedUpdate", "update", "lateUpdate", "renderPrep".
const char* name(SystemStage stage);
/// The stage of raw value 0 to 3, else none.
std::optional<SystemStage> systemStageFromRawValue(int64_t raw);

/// One registered system: a name unique in its world and a function run on
/// the main thread with the world.
struct SystemEntry {
    std::string name;
    std::function<void(World&)> run;
};

/// The world's clock as systems read it.
struct WorldTime {
    /// During a fixed step the step length; afterwards the scaled frame time.
    float delta = 0;
    double elapsed = 0;
    double fixedElapsed = 0;
    /// Leftover accumulated time as a fraction of a step, at most 1.
    float alpha = 0;
    int64_t fixedStepsThisFrame = 0;
    int64_t fixedStepCount = 0;
    float unscaledDelta = 0;
    int64_t frame = 0;
    int64_t droppedFixedSteps = 0;

    bool operator==(const WorldTime&) const = default;
};

/// An in-memory copy of a world's entities, components, hierarchy,
/// identifiers and clock (`World::snapshot`), restorable any number of times
/// (`World::restore`). Immutable once taken: its store copies are shared
/// with nothing else but other copies of the snapshot.
struct WorldSnapshot {
    std::vector<uint32_t> generations;
    std::vector<uint8_t> alive;
    std::vector<uint32_t> freeSlots;
    int64_t entityCount = 0;
    /// A copy of every store, in store creation order.
    std::vector<std::shared_ptr<const AnyComponentStore>> stores;
    std::vector<std::optional<Entity>> parents;
    /// Per slot; empty for a slot without children.
    std::vector<std::vector<Entity>> childLists;
    std::vector<std::optional<Entity>> rootList;
    std::vector<int64_t> rootPos;
    int64_t rootHoles = 0;
    std::vector<std::optional<EntityID>> entityIDs;
    EntityIDTable idLookup;
    WorldTime time;
    double fixedAccumulator = 0;

    /// The number of live entities in the snapshot.
    int64_t count() const { return entityCount; }
};

/// The entity-component world: generational entity slots, one store per
/// component type, the hierarchy with its root order, stable identifiers,
/// systems by stage and the fixed-step clock. Main thread only, unlocked.
///
/// Stale handles are ignored by every operation that changes something and
/// answer none, false or an empty list everywhere else. While a query
/// iterates, despawning, adding a component the entity lacks and removing a
/// component are deferred and replayed in request order when the outermost
/// query ends; everything else applies at once.
class World {
public:
    World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World();

    /// A number no other world of this process has had or will have, so
    /// that a world is told apart from an earlier one at the same address.
    uint64_t instanceNumber() const { return instanceNumber_; }

    // ---- Entity slots -------------------------------------------------

    /// The index is below the slot count, the slot is alive and the
    /// generations match.
    bool isAlive(Entity entity) const {
        return entity.index < alive_.size() && alive_[entity.index] && generations_[entity.index] == entity.generation;
    }

    /// Takes a free slot (the last freed first) or a new one and makes it a
    /// live root at the end of the root order. Never deferred; gives no
    /// identifier.
    Entity spawnEntity();
    /// `spawnEntity()`, then an identifier when `assignsEntityIDs()` is on.
    Entity spawn();
    /// `spawn()`, then `add` of each value in argument order (deferred like
    /// any new component while a query iterates).
    template <Component... Ts>
        requires(sizeof...(Ts) > 0)
    Entity spawn(Ts... values) {
        Entity e = spawn();
        if (iterationDepth_ > 0) {
            (add(std::move(values), e), ...);
        } else {
            // A fresh entity has no components yet: no lookup needed.
            (store<Ts>().insertAbsent(std::move(values), e), ...);
        }
        return e;
    }
    /// `count` times `spawn(values...)` with room made once; answers the
    /// entities in spawn order. Slots are taken as `spawn` takes them, and
    /// the stores come out the same.
    template <Component... Ts>
        requires(sizeof...(Ts) > 0)
    SpawnedEntities spawnMany(int64_t count, const Ts&... values) {
        SpawnedEntities out = spawnEntities(count);
        if (iterationDepth_ > 0) {
            for (Entity e : out) (add(values, e), ...);
        } else {
            // Reused slots come first, then new slots in a row at generation 0.
            (
                [&] {
                    ComponentStore<Ts>& s = store<Ts>();
                    s.insertAbsent(values, out.reused());
                    s.insertNewSlots(values, out.firstNew(), out.newCount());
                }(),
                ...);
        }
        return out;
    }
    /// `count` times `spawn()`, answering the entities in spawn order.
    SpawnedEntities spawnEntities(int64_t count);

    /// Destroys the entity and its whole subtree (without recursion). The
    /// slots are freed entity first, then its subtrees from the last child to
    /// the first, so later spawns reuse them in the reverse order.
    void despawn(Entity entity);

    /// Every live entity in slot order.
    std::vector<Entity> entities() const;
    /// Number of live entities.
    int64_t entityCount() const { return entityCount_; }
    /// Number of slots ever created.
    size_t slotCount() const { return generations_.size(); }
    /// The current generation of every slot.
    const SlotGenerations& generations() const { return generations_; }

    // ---- Components ---------------------------------------------------

    /// Gives the entity the component: a present one is overwritten in place
    /// at once; a new one is inserted, or deferred while a query iterates.
    /// A stale handle is ignored (no store is created).
    template <Component T> void add(T value, Entity entity) {
        if (!isAlive(entity)) return;
        ComponentStore<T>& s = store<T>();
        if (T* present = s.get(entity)) {
            *writeTarget(present) = std::move(value);
        } else if (iterationDepth_ <= 0) {
            s.insertAbsent(std::move(value), entity);
        } else {
            deferred_.push_back([this, value = std::move(value), entity]() mutable { add(std::move(value), entity); });
        }
    }
    /// The same for a value of any component type.
    void add(const AnyComponent& value, Entity entity);

    /// Takes the component away (deferred while a query iterates).
    template <Component T> void remove(Entity entity) {
        ComponentStore<T>* s = existingStore<T>();
        if (!s || !s->contains(entity)) return;
        if (iterationDepth_ <= 0)
            s->remove(entity);
        else
            deferred_.push_back([this, entity] { remove<T>(entity); });
    }
    /// The same for a type known by its descriptor.
    void remove(const ComponentType& type, Entity entity);

    /// A copy of the entity's component, or none.
    template <Component T> std::optional<T> get(Entity entity) const {
        const ComponentStore<T>* s = existingStore<T>();
        if (!s) return std::nullopt;
        if (const T* v = s->get(entity)) return *readTarget(v);
        return std::nullopt;
    }

    template <Component T> bool has(Entity entity) const {
        const ComponentStore<T>* s = existingStore<T>();
        return s && s->contains(entity);
    }

    /// Runs `body` on a copy of the entity's component and stores the copy
    /// back if the component still exists afterwards. Answers none (body not
    /// called) when there is no component; otherwise the body's result (true
    /// for a body without one). A throwing body leaves the store unchanged.
    template <Component T, class Body> auto modify(Entity entity, Body&& body) {
        using R = std::invoke_result_t<Body&, T&>;
        using Result = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
        ComponentStore<T>* s = existingStore<T>();
        const T* present = s ? s->get(entity) : nullptr;
        if (!present) return Result{};
        T copy = *readTarget(present);
        if constexpr (std::is_void_v<R>) {
            body(copy);
            if (T* now = s->get(entity)) *writeTarget(now) = std::move(copy);
            return Result{true};
        } else {
            Result result{body(copy)};
            if (T* now = s->get(entity)) *writeTarget(now) = std::move(copy);
            return result;
        }
    }

    /// The entity's component where `get` reads it, without a copy; null
    /// when it has none. Valid until the next change to the world.
    template <Component T> const T* find(Entity entity) const {
        const ComponentStore<T>* s = existingStore<T>();
        const T* v = s ? s->get(entity) : nullptr;
        return v ? readTarget(v) : nullptr;
    }
    /// Runs `body` on the entity's component where `add` writes it, in place
    /// and without a copy (while a mutating query visits the entity, on the
    /// value kept aside for it). Answers whether the entity had one (body run).
    template <Component T, class Body> bool modifyInPlace(Entity entity, Body&& body) {
        ComponentStore<T>* s = existingStore<T>();
        T* v = s ? s->get(entity) : nullptr;
        if (!v) return false;
        body(*writeTarget(v));
        return true;
    }

    /// Number of components of the type (0 without a store).
    template <Component T> int64_t count() const {
        const ComponentStore<T>* s = existingStore<T>();
        return s ? s->count() : 0;
    }

    /// The type's store, created on first use (and the type registered by
    /// name when the name is free). Never deferred.
    template <Component T> ComponentStore<T>& store() {
        const ComponentType& type = componentType<T>();
        if (type.typeIndex < storeByType_.size())
            if (AnyComponentStore* s = storeByType_[type.typeIndex]) return static_cast<ComponentStore<T>&>(*s);
        return static_cast<ComponentStore<T>&>(createStore(type));
    }
    // ---- Changed-since generations -------------------------------------

    /// The tick that writes to this world's stores carry now.
    uint64_t changeTick() const { return changeTick_; }
    /// Starts a new tick and answers it: a reader that keeps the answer and
    /// later visits what its stores stamped at or after it (`forEachChangedSince`)
    /// sees every write made from now on, and none made before.
    uint64_t advanceChangeTick() { return ++changeTick_; }
    /// Raised whenever a parent changes or a slot dies.
    uint64_t hierarchyVersion() const { return hierarchyVersion_; }
    /// Raised whenever an identifier may have been given or changed.
    uint64_t identifierVersion() const { return identifierVersion_; }

    /// The type's store, or null; creates nothing.
    template <Component T> ComponentStore<T>* existingStore() const {
        return static_cast<ComponentStore<T>*>(existingStore(componentType<T>()));
    }
    AnyComponentStore& store(const ComponentType& type);
    AnyComponentStore* existingStore(const ComponentType& type) const {
        return type.typeIndex < storeByType_.size() ? storeByType_[type.typeIndex] : nullptr;
    }

    /// The entity's components, in store creation order; empty when stale.
    std::vector<AnyComponent> components(Entity entity) const;
    /// The types of the entity's components, in store creation order.
    std::vector<const ComponentType*> componentTypes(Entity entity) const;
    /// The type of every store of this world, in creation order (also of
    /// stores that are empty now).
    std::vector<const ComponentType*> registeredComponentTypes() const;

    // ---- Components by name, raw components, reflection ---------------
    // (UnresolvedComponents.h, UndoCommands.h, EntityRef.h and Reflection.h
    // hold the types; all main thread only.)

    /// The entity's component from the first store (in creation order) whose
    /// type has that component name; none for a stale entity, a name no
    /// store has, or an entity without a value in that store. Raw entries are
    /// not looked at.
    std::optional<AnyComponent> component(std::string_view name, Entity entity) const;
    /// Removes the typed component of that name (first matching store only,
    /// never `UnresolvedComponents` itself; deferred while a query iterates)
    /// and the raw entry of that name.
    void removeComponent(std::string_view name, Entity entity);
    /// The typed component of that name, else its raw entry, else none.
    std::optional<HeldComponent> heldComponent(std::string_view name, Entity entity) const;
    /// Turns every component of the named types (except `UnresolvedComponents`)
    /// into raw entries of its entity and removes those types' stores; answers
    /// how many were detached. An encoding error is thrown with the world
    /// unchanged. Stops the program while a query iterates.
    int64_t detachComponents(const std::set<std::string, std::less<>>& names);

    /// Turns raw entries whose names are registered into typed components,
    /// entity by entity, entries in ascending name order; unreadable entries
    /// stay. Answers how many were resolved. Stops the program while a query
    /// iterates.
    int64_t resolveUnresolvedComponents();
    /// The same, reading over the default value that `defaults` gives for a
    /// name (asked once per name), so that unreadable fields take the
    /// default's values (`decodeTolerantly`). Stops the program while a query
    /// iterates.
    ComponentResolveReport resolveUnresolvedComponents(
        const std::function<std::optional<AnyComponent>(const std::string&)>& defaults);
    /// Reads `raw` as the type; with a base, `raw` merged over it, dropping
    /// each failing field from `raw` so that it takes the base's value (at
    /// most 15 fields). Never throws.
    static TolerantDecoding decodeTolerantly(const ComponentType& type, const JSONValue& raw,
                                             const std::optional<JSONValue>& base);
    /// Writes a JSON value at a field path of the entity's component in
    /// place through the type's `writeField`, noted as a write like `add`;
    /// false, with nothing changed, when the first store of that component
    /// name (as `component(name, entity)` reads it) is not of `type`, the
    /// entity has no value there, a query iterates, or the writer does not
    /// take the path or value.
    bool writeFieldInPlace(const ComponentType& type, Entity entity, std::span<const std::string> path,
                           const JSONValue& json);
    /// Reads the type from the tree; throws the decoding error.
    static AnyComponent decodeComponent(const ComponentType& type, const JSONValue& json);
    /// The tree of a component value; throws the encoding error.
    static JSONValue encodeComponent(const AnyComponent& value);
    /// By component name, how many entities hold it raw.
    std::map<std::string, int64_t> unresolvedComponentCounts();

    /// The key path of a decoding error (for a missing key, the object that
    /// lacks it), cut before the first array position; empty for any other error.
    static std::vector<std::string> codingPath(const std::exception& error);
    /// One line: "expected a number at 'movement.speed'", "missing a number value",
    /// "missing field 'speed'", the detail of corrupted data; any other error
    /// gives its own description.
    static std::string describe(const std::exception& error);

    /// A reference to the entity, giving it an identifier when it has none;
    /// no target for a stale handle.
    EntityRef ref(Entity entity);
    /// The live entity the reference points at, or none.
    std::optional<Entity> resolve(const EntityRef& ref) const;
    /// The live entity carrying the identifier; throws
    /// `UndoError::entityNotFound` when there is none.
    Entity resolve(const EntityID& id) const;

    /// The reflected fields of the named component of the entity, or none
    /// when `component(name, entity)` finds nothing.
    std::optional<std::vector<FieldDescriptor>> fields(std::string_view componentName, Entity entity) const;
    /// Writes one field of the named component of the entity. Throws
    /// `SceneError::noSuchComponent`, or the error of the field write, with
    /// the world unchanged.
    void setField(std::string_view path, std::string_view componentName, Entity entity, const FieldValue& value);

    // ---- Queries ------------------------------------------------------

    /// Visits every entity that has all the types, handing the body the
    /// entity and its components in the stores: `body(Entity, const A&, ...)`.
    /// One type walks its store in dense order; several are driven by the
    /// shortest store (ties to the earlier type). Without a store for some
    /// type the body is never called. A throwing body stops the walk; the
    /// error passes on after the iteration is closed.
    template <Component... Ts, class Body>
        requires(sizeof...(Ts) >= 1 && sizeof...(Ts) <= 4)
    void query(Body&& body) {
        walk<false, Ts...>(body, std::index_sequence_for<Ts...>());
    }
    /// As `query`, with the components as in-out values (`body(Entity, A&,
    /// ...)`), changed in place. While the body runs, a change the world
    /// makes to one of them (`add`, `modify`) is kept aside and lost when the
    /// body returns, as if the body had worked on copies; a body that throws
    /// leaves them as they were before the call.
    template <Component... Ts, class Body>
        requires(sizeof...(Ts) >= 1 && sizeof...(Ts) <= 4)
    void queryMutating(Body&& body) {
        walk<true, Ts...>(body, std::index_sequence_for<Ts...>());
    }

    /// Visits every entity with all the types (one or two) in batches of
    /// `batchSize` on `jobs`, handing the body the entity and references to
    /// its values in the store: `body(Entity, A&)` or `body(Entity, A&, B&)`.
    /// One type walks its store in dense order; two are driven by the
    /// store with fewer values (the first type's on a tie) and skip entities
    /// that lack the other. Without a store for a type nothing happens.
    /// Structural changes are deferred until the query ends. When batches run
    /// on several threads at once a body may only change the values handed
    /// to it; the world itself is not locked.
    template <Component... Ts, class Body>
        requires(sizeof...(Ts) == 1 || sizeof...(Ts) == 2)
    void parallelQueryMutating(int64_t batchSize, std::string_view name, JobSystem& jobs, Body&& body) {
        if constexpr (sizeof...(Ts) == 1) {
            parallelWalk<Ts...>(batchSize, name, jobs, body);
        } else {
            parallelWalk2<Ts...>(batchSize, name, jobs, body);
        }
    }

    /// Brackets a walk over store arrays; structural changes made inside are
    /// deferred. Every call must be matched by one `endIteration()`.
    void beginIteration();
    /// Closes a walk; the outermost one replays the deferred changes in the
    /// order they were requested.
    void endIteration();
    bool isIterating() const { return iterationDepth_ > 0; }
    int64_t iterationDepth() const { return iterationDepth_; }

    /// The position of the first of the shortest lists; stops the program
    /// when given none.
    static size_t smallest(std::initializer_list<std::span<const Entity>> lists);

    // ---- Systems and the clock ----------------------------------------

    /// Adds a system to a stage: at the end, or just before the system named
    /// `before`, or just after the one named `after`, in the same stage. A
    /// name already used in any stage, both anchors, or an anchor missing
    /// from the stage stops the program.
    void addSystem(std::string name, SystemStage stage, std::optional<std::string> before,
                   std::optional<std::string> after, std::function<void(World&)> run);
    void addSystem(std::string name, SystemStage stage, std::function<void(World&)> run) {
        addSystem(std::move(name), stage, std::nullopt, std::nullopt, std::move(run));
    }
    /// Removes the named system from whichever stage holds it.
    bool removeSystem(std::string_view name);
    /// The named system's function, or an empty one when no stage holds it
    /// (so an owner can tell its own systems from others of the same name).
    std::function<void(World&)> systemFunction(std::string_view name) const;
    /// A stage's system names in run order.
    std::vector<std::string> systemNames(SystemStage stage) const;

    /// Advances one frame of `dt` seconds: hit stop and time scale, fixed
    /// steps (at most `maxFixedStepsPerFrame()`, the rest dropped and
    /// counted), update, late update, transform propagation, render
    /// preparation. Stops the program while a query iterates or off the
    /// main thread.
    void update(double dt);
    /// Runs the systems of one stage, in order, over a copy of the stage's list.
    void run(SystemStage stage);

    /// Starts a hit stop: time runs at `scale` for `duration` seconds of
    /// frame time. Overlapping ones keep the longest remaining time and the
    /// strongest slow-down. A duration not above zero or not finite is ignored.
    void hitStop(double duration, double scale);
    /// Ends any hit stop and sets the time scale to 1.
    void resetTimeScale();

    double timeScale() const { return timeScale_; }
    /// A value that is not finite or below zero is taken as 1.
    void setTimeScale(double scale);
    double fixedTimestep() const { return fixedTimestep_; }
    /// Stops the program for a value not above zero (or NaN).
    void setFixedTimestep(double seconds);
    int64_t maxFixedStepsPerFrame() const { return maxFixedStepsPerFrame_; }
    /// Stored unchecked: 0 drops every due step, a negative cap is never met.
    void setMaxFixedStepsPerFrame(int64_t steps) { maxFixedStepsPerFrame_ = steps; }
    double hitStopRemaining() const { return hitStopRemaining_; }
    double hitStopScale() const { return hitStopScale_; }
    /// Unspent scaled time of the fixed-step clock.
    double fixedAccumulator() const { return fixedAccumulator_; }

    /// The clock as systems read it; callers may replace it whole.
    WorldTime time;

    // ---- Typed state slots --------------------------------------------
    // Per-world state of subsystems the world knows nothing of (a combat
    // log, gameplay systems), one object per type. A slot's object lives
    // until `resetState` drops it or the world is destroyed, whichever comes
    // first; the world destroys its states before anything else, newest
    // first. It belongs to this world alone: no other world finds it, even
    // one made later at the same address. Snapshots and `restore` leave the
    // slots alone. Main thread only, like the rest of the world.

    /// The world's `T`, value-initialised on first use. The reference stays
    /// valid until `resetState<T>()` or the world's end.
    template <WorldState T>
        requires std::default_initializable<T>
    T& state() {
        if (T* present = findState<T>()) return *present;
        return emplaceState<T>();
    }
    /// Makes a `T` from the arguments, destroys the world's old `T` (if
    /// any) and keeps the new one in its place; answers it. A throwing
    /// constructor leaves the old one in place.
    template <WorldState T, class... Args> T& emplaceState(Args&&... args) {
        std::unique_ptr<T> made(new T(std::forward<Args>(args)...));
        const uint32_t index = detail::worldStateIndex<T>();
        dropState(index);
        storeState(index, made.get(), [](void* object) { delete static_cast<T*>(object); });
        return *made.release();
    }
    /// The world's `T`, or null when none was made (or it was reset); makes nothing.
    template <WorldState T> T* findState() { return static_cast<T*>(findStateSlot(detail::worldStateIndex<T>())); }
    template <WorldState T> const T* findState() const {
        return static_cast<const T*>(findStateSlot(detail::worldStateIndex<T>()));
    }
    /// Destroys the world's `T`, if any; the next `state<T>()` makes a new one.
    template <WorldState T> void resetState() { dropState(detail::worldStateIndex<T>()); }

    // ---- Hierarchy ----------------------------------------------------

    /// The parent of a live entity; none for a root or a stale handle.
    std::optional<Entity> parent(Entity entity) const {
        if (!isAlive(entity)) return std::nullopt;
        return parentOf(entity.index);
    }
    /// The child list in order; empty for a stale handle. The reference
    /// stays valid until the hierarchy next changes.
    const std::vector<Entity>& children(Entity entity) const;
    /// Whether `ancestor` is above the entity; an entity is not its own descendant.
    bool isDescendant(Entity entity, Entity ancestor) const;
    /// Moves the entity (with its subtree) under `newParent`, or to the roots
    /// when none, at `index` among the siblings (clamped; counted without the
    /// entity), else at the end. With `keepWorldTransform` its `Transform`,
    /// if any, is rewritten so it stays where it is in world space. Answers
    /// false, changing nothing, for a stale entity or parent, the entity
    /// itself as parent, or a move that would make a cycle.
    bool setParent(Entity entity, std::optional<Entity> newParent, std::optional<int64_t> index = std::nullopt,
                   bool keepWorldTransform = false);
    /// The product of the local `Transform` matrices up the parent chain,
    /// stopping at the first ancestor without one; the identity for an
    /// entity without a `Transform`.
    Mat4 worldMatrix(Entity entity) const;

    /// Brings every `GlobalTransform` up to date with the local transforms:
    /// each entity with a `Transform` gets one (made when missing), and a
    /// tree's matrices are recomputed from its root down wherever a local
    /// transform or parent changed since the last pass, or an ancestor was
    /// recomputed. An entity whose parent has no `Transform` is a root of its
    /// own. Trees are shared between the threads of `jobs` in batches of 256
    /// roots. Stops the program while a query iterates.
    void propagateTransforms(JobSystem& jobs);

    // ---- Tags ---------------------------------------------------------

    /// Whether the entity's `Tags` hold the (cleaned) tag.
    bool hasTag(std::string_view tag, Entity entity) const;
    /// Every entity whose `Tags` hold the tag, in the `Tags` store's dense order.
    std::vector<Entity> entities(std::string_view taggedWith);
    /// The first of them, or none.
    std::optional<Entity> firstEntity(std::string_view taggedWith);
    /// Adds the cleaned tag to a live entity, into its `Tags` in place or as a
    /// new `Tags`; an empty tag changes nothing.
    void addTag(std::string_view tag, Entity entity);
    /// Removes the tag; the last one takes the `Tags` component with it
    /// (deferred while a query iterates).
    void removeTag(std::string_view tag, Entity entity);

    // ---- Root order ---------------------------------------------------

    /// The roots in order.
    std::vector<Entity> roots() const;
    /// Makes the entity the last root.
    void appendRoot(Entity entity);
    /// Makes the entity a root just before the live root now at `index`, or
    /// at the very end when there are not that many (or `index` is negative).
    void insertRoot(Entity entity, int64_t index);
    /// Leaves a hole where the entity's slot was in the root order; compacts
    /// once there are at least 33 holes making up more than half the list.
    void removeRoot(Entity entity);
    /// The entity's position among the roots or in its parent's child list.
    std::optional<int64_t> siblingIndex(Entity entity) const;
    /// The raw root list with its holes.
    std::vector<std::optional<Entity>> rootList() const;
    int64_t rootHoles() const { return rootHoles_; }

    // ---- Stable identifiers -------------------------------------------

    /// The live entity carrying the identifier, or none.
    std::optional<Entity> entity(const EntityID& id) const { return idLookup_.find(id); }
    /// The identifier of a live entity, if it has one; never creates one.
    std::optional<EntityID> id(Entity entity) const;
    /// The identifier of a live entity, drawing one (until it is unused)
    /// when it has none; none for a stale handle.
    std::optional<EntityID> ensureID(Entity entity);
    /// `ensureID` on the entity and all its descendants, depth first with an
    /// explicit stack (last child first).
    void ensureIDs(Entity root);
    /// Gives the entity the identifier, replacing its own. False for a stale
    /// handle or an identifier another live entity carries; true (and no
    /// change) when the entity already carries it.
    bool setEntityID(const EntityID& id, Entity entity);
    /// One planned identifier per record identifier, in record order, under
    /// the policy; a record without one gets a fresh identifier only when
    /// `assignsEntityIDs()` is on.
    std::vector<std::optional<EntityID>> planIDs(const std::vector<std::optional<EntityID>>& saved,
                                                 const EntityIDPolicy& policy);

    bool assignsEntityIDs() const { return assignsEntityIDs_; }
    /// Turning it on gives every live entity without an identifier one, in
    /// slot order; other changes only store the flag.
    void setAssignsEntityIDs(bool on);
    const std::function<EntityID()>& entityIDGenerator() const { return entityIDGenerator_; }
    /// Replaces the source of new identifiers (for example with a seeded one);
    /// it must keep producing new identifiers.
    void setEntityIDGenerator(std::function<EntityID()> generator) { entityIDGenerator_ = std::move(generator); }

    // ---- Scene documents and snapshots -------------------------------

    /// Reads a scene document into the world and answers its top-level
    /// entities (the records without a parent, in record order), which
    /// become the last children of `under` when it is given. Identities are
    /// planned under `ids`; components of unregistered or unserialised types
    /// are kept in `UnresolvedComponents` and named in one line on standard
    /// output; transforms are propagated before it returns. Throws
    /// `SceneError`, the document's decoding errors and "Reference to entity
    /// N, which isn't in the file", always with the world unchanged. Stops
    /// the program while a query iterates. A number that is NaN or infinite
    /// is refused and its field keeps its default: the fields are listed in
    /// `refusals` when given (the caller names its file), else in one
    /// warning that starts "Scene: ".
    std::vector<Entity> load(std::string_view bytes, std::optional<Entity> under = std::nullopt,
                             const EntityIDPolicy& ids = EntityIDPolicy::keepUnique(),
                             NonFiniteRefusals* refusals = nullptr);
    /// Writes the subtrees of `roots` (every root when none) as a scene
    /// document, in depth-first pre-order, without a trailing newline.
    /// Throws `SceneError::componentNameConflict` or a component's encoding
    /// error. Never changes the world.
    std::string save(const std::optional<std::vector<Entity>>& roots = std::nullopt) const;
    /// The entities `save` writes, in record order: live, each once, no
    /// entity inside another's saved subtree, parents before children.
    std::vector<Entity> saveOrder(const std::optional<std::vector<Entity>>& roots = std::nullopt) const;

    /// The entities holding `Saveable`, in ascending order of entity index.
    std::vector<Entity> saveableRoots();

    /// A copy of entities, components, hierarchy, identifiers and clock.
    /// Stops the program while a query iterates.
    WorldSnapshot snapshot() const;
    /// Puts the snapshot's state back. Handles of the snapshot are valid
    /// again; handles made since stay stale and their slots come back with
    /// newer generations. Systems, clock settings, the identifier generator
    /// and hit stop are kept. Stops the program while a query iterates.
    void restore(const WorldSnapshot& snapshot);

private:
    void* findStateSlot(uint32_t index) const;
    void storeState(uint32_t index, void* object, void (*destroy)(void*));
    void dropState(uint32_t index);

    AnyComponentStore& createStore(const ComponentType& type);
    const std::vector<Entity>& childList(uint32_t slot) const;
    std::vector<Entity>& childListForWriting(uint32_t slot);
    void propagateTransformsForUpdate();
    void runStage(SystemStage stage, bool profiling);

    template <Component A, class Body>
    void parallelWalk(int64_t batchSize, std::string_view name, JobSystem& jobs, Body& body) {
        ComponentStore<A>* store = existingStore<A>();
        if (!store) return;
        typename ComponentStore<A>::View view = store->view();
        beginIteration();
        jobs.parallelFor(0, int64_t(view.count), batchSize, name, [&](int64_t from, int64_t to) {
            for (int64_t i = from; i < to; ++i) body(view.entities[i], view.values[i]);
        });
        endIteration();
    }

    template <Component A, Component B, class Body>
    void parallelWalk2(int64_t batchSize, std::string_view name, JobSystem& jobs, Body& body) {
        ComponentStore<A>* storeA = existingStore<A>();
        ComponentStore<B>* storeB = existingStore<B>();
        if (!storeA || !storeB) return;
        typename ComponentStore<A>::View a = storeA->view();
        typename ComponentStore<B>::View b = storeB->view();
        beginIteration();
        const DenseHandles driver = b.count < a.count ? b.entities : a.entities;
        const int64_t aligned = int64_t(alignedPrefix(*storeA, *storeB));
        jobs.parallelFor(0, int64_t(std::min(a.count, b.count)), batchSize, name, [&](int64_t from, int64_t to) {
            for (int64_t i = from; i < to; ++i) {
                // Both stores hold the same entity at every position below `aligned`.
                if (i < aligned) {
                    body(driver[i], a.values[i], b.values[i]);
                    continue;
                }
                Entity e = driver[i];
                std::optional<size_t> da = a.denseIndex(e);
                if (!da) continue;
                std::optional<size_t> db = b.denseIndex(e);
                if (!db) continue;
                body(e, a.values[*da], b.values[*db]);
            }
        });
        endIteration();
    }

    // The components a mutating walk is visiting. The body changes them in
    // place; a change the world makes to one of them meanwhile (`add`,
    // `modify`) goes to a value kept aside for it (`writeTarget`) and is
    // dropped when the body returns, as if the body had worked on a copy
    // that is stored back afterwards.
    struct Visit {
        const Visit* outer;
        size_t count;
        const void* slots[4];
        void* asides[4];         // std::optional<T>, one per type
        const void* asideFor[4]; // the slot whose aside it is
        void (*assignAside[4])(Visit&, size_t, const void*);
    };

    template <class T> static void assignAsideOf(Visit& v, size_t k, const void* value) {
        *static_cast<std::optional<T>*>(v.asides[k]) = *static_cast<const T*>(value);
        v.asideFor[k] = v.slots[k];
    }
    // The type-erased `writeTarget`: answers whether the value went aside.
    bool assignAside(const void* slot, const void* value) const {
        for (const Visit* v = visits_; v; v = v->outer)
            for (size_t k = 0; k < v->count; ++k)
                if (v->slots[k] == slot) {
                    v->assignAside[k](const_cast<Visit&>(*v), k, value);
                    return true;
                }
        return false;
    }

    // Where the world writes an entity's value: its aside while a walk is
    // visiting it, else the value itself.
    template <class T> T* writeTarget(T* slot) {
        for (const Visit* v = visits_; v; v = v->outer)
            for (size_t k = 0; k < v->count; ++k) {
                if (v->slots[k] != slot) continue;
                auto& aside = *static_cast<std::optional<T>*>(v->asides[k]);
                if (v->asideFor[k] != slot) {
                    aside = *slot;
                    const_cast<Visit*>(v)->asideFor[k] = slot;
                }
                return &*aside;
            }
        return slot;
    }
    // Where the world reads it: the aside when there is one for it.
    template <class T> const T* readTarget(const T* slot) const {
        for (const Visit* v = visits_; v; v = v->outer)
            for (size_t k = 0; k < v->count; ++k)
                if (v->slots[k] == slot && v->asideFor[k] == slot)
                    return &**static_cast<const std::optional<T>*>(v->asides[k]);
        return slot;
    }

    // The number of leading dense positions at which the two stores hold the
    // same entities; remembered until either store changes shape.
    size_t alignedPrefix(const AnyComponentStore& a, const AnyComponentStore& b);

    template <bool Mutating, class... Ts, class Body, size_t... I>
    void walk(Body& body, std::index_sequence<I...>) {
        std::tuple<ComponentStore<Ts>*...> stores{existingStore<Ts>()...};
        if ((!std::get<I>(stores) || ...)) return;
        std::tuple<typename ComponentStore<Ts>::View...> views{
            (Mutating ? std::get<I>(stores)->view() : std::get<I>(stores)->readView())...};
        beginIteration();

        DenseHandles list = std::get<0>(views).entities;
        size_t n = std::get<0>(views).count;
        size_t driver = 0;
        size_t aligned = n;
        if constexpr (sizeof...(Ts) > 1) {
            const size_t counts[] = {std::get<I>(views).count...};
            driver = size_t(std::min_element(std::begin(counts), std::end(counts)) - std::begin(counts));
            const AnyComponentStore* driving = nullptr;
            ((I == driver ? (list = std::get<I>(views).entities, n = std::get<I>(views).count,
                             driving = std::get<I>(stores))
                          : nullptr),
             ...);
            aligned = n;
            ((I != driver ? (aligned = std::min(aligned, alignedPrefix(*driving, *std::get<I>(stores)))) : 0), ...);
        }

        [[maybe_unused]] Visit frame{visits_, sizeof...(Ts), {}, {}, {}, {}};
        [[maybe_unused]] std::tuple<std::optional<Ts>...> asides;
        if constexpr (Mutating) {
            ((frame.asides[I] = &std::get<I>(asides), frame.assignAside[I] = &assignAsideOf<Ts>), ...);
            visits_ = &frame;
        }
        auto visit = [&](Entity e, Ts&... values) {
            if constexpr (Mutating) {
                ((frame.slots[I] = &values), ...);
                // Only a throwing body needs the values from before the
                // call; for a body that cannot throw these copies vanish.
                std::tuple<Ts...> before{values...};
                try {
                    body(e, values...);
                } catch (...) {
                    ((values = frame.asideFor[I] == &values ? std::move(*std::get<I>(asides))
                                                            : std::move(std::get<I>(before))),
                     ...);
                    throw;
                }
            } else {
                body(e, std::as_const(values)...);
            }
        };
        try {
            // Stores filled together share their dense order: up to `aligned`
            // every store's position equals the driver's, no lookup needed.
            for (size_t k = 0; k < aligned; ++k) visit(list[k], std::get<I>(views).values[k]...);
            if constexpr (sizeof...(Ts) > 1) {
                for (size_t k = aligned; k < n; ++k) {
                    Entity e = list[k];
                    size_t pos[sizeof...(Ts)];
                    bool found = ([&] {
                        if (I == driver) {
                            pos[I] = k;
                            return true;
                        }
                        // Past a first difference the orders often agree
                        // again: the same position is one read, not two.
                        const auto& view = std::get<I>(views);
                        if (k < view.count && view.entities.holds(k, e)) {
                            pos[I] = k;
                            return true;
                        }
                        auto d = view.denseIndex(e);
                        if (!d) return false;
                        pos[I] = *d;
                        return true;
                    }() && ...);
                    if (found) visit(e, std::get<I>(views).values[pos[I]]...);
                }
            }
        } catch (...) {
            if constexpr (Mutating) visits_ = frame.outer;
            endIteration();
            throw;
        }
        if constexpr (Mutating) visits_ = frame.outer;
        endIteration();
    }

    uint64_t instanceNumber_;
    // Per-slot state, one entry per slot.
    SlotGenerations generations_;
    // One bit a slot: a byte each would be an eighth of a small entity's cost.
    std::vector<bool> alive_;
    // Position of the slot's entity in `rootList_`, `noRoot` when it is not a root.
    std::vector<uint32_t> rootPos_;
    // Parents, children and identifiers are absent from most slots of a big
    // world: these reach only as far as the highest slot that has one, and a
    // slot beyond them has none. A parent is `Entity::invalid` for none; a
    // child list is made on the first child.
    std::vector<Entity> parents_;
    std::vector<std::unique_ptr<std::vector<Entity>>> childLists_;
    std::vector<std::optional<EntityID>> entityIDs_;

    static constexpr uint32_t noRoot = UINT32_MAX;

    std::optional<Entity> parentOf(uint32_t slot) const {
        if (slot < parents_.size() && parents_[slot] != Entity::invalid) return parents_[slot];
        return std::nullopt;
    }
    void setParentOf(uint32_t slot, std::optional<Entity> parent);
    const std::optional<EntityID>& idOf(uint32_t slot) const;
    std::optional<EntityID>& idForWriting(uint32_t slot);
    // Raised whenever a parent changes or a slot dies, so that propagation
    // can tell that the hierarchy is as it last saw it.
    uint64_t hierarchyVersion_ = 0;
    // The stores stamp their writes with it.
    uint64_t changeTick_ = 1;
    uint64_t identifierVersion_ = 0;

    std::vector<uint32_t> freeSlots_;
    int64_t entityCount_ = 0;

    // The stores by the type's dense index (one array read instead of a hash
    // lookup), and the same stores in creation order, which owns them.
    std::vector<AnyComponentStore*> storeByType_;
    std::vector<std::unique_ptr<AnyComponentStore>> storeOrder_;

    int64_t iterationDepth_ = 0;
    std::vector<std::function<void()>> deferred_;
    const Visit* visits_ = nullptr;
    struct AlignedPrefix {
        uint64_t a, b, shapeA, shapeB;
        size_t length;
    };
    std::vector<AlignedPrefix> alignedPrefixes_;

    // The slots of the roots in order; `noRoot` marks a hole.
    std::vector<uint32_t> rootList_;
    int64_t rootHoles_ = 0;
    // While set, the root order is every slot in slot order without holes
    // and `rootList_` and `rootPos_` are empty: a world that has only
    // spawned keeps no root arrays. The first other change to the root
    // order writes them out.
    bool rootsBySlot_ = true;
    void spellOutRoots();

    EntityIDTable idLookup_;
    bool assignsEntityIDs_ = false;
    std::function<EntityID()> entityIDGenerator_;

    // Replaced whole when a system is added or removed, so that a running
    // stage keeps the list it started with without copying it.
    std::array<std::shared_ptr<const std::vector<SystemEntry>>, 4> systems_;

    // What the last propagation saw: when none of it has changed, the
    // global transforms are all up to date and the next pass has no work.
    struct PropagationStamp {
        uint64_t transforms = 0, transformWrites = 0, transformShape = 0;
        uint64_t globals = 0, globalWrites = 0, globalShape = 0;
        uint64_t hierarchy = 0;
        bool operator==(const PropagationStamp&) const = default;
    };
    PropagationStamp propagated_;
    std::vector<uint32_t> transformRoots_;
    // The roots of the trees a pass walks when only some were written; kept
    // so that a steady pass allocates nothing.
    std::vector<uint32_t> writtenRoots_;
    double fixedAccumulator_ = 0;
    double fixedTimestep_ = 1.0 / 60.0;
    int64_t maxFixedStepsPerFrame_ = 8;
    double timeScale_ = 1;
    double hitStopRemaining_ = 0;
    double hitStopScale_ = 0;

    // The typed state slots by state index, and the order they were made in.
    // Declared last, so that they go first when the world is destroyed.
    struct StateSlot {
        void* object = nullptr;
        void (*destroy)(void*) = nullptr;
    };
    struct StateSlots {
        std::vector<StateSlot> byIndex;
        std::vector<uint32_t> order;
        StateSlots() = default;
        StateSlots(const StateSlots&) = delete;
        StateSlots& operator=(const StateSlots&) = delete;
        ~StateSlots();
    };
    StateSlots states_;
};

} // namespace quarn
