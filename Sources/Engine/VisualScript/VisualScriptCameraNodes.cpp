/*
 * Builds the visual script nodes for camera rigs: actions that change a rig through the world, and
 * a pure node that reports which rig is live. registerNodes adds a provider, and when that
 * provider runs, definitions creates the nodes. Each callback takes its world and its inputs from
 * the context it is run with, so no data is kept here between runs. The actions first resolve the
 * shared "rig" pin to an entity with a CameraRig, then read their other inputs, and write last.
 */
#include "Engine/VisualScript/VisualScriptCameraNodes.h"

#include "EngineAssets/VisualScript/VisualScriptActionNode.h"
#include "EngineRendering/Animation/CameraRig.h"
#include "EngineRendering/Animation/CameraRigSystem.h"
#include "EngineScene/World/EntityRef.h"

#include <cmath>
#include <utility>

namespace quarn::VisualScriptCameraNodes {

namespace {

using T = VisualScriptType;
using Context = VisualScriptNodeContext;
namespace Support = VisualScriptEngineSupport;

// Declares the pin only. The actions look it up by the name "rig" through
// Support::entity<CameraRig>, so a new name here must be changed in each of them too.
VisualScriptPin rigInputPin() {
    return Support::dataPin("rig", T::entity,
                            {.doc = "Unconnected: this entity (or the first child that has a CameraRig)"});
}

// Fixes the category to "Camera" and passes an empty output list, so a node that has to return
// values can't be built with it.
VisualScriptDefinitionRef rigAction(std::string id, std::string title, std::string doc,
                                    std::vector<VisualScriptPin> inputs, std::function<void(Context&)> run) {
    return visualScriptAction({std::move(id), std::move(title), "Camera", std::move(doc)}, std::move(inputs), {},
                              std::move(run));
}

// Takes the names from EnumText, so a mode added there shows up in the message by itself. If
// thirdPerson and firstPerson were the only cases, "orbit" would give: unknown camera rig mode
// 'orbit' (thirdPerson, firstPerson).
std::string unknownRigModeMessage(std::string_view text) {
    std::string message = "unknown camera rig mode '" + std::string(text) + "' (";
    bool first = true;
    for (CameraRigMode mode : EnumText<CameraRigMode>::allCases) {
        if (!first) message += ", ";
        first = false;
        message += EnumText<CameraRigMode>::name(mode);
    }
    return message + ")";
}

} // namespace

std::vector<VisualScriptDefinitionRef> definitions() {
    return {
        rigAction("cameraRig.activate", "Activate Camera Rig",
                  "Makes `rig` the live camera rig: enables it and raises its priority above the other rigs', so the "
                  "camera blends to it over `blendTime` seconds (negative: the rig's own blendTime; 0 cuts).",
                  {rigInputPin(), Support::dataPin("blendTime", T::float_, {.defaultValue = VisualScriptValue(-1.0)})},
                  [](Context& c) {
                      const Entity rig = Support::entity<CameraRig>(c, "rig");
                      const float blend = c.floatInput("blendTime");
                      // A blend that is not finite would stall the system's
                      // blend; it counts as the rig's own.
                      const std::optional<float> blendTime =
                          std::isfinite(blend) && blend >= 0 ? std::optional<float>(blend) : std::nullopt;
                      // The pin's default of -1 arrives here as nullopt, as do NaN and infinity. 0
                      // is passed on as a real 0 and 0.5 as 0.5.
                      activateCameraRig(c.world(), rig, blendTime);
                  }),
        rigAction("cameraRig.setTarget", "Set Camera Rig Target",
                  "Points `rig` at `target` (what it follows: a character, a vehicle). Unconnected target: this "
                  "entity.",
                  {rigInputPin(), Support::dataPin("target", T::entity, {.doc = "Unconnected: this entity"})},
                  [](Context& c) {
                      const Entity rig = Support::entity<CameraRig>(c, "rig");
                      const Entity target = c.liveEntity("target");
                      // The rig stores a reference made from the target's ID, not the Entity
                      // handle. The ID is obtained before modify, so the callback has nothing to
                      // do but assign.
                      const EntityRef ref(c.world().ensureID(target));
                      c.world().modify<CameraRig>(rig, [&ref](CameraRig& r) { r.target = ref; });
                  }),
        rigAction("cameraRig.setMode", "Set Camera Rig Mode",
                  "Changes `rig`'s mode: thirdPerson, firstPerson, topDown, sideScroller or fixed. The rig starts "
                  "over from the target (no blend; use two rigs and Activate Camera Rig for a blend).",
                  {rigInputPin(),
                   Support::dataPin("mode", T::string, {.defaultValue = VisualScriptValue("thirdPerson")})},
                  [](Context& c) {
                      const Entity rig = Support::entity<CameraRig>(c, "rig");
                      const std::string text = c.stringInput("mode");
                      const std::optional<CameraRigMode> mode = EnumText<CameraRigMode>::fromName(text);
                      // Thrown before any write, so a misspelt name leaves the rig in its old
                      // mode.
                      if (!mode) throw VisualScriptError(unknownRigModeMessage(text));
                      // The same mode keeps the rig's smoothing as it is.
                      if (c.world().find<CameraRig>(rig)->mode == *mode) return;
                      // The mode is assigned first, so restart runs on a rig that already has its
                      // new mode.
                      c.world().modify<CameraRig>(rig, [mode](CameraRig& r) {
                          r.mode = *mode;
                          r.restart();
                      });
                  }),
        Support::pure("cameraRig.live", "Live Camera Rig", "Camera",
                      "The camera rig driving the camera now, its mode, and whether a blend to it is still running "
                      "(`weight` 0 to 1).",
                      {},
                      {Support::dataPin("rig", T::entity), Support::dataPin("mode", T::string),
                       Support::dataPin("blending", T::bool_), Support::dataPin("weight", T::float_)},
                      [](Context& c) {
                          World& world = c.world();
                          const std::optional<Entity> live = liveCameraRig(world);
                          const CameraRig* rig = live ? world.find<CameraRig>(*live) : nullptr;
                          const CameraRigSystem* system = CameraRigSystem::system(world);
                          // With no live rig the pins are still set: `rig` to the invalid entity
                          // and `mode` to an empty string.
                          c.set("rig", VisualScriptValue(live.value_or(Entity::invalid)));
                          c.set("mode", VisualScriptValue(rig ? EnumText<CameraRigMode>::name(rig->mode)
                                                              : std::string_view()));
                          c.set("blending", VisualScriptValue(system && system->isBlending()));
                          // Without a system there is no blend to ask about, so a live rig counts
                          // as fully blended in (1) and no rig as 0.
                          const float weight = system ? system->blendWeight() : (live ? 1.0f : 0.0f);
                          c.set("weight", VisualScriptValue(double(weight)));
                      }),
    };
}

// Only the provider is handed over here; the definitions are built when it is called.
void registerNodes() {
    VisualScriptNodes::addProvider("engine.cameraRigs", [] { VisualScriptNodes::registerNodes(definitions()); });
}

} // namespace quarn::VisualScriptCameraNodes
