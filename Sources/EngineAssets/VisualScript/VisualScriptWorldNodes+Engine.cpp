/*
 * Builds the script nodes that reach the engine: sounds, effects, raycasts, forces, scene
 * switches, tweens and data tables. The action nodes read their inputs from the context, ask the
 * host for the service they need, act on the World and return the next flow; a service the node
 * can't do without raises a VisualScriptError when it is absent. A tween is the one that goes on
 * after its node has run, through a callback holding its own state. The table nodes are pure and
 * share one lookup of the reader.
 */
#include "EngineAssets/VisualScript/VisualScriptWorldNodes.h"

#include "EngineAssets/Animation/Easing.h"
#include "EngineAssets/DataTables/DataTableReader.h"
#include "EngineAssets/DataTables/DataTableValues.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"
#include "EngineAssets/VisualScript/VisualScriptHost.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineAssets/VisualScript/VisualScriptTimedDestroy.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineAudio/Components/AudioListener.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Ray.h"
#include "EnginePhysics/Physics2D/RigidBody2D.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarn {

namespace {

using T = VisualScriptType;
using K = VisualScriptNodeKind;
using Context = VisualScriptNodeContext;

// Seconds until the temporary entity of a played sound is removed, whatever the length of the
// sound.
constexpr float soundLifetime = 30;
// The shortest length a ray direction may have; at or below it, normalizing would divide by almost
// nothing.
constexpr float zeroDirection = 1e-6f;

VisualScriptPin enginePin(std::string name, VisualScriptType type, std::optional<VisualScriptValue> defaultValue = {},
                          bool required = false) {
    return VisualScriptPin{.name = std::move(name), .type = type, .defaultValue = std::move(defaultValue),
                           .required = required};
}

VisualScriptDefinitionRef engineAction(std::string id, std::string title, std::string category, std::string doc,
                                       std::vector<VisualScriptConfigKey> config, std::vector<VisualScriptPin> inputs,
                                       std::vector<VisualScriptPin> outputs,
                                       VisualScriptNodeDefinition::RunFunction run) {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{std::move(id), std::move(title), std::move(category), std::move(doc)},
        K::action, std::move(config), std::nullopt, std::move(inputs), std::move(outputs), std::move(run));
}

bool finiteVector(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Null has two causes: the host never set the function, or the function has nothing to give. An
// empty std::function throws when it is called, hence the test first. Callers have to handle null;
// hostPhysics below works the same way.
AssetDatabase* hostAssets(Context& c) { return c.host().assets ? c.host().assets() : nullptr; }
PhysicsWorld* hostPhysics(Context& c) { return c.host().physics ? c.host().physics() : nullptr; }

// Never returns null. No database, an unknown asset and a table that gives no reader all end in
// the same error. The shared pointer keeps the reader alive for as long as the caller holds it.
std::shared_ptr<const DataTableReader> scriptTable(Context& c, const std::string& table) {
    AssetDatabase* db = hostAssets(c);
    std::optional<AssetID> id = db ? db->assetIDForScriptValue(table) : std::nullopt;
    std::shared_ptr<const DataTableReader> reader = id ? db->dataTable(*id) : nullptr;
    if (!reader) throw VisualScriptError("no data table '" + table + "'");
    return reader;
}

// Taking the names from the enumeration keeps the choices of the `ease` key in step with the
// easings that exist.
std::vector<std::string> tweenEaseNames() {
    std::vector<std::string> names;
    for (Easing easing : Easing::allCases()) names.emplace_back(easing.name());
    return names;
}

// Plays a sound by spawning an entity with an emitter and a timed removal. The asset is resolved
// first, so an unknown sound throws before anything is spawned.
VisualScriptFlow playScriptSound(Context& c) {
    const std::string sound = c.stringInput("sound");
    AssetDatabase* db = hostAssets(c);
    std::optional<AssetID> id = db ? db->assetIDForScriptValue(sound) : std::nullopt;
    if (!id) throw VisualScriptError("no sound '" + sound + "'");
    vec3 position = c.vec3Input("position");
    World& world = c.world();
    // The entity's own place is used only when the pin has neither a wire nor a value in the
    // config; a typed position of (0, 0, 0) therefore means the origin and not this entity. The
    // matrix column gives the world position, so a parent's transform is included. A dead entity
    // leaves the input's value in place.
    if (!c.isConnected("position") && !c.config("position") && world.isAlive(c.entity()))
        position = world.worldMatrix(c.entity()).c3.xyz();
    // A sound plays somewhere; a position that is not finite plays at the origin.
    if (!finiteVector(position)) position = vec3(0, 0, 0);
    // The audio component types are registered before the spawn, which needs AudioEmitter.
    ComponentRegistry::registerTypes<AudioListener, AudioEmitter>();
    const float volume = c.floatInput("volume");
    const float pitch = c.floatInput("pitch");
    AudioEmitter emitter("", AssetReference(*id).description(), "sfx", volume, pitch, false, true, SpatialSettings{}, 0,
                         "reverb");
    Entity made = world.spawn(Transform(position), Name("Sound"), std::move(emitter),
                              VisualScriptTimedDestroy{soundLifetime, true});
    c.set("entity", made);
    return VisualScriptFlow::next();
}

VisualScriptFlow spawnScriptEffect(Context& c) {
    const std::string effect = c.stringInput("effect");
    const vec3 position = c.vec3Input("position");
    const Entity root = VisualScriptWorldNodes::spawnPrefab(c, effect, position, Quat::identity);
    // The lifetime is read after the spawn and only decides whether a removal is attached. Zero,
    // negative and NaN values fail the first test and an infinite one the second; in all four
    // cases the effect stays.
    const float lifetime = c.floatInput("lifetime");
    // An infinite lifetime keeps the effect, as 0 does.
    if (lifetime > 0 && std::isfinite(lifetime)) c.world().add(VisualScriptTimedDestroy{lifetime, false}, root);
    c.set("entity", root);
    return VisualScriptFlow::next();
}

// Casts one ray and fills every output on a miss as well, with zero vectors, distance 0 and
// Entity::invalid, so that no output is left unset. `hit` is the output to branch on.
VisualScriptFlow castScriptRay(Context& c) {
    PhysicsWorld* physics = hostPhysics(c);
    if (!physics) throw VisualScriptError("no 3D physics in this scene (add a collider)");
    const vec3 direction = c.vec3Input("direction");
    // Written as a negated `>` so that a NaN length is refused too: each comparison with NaN is
    // false, and `length <= zeroDirection` would let it through.
    if (!(length(direction) > zeroDirection)) throw VisualScriptError("direction is zero");
    QueryFilter filter;
    // Without this, a ray starting inside the entity's own collider could report that collider. An
    // entity with no body adds nothing to the filter.
    if (std::optional<BodyID> own = physics->body(c.entity())) filter.excluding.push_back(*own);
    const vec3 origin = c.vec3Input("origin");
    // Normalizing makes `distance` a length in world units, whatever the length of the input:
    // direction (0, 0, -5) with distance 100 becomes (0, 0, -1) and reaches 100 units, not 500.
    const Ray ray{origin, normalize(direction)};
    const float distance = c.floatInput("distance");
    const std::optional<RaycastHit> hit = physics->raycast(ray, distance, filter);
    c.set("hit", hit.has_value());
    // A hit may come without an entity; `entity` is then invalid although `hit` is true.
    c.set("entity", hit && hit->entity ? *hit->entity : Entity::invalid);
    c.set("point", hit ? hit->point : vec3(0, 0, 0));
    c.set("normal", hit ? hit->normal : vec3(0, 0, 0));
    c.set("hitDistance", hit ? double(hit->distance) : 0.0);
    return VisualScriptFlow::next();
}

// Takes one of two routes. A target with a 3D physics body is pushed through the physics world;
// otherwise, and always for `velocity`, the velocity stored in the RigidBody or RigidBody2D
// component is changed. Mode text other than "force" and "velocity" acts as an impulse on both
// routes.
VisualScriptFlow pushRigidBody(Context& c) {
    const Entity target = c.liveEntity("entity");
    const vec3 force = c.vec3Input("force");
    const std::string mode = c.configString("mode").value_or("impulse");
    // Velocities are simulation state: nothing that is not finite gets in.
    if (!finiteVector(force)) throw VisualScriptError("force isn't finite");
    World& world = c.world();
    PhysicsWorld* physics = hostPhysics(c);
    if (std::optional<BodyID> body = physics ? physics->body(target) : std::nullopt; body && mode != "velocity") {
        if (mode == "force") physics->applyForce(*body, force);
        else physics->applyImpulse(*body, force);
        // A body at rest may be asleep, and a sleeping body isn't simulated, so it is woken for
        // the push to show.
        physics->wake(*body);
        return VisualScriptFlow::next();
    }
    // On the component route a force is spread over time by the frame's delta: a force of 10 with
    // a delta of 0.02 adds 0.2 to the velocity on each call. An impulse is added whole, with k =
    // 1. Mass plays no part here.
    const float k = mode == "force" ? world.time.delta : 1.0f;
    const bool sets = mode == "velocity";
    if (world.modifyInPlace<RigidBody>(target, [&](RigidBody& rigid) {
            // The sum is checked again although `force` is finite, because adding two large finite
            // floats can overflow to infinity. The old velocity is kept in that case, and the node
            // still counts as done.
            const vec3 next = sets ? force : rigid.linearVelocity + force * k;
            if (finiteVector(next)) rigid.linearVelocity = next;
        }))
        return VisualScriptFlow::next();
    // Reached only when the target has no RigidBody. The 2D body takes x and y, and z is dropped.
    if (world.modifyInPlace<RigidBody2D>(target, [&](RigidBody2D& rigid) {
            const vec2 lanes(force.x, force.y);
            const vec2 next = sets ? lanes : rigid.linearVelocity + lanes * k;
            if (std::isfinite(next.x) && std::isfinite(next.y)) rigid.linearVelocity = next;
        }))
        return VisualScriptFlow::next();
    throw VisualScriptError("the entity has no RigidBody");
}

/// The state one tween carries from update to update.
struct TweenState {
    Entity entity;
    std::string property;
    Easing ease;
    vec3 to;
    Quat toRotation;
    Transform start;
    float duration = 0;
    float elapsed = 0;
};

// Records where the entity is now and hands a callback to `every`, then returns at once, so the
// flow goes on while the animation runs. The callback returns true when the tween is over, which
// is what `done` waits for.
VisualScriptFlow startTween(Context& c) {
    const Entity target = c.liveEntity("entity");
    const vec3 to = c.vec3Input("to");
    const float duration = c.floatInput("duration");
    if (!finiteVector(to)) throw VisualScriptError("to isn't finite");
    TweenState tween;
    tween.entity = target;
    tween.property = c.configString("property").value_or("position");
    const std::optional<std::string> easeName = c.configString("ease");
    // A missing ease and a name that isn't known both fall back to cubicInOut; neither is an
    // error.
    tween.ease = (easeName ? Easing::fromName(*easeName) : std::nullopt).value_or(Easing(Easing::cubicInOut));
    tween.to = to;
    // Worked out for each tween but used only for `rotation`, the one case where `to` holds Euler
    // degrees.
    tween.toRotation = Quat::fromEulerDegrees(to);
    // The start is taken once, here. Without a Transform it keeps its default values.
    if (const Transform* stored = c.world().find<Transform>(target)) tween.start = *stored;
    // Negative and NaN durations become 0, and the tween then reaches its end on the first
    // callback.
    tween.duration = duration > 0 ? duration : 0;
    World* world = &c.world();
    // The callback outlives this call, so it copies the state and holds a World pointer instead of
    // the context reference. `mutable` lets `elapsed` grow inside that copy, which also keeps two
    // tweens on one entity apart.
    c.every(
        [world, tween](float dt) mutable {
            // The entity can be destroyed halfway; the tween then ends instead of waiting for its
            // duration.
            if (!world->isAlive(tween.entity)) return true;
            // A zero, negative or non-finite step adds no time, so one bad frame can't turn
            // `elapsed` into NaN for good.
            if (std::isfinite(dt) && dt > 0) tween.elapsed += dt;
            // The cap at 1 stops a long last frame from overshooting: elapsed 1.3 of duration 1
            // gives 1, not 1.3. A zero duration skips the division.
            const float t = tween.duration > 0 ? std::min(tween.elapsed / tween.duration, 1.0f) : 1.0f;
            const float k = tween.ease(t);
            // Each update is computed from the recorded start, not from the last value, so
            // rounding doesn't build up: start 2, to 10 and an eased k of 0.5 give 6. Other writes
            // to the same property are overwritten while the tween runs, but the other two
            // properties are left alone. Unknown property text animates the position.
            world->modifyInPlace<Transform>(tween.entity, [&](Transform& transform) {
                if (tween.property == "rotation") {
                    transform.rotation = Quat::slerp(tween.start.rotation, tween.toRotation, k);
                } else if (tween.property == "scale") {
                    transform.scale = tween.start.scale + (tween.to - tween.start.scale) * k;
                } else {
                    transform.position = tween.start.position + (tween.to - tween.start.position) * k;
                }
            });
            return t >= 1;
        },
        "done");
    return VisualScriptFlow::next();
}

} // namespace

// Reads one cell as a typed value, a number and a text at once. A missing row returns the empty
// cell. `found` says that the row and the column exist, not that the cell holds something: it can
// be true while `value` is empty.
VisualScriptWorldNodes::TableCell VisualScriptWorldNodes::tableValue(const DataTableReader& reader,
                                                                      std::string_view row, std::string_view column) {
    TableCell cell;
    const std::optional<DataTableRowView> view = reader.row(row);
    if (!view) return cell;
    const DataTableColumn* found = nullptr;
    for (const DataTableColumn& candidate : reader.columns())
        if (candidate.name == column) {
            found = &candidate;
            break;
        }
    cell.found = found != nullptr;
    const std::optional<double> number = view->number(column);
    if (found) {
        switch (found->type) {
        case DataTableColumnType::number:
            if (number) cell.value = VisualScriptValue(*number);
            break;
        case DataTableColumnType::bool_: {
            // Only a JSON Boolean reads as one; a stored number is no bool.
            const JSONValue* raw = reader.table().rows[std::size_t(view->index())].cell(column);
            if (raw && raw->kind() == JSONValue::Kind::bool_) {
                cell.value = VisualScriptValue(*raw->asBool());
            } else if (!raw || raw->kind() == JSONValue::Kind::null) {
                if (std::optional<bool> fallback = view->bool_(column)) cell.value = VisualScriptValue(*fallback);
            }
            break;
        }
        case DataTableColumnType::color:
            if (std::optional<vec4> color = view->color(column)) cell.value = VisualScriptValue(*color);
            break;
        default:
            if (std::optional<std::string> text = view->text(column)) cell.value = VisualScriptValue(*text);
            break;
        }
    }
    // The table's own number comes first, and the typed value is converted only when there is
    // none. The text is asked for whatever the column's type and is empty when the view has none.
    cell.number = number ? *number : cell.value.asDouble();
    cell.text = view->text(column).value_or("");
    return cell;
}

// The ids become script values in the order the reader lists them; a table without rows gives an
// empty array.
VisualScriptArray VisualScriptWorldNodes::tableRows(const DataTableReader& reader) {
    VisualScriptArray::Items items;
    for (std::string& id : reader.ids()) items.emplace_back(std::move(id));
    return VisualScriptArray(std::move(items));
}

std::vector<VisualScriptDefinitionRef> VisualScriptWorldNodes::engine() {
    const VisualScriptPin& shared = entity();
    // No default is declared in the key; pushRigidBody picks impulse when the config has none. The
    // strings must match the ones it compares against, and those of `propertyKey` must match
    // startTween.
    const VisualScriptConfigKey modeKey{.name = "mode", .type = T::string,
                                        .options = std::vector<std::string>{"impulse", "force", "velocity"}};
    const VisualScriptConfigKey propertyKey{.name = "property", .type = T::string,
                                            .options = std::vector<std::string>{"position", "rotation", "scale"}};
    const VisualScriptConfigKey easeKey{
        .name = "ease", .type = T::string, .options = tweenEaseNames(), .doc = std::string("Default cubicInOut")};
    return {
        engineAction("audio.play", "Play Sound", "Audio",
                     "Plays `sound` (an audio file or .sfx) once at `position` (unconnected: this entity's), as a "
                     "temporary entity.",
                     {}, {enginePin("sound", T::asset, {}, true), enginePin("position", T::vec3),
                          enginePin("volume", T::float_, VisualScriptValue(1.0)),
                          enginePin("pitch", T::float_, VisualScriptValue(1.0))},
                     {enginePin("entity", T::entity)}, playScriptSound),
        engineAction("vfx.spawn", "Spawn Effect", "Effects",
                     "Spawns the effect `effect` (.vfx, or any prefab) at `position`; removed after `lifetime` "
                     "seconds (0: kept).",
                     {}, {enginePin("effect", T::asset, {}, true), enginePin("position", T::vec3),
                          enginePin("lifetime", T::float_, VisualScriptValue(5.0))},
                     {enginePin("entity", T::entity)}, spawnScriptEffect),
        engineAction("physics.raycast", "Raycast", "Physics",
                     "Casts a ray from `origin` along `direction` up to `distance` (3D colliders; this entity's own "
                     "body is skipped).",
                     {}, {enginePin("origin", T::vec3), enginePin("direction", T::vec3, VisualScriptValue(vec3(0, 0, -1))),
                          enginePin("distance", T::float_, VisualScriptValue(100.0))},
                     {enginePin("hit", T::bool_), enginePin("entity", T::entity), enginePin("point", T::vec3),
                      enginePin("normal", T::vec3), enginePin("hitDistance", T::float_)},
                     castScriptRay),
        engineAction("physics.applyForce", "Apply Force", "Physics",
                     "Pushes `entity`'s rigid body: `mode` impulse (a kick, default), force (call every fixed "
                     "update) or velocity (sets it).",
                     {modeKey}, {shared, enginePin("force", T::vec3)}, {}, pushRigidBody),
        engineAction("scene.load", "Load Scene", "Scene",
                     "Switches to the scene at `path` (relative to Assets/) after this frame.", {},
                     {enginePin("path", T::string, {}, true)}, {},
                     [](Context& c) {
                         // Switching scenes is optional for a host, so the function is tested
                         // before the call. scene.reload does the same with its own function.
                         if (!c.host().loadScene) throw VisualScriptError("this host can't switch scenes");
                         c.host().loadScene(c.stringInput("path"));
                         return VisualScriptFlow::next();
                     }),
        engineAction("scene.reload", "Reload Scene", "Scene", "Starts the current scene over after this frame.", {}, {},
                     {},
                     [](Context& c) {
                         if (!c.host().reloadScene) throw VisualScriptError("this host can't reload scenes");
                         c.host().reloadScene();
                         return VisualScriptFlow::next();
                     }),
        engineAction("tween.transform", "Tween", "Tween",
                     "Animates `entity`'s `property` (config: position, rotation (Euler degrees) or scale) to `to` "
                     "over `duration` seconds. `out` continues now, `done` when it ends.",
                     {propertyKey, easeKey},
                     {shared, enginePin("to", T::vec3), enginePin("duration", T::float_, VisualScriptValue(1.0))},
                     {VisualScriptPin::exec("out"), VisualScriptPin::exec("done")}, startTween),
        VSNode::pure("table.value", "Table Value", "Data",
                     "A cell of a data table: `table` (asset), row id `row`, column `column`; `value` has the "
                     "column's type.",
                     {enginePin("table", T::asset, {}, true), enginePin("row", T::string),
                      enginePin("column", T::string)},
                     {enginePin("value", T::any), enginePin("number", T::float_), enginePin("text", T::string),
                      enginePin("found", T::bool_)},
                     [](Context& c) {
                         // The reader is held in a local so that it stays alive until the cell has
                         // been read; tableValue only borrows it.
                         const std::shared_ptr<const DataTableReader> reader = scriptTable(c, c.stringInput("table"));
                         const std::string column = c.stringInput("column");
                         const std::string row = c.stringInput("row");
                         TableCell cell = tableValue(*reader, row, column);
                         c.set("value", std::move(cell.value));
                         c.set("number", cell.number);
                         c.set("text", std::move(cell.text));
                         c.set("found", cell.found);
                     }),
        VSNode::pure("table.rows", "Table Rows", "Data", "The row ids of a data table, in file order (for For Each).",
                     {enginePin("table", T::asset, {}, true)}, {enginePin("ids", T::array)},
                     [](Context& c) { c.set("ids", tableRows(*scriptTable(c, c.stringInput("table")))); }),
    };
}

} // namespace quarn
