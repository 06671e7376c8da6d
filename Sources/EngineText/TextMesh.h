#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineText/GlyphAtlas.h"
#include "EngineText/TextLayout.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

template <>
struct EnumText<TextAlignment> {
    static std::string_view name(TextAlignment a) { return quarn::name(a); }
    static std::optional<TextAlignment> fromName(std::string_view text) { return textAlignmentFromName(text); }
};

template <>
struct EnumText<TextVerticalAlignment> {
    static std::string_view name(TextVerticalAlignment a) { return quarn::name(a); }
    static std::optional<TextVerticalAlignment> fromName(std::string_view text) {
        return textVerticalAlignmentFromName(text);
    }
};

/// A block of text in the 3D world, saved in scenes as "TextMesh". The
/// world text renderer builds its `TextMeshGeometry`, places it with the
/// entity's transform and applies colour, emissive, opacity, outline, glow,
/// double-sided and billboard. Every key is the field's name.
struct TextMesh {
    static constexpr std::string_view componentName = "TextMesh";
    static constexpr bool isSerialized = true;
    /// The largest outline width and glow size, in ems.
    static constexpr float maxEffectSize = 0.12f;
    static FieldHintTable fieldHints();

    /// The two characters backslash and n stand for a new line.
    std::string text = "Text";
    /// Empty: the bundled UI font; resolved by the world text renderer.
    std::string font;
    /// World units per em.
    float size = 1;
    TextAlignment alignment = TextAlignment::center;
    /// Placement of the block around the entity's origin.
    TextVerticalAlignment verticalAlignment = TextVerticalAlignment::middle;
    float lineSpacing = 1;
    /// Wrap width in world units; 0 or less wraps only at new lines.
    float maxWidth = 0;
    vec3 color{1, 1, 1};
    vec3 emissiveColor{1, 1, 1};
    float emissiveStrength = 0;
    float opacity = 1;
    /// Ems.
    float outlineWidth = 0;
    vec3 outlineColor{0, 0, 0};
    /// Ems.
    float glowSize = 0;
    float glowStrength = 1;
    bool doubleSided = false;
    bool billboard = false;
    bool isVisible = true;

    bool operator==(const TextMesh&) const = default;

    /// All 18 keys.
    void encode(Encoder& encoder) const;
    /// Defaults first, each present key replacing its field; a wrong type or
    /// an alignment that is not one of the case names fails naming the key.
    static TextMesh decode(Decoder& decoder);
};

/// Registers `TextMesh`; again is harmless.
namespace TextMeshComponents {
void registerComponents();
}

/// A corner of world text: the text plane in world units (y up) and the
/// atlas page coordinate.
struct WorldTextVertex {
    std::array<float, 2> position{0, 0};
    std::array<float, 2> uv{0, 0};
    bool operator==(const WorldTextVertex&) const = default;
};
static_assert(sizeof(WorldTextVertex) == 16 && offsetof(WorldTextVertex, uv) == 8);

/// One `TextMesh` as glyph triangles in its own plane, by atlas page, with
/// its alignment box (not the ink bounds: glyphs may reach outside it).
struct TextMeshGeometry {
    /// Six vertices per visible glyph, in the list of the glyph's page.
    std::vector<std::vector<WorldTextVertex>> vertices;
    std::array<float, 2> boxMin{0, 0};
    std::array<float, 2> boxMax{0, 0};
    int64_t glyphCount = 0;

    TextMeshGeometry() = default;
    /// Lays the mesh out (a size of 0.0001 or less at 0.0001) and gains the
    /// atlas its glyphs; never fails. Main thread, as the atlas is.
    TextMeshGeometry(const TextMesh& mesh, const std::shared_ptr<const Font>& font, GlyphAtlas& atlas);

    std::array<float, 2> boxSize() const { return {boxMax[0] - boxMin[0], boxMax[1] - boxMin[1]}; }
    /// Every backslash-n pair replaced by a line feed, scanning from the start.
    static std::string expandedText(std::string_view text);
};

} // namespace quarn
