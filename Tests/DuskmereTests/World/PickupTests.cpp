#include "Duskmere/World/Pickups.h"

#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/RNG.h"
#include "DuskmereTests/World/ModelTestSupport.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace duskmere {
namespace {

constexpr float dt = 1.0f / 60;

// A map with a pit at (3, 1) and a wall at (4, 1); the knight far away at
// (0, 2) unless a test moves it.
struct PickupBench {
    test::ModelBench bench{{{"Models/Characters/chr_knight.meshbuild", test::knightPrefab()}}};
    DuskmereGame* game = nullptr;
    Level* level = nullptr;
    Player* player = nullptr;

    PickupBench() {
        game = bench.game;
        if (!game) return;
        player = &test::standOnMap(*game, "......\n..._#.\n......\n", {0, 2});
        level = game->level.get();
    }
    Pickup& drop(Pickup::Kind kind, quarn::vec3 pos, quarn::vec3 vel) {
        if (kind == Pickup::Kind::heart) level->spawnHeart(pos - quarn::vec3(0, 0.5f, 0), *game);
        else level->spawnShards(pos - quarn::vec3(0, 0.5f, 0), 1, *game);
        Pickup& p = *level->pickups.back();
        p.vel = vel;
        return p;
    }
};

TEST(Pickups, DropsFallBounceHitWallsAndAreLostInPits) {
    PickupBench b;
    ASSERT_TRUE(b.level);
    Level& level = *b.level;
    // On open floor: down to 0.3, up again at 35 % of the fall, 60 % across.
    Pickup& floor = b.drop(Pickup::Kind::shard, {3, 0.31f, 1}, {1, -5, 0});
    level.stepPickups(dt, *b.game, *b.player);
    EXPECT_EQ(floor.pos.y, 0.3f);
    EXPECT_NEAR(floor.vel.y, 0.35f * (5 + 14 * dt), 1e-4f);
    EXPECT_NEAR(floor.vel.x, 0.6f, 1e-6f);

    // Into the wall at (4, 1): back to the old x and z, 30 % reversed.
    Pickup& wall = b.drop(Pickup::Kind::shard, {10.01f, 2, 3}, {-6, 0, 0});
    level.stepPickups(dt, *b.game, *b.player);
    EXPECT_NEAR(wall.pos.x, 10.01f, 1e-5f);
    EXPECT_NEAR(wall.vel.x, 1.8f, 1e-5f);

    // Over the pit at (3, 1) nothing holds it; it goes once below −4.
    Pickup& lost = b.drop(Pickup::Kind::shard, {7, 1, 3}, {0, 0, 0});
    const quarn::Entity entity = lost.entity;
    int steps = 0;
    while (b.game->world->isAlive(entity) && steps < 200) {
        level.stepPickups(dt, *b.game, *b.player);
        ++steps;
    }
    EXPECT_FALSE(b.game->world->isAlive(entity));
    EXPECT_EQ(level.pickups.size(), 2u);
    EXPECT_GT(steps, 40);
    // One knocked to a place that is not finite is lost at once.
    b.drop(Pickup::Kind::shard, {3, 1, 1}, {std::nanf(""), 0, 0});
    level.stepPickups(dt, *b.game, *b.player);
    EXPECT_EQ(level.pickups.size(), 2u);

    // The frame bobs once older than 0.6 s and spins.
    Pickup& first = *level.pickups[0];
    first.age = 1;
    first.sync(*b.game->world, 0.5f);
    const quarn::Transform t = *b.game->world->get<quarn::Transform>(first.entity);
    EXPECT_NEAR(t.position.y, first.pos.y + 0.08f * std::sin(1.5f + first.phase), 1e-5f);
}

TEST(Pickups, ShardsArePulledAndCollectedAfterTheirDelays) {
    PickupBench b;
    ASSERT_TRUE(b.level);
    Player& player = *b.player;
    player.position = {6, 0, 1};
    const quarn::vec3 target = player.position + quarn::vec3(0, 0.6f, 0);
    // Two units away and young: not pulled; older than 0.35 s: 7.6·dt.
    Pickup& s = b.drop(Pickup::Kind::shard, target + quarn::vec3(2, 0, 0), {0, 14 * dt, 0});
    b.level->stepPickups(dt, *b.game, player);
    EXPECT_NEAR(s.pos.x, target.x + 2, 1e-5f);
    s.age = 0.4f;
    s.vel = {0, 14 * dt, 0};
    b.level->stepPickups(dt, *b.game, player);
    EXPECT_NEAR(s.pos.x, target.x + 2 - 7.6f * dt, 1e-4f);

    // Standing on a shard younger than 0.3 s does not take it.
    const int64_t shards = b.game->progress.shards;
    Pickup& on = b.drop(Pickup::Kind::shard, target, {0, 14 * dt, 0});
    b.level->stepPickups(dt, *b.game, player);
    EXPECT_FALSE(on.taken);
    on.age = 0.31f;
    on.pos = target;
    on.vel = {0, 14 * dt, 0};
    const std::size_t motes = b.level->fx->nextGlow;
    b.level->stepPickups(dt, *b.game, player);
    EXPECT_EQ(b.game->progress.shards, shards + 1);
    EXPECT_EQ(b.game->progress.shardsCollected.value_or(0), 1);
    EXPECT_EQ(b.game->ui->shardBump, 0.15f);
    EXPECT_EQ(b.level->fx->nextGlow, motes + 3);  // crystal_glow is emissive

    // A heart heals up to full; at full health it does not pulse.
    struct Case {
        int64_t health, after;
        float pop;
    };
    const int64_t full = 2 * b.game->progress.maxHearts;
    for (const Case& c : {Case{full - 3, full - 3 + b.game->data->tuning.economy.heartPickupHeal, 0.3f},
                          Case{full, full, 0}}) {
        player.health = c.health;
        b.game->ui->heartPop = 0;
        Pickup& heart = b.drop(Pickup::Kind::heart, target, {0, 14 * dt, 0});
        heart.age = 0.31f;
        b.level->stepPickups(dt, *b.game, player);
        EXPECT_EQ(player.health, std::min(c.after, full));
        EXPECT_EQ(b.game->ui->heartPop, c.pop);
    }
}

TEST(Pickups, DropRollsAndPedestalNames) {
    PickupBench b;
    ASSERT_TRUE(b.level);
    Level& level = *b.level;
    b.game->data->tuning.economy.heartPickupDropChance = 0;
    level.rollDrops({3, 0, 3}, {}, *b.game);
    EXPECT_TRUE(level.pickups.empty());
    level.rollDrops({3, 0, 3}, {4}, *b.game);
    EXPECT_EQ(level.pickups.size(), 4u);
    const int64_t id = level.nextID;
    level.rollDrops({3, 0, 3}, {1, 5}, *b.game);
    EXPECT_GT(level.nextID, id);
    b.game->data->tuning.economy.heartPickupDropChance = 1;
    const std::size_t before = level.pickups.size();
    level.rollDrops({3, 0, 3}, {0}, *b.game);
    ASSERT_EQ(level.pickups.size(), before + 1);
    EXPECT_EQ(level.pickups.back()->kind, Pickup::Kind::heart);
    EXPECT_EQ(level.pickups.back()->vel, (quarn::vec3{0, 3, 0}));

    // Teardown takes the drops still lying around.
    const quarn::Entity lying = level.pickups[0]->entity;
    level.teardown(*b.game);
    EXPECT_FALSE(b.game->world->isAlive(lying));

    EXPECT_EQ(Pickups::model("relic_tide"), Model::relicTide);
    EXPECT_EQ(Pickups::model("vine_charm"), Model::vineCharm);
    EXPECT_EQ(Pickups::model("relic_moon"), Model::shard);
    // Other ids read word by word: first letter upper case, the rest lower.
    struct Name {
        const char* id;
        const char* shown;
    };
    for (const Name& n : {Name{"verdant", "Verdant Relic"}, Name{"ember", "Ember"}, Name{"old moon", "Old Moon"},
                          Name{"ICE shard", "Ice Shard"}, Name{"élan VITAL", "Élan Vital"},
                          Name{"ÉCLAT ŒUVRE", "Éclat Œuvre"}, Name{"two  spaces", "Two  Spaces"}, Name{"", ""}})
        EXPECT_EQ(Pickups::relicName(n.id), n.shown) << n.id;
}

TEST(Pickups, DropsAreRolledFromASeedOfTheIdAndTheWholeMilliseconds) {
    PickupBench b;
    ASSERT_TRUE(b.level);
    Level& level = *b.level;
    float& chance = b.game->data->tuning.economy.heartPickupDropChance;
    struct Drop {
        Pickup::Kind kind;
        quarn::vec3 pos, vel;
        bool operator==(const Drop&) const = default;
    };
    auto roll = [&](int64_t id, float time) {
        level.nextID = id;
        level.time = time;
        const std::size_t from = level.pickups.size();
        level.rollDrops({3, 0, 3}, {2, 30}, *b.game);
        std::vector<Drop> drops;
        for (std::size_t i = from; i < level.pickups.size(); ++i)
            drops.push_back({level.pickups[i]->kind, level.pickups[i]->pos, level.pickups[i]->vel});
        return drops;
    };
    struct Case {
        int64_t id;
        float time;
        uint64_t ms;  // the time in milliseconds, cut toward zero
    };
    // The last id's product wraps, as unsigned arithmetic allows.
    for (const Case& c : {Case{1, 0, 0}, Case{41, 2.5678f, 2567}, Case{977, 73.0996f, 73099},
                          Case{int64_t(1) << 50, 0.0009f, 0}}) {
        RNG expected((uint64_t(c.id) * 104729u) ^ c.ms);
        const int64_t shards = expected.integer(2, 30);
        const float u = expected.unit();  // the heart's draw comes after the count
        // A chance equal to the draw gives no heart; the next float up does.
        chance = u;
        const std::vector<Drop> plain = roll(c.id, c.time);
        ASSERT_EQ(int64_t(plain.size()), shards) << c.id;
        EXPECT_EQ(level.nextID, c.id + 1 + shards);
        chance = std::nextafter(u, 2.0f);
        std::vector<Drop> again = roll(c.id, c.time);
        ASSERT_EQ(again.size(), plain.size() + 1) << c.id;
        EXPECT_EQ(again.back().kind, Pickup::Kind::heart);
        again.pop_back();
        EXPECT_EQ(again, plain) << c.id;
    }
}

} // namespace
} // namespace duskmere
