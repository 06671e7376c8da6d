#pragma once
#include "Duskmere/World/RNG.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace quarn {
class World;
}

namespace duskmere {

class DuskmereGame;
class GameData;
class Visual;

/// The level's particle effects on fixed pools of entities made once: 360
/// chunks, 160 glows and 12 rings. An emitter takes its pool's next slot in
/// turn and overwrites whatever ran there, so a busy pool recycles its
/// oldest slots and never grows; nothing allocates after construction.
class FX {
public:
    static constexpr std::size_t cubeSlots = 360, glowSlots = 160, ringSlots = 12;

    struct Particle {
        quarn::Entity entity;
        bool alive = false;
        quarn::vec3 pos{0, 0, 0};
        quarn::vec3 vel{0, 0, 0};
        /// Age in seconds.
        float life = 0;
        float maxLife = 1;
        /// Base scale; a ring's starting radius.
        float size = 0.1f;
        /// Downward; negative rises.
        float gravity = 0;
        float drag = 0;
        float spin = 0;
        /// A ring's radius growth per second.
        float grow = 0;
        /// 0 chunk, 1 glow, 2 ring.
        int64_t shape = 0;
        bool fade = true;
    };

    /// Builds the pools under `parent` (keeping world transforms), every slot
    /// hidden.
    FX(DuskmereGame& game, quarn::Entity parent);
    /// The same from the parts of a game: without a visual the slots draw the
    /// cube, without data they are magenta.
    FX(quarn::World& world, const Visual* visual, const GameData* data, quarn::Entity parent);

    quarn::World& world;
    std::vector<Particle> cubes;
    std::vector<Particle> glows;
    std::vector<Particle> rings;
    std::size_t nextCube = 0;
    std::size_t nextGlow = 0;
    std::size_t nextRing = 0;
    RNG rng{7};
    /// "fx_pool".
    quarn::Entity root;

    /// `count` particles flying out of a point; glows for an emissive colour,
    /// chunks for any other.
    void burst(const quarn::vec3& at, int64_t count, std::string_view color, float speed, float life, float size,
               float gravity, float up, const DuskmereGame& game);
    /// Quick glowing sparks and one white flash.
    void sparks(const quarn::vec3& at, std::string_view color, int64_t count, const DuskmereGame& game);
    /// One short-lived glow.
    void trail(const quarn::vec3& at, std::string_view color, const DuskmereGame& game);
    /// Coloured bursts and rising smoke.
    void poof(const quarn::vec3& at, std::initializer_list<std::string_view> colors, const DuskmereGame& game);
    /// `count` particles rising from a disc.
    void rise(const quarn::vec3& at, int64_t count, std::string_view color, float radius, float speed, float life,
              float size, const DuskmereGame& game);
    /// Dust thrown back against a dash along `dir` (x, z).
    void dashDust(const quarn::vec3& at, const quarn::vec2& dir, const DuskmereGame& game);
    /// One expanding ring of radius `size` + age × `grow`.
    void ring(const quarn::vec3& at, std::string_view color, float size, float grow, float life,
              const DuskmereGame& game);
    /// Advances every live particle by a frame.
    void step(float dt);
    /// One chunk or glow.
    void advance(Particle& p, float dt);

private:
    struct Look {
        quarn::vec3 tint;
        float opacity;
        bool emissive;
        quarn::vec3 emissiveTint;
        float emissiveStrength;
    };
    Particle& take(std::vector<Particle>& pool, std::size_t& next);
    void show(const Particle& p, const Look& look, float scale);
};

} // namespace duskmere
