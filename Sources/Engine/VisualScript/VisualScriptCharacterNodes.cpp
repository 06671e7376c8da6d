/*
 * Builds the visual script nodes that steer a CharacterController, report its state and probe the
 * physics material under a point. The steering nodes only write fields of the component through
 * the world; they move nothing themselves. The state node reads those results back, together with
 * the physics world where there is one. Physics comes from the script's host and may be absent:
 * the state node then falls back to plain values, while the material node throws.
 */
#include "Engine/VisualScript/VisualScriptCharacterNodes.h"

#include "EngineAssets/VisualScript/VisualScriptActionNode.h"
#include "EngineAssets/VisualScript/VisualScriptHost.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/Transform.h"

#include <utility>

namespace quarn::VisualScriptCharacterNodes {

namespace {

using T = VisualScriptType;
using Context = VisualScriptNodeContext;
namespace Support = VisualScriptEngineSupport;

// Fixes the category to "Physics". Unlike the request nodes built on it, a node made directly with
// this may have outputs.
VisualScriptDefinitionRef characterAction(std::string id, std::string title, std::string doc,
                                          std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs,
                                          std::function<void(Context&)> run) {
    return visualScriptAction({std::move(id), std::move(title), "Physics", std::move(doc)}, std::move(inputs),
                              std::move(outputs), std::move(run));
}

/// Sets one request flag of the controller found from "entity".
VisualScriptDefinitionRef characterRequest(std::string id, std::string title, std::string doc, bool CharacterController::*flag) {
    // The pointer to member picks the flag, so one callback serves grabbing, mantling and letting
    // go.
    return characterAction(std::move(id), std::move(title), std::move(doc), {Support::entityPin()}, {},
                           [flag](Context& c) {
                               const Entity found = Support::entity<CharacterController>(c, "entity");
                               // Raises the flag and never lowers it, so running the node twice
                               // before the flag is read asks for no more than running it once.
                               c.world().modify<CharacterController>(found,
                                                                     [flag](CharacterController& cc) { cc.*flag = true; });
                           });
}

// The host's `physics` is a callable that may be unset, so it is tested before the call. The
// result can be null, and callers must check it.
PhysicsWorld* characterPhysics(const Context& c) { return c.host().physics ? c.host().physics() : nullptr; }

} // namespace

std::vector<VisualScriptDefinitionRef> definitions() {
    return {
        characterAction(
            "character.crouch", "Crouch",
            "Makes `entity`'s CharacterController crouch (a `crouchHeight` capsule) or stand up again; it stays "
            "crouched until there is room above.",
            {Support::entityPin(), Support::dataPin("crouch", T::bool_, {.defaultValue = VisualScriptValue(true)})}, {},
            [](Context& c) {
                const bool crouch = c.boolInput("crouch");
                const Entity found = Support::entity<CharacterController>(c, "entity");
                // `crouch` is what the script wants and `isCrouching` is what the character does.
                // After a request to stand up under a low ceiling the two differ, and Character
                // State reports the second.
                c.world().modify<CharacterController>(found, [crouch](CharacterController& cc) { cc.crouch = crouch; });
            }),
        characterRequest("character.grabLedge", "Grab Ledge",
                         "Makes `entity`'s CharacterController grab a ledge within reach on the next step (in the "
                         "direction it moves, else the nearest). Read `hanging` from Character State.",
                         &CharacterController::grabLedge),
        characterRequest("character.mantle", "Mantle",
                         "Makes `entity`'s CharacterController pull up onto the ledge it hangs from, or onto a low "
                         "wall it walks toward (between step height and its height).",
                         &CharacterController::mantle),
        characterRequest("character.drop", "Let Go",
                         "Makes `entity`'s CharacterController let go of the ledge it hangs from or the wall it "
                         "climbs.",
                         &CharacterController::drop),
        Support::pure(
            "character.state", "Character State", "Physics",
            "`entity`'s CharacterController: its mode (walking, hanging, mantling, climbing), whether it is grounded "
            "or crouching and can stand up, the ledge point and wall normal, the hand points (IK targets, e.g. for "
            "Set IK Target) and the physics material under its feet.",
            {Support::entityPin()},
            {Support::dataPin("mode", T::string), Support::dataPin("grounded", T::bool_),
             Support::dataPin("crouching", T::bool_), Support::dataPin("canStand", T::bool_),
             Support::dataPin("hanging", T::bool_), Support::dataPin("climbing", T::bool_),
             Support::dataPin("ledgePoint", T::vec3), Support::dataPin("wallNormal", T::vec3),
             Support::dataPin("leftHand", T::vec3), Support::dataPin("rightHand", T::vec3),
             Support::dataPin("ground", T::string)},
            [](Context& c) {
                const Entity found = Support::entity<CharacterController>(c, "entity");
                const World& world = c.world();
                const CharacterController& cc = *world.find<CharacterController>(found);
                const Transform* transform = world.find<Transform>(found);
                // An entity without a Transform is treated as standing at the origin, for both the
                // standing test and the ground lookup below.
                const vec3 position = transform ? transform->position : vec3{0, 0, 0};
                const PhysicsWorld* physics = characterPhysics(c);
                const std::optional<BodyID> body = physics ? physics->body(found) : std::nullopt;
                c.set("mode", VisualScriptValue(EnumText<CharacterMode>::name(cc.mode)));
                c.set("grounded", VisualScriptValue(cc.isGrounded));
                c.set("crouching", VisualScriptValue(cc.isCrouching));
                // Without physics the room above can't be tested, so the answer is simply whether
                // the character stands already: true when upright, false when crouching.
                c.set("canStand", VisualScriptValue(physics ? physics->canStand(cc, position, body) : !cc.isCrouching));
                // This pin and `climbing` are derived from the one mode, so they are never both
                // true; while walking or mantling both are false.
                c.set("hanging", VisualScriptValue(cc.mode == CharacterMode::hanging));
                c.set("climbing", VisualScriptValue(cc.mode == CharacterMode::climbing));
                c.set("ledgePoint", VisualScriptValue(cc.ledgePoint));
                c.set("wallNormal", VisualScriptValue(cc.ledgeNormal));
                // Hand targets may be absent. Both pins then read (0, 0, 0), which looks like a
                // real point, so a script should not take them as IK targets without checking the
                // mode.
                const std::optional<CharacterController::Hands> hands = cc.handTargets();
                c.set("leftHand", VisualScriptValue(hands ? hands->left : vec3{0, 0, 0}));
                c.set("rightHand", VisualScriptValue(hands ? hands->right : vec3{0, 0, 0}));
                std::string ground;
                // groundBody is tested before it is dereferenced, and isGrounded keeps a body
                // still recorded in mid-air from naming a material. If any test fails, `ground` is
                // an empty string.
                if (physics && cc.isGrounded && cc.groundBody)
                    ground = physics->surfaceMaterialName(*cc.groundBody, position);
                c.set("ground", VisualScriptValue(std::move(ground)));
            }),
        characterAction(
            "physics.materialAt", "Material Under Point",
            "The physics material under `point` (a ray down up to `distance`): its name (a built-in such as grass "
            "or ice, or a .physmat path), friction and bounce, and the entity there.",
            {Support::dataPin("point", T::vec3),
             Support::dataPin("distance", T::float_, {.defaultValue = VisualScriptValue(2.0)})},
            {Support::dataPin("hit", T::bool_), Support::dataPin("material", T::string),
             Support::dataPin("friction", T::float_), Support::dataPin("bounce", T::float_),
             Support::dataPin("climbable", T::bool_), Support::dataPin("entity", T::entity)},
            [](Context& c) {
                const PhysicsWorld* physics = characterPhysics(c);
                // Thrown before any output is set. A made-up "no hit" would hide that the scene
                // has no physics to ask.
                if (!physics) throw VisualScriptError("no 3D physics in this scene (add a collider)");
                QueryFilter filter;
                // Leaves out the body of the entity that runs the script, so a point inside or
                // above its own collider finds what lies beneath it. With no such body the filter
                // excludes nothing.
                if (std::optional<BodyID> own = physics->body(c.entity())) filter.excluding.push_back(*own);
                // By position: the pins are fixed, "in" and "out" first.
                const vec3 point = c.inputAt(1).asVec3();
                // Input 0 is "in", which makes `point` 1 and `distance` 2. Outputs count the same
                // way after "out", from `hit` at 1 to `entity` at 6. Adding or moving a pin in the
                // lists above means renumbering here: a new output before `friction` would push
                // friction from 3 to 4.
                const float distance = c.inputAt(2).asFloat();
                const std::optional<SurfaceProbe> probe = physics->materialUnder(point, distance, filter);
                c.setAt(1, VisualScriptValue(probe.has_value()));
                c.setAt(2, VisualScriptValue(probe ? probe->name : std::string()));
                // Falls back twice: to 0 when the ray hit nothing, and to 0 when the material sets
                // no friction. A hit with friction 0.6 and no bounce gives 0.6 and 0, so only
                // `hit` tells a miss from an unset value.
                c.setAt(3, VisualScriptValue(double(probe ? probe->material.friction.value_or(0) : 0)));
                c.setAt(4, VisualScriptValue(double(probe ? probe->material.bounce.value_or(0) : 0)));
                c.setAt(5, VisualScriptValue(probe && probe->material.climbable.value_or(false)));
                // A hit may carry no entity, so an invalid entity here does not by itself mean a
                // miss.
                c.setAt(6, VisualScriptValue(probe ? probe->hit.entity.value_or(Entity::invalid) : Entity::invalid));
            }),
    };
}

// The provider's name differs from the camera library's, and the node list is built when the
// provider is called.
void registerNodes() {
    VisualScriptNodes::addProvider("engine.character", [] { VisualScriptNodes::registerNodes(definitions()); });
}

} // namespace quarn::VisualScriptCharacterNodes
