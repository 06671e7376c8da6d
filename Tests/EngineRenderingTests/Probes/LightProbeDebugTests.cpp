/*
 * Spawns probes and volumes in a fresh World, has LightProbeDebug::drawVolumes fill a DebugDraw,
 * and checks the segments that come out. Shapes are told apart by colour where several overlap,
 * and by position in the list where the order of drawing is known: the box first, then the sphere
 * or the crosses. The expectations therefore depend on exact colours, exact segment counts and
 * that order, so a change to any of them in the drawing code has to be matched here.
 */
#include "EngineRendering/Probes/LightProbeDebug.h"

#include "EngineGraphics/DebugDraw.h"
#include "EngineRendering/Probes/IrradianceVolume.h"
#include "EngineRendering/Probes/ReflectionProbe.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <map>

using namespace quarn;

namespace {

/// Segments by colour alpha and blue, enough to tell the shapes apart.
std::map<std::pair<float, float>, int64_t> debugSegmentsByColor(const DebugDraw& draw) {
    std::map<std::pair<float, float>, int64_t> out;
    for (const DebugSegment& s : draw.segments(DebugDepth::tested)) ++out[{s.color.w, s.color.z}];
    return out;
}

// A box has 12 edges. With the sphere's 96 segments, a plain reflection probe comes to 108.
constexpr int64_t boxSegments = 12;
constexpr int64_t sphereSegments = 3 * 32;

} // namespace

TEST(LightProbeDebug, ReflectionProbeBoxes) {
    struct Case {
        float blend;
        bool projection;
        vec3 projectionSize;
        int64_t blendBoxes, projectionBoxes;
    };
    const Case cases[] = {
        {0, false, {0, 0, 0}, 0, 0},    // influence box and sphere only
        {100, false, {0, 0, 0}, 1, 0},  // blend larger than every half extent: a zero box
        {0, true, {0, 0, 0}, 0, 0},     // a zero projection size is the influence box
        {1, true, {2, 2, 2}, 1, 1},
    };
    for (const Case& c : cases) {
        World world;
        ReflectionProbe probe;
        probe.blendDistance = c.blend;
        probe.boxProjection = c.projection;
        probe.projectionSize = c.projectionSize;
        world.spawn(Transform(vec3(1, 2, 3)), probe);
        DebugDraw draw;
        LightProbeDebug::drawVolumes(world, draw);
        auto byColor = debugSegmentsByColor(draw);
        // Looking up a colour that was never drawn inserts a count of 0, so cases that expect no
        // blend or projection box need no separate branch.
        EXPECT_EQ(byColor[std::pair(1.0f, 1.0f)], boxSegments + sphereSegments) << c.blend;
        EXPECT_EQ(byColor[std::pair(0.35f, 1.0f)], c.blendBoxes * boxSegments) << c.blend;
        EXPECT_EQ(byColor[std::pair(0.6f, 1.0f)], c.projectionBoxes * boxSegments) << c.blend;
        if (c.blend == 100) {
            // The blend box collapses onto the centre.
            for (const DebugSegment& s : draw.segments(DebugDepth::tested)) {
                if (s.color.w == 0.35f) {
                    EXPECT_EQ(s.start.xyz(), vec3(1, 2, 3));
                }
            }
        }
    }
}

TEST(LightProbeDebug, VolumeCrossesUpTo4096Probes) {
    struct Case {
        int64_t x, y, z, lines;
    };
    // A drawn probe takes two segments: 16 × 16 × 16 = 4096 probes give 8192 lines, while 17 × 16
    // × 16 = 4352 is over the limit and gives none. The volume's own box is expected even with no
    // crosses or a zero count.
    const Case cases[] = {{16, 16, 16, 8192}, {17, 16, 16, 0}, {0, 4, 4, 0}, {2, 1, 1, 4}};
    for (const Case& c : cases) {
        World world;
        IrradianceVolume volume;
        volume.countX = c.x;
        volume.countY = c.y;
        volume.countZ = c.z;
        world.spawn(Transform(vec3(0, 0, 0), Quat(0.5f, vec3(0, 0, 1))), volume);
        DebugDraw draw;
        LightProbeDebug::drawVolumes(world, draw);
        EXPECT_EQ(draw.segmentCount(), boxSegments + c.lines) << c.x;
        if (c.lines == 4) {
            // Crosses lie along the world's axes whatever the volume's turn.
            const auto& segments = draw.segments(DebugDepth::tested);
            const DebugSegment& first = segments[size_t(boxSegments)];
            EXPECT_NEAR(first.end.x - first.start.x, 0.1f, 1e-6f);
            EXPECT_EQ(first.end.y, first.start.y);
        }
    }
}

TEST(LightProbeDebug, DisabledProbesAndParentPlacement) {
    World world;
    ReflectionProbe off;
    off.isEnabled = false;
    IrradianceVolume offVolume;
    offVolume.isEnabled = false;
    world.spawn(Transform(), off);
    world.spawn(Transform(), offVolume);
    DebugDraw draw;
    LightProbeDebug::drawVolumes(world, draw);
    EXPECT_TRUE(draw.isEmpty());

    // No GlobalTransform: placed by the local transforms up the chain.
    const Entity parent = world.spawn(Transform(vec3(5, 0, 0)));
    // With no blend distance and no box projection, only the influence box and the sphere remain.
    // The two disabled entities are still in the world and must keep adding nothing.
    ReflectionProbe probe;
    probe.blendDistance = 0;
    probe.boxProjection = false;
    probe.captureOffset = {0, 1, 0};
    const Entity child = world.spawn(Transform(vec3(0, 2, 0)), probe);
    ASSERT_TRUE(world.setParent(child, parent));
    LightProbeDebug::drawVolumes(world, draw);
    const auto& segments = draw.segments(DebugDepth::tested);
    ASSERT_EQ(int64_t(segments.size()), boxSegments + sphereSegments);
    vec3 low{1e9f, 1e9f, 1e9f};
    // Skips the box and takes the lowest corner of the sphere alone. Its centre is parent (5, 0,
    // 0) plus child (0, 2, 0) plus capture offset (0, 1, 0), that is (5, 3, 0); a radius of 0.15
    // puts the lowest x at 4.85 and the lowest y at 2.85.
    for (size_t i = size_t(boxSegments); i < segments.size(); ++i) low = min(low, segments[i].start.xyz());
    EXPECT_NEAR(low.x, 4.85f, 1e-4f);
    EXPECT_NEAR(low.y, 2.85f, 1e-4f);
}
