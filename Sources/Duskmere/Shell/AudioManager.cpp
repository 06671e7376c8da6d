/*
 * Indexes sound clips by name and plays them as entities in the world, each carrying an emitter.
 * Playback requests look the name up through clip(), pick a variant and go through spawnEmitter(),
 * which returns the entity that this class then tracks as a one-shot, a keyed loop, a music deck
 * or the ambience. update() must run each frame: it drives the fades, the duck and shard timers,
 * and the removal of finished one-shots. New music and ambience start at volume 0 and become
 * audible only through update().
 */
#include "Duskmere/Shell/AudioManager.h"

#include "Duskmere/World/DuskmereSpawned.h"
#include "Duskmere/World/Visual.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cctype>

namespace duskmere {

using quarn::Entity;
using quarn::vec3;

namespace {

// The name a numbered variant ("_" and two digits at the end) shares with
// its siblings; the name itself otherwise.
std::string_view variantBase(std::string_view name) {
    // "step_07" gives "step", while "step_7" and "step07" come back whole. The cast matters
    // because std::isdigit is undefined for negative char values. The result is a view into the
    // argument, so it must not outlive that string.
    const std::size_t n = name.size();
    if (n >= 3 && name[n - 3] == '_' && std::isdigit(static_cast<unsigned char>(name[n - 2])) &&
        std::isdigit(static_cast<unsigned char>(name[n - 1])))
        return name.substr(0, n - 3);
    return name;
}

// Sounds without a position get a minimum distance of 1000, so linear rolloff leaves them at full
// level on or near the listener. Positioned ones fade between 2 and 25 units. The cone is a full
// circle, so the outer gain of 0 has no region to act on.
quarn::SpatialSettings soundSpatial(bool positioned) {
    quarn::SpatialSettings s;
    s.minDistance = positioned ? 2.0f : 1000.0f;
    s.maxDistance = positioned ? 25.0f : 2000.0f;
    s.rolloff = quarn::AudioRolloff::linear;
    s.rolloffFactor = 1;
    s.coneInnerAngle = 360;
    s.coneOuterAngle = 360;
    s.coneOuterGain = 0;
    s.dopplerFactor = 0;
    s.distanceLowPass = true;
    s.farCutoff = 2500;
    return s;
}

} // namespace

AudioManager::AudioManager(quarn::World& world, const std::shared_ptr<quarn::AssetDatabase>& db) : world(world) {
    if (!db) return;
    for (std::string_view folder : {"sfx", "music", "amb"}) {
        const std::string prefix = "Audio/" + std::string(folder) + "/";
        for (const quarn::AssetRecord& record : db->allRecords()) {
            const std::string& path = record.path;
            // The length test comes first so that the suffix comparison cannot start before the
            // beginning of a short path.
            if (path.size() < prefix.size() + 4 || path.compare(0, prefix.size(), prefix) != 0 ||
                path.compare(path.size() - 4, 4, ".ogg") != 0)
                continue;
            // For "Audio/sfx/hit_02.ogg" the prefix takes 10 of 20 characters and the extension 4,
            // which leaves the 6 of "hit_02".
            const std::string name = path.substr(prefix.size(), path.size() - prefix.size() - 4);
            const std::string reference = quarn::AssetReference(record.id).description();
            // "hit_02" is filed under both "hit" and "hit_02", so a caller can ask for a random
            // variant or an exact one. The folder is not part of the key, so equal names from
            // different folders share one list.
            clips[std::string(variantBase(name))].push_back(reference);
            clips[name].push_back(reference);
        }
    }
    // A name without a number was pushed twice into the same list above, and the duplicates go
    // here. Sorting first is needed because std::unique only drops neighbours, and it makes the
    // variant order independent of the database's order.
    for (auto& [name, list] : clips) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
}

// With master 0.8 and music 0.5 the music bus gives 0.4, or 0.2 while the duck timer runs.
// Ambience and ui have no setting of their own and scale with the sfx volume.
float AudioManager::busGain(Bus bus) const {
    const float m = settings.masterVolume, u = settings.musicVolume, s = settings.sfxVolume;
    switch (bus) {
    case Bus::music: return m * u * (duckTimer > 0 ? 0.5f : 1.0f);
    case Bus::sfx: return m * s;
    case Bus::ambience: return m * s * 0.5f;
    case Bus::ui: return m * s * 0.8f;
    }
    return 0;
}

std::optional<std::string> AudioManager::clip(std::string_view name) {
    auto found = clips.find(name);
    if (found == clips.end() || found->second.empty()) return std::nullopt;
    const std::vector<std::string>& list = found->second;
    // A single variant is returned without a draw, so such names do not advance the random
    // sequence.
    if (list.size() == 1) return list.front();
    return list[std::size_t(rng.integer(0, int64_t(list.size()) - 1))];
}

// Callers pass the final volume, with the bus gain already applied, or 0 when update() is to fade
// the sound in. The caller must keep the returned entity, since nothing here records it.
Entity AudioManager::spawnEmitter(std::string name, const std::string& clipReference, std::optional<vec3> at,
                                  const char* bus, float volume, float pitch, bool loop) {
    quarn::AudioEmitter emitter("", clipReference, bus, volume, pitch, loop, true, soundSpatial(at.has_value()), 0,
                                "reverb");
    Entity entity = world.spawn(quarn::Name(std::move(name)), quarn::Transform(at.value_or(vec3(0, 0, 0))),
                                std::move(emitter), DuskmereSpawned{});
    // Only a sound without a position is attached to the listener. When no listener is set it
    // stays at the origin.
    if (!at && listener) world.setParent(entity, *listener, std::nullopt, false);
    return entity;
}

// Resets the handle along with the entity, so a deck cannot go on referring to something already
// despawned. An empty optional is accepted.
void AudioManager::despawn(std::optional<Entity>& entity) {
    if (entity) world.despawn(*entity);
    entity.reset();
}

void AudioManager::spawn(std::string_view name, std::optional<vec3> at, Bus bus, float volume, float pitch) {
    // The lookup precedes the eviction below, so an unknown name does not cost a playing sound its
    // place.
    std::optional<std::string> variant = clip(name);
    if (!variant) return;
    if (oneShots.size() >= maxOneShots) {
        world.despawn(oneShots.front().entity);
        oneShots.erase(oneShots.begin());
    }
    // The bus gain is read once here; update() does not rewrite the volume of a one-shot.
    Entity entity = spawnEmitter("sfx " + std::string(name), *variant, at, bus == Bus::music ? "music" : "sfx",
                                 volume * busGain(bus), pitch, false);
    oneShots.push_back(OneShot{entity, bus, volume, 0, 6});
}

void AudioManager::playShard() {
    // The first pickup plays at 1.0, the next within half a second at 1.06, then 1.12, up to the
    // cap of 1.6 after ten steps. Each pickup restarts the half second, which update() counts
    // down.
    const float pitch = shardChain.time > 0 ? std::min(shardChain.pitch + 0.06f, 1.6f) : 1.0f;
    shardChain = {0.5f, pitch};
    spawn("sfx_shard_pickup", std::nullopt, Bus::sfx, 0.8f, pitch * variation(0));
}

void AudioManager::startLoop(std::string_view key, std::string_view name, std::optional<vec3> at, float volume) {
    // A key already in use keeps its running loop, even if the name, position or volume differ;
    // call stopLoop() first to replace it. An unknown clip leaves the key free.
    if (loops.contains(key)) return;
    std::optional<std::string> variant = clip(name);
    if (!variant) return;
    const float gain = settings.masterVolume * settings.sfxVolume;
    loops.emplace(std::string(key), spawnEmitter("loop " + std::string(name), *variant, at, "sfx", volume * gain, 1,
                                                 true));
}

void AudioManager::moveLoop(std::string_view key, const vec3& to) {
    auto found = loops.find(key);
    if (found != loops.end()) setPos(world, found->second, to);
}

void AudioManager::stopLoop(std::string_view key) {
    auto found = loops.find(key);
    if (found == loops.end()) return;
    world.despawn(found->second);
    loops.erase(found);
}

void AudioManager::stopAllLoops() {
    for (auto& [key, entity] : loops) world.despawn(entity);
    loops.clear();
}

void AudioManager::setMusic(std::string_view name) {
    // This makes repeated calls with the current name harmless: the track is neither restarted nor
    // faded again.
    if (decks[current].name == name) return;
    decks[current].target = 0;
    // The old deck keeps its entity and fades out in update() while the other one takes over. That
    // other deck may still be fading from an earlier switch, so its entity is despawned before the
    // slot is reused.
    current = 1 - current;
    Deck& deck = decks[current];
    despawn(deck.entity);
    deck = Deck{};
    if (name.empty()) return;
    std::optional<std::string> variant = clip(name);
    if (!variant) return;
    Entity entity = spawnEmitter("music " + std::string(name), *variant, std::nullopt, "music", 0, 1, true);
    // The requested name is stored, not the chosen variant, because the check at the top compares
    // against it.
    deck = Deck{entity, std::string(name), 0, 1};
}

// Unlike music there is only one slot, so the previous ambience stops at once and the new one
// fades in over a second.
void AudioManager::setAmbience(std::string_view name) {
    if (ambience.name == name) return;
    despawn(ambience.entity);
    ambience = Deck{};
    if (name.empty()) return;
    std::optional<std::string> variant = clip(name);
    if (!variant) return;
    Entity entity = spawnEmitter("amb " + std::string(name), *variant, std::nullopt, "sfx", 0, 1, true);
    ambience = Deck{entity, std::string(name), 0, 1};
}

void AudioManager::update(float dt) {
    // The timers go first, so the gains computed below already see a duck that ended in this step.
    duckTimer = std::max(duckTimer - dt, 0.0f);
    shardChain.time = std::max(shardChain.time - dt, 0.0f);

    for (Deck& deck : decks) {
        if (!deck.entity) continue;
        if (deck.level < deck.target)
            deck.level = std::min(deck.level + dt, deck.target);
        else if (deck.level > deck.target)
            deck.level = std::max(deck.level - dt, deck.target);
        // The target is tested too, so a deck that has just started at level 0 is not mistaken for
        // one that has faded out.
        if (deck.level <= 0 && deck.target <= 0) {
            despawn(deck.entity);
            deck = Deck{};
            continue;
        }
        const float volume = deck.level * busGain(Bus::music);
        // Rewriting the volume on every update lets changed settings and the duck reach music that
        // is already playing.
        world.modifyInPlace<quarn::AudioEmitter>(*deck.entity, [&](quarn::AudioEmitter& e) { e.volume = volume; });
    }

    if (ambience.entity) {
        ambience.level = std::min(ambience.level + dt, 1.0f);
        const float volume = ambience.level * busGain(Bus::ambience);
        world.modifyInPlace<quarn::AudioEmitter>(*ambience.entity,
                                                 [&](quarn::AudioEmitter& e) { e.volume = volume; });
    }

    // Kept in order; a sound is looked at from 0.1 s on, when its voice has
    // had the chance to start.
    std::size_t kept = 0;
    const std::size_t count = oneShots.size();
    for (std::size_t i = 0; i < count; ++i) {
        OneShot& shot = oneShots[i];
        shot.age += dt;
        bool done = shot.age > shot.maxAge;
        if (!done && shot.age > 0.1f) {
            const quarn::AudioEmitter* emitter = world.find<quarn::AudioEmitter>(shot.entity);
            // A missing emitter also counts as finished, which drops entries whose entity was
            // removed elsewhere.
            done = !emitter || !emitter->isPlaying;
        }
        if (done) {
            world.despawn(shot.entity);
        } else {
            // Survivors move down over the gaps: if shots 1 and 3 of five end, shots 0, 2 and 4
            // land in slots 0, 1 and 2. Keeping the order matters because spawn() evicts the front
            // as the oldest.
            if (kept != i) oneShots[kept] = shot;
            ++kept;
        }
    }
    oneShots.erase(oneShots.begin() + std::ptrdiff_t(kept), oneShots.end());
}

void AudioManager::stopAll() {
    for (const OneShot& shot : oneShots) world.despawn(shot.entity);
    oneShots.clear();
    stopAllLoops();
}

} // namespace duskmere
