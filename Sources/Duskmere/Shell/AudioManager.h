#pragma once
#include "Duskmere/GameData/SettingsData.h"
#include "Duskmere/World/RNG.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {
class AssetDatabase;
class World;
} // namespace quarn

namespace duskmere {

/// The game's sound front. Every sound is a short-lived entity with an
/// `AudioEmitter`, which the world's spatial audio system turns into a
/// voice; on top of that: the clip names found in the asset database with
/// their numbered variants, bus gains from the settings, music on two decks
/// that cross-fade over a second, one ambience track, keyed loops, a music
/// duck and the rising pitch of shard pickups. Main thread only.
class AudioManager {
public:
    enum class Bus : uint8_t { music, sfx, ambience, ui };

    struct Deck {
        std::optional<quarn::Entity> entity;
        std::string name;
        float level = 0;
        float target = 0;
    };

    struct OneShot {
        quarn::Entity entity;
        Bus bus = Bus::sfx;
        float base = 0;
        float age = 0;
        float maxAge = 6;
    };

    struct ShardChain {
        float time = 0;
        float pitch = 1;
    };

    static constexpr std::size_t maxOneShots = 32;
    static constexpr uint64_t rngStart = 0x9E3779B97F4A7C78ull;

    quarn::World& world;
    /// Clip name to its variants' asset references, sorted and distinct.
    std::map<std::string, std::vector<std::string>, std::less<>> clips;
    /// Sounds without a position sit on this entity.
    std::optional<quarn::Entity> listener;
    SettingsData settings;
    /// Oldest first.
    std::vector<OneShot> oneShots;
    RNG rng = RNG::withState(rngStart);
    std::array<Deck, 2> decks;
    std::size_t current = 0;
    Deck ambience;
    /// While above 0 the music bus plays at half gain.
    float duckTimer = 0;
    std::map<std::string, quarn::Entity, std::less<>> loops;
    ShardChain shardChain;

    /// Builds the clip index from the database's ".ogg" assets under
    /// "Audio/sfx/", "Audio/music/" and "Audio/amb/"; without a database
    /// every sound is silent.
    AudioManager(quarn::World& world, const std::shared_ptr<quarn::AssetDatabase>& db);

    float busGain(Bus bus) const;
    /// A random variant of the clip name, or none.
    std::optional<std::string> clip(std::string_view name);
    /// Plays one sound; the oldest is pushed out when 32 are tracked.
    void spawn(std::string_view name, std::optional<quarn::vec3> at, Bus bus, float volume, float pitch);
    /// A pitch factor spread by `variation` around 1; always one draw.
    float variation(float v) { return rng.range(1 - v / 2, 1 + v / 2); }
    /// The shard pickup, a step higher each time within half a second.
    void playShard();
    void startLoop(std::string_view key, std::string_view name, std::optional<quarn::vec3> at, float volume);
    void moveLoop(std::string_view key, const quarn::vec3& to);
    void stopLoop(std::string_view key);
    void stopAllLoops();
    /// Cross-fades to the music; the empty name fades it out.
    void setMusic(std::string_view name);
    /// Switches the ambience; the empty name stops it.
    void setAmbience(std::string_view name);
    void update(float dt);
    /// Every one-shot and loop goes; music and ambience keep playing.
    void stopAll();

private:
    quarn::Entity spawnEmitter(std::string name, const std::string& clip, std::optional<quarn::vec3> at,
                               const char* bus, float volume, float pitch, bool loop);
    void despawn(std::optional<quarn::Entity>& entity);
};

} // namespace duskmere
