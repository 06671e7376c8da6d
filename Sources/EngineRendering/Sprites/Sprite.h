#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineRendering/Sprites/SpriteBatch.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// Names an atlas registered with a sprite renderer; a bare string in JSON.
struct SpriteAtlasHandle {
    std::string key;

    SpriteAtlasHandle() = default;
    explicit SpriteAtlasHandle(std::string key) : key(std::move(key)) {}

    /// "sprite atlas '<key>'".
    std::string description() const { return "sprite atlas '" + key + "'"; }
    bool operator==(const SpriteAtlasHandle&) const = default;

    void encode(Encoder& encoder) const { encoder.singleValueContainer().encode(std::string_view(key)); }
    static SpriteAtlasHandle decode(Decoder& decoder) {
        return SpriteAtlasHandle(decoder.singleValueContainer().decode<std::string>());
    }
};

/// Shows one frame of an atlas at its entity's global transform. Missing
/// keys read as their defaults; only "atlas" is required.
struct Sprite {
    static constexpr std::string_view componentName = "Sprite";
    static constexpr bool isSerialized = true;
    static FieldHintTable fieldHints();

    SpriteAtlasHandle atlas;
    int64_t frame = 0;
    vec4 tint{1, 1, 1, 1};
    bool flipX = false;
    bool flipY = false;
    /// Larger is drawn in front.
    float order = 0;
    SpriteBlend blend = SpriteBlend::alpha;
    /// World size; none: the frame's pixels over the atlas's pixels per unit.
    std::optional<vec2> size;
    /// 0 to 1 from the frame's bottom-left; none: the frame's own.
    std::optional<vec2> pivot;
    bool visible = true;

    Sprite() = default;
    explicit Sprite(SpriteAtlasHandle atlas, int64_t frame = 0, vec4 tint = {1, 1, 1, 1}, bool flipX = false,
                    bool flipY = false, float order = 0, SpriteBlend blend = SpriteBlend::alpha,
                    std::optional<vec2> size = std::nullopt, std::optional<vec2> pivot = std::nullopt,
                    bool visible = true)
        : atlas(std::move(atlas)), frame(frame), tint(tint), flipX(flipX), flipY(flipY), order(order), blend(blend),
          size(size), pivot(pivot), visible(visible) {}

    bool operator==(const Sprite&) const = default;

    void encode(Encoder& encoder) const;
    /// Fails without "atlas", on a wrong type, an unknown blend text or a
    /// number that is not finite.
    static Sprite decode(Decoder& decoder);
};

} // namespace quarn
