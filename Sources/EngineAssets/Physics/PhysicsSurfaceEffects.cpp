/*
 * Turns the physics step's contacts and the characters' movement into sounds and visual effects in
 * the world. An update first removes spawned entities whose time is up, then feeds new collisions,
 * sliding contacts and walkers through one path: name the two materials, ask the library for the
 * effect of that pair, and hand it to play. What play records in recent_ and counts_ does not
 * depend on whether anything could be spawned. The run counter runs_ ties the per-run caches
 * together: body sides and walkers stamped with an older run are stale. Body sides are sized
 * before any contact is handled, because playContact holds references into them.
 */
#include "EngineAssets/Physics/PhysicsSurfaceEffects.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Physics/PhysicsMaterialImporter.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineAudio/Components/AudioComponents.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineAudio/Components/AudioListener.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Scene/ComponentCopies.h"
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

/// Louder the further the speed is above the threshold, from a quarter at
/// the threshold to full at four times it.
float loudness(float speed, float threshold) {
    // With a threshold of 2, a speed of 2 gives 2 / 8 = 0.25, a speed of 4 gives 0.5 and 8 or more
    // gives 1. The floor of 0.001 keeps a threshold of 0 from dividing by zero.
    return std::clamp(speed / std::max(4 * threshold, 0.001f), 0.25f, 1.0f);
}

// Zero, one or two entities, with the first body's entity ahead of the second's.
std::vector<Entity> presentEntities(const std::optional<Entity>& a, const std::optional<Entity>& b) {
    std::vector<Entity> entities;
    if (a) entities.push_back(*a);
    if (b) entities.push_back(*b);
    return entities;
}

// The entity name for an effect, made by shifting the first letter from 'a'...'z' to 'A'...'Z'.
// The arithmetic holds just for names that begin with a lower-case ASCII letter.
std::string label(PhysicsEffectKind kind) {
    std::string text(EnumText<PhysicsEffectKind>::name(kind));
    if (!text.empty()) text[0] = char(text[0] - 'a' + 'A');
    return text;
}

// Called right before an emitter is spawned, so a world that plays no surface sound does not need
// the audio components. One missing registration of the two is enough to register again.
void ensureAudioComponents() {
    if (!ComponentRegistry::type(AudioEmitter::componentName) || !ComponentRegistry::type(AudioListener::componentName))
        registerAudioComponents();
}

} // namespace

PhysicsSurfaceEffects::PhysicsSurfaceEffects(std::shared_ptr<PhysicsWorld> physics, Assets assets)
    : physics_(std::move(physics)), assets_(std::move(assets)) {}

void PhysicsSurfaceEffects::update(World& world) {
    // The work below spawns and despawns entities and writes members without a lock.
    assertMainThread("PhysicsSurfaceEffects.update");
    // Raised before anything else, so the first run is 1 and a fresh BodySide, whose run is 0,
    // can't pass for a current one.
    ++runs_;
    recent_.clear();
    const float dt = world.time.delta;
    // Ahead of the enabled test, so that switching the system off still lets running effects end.
    expire(world, dt);
    if (!enabled) return;
    // Grows and never shrinks. It must happen here and not in side, since a resize between the two
    // lookups of a contact would leave the first reference dangling.
    if (bodySides_.size() < physics_->bodies.size()) bodySides_.resize(physics_->bodies.size());
    playImpacts(world);
    playScrapes(world, dt);
    playFootsteps(world);
}

PhysicsSurfaceEffects::Side PhysicsSurfaceEffects::resolve(std::string name) const {
    // Looked up before the name is moved into the result; the braces below evaluate from left to
    // right.
    const PhysicsMaterial& material = physics_->materials()->resolved(name);
    return Side{std::move(name), material.minImpactSpeed.value_or(PhysicsMaterial::defaultMinImpactSpeed),
                material.minScrapeSpeed.value_or(PhysicsMaterial::defaultMinScrapeSpeed)};
}

const PhysicsSurfaceEffects::Side& PhysicsSurfaceEffects::side(BodyID body, const vec3& point, Side& scratch) {
    if (physics_->contains(body)) {
        // A surface with regions may answer a different material at each point, so its side is not
        // kept.
        const PhysicsSurface* surface = physics_->bodyScene[body.index].surface.get();
        // Sized once a run, so the sides handed out stay put.
        if ((!surface || !surface->regions) && body.index < bodySides_.size()) {
            BodySide& kept = bodySides_[body.index];
            // The generation is compared as well as the run, because a body slot can be reused by
            // another body.
            if (kept.run != runs_ || kept.generation != body.generation)
                kept = BodySide{runs_, body.generation, resolve(physics_->surfaceMaterialName(body, point))};
            return kept.side;
        }
    }
    // Bodies that are gone, have regions or lie past the sized range end up here. The reference is
    // good until the same scratch is written again.
    scratch = resolve(physics_->surfaceMaterialName(body, point));
    return scratch;
}

bool PhysicsSurfaceEffects::playContact(PhysicsEffectKind kind, BodyID bodyA, BodyID bodyB, const vec3& point,
                                        float speed, const std::optional<Entity>& entityA,
                                        const std::optional<Entity>& entityB, World& world) {
    // Each body has its own scratch slot; sharing one would let the second lookup overwrite the
    // first name.
    const Side& a = side(bodyA, point, scratch_[0]);
    const Side& b = side(bodyB, point, scratch_[1]);
    const bool impact = kind == PhysicsEffectKind::impact;
    // The less sensitive surface decides: with minimum speeds of 1 and 3, a contact at 2 plays
    // nothing and one at exactly 3 plays at a quarter loudness.
    const float threshold = impact ? std::max(a.minImpactSpeed, b.minImpactSpeed)
                                   : std::max(a.minScrapeSpeed, b.minScrapeSpeed);
    if (speed < threshold) return false;
    // Asked for after the speed test, so slow contacts cost no pair lookup. False then means that
    // nothing played, which playScrapes relies on.
    const PhysicsMaterialEffect* effect = physics_->materials()->effect(kind, a.name, b.name);
    if (!effect) return false;
    play(kind, *effect, a.name, b.name, point, loudness(speed, threshold), presentEntities(entityA, entityB), world);
    return true;
}

void PhysicsSurfaceEffects::playImpacts(World& world) {
    // By index and copied: playing an effect may change the world.
    const std::vector<PhysicsEvent>& events = physics_->events();
    // Fixed before the loop, so events added while effects play are not visited in this pass.
    const std::size_t end = events.size();
    for (std::size_t i = impacts_.unreadFrom(*physics_); i < end; ++i)
        if (const PhysicsEvent event = events[i]; event.kind == PhysicsEvent::Kind::collisionBegan && event.speed > 0)
            playContact(PhysicsEffectKind::impact, event.bodyA, event.bodyB, event.point, event.speed,
                        event.entityA, event.entityB, world);
}

void PhysicsSurfaceEffects::playScrapes(World& world, float dt) {
    // Cooldowns run down before the contacts are read, so a pair whose time ends in this run may
    // scrape again in it. With 0.25 s and runs of 0.1 s the rest goes 0.15, 0.05, -0.05, and the
    // third run after a scrape can play the next.
    for (auto it = scrapes_.begin(); it != scrapes_.end();) {
        it->second -= dt;
        // Erasing answers the next iterator, so the loop header must not advance it.
        it = it->second > 0 ? std::next(it) : scrapes_.erase(it);
    }
    for (const ContactSlide& slide : physics_->slidingContacts(minSlideSpeed)) {
        // Generations take no part, and the order of the two bodies does.
        const uint64_t key = uint64_t(slide.bodyA.index) << 32 | slide.bodyB.index;
        // A pair cooling down is skipped before its materials are resolved. The cooldown starts
        // only when something played, so a slide that is still too slow is tried again in the next
        // run.
        if (scrapes_.contains(key)) continue;
        if (playContact(PhysicsEffectKind::scrape, slide.bodyA, slide.bodyB, slide.point, slide.speed, slide.entityA,
                        slide.entityB, world))
            scrapes_[key] = scrapeInterval;
    }
}

void PhysicsSurfaceEffects::playFootsteps(World& world) {
    // A snapshot, so that what `play` spawns can't disturb the walk.
    const std::vector<std::pair<Entity, CharacterController>> characters = componentCopies<CharacterController>(world);
    const ComponentStore<Transform>* transforms = world.existingStore<Transform>();
    PhysicsMaterialLibrary& library = *physics_->materials();
    for (const auto& [entity, controller] : characters) {
        const Transform* transform = transforms ? transforms->get(entity) : nullptr;
        if (!transform) continue;
        // Copied out, so that nothing after this reads through the store's pointer once play has
        // spawned entities.
        const vec3 position = transform->position;
        const bool grounded = controller.isGrounded && controller.mode == CharacterMode::walking;
        // A new character starts at its present place with no distance and its present footing.
        // One first seen on the ground therefore makes no landing step, while one first seen in
        // the air does when it lands.
        auto [slot, isNew] = walkers_.try_emplace(entity, Walker{position, 0, grounded, runs_});
        Walker& walker = slot->second;
        bool fire = false;
        float distance = walker.distance;
        if (grounded) {
            // Without a set stride, a character of height 1.8 steps every 0.42 × 1.8 = 0.756.
            const float strideLength = stride.value_or(strideShareOfHeight * controller.height);
            // Height changes are left out: only movement in the x-z plane adds to the stride.
            const float dx = position.x - walker.last.x, dz = position.z - walker.last.z;
            const float travelled = walker.distance + std::sqrt(dx * dx + dz * dz);
            // Landing counts as a step, whatever the distance.
            fire = travelled >= strideLength || !walker.grounded;
            // What goes beyond the stride is dropped, not carried over, so one run gives at most
            // one step however far the character moved.
            distance = fire ? 0 : travelled;
        }
        // Written in the air too, so the last position follows the flight and landing does not add
        // its length. The seen stamp keeps the entry from being erased below.
        walker = Walker{position, distance, grounded, runs_};
        if (!fire) continue;

        std::optional<PhysicsSurface> surface = PhysicsWorld::surface(entity, world);
        std::string own = surface && !surface->material.empty() ? surface->material : "default";
        std::string ground = "default";
        // The controller's own ground body is preferred; the downward probe is the fallback when
        // it has none.
        if (controller.groundBody) {
            ground = physics_->surfaceMaterialName(*controller.groundBody, position);
        } else {
            QueryFilter filter;
            filter.mask = controller.collisionMask;
            // The character's own body is left out, or the probe could answer that instead of the
            // ground.
            if (std::optional<BodyID> body = physics_->body(entity)) filter.excluding.push_back(*body);
            if (std::optional<SurfaceProbe> probe = physics_->materialUnder(position, 0.3f, filter))
                ground = probe->name;
        }
        const PhysicsMaterialEffect* effect = library.effect(PhysicsEffectKind::footstep, own, ground);
        if (!effect) continue;
        play(PhysicsEffectKind::footstep, *effect, std::move(own), std::move(ground), position, 1, {entity}, world);
    }
    // Drops characters that have gone or lost their controller or transform. If one comes back, it
    // starts as new instead of counting the way from its old position.
    std::erase_if(walkers_, [this](const auto& entry) { return entry.second.seen != runs_; });
}

void PhysicsSurfaceEffects::play(PhysicsEffectKind kind, const PhysicsMaterialEffect& effect, std::string first,
                                 std::string second, const vec3& position, float loudness,
                                 std::vector<Entity> entities, World& world) {
    // Loudness 0.5 with an effect volume of 0.8 plays at 0.4; an effect without a volume counts as
    // 1.
    const float volume = loudness * effect.volume.value_or(1);
    // Recorded before the checks below, so an effect without sound, visual or database still shows
    // in recent and counts.
    recent_.push_back(SurfaceEffectEvent{kind, {std::move(first), std::move(second)}, position, effect.sound,
                                         effect.vfx, volume, std::move(entities)});
    ++counts_[kind];

    const bool hasSound = effect.sound && !effect.sound->empty();
    const bool hasVFX = effect.vfx && !effect.vfx->empty();
    if (!hasSound && !hasVFX) return;
    // Asked for at each effect, so the database may appear or change after the system was made.
    std::shared_ptr<AssetDatabase> database = assets_ ? assets_() : nullptr;
    if (!database) return;
    const Transform at(position);

    if (hasSound) {
        // A sound that resolves to no asset is skipped without stopping the visual effect.
        if (std::optional<AssetID> sound = database->assetIDForScriptValue(*effect.sound)) {
            ensureAudioComponents();
            AudioEmitter emitter("", AssetReference(*sound).description(), "sfx", volume, effect.pitch.value_or(1),
                                 false, true, SpatialSettings(), 0, "reverb");
            // Four lifetimes, 12 s by default, are just the upper limit; expire removes the entity
            // earlier when its emitter stops.
            spawned_.push_back({world.spawn(at, Name(label(kind)), std::move(emitter)), 4 * lifetime, true});
        }
    }
    if (hasVFX) {
        std::optional<AssetID> vfx = database->assetIDForScriptValue(*effect.vfx);
        if (!vfx) return;
        std::shared_ptr<const ImportedAsset> imported;
        // The imported asset must stay in scope until instantiate is done, as the prefab pointer
        // is taken from it.
        const PrefabAsset* prefab = assetPrefab(*database, *vfx, imported);
        if (!prefab) return;
        // The holder is what expire later despawns, so the prefab is instantiated under it and not
        // on its own.
        Entity holder = world.spawn(at, Name(label(kind)));
        instantiate(world, *prefab, holder);
        spawned_.push_back({holder, lifetime, false});
    }
}

void PhysicsSurfaceEffects::expire(World& world, float dt) {
    const ComponentStore<AudioEmitter>* emitters = world.existingStore<AudioEmitter>();
    // Survivors are packed to the front in place: kept never passes the entry being read, so
    // nothing unread is overwritten.
    size_t kept = 0;
    for (Spawned entry : spawned_) {
        // Already despawned by someone else, so the entry is simply forgotten.
        if (!world.isAlive(entry.entity)) continue;
        entry.remaining -= dt;
        // Stays null for visual effects and for sound entities that lost their emitter; those wait
        // for their time to run out.
        const AudioEmitter* emitter = entry.sound && emitters ? emitters->get(entry.entity) : nullptr;
        // A sound entity goes as soon as its sound has finished.
        const bool done = entry.remaining <= 0 || (emitter && !emitter->isPlaying);
        if (done) {
            world.despawn(entry.entity);
            continue;
        }
        // The loop works on a copy, so this is also what stores the reduced time.
        spawned_[kept++] = entry;
    }
    spawned_.resize(kept);
}

std::shared_ptr<PhysicsSurfaceEffects> addSurfaceEffects(World& world, std::shared_ptr<PhysicsWorld> physics,
                                                         PhysicsSurfaceEffects::Assets assets) {
    // Needs both physics and assets, so it must come before they are moved into the state object.
    loadFromAssets(*physics->materials(), assets);
    auto effects = std::make_shared<PhysicsSurfaceEffects>(std::move(physics), std::move(assets));
    world.removeSystem(PhysicsSurfaceEffects::systemName);
    // The system's closure shares ownership with the caller, so the state outlives whichever of
    // them lets go first.
    world.addSystem(std::string(PhysicsSurfaceEffects::systemName), SystemStage::update, std::nullopt,
                    "physics.events", [effects](World& w) { effects->update(w); });
    return effects;
}

} // namespace quarn
