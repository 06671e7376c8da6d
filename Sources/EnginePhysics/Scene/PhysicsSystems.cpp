/*
 * Hooks a physics world into a scene world's stages. In a fixed step, smoothed transforms are
 * first restored, then characters and ragdolls run, and then components are synced in, the
 * simulation steps and results are synced out. The update stage shows interpolated poses, and late
 * update writes ragdoll poses. The system lambdas share ownership of the physics world, so it
 * lives at least as long as they do.
 */
#include "EnginePhysics/Scene/PhysicsSystems.h"

#include "EngineCore/Diagnostics/Profiler.h"
#include "EnginePhysics/Scene/PhysicsAttachment.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/World.h"

namespace quarn {

namespace {

/// Before the stage's first system, or appended to an empty stage.
void addFirst(World& world, std::string name, SystemStage stage, std::function<void(World&)> run) {
    std::vector<std::string> names = world.systemNames(stage);
    std::optional<std::string> before;
    if (!names.empty()) before = names.front();
    world.addSystem(std::move(name), stage, std::move(before), std::nullopt, std::move(run));
}

} // namespace

bool needsPhysics(const World& world) { return world.count<Collider>() > 0 || world.count<Ragdoll>() > 0; }

void addPhysics(World& world, std::shared_ptr<PhysicsWorld> physics) {
    PhysicsWorld::registerComponents();
    addFirst(world, "physics.restore", SystemStage::fixedUpdate,
             [physics](World& w) { physics->restoreExactTransforms(w); });
    world.addSystem("character", SystemStage::fixedUpdate,
                    [physics](World& w) { physics->updateCharacters(w, w.time.delta); });
    world.addSystem("physics", SystemStage::fixedUpdate, [physics](World& w) {
        // Cleared only in a frame's first fixed step: with three steps in one frame, events of all
        // three remain for update systems.
        if (w.time.fixedStepsThisFrame == 1) physics->clearEvents();
        Profiler::scope("physics sync in", [&] { physics->syncFromWorld(w, w.time.delta); });
        physics->step(w.time.delta);
        Profiler::scope("physics sync out", [&] { physics->syncToWorld(w); });
    });
    addFirst(world, "physics.events", SystemStage::update, [physics](World& w) {
        // A frame without a fixed step never reaches the clearing above, so old events would be
        // seen twice.
        if (w.time.fixedStepsThisFrame == 0) physics->clearEvents();
    });
    world.addSystem("physics.interpolate", SystemStage::update, std::nullopt, "physics.events",
                    [physics](World& w) { physics->applyInterpolation(w); });
    addRagdollSystems(world, physics);
    PhysicsAttachment::set(physics, world);
}

void addRagdollSystems(World& world, const std::shared_ptr<PhysicsWorld>& physics) {
    // Placed before "physics", which must therefore be installed already.
    world.addSystem("ragdoll", SystemStage::fixedUpdate, "physics", std::nullopt,
                    [physics](World& w) { physics->ragdolls->fixedStep(w, *physics, w.time.delta); });
    addFirst(world, "ragdoll.pose", SystemStage::lateUpdate, [physics](World& w) {
        // Checked on each run, since rigs may appear after installation.
        if (!physics->ragdolls->rigs.empty()) physics->ragdolls->writePose(w, *physics, w.time.delta);
    });
}

void removePhysics(World& world) {
    for (std::string_view name : physicsSystemNames) world.removeSystem(name);
    PhysicsAttachment::set(nullptr, world);
}

} // namespace quarn
