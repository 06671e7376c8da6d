#pragma once
// The leaf looks foliage parts are drawn with: names, the author's word for
// one, titles and per-look constants, and the leaf-card atlases painted for
// them once per process.
#include "EngineCore/Coding.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

enum class MeshBuildLeafLook : uint8_t { broadleaf, oakLeaves, mapleLeaves, pineNeedles, fern, grassBlades, flowers, ivy };

template <>
struct EnumText<MeshBuildLeafLook> : EnumTextFromCases<MeshBuildLeafLook> {
    using L = MeshBuildLeafLook;
    static constexpr std::array<L, 8> allCases = {L::broadleaf, L::oakLeaves,   L::mapleLeaves, L::pineNeedles,
                                                  L::fern,      L::grassBlades, L::flowers,     L::ivy};
    static std::string_view name(MeshBuildLeafLook value);
};

namespace meshbuild {

/// An author's word for a leaf look, matched as `lookNamed` matches looks
/// ("pine", "vines"); the bare word "grass" is no leaf look.
std::optional<MeshBuildLeafLook> leafLookNamed(std::string_view text);
/// Every raw value in order, joined with ", ".
const std::string& leafLookNameList();
/// Ferns, grass blades and flowers stand upright.
bool isUpright(MeshBuildLeafLook look);
/// The display title ("Oak leaves").
std::string title(MeshBuildLeafLook look);
/// The card edge, in model units, a part that sets none uses.
float defaultCardSize(MeshBuildLeafLook look);
/// The alpha-test threshold of the look's leaf material.
float alphaCutoff(MeshBuildLeafLook look);

} // namespace meshbuild

/// The painted leaf-card atlas of one look at one resolution: four variants
/// in a 2 × 2 grid, shared with the process-wide cache.
struct MeshBuildLeafTextures {
    MeshBuildLeafLook look = MeshBuildLeafLook::broadleaf;
    /// Texels per side, after clamping.
    int64_t resolution = 0;
    /// RGBA8, resolution² each. Albedo is sRGB with the leaf coverage in
    /// alpha; normal is tangent space; orm holds occlusion, roughness and
    /// metalness (0); their alpha is 255.
    std::shared_ptr<const Image> albedo, normal, orm;
    /// Mean linear colour of the texels with alpha above 0.5.
    vec3 averageColor{0, 0, 0};
    /// Share of atlas texels with alpha above 0.5.
    float coverage = 0;

    static constexpr int64_t defaultResolution = 512;
    static constexpr int64_t variantGrid = 2;

    /// A quarter of the atlas in texture coordinates from its first row and
    /// column: bit 0 of the index picks the column, bit 1 the row.
    struct Rect {
        vec2 origin, size;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    static Rect variantRect(int64_t variant);

    /// The atlas of a look at a resolution clamped to 32 … 2048, painted at
    /// most once per key and process (callers of a key being painted wait
    /// for it) and kept for the life of the process. Safe from any thread.
    static MeshBuildLeafTextures textures(MeshBuildLeafLook look, int64_t resolution = defaultResolution);
    /// Atlases painted since the process started.
    static int64_t generations();
    /// 32 … 2048.
    static int64_t clampedResolution(int64_t resolution);

    /// Equal looks, sizes, figures and pixels.
    friend bool operator==(const MeshBuildLeafTextures& a, const MeshBuildLeafTextures& b);
};
} // namespace quarn
