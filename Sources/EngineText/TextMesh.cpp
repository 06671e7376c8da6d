/*
 * Saves, loads and describes a block of world text, and turns it into textured triangles. The
 * geometry constructor expands the typed line breaks, lays the text out with TextLayout, then asks
 * the glyph atlas for each glyph's rectangle and sorts the resulting quads by atlas page. Layout
 * coordinates run down from the box's top left, while the mesh plane has y up around the entity's
 * origin, so each position is shifted and flipped on the way.
 */
#include "EngineText/TextMesh.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/World/ComponentRegistry.h"

namespace quarn {

FieldHintTable TextMesh::fieldHints() {
    // The sliders for outline and glow share the component's own limit, so changing maxEffectSize
    // moves both.
    const double effect = double(maxEffectSize);
    return {
        {"text", FieldHints{.tooltip = "Use \\n for a new line"}},
        {"font", FieldHints{.tooltip = "Empty: bundled Inter. Else a .ttf / .otf / .ttc path (absolute, or relative "
                                       "to Assets or the project), or asset:<id>"}},
        {"size", FieldHints{.range = {{0.001, 1000}}, .step = 0.01, .tooltip = "World units per em"}},
        {"lineSpacing", FieldHints{.range = {{0.1, 5}}, .step = 0.01}},
        {"maxWidth", FieldHints{.range = {{0, 10000}}, .step = 0.1,
                                .tooltip = "Wrap width in world units (0: only explicit new lines)"}},
        {"color", FieldHints{.color = true}},
        {"emissiveColor", FieldHints{.color = true}},
        {"emissiveStrength", FieldHints{.range = {{0, 1000}}, .step = 0.1,
                                        .tooltip = "HDR multiplier of the emissive color: above 1 glows with bloom"}},
        {"opacity", FieldHints{.range = {{0, 1}}, .step = 0.01}},
        {"outlineWidth", FieldHints{.range = {{0, effect}}, .step = 0.001, .tooltip = "Outline thickness in em"}},
        {"outlineColor", FieldHints{.color = true}},
        {"glowSize", FieldHints{.range = {{0, effect}}, .step = 0.001, .tooltip = "Halo around the glyphs in em"}},
        {"glowStrength", FieldHints{.range = {{0, 1000}}, .step = 0.1, .tooltip = "HDR multiplier of the halo's color"}},
        {"doubleSided", FieldHints{.tooltip = "Show the text from behind (mirrored)"}},
        {"billboard", FieldHints{.tooltip = "Face the camera"}},
    };
}

// Each key here needs its counterpart in decode: a field written but not read back would silently
// return to its default on load.
void TextMesh::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(text, "text");
    c.encode(font, "font");
    c.encode(size, "size");
    c.encode(alignment, "alignment");
    c.encode(verticalAlignment, "verticalAlignment");
    c.encode(lineSpacing, "lineSpacing");
    c.encode(maxWidth, "maxWidth");
    c.encode(color, "color");
    c.encode(emissiveColor, "emissiveColor");
    c.encode(emissiveStrength, "emissiveStrength");
    c.encode(opacity, "opacity");
    c.encode(outlineWidth, "outlineWidth");
    c.encode(outlineColor, "outlineColor");
    c.encode(glowSize, "glowSize");
    c.encode(glowStrength, "glowStrength");
    c.encode(doubleSided, "doubleSided");
    c.encode(billboard, "billboard");
    c.encode(isVisible, "isVisible");
}

TextMesh TextMesh::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    TextMesh m;
    // T is deduced from the field, so the type asked of the decoder follows the member's
    // declaration. An absent key leaves the default in place.
    auto read = [&c]<class T>(T& field, const char* key) {
        if (auto value = c.decodeIfPresent<T>(key)) field = std::move(*value);
    };
    read(m.text, "text");
    read(m.font, "font");
    read(m.size, "size");
    read(m.alignment, "alignment");
    read(m.verticalAlignment, "verticalAlignment");
    read(m.lineSpacing, "lineSpacing");
    read(m.maxWidth, "maxWidth");
    read(m.color, "color");
    read(m.emissiveColor, "emissiveColor");
    read(m.emissiveStrength, "emissiveStrength");
    read(m.opacity, "opacity");
    read(m.outlineWidth, "outlineWidth");
    read(m.outlineColor, "outlineColor");
    read(m.glowSize, "glowSize");
    read(m.glowStrength, "glowStrength");
    read(m.doubleSided, "doubleSided");
    read(m.billboard, "billboard");
    read(m.isVisible, "isVisible");
    return m;
}

void TextMeshComponents::registerComponents() { ComponentRegistry::registerTypes<TextMesh>(); }

std::string TextMeshGeometry::expandedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bounds check keeps a trailing backslash as it is. A backslash cannot be escaped: two
        // backslashes and an n give one backslash and a line feed.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

TextMeshGeometry::TextMeshGeometry(const TextMesh& mesh, const std::shared_ptr<const Font>& font, GlyphAtlas& atlas) {
    const std::string text = expandedText(mesh.text);
    const float em = mesh.size <= 0.0001f ? 0.0001f : mesh.size;
    std::optional<float> wrap;
    if (mesh.maxWidth > 0) wrap = mesh.maxWidth;
    TextLayout layout(text, font, em, wrap, mesh.alignment, mesh.lineSpacing);
    // Must be the same box that TextLayout aligned the lines in: the wrap width when there is one,
    // even if every line is shorter, else the widest line.
    const float w = mesh.maxWidth > 0 ? mesh.maxWidth : layout.width();
    const float h = layout.height();
    const float l = mesh.alignment == TextAlignment::left ? 0 : mesh.alignment == TextAlignment::center ? -w * 0.5f : -w;
    // The top edge with y up: a middle-aligned block 2 high spans 1 down to -1.
    const float t = mesh.verticalAlignment == TextVerticalAlignment::top      ? 0
                    : mesh.verticalAlignment == TextVerticalAlignment::middle ? h * 0.5f
                                                                              : h;
    for (const PositionedGlyph& g : layout.glyphs()) {
        auto info = atlas.info(g.glyph, font);
        // A glyph the atlas has no entry for adds no triangles, but its advance is already in the
        // positions of the glyphs after it.
        if (!info) continue;
        // The list index is the page number, so pages skipped on the way get empty lists.
        if (vertices.size() <= std::size_t(info->page)) vertices.resize(std::size_t(info->page) + 1);
        float x0 = l + g.x + em * info->offset[0];
        // Offset and extent are in ems. With t 1, baseline 0.8, em 1 and a vertical offset of
        // -0.7, y0 is 0.9; an extent of 0.75 then puts y1 at 0.15.
        float y0 = t - (g.y + em * info->offset[1]);
        float x1 = x0 + em * info->extent[0];
        float y1 = y0 - em * info->extent[1];
        WorldTextVertex topLeft{{x0, y0}, info->uvMin};
        WorldTextVertex topRight{{x1, y0}, {info->uvMax[0], info->uvMin[1]}};
        WorldTextVertex bottomRight{{x1, y1}, info->uvMax};
        WorldTextVertex bottomLeft{{x0, y1}, {info->uvMin[0], info->uvMax[1]}};
        // Two triangles sharing the diagonal from top left to bottom right, both clockwise seen
        // with y up.
        vertices[std::size_t(info->page)].insert(vertices[std::size_t(info->page)].end(),
                                                 {topLeft, topRight, bottomRight, topLeft, bottomRight, bottomLeft});
        ++glyphCount;
    }
    // Set even when no glyph was added: empty text still lays out as one line, so the box keeps
    // that line's height.
    boxMin = {l, t - h};
    boxMax = {l + w, t};
}

} // namespace quarn
