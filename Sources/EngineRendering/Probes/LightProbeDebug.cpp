/*
 * Queues debug outlines for the enabled probes and volumes of a world. Each entity's transform
 * becomes a LightProbeFrame, which places and turns the boxes and carries local points, such as
 * the capture point and the grid positions, into the world. Nothing is kept between calls.
 */
#include "EngineRendering/Probes/LightProbeDebug.h"

#include "EngineGraphics/DebugDraw.h"
#include "EngineRendering/Probes/IrradianceVolume.h"
#include "EngineRendering/Probes/LightProbeMath.h"
#include "EngineRendering/Probes/ReflectionProbe.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

namespace quarn {

namespace {

constexpr vec4 probeInfluenceColor{0.2f, 0.9f, 1.0f, 1.0f};
constexpr vec4 probeBlendColor{0.2f, 0.9f, 1.0f, 0.35f};
constexpr vec4 probeProjectionColor{0.6f, 0.6f, 1.0f, 0.6f};
constexpr vec4 probeVolumeColor{1.0f, 0.6f, 0.15f, 1.0f};
// Each probe costs two lines, so a volume at this limit queues 8192; a larger one shows its box
// alone.
constexpr int64_t probeDebugMaxCrosses = 4096;

// Prefers the stored global transform and has the world work out the matrix only for an entity
// without one.
LightProbeFrame probeDebugFrame(const World& world, Entity entity) {
    if (const GlobalTransform* global = world.find<GlobalTransform>(entity)) return LightProbeFrame(global->matrix);
    return LightProbeFrame(world.worldMatrix(entity));
}

// Exact comparison is enough here: it only spares drawing a second box right on top of the first.
bool sameExtents(const vec3& a, const vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

} // namespace

void LightProbeDebug::drawVolumes(World& world, DebugDraw& debugDraw) {
    const DebugDraw::Style style = DebugDraw::Style::default_();
    world.query<ReflectionProbe>([&](Entity entity, const ReflectionProbe& probe) {
        if (!probe.isEnabled) return;
        const LightProbeFrame frame = probeDebugFrame(world, entity);
        const vec3 half = probe.halfExtents();
        debugDraw.box(frame.position, half, frame.rotation, probeInfluenceColor, style, 0);
        if (probe.blendDistance > 0) {
            // Clamped per axis so that a wide blend cannot turn the box inside out: half extents
            // (2, 1, 3) with a blend of 1.5 give (0.5, 0, 1.5).
            const vec3 inner{std::max(half.x - probe.blendDistance, 0.0f), std::max(half.y - probe.blendDistance, 0.0f),
                             std::max(half.z - probe.blendDistance, 0.0f)};
            if (!sameExtents(inner, half)) debugDraw.box(frame.position, inner, frame.rotation, probeBlendColor, style, 0);
        }
        if (probe.boxProjection) {
            const vec3 projection = probe.projectionHalfExtents();
            if (!sameExtents(projection, half))
                debugDraw.box(frame.position, projection, frame.rotation, probeProjectionColor, style, 0);
        }
        // The capture offset is local to the probe, so it goes through the frame and turns with
        // the entity.
        debugDraw.sphere(frame.toWorld(probe.captureOffset), 0.15f, probeInfluenceColor, std::nullopt, style, 0);
    });
    world.query<IrradianceVolume>([&](Entity entity, const IrradianceVolume& volume) {
        if (!volume.isEnabled) return;
        const LightProbeFrame frame = probeDebugFrame(world, entity);
        debugDraw.box(frame.position, volume.halfExtents(), frame.rotation, probeVolumeColor, style, 0);
        const int64_t count = volume.probeCount();
        if (count < 1 || count > probeDebugMaxCrosses) return;
        for (int64_t i = 0; i < count; ++i) {
            const vec3 p = frame.toWorld(volume.localPosition(i));
            // The arms are added after the move to world space, so they lie along the world's x
            // and y axes and stay 0.1 long however the volume is turned.
            debugDraw.line(p - vec3{0.05f, 0, 0}, p + vec3{0.05f, 0, 0}, probeVolumeColor, style, 0);
            debugDraw.line(p - vec3{0, 0.05f, 0}, p + vec3{0, 0.05f, 0}, probeVolumeColor, style, 0);
        }
    });
}

} // namespace quarn
