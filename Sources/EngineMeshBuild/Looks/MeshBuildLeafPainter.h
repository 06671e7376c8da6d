#pragma once
// The painter of the leaf-card atlases foliage cards show, entirely on the
// processor: four variants of a look drawn with a few antialiased primitives
// into float canvases, placed 2 × 2, their transparent texels filled by a
// push-pull pyramid so mipmaps do not bleed black into leaf edges, and
// encoded as albedo, normal and occlusion-roughness-metalness images.
#include "EngineCore/Math/Vector.h"
#include "EngineCore/SplitMix64.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"
#include "EngineMeshBuild/Textures/TileNoise.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quarn {

struct MeshBuildLeafPainter {
    /// One 64-bit state advanced as SplitMix64; unit draws from its top 24 bits.
    using Random = SplitMix64;

    /// A square float canvas, row by row with row 0 up; pixel (x, y) at
    /// y × size + x, its centre at (x + 0.5, y + 0.5). Colour is linear and
    /// not premultiplied; h is the surface height (0.5 flat), ao the
    /// occlusion factor (1 open).
    struct Canvas {
        int64_t size = 0;
        std::vector<float> r, g, b, a, h, ao;

        Canvas() = default;
        /// A fresh canvas: transparent black, h 0.5 and ao 1; a size below 0 is 0.
        explicit Canvas(int64_t size);
        friend bool operator==(const Canvas&, const Canvas&) = default;
    };

    /// Half-width profiles of a leaf along its length.
    enum class Outline : uint8_t { broad, pointed, lobed, blade, needle, serrated };

    /// Radius profiles around a centre for round, lobed shapes.
    struct Polar {
        enum Shape : uint8_t { palmate, cordate, petals };
        /// The relative radius at an angle from the shape's up (radians,
        /// clockwise): five toothed lobes, a heart with its notch at the
        /// stalk, or five petals.
        static float radius(Shape shape, float angle);
    };

    /// One primitive drawn by a recipe, in drawing order, for anyone who
    /// wants to know what a variant is made of.
    struct Stroke {
        enum Kind : uint8_t { stem, leaf, polar, disc } kind = stem;
        /// The base, centre or first point.
        vec2 at{0, 0};
        /// Leaf and polar rotation; 0 otherwise.
        float angle = 0;
        /// Leaf length, polar or disc radius, stem polyline length.
        float reach = 0;
        vec3 color{0, 0, 0};
    };

    /// The atlas of a look at a resolution clamped to 32 … 2048: four
    /// variants in parallel (or all on the calling thread, for comparing:
    /// the same bytes), filled and encoded.
    static MeshBuildLeafTextures paint(MeshBuildLeafLook look, int64_t resolution,
                                       TileNoise::RowThreads threads = TileNoise::RowThreads::all);

    /// The textures of an atlas canvas as `paint` encodes them: average
    /// colour and coverage over alpha above 0.5, the fill, sRGB albedo with
    /// the unfilled alpha, the look's roughness and the normal map.
    static MeshBuildLeafTextures encoded(MeshBuildLeafLook look, const Canvas& atlas,
                                         TileNoise::RowThreads threads = TileNoise::RowThreads::all);

    /// Variant `variant` of a look painted on a fresh canvas of `size`
    /// (clamped to 0 … 2048), deterministic in look, variant and size. Any
    /// variant index seeds its own stream; the tint takes it mod 4.
    /// `strokes`, when given, receives every primitive drawn.
    static Canvas paintVariant(MeshBuildLeafLook look, int64_t variant, int64_t size,
                               std::vector<Stroke>* strokes = nullptr);

    /// A tapering polyline in pixel units; fewer than two points draw nothing.
    static void stem(Canvas& canvas, std::span<const vec2> points, float startWidth, float endWidth,
                     vec3 color, float layer);
    /// A leaf from `base` along `angle` (0 up, clockwise) with midrib, side
    /// veins, warmer tip, darker rim and a domed height; a positive bend
    /// curves the midrib towards the leaf's right.
    static void leaf(Canvas& canvas, vec2 base, float angle, float length, float width, Outline outline,
                     vec3 color, float veins, float bend, float layer);
    /// A round shape of the given profile with veins at `lobeVeins`
    /// (relative to `angle`).
    static void polar(Canvas& canvas, vec2 center, float angle, float radius, Polar::Shape shape, vec3 color,
                      float layer, std::span<const float> lobeVeins);
    static void disc(Canvas& canvas, vec2 center, float radius, vec3 color, float layer);

    /// Channels (each size² floats) with every not fully opaque texel blended
    /// towards the alpha-weighted colour of its surroundings, coarse to fine;
    /// opaque texels keep their values. Channels 3 and 4 (height, occlusion)
    /// default to 0.5 and 1 where nothing is covered, the rest to 0. Inputs
    /// whose sizes do not match come back as they are. Channels are filled
    /// in parallel (or on the calling thread: the same values).
    static std::vector<std::vector<float>> pushPullFill(const std::vector<std::vector<float>>& channels,
                                                        std::span<const float> alpha, int64_t size,
                                                        TileNoise::RowThreads threads = TileNoise::RowThreads::all);

    /// Needles along a pine branch from `start` to `end` on a canvas of
    /// `size`: one per 0.008 × size of its length, none for a shorter one.
    static int64_t needleCount(vec2 start, vec2 end, float size);
};

} // namespace quarn
