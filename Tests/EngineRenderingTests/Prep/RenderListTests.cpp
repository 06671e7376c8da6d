#include "EngineRendering/Prep/RenderList.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;

namespace {

/// An item at x on the ground in front of a camera looking down −Z from z = 10.
RenderItem item(uint32_t entity, int64_t mesh, int64_t material, float x, float z = 0) {
    RenderItem i;
    i.entity = Entity(entity, 0);
    i.mesh = mesh;
    i.material = material;
    i.instance.model = Mat4::translation({x, 0, z});
    i.instance.color = {float(entity), 0, 0, 1};
    i.bounds = Bounds({x, 0, z}, {0.5f, 0.5f, 0.5f});
    return i;
}

Frustum cameraView() {
    return Frustum(Mat4::perspective(1.2f, 1, 0.1f, 100) * Mat4::lookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0}));
}

std::vector<float> entitiesOf(const RenderList& list) {
    std::vector<float> out;
    for (const auto& instance : list.instances()) out.push_back(instance.color.x);
    return out;
}

// Opaque pairs batch by first appearance whatever comes between; culled
// items count; transparent items sort far to near, ties by entity index.
TEST(RenderList, BatchesOpaquePairsAndSortsTransparentItemsBackToFront) {
    std::vector<RenderItem> items = {item(1, 1, 1, 0), item(2, 1, 2, 0), item(3, 1, 1, 0), item(4, 1, 1, 500)};
    for (auto [entity, z] : {std::pair{5u, 6.0f}, {2u + 10, 1.0f}, {3u + 10, 6.0f}}) {
        items.push_back(item(entity, 2, 3, 0, z));
        items.back().transparent = true;
    }
    RenderList list;
    list.build(items, cameraView(), {0, 0, 10}, std::nullopt, true);
    ASSERT_EQ(list.opaque().size(), 2u);
    EXPECT_EQ(list.opaque()[0], (RenderBatch{1, 1, 0, 2, -1}));
    EXPECT_EQ(list.opaque()[1], (RenderBatch{1, 2, 2, 1, -1}));
    // Distances 9, 4, 4 (entities 12, 13, 5): farthest first, then entity 5 before 13.
    EXPECT_EQ(entitiesOf(list), (std::vector<float>{1, 3, 2, 12, 5, 13}));
    ASSERT_EQ(list.transparent().size(), 1u);
    EXPECT_EQ(list.transparent()[0], (RenderBatch{2, 3, 3, 3, -1}));
    EXPECT_EQ(list.stats(), (RenderListStats{7, 3, 3, 1, 0, 0, 3}));

    // Transparent items of one pair separated by another pair break the batch.
    items = {item(1, 2, 3, 0, -5), item(2, 4, 3, 0, -2), item(3, 2, 3, 0, 2)};
    for (auto& i : items) i.transparent = true;
    list.build(items, cameraView(), {0, 0, 10}, std::nullopt, true);
    EXPECT_EQ(list.transparent().size(), 3u);

    list.build({}, cameraView(), {0, 0, 10}, std::nullopt, true);
    EXPECT_TRUE(list.instances().empty());
    EXPECT_EQ(list.stats(), RenderListStats{});
}

// The opaque box holds the visible opaque items, neither the culled nor the
// transparent ones; a bound that is not finite makes it all of space
// instead of dropping out of the minimum.
TEST(RenderList, OpaqueBoxHoldsTheVisibleOpaqueItems) {
    std::vector<RenderItem> items = {item(1, 1, 1, -2), item(2, 1, 2, 3, -1), item(3, 1, 1, 500), item(4, 2, 3, 6)};
    items[3].transparent = true;
    RenderList list;
    list.build(items, cameraView(), {0, 0, 10}, std::nullopt, true);
    ASSERT_TRUE(list.opaqueBox());
    EXPECT_EQ(list.opaqueBox()->first, (vec3{-2.5f, -0.5f, -1.5f}));
    EXPECT_EQ(list.opaqueBox()->second, (vec3{3.5f, 0.5f, 0.5f}));

    constexpr float inf = std::numeric_limits<float>::infinity();
    items.push_back(item(5, 1, 1, 0));
    items.back().bounds.halfExtent = {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    items.back().bounds.center = {0, inf, 0};
    list.build(items, cameraView(), {0, 0, 10}, std::nullopt, true);
    ASSERT_EQ(list.stats().culled, 1);
    ASSERT_TRUE(list.opaqueBox());
    EXPECT_EQ(list.opaqueBox()->first, vec3(-inf));
    EXPECT_EQ(list.opaqueBox()->second, vec3(inf));

    items[0].transparent = items[1].transparent = true;
    list.build(items, cameraView(), {0, 0, 10}, std::nullopt, true);
    items.resize(4);
    list.build(items, cameraView(), {0, 0, 10}, std::nullopt, true);
    EXPECT_FALSE(list.opaqueBox());
    list.build({}, cameraView(), {0, 0, 10}, std::nullopt, true);
    EXPECT_FALSE(list.opaqueBox());
}

// Casters whose shadow can reach the view share depth batches by mesh, with
// their material only when alpha-tested; the shadow range follows the
// camera ranges in the one instance array.
TEST(RenderList, ShadowBatchesFollowTheCameraRanges) {
    std::vector<RenderItem> items = {item(1, 1, 1, 0), item(2, 1, 2, 0), item(3, 1, 2, 1), item(4, 1, 1, -300)};
    items[2].alphaTested = true;
    ShadowCasterCulling culling;
    culling.lightFrustum = Frustum(Mat4::orthographic(-10, 10, -10, 10, 0.1f, 100) *
                                   Mat4::lookAt({0, 50, 0}, {0, 0, 0}, {0, 0, -1}));
    culling.toLight = {0, 1, 0};
    culling.maxSweep = 50;
    RenderList list;
    list.build(items, cameraView(), {0, 0, 10}, culling, true);
    ASSERT_EQ(list.shadow().size(), 2u);
    EXPECT_EQ(list.shadow()[0], (RenderBatch{1, -1, 3, 2, -1}));
    EXPECT_EQ(list.shadow()[1], (RenderBatch{1, 2, 5, 1, -1}));
    EXPECT_EQ(entitiesOf(list), (std::vector<float>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(list.stats().shadowCasters, 3);
    EXPECT_EQ(list.stats().culledShadowCasters, 1) << "outside the light frustum";
    EXPECT_EQ(list.stats().drawCalls, 4);

    list.build(items, cameraView(), {0, 0, 10}, culling, false);
    EXPECT_TRUE(list.opaque().empty());
    EXPECT_EQ(list.stats().culled, 0);
    EXPECT_EQ(list.shadow().size(), 2u);
}

// The same output whether the cull runs on one worker or many.
TEST(RenderList, OneWorkerAndAllWorkersAgree) {
    std::vector<RenderItem> items;
    for (uint32_t i = 0; i < 20000; ++i) items.push_back(item(i, i % 7, i % 3, float(int(i % 200) - 100), -float(i % 50)));
    RenderList all;
    all.build(items, cameraView(), {0, 0, 10}, std::nullopt, true);
    JobSystem one(1);
    RenderList single;
    single.jobs = &one;
    single.build(items, cameraView(), {0, 0, 10}, std::nullopt, true);
    EXPECT_EQ(all.opaque(), single.opaque());
    EXPECT_EQ(all.stats(), single.stats());
    EXPECT_TRUE(all.instances() == single.instances());
    EXPECT_GT(all.stats().culled, 0);
}

} // namespace
