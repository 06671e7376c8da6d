#pragma once
#include "EngineAssets/Components/RenderHandles.h"
#include "EngineAssets/Meshes/GroomBuild.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class Image;

/// A small RGBA8 image a groom samples on the CPU (its mask and flow maps).
/// Nothing checks that `pixels` holds width · height · 4 bytes: a short
/// image samples as white.
struct GroomImage {
    int64_t width = 0;
    int64_t height = 0;
    /// Rows top first, four bytes per pixel (R, G, B, A).
    std::vector<uint8_t> pixels;

    GroomImage() = default;
    GroomImage(int64_t width, int64_t height, std::vector<uint8_t> pixels)
        : width(width), height(height), pixels(std::move(pixels)) {}
    /// Shrinks by whole-pixel box averages so that no side exceeds `maxSide`
    /// (taken as at least 1); source columns and rows past the last whole
    /// block are left out. An empty image gives one pixel of zeros.
    GroomImage(const Image& downsampling, int64_t maxSide);

    /// Bilinear, repeating in both directions, v = 0 on the first row; each
    /// channel 0 … 1. White for an empty or short image.
    vec4 sample(vec2 uv) const;

    bool operator==(const GroomImage&) const = default;

    /// "width", "height" and "pixels" (Base64).
    void encode(Encoder& encoder) const;
    /// All three keys required; "pixels" that are not Base64 read as no bytes.
    static GroomImage decode(Decoder& decoder);
};

/// What the renderer needs of a fur, small enough to compare cheaply.
struct FurTraits {
    /// `shell` or `cards` (a strand groom draws as cards).
    GroomStyle style = GroomStyle::shell;
    std::vector<int64_t> shellLevels;
    std::vector<float> cardLevels;
    /// Camera distances at which the level of detail steps up.
    std::vector<float> distances;
    /// Clamped strand length, meters.
    float length = 0.03f;
    std::string tag;

    FurTraits() = default;
    FurTraits(GroomStyle style, std::vector<int64_t> shellLevels, std::vector<float> cardLevels,
              std::vector<float> distances, float length, std::string tag)
        : style(style), shellLevels(std::move(shellLevels)), cardLevels(std::move(cardLevels)),
          distances(std::move(distances)), length(length), tag(std::move(tag)) {}

    bool operator==(const FurTraits&) const = default;

    /// Entries of `cardLevels` for cards, of `shellLevels` for shells.
    int64_t levelCount() const;
    /// 0 … `levelCount`: how many of the first `levelCount` distances lie
    /// at or below `distance`. `levelCount` itself means no fur is drawn.
    int64_t level(float distance) const;
};

/// The fur of a material: its groom, the groom's mask and flow maps shrunk,
/// and a tag naming the geometry the groom grows. The tag is computed when
/// the record is built or decoded and never again, so change a fur by
/// building a new one.
class MaterialFur {
public:
    GroomBuild groom;
    /// Red channel: how much fur grows.
    std::optional<GroomImage> maskImage;
    /// Red and green: a direction in the surface's tangent frame.
    std::optional<GroomImage> flowImage;

    MaterialFur(GroomBuild groom = {}, std::optional<GroomImage> maskImage = std::nullopt,
                std::optional<GroomImage> flowImage = std::nullopt);

    /// Lowercase hexadecimal FNV-1a of the groom's shape fields (colours,
    /// thickness, wind, LOD distances and the preview mesh cleared) and the
    /// images, so furs that differ only in their look share meshes.
    const std::string& tag() const { return tag_; }
    FurTraits traits() const;

    bool operator==(const MaterialFur&) const = default;

    /// "groom" always, each image when present; never the tag.
    void encode(Encoder& encoder) const;
    /// Every key optional; the tag is computed from what was read.
    static MaterialFur decode(Decoder& decoder);

private:
    std::string tag_;
};

/// Draws fur on the entity's mesh with a fur material.
struct GroomRenderer {
    static constexpr std::string_view componentName = "GroomRenderer";
    /// The sub-asset name of a groom asset's fur material.
    static constexpr std::string_view furSubAsset = "material/fur";
    static FieldHintTable fieldHints();

    /// The fur material, normally "asset:<id>#material/fur".
    MaterialHandle groom;
    /// Multiplies the groom's colours, linear.
    vec3 tint{1, 1, 1};
    bool receivesShadows = true;
    bool isVisible = true;

    GroomRenderer() = default;
    GroomRenderer(MaterialHandle groom, vec3 tint = vec3(1), bool receivesShadows = true, bool isVisible = true)
        : groom(std::move(groom)), tint(tint), receivesShadows(receivesShadows), isVisible(isVisible) {}

    bool operator==(const GroomRenderer&) const = default;

    /// The handle of a groom asset's fur material.
    static MaterialHandle material(const AssetID& ofGroom);
    /// "groom:" + kind + ":" + tag + "|" + base: the key of a generated fur
    /// mesh ("shell", or "cards" + the card level's index).
    static std::string meshKey(std::string_view kind, std::string_view tag, std::string_view base);

    /// All four keys, always.
    void encode(Encoder& encoder) const;
    /// Every key optional.
    static GroomRenderer decode(Decoder& decoder);
};

} // namespace quarn
