/*
 * Checks the particle pools: fixed sets of chunks, glows and rings whose entities are spawned
 * once, hidden, and then reused. Emitters write into the next slot of a pool, and stepping ages
 * the live particles, moves and scales them, and hides them when their life ends. The tests read
 * both the particle records and the components of their entities, as the two have to agree. Many
 * slot numbers build on earlier emissions in the same test, so inserting a call shifts the
 * expectations after it.
 */
#include "Duskmere/World/FX.h"

#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "DuskmereTests/Shell/ShellTestSupport.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace duskmere {
namespace {

// A booted game whose fixture palette lists "crystal_glow" as emissive and
// "stone" as not; each test builds its own pools beside the level's.
struct FXBench {
    // The order of these members matters. The session is opened from the project, so the project
    // comes first; and as members are destroyed in reverse, the pools go before the session whose
    // game they were built in.
    test::GameProject project;
    test::Session session{project.open()};
    DuskmereGame* game = nullptr;
    quarn::Entity parent;
    std::unique_ptr<FX> fx;

    FXBench() {
        // The game is fetched after the scene has loaded and run one frame. Without a game the
        // pools stay null, so each test asserts on game before using them.
        session.load("Scenes/hub.scene");
        session.frame();
        game = session.game();
        if (!game) return;
        parent = game->world->spawn(quarn::Transform(quarn::vec3(0, 0, 0)));
        fx = std::make_unique<FX>(*game, parent);
    }
    // Returns a copy of the component as it is now, so it has to be called again after a step to
    // see new values.
    quarn::MeshRenderer renderer(const FX::Particle& p) const { return *game->world->get<quarn::MeshRenderer>(p.entity); }
    quarn::Transform transform(const FX::Particle& p) const { return *game->world->get<quarn::Transform>(p.entity); }
    int64_t alive(const std::vector<FX::Particle>& pool) const {
        return std::count_if(pool.begin(), pool.end(), [](const FX::Particle& p) { return p.alive; });
    }
};

TEST(FX, PoolsHoldTheirSlotsHiddenUnderOneRoot) {
    FXBench b;
    ASSERT_TRUE(b.game);
    quarn::World& world = *b.game->world;
    ASSERT_EQ(b.fx->cubes.size(), 360u);
    ASSERT_EQ(b.fx->glows.size(), 160u);
    ASSERT_EQ(b.fx->rings.size(), 12u);
    EXPECT_EQ(world.get<quarn::Name>(b.fx->root)->value, "fx_pool");
    EXPECT_EQ(world.parent(b.fx->root), b.parent);
    // 360 chunks, 160 glows and 12 rings make 532, all direct children of the one root.
    EXPECT_EQ(world.children(b.fx->root).size(), 532u);
    struct Row {
        const std::vector<FX::Particle>* pool;
        const char* name;
        float glow;
        quarn::vec3 scale;
    };
    for (const Row& row : {Row{&b.fx->cubes, "fx_chunk", 0, quarn::vec3(0.1f)},
                           Row{&b.fx->glows, "fx_glow", 2, quarn::vec3(0.1f)},
                           Row{&b.fx->rings, "fx_ring", 2.5f, quarn::vec3(1, 3, 1)}}) {
        for (const FX::Particle& p : *row.pool) {
            EXPECT_EQ(world.get<quarn::Name>(p.entity)->value, row.name);
            EXPECT_TRUE(world.has<DuskmereSpawned>(p.entity));
            const quarn::MeshRenderer r = b.renderer(p);
            EXPECT_FALSE(r.isVisible);
            EXPECT_FALSE(r.castsShadows);
            EXPECT_EQ(r.emissiveStrength, row.glow);
            EXPECT_EQ(r.mesh, quarn::MeshHandle::cube);  // no effects asset in the fixture
            EXPECT_EQ(r.tint, (quarn::vec3{1, 0, 1}));   // nor its colours
            EXPECT_EQ(b.transform(p).scale, row.scale);
        }
    }
}

TEST(FX, EmittersTakeSlotsInTurnAndWrapWithoutGrowing) {
    FXBench b;
    ASSERT_TRUE(b.game);
    FX& fx = *b.fx;
    const uint64_t before = fx.rng.state;
    fx.burst({0, 1, 0}, 0, "stone", 4, 1, 0.2f, 9, 1, *b.game);
    // A burst of no particles draws no random numbers either, so the state noted above is still
    // the start of the next burst.
    EXPECT_EQ(fx.rng.state, before);
    EXPECT_EQ(b.alive(fx.cubes), 0);

    // 400 chunks: the last 360 remain, the 361st in the first slot.
    fx.burst({0, 1, 0}, 400, "stone", 4, 1, 0.2f, 9, 1, *b.game);
    EXPECT_EQ(b.alive(fx.cubes), 360);
    EXPECT_EQ(b.alive(fx.glows), 0);
    // 400 less one full round of 360 leaves the next slot at 40. The first 40 chunks were
    // overwritten while still alive.
    EXPECT_EQ(fx.nextCube, 40u);
    RNG replay = RNG::withState(before);
    // Each chunk uses six draws, so the 361st, which landed in slot 0, begins after 2160 of them.
    for (int i = 0; i < 360 * 6; ++i) replay.unit();
    // The angle is drawn first and the speed second. With a speed of 4 the horizontal part lies
    // between 2 and 4.4.
    const float theta = 6.283185f * replay.unit(), h = 4 * (0.5f + 0.6f * replay.unit());
    EXPECT_FLOAT_EQ(fx.cubes[0].vel.x, h * std::cos(theta));
    EXPECT_TRUE(b.renderer(fx.cubes[0]).isVisible);

    // Colours on the emissive list glow; poof without colours only smokes.
    fx.burst({0, 1, 0}, 3, "crystal_glow", 4, 1, 0.2f, 9, 1, *b.game);
    EXPECT_EQ(fx.nextGlow, 3u);
    EXPECT_EQ(b.renderer(fx.glows[0]).emissiveStrength, 2);
    EXPECT_EQ(fx.glows[0].shape, 1);
    fx.poof({0, 0, 0}, {}, *b.game);
    // From 40 to 46: poof adds six smoke chunks to the chunk pool, and with no colours given the
    // glow pool stays put.
    EXPECT_EQ(fx.nextCube, 46u);
    EXPECT_EQ(fx.nextGlow, 3u);
    fx.sparks({0, 0, 0}, "ember", 4, *b.game);
    EXPECT_EQ(fx.nextGlow, 8u);  // four sparks and the flash
    // Slots 3 to 6 went to the sparks, so slot 7 is the flash, the last one written.
    EXPECT_EQ(b.renderer(fx.glows[7]).opacity, 0.8f);
    fx.dashDust({0, 0, 0}, {1, 0}, *b.game);
    EXPECT_EQ(fx.nextCube, 56u);
    // The ring pool moves on before it writes.
    fx.ring({0, 0, 0}, "ember", 1, 6, 1.5f, *b.game);
    // The first ring lands in slot 1, so nextRing names the ring just written, while nextCube and
    // nextGlow name the slot to be used next.
    EXPECT_TRUE(fx.rings[1].alive);
    EXPECT_FALSE(fx.rings[0].alive);

    // Nothing is spawned by emitting.
    EXPECT_EQ(b.game->world->children(fx.root).size(), 532u);
}

TEST(FX, ChunksBounceGlowsVanishAndRingsGrow) {
    FXBench b;
    ASSERT_TRUE(b.game);
    FX& fx = *b.fx;
    // Falling onto the floor: positive gravity bounces, the others never.
    struct Case {
        float gravity;
        bool bounces;
    };
    for (const Case& c : {Case{9, true}, Case{-1, false}, Case{-0.5f, false}, Case{0, false}}) {
        fx.burst({0, 1, 0}, 1, "stone", 1, 10, 0.2f, 9, 1, *b.game);
        // The chunk counter has already moved on, so the slot just written is one behind it.
        FX::Particle& p = fx.cubes[fx.nextCube - 1];
        p.pos = {0, 0.05f, 0};
        p.vel = {1, -6, 0};
        p.gravity = c.gravity;
        p.drag = 0;
        // In 0.01 s at 6 m/s the chunk falls 0.06 m from a height of 0.05, which takes it through
        // the floor level of 0.02 in a single step.
        fx.advance(p, 0.01f);
        if (c.bounces) {
            EXPECT_EQ(p.pos.y, 0.02f);
            // With gravity 9 the fall reaches 6.09 before the bounce, which returns 30% of it
            // upwards, about 1.83. The sideways speed keeps 60%.
            EXPECT_NEAR(p.vel.y, 0.3f * (6 + 0.01f * c.gravity), 1e-4f);
            EXPECT_FLOAT_EQ(p.vel.x, 0.6f);
        } else {
            EXPECT_LT(p.pos.y, 0.02f) << c.gravity;
            EXPECT_FLOAT_EQ(p.vel.x, 1) << c.gravity;
        }
    }

    // Near the end of its life a glow has shrunk to nothing, a chunk to 40%.
    fx.trail({0, 1, 0}, "ember", *b.game);
    // Emitting does not resize the pools, so this reference stays valid through the later calls.
    FX::Particle& glow = fx.glows[fx.nextGlow - 1];
    fx.rise({0, 1, 0}, 1, "stone", 0, 0, 10, 0.5f, *b.game);
    FX::Particle& chunk = fx.cubes[fx.nextCube - 1];
    glow.life = glow.maxLife - 0.002f;
    chunk.life = chunk.maxLife - 0.002f;
    // Life counts up towards maxLife. This step leaves both particles 0.001 s short of the end,
    // and the 0.002 s step after it carries them past.
    fx.step(0.001f);
    // The glow's scale stops at 0.001 instead of reaching zero. The chunk was emitted at 0.5, so
    // 40% of it is 0.2.
    EXPECT_NEAR(b.transform(glow).scale.x, 0.001f, 1e-4f);
    EXPECT_NEAR(b.transform(chunk).scale.x, 0.2f, 1e-3f);
    fx.step(0.002f);
    EXPECT_FALSE(glow.alive);
    EXPECT_FALSE(chunk.alive);
    EXPECT_FALSE(b.renderer(glow).isVisible);

    // A ring of size 1 growing 6 per second over 1.5 s: 2 wide and 3 tall at
    // first, 20 wide at the end, fading to 40%.
    fx.ring({0, 0, 0}, "ember", 1, 6, 1.5f, *b.game);
    FX::Particle& ring = fx.rings[fx.nextRing];
    // A step too short to change the size noticeably; it is needed for the ring's scale to be
    // written to its entity.
    fx.step(0.0001f);
    EXPECT_NEAR(b.transform(ring).scale.x, 2, 1e-2f);
    EXPECT_EQ(b.transform(ring).scale.y, 3);
    ring.life = 1.5f - 0.0002f;
    fx.step(0.0001f);
    // The radius is 1 + 6 × 1.5 = 10 at the end, and the scale is the full width, so 20.
    EXPECT_NEAR(b.transform(ring).scale.z, 20, 1e-2f);
    EXPECT_NEAR(b.renderer(ring).opacity, 0.4f, 1e-3f);
    fx.step(0.001f);
    EXPECT_FALSE(ring.alive);
    EXPECT_FALSE(b.renderer(ring).isVisible);
}

} // namespace
} // namespace duskmere
