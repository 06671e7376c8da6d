/*
 * Shakes the rendering camera and flashes entities in a colour, both on unscaled time. A flash
 * tints its entities at once under an owner number of its own, and update() later counts it down
 * and takes exactly those tints off. The shake is written into the camera's Transform and stays
 * there between updates, so the untouched and the shaken value are both remembered for undoing it
 * at the next update or reset.
 */
#include "Engine/Gameplay/GameFeel.h"

#include "Engine/Gameplay/TintFactors.h"
#include "EngineAssets/AnimationIK/AnimationNoise.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/Prep/RenderPrep.h"
#include "EngineScene/World/World.h"

#include <cmath>

namespace quarn {

namespace {

constexpr uint64_t shakeSeed = 24301;
constexpr float shakePi = 3.1415925f;

bool finiteTransform(const Transform& t) {
    return isFinite(t.position) && isFinite(t.scale) && std::isfinite(t.rotation.vector.x) &&
           std::isfinite(t.rotation.vector.y) && std::isfinite(t.rotation.vector.z) &&
           std::isfinite(t.rotation.vector.w);
}

} // namespace

void GameFeel::shake(float amount) {
    // A NaN would otherwise wipe the trauma, since fmax returns its other operand, 0. Finite sums
    // are clamped: 0.8 plus 0.5 gives 1.
    if (!std::isfinite(amount)) return;
    trauma_ = std::fmin(std::fmax(trauma_ + amount, 0.0f), 1.0f);
}

void GameFeel::flash(Entity entity, vec3 color, float duration, World& world) {
    assertMainThread("GameFeel.flash");
    // The negated comparison also turns away a NaN duration; an infinite one would never run out.
    if (!enabled || !world.isAlive(entity) || !(duration > 0) || !std::isfinite(duration) || !isFinite(color)) return;
    for (Flash& running : flashes_)
        if (running.entity == entity) {
            // The longer time wins and the first colour stays: with 0.05 s left, a new 0.12 s
            // flash leaves 0.12 s.
            running.remaining = std::fmax(running.remaining, duration);
            return;
        }
    // A fresh owner keeps this flash's factors apart from other tints on the same entities, such
    // as an interaction highlight.
    Flash flash{entity, duration, TintFactors::newOwner(), {}};
    TintFactors& tints = tintFactors(world);
    std::vector<Entity> pending{entity};
    while (!pending.empty()) {
        Entity next = pending.back();
        pending.pop_back();
        if (tints.apply(world, next, flash.owner, color)) flash.tinted.push_back(next);
        const std::vector<Entity>& children = world.children(next);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    flashes_.push_back(std::move(flash));
}

void GameFeel::update(World& world) {
    assertMainThread("GameFeel.update");
    const float dt = world.time.unscaledDelta;
    time_ += dt;
    // Written as comparisons, so that a NaN decay calms the shake at once.
    const float decayed = trauma_ - dt * decay;
    trauma_ = decayed > 0 ? std::fmin(decayed, 1.0f) : 0.0f;
    updateFlashes(world, dt);
    // This must come before the base is read, or each frame's offset would pile onto the last. It
    // also precedes the enabled check, so switching off gives the camera back.
    undoShake(world);
    if (!enabled || !(trauma_ > 0.001f)) return;

    std::optional<RenderPrep::FoundCamera> camera = RenderPrep::findCamera(world, std::nullopt);
    if (!camera) return;
    std::optional<Transform> base = world.get<Transform>(camera->entity);
    if (!base) return;
    // Squaring makes weak trauma fade quickly: 0.5 gives 0.25, so at most a quarter of maxOffset
    // and maxAngle.
    const float amount = trauma_ * trauma_;
    const float at = time_ * frequency;
    // Each channel reads the same noise at its own shift k, so the six values do not move in step.
    auto noise = [&](float k) { return AnimationNoise::fractal(at + k, shakeSeed); };
    const vec3 offset = vec3(noise(31.7f), noise(63.4f), noise(95.100006f)) * (maxOffset * amount);
    const vec3 degrees = vec3(noise(126.8f), noise(158.5f), noise(190.20001f)) * (maxAngle * amount);
    const vec3 radians = degrees * shakePi / 180.0f;
    Transform applied = *base;
    // The offset is turned by the base rotation, so it runs along the camera's own axes.
    applied.position = base->position + base->rotation * offset;
    applied.rotation = base->rotation * Quat(radians.x, vec3(1, 0, 0)) * Quat(radians.y, vec3(0, 1, 0)) *
                       Quat(radians.z, vec3(0, 0, 1));
    // Settings from data that are not finite leave the camera where it is.
    if (!finiteTransform(applied)) return;
    world.add(applied, camera->entity);
    shaken_ = Shaken{camera->entity, *base, applied};
}

void GameFeel::reset(World& world) {
    assertMainThread("GameFeel.reset");
    undoShake(world);
    for (const Flash& flash : flashes_) endFlash(world, flash);
    flashes_.clear();
    trauma_ = 0;
}

vec3 GameFeel::currentOffset() const {
    assertMainThread("GameFeel.currentOffset");
    return shaken_ ? shaken_->applied.position - shaken_->base.position : vec3(0, 0, 0);
}

void GameFeel::updateFlashes(World& world, float dt) {
    // Flashes still running are moved down over ended ones, keeping their order; the resize then
    // drops the tail.
    size_t kept = 0;
    for (size_t i = 0; i < flashes_.size(); ++i) {
        Flash& flash = flashes_[i];
        const float remaining = flash.remaining - dt;
        if (remaining > 0 && world.isAlive(flash.entity)) {
            flash.remaining = remaining;
            if (kept != i) flashes_[kept] = std::move(flash);
            ++kept;
            continue;
        }
        endFlash(world, flash);
    }
    flashes_.resize(kept);
}

void GameFeel::endFlash(World& world, const Flash& flash) {
    TintFactors& tints = tintFactors(world);
    for (Entity entity : flash.tinted) tints.remove(world, entity, flash.owner);
}

void GameFeel::undoShake(World& world) {
    if (shaken_ && world.isAlive(shaken_->camera)) {
        std::optional<Transform> now = world.get<Transform>(shaken_->camera);
        // A camera moved by someone else since keeps that move.
        if (now && *now == shaken_->applied) world.add(shaken_->base, shaken_->camera);
    }
    shaken_.reset();
}

} // namespace quarn
