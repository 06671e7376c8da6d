/*
 * Checks how PunctualLight gathers lights from a World and how LightClusters orders, limits and
 * bins them into a grid of 16 × 9 tiles and 16 depth slices. Tests hand lights, a view and a
 * projection to build, then read the arrays, counts and slicing it leaves in the object. Several
 * tests build one object repeatedly, since that state lives on between builds and must not leak
 * into the next result. Random scenes draw from a seeded stream, so the order of the draws is part
 * of the test data.
 */
#include "EngineAssets/Components/Lights.h"
#include "EngineRendering/Lighting/LightClusters.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

// Looking from the origin down −Z with +Y up makes the view matrix the identity, so world
// coordinates are also view coordinates and a light at z = −10 has depth 10.
const Mat4 camera = Mat4::lookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
const Mat4 projection = Mat4::perspective(1.0f, 16.0f / 9.0f, 0.1f, 200.0f);

PunctualLight point(vec3 position, float range, int64_t slot = -1) {
    PunctualLight light;
    light.position = position;
    light.color = {1, 1, 1};
    light.range = range;
    light.shadowSlot = slot;
    return light;
}

PunctualLight spot(vec3 position, vec3 direction, float range, int64_t slot = -1) {
    SpotLight component;
    component.range = range;
    PunctualLight light(component, position, direction);
    light.shadowSlot = slot;
    return light;
}

/// A repeatable stream of floats in [0, 1).
struct RandomFloats {
    uint32_t seed;
    float operator()() {
        seed = seed * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly. The largest result is
        // 16777215 / 16777216, whereas converting all 32 bits could round up to 1 and leave the
        // range.
        return float(seed >> 8) / float(1 << 24);
    }
};

} // namespace

// Lights that cannot light anything are not gathered; spot cones clamp.
TEST(PunctualLightTest, GatherSkipsLightsThatCannotLight) {
    World world;
    struct Case {
        float range;
        vec3 color;
        float intensity;
        bool gathered;
    };
    const Case cases[] = {{10, {1, 1, 1}, 1, true},       {0, {1, 1, 1}, 1, false},
                          {-2, {1, 1, 1}, 1, false},      {INFINITY, {1, 1, 1}, 1, false},
                          {NAN, {1, 1, 1}, 1, false},     {10, {0, 0, 0}, 1, false},
                          {10, {-1, -1, -1}, 1, false},   {10, {1, 1, 1}, 0, false},
                          {10, {0, 0.5f, 0}, 1, true}};
    // Counts the cases that should survive, here the first and the last, so it ends at 2: the
    // points take indices 0 and 1, the two usable spots 2 and 3.
    int expected = 0;
    for (const Case& c : cases) {
        world.spawn(Transform({float(expected), 0, 0}), PointLight(c.color, c.intensity, c.range, false));
        expected += c.gathered ? 1 : 0;
    }
    // A spot light whose entity's −Z axis is zero, and one with wide, inverted cones.
    world.spawn(Transform({0, 0, 0}, Quat::identity, vec3{1, 1, 0}), SpotLight({1, 1, 1}, 5, 10, 0.2f, 0.4f, false));
    // Both angles, 1.6 rad or about 91.7 degrees, exceed the limit and clamp to the same value, so
    // the two cosines are equal. Intensity 2 is multiplied into the colour, giving {2, 1, 0}.
    world.spawn(Transform({0, 2, 0}), SpotLight({1, 0.5f, 0}, 2, 10, 1.6f, 1.6f, true));
    world.spawn(Transform({0, 3, 0}), SpotLight({1, 1, 1}, 2, 10, 0.6f, 0.3f, false));
    world.propagateTransforms(JobSystem::shared());

    auto lights = PunctualLight::gather(world);
    ASSERT_EQ(lights.size(), size_t(expected + 2));
    for (int i = 0; i < expected; ++i) {
        EXPECT_FALSE(lights[size_t(i)].isSpot());
        EXPECT_EQ(lights[size_t(i)].cosOuter, -1);
    }
    const PunctualLight& wide = lights[size_t(expected)];
    EXPECT_TRUE(wide.isSpot());
    EXPECT_EQ(wide.position, (vec3{0, 2, 0}));
    EXPECT_EQ(wide.direction, (vec3{0, 0, -1}));
    EXPECT_EQ(wide.color, (vec3{2, 1, 0}));
    EXPECT_FLOAT_EQ(wide.cosOuter, std::cos(PunctualLight::maxConeAngle)) << "89 degrees at most";
    EXPECT_EQ(wide.cosInner, wide.cosOuter);
    EXPECT_TRUE(wide.castsShadows);
    const PunctualLight& inverted = lights[size_t(expected) + 1];
    EXPECT_FLOAT_EQ(inverted.cosInner, std::cos(0.3f)) << "an inner angle above the outer uses the outer";

    std::vector<PunctualLight> reused(3);
    // The vector already holds three lights. Equality with the first result shows that this
    // overload replaces the contents instead of appending to them.
    PunctualLight::gather(world, reused);
    EXPECT_EQ(reused, lights);
}

TEST(PunctualLightTest, BoundingSpheresOfPointsAndNarrowAndWideSpots) {
    EXPECT_EQ(point({1, 2, 3}, 4).boundingSphere().radius, 4);
    PunctualLight narrow = spot({0, 0, 0}, {0, 0, -1}, 10);
    auto s = narrow.boundingSphere();
    // For a narrow cone the sphere passes through both the apex and the rim of the far end. With
    // half angle a, that puts the centre range / (2 cos a) along the axis, at a distance equal to
    // the radius.
    EXPECT_FLOAT_EQ(s.radius, 10 / (2 * narrow.cosOuter));
    EXPECT_FLOAT_EQ(s.center.z, -s.radius);
    SpotLight component;
    component.outerConeAngle = 1.2f;
    PunctualLight wide(component, {0, 0, 0}, {1, 0, 0});
    s = wide.boundingSphere();
    // Past 45 degrees the sphere is centred on the rim's circle instead. For 1.2 rad and the
    // component's own range of 15 that is about 5.4 along the axis with radius 14.0, where the
    // narrow formula would give 20.7.
    EXPECT_FLOAT_EQ(s.center.x, std::cos(1.2f) * 15);
    EXPECT_FLOAT_EQ(s.radius, std::sin(1.2f) * 15);
}

// An empty or invisible input leaves empty arrays and zero counts, and the
// slicing of the build before.
TEST(LightClustersTest, EmptyBuildKeepsItsSlicing) {
    LightClusters clusters;
    clusters.build({}, camera, projection);
    EXPECT_TRUE(clusters.isEmpty());
    EXPECT_EQ(clusters.cellCount, std::vector<uint16_t>(2304, 0));
    EXPECT_EQ(clusters.cellFirst, std::vector<uint16_t>(2304, 0));
    EXPECT_EQ(clusters.near, 1);
    EXPECT_EQ(clusters.sliceScale, 1);

    clusters.build({point({0, 0, -10}, 2)}, camera, projection);
    ASSERT_EQ(clusters.lights.size(), 1u);
    float near = clusters.near;
    float scale = clusters.sliceScale;
    // The sphere covers depths 8 to 12, and the 16 slices are spread over just that span in equal
    // steps of log2(depth). The scale is 16 / log2(1.5), about 27.35, so depth 12 lands at 16, the
    // end of the last slice.
    EXPECT_FLOAT_EQ(near, 8);
    EXPECT_FLOAT_EQ(scale, 16 / std::log2(12.0f / 8));
    // Behind the camera, and off to the side.
    clusters.build({point({0, 0, 5}, 2), point({100, 0, -10}, 2)}, camera, projection);
    EXPECT_TRUE(clusters.isEmpty());
    EXPECT_TRUE(clusters.indices.empty());
    EXPECT_EQ(clusters.stats, LightClusters::Stats{});
    EXPECT_EQ(clusters.near, near);
    EXPECT_EQ(clusters.sliceScale, scale);
    EXPECT_TRUE(clusters.lightsInCluster(5000).empty());
}

// Shadowed spots in slot order, then shadowed points, then the nearest;
// equal keys keep input order. A sphere reaching the camera plane is kept.
TEST(LightClustersTest, LightsComeInPriorityOrder) {
    std::vector<PunctualLight> input{point({0, 0, -30}, 2),     point({0, 0, -5}, 2, 0),
                                     spot({0, 0, -20}, {0, 0, -1}, 4, 1), point({1, 0, -8}, 2),
                                     spot({0, 0, -40}, {0, 0, -1}, 4, 0), point({-1, 0, -8}, 2),
                                     point({0, 0, 1}, 3)};
    LightClusters clusters;
    clusters.build(input, camera, projection);
    // Spots 4 and 2 lead by slots 0 and 1 although they are far away, then comes shadowed point 1.
    // Of the rest, 6 reaches behind the camera and counts as nearest, 3 and 5 tie at depth 8 and
    // stay in input order, and 0 is last.
    std::vector<PunctualLight> expected{input[4], input[2], input[1], input[6], input[3], input[5], input[0]};
    EXPECT_EQ(clusters.lights, expected);
    EXPECT_EQ(clusters.shadowedSpots, 2);
    EXPECT_EQ(clusters.shadowedPoints, 1);
    EXPECT_EQ(clusters.near, LightClusters::minimumNear) << "the light around the camera";
    LightClusters again;
    again.build(input, camera, projection);
    EXPECT_EQ(again.indices, clusters.indices);
    EXPECT_EQ(again.cellFirst, clusters.cellFirst);
}

// The limits: 1024 lights (the shadow counts before the cut), 255 per
// cluster and 12,288 references, each counted.
TEST(LightClustersTest, LimitsDropAndCount) {
    std::vector<PunctualLight> many;
    // The last light is the farthest but holds a shadow slot, so it sorts to the front and takes
    // one of the 1024 places. The other 1023 go to lights 0 to 1022, and light 1023 is the one
    // cut.
    for (int i = 0; i < 1025; ++i) many.push_back(point({0, 0, -10.0f - 0.01f * float(i)}, 0.05f, i == 1024 ? 0 : -1));
    LightClusters clusters;
    clusters.build(many, camera, projection);
    EXPECT_EQ(clusters.stats.lights, 1024);
    EXPECT_EQ(clusters.lights.front(), many.back()) << "the shadowed light first";
    EXPECT_EQ(clusters.shadowedPoints, 1);
    EXPECT_EQ(clusters.lights.back(), many[1022]) << "the farthest unshadowed light is cut";

    std::vector<PunctualLight> crowd(300, point({0, 0, -10}, 0.01f));
    clusters.build(crowd, camera, projection);
    EXPECT_EQ(clusters.stats.maxClusterLights, 255);
    EXPECT_EQ(clusters.stats.references % 255, 0);
    // All 300 lights touch the same clusters, so each touched cluster keeps 255 and drops 45.
    // Dividing the references by 255 gives the number of touched clusters, whatever the slicing
    // makes it.
    EXPECT_EQ(clusters.stats.droppedReferences, clusters.stats.references / 255 * 45);
    auto first = clusters.lightsInCluster(clusters.cluster({0, 0, -10}, projection));
    ASSERT_EQ(first.size(), 255u);
    EXPECT_EQ(first.front(), 0);
    EXPECT_EQ(first.back(), 254);

    // Wide lights reaching every tile of a few slices: more pairs than references.
    std::vector<PunctualLight> wide(100, point({0, 0, -50}, 49));
    clusters.build(wide, camera, projection);
    // With 100 lights no cluster can reach its own limit of 255, so the refusals here come from
    // the reference limit alone.
    EXPECT_EQ(clusters.stats.references, LightClusters::maxReferences);
    EXPECT_GT(clusters.stats.droppedReferences, 0);
    EXPECT_EQ(int64_t(clusters.indices.size()), LightClusters::maxReferences);
}

// Binning is exact where it matters: every point inside a light's sphere
// finds the light in its cluster, and no cluster lists a light whose sphere
// misses the cluster's box.
TEST(LightClustersTest, BinningCoversEverySphereAndOnlyItsClusters) {
    std::vector<PunctualLight> lights;
    RandomFloats next{7u};
    for (int i = 0; i < 40; ++i)
        lights.push_back(point({next() * 40 - 20, next() * 20 - 10, -next() * 60}, 0.5f + next() * 6));
    lights.push_back(spot({0, 2, -5}, {0.3f, -1, -0.5f}, 12));
    LightClusters clusters;
    clusters.build(lights, camera, projection);
    ASSERT_GT(clusters.lights.size(), 10u);

    int64_t missing = 0;
    // i indexes the lights as build ordered them, not the input vector, because the cluster lists
    // refer to that order.
    for (size_t i = 0; i < clusters.lights.size(); ++i) {
        auto s = clusters.lights[i].boundingSphere();
        vec4 c4 = camera * vec4{s.center.x, s.center.y, s.center.z, 1};
        for (int k = 0; k < 400; ++k) {
            vec3 d{next() * 2 - 1, next() * 2 - 1, next() * 2 - 1};
            // Points are drawn in a cube and those outside the unit ball are rejected, which
            // leaves roughly half of the 400 spread evenly through the sphere.
            if (dot(d, d) > 1) continue;
            vec3 p = vec3{c4.x, c4.y, c4.z} + d * s.radius;
            int64_t cluster = clusters.cluster(p, projection);
            if (cluster < 0) continue;
            vec4 clip = projection * vec4{p.x, p.y, p.z, 1};
            // A point in front of the camera gets a cluster even when it is off screen, so points
            // outside the view have to be skipped here; no light needs to be listed for them.
            if (std::fabs(clip.x / clip.w) > 1 || std::fabs(clip.y / clip.w) > 1) continue;
            auto listed = clusters.lightsInCluster(cluster);
            if (std::find(listed.begin(), listed.end(), int64_t(i)) == listed.end()) ++missing;
        }
    }
    EXPECT_EQ(missing, 0);

    // Inverts the slicing: slice k starts at depth near · 2^(k / sliceScale). With near 8 and
    // scale 27.35, slice 8 would start at about 9.80. The ends are 0 and infinity because the
    // first and last slices also take everything nearer or farther.
    std::array<float, 17> bound;
    bound[0] = 0;
    for (int k = 1; k < 16; ++k) bound[size_t(k)] = clusters.near * std::exp2(float(k) / clusters.sliceScale);
    bound[16] = INFINITY;
    const Mat4& p = projection;
    int64_t extra = 0;
    for (int64_t slice = 0; slice < 16; ++slice) {
        for (int64_t ty = 0; ty < 9; ++ty) {
            for (int64_t tx = 0; tx < 16; ++tx) {
                // An infinite depth would turn the corner arithmetic below into NaN. The lights
                // end before depth 70, so 1000 stands in for infinity without hiding an error.
                float far = std::min(bound[size_t(slice) + 1], 1000.0f);
                vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
                for (float d : {bound[size_t(slice)], far}) {
                    float w = p.c3.w - d * p.c2.w;
                    for (float nx : {2.0f * float(tx) / 16 - 1, 2.0f * float(tx + 1) / 16 - 1}) {
                        for (float ny : {1 - 2.0f * float(ty) / 9, 1 - 2.0f * float(ty + 1) / 9}) {
                            // Solves the projection for x and y at view z = −d. Tile edges run
                            // from −1 to 1 in x, but from 1 down to −1 in y, since row 0 is the
                            // top one.
                            vec3 q{(nx * w + p.c2.x * d - p.c3.x) / p.c0.x, (ny * w + p.c2.y * d - p.c3.y) / p.c1.y, -d};
                            lo = min(lo, q);
                            hi = max(hi, q);
                        }
                    }
                }
                for (int64_t i : clusters.lightsInCluster(LightClusters::clusterIndex(tx, ty, slice))) {
                    auto s = clusters.lights[size_t(i)].boundingSphere();
                    vec4 c4 = camera * vec4{s.center.x, s.center.y, s.center.z, 1};
                    vec3 c{c4.x, c4.y, c4.z};
                    // Clamping the centre to the box gives the box's nearest point; the small
                    // slack below absorbs rounding.
                    vec3 q = max(lo, min(c, hi));
                    if (length(q - c) > s.radius * 1.001f + 0.0001f) ++extra;
                }
            }
        }
    }
    EXPECT_EQ(extra, 0);
}

// The workers bin in any order; the result is the one-thread result, also
// when the per-cluster and reference limits refuse entries, and a smaller
// build after a larger one leaves nothing of it behind.
TEST(LightClustersTest, WorkersGiveTheOneThreadResult) {
    std::vector<PunctualLight> lights;
    RandomFloats next{3u};
    for (int i = 0; i < 700; ++i)
        lights.push_back(point({next() * 30 - 15, next() * 16 - 8, -20 - next() * 50}, 1 + next() * 12, i % 50 == 0 ? i / 50 : -1));
    // A near crowd in one place, over the per-cluster limit before the far lights fill the references.
    for (int i = 0; i < 300; ++i) lights.insert(lights.begin() + 3 * i, point({0.1f, 0, -3}, 0.2f + 0.001f * float(i)));
    // The job systems are declared before the clusters that point at them, so they are destroyed
    // after them.
    JobSystem one(1), many(6);
    LightClusters single, shared;
    single.jobs = &one;
    shared.jobs = &many;
    for (size_t count : {size_t(1000), size_t(90)}) {
        // The first 1000 entries are the whole list. The first 90 hold 30 lights of the crowd,
        // which sits at every third place, and 60 of the far ones.
        std::vector<PunctualLight> input(lights.begin(), lights.begin() + std::ptrdiff_t(count));
        single.build(input, camera, projection);
        shared.build(input, camera, projection);
        if (count == 1000) {
            EXPECT_EQ(single.stats.references, LightClusters::maxReferences);
            EXPECT_EQ(single.stats.maxClusterLights, LightClusters::maxLightsPerCluster);
        }
        EXPECT_EQ(shared.stats, single.stats);
        EXPECT_EQ(shared.lights, single.lights);
        EXPECT_EQ(shared.indices, single.indices);
        EXPECT_EQ(shared.cellFirst, single.cellFirst);
        EXPECT_EQ(shared.cellCount, single.cellCount);
    }
}

namespace {

/// A digest of everything a build gives: the lights in their order, the
/// shadow counts, the slicing, the cells, the indices and the stats.
uint64_t digestOf(const LightClusters& clusters) {
    // Hashes byte by byte, xor before multiply, as 64-bit FNV-1a does. The result depends on the
    // order of the mix calls, so adding or moving one changes every stored digest.
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    for (const PunctualLight& l : clusters.lights) {
        // Fields go in one at a time so that padding bytes inside PunctualLight, whose values are
        // unspecified, cannot reach the hash.
        mix(&l.position, sizeof l.position);
        mix(&l.range, sizeof l.range);
        mix(&l.shadowSlot, sizeof l.shadowSlot);
    }
    int64_t counts[] = {clusters.shadowedSpots,          clusters.shadowedPoints,           clusters.stats.lights,
                        clusters.stats.references,       clusters.stats.droppedReferences, clusters.stats.maxClusterLights,
                        int64_t(clusters.indices.size())};
    mix(counts, sizeof counts);
    mix(&clusters.near, sizeof clusters.near);
    mix(&clusters.sliceScale, sizeof clusters.sliceScale);
    mix(clusters.cellFirst.data(), clusters.cellFirst.size() * 2);
    mix(clusters.cellCount.data(), clusters.cellCount.size() * 2);
    mix(clusters.indices.data(), clusters.indices.size() * 2);
    return hash;
}

} // namespace

// Random scenes under and over every limit give exactly the results the
// build gave when it accepted entries in one pass in candidate order: the
// digests were taken from that build. Each scene is also built on one
// thread, on four workers and on the shared system, in turn on one object.
TEST(LightClustersTest, RandomScenesKeepTheInOrderResults) {
    struct Scene {
        uint32_t seed;
        int count;
        float spread;
        float minRange, maxRange;
        int crowd;
        bool tilted;
        uint64_t digest;
    };
    const Scene scenes[] = {
        {1, 3, 10, 1, 3, 0, false, 5808700411135318900u},        // a few
        {2, 40, 30, 0.5f, 6, 0, false, 14769090946349466666u},    // a few, some around and behind the camera
        {3, 256, 120, 2, 6, 0, true, 12874364015815583198u},      // the benchmark's kind of scene
        {4, 256, 60, 0.1f, 20, 0, true, 3983196280745628565u},   // mixed sizes
        {5, 900, 120, 0.5f, 3, 300, false, 4756042732237203404u}, // a crowd over the per-cluster limit
        {6, 1500, 120, 1, 8, 0, true, 12392889278464310677u},     // over the light limit
        {7, 300, 30, 10, 40, 0, false, 14235679934665611795u},    // over the reference limit
        {8, 600, 80, 0.01f, 3, 280, true, 16454358984251976961u}, // a crowd and many small lights
    };
    const Mat4 tilted = Mat4::lookAt({0, 12, 30}, {0, 0, 0}, {0, 1, 0});
    JobSystem one(1), four(4);
    LightClusters clusters;
    for (const Scene& scene : scenes) {
        RandomFloats next{scene.seed};
        std::vector<PunctualLight> lights;
        for (int i = 0; i < scene.count; ++i) {
            // Braces evaluate from left to right, which fixes the order of the draws. With a
            // spread of 120, z runs from 18 down to −102, so about 15% of the centres lie behind
            // the untilted camera.
            vec3 p{(next() - 0.5f) * scene.spread, (next() - 0.5f) * 12, (0.15f - next()) * scene.spread};
            float range = scene.minRange + next() * (scene.maxRange - scene.minRange);
            // A second number is drawn only for the roughly 5% of lights that get a slot, 0 to 7.
            // An extra or missing draw shifts the rest of the scene and its digest.
            int64_t slot = next() < 0.05f ? int64_t(next() * 8) : -1;
            if (i % 7 == 3)
                lights.push_back(spot(p, {next() - 0.5f, -1, next() - 0.5f}, range, slot));
            else
                lights.push_back(point(p, range, slot));
        }
        // Insertion at 2 · i puts the crowd at every other place. The position stays inside the
        // vector only while crowd does not exceed count by more than one.
        for (int i = 0; i < scene.crowd; ++i)
            lights.insert(lights.begin() + 2 * i, point({0.2f, 0.1f, -4}, 0.2f + 0.001f * float(i)));
        const Mat4& view = scene.tilted ? tilted : camera;
        for (JobSystem* jobs : {&one, &four, &JobSystem::shared()}) {
            clusters.jobs = jobs;
            clusters.build(lights, view, projection);
            EXPECT_EQ(digestOf(clusters), scene.digest) << "scene " << scene.seed << " on " << jobs->threadCount();
        }
    }
}

// Counts and offsets share a word; indices pack three to a word in 10 bits.
TEST(LightClustersTest, WritePacksCellsAndIndices) {
    std::vector<PunctualLight> lights{point({0, 0, -10}, 3), spot({0, 0, -10}, {0, 0, -1}, 6, 0),
                                      point({0.5f, 0, -10}, 3)};
    lights[0].color = {2, 3, 4};
    LightClusters clusters;
    clusters.build(lights, camera, projection);
    auto data = std::make_unique<LightClusters::GPUData>();
    data->indices.fill(0xFFFFFFFFu);
    data->positions[1000] = {9, 9, 9, 9};
    clusters.write(*data);
    const PunctualLight& s = clusters.lights[0];
    ASSERT_TRUE(s.isSpot());
    // Scale and offset map the cosine of the angle from the axis to 0 at cosOuter and 1 at
    // cosInner. The floor of 0.0001 keeps the division finite when both angles are equal. A point
    // light's 0 and 1 give 1 in every direction.
    float scale = 1 / std::max(s.cosInner - s.cosOuter, 0.0001f);
    EXPECT_EQ(data->colors[0].w, scale);
    EXPECT_EQ(data->directions[0].w, -s.cosOuter * scale);
    EXPECT_EQ(data->colors[1], (vec4{2, 3, 4, 0}));
    EXPECT_EQ(data->directions[1].w, 1) << "a point light's cone offset";
    EXPECT_FLOAT_EQ(data->positions[1].w, 1.0f / 9);
    EXPECT_EQ(data->positions[1000], (vec4{9, 9, 9, 9})) << "entries beyond the lights keep their contents";
    for (size_t c = 0; c < 2304; ++c)
        ASSERT_EQ(data->cells[c], uint32_t(clusters.cellCount[c]) << 16 | clusters.cellFirst[c]);
    // Index 4, for example, is in word 1 at bit 10. Ten bits hold 0 to 1023, which is just enough
    // for the limit of 1024 lights.
    for (size_t j = 0; j < clusters.indices.size(); ++j)
        ASSERT_EQ(data->indices[j / 3] >> (j % 3 * 10) & 0x3FF, clusters.indices[j]);
    EXPECT_EQ(data->indices[0] >> 30, 0u) << "the top bits of a written word are clear";
    EXPECT_EQ(data->indices[2000], 0xFFFFFFFFu) << "words beyond the indices keep their contents";
}

TEST(LightClustersTest, QueriesMapTilesAndSlices) {
    EXPECT_EQ(LightClusters::clusterIndex(15, 8, 15), 2303);
    EXPECT_EQ(LightClusters::tile({-1, 1}).x, 0);
    EXPECT_EQ(LightClusters::tile({-1, 1}).y, 0);
    // The right and bottom borders would compute to column 16 and row 9, one past the grid, and
    // clamp back to the last tile.
    EXPECT_EQ(LightClusters::tile({1, -1}).x, 15);
    EXPECT_EQ(LightClusters::tile({1, -1}).y, 8);
    EXPECT_EQ(LightClusters::tile({NAN, NAN}).x, 0);
    LightClusters clusters;
    clusters.near = 1;
    clusters.sliceScale = 2;
    EXPECT_EQ(clusters.slice(0), 0);
    EXPECT_EQ(clusters.slice(-3), 0);
    EXPECT_EQ(clusters.slice(0.5f), 0);
    // log2(2.1) · 2 is about 2.14, hence slice 2. The other depths give values outside 0 to 15,
    // infinity or NaN; converting the last two to an integer is undefined in C++, so they need an
    // answer of their own.
    EXPECT_EQ(clusters.slice(2.1f), 2);
    EXPECT_EQ(clusters.slice(1e30f), 15);
    EXPECT_EQ(clusters.slice(NAN), 0);
    EXPECT_EQ(clusters.cluster({0, 0, 1}, projection), -1) << "behind the camera";
}
