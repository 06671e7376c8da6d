/*
 * Checks the shadow setup from its parts up to the finished uniform block. Cascade splitting and
 * fitting come first, then the projections of spot and point lights, then the choice of lights
 * that get a shadow slot. The last tests run ShadowSetup::build, which joins these steps into
 * tiles, slots and uniforms. The slots chosen there travel with the lights into LightClusters, and
 * uniforms() uses them to put the matrices in the clusters' order.
 */
#include "EngineAssets/Components/Lights.h"
#include "EngineRendering/Shadows/LocalLightShadows.h"
#include "EngineRendering/Shadows/ShadowCascades.h"
#include "EngineRendering/Shadows/ShadowSetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// Stands for a split that no view depth gets past, as a single fixed box needs.
constexpr float largest = std::numeric_limits<float>::max();
const Mat4 view = Mat4::lookAt({0, 2, 5}, {0, 0, 0}, {0, 1, 0});
const Mat4 cameraProjection = Mat4::perspective(1.0f, 16.0f / 9.0f, 0.1f, 100.0f);

void expectNear(const Mat4& a, const Mat4& b, float tolerance) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tolerance) << "column " << c << " row " << r;
}

PunctualLight caster(vec3 position, vec3 direction, float range) {
    PunctualLight light;
    light.position = position;
    light.direction = direction;
    light.color = {1, 1, 1};
    light.range = range;
    light.castsShadows = true;
    // A zero direction makes a point light in these tests, so the cone is set for spots only; 0.3
    // and 0.5 are radians off the axis.
    if (direction.x != 0 || direction.y != 0 || direction.z != 0) {
        light.cosInner = std::cos(0.3f);
        light.cosOuter = std::cos(0.5f);
    }
    return light;
}

RenderItem item(vec3 center, vec3 half, int64_t mesh = 0, int64_t material = 0) {
    RenderItem i;
    i.mesh = mesh;
    i.material = material;
    i.bounds = {center, half};
    i.instance.params = {1, 0, 0, 0};
    // As in the batch tests, the colour repeats the centre.
    i.instance.color = {center.x, center.y, center.z, 1};
    return i;
}

} // namespace

TEST(ShadowCascadesTest, SplitDistances) {
    // The last argument blends even and geometric spacing. At 0 the steps are equal, (9 - 1) / 4 =
    // 2 each; at 1 each split is a constant factor further, here 16^(1/4) = 2.
    auto even = ShadowCascades::splitDistances(1, 9, 4, 0);
    EXPECT_EQ(even, (std::vector<float>{3, 5, 7, 9}));
    auto geometric = ShadowCascades::splitDistances(1, 16, 4, 1);
    ASSERT_EQ(geometric.size(), 4u);
    EXPECT_FLOAT_EQ(geometric[0], 2);
    EXPECT_FLOAT_EQ(geometric[1], 4);
    EXPECT_FLOAT_EQ(geometric[2], 8);
    EXPECT_EQ(geometric[3], 16) << "the last split is the far end exactly";
    // A count below one still yields one split, which is the far end.
    EXPECT_EQ(ShadowCascades::splitDistances(1, 9, 0, 0.5f), (std::vector<float>{9}));
    EXPECT_EQ(ShadowCascades::splitDistances(1, 9, -3, 0.5f).size(), 1u);
    // A far end not beyond near becomes near * 1.001. Near itself is at least 0.0001, so 0, 0
    // gives 0.0001001.
    EXPECT_FLOAT_EQ(ShadowCascades::splitDistances(2, 1, 1, 0)[0], 2.002f) << "far raised above near";
    EXPECT_FLOAT_EQ(ShadowCascades::splitDistances(0, 0, 1, 0)[0], 0.0001001f);
}

// Standard and reversed depth give the same planes; anything but a sound
// perspective matrix is refused.
TEST(ShadowCascadesTest, PerspectiveParameters) {
    auto standard = ShadowCascades::perspectiveParameters(cameraProjection);
    // Swapping near and far in the call produces the reversed matrix; the result must still name
    // the smaller distance near.
    auto reversed = ShadowCascades::perspectiveParameters(Mat4::perspective(1.0f, 16.0f / 9.0f, 100.0f, 0.1f));
    ASSERT_TRUE(standard && reversed);
    EXPECT_NEAR(standard->near, 0.1f, 1e-5f);
    EXPECT_NEAR(standard->far, 100, 0.05f);
    EXPECT_NEAR(reversed->near, standard->near, 1e-5f);
    EXPECT_NEAR(reversed->far, standard->far, 0.05f);
    // Half the vertical field of view of 1 radian.
    EXPECT_FLOAT_EQ(standard->tangents.y, std::tan(0.5f));
    EXPECT_FALSE(ShadowCascades::perspectiveParameters(Mat4::orthographic(-1, 1, -1, 1, 0.1f, 10)));
    EXPECT_FALSE(ShadowCascades::perspectiveParameters(Mat4::identity));
    Mat4 nan = cameraProjection;
    nan.c2.z = NAN;
    EXPECT_FALSE(ShadowCascades::perspectiveParameters(nan));
    // fit passes the refusal on as an empty result, so a caller has to test it before use.
    EXPECT_FALSE(ShadowCascades::fit(view, Mat4::orthographic(-1, 1, -1, 1, 0.1f, 10), 50, 4, 0.5f, 0.1f,
                                     normalize(vec3{0.3f, 1, 0.2f}), 20, 1024));
}

// Counts clamp to 1...4, the range to [2 near, far], the blend to 0.5; a
// cascade's size ignores the camera's turn and its centre sits on whole texels.
TEST(ShadowCascadesTest, FitClampsAndSnaps) {
    vec3 toLight = normalize(vec3{0.3f, 1, 0.2f});
    auto fit = [&](const Mat4& v, float maxDistance, int64_t count, float blend) {
        // Dereferenced unchecked because cameraProjection is a perspective matrix, which fit
        // accepts.
        return *ShadowCascades::fit(v, cameraProjection, maxDistance, count, 0.5f, blend, toLight, 20, 2048);
    };
    EXPECT_EQ(fit(view, 50, 7, 0.1f).size(), 4u);
    EXPECT_EQ(fit(view, 50, 0, 0.1f).size(), 1u);
    EXPECT_NEAR(fit(view, 0.05f, 1, 0.1f)[0].end, 0.2f, 1e-5f);
    EXPECT_NEAR(fit(view, 500, 1, 0.1f)[0].end, 100, 0.05f);

    // The blend of 0.8 is cut to 0.5, the factor in the expectations below.
    auto cascades = fit(view, 50, 3, 0.8f);
    EXPECT_NEAR(cascades[0].start, 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(cascades[0].blendStart, cascades[0].end - 0.5f * (cascades[0].end - cascades[0].start));
    // A cascade begins where the one before starts to fade, so both cover the blend band.
    EXPECT_EQ(cascades[1].start, cascades[0].blendStart);
    // From the second cascade on, the band is a share of the distance between the two ends and not
    // of the overlapping start. With ends at 4 and 10 it would begin at 7.
    EXPECT_FLOAT_EQ(cascades[1].blendStart, cascades[1].end - 0.5f * (cascades[1].end - cascades[0].end));
    // The sphere around the cascade fills 2040 of the 2048 texels, which leaves a border of 4 on
    // every side for filtering.
    EXPECT_FLOAT_EQ(cascades[0].extent, cascades[0].radius * 2048 / 2040);
    EXPECT_FLOAT_EQ(cascades[0].texelSize, 2 * cascades[0].extent / 2048);

    // Same eye and projection, other direction. The extent comes from a sphere, so turning must
    // not change it; otherwise the texel size would vary and shadow edges would shimmer.
    auto turned = fit(Mat4::lookAt({0, 2, 5}, {4, 1, 0}, {0, 1, 0}), 50, 3, 0.8f);
    Mat4 light = ShadowCascades::lightView(toLight);
    for (size_t i = 0; i < cascades.size(); ++i) {
        EXPECT_FLOAT_EQ(turned[i].extent, cascades[i].extent);
        // The box's centre in light space: the cameraProjection's translation undone.
        Mat4 box = turned[i].viewProjection * light.inverse();
        // The box maps x to c0.x * x + c3.x, which is 0 at its middle; solving for x gives the
        // centre.
        float cx = -box.c3.x / box.c0.x;
        EXPECT_NEAR(cx / turned[i].texelSize, std::round(cx / turned[i].texelSize), 1e-2f);
    }
    // A light straight overhead is parallel to the usual up vector, which would leave the look-at
    // without a side axis, so z takes its place.
    EXPECT_EQ(ShadowCascades::lightView({0, 1, 0}), Mat4::lookAt({0, 1, 0}, {0, 0, 0}, {0, 0, 1}));
}

TEST(LocalLightShadowsTest, DepthTermsAndBorders) {
    // The scale is size / (size - 8), with the divisor held at 1 or more: 9 / 1 = 9, and a tile of
    // 4 gives 4 / 1 instead of a negative scale.
    EXPECT_EQ(LocalLightShadows::borderScale(9), 9);
    EXPECT_EQ(LocalLightShadows::borderScale(4), 4);
    EXPECT_FLOAT_EQ(LocalLightShadows::borderScale(1024), 1024.0f / 1016);
    // Near is a hundredth of the range but at least 0.02: range 1 would give 0.01 and is raised,
    // range 10 gives 0.1.
    EXPECT_FLOAT_EQ(LocalLightShadows::near(1), 0.02f);
    EXPECT_FLOAT_EQ(LocalLightShadows::near(10), 0.1f);
    auto d = LocalLightShadows::pointDepth(1);
    // Depth is a + b / distance, 0 at the near plane and 1 at the light's range.
    EXPECT_FLOAT_EQ(d.a + d.b / 0.02f, 0);
    EXPECT_FLOAT_EQ(d.a + d.b / 1.0f, 1);
    // A 90 degree face is 2 wide at distance 1. The border widens it by 128 / 120, and dividing by
    // 128 texels gives 2 / 120 per unit of distance.
    EXPECT_FLOAT_EQ(LocalLightShadows::pointTexelPerDistance(128), 128.0f / 120 * 2 / 128);
}

// Each written-out face equals perspective times look-at; a spot's cone
// is capped at 80 degrees.
TEST(LocalLightShadowsTest, FacesAndSpotsProject) {
    PunctualLight light = caster({1, 2, 3}, {0, 0, 0}, 8);
    for (int64_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        const auto& f = LocalLightShadows::faces[size_t(face)];
        auto depth = LocalLightShadows::pointDepth(8);
        float n = LocalLightShadows::near(8);
        // Far is solved back from a, so the expected matrix shares the depth terms under test.
        float far = depth.a * n / (depth.a - 1); // a = f / (f - n)
        // The border scale of 128 / 120 opens the face to about 93.7 degrees, so neighbouring
        // faces overlap and a filter near an edge still finds depth.
        Mat4 expected = Mat4::perspective(2 * std::atan(LocalLightShadows::borderScale(128)), 1, n, far) *
                        Mat4::lookAt(light.position, light.position + f.forward, f.up);
        expectNear(LocalLightShadows::pointFace(light, face, 128), expected, 1e-4f);
    }
    PunctualLight wide = caster({0, 0, 0}, {0, 0, -1}, 10);
    // 85 degrees off the axis, beyond the cap; the two matrices agree only if spot() limits the
    // angle itself.
    wide.cosOuter = std::cos(85.0f * 3.14159265f / 180);
    PunctualLight capped = wide;
    capped.cosOuter = std::cos(LocalLightShadows::maxSpotAngle);
    expectNear(LocalLightShadows::spot(wide, 256).viewProjection, LocalLightShadows::spot(capped, 256).viewProjection,
               1e-5f);
    auto s = LocalLightShadows::spot(caster({0, 0, 0}, {0, 0, -1}, 10), 256);
    // Half the width seen at distance 1: the tangent of the outer angle, widened by the border.
    float t = LocalLightShadows::borderScale(256) * std::tan(0.5f);
    EXPECT_FLOAT_EQ(s.texelPerDistance, 2 * t / 256);
    vec4 edge = s.viewProjection * vec4{0, 0, -10, 1};
    EXPECT_NEAR(edge.z / edge.w, 1, 1e-5f) << "the range is the far plane";
}

// Slots go to the best scored lights in view, spots and points counted
// apart; every slot is rewritten.
TEST(ShadowedLightsTest, SlotsGoToTheBestScoredLights) {
    std::vector<PunctualLight> lights;
    // Ten spots at distances 2 to 11 with equal range, so the nearer one scores higher, for eight
    // spot slots.
    for (int i = 0; i < 10; ++i) lights.push_back(caster({0, 0, -2.0f - float(i)}, {0, 0, -1}, 3));
    lights.push_back(caster({0, 0, -30}, {0, 0, 0}, 2));
    lights.push_back(caster({0, 0, -4}, {0, 0, 0}, 2));
    PunctualLight off = caster({0, 0, -3}, {0, 0, 0}, 2);
    off.castsShadows = false;
    off.shadowSlot = 3;
    lights.push_back(off);
    // Puts the spots farthest first, so that input order cannot pass for ranking; the three point
    // lights stay at indices 10 to 12. The spot that is i-th nearest is now lights[9 - i].
    std::reverse(lights.begin(), lights.end() - 3);
    ShadowedLights::select(lights, {0, 0, 0}, std::nullopt, 8, 4);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(lights[size_t(9 - i)].shadowSlot, i < 8 ? i : -1) << i;
    // Points have their own numbering from 0, so the light 4 away gets slot 0 and the one 30 away
    // slot 1.
    EXPECT_EQ(lights[10].shadowSlot, 1);
    EXPECT_EQ(lights[11].shadowSlot, 0);
    EXPECT_EQ(lights[12].shadowSlot, -1) << "a light without shadows loses its old slot";

    // Out of view, and a light around the eye (score 100) before one of radius 0.
    Frustum frustum(cameraProjection * Mat4::lookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0}));
    std::vector<PunctualLight> few{caster({0, 0, 50}, {0, 0, 0}, 2), caster({0, 0, -1}, {0, 0, 0}, 0),
                                   caster({0, 0, 0}, {0, 0, 0}, 3)};
    // Just one point slot is on offer: the first light lies behind the eye, and the other two
    // compete for it.
    ShadowedLights::select(few, {0, 0, 0}, frustum, 8, 1);
    EXPECT_EQ(few[0].shadowSlot, -1);
    EXPECT_EQ(few[1].shadowSlot, -1);
    EXPECT_EQ(few[2].shadowSlot, 0);
}

// Only point lights: no cascade, but the atlas keeps its cascade tile.
// A sun without shadows and no local shadow: no setup at all.
TEST(ShadowSetupTest, WhatGetsASetup) {
    ShadowSetup::Focus focus{view, cameraProjection, Frustum(cameraProjection * view)};
    std::vector<PunctualLight> lights{caster({0, 1, 0}, {0, 0, 0}, 5)};
    // The empty optional means there is no sun at all; the direction is still passed.
    auto setup = ShadowSetup::build(std::nullopt, {0, 1, 0}, focus, lights, {}, RenderQuality::low, false);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->base.info.x, 0);
    EXPECT_EQ(setup->stats.cascades, 0);
    EXPECT_EQ(setup->stats.pointShadows, 1);
    // One tile for each face of the point light.
    EXPECT_EQ(setup->tiles.size(), 6u);
    EXPECT_EQ(setup->layout.cascadeRects.size(), 1u);
    // Below the reserved cascade tile and the two shelves of spot tiles.
    EXPECT_EQ(setup->tiles[0].rect, (ShadowRect{0, 1536, 128, 128}));
    // Faces fill three columns and two rows: face 5 is in column 2, row 1, so x = 2 * 128 and y =
    // 1536 + 128.
    EXPECT_EQ(setup->tiles[5].rect, (ShadowRect{256, 1664, 128, 128}));
    // The atlas keeps room for every slot, used or not: 1024 for the cascade, 512 for spots and
    // 512 for two shelves of point rectangles make 2048.
    EXPECT_EQ(setup->stats, (ShadowStats{0, 0, 1, 6, 1024, 2048}));

    // A sun that is present but casts nothing must count like an absent one.
    DirectionalLight off;
    off.castsShadows = false;
    lights[0].castsShadows = false;
    EXPECT_FALSE(ShadowSetup::build(off, {0, 1, 0}, focus, lights, {}, RenderQuality::low, false));
}

// The uniform block's lanes for a fixed box, for cascades, and for local
// lights through the clusters' order.
TEST(ShadowSetupTest, UniformLanes) {
    ShadowSetup::Focus focus{view, cameraProjection, Frustum(cameraProjection * view)};
    DirectionalLight sun;
    // Setting a centre selects one fixed box instead of cascades that follow the camera.
    sun.shadowCenter = vec3{1, 0, 1};
    sun.shadowBias = 0.002f;
    std::vector<PunctualLight> none;
    vec3 toLight = normalize(vec3{0.2f, 1, 0.3f});
    auto box = ShadowSetup::build(sun, toLight, focus, none, {item({0, -1, 0}, {5, 1, 5})}, RenderQuality::medium, true);
    ASSERT_TRUE(box);
    const ShadowUniforms& u = box->base;
    EXPECT_EQ(u.cascadeSplits, (vec4{largest, 0, 0, 0}));
    EXPECT_EQ(u.cascadeBlendStarts, (vec4{largest, 0, 0, 0}));
    EXPECT_EQ(u.cascadeBiases.x, 0.002f);
    // The light's normal offset is in texels; the uniform holds it in world units, multiplied by
    // the box width over 2048.
    EXPECT_FLOAT_EQ(u.cascadeNormalOffsets.x, sun.shadowNormalOffset * 2 * sun.shadowExtent / 2048);
    EXPECT_EQ(u.info, (vec4{1, 0, 0, 0}));
    EXPECT_EQ(u.atlas, (vec4{1.0f / 2048, 1.0f / 2048, 1, 1})) << "medium filters with radius 1; cascade colouring on";
    EXPECT_EQ(u.local, (vec4{1.5f, 1.5f, 0, 0}));
    // Lanes without a cascade hold the identity.
    EXPECT_EQ(u.cascadeMatrices[1], Mat4::identity);
    vec4 centre = u.cascadeMatrices[0] * vec4{1, 0, 1, 1};
    EXPECT_NEAR(centre.x, 0.5f, 1e-5f) << "the fixed centre is the box's middle, unsnapped";
    EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
    ASSERT_EQ(box->tiles.size(), 1u);
    // The floor is the lowest point of the items: centre -1 minus half height 1.
    EXPECT_FLOAT_EQ(box->tiles[0].culling.sweep->receiverFloor, -2);
    Mat4 camera = view.inverse();
    // depthRow turns a world position into view depth. The camera looks at the origin, so the
    // depth there is the eye's distance, sqrt(4 + 25), about 5.39.
    EXPECT_NEAR(dot(vec3{u.depthRow.x, u.depthRow.y, u.depthRow.z}, vec3{0, 0, 0}) + u.depthRow.w,
                length(vec3{camera.c3.x, camera.c3.y, camera.c3.z}), 1e-4f);

    DirectionalLight follow;
    // The point light comes first on purpose: the clusters put spots ahead of it, so their order
    // differs from this one.
    std::vector<PunctualLight> lights{caster({0, 1, 0}, {0, 0, 0}, 5), caster({0, 3, 0}, {0, -1, 0}, 6),
                                      caster({2, 3, 0}, {0, -1, 0}, 6)};
    auto setup = ShadowSetup::build(follow, toLight, focus, lights, {}, RenderQuality::low, false);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->stats.cascades, 2);
    // Two cascades, one tile for each of the two spots and six faces.
    EXPECT_EQ(setup->tiles.size(), 2u + 2 + 6);
    EXPECT_GT(setup->base.cascadeSplits.y, setup->base.cascadeSplits.x);
    EXPECT_LT(setup->base.cascadeBlendStarts.x, setup->base.cascadeSplits.x);
    // Shares of the 2048 by 1536 atlas: a cascade tile of 1024, then a spot tile of 256, where 256
    // / 2048 = 0.125.
    EXPECT_EQ(setup->base.tiles, (vec4{0.5f, 1024.0f / 1536, 0.125f, 256.0f / 1536}));

    LightClusters clusters;
    // Must follow build, which writes the shadow slots into lights; the clusters copy them from
    // there.
    clusters.build(lights, Mat4::lookAt({0, 2, 8}, {0, 1, 0}, {0, 1, 0}), cameraProjection);
    ASSERT_EQ(clusters.shadowedSpots, 2);
    ASSERT_EQ(clusters.shadowedPoints, 1);
    ShadowUniforms full = setup->uniforms(clusters);
    EXPECT_EQ(full.info.z, 2);
    EXPECT_EQ(full.info.w, 1);
    for (int k = 0; k < 2; ++k) {
        // Lane k belongs to the k-th light of the clusters, whose slot number leads to the matrix
        // made by build. Mixing up the two orders would give a spot another light's shadow.
        const auto& slot = setup->spotSlots[size_t(clusters.lights[size_t(k)].shadowSlot)];
        EXPECT_EQ(full.spotMatrices[size_t(k)], slot.matrix);
        EXPECT_EQ(full.spotParams[size_t(k)], slot.params);
    }
    EXPECT_EQ(full.pointPositions[0], setup->pointSlots[0].position);
    EXPECT_EQ(full.pointPositions[0].x, 0);
    EXPECT_EQ(full.pointPositions[0].y, 1);
    EXPECT_EQ(full.spotMatrices[2], Mat4::identity);
}

// Without a cameraProjection the sun gets one box ahead of the camera, which
// moves only in whole texels of the light view.
TEST(ShadowSetupTest, SnappedBoxMovesInWholeTexels) {
    DirectionalLight sun;
    sun.shadowExtent = 10;
    std::vector<PunctualLight> none;
    vec3 toLight = normalize(vec3{0.2f, 1, 0.3f});
    // 20 / 1024, about 0.0195 world units per texel of a low quality tile.
    float texel = 2 * sun.shadowExtent / 1024;
    auto centreOf = [&](float x) {
        ShadowSetup::Focus focus{Mat4::lookAt({x, 2, 5}, {x, 0, 0}, {0, 1, 0}), std::nullopt, std::nullopt};
        auto setup = ShadowSetup::build(sun, toLight, focus, none, {}, RenderQuality::low, false);
        // Undoing the light view leaves only the step from light space to texture coordinates,
        // from which the centre can be read.
        Mat4 box = setup->base.cascadeMatrices[0] * ShadowCascades::lightView(toLight).inverse();
        // Texture x = 0.5 at the box centre: 0.5 (cx' / e) + 0.5.
        return (0.5f - box.c3.x) / box.c0.x;
    };
    // The camera moves by less than a texel (0.013) up to well over a hundred texels (2.7).
    for (float x : {0.0f, 0.013f, 0.31f, 2.7f}) {
        float c = centreOf(x);
        EXPECT_NEAR(c / texel, std::round(c / texel), 2e-3f) << x;
    }
}

// A cascade draws the casters whose shadow can land where it is read: the
// view depths nearer than its split and past the previous cascade's blend
// start, widened by how far a read reaches. The rows expected left out are
// drawn without the depth test, so only it leaves them out.
TEST(ShadowSetupTest, CascadesDrawTheCastersTheirDepthsCanRead) {
    // A level camera at the origin of z, so a caster's view depth is simply -z.
    const Mat4 level = Mat4::lookAt({0, 2, 0}, {0, 2, -10}, {0, 1, 0});
    ShadowSetup::Focus focus{level, cameraProjection, Frustum(cameraProjection * level)};
    std::vector<PunctualLight> none;
    DirectionalLight sun;
    sun.cascadeBlend = 0.3f;
    auto build = [&](vec3 toLight) {
        // A wide ground slab with its top at y = 0 gives the shadows somewhere to land.
        auto setup = ShadowSetup::build(sun, toLight, focus, none, {item({0, -0.5f, -20}, {50, 0.5f, 50})},
                                        RenderQuality::low, false);
        EXPECT_TRUE(setup && setup->tiles.size() == 2u);
        return *setup;
    };
    const ShadowSetup down = build({0, 1, 0});
    const float blendStart = down.base.cascadeBlendStarts.x, split = down.base.cascadeSplits.x;
    // The band must be wide enough for the rows to fall clearly inside or outside it.
    ASSERT_LT(blendStart + 1, split);
    // A read lands up to the normal offset away, then filters at least 1.5 texels around.
    const float texel = down.base.cascadeNormalOffsets.x / sun.shadowNormalOffset;
    const float reach = (sun.shadowNormalOffset + 1.5f) * texel;

    // The last two fields are the expected answers of tiles 0 and 1; height is the top of the
    // caster's box.
    struct Row {
        const char* name;
        vec3 toLight;
        float depth;
        float height;
        bool nearDraws;
        bool farDraws;
    };
    const vec3 slanted = normalize(vec3{0, 1, 1});
    // The third row adds the box's half size of 0.1, so its near face lies 0.9 of a reach past the
    // split. In the slanted row the centre falls 4.9 and moves as far forward, ending about 2.9
    // past the blend start.
    const Row rows[] = {
        {"well inside the near split", {0, 1, 0}, blendStart / 2, 1, true, false},
        {"in the blend band", {0, 1, 0}, (blendStart + split) / 2, 1, true, true},
        {"past the split by less than a read's reach", {0, 1, 0}, split + 0.1f + 0.9f * reach, 1, true, true},
        {"far past the split", {0, 1, 0}, 2 * split, 1, false, true},
        {"nearer, with a shadow running past the blend start", slanted, blendStart - 2, 5, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ShadowSetup setup = row.toLight == vec3{0, 1, 0} ? down : build(row.toLight);
        const Bounds caster{{0, row.height - 0.1f, -row.depth}, {0.1f, 0.1f, 0.1f}};
        const bool wanted[2] = {row.nearDraws, row.farDraws};
        for (size_t t = 0; t < 2; ++t) {
            // A copy, since the depth test is removed from it below and the rows share the setup.
            ShadowTileCulling culling = setup.tiles[t].culling;
            EXPECT_EQ(culling.draws(caster), wanted[t]) << "cascade " << t;
            culling.slice.reset();
            if (!wanted[t]) {
                EXPECT_TRUE(culling.draws(caster)) << "cascade " << t << " without the depth test";
            }
        }
    }
    // An unusable bound costs one extra draw instead of a missing shadow.
    EXPECT_TRUE(down.tiles[1].culling.draws({{0, NAN, -1}, {0.1f, 0.1f, 0.1f}})) << "NaN bounds are kept";
}
