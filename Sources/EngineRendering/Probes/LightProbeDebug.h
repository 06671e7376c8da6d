#pragma once

namespace quarn {

class World;
class DebugDraw;

/// Debug views of the light probes: the renderer's sphere switch and the
/// shading flag, and outlines of every enabled probe for tools.
struct LightProbeDebug {
    /// The renderer draws its probe spheres.
    bool showsProbes = false;
    /// The shading shows the probes' indirect light alone.
    bool irradianceOnly = false;

    LightProbeDebug() = default;
    LightProbeDebug(bool showsProbes, bool irradianceOnly) : showsProbes(showsProbes), irradianceOnly(irradianceOnly) {}
    bool operator==(const LightProbeDebug&) const = default;

    /// Queues, for this frame only, the boxes and capture point of every
    /// enabled reflection probe and the box and probe crosses of every
    /// enabled irradiance volume (crosses only up to 4096 probes).
    static void drawVolumes(World& world, DebugDraw& debugDraw);
};

} // namespace quarn
