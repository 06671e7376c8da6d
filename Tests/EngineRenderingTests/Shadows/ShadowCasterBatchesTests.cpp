/*
 * Checks which shadow casters each atlas tile draws and how they are grouped into batches. The
 * first test runs a whole build over two tiles and reads back the ranges, batches, instances and
 * counters; the second asks single tiles directly whether they draw a box, tightening one limit at
 * a time.
 */
#include "EngineRendering/Shadows/ShadowCasterBatches.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

RenderItem caster(vec3 center, int64_t mesh, int64_t material, bool alphaTested = false, int64_t skin = -1) {
    RenderItem item;
    item.mesh = mesh;
    item.material = material;
    item.alphaTested = alphaTested;
    item.skin = skin;
    item.bounds = {center, {0.5f, 0.5f, 0.5f}};
    // The colour carries the position, so a test can tell which item an instance came from after
    // batching.
    item.instance.color = {center.x, center.y, center.z, 1};
    return item;
}

ShadowTileCulling everywhere() {
    return {Frustum(Mat4::orthographic(-100, 100, -100, 100, -100, 100)), std::nullopt, std::nullopt, std::nullopt};
}

} // namespace

// Non-alpha-tested casters of one mesh share a batch without material;
// alpha-tested ones split per material, skinned ones stand alone; each
// tile's instances are contiguous in item order.
TEST(ShadowCasterBatchesTest, BatchesPerTile) {
    std::vector<RenderItem> items{caster({0, 0, 0}, 1, 0), caster({1, 0, 0}, 2, 0), caster({2, 0, 0}, 1, 3),
                                  caster({3, 0, 0}, 1, 4, true), caster({4, 0, 0}, 5, 0, false, 0),
                                  caster({5, 0, 0}, 5, 0, false, 1), caster({6, 0, 0}, 1, 4, true)};
    RenderItem quiet = caster({7, 0, 0}, 1, 0);
    quiet.castsShadows = false;
    items.push_back(quiet);
    ShadowTileCulling near = everywhere();
    near.sphere = ShadowTileCulling::Sphere{{0, 0, 0}, 1.4f};
    ShadowCasterBatches batches;
    batches.build(items, {everywhere(), near});

    ASSERT_EQ(batches.tileBatches.size(), 2u);
    EXPECT_EQ(batches.tileBatches[0], (ShadowCasterBatches::Range{0, 5}));
    std::vector<RenderBatch> first(batches.batches.begin(), batches.batches.begin() + 5);
    // The fields are mesh, material, first instance, instance count and skin, with -1 for none.
    // Items 0 and 2 merge despite materials 0 and 3, because only alpha-tested casters keep
    // theirs.
    EXPECT_EQ(first, (std::vector<RenderBatch>{{1, -1, 0, 2, -1}, {2, -1, 2, 1, -1}, {1, 4, 3, 2, -1},
                                                {5, -1, 5, 1, 0}, {5, -1, 6, 1, 1}}));
    EXPECT_EQ(batches.instances[0].color.x, 0);
    EXPECT_EQ(batches.instances[1].color.x, 2);
    EXPECT_EQ(batches.instances[3].color.x, 3);
    EXPECT_EQ(batches.instances[4].color.x, 6);
    // The second tile reaches items 0 and 1 only (the box of item 2 is 1.5 away).
    EXPECT_EQ(batches.tileBatches[1], (ShadowCasterBatches::Range{5, 7}));
    // First instances keep counting across tiles: the first tile filled 0 to 6, so this one starts
    // at 7.
    EXPECT_EQ(batches.batches[5], (RenderBatch{1, -1, 7, 1, -1}));
    EXPECT_EQ(batches.batches[6], (RenderBatch{2, -1, 8, 1, -1}));
    // Counted per tile: 7 + 2 drawn, and the second tile rejects 5 of its 7 candidates.
    EXPECT_EQ(batches.drawn, 9);
    EXPECT_EQ(batches.culled, 5) << "the item without shadows is not counted";
    EXPECT_EQ(batches.instances.size(), 9u);

    // Building again without tiles must clear the earlier results and counters.
    batches.build(items, {});
    EXPECT_TRUE(batches.batches.empty());
    EXPECT_TRUE(batches.tileBatches.empty());
    EXPECT_EQ(batches.drawn + batches.culled, 0);
}

// A directional tile sweeps the caster down the light to the receivers;
// behind the camera a caster still casts when its sweep crosses the view.
TEST(ShadowCasterBatchesTest, DirectionalSweepReachesTheView) {
    Mat4 cameraView = Mat4::lookAt({0, 2, 0}, {0, 2, -10}, {0, 1, 0});
    Frustum camera(Mat4::perspective(1.0f, 1.0f, 0.1f, 50.0f) * cameraView);
    Frustum light(Mat4::orthographic(-100, 100, -100, 100, -100, 100));
    vec3 toLight = normalize(vec3{0, 1, 1});
    ShadowTileCulling tile{light, ShadowCasterCulling{light, toLight, 0, 40}, camera, std::nullopt};
    // The light travels down and forward in equal parts, so from y = 10, z = 4 the sweep meets the
    // view axis at y = 2, z = -4.
    Bounds behind{{0, 10, 4}, {0.5f, 0.5f, 0.5f}};
    EXPECT_TRUE(tile.draws(behind)) << "its shadow falls in front of the camera";
    tile.sweep->receiverFloor = 9;
    EXPECT_FALSE(tile.draws(behind)) << "the receivers end before the shadow reaches the view";
    // With no floor only the length limits the sweep: 2 units move the box about 1.4 forward,
    // still behind the eye.
    tile.sweep->receiverFloor = -INFINITY;
    tile.sweep->maxSweep = 2;
    EXPECT_FALSE(tile.draws(behind)) << "limited by the longest sweep";
    tile.sweep->toLight = {1, 0, 0};
    tile.sweep->maxSweep = 40;
    // The sweep runs towards negative x: 40 units carry the box across the view, while 10 leave it
    // near x = 20.
    Bounds aside{{30, 2, -5}, {0.5f, 0.5f, 0.5f}};
    EXPECT_TRUE(tile.draws(aside)) << "a horizon light sweeps the whole length";
    tile.sweep->maxSweep = 10;
    EXPECT_FALSE(tile.draws(aside));
    ShadowTileCulling spot{Frustum(Mat4::perspective(1.2f, 1, 0.1f, 30) * cameraView), std::nullopt, std::nullopt,
                           ShadowTileCulling::Sphere{{0, 2, 0}, 5}};
    EXPECT_FALSE(spot.draws({{0, 2, -12}, {0.5f, 0.5f, 0.5f}})) << "inside the frustum, beyond the light's reach";
    // The box's near face is 4.7 away, inside the radius of 5, although its centre is not.
    EXPECT_TRUE(spot.draws({{0, 2, -5.2f}, {0.5f, 0.5f, 0.5f}}));
}
