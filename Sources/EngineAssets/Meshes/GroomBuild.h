#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// How a groom is drawn. `strands` is reserved and drawn as `cards`.
enum class GroomStyle : uint8_t { shell, cards, strands };

/// Exactly "shell", "cards" or "strands"; case matters.
template <>
struct EnumText<GroomStyle> : EnumTextFromCases<GroomStyle> {
    static constexpr std::array<GroomStyle, 3> allCases{GroomStyle::shell, GroomStyle::cards, GroomStyle::strands};
    static std::string_view name(GroomStyle style);
};

/// The direction fur is combed toward: a fixed vector, the surface normal,
/// or down along the surface.
struct GroomDirection {
    enum class Kind : uint8_t { vector, normal, followSurface };
    Kind kind = Kind::normal;
    /// Only read for `vector`.
    vec3 direction{0, 0, 0};

    GroomDirection() = default;
    GroomDirection(Kind kind, vec3 direction) : kind(kind), direction(direction) {}
    static GroomDirection vectorDirection(vec3 direction) { return {Kind::vector, direction}; }
    static GroomDirection normal() { return {Kind::normal, {}}; }
    static GroomDirection followSurface() { return {Kind::followSurface, {}}; }

    /// The payload counts only for two `vector` directions.
    friend bool operator==(const GroomDirection& a, const GroomDirection& b) {
        return a.kind == b.kind && (a.kind != Kind::vector || a.direction == b.direction);
    }

    /// "normal", "followSurface" or three numbers.
    void encode(Encoder& encoder) const;
    /// A text (lower-cased: "followsurface" and "surface" follow the surface,
    /// anything else is the normal) or three numbers; anything else fails.
    static GroomDirection decode(Decoder& decoder);
};

/// Where fur grows.
struct GroomMask {
    std::string texture;
    /// "r", "g", "b" or "a" in any case, or empty.
    std::string vertexPaint;
    std::vector<std::string> parts;
    bool invert = false;

    GroomMask() = default;
    GroomMask(std::string texture, std::string vertexPaint, std::vector<std::string> parts, bool invert)
        : texture(std::move(texture)), vertexPaint(std::move(vertexPaint)), parts(std::move(parts)), invert(invert) {}

    /// No texture, no vertex paint and no parts; `invert` does not count.
    bool isEmpty() const { return texture.empty() && vertexPaint.empty() && parts.empty(); }

    /// Texts compare as canonical equivalents.
    bool operator==(const GroomMask& other) const;

    void encode(Encoder& encoder) const;
    /// Every key optional; `parts` may be one text, and any other kind there
    /// reads as no parts.
    static GroomMask decode(Decoder& decoder);
};

/// A comb stroke: bends the fur near `center` toward `direction`.
struct GroomComb {
    vec3 center{0, 0, 0};
    float radius = 0.1f;
    vec3 direction{0, -1, 0};
    float strength = 1;

    GroomComb() = default;
    GroomComb(vec3 center, float radius, vec3 direction, float strength)
        : center(center), radius(radius), direction(direction), strength(strength) {}

    bool operator==(const GroomComb&) const = default;

    void encode(Encoder& encoder) const;
    static GroomComb decode(Decoder& decoder);
};

/// A cut stroke: sets the fur length near `center` to `length`.
struct GroomCut {
    vec3 center{0, 0, 0};
    float radius = 0.1f;
    float length = 0;
    float strength = 1;

    GroomCut() = default;
    GroomCut(vec3 center, float radius, float length, float strength)
        : center(center), radius(radius), length(length), strength(strength) {}

    bool operator==(const GroomCut&) const = default;

    void encode(Encoder& encoder) const;
    static GroomCut decode(Decoder& decoder);
};

/// Detail levels: entry i of each list belongs to level i, 0 being full detail.
struct GroomLOD {
    std::vector<int64_t> shells;
    /// Fractions of the full card count.
    std::vector<float> cards{1, 0.5f, 0.25f};
    /// View distances at which the levels switch.
    std::vector<float> distances{6, 14, 30};

    GroomLOD() = default;
    GroomLOD(std::vector<int64_t> shells, std::vector<float> cards, std::vector<float> distances)
        : shells(std::move(shells)), cards(std::move(cards)), distances(std::move(distances)) {}

    bool operator==(const GroomLOD&) const = default;

    void encode(Encoder& encoder) const;
    static GroomLOD decode(Decoder& decoder);
};

/// The description of fur or hair grown over a mesh (a ".groom" file).
/// Stored values are kept as given, out-of-range ones included; the derived
/// values clamp them where they are used.
struct GroomBuild {
    GroomStyle style = GroomStyle::shell;
    /// Meters.
    float length = 0.03f;
    float lengthVariation = 0.3f;
    /// Strands per square centimeter.
    float density = 40;
    /// Root and tip, 0 … 1 of the strand spacing.
    vec2 thickness{0.8f, 0.15f};
    float clumping = 0.2f;
    float curl = 0;
    float frizz = 0.1f;
    float gravity = 0.3f;
    float stiffness = 0.5f;
    /// sRGB.
    vec3 rootColor{0.28f, 0.18f, 0.11f};
    vec3 tipColor{0.72f, 0.56f, 0.38f};
    float colorNoise = 0.2f;
    float specular = 0.5f;
    GroomMask mask;
    GroomDirection combDirection = GroomDirection::normal();
    float combStrength = 0.5f;
    std::string flowTexture;
    float wind = 1;
    int64_t shells = 24;
    /// Meters.
    float cardWidth = 0.012f;
    int64_t cardSegments = 6;
    int64_t strandsPerCard = 8;
    GroomLOD lod;
    std::vector<GroomComb> comb;
    std::vector<GroomCut> cut;
    int64_t seed = 1;
    std::string previewMesh = "sphere";

    GroomBuild() = default;
    GroomBuild(GroomStyle style, float length, float lengthVariation, float density, vec2 thickness, float clumping,
               float curl, float frizz, float gravity, float stiffness, vec3 rootColor, vec3 tipColor,
               float colorNoise, float specular, GroomMask mask, GroomDirection combDirection, float combStrength,
               std::string flowTexture, float wind, int64_t shells, float cardWidth, int64_t cardSegments,
               int64_t strandsPerCard, GroomLOD lod, std::vector<GroomComb> comb, std::vector<GroomCut> cut,
               int64_t seed, std::string previewMesh);

    /// Memberwise: floats by IEEE equality, texts as canonical equivalents.
    bool operator==(const GroomBuild& other) const;

    /// Editor hints of the 28 fields, by field name.
    static FieldHintTable fieldHints();

    /// `shell` stays `shell`; `cards` and `strands` give `cards`.
    GroomStyle drawnStyle() const { return style == GroomStyle::shell ? GroomStyle::shell : GroomStyle::cards; }
    /// `length` limited to 0.0005 … 2; 0.03 when not finite.
    float clampedLength() const;
    /// Meters between neighbouring strands: 0.01 / √(density limited to 0.01 … 2000; 40 when not finite).
    float strandSpacing() const;
    /// Shell count per detail level, level 0 first.
    std::vector<int64_t> shellLevels() const;
    /// Fraction of the full card count per detail level.
    std::vector<float> cardLevels() const;
    /// The finite, positive, strictly rising entries of `lod.distances`.
    std::vector<float> lodDistances() const;
    vec3 linearRootColor() const;
    vec3 linearTipColor() const;

    /// The nine preset names: the five shell presets, then the four card
    /// presets. Built once; safe when several threads ask first at once.
    static const std::vector<std::string>& presetNames();
    /// The one-line summary of the preset of exactly this name (case
    /// matters, no aliases); empty for any other text.
    static std::string presetSummary(std::string_view name);
    /// A fresh build of the preset the name matches once lower-cased and
    /// cut down to its letters ("Short Fur", "short-fur" and "fur" all give
    /// "shortFur"); none when it matches no preset.
    static std::optional<GroomBuild> preset(std::string_view name);

    /// All 28 keys, always, values as stored.
    void encode(Encoder& encoder) const;
    /// Every key optional (null counts as absent); see the lenient keys at
    /// the definition. A wrong kind anywhere else fails the whole decode.
    static GroomBuild decode(Decoder& decoder);

    /// The ".groom" file text (asset JSON layout); throws the encoder's error.
    std::string fileData() const;
    /// Reads ".groom" file text; throws the parser's or the decoder's error.
    static GroomBuild fromFileData(std::string_view bytes);
};

} // namespace quarn
