/*
 * Hooks a shared 2D physics world into a scene world's schedule and unhooks it again. In each
 * fixed step exact transforms are restored first, then the scene is synced in, the simulation
 * steps and results are synced out. In update, leftover events are dropped before interpolation is
 * applied.
 */
#include "EnginePhysics/Physics2D/Physics2DSystems.h"

#include "EngineCore/Diagnostics/Profiler.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EngineScene/World/World.h"

namespace quarn {

namespace {

/// Before the stage's first system, or appended to an empty stage.
void addFirst2D(World& world, std::string name, SystemStage stage, std::function<void(World&)> run) {
    std::vector<std::string> names = world.systemNames(stage);
    std::optional<std::string> before;
    // `names` is a snapshot taken before the insert; on an empty stage `before` stays unset and
    // the system is simply appended.
    if (!names.empty()) before = names.front();
    world.addSystem(std::move(name), stage, std::move(before), std::nullopt, std::move(run));
}

} // namespace

bool needsPhysics2D(const World& world) { return world.count<Collider2D>() > 0; }

void addPhysics2D(World& world, std::shared_ptr<PhysicsWorld2D> physics) {
    PhysicsWorld2D::registerComponents();
    addFirst2D(world, "physics2d.restore", SystemStage::fixedUpdate,
               [physics](World& w) { physics->restoreExactTransforms(w); });
    world.addSystem("physics2d", SystemStage::fixedUpdate, [physics](World& w) {
        // Events gather over the frame's fixed steps and stay readable until
        // the next frame's first one.
        if (w.time.fixedStepsThisFrame == 1) physics->clearEvents();
        Profiler::scope("physics2d sync in", [&] { physics->syncFromWorld(w, w.time.delta); });
        physics->step(w.time.delta);
        Profiler::scope("physics2d sync out", [&] { physics->syncToWorld(w); });
    });
    // A frame without a fixed step never reaches the clear in "physics2d", so old events are
    // dropped here. With three steps in a frame, the first clears and the events of all three stay
    // readable.
    addFirst2D(world, "physics2d.events", SystemStage::update, [physics](World& w) {
        if (w.time.fixedStepsThisFrame == 0) physics->clearEvents();
    });
    // The anchor is found by name, so "physics2d.events" has to be added before this.
    world.addSystem("physics2d.interpolate", SystemStage::update, std::nullopt, "physics2d.events",
                    [physics](World& w) { physics->applyInterpolation(w); });
}

void removePhysics2D(World& world) {
    for (std::string_view name : physics2DSystemNames) world.removeSystem(name);
}

} // namespace quarn
