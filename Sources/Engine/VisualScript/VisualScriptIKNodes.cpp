/*
 * Lets scripts steer an Animator's IK nodes and switch, push and read a Ragdoll. Each node first
 * resolves its entity to the nearest holder of the needed component, searching downwards, and
 * fails with a message when there is none. Changes go through the world's modify call, while the
 * one reading node only looks the component up. Numbers that are not finite are stopped here,
 * before they reach the animator or the ragdoll, and this is done without raising an error.
 */
#include "Engine/VisualScript/VisualScriptIKNodes.h"

#include "EngineAssets/Animator/Animator.h"
#include "EngineAssets/VisualScript/VisualScriptActionNode.h"
#include "EnginePhysics/Ragdoll/Ragdoll.h"

#include <cmath>
#include <utility>

namespace quarn::VisualScriptIKNodes {

namespace {

using T = VisualScriptType;
using Context = VisualScriptNodeContext;
namespace Support = VisualScriptEngineSupport;

// Shared by both IK actions so that the pin is called "node" in each; their bodies read it by that
// string.
VisualScriptPin ikNameInputPin() {
    return Support::dataPin("node", T::string,
                            {.required = true, .doc = "The IK node's name (Animator.ik, e.g. Look, Feet, Hand.R)"});
}

// Shortens the definitions below: an action made this way has no data outputs, which is what the
// empty list stands for.
VisualScriptDefinitionRef ikAction(std::string id, std::string title, std::string category, std::string doc,
                                   std::vector<VisualScriptPin> inputs, std::function<void(Context&)> run) {
    return visualScriptAction({std::move(id), std::move(title), std::move(category), std::move(doc)},
                              std::move(inputs), {}, std::move(run));
}

bool ikVectorIsFinite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Lists the names that would have worked, so a typing error can be seen from the message. For
// nodes Look and Feet and the name "Loook" it ends in "(nodes: Look, Feet)"; an Animator without
// IK, or with an empty list, gives "(nodes: none)".
std::string missingIKNodeMessage(const Animator& animator, std::string_view name) {
    std::string names;
    if (animator.ik)
        for (const AnimationIKNode& node : *animator.ik) names += (names.empty() ? "" : ", ") + node.name;
    return "the Animator has no IK node '" + std::string(name) + "' (nodes: " + (names.empty() ? "none" : names) +
           ")";
}

} // namespace

// Builds new definitions on each call. The `editAnimator` helper captures nothing, so the actions
// can keep their own copy of it after this function has returned.
std::vector<VisualScriptDefinitionRef> definitions() {
    // Both IK nodes: find the animator, make the change, and fail with the
    // animator's node names when it has no node of that name.
    auto editAnimator = [](Context& c, const std::string& name, const std::function<bool(Animator&)>& change) {
        // Only the first Animator found is asked for the IK node. One deeper in the hierarchy is
        // not tried when the name is missing here.
        const Entity found = Support::entity<Animator>(c, "entity");
        bool known = false;
        c.world().modify<Animator>(found, [&](Animator& animator) {
            // `change` answers whether the node exists, not whether a value changed. The error is
            // thrown inside the callback because the message needs the animator's node list.
            known = change(animator);
            if (!known) throw VisualScriptError(missingIKNodeMessage(animator, name));
        });
    };
    return {
        ikAction("ik.setTarget", "Set IK Target", "Animation",
                 "Sets the world-space point the IK node `node` of `entity`'s Animator reaches or looks at (connect "
                 "an entity's position to follow it).",
                 {Support::entityPin(), ikNameInputPin(), Support::dataPin("target", T::vec3)},
                 [editAnimator](Context& c) {
                     const std::string name = c.stringInput("node");
                     const vec3 target = c.vec3Input("target");
                     // The check for a finite point still looks the name up: a NaN target on an
                     // existing node succeeds and changes nothing, while the same target on an
                     // unknown name throws the usual message.
                     editAnimator(c, name, [&](Animator& a) {
                         // A point that is not finite would reach the solver:
                         // the node is kept as it is.
                         if (!ikVectorIsFinite(target)) return a.ikNode(name) != nullptr;
                         return a.setIKTarget(name, target);
                     });
                 }),
        ikAction("ik.setWeight", "Set IK Weight", "Animation",
                 "Sets how much the IK node `node` of `entity`'s Animator applies (0: the animation alone, 1: fully).",
                 {Support::entityPin(), ikNameInputPin(),
                  Support::dataPin("weight", T::float_, {.defaultValue = VisualScriptValue(1.0)})},
                 [editAnimator](Context& c) {
                     const std::string name = c.stringInput("node");
                     const float weight = c.floatInput("weight");
                     editAnimator(c, name, [&](Animator& a) {
                         // A weight that is not finite has no place in 0...1:
                         // the node is kept as it is.
                         if (!std::isfinite(weight)) return a.ikNode(name) != nullptr;
                         // Only non-finite weights are held back above. A finite one outside
                         // 0...1, such as 1.5, is passed on as it is.
                         return a.setIKWeight(name, weight);
                     });
                 }),
        ikAction("ragdoll.enable", "Enable Ragdoll", "Physics",
                 "Turns `entity`'s Ragdoll on (the character goes limp: physics takes over) or off (it gets up: the "
                 "pose blends back to the animation).",
                 {Support::entityPin(),
                  Support::dataPin("enabled", T::bool_, {.defaultValue = VisualScriptValue(true)})},
                 [](Context& c) {
                     const bool enabled = c.boolInput("enabled");
                     const Entity found = Support::entity<Ragdoll>(c, "entity");
                     // This switch chooses between full and animated only; it never sets the
                     // partial mode. The hit time is cleared in both directions, so a value left
                     // by an earlier hit does not carry over into the new mode.
                     c.world().modify<Ragdoll>(found, [enabled](Ragdoll& r) {
                         r.mode = enabled ? RagdollMode::full : RagdollMode::animated;
                         r.hitTime = 0;
                     });
                 }),
        ikAction("ragdoll.applyImpulse", "Apply Impulse to Bone", "Physics",
                 "Pushes `bone` of `entity`'s Ragdoll with `impulse` (N·s, world space) at `point` (unconnected: the "
                 "body's center). With `react`, an animated character flinches: physics shows `weight` of the pose "
                 "for `duration` seconds.",
                 {Support::entityPin(),
                  Support::dataPin(
                      "bone", T::string,
                      {.required = true, .doc = "The bone's name (its body, or the nearest ragdoll body above it)"}),
                  Support::dataPin("impulse", T::vec3), Support::dataPin("point", T::vec3),
                  Support::dataPin("react", T::bool_, {.defaultValue = VisualScriptValue(true)}),
                  Support::dataPin("weight", T::float_, {.defaultValue = VisualScriptValue(0.6)}),
                  Support::dataPin("duration", T::float_, {.defaultValue = VisualScriptValue(0.6)})},
                 [](Context& c) {
                     std::string bone = c.stringInput("bone");
                     const vec3 impulse = c.vec3Input("impulse");
                     // An unconnected pin has to stay apart from a connected (0, 0, 0), which is a
                     // real point in the world. The empty optional carries that difference on to
                     // the ragdoll.
                     const std::optional<vec3> point =
                         c.isConnected("point") ? std::optional<vec3>(c.vec3Input("point")) : std::nullopt;
                     const bool react = c.boolInput("react");
                     const float weight = c.floatInput("weight");
                     const float duration = c.floatInput("duration");
                     // Resolved before the number checks, so a missing Ragdoll is reported even
                     // when the push itself would be dropped.
                     const Entity found = Support::entity<Ragdoll>(c, "entity");
                     // A push or reaction that is not finite would reach the
                     // bodies: nothing is queued.
                     if (!ikVectorIsFinite(impulse) || (point && !ikVectorIsFinite(*point))) return;
                     // Weight and duration matter only for a reaction. With `react` off, a NaN
                     // weight does not stop the plain impulse, which never receives it.
                     if (react && (!std::isfinite(weight) || !std::isfinite(duration))) return;
                     c.world().modify<Ragdoll>(found, [&](Ragdoll& r) {
                         // The bone's name is moved into whichever call is made, so it must not be
                         // read again after this.
                         if (react) r.hit(std::move(bone), impulse, point, weight, duration);
                         else r.applyImpulse(std::move(bone), impulse, point);
                     });
                 }),
        Support::pure("ragdoll.state", "Ragdoll State", "Physics",
                      "`entity`'s Ragdoll: its mode (animated, partial, full) and how much of the physics pose shows "
                      "(0...1).",
                      {Support::entityPin()},
                      {Support::dataPin("mode", T::string), Support::dataPin("blend", T::float_),
                       Support::dataPin("limp", T::bool_)},
                      [](Context& c) {
                          const Entity found = Support::entity<Ragdoll>(c, "entity");
                          // The lookup can be dereferenced because the line above returned an
                          // entity that holds a Ragdoll. The reference is used only for reading,
                          // with no change to the world in between.
                          const Ragdoll& ragdoll = *c.world().find<Ragdoll>(found);
                          c.set("mode", VisualScriptValue(EnumText<RagdollMode>::name(ragdoll.mode)));
                          c.set("blend", VisualScriptValue(double(ragdoll.blend)));
                          // Follows the mode and not the blend: partial mode reports false,
                          // however much of the physics pose is showing.
                          c.set("limp", VisualScriptValue(ragdoll.mode == RagdollMode::full));
                      }),
    };
}

void registerNodes() {
    // The definitions are made inside the callback, so adding the provider does not build them by
    // itself.
    VisualScriptNodes::addProvider("engine.ik", [] { VisualScriptNodes::registerNodes(definitions()); });
}

} // namespace quarn::VisualScriptIKNodes
