/*
 * Plans a frame's shadows: which lights get them, where each tile lies in the atlas, what each
 * tile draws and which constants the lit passes read. build() assigns the shadow slots, fits the
 * directional light, lays out the atlas and then appends tiles in the order cascades, spots, point
 * faces. It stores the directional constants in the base block and the local ones in lists indexed
 * by shadow slot. uniforms() later copies that base and fills in the local lights in the order the
 * light clusters hold them.
 */
#include "EngineRendering/Shadows/ShadowSetup.h"

#include "EngineAssets/Components/Lights.h"
#include "EngineRendering/Shadows/LocalLightShadows.h"
#include "EngineRendering/Shadows/ShadowCascades.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

// One directional tile before it has a place in the atlas, so cascades and the single box can
// share the code that follows.
struct Entry {
    Mat4 viewProjection;
    float extent;
    float texelSize;
    float split;
    float blendStart;
    /// The nearest view depth that reads it; none for a single box.
    std::optional<float> start;
};

// Used as split and blend start of the single box, so no ordinary view depth reaches its end or a
// blend.
constexpr float largestFloat = std::numeric_limits<float>::max();

// The fallback when cascades cannot be used: one box of half width shadowExtent, centred that far
// ahead of the eye unless the light names its own centre.
Entry singleBox(const DirectionalLight& light, const vec3& toLight, const vec3& eye, const vec3& forward,
                int64_t tileSize) {
    float e = light.shadowExtent;
    vec3 center = light.shadowCenter ? *light.shadowCenter : eye + forward * e;
    Mat4 view = ShadowCascades::lightView(toLight);
    vec4 c = view * vec4{center.x, center.y, center.z, 1};
    float texel = 2 * e / float(tileSize);
    // Only a box that follows the camera is snapped to texels; a fixed centre does not move with
    // the view and is used exactly as given. Extent 20 on a 1024-texel tile makes a texel about
    // 0.039 wide.
    if (!light.shadowCenter) {
        c.x = texel * std::round(c.x / texel);
        c.y = texel * std::round(c.y / texel);
        c.z = texel * std::round(c.z / texel);
    }
    Mat4 projection =
        Mat4::orthographic(c.x - e, c.x + e, c.y - e, c.y + e, -c.z - light.shadowDistance, -c.z + 2 * e);
    return {projection * view, e, texel, largestFloat, largestFloat, std::nullopt};
}

} // namespace

// Rewrites the shadow slots in the given lights even when it returns none, so clusters that carry
// those slots have to be built after this call. The result is empty when neither the directional
// light nor any punctual light in view casts a shadow.
std::optional<ShadowSetup> ShadowSetup::build(const std::optional<DirectionalLight>& light, const vec3& toLight,
                                              const Focus& focus, std::vector<PunctualLight>& lights,
                                              const std::vector<RenderItem>& items, RenderQuality quality,
                                              bool showCascades) {
    Mat4 camera = focus.view.inverse();
    vec3 eye{camera.c3.x, camera.c3.y, camera.c3.z};
    vec3 forward = normalize(vec3{-camera.c2.x, -camera.c2.y, -camera.c2.z});

    ShadowedLights::select(lights, eye, focus.frustum, ShadowAtlasLayout::maxSpotShadows,
                           ShadowAtlasLayout::maxPointShadows);
    bool local = std::any_of(lights.begin(), lights.end(), [](const PunctualLight& l) { return l.shadowSlot >= 0; });
    bool counts = light && light->castsShadows;
    if (!counts && !local) return std::nullopt;

    int64_t tileSize = quality.shadowMapSize();
    std::vector<Entry> entries;
    if (counts) {
        std::optional<std::vector<ShadowCascades::Cascade>> cascades;
        // A fixed shadow centre, a missing projection or one that is not perspective leaves the
        // cascades empty, and the single box takes over.
        if (!light->shadowCenter && focus.projection && ShadowCascades::perspectiveParameters(*focus.projection)) {
            cascades = ShadowCascades::fit(focus.view, *focus.projection,
                                           light->shadowMaxDistance.value_or(2 * light->shadowExtent),
                                           light->cascadeCount.value_or(quality.shadowCascades()),
                                           light->cascadeSplitLambda, light->cascadeBlend, toLight,
                                           light->shadowDistance, tileSize);
        }
        if (cascades) {
            for (const auto& c : *cascades)
                entries.push_back({c.viewProjection, c.extent, c.texelSize, c.end, c.blendStart, c.start});
        } else {
            entries.push_back(singleBox(*light, toLight, eye, forward, tileSize));
        }
    }

    ShadowSetup setup;
    // Without a directional shadow there are no entries, yet the grid still holds one cascade
    // tile, which also sets the atlas width for the local tiles.
    setup.layout = ShadowAtlasLayout(tileSize, std::max<int64_t>(int64_t(entries.size()), 1), local);
    const ShadowAtlasLayout& layout = setup.layout;
    float w = float(layout.width);
    float h = float(layout.height);
    ShadowUniforms& u = setup.base;
    u.atlas = {1 / w, 1 / h, float(quality.shadowFilterRadius()), showCascades ? 1.0f : 0.0f};
    u.tiles = {float(layout.tileSize) / w, float(layout.tileSize) / h, float(layout.spotSize) / w,
               float(layout.spotSize) / h};
    u.faces = {float(layout.faceSize) / w, float(layout.faceSize) / h, LocalLightShadows::borderScale(layout.faceSize),
               0};
    u.local = {1.5f, 1.5f, 0, 0};
    // The offset makes the eye depth zero: a point 5 units straight ahead gives 5.
    u.depthRow = {forward.x, forward.y, forward.z, -dot(forward, eye)};

    if (counts) {
        // The lowest underside among items whose first instance parameter is positive. With no
        // such item it stays infinite and is turned into minus infinity, so no floor height limits
        // the sweep.
        float floor = INFINITY;
        for (const RenderItem& item : items)
            if (item.instance.params.x > 0)
                floor = std::min(floor, item.bounds.center.y - item.bounds.halfExtent.y);
        if (!std::isfinite(floor)) floor = -INFINITY;
        // The uniform block has room for four cascades, hence the second bound.
        for (size_t j = 0; j < entries.size() && j < 4; ++j) {
            const Entry& entry = entries[j];
            Frustum frustum(entry.viewProjection);
            const ShadowRect& rect = layout.cascadeRects[j];
            ShadowTileCulling culling;
            culling.frustum = frustum;
            culling.sweep = ShadowCasterCulling{frustum, toLight, floor, light->shadowDistance + 2 * entry.extent};
            // Without a camera frustum the tile's own frustum stands for the view, because
            // ShadowTileCulling applies the sweep only when a view is set.
            culling.view = focus.frustum.value_or(frustum);
            // The single box has no start and so no slice: it serves all depths, and there is no
            // other cascade to leave a caster to.
            if (entry.start) {
                // The first cascade serves everything nearer than its split,
                // behind the eye too. A read lands up to the normal offset
                // away and filters up to r + 1.5 texels around that; the
                // margin is wider, so rounding never drops a caster.
                const float nearest = j == 0 ? -INFINITY : *entry.start;
                const float filter = float(quality.shadowFilterRadius() + 2);
                const float texels = std::fabs(light->shadowNormalOffset) + 2 * filter;
                // For filter radius 2, normal offset 1.5 and a texel of 0.05, the reach is (1.5 +
                // 2 * 4) * 0.05 = 0.475 units.
                culling.slice = ShadowTileCulling::Slice{u.depthRow, nearest, entry.split, texels * entry.texelSize};
            }
            // Drawing and reading use different matrices. The tile's matrix includes its place in
            // the atlas, while the uniform one ends in 0...1 across the tile alone.
            setup.tiles.push_back({rect, layout.clipTransform(rect) * entry.viewProjection, culling});
            u.cascadeMatrices[j] = ShadowAtlasLayout::clipToTexture * entry.viewProjection;
            // The light's offset is given in texels; scaling it here gives wider cascades a
            // proportionally larger offset in world units.
            u.cascadeNormalOffsets[int(j)] = light->shadowNormalOffset * entry.texelSize;
            u.cascadeBiases[int(j)] = light->shadowBias;
            u.cascadeSplits[int(j)] = entry.split;
            u.cascadeBlendStarts[int(j)] = entry.blendStart;
        }
        u.info.x = float(std::min<size_t>(entries.size(), 4));
        setup.stats.cascades = int64_t(std::min<size_t>(entries.size(), 4));
    }

    // Lists the shadowed lights of one kind by slot. As select() numbers slots from 0 without
    // gaps, position k in the list is slot k, and uniforms() depends on that when it indexes
    // spotSlots and pointSlots.
    auto shadowed = [&](bool spots) {
        std::vector<const PunctualLight*> chosen;
        for (const PunctualLight& l : lights)
            if (l.shadowSlot >= 0 && l.isSpot() == spots) chosen.push_back(&l);
        std::sort(chosen.begin(), chosen.end(),
                  [](const PunctualLight* a, const PunctualLight* b) { return a->shadowSlot < b->shadowSlot; });
        return chosen;
    };
    auto spots = shadowed(true);
    for (size_t k = 0; k < spots.size() && k < layout.spotRects.size(); ++k) {
        const PunctualLight& l = *spots[k];
        auto spot = LocalLightShadows::spot(l, layout.spotSize);
        const ShadowRect& rect = layout.spotRects[k];
        ShadowTileCulling culling;
        culling.frustum = Frustum(spot.viewProjection);
        PunctualLight::Sphere sphere = l.boundingSphere();
        // The sphere rejects casters beyond the light's reach that the frustum test alone would
        // let through.
        culling.sphere = ShadowTileCulling::Sphere{sphere.center, sphere.radius};
        setup.tiles.push_back({rect, layout.clipTransform(rect) * spot.viewProjection, culling});
        // The matrix covers the tile only; the first two parameters give the tile's corner in
        // atlas coordinates.
        setup.spotSlots.push_back({ShadowAtlasLayout::clipToTexture * spot.viewProjection,
                                   {float(rect.x) / w, float(rect.y) / h, spot.texelPerDistance, 0}});
    }
    auto points = shadowed(false);
    for (size_t i = 0; i < points.size() && i < layout.pointRects.size(); ++i) {
        const PunctualLight& l = *points[i];
        const ShadowRect& block = layout.pointRects[i];
        int64_t face = layout.faceSize;
        for (int64_t f = 0; f < 6; ++f) {
            // Faces fill the block three across and two down, so face 4 lies in column 1 of row 1.
            ShadowRect rect{block.x + (f % 3) * face, block.y + (f / 3) * face, face, face};
            Mat4 viewProjection = LocalLightShadows::pointFace(l, f, face);
            ShadowTileCulling culling;
            culling.frustum = Frustum(viewProjection);
            culling.sphere = ShadowTileCulling::Sphere{l.position, l.range};
            setup.tiles.push_back({rect, layout.clipTransform(rect) * viewProjection, culling});
        }
        // The six faces share one range and size, so one set of depth constants and the block's
        // corner serve the whole light.
        auto depth = LocalLightShadows::pointDepth(l.range);
        setup.pointSlots.push_back(
            {{l.position.x, l.position.y, l.position.z, LocalLightShadows::pointTexelPerDistance(face)},
             {float(block.x) / w, float(block.y) / h, depth.a, depth.b}});
    }
    setup.stats.spotShadows = int64_t(setup.spotSlots.size());
    setup.stats.pointShadows = int64_t(setup.pointSlots.size());
    // Point lights count six tiles each: three cascades, two spots and one point light make 3 + 2
    // + 6 = 11.
    setup.stats.tiles = int64_t(setup.tiles.size());
    setup.stats.atlasWidth = layout.width;
    setup.stats.atlasHeight = layout.height;
    return setup;
}

// Works on a copy, so one setup can serve several cluster sets. The clusters must hold shadowed
// spots first and shadowed points next, each with a slot that build() assigned, because the slot
// is used as an index without a check.
ShadowUniforms ShadowSetup::uniforms(const LightClusters& clusters) const {
    ShadowUniforms u = base;
    int64_t spots = std::min<int64_t>(clusters.shadowedSpots, int64_t(spotSlots.size()));
    int64_t points = std::min<int64_t>(clusters.shadowedPoints, int64_t(pointSlots.size()));
    u.info.z = float(spots);
    u.info.w = float(points);
    for (int64_t k = 0; k < spots && size_t(k) < clusters.lights.size(); ++k) {
        // Reorders from slot order to cluster order: if the first clustered light has slot 2, its
        // data moves from spotSlots[2] to element 0.
        const SpotSlot& slot = spotSlots[size_t(clusters.lights[size_t(k)].shadowSlot)];
        u.spotMatrices[size_t(k)] = slot.matrix;
        u.spotParams[size_t(k)] = slot.params;
    }
    // Points start after all shadowed spots in the cluster list, so the offset is the clusters'
    // own count and not the limited one.
    for (int64_t m = 0; m < points && size_t(clusters.shadowedSpots + m) < clusters.lights.size(); ++m) {
        const PointSlot& slot = pointSlots[size_t(clusters.lights[size_t(clusters.shadowedSpots + m)].shadowSlot)];
        u.pointPositions[size_t(m)] = slot.position;
        u.pointParams[size_t(m)] = slot.params;
    }
    return u;
}

} // namespace quarn
