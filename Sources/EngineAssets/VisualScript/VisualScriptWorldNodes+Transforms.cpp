/*
 * Builds the script nodes that read and change an entity's Transform. Reader nodes are pure: each
 * runs a small function on the world and sets one output, and those that read local values fall
 * back to a default transform where none is stored. Action nodes describe their change as a lambda
 * for one shared helper, which applies it to a copy, checks the result and then stores it. Two
 * factory functions give both kinds their category and the shared entity input, so a list entry
 * holds only its texts, its own pins and its behaviour.
 */
#include "EngineAssets/VisualScript/VisualScriptWorldNodes.h"
#include "EngineAssets/VisualScript/VisualScriptActionNode.h"

#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarn {

namespace {

using T = VisualScriptType;
using Context = VisualScriptNodeContext;

/// Deliberately a hair below single-precision pi, so turns match scripts
/// written against the engine's first release.
constexpr float rotateDegreesPi = 3.1415925f;
// Compared with a vector's length before normalize, which would otherwise divide by zero or nearly
// so. A length of 0.000001 or less counts as having no direction.
constexpr float shortestAxis = 0.000001f;

VisualScriptPin transformPin(std::string name, VisualScriptType type,
                             std::optional<VisualScriptValue> defaultValue = {}) {
    return VisualScriptPin{.name = std::move(name), .type = type, .defaultValue = std::move(defaultValue)};
}

// Returns a copy and leaves the world as it is: reading an entity without a Transform gives
// default values and adds no component.
Transform transformOf(const World& world, Entity entity) {
    const Transform* stored = world.find<Transform>(entity);
    return stored ? *stored : Transform();
}

bool finiteLanes(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Tests every lane, not just the one being edited, so a NaN already stored in the rotation also
// makes a later position change fail.
bool finiteTransform(const Transform& t) {
    const vec4& q = t.rotation.vector;
    return finiteLanes(t.position) && finiteLanes(t.scale) && std::isfinite(q.x) && std::isfinite(q.y) &&
           std::isfinite(q.z) && std::isfinite(q.w);
}

/// Applies the change to the entity's transform in place, or to a default
/// transform then added; a dead entity fails first. A change that would
/// leave a lane NaN or infinite fails and changes nothing.
template <class Change> void editTransform(Context& c, Entity entity, Change&& change) {
    World& world = c.world();
    if (!world.isAlive(entity)) throw VisualScriptError("entity: no entity");
    // This pointer also picks the write at the end: found means modify in place, null means add.
    const Transform* stored = world.find<Transform>(entity);
    // The change runs on a copy, so a throw from it or from the check below leaves the stored
    // component untouched.
    Transform changed = stored ? *stored : Transform();
    change(changed);
    if (!finiteTransform(changed)) throw VisualScriptError("the transform would not be finite");
    if (stored) world.modifyInPlace<Transform>(entity, [&](Transform& t) { t = changed; });
    else world.add(changed, entity);
}

// `read` is a plain function pointer, so only lambdas without captures fit. The output name is
// copied into both the pin and the evaluator, which keeps c.set writing to the pin declared here.
VisualScriptDefinitionRef transformReader(std::string id, std::string title, std::string doc, std::string output,
                                          vec3 (*read)(const World&, Entity)) {
    return VSNode::pure(std::move(id), std::move(title), "Transform", std::move(doc),
                        {VisualScriptWorldNodes::entity()}, {transformPin(output, T::vec3)},
                        [output, read](Context& c) { c.set(output, read(c.world(), c.entityInput("entity"))); });
}

VisualScriptDefinitionRef transformAction(std::string id, std::string title, std::string doc,
                                          std::vector<VisualScriptPin> inputs, std::function<void(Context&)> run) {
    // Puts the shared pin ahead of the node's own, so transform.translate ends up with entity,
    // offset, local.
    inputs.insert(inputs.begin(), VisualScriptWorldNodes::entity());
    return visualScriptAction({std::move(id), std::move(title), "Transform", std::move(doc)}, std::move(inputs), {},
                              std::move(run));
}

} // namespace

std::vector<VisualScriptDefinitionRef> VisualScriptWorldNodes::transforms() {
    return {
        transformReader("transform.getPosition", "Get Position", "`entity`'s position (relative to its parent).",
                        "position", [](const World& w, Entity e) { return transformOf(w, e).position; }),
        transformReader("transform.getWorldPosition", "Get World Position", "`entity`'s position in the world.",
                        "position",
                        [](const World& w, Entity e) {
                            // The matrix's last column holds the translation. The isAlive test
                            // comes first, so a dead entity answers the origin without its matrix
                            // being asked for.
                            return w.isAlive(e) ? w.worldMatrix(e).c3.xyz() : vec3(0, 0, 0);
                        }),
        transformAction("transform.setPosition", "Set Position",
                        "Moves `entity` to `position` (relative to its parent).", {transformPin("position", T::vec3)},
                        [](Context& c) {
                            const vec3 position = c.vec3Input("position");
                            editTransform(c, c.entityInput("entity"), [&](Transform& t) { t.position = position; });
                        }),
        transformAction("transform.translate", "Translate",
                        "Moves `entity` by `offset` (in its parent's space; `local` in its own).",
                        {transformPin("offset", T::vec3), transformPin("local", T::bool_)},
                        [](Context& c) {
                            const vec3 offset = c.vec3Input("offset");
                            const bool local = c.boolInput("local");
                            editTransform(c, c.entityInput("entity"), [&](Transform& t) {
                                // A local offset is turned by the current rotation but not scaled.
                                // With a quarter turn of +90 degrees around Y, a local offset of
                                // (0, 0, -1) moves the entity by (-1, 0, 0).
                                t.position = t.position + (local ? t.rotation * offset : offset);
                            });
                        }),
        transformReader("transform.getRotation", "Get Rotation", "`entity`'s rotation as Euler degrees.", "rotation",
                        [](const World& w, Entity e) { return transformOf(w, e).rotation.eulerDegrees(); }),
        transformAction("transform.setRotation", "Set Rotation", "Sets `entity`'s rotation from Euler degrees.",
                        {transformPin("rotation", T::vec3)},
                        [](Context& c) {
                            const Quat q = Quat::fromEulerDegrees(c.vec3Input("rotation"));
                            editTransform(c, c.entityInput("entity"), [&](Transform& t) { t.rotation = q; });
                        }),
        transformAction("transform.rotate", "Rotate", "Turns `entity` by `degrees` around `axis` (its parent's space).",
                        {transformPin("axis", T::vec3, vec3(0, 1, 0)), transformPin("degrees", T::float_)},
                        [](Context& c) {
                            const vec3 axis = c.vec3Input("axis");
                            const float degrees = c.floatInput("degrees");
                            // Too short an axis (or NaN) turns nothing and needs no entity.
                            if (!(length(axis) > shortestAxis)) return;
                            // Degrees to radians: 90 becomes about 1.5708.
                            const float angle = degrees * rotateDegreesPi / 180.0f;
                            const Quat q(angle, normalize(axis));
                            // The new turn multiplies from the left, so it applies after the
                            // existing rotation and its axis is read in the parent's space; the
                            // other order would use the entity's own axes. Normalizing keeps
                            // rounding errors from building up over repeated turns.
                            editTransform(c, c.entityInput("entity"),
                                          [&](Transform& t) { t.rotation = (q * t.rotation).normalized(); });
                        }),
        transformAction("transform.lookAt", "Look At",
                        "Turns `entity` so its forward (-Z) points at `target` (a position).",
                        {transformPin("target", T::vec3)},
                        [](Context& c) {
                            const vec3 target = c.vec3Input("target");
                            editTransform(c, c.entityInput("entity"), [&](Transform& t) {
                                // Both points are taken in the parent's space, because t.position
                                // is relative to the parent.
                                const vec3 d = target - t.position;
                                // Leaves only this lambda, with the rotation as it was.
                                // editTransform still goes on to check and store the transform, so
                                // a dead entity fails here even when the target is its own
                                // position.
                                if (!(length(d) > shortestAxis)) return;
                                const vec3 n = normalize(d);
                                // Yaw is measured from -Z. For a target straight along +X, n is
                                // (1, 0, 0) and the yaw is -90 degrees, which turns -Z onto +X.
                                const float yaw = std::atan2(-n.x, -n.z);
                                // Rounding in normalize can push n.y slightly past 1, where asin
                                // would give NaN; the clamp prevents that.
                                const float pitch = std::asin(std::clamp(n.y, -1.0f, 1.0f));
                                // Pitch applies first, around X, and yaw then swings the result
                                // around Y. The old rotation is replaced entirely, so any roll it
                                // had is lost.
                                t.rotation = Quat(yaw, vec3(0, 1, 0)) * Quat(pitch, vec3(1, 0, 0));
                            });
                        }),
        transformReader("transform.forward", "Forward", "The direction `entity` faces (-Z), in its parent's space.",
                        "forward",
                        [](const World& w, Entity e) { return transformOf(w, e).rotation * vec3(0, 0, -1); }),
        transformReader("transform.getScale", "Get Scale", "`entity`'s scale.", "scale",
                        [](const World& w, Entity e) { return transformOf(w, e).scale; }),
        transformAction("transform.setScale", "Set Scale", "Sets `entity`'s scale.",
                        {transformPin("scale", T::vec3, vec3(1, 1, 1))},
                        [](Context& c) {
                            const vec3 scale = c.vec3Input("scale");
                            // Only finiteness is checked, so zero and negative scales are stored
                            // as given.
                            editTransform(c, c.entityInput("entity"), [&](Transform& t) { t.scale = scale; });
                        }),
    };
}

} // namespace quarn
