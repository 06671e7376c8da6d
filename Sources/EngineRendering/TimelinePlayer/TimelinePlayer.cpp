/*
 * Steps the timeline players of a world once per update: each player's component is copied out,
 * stepped and written back, and the fired events are then handed to the callback. A step carries
 * out the pending request, expires old spawns, advances the clock while firing the keys it passes,
 * and finally poses the continuous tracks at the resulting time. Keys act through helpers that
 * start animations, sounds, effects and dialogues, and what they create is recorded in the
 * component and mirrored in the system. That mirror lets the next update clean up after a player
 * whose entity or component has gone. Dialogue keys can hold the clock, so the time reached in a
 * step may be earlier than the frame time asks for.
 */
#include "EngineRendering/TimelinePlayer/TimelinePlayer.h"

#include "EngineAssets/Animator/Animator.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineAudio/Components/AudioListener.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/Prep/RenderPrep.h"
#include "EngineRendering/Sprites/SpriteAnimator.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <deque>
#include <limits>

namespace quarn {

std::string_view EnumText<TimelinePlaybackState>::name(TimelinePlaybackState state) {
    switch (state) {
    case TimelinePlaybackState::stopped: return "stopped";
    case TimelinePlaybackState::playing: return "playing";
    case TimelinePlaybackState::paused: return "paused";
    case TimelinePlaybackState::finished: return "finished";
    }
    // Reached only by a value outside the four cases, for example one cast from an integer.
    return "stopped";
}

// MARK: Component

FieldHintTable TimelinePlayer::fieldHints() {
    // These ranges are hints only: decode() does not clamp, and step() accepts any finite speed
    // above 0, so 20 plays at twenty times the rate.
    return {
        {"timeline", FieldHints{.tooltip = "The .timeline asset: a path under Assets/ or asset:<id>"}},
        {"playOnStart", FieldHints{.tooltip = "Start playing as soon as the scene runs"}},
        {"speed", FieldHints{.range = std::pair(0.0, 10.0), .step = 0.05, .tooltip = "Playback speed multiplier"}},
        {"loop", FieldHints{.tooltip = "Start over at the end even if the timeline doesn't loop"}},
    };
}

// The run-time fields are left out on purpose of the format, so a decoded player is stopped with
// `started` false and `playOnStart` applies to it again.
void TimelinePlayer::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(timeline, "timeline");
    c.encode(playOnStart, "playOnStart");
    c.encode(speed, "speed");
    c.encode(loop, "loop");
}

TimelinePlayer TimelinePlayer::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    TimelinePlayer p;
    // The fallbacks here repeat the member defaults in the struct; change both together, or a
    // player read from sparse data will differ from one made in code.
    p.timeline = c.decodeIfPresent<std::string>("timeline").value_or("");
    p.playOnStart = c.decodeIfPresent<bool>("playOnStart").value_or(true);
    p.speed = c.decodeIfPresent<float>("speed").value_or(1);
    p.loop = c.decodeIfPresent<bool>("loop").value_or(false);
    return p;
}

// MARK: System

namespace {

// False for an entity without a runner as well as for one whose dialogue has ended, so callers
// need no separate null check.
bool runnerRunning(World& world, Entity entity) {
    std::shared_ptr<DialogueRunner> runner = dialogue(world, entity);
    return runner && runner->isActive();
}

/// The first entity breadth-first under `start` (itself included) that `matches`.
template <class Matches>
std::optional<Entity> firstBreadthFirst(const World& world, Entity start, const Matches& matches) {
    // The queue visits a whole level before the next, so a match on a direct child wins over one
    // on a grandchild, even a grandchild of an earlier sibling.
    std::deque<Entity> queue{start};
    while (!queue.empty()) {
        Entity e = queue.front();
        queue.pop_front();
        if (matches(e)) return e;
        for (Entity child : world.children(e)) queue.push_back(child);
    }
    return std::nullopt;
}

} // namespace

/// One step's names: found entities are remembered for the step, misses asked again.
class TimelinePlayerSystem::Resolver {
public:
    explicit Resolver(World& world) : world_(world) {}
    std::optional<Entity> operator()(const std::string& name) {
        assertMainThread("TimelinePlayer resolver");
        auto found = table_.find(name);
        // The entity may have been despawned since it was remembered, for instance by an earlier
        // key of this step, so a dead one is looked up again.
        if (found != table_.end() && world_.isAlive(found->second)) return found->second;
        std::optional<Entity> entity = TimelineEvaluator::find(name, world_);
        if (entity) table_.insert_or_assign(name, *entity);
        return entity;
    }
    /// The key's target: the track's named target, else `fallback`.
    std::optional<Entity> target(const TimelineTrack& track, std::optional<Entity> fallback) {
        // Only an empty target takes the fallback. A target that is named but not found gives
        // none, so a misspelled name does not make the owner act in its place.
        if (track.target.empty()) return fallback;
        return (*this)(track.target);
    }

private:
    World& world_;
    std::unordered_map<std::string, Entity> table_;
};

TimelinePlayerSystem::TimelinePlayerSystem(World& world, TimelineAssetSource source)
    : world(world), source(std::move(source)) {}

void TimelinePlayerSystem::remove() { world.removeSystem(systemName); }

std::shared_ptr<const Timeline> TimelinePlayerSystem::timeline(const std::string& key) {
    if (key.empty() || !source.timeline) return nullptr;
    std::optional<VersionedTimeline> found = source.timeline(key);
    if (!found || !found->timeline) return nullptr;
    auto cached = cache_.find(key);
    // Revision 0 never counts as a match, so such a timeline is normalized on each call. Any other
    // revision reuses the cached copy until the source reports a different number; the source
    // itself is asked every time.
    if (found->revision != 0 && cached != cache_.end() && cached->second.revision == found->revision)
        return cached->second.timeline;
    // A new object replaces the cached one instead of changing it, so a caller still holding the
    // earlier pointer keeps a consistent timeline.
    auto normal = std::make_shared<const Timeline>(found->timeline->normalized());
    ++normalizations_;
    cache_.insert_or_assign(key, Cached{normal, found->revision});
    return normal;
}

// Must run before the players step. The map is keyed by slot index alone, so if a new entity took
// over an index, update() would replace or erase the old entry and its spawns would be lost track
// of.
void TimelinePlayerSystem::releaseOrphans() {
    for (auto it = owned_.begin(); it != owned_.end();) {
        const Entity owner = it->second.entity;
        if (world.isAlive(owner) && world.has<TimelinePlayer>(owner)) {
            ++it;
            continue;
        }
        // Dialogues go first: stopDialogues() passes over dead entities, so despawning a spawned
        // dialogue entity first would mean the director is not told to stop it.
        stopDialogues(it->second.dialogues);
        despawnAll(it->second.spawned);
        it = owned_.erase(it);
    }
}

void TimelinePlayerSystem::update() {
    assertMainThread("TimelinePlayerSystem.update");
    releaseOrphans();
    const ComponentStore<TimelinePlayer>* store = world.existingStore<TimelinePlayer>();
    if (!store || store->count() == 0) return;
    // A copy of the list, because stepping spawns and despawns entities and writes components
    // back, which could disturb a walk over the store itself.
    const std::vector<Entity> players = store->entities().toVector();
    frameEvents_.clear();
    for (Entity entity : players) {
        // This is a copy of the component. Changes made to the stored one while step() runs are
        // overwritten by the add below.
        std::optional<TimelinePlayer> player = world.get<TimelinePlayer>(entity);
        if (!player) continue;
        step(*player, entity);
        for (const TimelineFiredEvent& event : player->events) frameEvents_.emplace_back(entity, event);
        // The mirror must be taken before the component is moved back into the world, and it holds
        // copies because the component may be gone by the next update.
        if (player->spawned.empty() && player->dialogues.empty())
            owned_.erase(entity.index);
        else
            owned_.insert_or_assign(entity.index, Owned{entity, player->spawned, player->dialogues});
        world.add(std::move(*player), entity);
    }
    if (onEvent)
        for (const auto& [entity, event] : frameEvents_) onEvent(entity, event);
}

// The order matters: events are cleared first so that a skip request and the clock can both add to
// the same step's list, and requests come before the clock so that a play takes effect in this
// step.
void TimelinePlayerSystem::step(TimelinePlayer& p, Entity entity) {
    p.events.clear();
    p.didFinish = false;
    std::shared_ptr<const Timeline> tl = timeline(p.timeline);
    Resolver resolve(world);
    if (!p.started) {
        p.started = true;
        // play(0) only stores a request, which the block below carries out at once. A request made
        // before the first step, such as a seek, takes precedence over playing on start.
        if (p.playOnStart && !p.request) p.play(0);
    }
    if (p.request) {
        const TimelinePlayer::Request request = *p.request;
        // Cleared before it is carried out, so each request acts once.
        p.request.reset();
        carryOut(p, entity, request, tl.get(), resolve);
    }
    // Placed before the check for a missing timeline, so sounds and effects still run out when the
    // asset can no longer be found.
    expire(p);
    if (!tl) return;

    if (p.state == TimelinePlaybackState::playing) {
        bool held = false;
        if (p.waitingOn) {
            // The wait ends when the dialogue stops running or its entity dies, and the clock then
            // moves on in this same step. While held, no keys fire but the pose below is still
            // applied.
            if (world.isAlive(*p.waitingOn) && runnerRunning(world, *p.waitingOn))
                held = true;
            else
                p.waitingOn.reset();
        }
        if (!held) {
            // Zero, negative, infinite and NaN speeds all become 0, so the clock never runs
            // backwards.
            const float speed = std::isfinite(p.speed) && p.speed > 0 ? p.speed : 0;
            float t1 = p.time + world.time.delta * speed;
            if (!std::isfinite(t1)) t1 = p.time;
            const float end = tl->duration;
            float next;
            if (t1 < end) {
                // The clock stops at a waiting key. Going from 2.0 to 2.5 with a waiting dialogue
                // key at 2.2 gives 2.2, and the keys after 2.2 are left for the step in which the
                // wait ends.
                next = fire(p, entity, *tl, p.firedThrough, t1, resolve).value_or(t1);
            } else if (std::optional<float> wait = fire(p, entity, *tl, p.firedThrough, end, resolve)) {
                next = *wait;
            } else if (tl->loop || p.loop) {
                // With a duration of 10, a clock at 9.9 and an advance of 0.3, t1 is 10.2: the
                // keys up to 10 fire above, the time wraps to 0.2, and the keys from the start up
                // to 0.2 fire here. A duration of 0 is handled apart because fmod by zero gives
                // NaN.
                const float wrapped = end > 0 ? std::fmod(t1, end) : 0;
                // Passing none as the lower bound includes keys at exactly 0, which a bound of 0
                // would leave out.
                p.firedThrough.reset();
                next = fire(p, entity, *tl, std::nullopt, wrapped, resolve).value_or(wrapped);
            } else {
                p.state = TimelinePlaybackState::finished;
                p.didFinish = true;
                next = end;
            }
            // Both move together, so the next step starts firing right after the last time reached
            // and no key fires twice or is passed over.
            p.time = next;
            p.firedThrough = next;
        }
    }
    // A stopped player leaves its targets as they are. Paused and finished ones are posed again
    // every step, which overrides other changes made to the same properties.
    if (p.state == TimelinePlaybackState::stopped) return;
    bool fades = true;
    if (p.state == TimelinePlaybackState::finished && (!tl->holdFade || p.fadeCleared)) {
        // Pose must also be told to leave fades alone, or it would put the fade straight back.
        world.remove<ScreenFade>(entity);
        fades = false;
    }
    // The lambda refers to the step's resolver, so the pose shares the names already found by the
    // keys.
    TimelineEvaluator::pose(*tl, p.time, world, entity, [&resolve](const std::string& name) { return resolve(name); },
                            fades);
}

void TimelinePlayerSystem::carryOut(TimelinePlayer& p, Entity entity, const TimelinePlayer::Request& request,
                                    const Timeline* tl, Resolver& resolve) {
    using Kind = TimelinePlayer::Request::Kind;
    auto clamped = [tl](float t) {
        // NaN is replaced first because it would pass through the comparisons of max and min.
        // Infinity becomes the duration when there is a timeline, and 0 when there is none.
        if (std::isnan(t)) t = 0;
        t = std::max(t, 0.0f);
        if (tl) t = std::min(t, tl->duration);
        return std::isfinite(t) ? t : 0.0f;
    };
    auto restart = [&](float t) {
        stopDialogues(p.dialogues);
        p.waitingOn.reset();
        despawnAll(p.spawned);
        p.time = clamped(t);
        // Starting at 0 leaves the keys at 0 to fire. Starting at 5 counts everything up to and
        // including 5 as fired, so a key at exactly 5 does not fire.
        p.firedThrough = p.time > 0 ? std::optional<float>(p.time) : std::nullopt;
    };
    switch (request.kind) {
    case Kind::play:
        p.fadeCleared = false;
        if (request.time) {
            // A play with a time restarts even while already playing. Without one, a paused player
            // carries on from where it is with its spawns and wait kept, and a playing one is not
            // disturbed.
            restart(*request.time);
        } else if (p.state == TimelinePlaybackState::stopped || p.state == TimelinePlaybackState::finished) {
            restart(0);
            p.firedThrough.reset();
        }
        p.state = TimelinePlaybackState::playing;
        break;
    case Kind::seek:
        restart(request.time.value_or(0));
        // Paused, not stopped, because step() skips the pose for a stopped player and the sought
        // frame would not show. A playing player plays on from the new time.
        if (p.state == TimelinePlaybackState::stopped || p.state == TimelinePlaybackState::finished)
            p.state = TimelinePlaybackState::paused;
        break;
    case Kind::pause:
        if (p.state == TimelinePlaybackState::playing) p.state = TimelinePlaybackState::paused;
        break;
    case Kind::resume:
        if (p.state == TimelinePlaybackState::paused) p.state = TimelinePlaybackState::playing;
        break;
    case Kind::stop:
        p.state = TimelinePlaybackState::stopped;
        p.time = 0;
        p.firedThrough.reset();
        stopDialogues(p.dialogues);
        p.waitingOn.reset();
        despawnAll(p.spawned);
        world.remove<ScreenFade>(entity);
        break;
    case Kind::skip:
        // A skip is ignored when there is no timeline, when the timeline does not allow it, or
        // when the player is stopped or finished.
        if (tl && tl->skippable &&
            (p.state == TimelinePlaybackState::playing || p.state == TimelinePlaybackState::paused))
            skipToEnd(p, entity, *tl, resolve);
        break;
    }
}

std::optional<float> TimelinePlayerSystem::fire(TimelinePlayer& p, Entity entity, const Timeline& tl,
                                                std::optional<float> from, float to, Resolver& resolve) {
    // The list is a member reused between calls, and skipToEnd() fills the same one, so neither
    // may run while the other is still reading it.
    tl.firedKeys(from, to, fired_);
    const double now = world.time.elapsed;
    std::optional<float> waitAt;
    // Index by index: an action may not fire keys, but the list is the system's own.
    for (std::size_t i = 0; i < fired_.size(); ++i) {
        const TimelineKeyRef ref = fired_[i];
        const TimelineTrack& track = tl.tracks[std::size_t(ref.track)];
        const TimelineKey& key = track.keys[std::size_t(ref.key)];
        // Keys at the same time as the waiting key still fire. The next call starts after that
        // time, so breaking on them too would lose them for good. This relies on the list being in
        // time order.
        if (waitAt && key.time > *waitAt) break;
        // A track whose kind is not recognized is passed over without ending the run.
        std::optional<TimelineTrackKind> kind = track.trackKind();
        if (!kind) continue;
        switch (*kind) {
        // These three are continuous and are applied by the pose at the end of the step, so their
        // keys have nothing to fire.
        case TimelineTrackKind::camera:
        case TimelineTrackKind::transform:
        case TimelineTrackKind::fade: break;
        case TimelineTrackKind::animation: playAnimation(track, key, entity, resolve); break;
        case TimelineTrackKind::audio:
            if (std::optional<TimelinePlayer::Spawn> spawn = playSound(track, key, resolve, now))
                p.spawned.push_back(*spawn);
            break;
        case TimelineTrackKind::particles:
            if (std::optional<TimelinePlayer::Spawn> spawn = spawnEffect(track, key, resolve, now))
                p.spawned.push_back(*spawn);
            break;
        case TimelineTrackKind::event:
            p.events.push_back({key.name.value_or(""), key.value.value_or(""), key.time, track.id});
            break;
        case TimelineTrackKind::dialogue:
            if (std::optional<std::pair<Entity, bool>> started = startDialogue(track, key, entity, resolve)) {
                // Only an entity made for the dialogue joins the spawns. A speaker that was
                // already in the scene must not be despawned when the dialogue ends.
                if (started->second) p.spawned.push_back({started->first, std::nullopt, true});
                // One speaker can be started by several keys, and it is listed once so that it is
                // stopped once.
                if (std::find(p.dialogues.begin(), p.dialogues.end(), started->first) == p.dialogues.end())
                    p.dialogues.push_back(started->first);
                if (key.wait.value_or(false)) {
                    p.waitingOn = started->first;
                    if (!waitAt) waitAt = key.time;
                }
            }
            break;
        }
    }
    return waitAt;
}

// Events in the skipped stretch all fire, since other code may depend on them, but sounds, effects
// and dialogues are not started. Even a looping timeline ends as finished.
void TimelinePlayerSystem::skipToEnd(TimelinePlayer& p, Entity entity, const Timeline& tl, Resolver& resolve) {
    const float end = tl.duration;
    tl.firedKeys(p.firedThrough, end, fired_);
    std::map<int64_t, int64_t> lastAnimation;
    for (const TimelineKeyRef& ref : fired_) {
        const TimelineTrack& track = tl.tracks[std::size_t(ref.track)];
        const TimelineKey& key = track.keys[std::size_t(ref.key)];
        std::optional<TimelineTrackKind> kind = track.trackKind();
        if (kind == TimelineTrackKind::event)
            p.events.push_back({key.name.value_or(""), key.value.value_or(""), key.time, track.id});
        else if (kind == TimelineTrackKind::animation)
            lastAnimation[ref.track] = ref.key;
    }
    for (const auto& [track, key] : lastAnimation)
        playAnimation(tl.tracks[std::size_t(track)], tl.tracks[std::size_t(track)].keys[std::size_t(key)], entity,
                      resolve);
    stopDialogues(p.dialogues);
    p.waitingOn.reset();
    despawnAll(p.spawned);
    p.time = end;
    // With everything up to the end marked as fired, a later step cannot fire the skipped keys
    // again.
    p.firedThrough = end;
    p.state = TimelinePlaybackState::finished;
    p.didFinish = true;
}

void TimelinePlayerSystem::expire(TimelinePlayer& p) {
    const double now = world.time.elapsed;
    std::erase_if(p.spawned, [&](const TimelinePlayer::Spawn& spawn) {
        // An entity that something else has already despawned is simply dropped from the list.
        if (!world.isAlive(spawn.entity)) return true;
        bool keep;
        // Tested before `until`, because dialogue spawns have no end time either and, having no
        // emitter, would be kept for good by the sound rule below.
        if (spawn.dialogue) {
            keep = runnerRunning(world, spawn.entity);
        } else if (!spawn.until) {
            const AudioEmitter* emitter = world.find<AudioEmitter>(spawn.entity);
            // A sound without an end time lasts while its emitter plays. If the emitter component
            // was removed, the entity stays until the player clears its spawns.
            keep = !emitter || emitter->isPlaying;
        } else {
            keep = now < *spawn.until;
        }
        if (!keep) world.despawn(spawn.entity);
        return !keep;
    });
}

void TimelinePlayerSystem::stopDialogues(std::vector<Entity>& started) {
    if (DialogueDirector* director = dialogues(world))
        for (Entity e : started)
            if (world.isAlive(e) && runnerRunning(world, e)) director->stop(e);
    // Cleared even when there is no director, so the list never carries over into the next run.
    started.clear();
}

void TimelinePlayerSystem::despawnAll(std::vector<TimelinePlayer::Spawn>& spawned) {
    for (const TimelinePlayer::Spawn& spawn : spawned)
        if (world.isAlive(spawn.entity)) world.despawn(spawn.entity);
    spawned.clear();
}

// MARK: Key actions

void TimelinePlayerSystem::playAnimation(const TimelineTrack& track, const TimelineKey& key, Entity owner,
                                         Resolver& resolve) {
    if (!key.clip || key.clip->empty()) return;
    std::optional<Entity> start = resolve.target(track, owner);
    if (!start || !world.isAlive(*start)) return;
    // The animated entity is often a child of the named one, such as a model under a character
    // root, so the nearest one below is taken.
    std::optional<Entity> animated = firstBreadthFirst(
        world, *start, [&](Entity e) { return world.has<Animator>(e) || world.has<SpriteAnimator>(e); });
    if (!animated) return;
    // When an entity has both components, the Animator is the one that plays.
    if (!world.has<Animator>(*animated)) {
        // Always from the start, also on the clip already playing; an unknown clip shows nothing.
        world.modify<SpriteAnimator>(*animated, [&](SpriteAnimator& sprite) { sprite.play(*key.clip, true); });
        return;
    }
    // A blend of -1 becomes 0 here. NaN gets through max and infinity is above 0, so the check
    // below turns both into 0 as well.
    const float fade = std::max(key.blend.value_or(0.25f), 0.0f);
    world.modify<Animator>(*animated, [&](Animator& animator) {
        animator.play(*key.clip, std::isfinite(fade) ? fade : 0.0f, 0);
        // Without a usable speed in the key, the animator keeps the speed it had, including one
        // set by an earlier key.
        if (key.speed && std::isfinite(*key.speed)) animator.speed = *key.speed;
    });
}

std::optional<TimelinePlayer::Spawn> TimelinePlayerSystem::playSound(const TimelineTrack& track,
                                                                     const TimelineKey& key, Resolver& resolve,
                                                                     double now) {
    if (!key.clip || key.clip->empty() || !source.sound) return std::nullopt;
    std::optional<std::string> clip = source.sound(*key.clip);
    if (!clip) return std::nullopt;
    std::optional<Entity> parent = resolve.target(track, std::nullopt);
    if (!parent) {
        // A sound with no target, or one that was not found, goes to the listener with the lowest
        // index, so the choice does not depend on store order. Failing that it goes to the camera,
        // and otherwise it stays a root.
        if (const ComponentStore<AudioListener>* listeners = world.existingStore<AudioListener>())
            for (Entity e : listeners->entities())
                if (!parent || e.index < parent->index) parent = e;
    }
    if (!parent)
        if (std::optional<RenderPrep::FoundCamera> camera = RenderPrep::findCamera(world, std::nullopt))
            parent = camera->entity;
    AudioEmitter emitter("", *clip, "sfx", key.volume.value_or(1), key.pitch.value_or(1), key.loop.value_or(false),
                         true, SpatialSettings(), 0, "reverb");
    const Entity sound = world.spawn(Transform(key.position.value_or(vec3(0, 0, 0))), Name("Timeline Sound"),
                                     std::move(emitter));
    if (parent) world.setParent(sound, *parent, std::nullopt, false);
    TimelinePlayer::Spawn spawn{sound, std::nullopt, false};
    // A positive duration wins over looping: 2 seconds started at world time 10 ends at 12, looped
    // or not. A loop without a duration gets infinity, and anything else keeps no end time and
    // lasts as long as it plays.
    if (key.duration && *key.duration > 0)
        spawn.until = now + double(*key.duration);
    else if (key.loop.value_or(false))
        spawn.until = std::numeric_limits<double>::infinity();
    return spawn;
}

std::optional<TimelinePlayer::Spawn> TimelinePlayerSystem::spawnEffect(const TimelineTrack& track,
                                                                       const TimelineKey& key, Resolver& resolve,
                                                                       double now) {
    if (!key.effect || key.effect->empty() || !source.effect) return std::nullopt;
    std::optional<TimelineEffect> effect = source.effect(*key.effect);
    if (!effect) return std::nullopt;
    std::optional<Entity> parent = resolve.target(track, std::nullopt);
    const std::vector<Entity> roots = instantiate(world, effect->prefab, parent.value_or(Entity::invalid));
    if (roots.empty()) return std::nullopt;
    const Entity root = roots.front();
    // A position or rotation missing from the key leaves the prefab's own value in place.
    world.modifyInPlace<Transform>(root, [&](Transform& t) {
        if (key.position) t.position = *key.position;
        if (key.rotation) t.rotation = Quat::fromEulerDegrees(*key.rotation);
    });
    // The key's duration is used as given when positive. The effect's own is raised to at least
    // 0.1, so an effect of length 0 is not removed at the very next step.
    const double life = key.duration && *key.duration > 0 ? double(*key.duration)
                                                          : std::max(double(effect->duration), 0.1);
    // std::max returns its first argument when that is NaN, so a NaN duration has to be caught
    // here; otherwise the comparison in expire() would end the effect at once.
    return TimelinePlayer::Spawn{root, now + (std::isnan(life) ? 0.1 : life), false};
}

// A key that names a dialogue gets an entity of its own to carry it; otherwise the nearest
// DialoguePlayer under the target or owner speaks. The flag in the result is true when the entity
// was made here and so must be despawned later.
std::optional<std::pair<Entity, bool>> TimelinePlayerSystem::startDialogue(const TimelineTrack& track,
                                                                           const TimelineKey& key, Entity owner,
                                                                           Resolver& resolve) {
    DialogueDirector* director = dialogues(world);
    if (!director) return std::nullopt;
    std::optional<std::string> node;
    if (key.node && !key.node->empty()) node = *key.node;
    if (key.dialogue && !key.dialogue->empty()) {
        const Entity talk =
            world.spawn(Name("Timeline Dialogue"), DialoguePlayer(*key.dialogue, node.value_or(""), false, ""));
        std::shared_ptr<DialogueRunner> runner = director->start(talk, node);
        if (runner && runner->isActive()) return std::pair(talk, true);
        // A dialogue that did not start, or ended at once, leaves nothing behind and gives no
        // result, so a waiting key does not hold the clock for it.
        world.despawn(talk);
        return std::nullopt;
    }
    std::optional<Entity> start = resolve.target(track, owner);
    if (!start || !world.isAlive(*start)) return std::nullopt;
    std::optional<Entity> speaker =
        firstBreadthFirst(world, *start, [&](Entity e) { return world.has<DialoguePlayer>(e); });
    if (!speaker) return std::nullopt;
    std::shared_ptr<DialogueRunner> runner = director->start(*speaker, node);
    if (runner && runner->isActive()) return std::pair(*speaker, false);
    return std::nullopt;
}

// MARK: World

std::shared_ptr<TimelinePlayerSystem> addTimelinePlayers(World& world, TimelineAssetSource source) {
    assertMainThread("addTimelinePlayers");
    // Only the lateUpdate stage is searched, which is where this function adds the system.
    for (const std::string& name : world.systemNames(SystemStage::lateUpdate))
        if (name == TimelinePlayerSystem::systemName) return nullptr;
    auto system = std::make_shared<TimelinePlayerSystem>(world, std::move(source));
    world.addSystem(std::string(TimelinePlayerSystem::systemName), SystemStage::lateUpdate,
                    [system](World&) { system->update(); });
    return system;
}

std::shared_ptr<TimelinePlayerSystem> addTimelinePlayers(World& world,
                                                         std::function<std::shared_ptr<AssetDatabase>()> assets) {
    return addTimelinePlayers(world, TimelineAssetSource::database(std::move(assets)));
}

std::vector<std::pair<Entity, TimelineFiredEvent>> timelineEvents(const World& world) {
    std::vector<std::pair<Entity, TimelineFiredEvent>> out;
    const ComponentStore<TimelinePlayer>* store = world.existingStore<TimelinePlayer>();
    if (!store) return out;
    // The events stay in each component until its next step clears them, so calling this twice
    // between updates gives the same list.
    for (Entity e : store->entities())
        if (const TimelinePlayer* p = world.find<TimelinePlayer>(e))
            for (const TimelineFiredEvent& event : p->events) out.emplace_back(e, event);
    return out;
}

} // namespace quarn
