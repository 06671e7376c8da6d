/*
 * Turns overlapping attack and body volumes into damage, then turns the logged damage events into
 * feedback. Each update counts down timers, gathers the active hitboxes from components and
 * animator tracks, tests them against the hurtboxes of living victims, and calls applyDamage for
 * the best contact per victim. Feedback doesn't come straight from those contacts: it is read back
 * from the world's combat log, from the last processed sequence number on, so damage logged by
 * other callers gets the same treatment. A swing table shared across frames remembers whom each
 * attack has already hit. Spawned sounds and effects and pending corpse removals wait in lists
 * that later updates run down.
 */
#include "Engine/Gameplay/CombatSystem.h"

#include "Engine/Gameplay/GameFeel.h"
#include "Engine/VisualScript/VisualScriptEngineSupport.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineAudio/Components/AudioComponents.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Ragdoll/Ragdoll.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/Gameplay/CombatState.h"
#include "EngineScene/Gameplay/Damage.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/Gameplay/Hitbox.h"
#include "EngineScene/Gameplay/Hurtbox.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Gives the fallback both when no entity has a Name yet and when just this one lacks it.
std::string combatName(const World& world, Entity entity, std::string_view fallback) {
    const ComponentStore<Name>* names = world.existingStore<Name>();
    const Name* name = names ? names->get(entity) : nullptr;
    return name ? name->value : std::string(fallback);
}

// An empty result means "no team": detect then skips the same-team check, so such an attacker can
// hit anyone but itself.
std::string healthTeam(const World& world, std::optional<Entity> owner) {
    const ComponentStore<Health>* healths = world.existingStore<Health>();
    const Health* health = owner && healths ? healths->get(*owner) : nullptr;
    return health ? health->team : std::string();
}

/// A sphere holding the whole volume: centre and radius.
vec4 boundingSphere(const HitVolume& volume) {
    // The farthest point of a box is a corner, as far out as its half extents are long: (1, 2, 2)
    // gives radius 3.
    if (volume.kind == HitVolume::Kind::box) return vec4(volume.a, length(volume.halfExtents));
    // Half the segment plus the radius reaches the tip of either cap: ends 2 apart with radius 0.5
    // give 1.5. With both ends equal it is a plain sphere.
    return vec4(volume.center(), 0.5f * length(volume.b - volume.a) + volume.radius);
}

/// Whether two bounding spheres are surely apart; a little slack keeps
/// volumes that just touch (and anything not finite) for the exact test.
bool surelyApart(const vec4& p, const vec4& q) {
    const vec3 d = p.xyz() - q.xyz();
    const float reach = p.w + q.w;
    // Compares squares to avoid a root: radii 1 and 1 give a reach of 2, so the squared distance
    // must exceed 4.000401. A NaN makes the comparison false and so goes on to the exact test.
    return dot(d, d) > reach * reach * 1.0001f + 1e-6f;
}

/// Looking along `forward` with (0, 1, 0) up; a forward along that axis
/// takes (0, 0, 1) instead, which keeps the rotation a proper one.
Quat hitEffectRotation(vec3 forward) {
    vec3 up(0, 1, 0);
    // The cross product of unit vectors is as long as the sine of their angle, so this catches
    // directions within about 0.006 degrees of vertical. The negated form also takes the other
    // axis when the length is NaN.
    if (!(length(cross(normalize(forward), up)) > 1e-4f)) up = vec3(0, 0, 1);
    return Quat::lookRotation(forward, up);
}

} // namespace

// Mixes the track into the entity's hash because one animator can own several swings at once,
// which differ by track alone. The unsigned arithmetic wraps by design.
size_t CombatSystem::SwingKeyHash::operator()(const SwingKey& key) const {
    uint64_t h = (uint64_t(key.source.index) << 32 | key.source.generation) * 0x9E3779B97F4A7C15ull;
    return size_t(h ^ (uint64_t(key.track) + 0x7F4A7C15ull + (h << 6) + (h >> 2)));
}

// Starting at the log's current sequence keeps events from before this system existed from being
// played as fresh hits.
CombatSystem::CombatSystem(World& world, std::shared_ptr<GameFeel> feel, Assets assets, Physics physics)
    : feel_(std::move(feel)), assets_(std::move(assets)), physics_(std::move(physics)),
      processed_(combat(world).lastSequence()) {}

void CombatSystem::update(World& world) {
    assertMainThread("CombatSystem.update");
    // Invulnerability and swing times run on the scaled delta, while effects and corpses expire on
    // the unscaled one, so slowed game time doesn't prolong them. Both run before detection, so
    // invulnerability that ends this frame no longer blocks a hit in it.
    tickInvulnerability(world, world.time.delta);
    expire(world, world.time.unscaledDelta);
    CombatState& log = combat(world);
    // While off, the processed mark still follows the log; otherwise switching on again would play
    // feedback for everything logged in between. Expiry has already run above, so existing effects
    // still end.
    if (!enabled) {
        recent_.clear();
        active_.clear();
        processed_ = log.lastSequence();
        return;
    }
    detect(world, world.time.delta);
    if (log.lastSequence() == processed_) {
        recent_.clear();
        return;
    }
    // Copied over the last frame's events, whose texts are often the same.
    log.events(processed_, recent_);
    // Moved forward before the loop: an event logged while the effects run has a higher sequence
    // and is handled in the next update, and the loop walks a copy that such an event can't
    // change.
    processed_ = log.lastSequence();
    for (const HitEvent& event : recent_) {
        if (effects) applyEffects(event, world);
        if (event.killed) {
            const Health* health = world.find<Health>(event.victim);
            // Queued whether or not effects are on. A removeAfter of zero or less leaves the body
            // in place. The countdown starts with the next update, since expire has already run in
            // this one.
            if (health && health->removeAfter > 0) removals_.push_back({event.victim, health->removeAfter});
        }
    }
}

// MARK: Gathering

std::vector<HitboxInfo> CombatSystem::hitboxes(World& world, bool includeInactive) {
    std::vector<HitboxInfo> out;
    hitboxes(world, includeInactive, out);
    return out;
}

// Refills the caller's vector, so detect can reuse its storage each frame. Hitbox components come
// first, then animator tracks.
void CombatSystem::hitboxes(World& world, bool includeInactive, std::vector<HitboxInfo>& out) {
    assertMainThread("CombatSystem.hitboxes");
    out.clear();
    world.query<Hitbox>([&](Entity entity, const Hitbox& hitbox) {
        if (!hitbox.active && !includeInactive) return;
        HitboxInfo info;
        info.attacker = attacker(entity, world);
        // A team set on the hitbox wins; otherwise it is that of the Health the attacker's damage
        // would go to.
        info.team = !hitbox.team.empty() ? hitbox.team : healthTeam(world, damageable(world, info.attacker));
        info.name = combatName(world, entity, "Hitbox");
        info.source = info.bone = entity;
        // Animator tracks count from 0, so -1 keeps a Hitbox component's swing apart from a
        // track's swing on the same entity.
        info.track = -1;
        info.boneName = combatName(world, entity, "");
        info.volume = hitbox.shape.volume(world.worldMatrix(entity));
        info.damage = hitbox.damage;
        info.rehitInterval = hitbox.rehitInterval;
        info.active = hitbox.active;
        // A constant cycle makes one swing last as long as the hitbox stays active. Switched off
        // for one detection pass, it loses its swing and can hit the same victims again
        // afterwards.
        info.cycle = 0;
        out.push_back(std::move(info));
    });
    world.query<Animator>([&](Entity entity, const Animator& animator) {
        if (!animator.hitboxes || animator.hitboxes->empty()) return;
        const std::optional<std::string> state = animator.currentState();
        const float time = animator.normalizedTime();
        // Without a known current state the time counts as looping and the clip list stays empty,
        // so tracks bound to a clip can't match.
        bool looping = true;
        std::vector<AnimationClipHandle> clips;
        if (state)
            if (std::optional<int64_t> index = animator.stateMachine().index(*state)) {
                const AnimationState& known = animator.stateMachine().states[size_t(*index)];
                looping = known.loops;
                clips = known.motion.clips();
            }
        // A looping state at time 2.25 gives phase 0.25, and a one-shot at 1.4 stays at 1.
        const float phase = looping ? time - std::floor(time) : std::clamp(time, 0.0f, 1.0f);
        // A time past the 64-bit range does not occur; it counts as cycle 0.
        const int64_t cycle = looping ? floorToInt64(time).value_or(0) : 0;
        const std::string team = healthTeam(world, damageable(world, entity));
        for (size_t i = 0; i < animator.hitboxes->size(); ++i) {
            const HitboxTrack& track = (*animator.hitboxes)[i];
            // A state name on the track takes precedence over a clip; the clip is compared only if
            // no state is given. A track with neither never matches.
            bool matches = false;
            if (track.state && !track.state->empty())
                matches = state && *track.state == *state;
            else if (track.clip && !track.clip->empty())
                matches = std::any_of(clips.begin(), clips.end(),
                                      [&](const AnimationClipHandle& c) { return c.key == *track.clip; });
            const bool isActive = matches && animator.isPlaying && track.isActive(phase);
            if (!isActive && !includeInactive) continue;
            // Looked up only after the activity test, which spares the hierarchy search for tracks
            // that would be dropped anyway. A track whose bone isn't found yields no volume.
            std::optional<Entity> bone = descendant(track.bone, entity, world);
            if (!bone) continue;
            HitboxInfo info;
            info.name = track.name;
            info.attacker = info.source = entity;
            info.track = int64_t(i);
            info.bone = *bone;
            info.boneName = track.bone;
            info.volume = track.shape.volume(world.worldMatrix(*bone));
            info.damage = track.damage;
            info.team = team;
            // Zero means one hit per victim and swing; for a looping attack the next cycle opens
            // the next chance.
            info.rehitInterval = 0;
            info.active = isActive;
            info.cycle = cycle;
            out.push_back(std::move(info));
        }
    });
}

std::vector<HurtboxInfo> CombatSystem::hurtboxes(World& world, bool includeDead) {
    std::vector<HurtboxInfo> out;
    hurtboxes(world, includeDead, out);
    return out;
}

// Several hurtboxes may resolve to the same victim, for example head and torso of one body; detect
// later picks one per victim. Those without a victim that has Health are left out.
void CombatSystem::hurtboxes(World& world, bool includeDead, std::vector<HurtboxInfo>& out) {
    assertMainThread("CombatSystem.hurtboxes");
    out.clear();
    const ComponentStore<Health>* healths = world.existingStore<Health>();
    world.query<Hurtbox>([&](Entity entity, const Hurtbox& hurtbox) {
        if (!hurtbox.enabled) return;
        std::optional<Entity> victim = damageable(world, entity);
        if (!victim) return;
        const Health* health = healths ? healths->get(*victim) : nullptr;
        if (!health || (health->dead && !includeDead)) return;
        out.push_back(HurtboxInfo{entity, *victim, combatName(world, entity, ""), hurtbox.region, hurtbox.multiplier,
                                  hurtbox.shape.volume(world.worldMatrix(entity))});
    });
}

// With several entities of this name, the first one the breadth-first search reaches is taken.
std::optional<Entity> CombatSystem::descendant(std::string_view name, Entity from, const World& world) {
    const ComponentStore<Name>* names = world.existingStore<Name>();
    if (!names) return std::nullopt;
    return VisualScriptEngineSupport::findBreadthFirst(from, world, [&](Entity entity) {
        const Name* found = names->get(entity);
        return found && found->value == name;
    });
}

// Walks up from the entity itself and stops at the first one with Health or an Animator: a sword
// under a hand under an animated knight gives the knight. If none has either, the topmost ancestor
// is the attacker.
Entity CombatSystem::attacker(Entity entity, const World& world) {
    Entity top = entity;
    for (std::optional<Entity> at = entity; at; at = world.parent(*at)) {
        if (world.has<Health>(*at) || world.has<Animator>(*at)) return *at;
        top = *at;
    }
    return top;
}

// MARK: Detecting hits

void CombatSystem::detect(World& world, float dt) {
    hitboxes(world, false, active_);
    // Swings are kept in place from frame to frame: one that goes on grows
    // its victims' times, one whose cycle changed starts again, and those
    // whose volume is gone are dropped.
    const uint64_t pass = ++passes_;
    for (const HitboxInfo& volume : active_) {
        // Finds the running swing of this source and track or makes an empty one; the later lookup
        // in this method relies on every active volume having an entry.
        auto [slot, isNew] = swings_.try_emplace(SwingKey{volume.source, volume.track});
        Swing& swing = slot->second;
        if (!isNew && swing.cycle == volume.cycle) {
            // Each stored time is the time since that victim was last struck, which the rehit
            // interval is measured against.
            for (auto& [victim, since] : swing.hit) since += dt;
        } else {
            // A fresh id and an empty victim list let a new swing or a new cycle strike everyone
            // again.
            swing.id = nextSwing_++;
            swing.cycle = volume.cycle;
            swing.hit.clear();
        }
        swing.seen = pass;
    }
    // Must come before the early returns below: an attack that ends while nobody can be hit would
    // otherwise keep its old victims.
    std::erase_if(swings_, [pass](const auto& entry) { return entry.second.seen != pass; });
    if (active_.empty()) return;

    hurtboxes(world, false, hurts_);
    if (hurts_.empty()) return;
    const ComponentStore<Health>* healths = world.existingStore<Health>();
    // Damage changes health values in place only, so the teams stay put.
    hurtTeams_.clear();
    hurtBounds_.clear();
    for (const HurtboxInfo& hurt : hurts_) {
        const Health* health = healths ? healths->get(hurt.victim) : nullptr;
        // Teams and bounds are stored at the same index as their hurtbox in hurts_, so all three
        // must be filled together.
        hurtTeams_.push_back(health ? &health->team : nullptr);
        hurtBounds_.push_back(boundingSphere(hurt.volume));
    }
    for (const HitboxInfo& volume : active_) {
        const std::optional<Entity> owner = damageable(world, volume.attacker);
        const vec4 bounds = boundingSphere(volume.volume);
        // The result needs no check: the first loop entered this key and stamped it with the
        // current pass, so the erase kept it.
        Swing& swing = swings_.find(SwingKey{volume.source, volume.track})->second;
        best_.clear();
        for (size_t u = 0; u < hurts_.size(); ++u) {
            const HurtboxInfo& hurt = hurts_[u];
            // Excludes the attacker both as the entity itself and as the one its damage resolves
            // to.
            if ((owner && hurt.victim == *owner) || hurt.victim == volume.attacker) continue;
            if (!volume.team.empty() && hurtTeams_[u] && *hurtTeams_[u] == volume.team) continue;
            // With an interval of zero or less, a victim already struck is skipped for the rest of
            // the swing. With 0.5 and frames of 0.2, the stored time goes 0.2, 0.4, 0.6, so the
            // third frame after a hit may strike again.
            if (!swing.hit.empty())
                if (auto hit = swing.hit.find(hurt.victim);
                    hit != swing.hit.end() && (volume.rehitInterval <= 0 || hit->second < volume.rehitInterval))
                    continue;
            // A cheap rejection before the costlier exact contact test.
            if (surelyApart(bounds, hurtBounds_[u])) continue;
            std::optional<HitContact> contact = volume.volume.contact(hurt.volume);
            if (!contact) continue;
            auto kept =
                std::find_if(best_.begin(), best_.end(), [&](const Best& b) { return b.victim == hurt.victim; });
            if (kept == best_.end()) {
                best_.push_back(Best{hurt.victim, u, *contact});
                continue;
            }
            const float keptMultiplier = hurts_[kept->hurtbox].multiplier;
            // The higher multiplier wins, then the deeper contact; a full tie keeps the earlier
            // hurtbox. A head with multiplier 2 grazed at depth 0.01 beats a torso with 1 at depth
            // 0.3.
            if (hurt.multiplier > keptMultiplier ||
                (hurt.multiplier == keptMultiplier && contact->depth > kept->contact.depth)) {
                kept->hurtbox = u;
                kept->contact = *contact;
            }
        }
        // Damage is dealt only after all hurtboxes were compared, so a victim takes one hit per
        // volume, however many of its parts were touched.
        for (const Best& b : best_) {
            const HurtboxInfo& hurt = hurts_[b.hurtbox];
            std::optional<HitEvent> event =
                applyDamage(world, volume.damage.amount, b.victim, volume.damage.type, volume.attacker,
                            b.contact.point, b.contact.normal, hurt.boneName, hurt.region, hurt.multiplier,
                            volume.name, volume.damage.knockback, std::string_view(volume.team));
            bool invulnerable = false;
            if (!event)
                if (const Health* health = healths ? healths->get(b.victim) : nullptr)
                    invulnerable = health->invulnerableRemaining > 0;
            // A hit swallowed by invulnerability also counts as made; otherwise a long swing would
            // land as soon as the protection ran out. After any other refusal the victim stays
            // unmarked and is tried again next frame.
            if (event || invulnerable) swing.hit[b.victim] = 0;
        }
    }
}

// MARK: Feedback

void CombatSystem::applyEffects(const HitEvent& event, World& world) {
    // The event outlives its victim in the log, so the entity may already be gone.
    if (!world.isAlive(event.victim)) return;
    const DamageType type = combat(world).damageType(event.type);
    // Events without damage, or with a NaN amount, give no feedback at all, knockback included.
    if (!(event.damage > 0)) return;
    // A killing blow stops time twice as long, so 0.1 becomes 0.2, and shakes the camera half as
    // much again.
    if (type.hitStop && *type.hitStop > 0) world.hitStop(*type.hitStop * (event.killed ? 2.0 : 1.0), 0.02);
    if (type.shake && *type.shake > 0 && feel_) feel_->shake(*type.shake * (event.killed ? 1.5f : 1.0f));
    if (type.flash && feel_) feel_->flash(event.victim, *type.flash, 0.12f, world);
    spawnEffects(event, type, world);

    // Pushes against the contact normal: normal (0, 0, 1), knockback 5 and a type factor of 2 give
    // (0, 0, -10). A type without a factor counts as 1.
    vec3 impulse = -event.normal * event.knockback * type.knockback.value_or(1);
    // Knockback from data that is not finite pushes nothing.
    if (!isFinite(impulse)) impulse = vec3(0, 0, 0);
    // Read in place: only these two answers are needed.
    const Health* health = world.find<Health>(event.victim);
    // A victim without Health gets both reactions, as if they were switched on.
    const bool ragdollOnDeath = !health || health->ragdollOnDeath, reacts = !health || health->hitReactions;
    if (std::optional<Entity> holder = VisualScriptEngineSupport::find<Ragdoll>(event.victim, world)) {
        // Works on a copy, which takes effect only where it is added back to the holder; the paths
        // that don't add it leave the ragdoll as it was.
        Ragdoll ragdoll = *world.get<Ragdoll>(*holder);
        auto named = [&](std::string_view bone) {
            return std::any_of(ragdoll.bones.begin(), ragdoll.bones.end(),
                               [&](const RagdollBone& b) { return b.bone == bone; });
        };
        // Prefers the struck bone, then "spine", then the first bone. With no bones at all the
        // event's own name is passed on.
        std::string bone = named(event.bone)  ? event.bone
                           : named("spine")   ? std::string("spine")
                           : !ragdoll.bones.empty() ? ragdoll.bones.front().bone
                                                    : event.bone;
        if (event.killed) {
            if (ragdollOnDeath) {
                ragdoll.mode = RagdollMode::full;
                ragdoll.hitTime = 0;
                // Checked separately because the impulse test above doesn't clean the raw
                // knockback. A knockback of 10 adds 3 upwards.
                const float lift = 0.3f * event.knockback;
                ragdoll.applyImpulse(bone, impulse * 1.5f + vec3(0, std::isfinite(lift) ? lift : 0.0f, 0),
                                     event.point);
                world.add(std::move(ragdoll), *holder);
            }
        } else if (reacts && ragdoll.mode != RagdollMode::full) {
            ragdoll.hit(bone, impulse, event.point, type.reaction.value_or(0.6f), 0.5f);
            world.add(std::move(ragdoll), *holder);
        }
    } else if (std::optional<Entity> animated = VisualScriptEngineSupport::find<Animator>(event.victim, world)) {
        // Only victims without a ragdoll are animated here, so the two reactions don't compete.
        std::optional<std::string> trigger;
        if (event.killed)
            trigger = "die";
        else if (reacts)
            trigger = "hit";
        if (trigger)
            world.modify<Animator>(*animated, [&](Animator& animator) {
                // A controller that lacks the parameter, or has it as another kind, is left alone.
                auto parameter = animator.parameters.find(*trigger);
                if (parameter != animator.parameters.end() && parameter->second.asTrigger())
                    animator.setTrigger(*trigger);
            });
    }

    std::shared_ptr<PhysicsWorld> physics = physics_ ? physics_() : nullptr;
    // The negated test also stops a NaN. Whatever reaction ran above, the push below still goes to
    // the victim's own body if that is dynamic.
    if (!physics || !(dot(impulse, impulse) > 0)) return;
    std::optional<BodyID> body = physics->body(event.victim);
    const RigidBody* rigid = world.find<RigidBody>(event.victim);
    if (body && rigid && rigid->motion == MotionType::dynamic) physics->applyImpulse(*body, impulse, event.point);
}

void CombatSystem::spawnEffects(const HitEvent& event, const DamageType& type, World& world) {
    std::optional<std::string> sound = type.sound, vfx = type.vfx;
    float volume = 1, pitch = 1;
    // The surface's effect stands in only if the damage type names neither sound nor vfx; naming
    // just one leaves the other silent or unseen.
    if (!sound && !vfx) {
        std::shared_ptr<PhysicsWorld> physics = physics_ ? physics_() : nullptr;
        if (physics) {
            std::optional<PhysicsSurface> surface = PhysicsWorld::surface(event.victim, world);
            const std::string material = surface && !surface->material.empty() ? surface->material : "default";
            if (const PhysicsMaterialEffect* effect =
                    physics->materials()->effect(PhysicsEffectKind::impact, "default", material)) {
                sound = effect->sound;
                vfx = effect->vfx;
                volume = effect->volume.value_or(1);
                pitch = effect->pitch.value_or(1);
            }
        }
    }
    std::shared_ptr<AssetDatabase> database = assets_ ? assets_() : nullptr;
    if (sound && !sound->empty() && database)
        if (std::optional<AssetID> id = database->assetIDForScriptValue(*sound)) {
            // The component type must be registered before an emitter is spawned, and the lookup
            // keeps this to the first time it is needed.
            if (!ComponentRegistry::type(AudioEmitter::componentName)) registerAudioComponents();
            AudioEmitter emitter("", AssetReference(*id).description(), "sfx", volume, pitch, false, true,
                                 SpatialSettings(), 0, "reverb");
            Entity entity = world.spawn(Transform(event.point), Name("Hit Sound"), std::move(emitter));
            // For a sound the time is only an upper bound: expire removes it earlier, once its
            // emitter stops playing.
            spawned_.push_back({entity, 4 * effectLifetime, true});
        }
    if (!vfx || vfx->empty() || !database) return;
    std::optional<AssetID> id = database->assetIDForScriptValue(*vfx);
    if (!id) return;
    std::shared_ptr<const ImportedAsset> imported;
    const PrefabAsset* prefab = assetPrefab(*database, *id, imported);
    if (!prefab) return;
    Entity holder = world.spawn(Transform(event.point, hitEffectRotation(event.normal)), Name("Hit Effect"));
    instantiate(world, *prefab, holder);
    // Only the holder is recorded, so it stands for the whole effect when its time runs out.
    spawned_.push_back({holder, effectLifetime, false});
}

// Both lists are compacted in place: entries still waiting move to the front, and the resize cuts
// off the rest. The write index never passes the read position, so no unread entry is overwritten.
void CombatSystem::expire(World& world, float dt) {
    size_t kept = 0;
    for (Spawned entry : spawned_) {
        if (!world.isAlive(entry.entity)) continue;
        entry.remaining -= dt;
        const AudioEmitter* emitter = entry.sound ? world.find<AudioEmitter>(entry.entity) : nullptr;
        // A sound entity that has lost its emitter falls back to the plain timer.
        const bool done = emitter ? (entry.remaining <= 0 || !emitter->isPlaying) : entry.remaining <= 0;
        if (done) {
            world.despawn(entry.entity);
            continue;
        }
        spawned_[kept++] = entry;
    }
    spawned_.resize(kept);

    kept = 0;
    for (Removal entry : removals_) {
        if (!world.isAlive(entry.entity)) continue;
        entry.remaining -= dt;
        if (entry.remaining <= 0) {
            // Someone revived it in the meantime: it stays.
            const Health* health = world.find<Health>(entry.entity);
            if (!health || health->dead) world.despawn(entry.entity);
            continue;
        }
        removals_[kept++] = entry;
    }
    removals_.resize(kept);
}

// Clears sounds and effects at once but leaves pending corpse removals in place.
void CombatSystem::despawnFeedback(World& world) {
    for (const Spawned& entry : spawned_)
        if (world.isAlive(entry.entity)) world.despawn(entry.entity);
    spawned_.clear();
}

// MARK: Debug drawing

void CombatSystem::drawDebug(World& world, DebugDraw& draw) {
    assertMainThread("CombatSystem.drawDebug");
    const ComponentStore<Health>* healths = world.existingStore<Health>();
    // Asks for the dead as well, unlike detect, so their volumes show in grey instead of blue.
    for (const HurtboxInfo& hurt : hurtboxes(world, true)) {
        const Health* health = healths ? healths->get(hurt.victim) : nullptr;
        const bool dead = health && health->dead;
        drawVolume(hurt.volume, dead ? vec4(0.45f, 0.45f, 0.5f, 0.6f) : vec4(0.3f, 0.65f, 1.0f, 0.9f),
                   DebugDraw::Style{1.5f, false, DebugDepth::onTop}, draw);
    }
    // Inactive volumes are included in faint yellow, which shows where an attack would strike;
    // active ones are red and thicker.
    for (const HitboxInfo& volume : hitboxes(world, true)) {
        if (volume.active)
            drawVolume(volume.volume, vec4(1.0f, 0.2f, 0.15f, 1.0f), DebugDraw::Style{3, false, DebugDepth::onTop},
                       draw);
        else
            drawVolume(volume.volume, vec4(1.0f, 0.85f, 0.3f, 0.45f),
                       DebugDraw::Style{1.5f, false, DebugDepth::onTop}, draw);
    }
    const std::vector<HitEvent> events = combat(world).events();
    // Shows at most the last eight events: with 11 it starts at index 3. The size check keeps the
    // unsigned subtraction from wrapping.
    const size_t first = events.size() > 8 ? events.size() - 8 : 0;
    for (size_t i = first; i < events.size(); ++i)
        draw.arrow(events[i].point, events[i].point + events[i].normal * 0.35f, vec4(1.0f, 0.4f, 0.3f, 1.0f), 0.08f,
                   DebugDraw::Style{1.5f, false, DebugDepth::onTop}, 0);
}

void CombatSystem::drawVolume(const HitVolume& volume, vec4 color, DebugDraw::Style style, DebugDraw& draw) {
    if (volume.kind == HitVolume::Kind::box) {
        // The box stores its orientation as three axes, which are turned into the quaternion that
        // the draw call takes.
        const Mat4 axes(vec4(volume.axes[0], 0), vec4(volume.axes[1], 0), vec4(volume.axes[2], 0), vec4(0, 0, 0, 1));
        draw.box(volume.a, volume.halfExtents, Quat(axes), color, style, 0);
        return;
    }
    draw.sphere(volume.a, volume.radius, color, 16, style, 0);
    const vec3 axis = volume.b - volume.a;
    // Ends this close together are drawn as one sphere; going on would normalise a vector of
    // almost no length.
    if (!(length(axis) > 0.0001f)) return;
    draw.sphere(volume.b, volume.radius, color, 16, style, 0);
    const vec3 d = normalize(axis);
    // The helper must not be parallel to the axis, or the cross product vanishes: for an upright
    // capsule, d = (0, 1, 0), it switches to x.
    const vec3 up = std::fabs(d.y) < 0.9f ? vec3(0, 1, 0) : vec3(1, 0, 0);
    const vec3 v = normalize(cross(d, up));
    // v and w are perpendicular to the axis and to each other, so the four lines run along the
    // capsule's sides a quarter turn apart.
    const vec3 w = cross(v, d);
    for (vec3 s : {v, -v, w, -w})
        draw.line(volume.a + s * volume.radius, volume.b + s * volume.radius, color, style, 0);
}

} // namespace quarn
