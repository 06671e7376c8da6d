#include "Engine/Viewport/SelectionOutline.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace quarn;

namespace {

using MaskTexel = SelectionOutline::MaskTexel;
using Batch = SelectionOutline::Batch;

constexpr float outlineNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float outlineInf = std::numeric_limits<float>::infinity();

/// An item whose instance colour names it, so the order of instances shows.
RenderItem outlineItem(Entity entity, int64_t mesh, float tag, vec3 at = {0, 0, 0}) {
    RenderItem item;
    item.entity = entity;
    item.mesh = mesh;
    item.bounds = Bounds(at, {0.5f, 0.5f, 0.5f});
    item.instance.color = {tag, 0, 0, 0};
    return item;
}

std::vector<float> tagsOf(const SelectionOutline::Draws& draws) {
    std::vector<float> tags;
    for (const MeshInstance& instance : draws.instances) tags.push_back(instance.color.x);
    return tags;
}

/// Everything within ±10 of the origin on each axis.
const Frustum outlineTestFrustum(Mat4::orthographic(-10, 10, -10, 10, -10, 10));

SelectionOutlineStyle outlineTestStyle(float width) {
    return SelectionOutlineStyle(width, {1, 0.6f, 0.08f, 1}, {0.9f, 0.25f, 0.02f, 0.8f}, 0.3f, true);
}

} // namespace

// A (with children A1 and B), B primary (with B1, and B2 over B21): B's
// subtree is B's and primary, the rest of A's is A's; without descendants
// only the roots; a primary that is not selected makes nothing primary.
TEST(SelectionOutlineTests, OutlinedEntitiesFollowTheHierarchyAndThePrimaryRoot) {
    World world;
    const Entity a = world.spawn(), a1 = world.spawn(), b = world.spawn(), b1 = world.spawn(), b2 = world.spawn(),
                 b21 = world.spawn(), other = world.spawn();
    ASSERT_TRUE(world.setParent(a1, a));
    ASSERT_TRUE(world.setParent(b, a));
    ASSERT_TRUE(world.setParent(b1, b));
    ASSERT_TRUE(world.setParent(b2, b));
    ASSERT_TRUE(world.setParent(b21, b2));

    using Map = std::unordered_map<Entity, bool>;
    EXPECT_EQ(SelectionOutline::outlinedEntities({a, b}, b, true, world),
              (Map{{a, false}, {a1, false}, {b, true}, {b1, true}, {b2, true}, {b21, true}}));
    EXPECT_EQ(SelectionOutline::outlinedEntities({b, a}, b, true, world),
              (Map{{a, false}, {a1, false}, {b, true}, {b1, true}, {b2, true}, {b21, true}}))
        << "the order of the roots changes nothing";
    EXPECT_EQ(SelectionOutline::outlinedEntities({a, b}, b, false, world), (Map{{a, false}, {b, true}}));
    EXPECT_EQ(SelectionOutline::outlinedEntities({a, b}, other, true, world),
              (Map{{a, false}, {a1, false}, {b, false}, {b1, false}, {b2, false}, {b21, false}}));
    EXPECT_EQ(SelectionOutline::outlinedEntities({b2, b2}, b2, true, world), (Map{{b2, true}, {b21, true}}));

    EXPECT_TRUE(SelectionOutline::outlinedEntities({}, std::nullopt, true, world).empty());
    world.despawn(a);
    EXPECT_TRUE(SelectionOutline::outlinedEntities({a, b, b21}, b, true, world).empty()) << "all dead";
    // A stale handle whose slot was reused names nothing.
    World fresh;
    const Entity stale = fresh.spawn();
    fresh.despawn(stale);
    const Entity reused = fresh.spawn();
    ASSERT_EQ(reused.index, stale.index);
    EXPECT_EQ(SelectionOutline::outlinedEntities({stale, reused}, stale, true, fresh), (Map{{reused, false}}));
}

// Which items become what, and the order everything is emitted in:
// occluder groups, skinned occluders, then non-primary and primary
// selected groups each followed by their skinned items.
TEST(SelectionOutlineTests, DrawsGroupOccludersAndSelectedItemsInTheirOrder) {
    const Entity p(1, 0), s(2, 0), o(3, 0), glass(4, 0), far(5, 0);
    const std::unordered_map<Entity, bool> outlined{{p, true}, {s, false}, {far, false}};
    std::vector<RenderItem> items;
    items.push_back(outlineItem(p, 7, 1));      // primary group of mesh 7
    items.push_back(outlineItem(s, 7, 2));      // non-primary group of mesh 7
    items.push_back(outlineItem(o, 7, 3));      // occluder (7, single-sided)
    items.push_back(outlineItem(o, 7, 4));      // occluder (7, double-sided: material 1)
    items.back().material = 1;
    items.push_back(outlineItem(p, 7, 5));      // joins the primary group
    items.push_back(outlineItem(o, 8, 6));      // skinned occluder
    items.back().skin = 0;
    items.push_back(outlineItem(s, 8, 7));      // skinned, non-primary
    items.back().skin = 1;
    items.push_back(outlineItem(p, 8, 8));      // skinned, primary
    items.back().skin = 2;
    items.push_back(outlineItem(s, 8, 9));      // a second skinned item of mesh 8: a batch of its own
    items.back().skin = 3;
    items.push_back(outlineItem(glass, 7, 10)); // transparent: never an occluder
    items.back().transparent = true;
    items.push_back(outlineItem(o, 7, 11));     // alpha-tested: occludes as a whole
    items.back().alphaTested = true;
    items.push_back(outlineItem(far, 7, 12, {50, 0, 0})); // outside the frustum
    items.push_back(outlineItem(p, 7, 13));     // a selected transparent item is outlined
    items.back().transparent = true;
    auto doubleSided = [](int64_t material) { return material == 1; };

    const SelectionOutline::Draws draws =
        SelectionOutline::draws(items, outlined, outlineTestFrustum, true, doubleSided);
    EXPECT_EQ(draws.occluders, (std::vector<Batch>{{7, 0, 2, false, false, -1},
                                                   {7, 2, 1, true, false, -1},
                                                   {8, 3, 1, false, false, 0}}));
    EXPECT_EQ(draws.selected, (std::vector<Batch>{{7, 4, 1, true, false, -1},
                                                  {8, 5, 1, true, false, 1},
                                                  {8, 6, 1, true, false, 3},
                                                  {7, 7, 3, true, true, -1},
                                                  {8, 10, 1, true, true, 2}}));
    EXPECT_EQ(tagsOf(draws), (std::vector<float>{3, 11, 4, 6, 2, 7, 9, 1, 5, 13, 8}));
    ASSERT_EQ(draws.selectedBounds.size(), 7u) << "in item order, the item outside the frustum left out";
    EXPECT_EQ(draws.selectedBounds.front(), items[0].bounds);

    // Without occlusion only the outlined items remain, in the same batches.
    const SelectionOutline::Draws plain =
        SelectionOutline::draws(items, outlined, outlineTestFrustum, false, doubleSided);
    EXPECT_TRUE(plain.occluders.empty());
    EXPECT_EQ(tagsOf(plain), (std::vector<float>{2, 7, 9, 1, 5, 13, 8}));
    EXPECT_EQ(plain.selected.front(), (Batch{7, 0, 1, true, false, -1}));
    EXPECT_EQ(plain.selectedBounds, draws.selectedBounds);

    // Nothing selected in view: no batch and no bounds, while every other
    // opaque item occludes (two groups of mesh 7, four skinned items).
    const SelectionOutline::Draws none =
        SelectionOutline::draws(items, {{far, true}}, outlineTestFrustum, true, doubleSided);
    EXPECT_TRUE(none.selected.empty());
    EXPECT_TRUE(none.selectedBounds.empty());
    EXPECT_EQ(none.occluders.size(), 6u);
}

// Items are dropped exactly where the engine's frustum test drops them:
// boxes strewn across every plane of a perspective view, and boxes that
// are not finite, which never count as outside.
TEST(SelectionOutlineTests, DrawsKeepExactlyTheItemsTheFrustumKeeps) {
    const Frustum frustum(Mat4::perspective(1, 1.5f, 0.5f, 40) * Mat4::lookAt({0, 2, 10}, {0, 0, 0}, {0, 1, 0}));
    std::vector<RenderItem> items;
    std::unordered_map<Entity, bool> outlined;
    uint32_t seed = 26;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1 << 24);
    };
    for (uint32_t i = 0; i < 3000; ++i) {
        RenderItem item = outlineItem(Entity(i, 0), 1, float(i));
        item.bounds = Bounds({next(-40, 40), next(-30, 30), next(-45, 15)}, {next(0, 3), next(0, 3), next(0, 3)});
        items.push_back(item);
    }
    for (const Bounds& odd : {Bounds({outlineNaN, 0, 0}, {1, 1, 1}), Bounds({0, 0, 0}, {outlineInf, 0, 0}),
                              Bounds({1e30f, 0, 0}, {0, 0, 0}), Bounds({0, 0, 9.5f}, {0, 0, 0})}) {
        items.push_back(outlineItem(Entity(uint32_t(items.size()), 0), 1, 0));
        items.back().bounds = odd;
    }
    std::vector<Bounds> kept;
    for (const RenderItem& item : items) {
        outlined[item.entity] = false;
        if (frustum.intersects(item.bounds.center, item.bounds.halfExtent)) kept.push_back(item.bounds);
    }
    const SelectionOutline::Draws draws = SelectionOutline::draws(items, outlined, frustum, false, {});
    ASSERT_GT(kept.size(), 300u);
    ASSERT_LT(kept.size(), 2700u);
    ASSERT_EQ(draws.selectedBounds.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        ASSERT_EQ(std::memcmp(&draws.selectedBounds[i], &kept[i], sizeof(Bounds)), 0) << "kept item " << i;
    EXPECT_EQ(draws.instances.size(), kept.size());
}

TEST(SelectionOutlineTests, TheScissorCoversTheProjectedBoundsGrownByTheRadius) {
    const std::vector<Bounds> box{Bounds({0, 0, 0.5f}, {0.5f, 0.5f, 0.1f})};
    // The identity: clip = world, w = 1.
    EXPECT_EQ(SelectionOutline::scissor(box, Mat4::identity, 100, 50, 3), (ScissorRect{21, 8, 58, 34}));
    EXPECT_FALSE(SelectionOutline::scissor({}, Mat4::identity, 100, 50, 3).has_value());
    EXPECT_EQ(SelectionOutline::scissor(std::vector<Bounds>{Bounds({0, 0, 0.5f}, {4, 4, 0.1f})}, Mat4::identity,
                                        100, 50, 3),
              (ScissorRect{0, 0, 100, 50}))
        << "cut to the target";
    // Left of the target by more than the pad.
    EXPECT_FALSE(SelectionOutline::scissor(std::vector<Bounds>{Bounds({-3, 0, 0.5f}, {0.5f, 0.5f, 0.1f})},
                                           Mat4::identity, 100, 50, 3)
                     .has_value());

    const Mat4 camera = Mat4::perspective(1, 2, 0.1f, 100) * Mat4::lookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    const std::optional<ScissorRect> inView = SelectionOutline::scissor(box, camera, 100, 50, 3);
    ASSERT_TRUE(inView.has_value());
    EXPECT_LT(inView->width, 100);
    struct Case {
        const char* name;
        Bounds bounds;
        Mat4 viewProjection;
    };
    const Case wholeTarget[] = {
        {"a corner behind the camera", Bounds({0, 0, 5}, {1, 1, 1}), camera},
        {"NaN bounds under a perspective", Bounds({outlineNaN, 0, 0}, {1, 1, 1}), camera},
        {"NaN bounds under a constant w", Bounds({outlineNaN, 0, 0.5f}, {1, 1, 0.1f}), Mat4::identity},
        {"infinite extents under a constant w", Bounds({0, 0, 0.5f}, {outlineInf, outlineInf, 0}), Mat4::identity},
        // Finite corners whose pixel positions overflow: nothing finite to round.
        {"bounds too far for a pixel position", Bounds({3e38f, 3e38f, 0.5f}, {1, 1, 0.1f}), Mat4::identity},
    };
    for (const Case& c : wholeTarget)
        EXPECT_EQ(SelectionOutline::scissor(std::vector<Bounds>{c.bounds}, c.viewProjection, 100, 50, 3),
                  (ScissorRect{0, 0, 100, 50}))
            << c.name;
}

// One visible selected texel at (20, 20) of a 41 × 41 mask; pixels at
// offsets from it, by style width and pixel scale.
TEST(SelectionOutlineTests, CoverageIsASolidBandWithAOnePixelFallOff) {
    constexpr int64_t side = 41;
    auto maskWith = [](std::initializer_list<std::pair<std::pair<int64_t, int64_t>, MaskTexel>> texels) {
        std::vector<MaskTexel> mask(side * side);
        for (const auto& [at, texel] : texels) mask[size_t(at.second * side + at.first)] = texel;
        return mask;
    };
    const MaskTexel visibleSecondary{MaskTexel::selected, MaskTexel::visible};
    const std::vector<MaskTexel> one = maskWith({{{20, 20}, visibleSecondary}});
    const std::vector<MaskTexel> hidden = maskWith({{{20, 20}, MaskTexel::selected}});

    struct Case {
        const char* name;
        const std::vector<MaskTexel>* mask;
        int64_t dx, dy;
        float width, scale;
        std::optional<float> alpha; // of the secondary colour's 0.8
    };
    const Case cases[] = {
        {"distance 1", &one, 1, 0, 2, 1, 0.8f},
        {"distance 2", &one, 0, -2, 2, 1, 0.8f},
        {"distance √5", &one, 2, 1, 2, 1, 0.8f * (3 - std::sqrt(5.0f))},
        {"distance 3", &one, 3, 0, 2, 1, std::nullopt},
        {"hidden only, distance 1", &hidden, 1, 0, 2, 1, 0.8f * 0.3f},
        {"over the selection", &one, 0, 0, 2, 1, std::nullopt},
        {"width 0", &one, 1, 0, 0, 1, std::nullopt},
        {"width −1", &one, 1, 0, -1, 1, std::nullopt},
        {"pixel scale 0", &one, 1, 0, 2, 0, std::nullopt},
        {"pixel scale 2, distance 4", &one, 4, 0, 2, 2, 0.8f},
        {"pixel scale 2, distance 5", &one, 5, 0, 2, 2, std::nullopt},
        {"width NaN", &one, 1, 0, outlineNaN, 1, std::nullopt},
        {"width infinite", &one, 1, 0, outlineInf, 1, std::nullopt},
        {"pixel scale NaN", &one, 1, 0, 2, outlineNaN, std::nullopt},
        // The radius is held to 64: a width of 10⁴ is a band of 63 pixels.
        {"width 10⁴, distance 20", &one, 20, 0, 1e4f, 1, 0.8f},
        {"width 10⁴, distance 20√2", &one, 20, 20, 1e4f, 1, 0.8f},
    };
    for (const Case& c : cases) {
        const std::optional<vec4> got =
            SelectionOutline::coverage(*c.mask, side, 20 + c.dx, 20 + c.dy, outlineTestStyle(c.width), c.scale);
        ASSERT_EQ(got.has_value(), c.alpha.has_value()) << c.name;
        if (!got) continue;
        EXPECT_NEAR(got->w, *c.alpha, 1e-5f) << c.name;
        EXPECT_EQ(got->x, 0.9f) << c.name << ": the secondary colour";
    }
    EXPECT_NEAR(SelectionOutline::coverage(one, side, 22, 21, outlineTestStyle(2), 1)->w / 0.8f, 0.764f, 5e-4f);

    // The hidden opacity is held to 0…1 as the composite shader holds it:
    // never more than the colour's own alpha, and NaN draws nothing hidden.
    SelectionOutlineStyle held = outlineTestStyle(2);
    held.hiddenOpacity = 2;
    EXPECT_NEAR(SelectionOutline::coverage(hidden, side, 21, 20, held, 1)->w, 0.8f, 1e-6f);
    held.hiddenOpacity = outlineNaN;
    EXPECT_FALSE(SelectionOutline::coverage(hidden, side, 21, 20, held, 1).has_value());
    EXPECT_NEAR(SelectionOutline::coverage(one, side, 21, 20, held, 1)->w, 0.8f, 1e-6f) << "visible parts keep theirs";

    // Held radius: a texel 65 pixels away is beyond every search square.
    std::vector<MaskTexel> wide(200 * 3);
    wide[1 * 200 + 100] = visibleSecondary;
    EXPECT_TRUE(SelectionOutline::coverage(wide, 200, 100 + 60, 1, outlineTestStyle(1e4f), 1).has_value());
    EXPECT_FALSE(SelectionOutline::coverage(wide, 200, 100 + 65, 1, outlineTestStyle(1e4f), 1).has_value());
    EXPECT_FALSE(SelectionOutline::coverage(wide, 200, 100 + 64, 1, outlineTestStyle(1e4f), 1).has_value())
        << "R is 64: no fall-off pixel beyond it";
}

TEST(SelectionOutlineTests, ThePrimaryColourTakesTheNearestAndEveryTie) {
    constexpr int64_t side = 11;
    std::vector<MaskTexel> mask(side * side);
    const MaskTexel secondary{MaskTexel::selected, MaskTexel::visible};
    const MaskTexel primary = secondary | MaskTexel::primary;
    mask[5 * side + 3] = primary;
    mask[5 * side + 7] = secondary;
    const SelectionOutlineStyle style = outlineTestStyle(2);
    EXPECT_EQ(SelectionOutline::coverage(mask, side, 5, 5, style, 1)->x, style.primaryColor.x) << "a tie";
    EXPECT_EQ(SelectionOutline::coverage(mask, side, 6, 5, style, 1)->x, style.secondaryColor.x);
    EXPECT_EQ(SelectionOutline::coverage(mask, side, 4, 5, style, 1)->x, style.primaryColor.x);
    // At the mask's edges the square is cut, not read past.
    std::vector<MaskTexel> corner(side * side);
    corner[0] = primary;
    EXPECT_TRUE(SelectionOutline::coverage(corner, side, 1, 1, style, 1).has_value());
    EXPECT_FALSE(SelectionOutline::coverage(corner, side, side - 1, side - 1, style, 1).has_value());
}

TEST(SelectionOutlineDeathTest, CoverageOutsideTheMaskStops) {
    const std::vector<MaskTexel> mask(12);
    const SelectionOutlineStyle style = outlineTestStyle(2);
    EXPECT_DEATH(SelectionOutline::coverage(mask, 4, 4, 0, style, 1), "outside the 4 x 3 mask");
    EXPECT_DEATH(SelectionOutline::coverage(mask, 4, 0, 3, style, 1), "outside the 4 x 3 mask");
    EXPECT_DEATH(SelectionOutline::coverage(mask, 0, 0, 0, style, 1), "mask width of 0");
}
