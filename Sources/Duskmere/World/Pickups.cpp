/*
 * Carries dropped shards and hearts from the roll that creates them to their collection or loss,
 * and maps item names to models and titles. A roll spawns pickups into the level's list, each
 * owning a model entity in the world. The step then moves them, applies rewards to the player and
 * progress, and finally despawns and erases the finished ones. The level's `nextID` feeds the
 * random seeds, so drops depend on how often it has been advanced.
 */
#include "Duskmere/World/Pickups.h"

#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/RNG.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

namespace duskmere {

void Pickup::sync(quarn::World& world, float time) const {
    // The bob goes only into the drawn position. `pos` stays unchanged, so floor, wall and touch
    // tests do not see it.
    const float bob = age > 0.6f ? 0.08f * std::sin(3 * time + phase) : 0;
    world.modifyInPlace<quarn::Transform>(entity, [&](quarn::Transform& t) {
        t.position = pos + quarn::vec3(0, bob, 0);
        t.rotation = quarn::Quat(2.5f * time + phase, quarn::vec3(0, 1, 0));
    });
}

Model Pickups::model(std::string_view item) {
    if (item == "relic_verdant") return Model::relicVerdant;
    if (item == "relic_tide") return Model::relicTide;
    if (item == "relic_stone") return Model::relicStone;
    if (item == "heart_vessel") return Model::heartVessel;
    if (item == "vine_charm") return Model::vineCharm;
    if (item == "heart") return Model::heart;
    return Model::shard;
}

std::string Pickups::relicName(std::string_view relic) {
    if (relic == "verdant") return "Verdant Relic";
    if (relic == "tide") return "Tide Relic";
    if (relic == "stone") return "Stone Relic";
    // Each space-separated word: its first scalar upper case, the rest lower
    // case, by Unicode's case mapping so accented ids read right too.
    std::string out;
    out.reserve(relic.size());
    std::size_t start = 0;
    while (true) {
        // The last word has no space after it; clamping the failed search to the string's size
        // makes it end there. Repeated spaces give empty words, and the spaces themselves are
        // kept.
        const std::size_t end = std::min(relic.find(' ', start), relic.size());
        const std::string_view word = relic.substr(start, end - start);
        if (!word.empty()) {
            std::size_t first = 0;
            // Moves `first` past the whole leading scalar, so a letter of several bytes is not
            // split between the two case mappings.
            quarn::utf8::decode(word, first);
            out += quarn::utf8::uppercased(word.substr(0, first));
            out += quarn::utf8::lowercased(word.substr(first));
        }
        if (end == relic.size()) break;
        out += ' ';
        start = end + 1;
    }
    return out;
}

void Level::rollDrops(const quarn::vec3& at, const std::vector<int64_t>& shardRange, DuskmereGame& game) {
    // A non-finite time cannot be converted to an integer, so it counts as 0.
    const int64_t stamp = std::isfinite(time) ? int64_t(time * 1000) : 0;
    RNG rng(uint64_t(nextID) * 104729u ^ uint64_t(stamp));
    // Advancing the id gives a second drop within the same millisecond another seed.
    nextID += 1;
    // An empty range means no shards, and a single value is used as both ends, so {3} asks for
    // exactly 3.
    const int64_t lo = shardRange.empty() ? 0 : shardRange[0];
    const int64_t hi = shardRange.size() < 2 ? lo : shardRange[1];
    spawnShards(at, rng.integer(lo, hi), game);
    if (game.data && game.data->tuning.economy.heartPickupDropChance > rng.unit()) spawnHeart(at, game);
}

void Level::spawnShards(const quarn::vec3& at, int64_t count, DuskmereGame& game) {
    if (count <= 0 || !game.visual) return;
    RNG rng(uint64_t(count) + uint64_t(nextID) * 7919u);
    const quarn::vec3 start = at + quarn::vec3(0, 0.5f, 0);
    for (int64_t i = 0; i < count; ++i) {
        // The four draws happen in this order for each shard; reordering them would change the
        // burst a given seed produces.
        const float a = rng.unit(), r = rng.unit(), v = rng.unit(), p = rng.unit();
        const float h = 2 * r + 1.5f;
        auto pickup = std::make_unique<Pickup>();
        pickup->kind = Pickup::Kind::shard;
        pickup->pos = start;
        // Angle `a` covers a full turn. With r = 0.5 and v = 0.5 the shard leaves at 2.5 along the
        // ground and 4 upwards.
        pickup->vel = {h * std::cos(6.283185f * a), 2 * v + 3, h * std::sin(6.283185f * a)};
        pickup->phase = 6 * p;
        pickup->entity = game.visual->spawn(Model::shard, std::nullopt, start).root;
        pickups.push_back(std::move(pickup));
        nextID += 1;
    }
}

void Level::spawnHeart(const quarn::vec3& at, DuskmereGame& game) {
    if (!game.visual) return;
    auto pickup = std::make_unique<Pickup>();
    pickup->kind = Pickup::Kind::heart;
    pickup->pos = at + quarn::vec3(0, 0.5f, 0);
    pickup->vel = {0, 3, 0};
    pickup->entity = game.visual->spawn(Model::heart, std::nullopt, pickup->pos).root;
    pickups.push_back(std::move(pickup));
}

// Moves each pickup, resolves walls and floor, then handles pull and touch. Finished pickups are
// only marked in the loop and removed after it, so the list does not change while it is walked.
void Level::stepPickups(float dt, DuskmereGame& game, Player& player) {
    const float size = TileMath::size();
    using S = Player::State;
    // Limits only the pull on shards. Touch asks merely that the player is not dead.
    const bool free = player.state != S::dead && player.state != S::falling && player.state != S::pickup &&
                      player.state != S::rest && player.state != S::locked;
    for (const std::unique_ptr<Pickup>& owned : pickups) {
        Pickup& p = *owned;
        if (p.taken) continue;
        p.age += dt;
        p.vel.y -= 14 * dt;
        p.pos += p.vel * dt;
        // A drop knocked to a non-finite place is lost rather than kept.
        if (!std::isfinite(p.pos.x) || !std::isfinite(p.pos.y) || !std::isfinite(p.pos.z) ||
            std::abs(p.pos.x) > 1e9f || std::abs(p.pos.z) > 1e9f) {
            // Skipping here also keeps such a position out of the integer cast below.
            p.taken = true;
            continue;
        }
        const int64_t x = int64_t(std::floor(p.pos.x / size)), y = int64_t(std::floor(p.pos.z / size));
        const bool inside = nav.contains(x, y);
        // Over a hazard the floor lies at -10, below the -4 limit further down, so the drop sinks
        // out of sight and is lost instead of bouncing.
        const float floor = inside && nav.hazard[nav.index(x, y)] ? -10.0f : 0.3f;
        // Undoes this step's ground movement and reverses both ground axes at 30 percent: a speed
        // of 2 becomes -0.6. The vertical move stands.
        if (!inside || nav.solid[nav.index(x, y)]) {
            p.pos.x -= p.vel.x * dt;
            p.pos.z -= p.vel.z * dt;
            p.vel.x *= -0.3f;
            p.vel.z *= -0.3f;
        }
        if (p.pos.y < floor) {
            p.pos.y = floor;
            // Rebounds with 35 percent of the impact speed, so -4 becomes 1.4, while the ground
            // speed drops to 60 percent.
            p.vel = {0.6f * p.vel.x, 0.35f * std::abs(p.vel.y), 0.6f * p.vel.z};
        }
        if (p.pos.y < -4) {
            p.taken = true;
            continue;
        }
        const quarn::vec3 target = player.position + quarn::vec3(0, 0.6f, 0);
        const quarn::vec3 to = target - p.pos;
        const float d = quarn::length(to);
        // The pull strengthens as the shard nears: at d = 1.25 it moves at 0.5 * 18 + 4 = 13 per
        // second. Capping the move at `d` stops it from overshooting. `d` is not measured again,
        // so the touch test below uses the distance before the pull.
        if (p.kind == Pickup::Kind::shard && d < 2.5f && p.age > 0.35f && free)
            p.pos += normalizedSafe(to) * std::min(dt * ((1 - d / 2.5f) * 18 + 4), d);
        if (d < 0.7f && p.age > 0.3f && player.state != S::dead) {
            p.taken = true;
            if (p.kind == Pickup::Kind::heart) {
                const int64_t before = player.health;
                const int64_t heal = game.data ? game.data->tuning.economy.heartPickupHeal : 0;
                // Health is capped at two points per heart: with 3 hearts, 5 points and a heal of
                // 2, the result is 6. At full health the heart is still consumed, but the display
                // does not pop.
                player.health = std::min(player.health + heal, 2 * game.progress.maxHearts);
                if (player.health > before && game.ui) game.ui->heartPop = 0.3f;
                if (game.audio) {
                    (void)game.audio->rng.unit();
                    game.audio->spawn("sfx_heart_pickup", std::nullopt, AudioManager::Bus::sfx, 1, 1);
                }
            } else {
                game.progress.shards += 1;
                // A missing total counts as 0, so the first shard sets it to 1.
                game.progress.shardsCollected = game.progress.shardsCollected.value_or(0) + 1;
                if (game.audio) game.audio->playShard();
                if (game.ui) game.ui->shardBump = 0.15f;
                if (fx) fx->rise(p.pos, 3, "crystal_glow", 0.1f, 1.5f, 0.3f, 0.06f, game);
            }
        }
    }
    quarn::World& world = *game.world;
    // The entity handle is lost with its pickup, so despawning has to come before the erase.
    for (const std::unique_ptr<Pickup>& p : pickups)
        if (p->taken && world.isAlive(p->entity)) world.despawn(p->entity);
    std::erase_if(pickups, [](const std::unique_ptr<Pickup>& p) { return p->taken; });
}

} // namespace duskmere
