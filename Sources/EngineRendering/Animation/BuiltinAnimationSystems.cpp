/*
 * Adds the five built-in animation systems to a world once and registers the component types that
 * skeletal animation needs.
 */
#include "EngineRendering/Animation/BuiltinAnimationSystems.h"

#include "EngineAssets/Animation/FieldAnimator.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineAssets/Tilemaps/TilemapMotion.h"
#include "EngineRendering/Animation/CameraPath.h"
#include "EngineRendering/Animation/LightFlicker.h"
#include "EngineRendering/Animation/Spin.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"

#include <algorithm>

namespace quarn {

void addBuiltinAnimationSystems(World& world) {
    const std::vector<std::string> names = world.systemNames(SystemStage::update);
    // This one name stands for the whole set: a world that already has it at update gets none of
    // the other four, even if they are absent.
    if (std::find(names.begin(), names.end(), "builtin.spin") != names.end()) return;
    world.addSystem("builtin.spin", SystemStage::update, runSpin);
    world.addSystem("builtin.fieldAnimator", SystemStage::update, runFieldAnimators);
    world.addSystem("builtin.lightFlicker", SystemStage::update, runLightFlickers);
    // runCameraPaths reads the world matrices of waypoints and look-at targets, so it sits in
    // lateUpdate, apart from the update systems.
    world.addSystem("builtin.cameraPath", SystemStage::lateUpdate, runCameraPaths);
    world.addSystem("builtin.tilemapMotion", SystemStage::lateUpdate, runTilemapMotion);
}

void SkeletalAnimation::registerComponents() {
    ComponentRegistry::registerTypes<MeshRenderer, Skin, Animator, GroomRenderer>();
}

} // namespace quarn
