#pragma once
#include "EngineCore/Error.h"
#include "EngineText/GPOSKerning.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct stbtt_fontinfo;

namespace quarn {

/// A font that cannot be loaded; `what()` is its description.
class FontError : public Error {
public:
    using Error::Error;
};

/// A single-channel signed distance bitmap of one glyph.
struct SignedDistanceBitmap {
    /// One byte per pixel, rows from top to bottom.
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    /// The bitmap's top-left pixel relative to the glyph's origin on the
    /// baseline, in pixels, y growing downward.
    int32_t xOffset = 0;
    int32_t yOffset = 0;
};

/// One face of a TrueType or OpenType font, read through stb_truetype.
/// Immutable after construction; every metric is in em units (1.0 is the
/// em), so callers multiply by the text's size. Pair kerning comes from the
/// engine's own GPOS reader when the font has usable "kern" pair
/// adjustments, otherwise from the library's kerning query.
///
/// The bytes are checked before the library reads them (directory, required
/// tables, loca, character map; each glyph's outline before its distance
/// field; the library's kerning walk), so a damaged or hostile font is
/// refused, or a glyph has no bitmap, or kerning answers 0.
class Font {
public:
    /// Loads face `index` of the font file in `data` (the bytes are copied).
    /// Throws FontError "Not a valid TrueType/OpenType font (N bytes)" for
    /// empty data, a face the file does not hold (negative indexes too) or
    /// bytes the library cannot set up. A font with cubic (CFF) outlines
    /// loads with one warning: its glyphs have no distance fields.
    static std::shared_ptr<Font> make(std::span<const uint8_t> data, int64_t index = 0);
    /// Reads the whole file first; a read failure throws FileError unchanged.
    static std::shared_ptr<Font> load(const std::filesystem::path& path, int64_t index = 0);
    /// The engine's UI font, "Fonts/Inter-Regular.ttf" in the resource
    /// bundle; a new object on every call. Throws FontError "Bundled font
    /// Inter-Regular.ttf not found" when the bundle has no such file.
    static std::shared_ptr<Font> bundledUI();

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    float ascent() const { return ascent_; }
    /// Negative below the baseline for fonts with the usual signs.
    float descent() const { return descent_; }
    float lineGap() const { return lineGap_; }
    float lineHeight() const { return ascent_ - descent_ + lineGap_; }
    /// 1 / unitsPerEm.
    float perEm() const { return perEm_; }
    /// Glyphs in the face (maxp).
    int32_t glyphCount() const { return glyphCount_; }

    /// The glyph of a scalar from the character map; 0 when the font has none.
    int32_t glyph(char32_t scalar) const;
    bool hasGlyph(char32_t scalar) const { return glyph(scalar) != 0; }
    /// Advance width in ems; 0 for a glyph the face does not have.
    float advance(int32_t glyph) const {
        return glyph >= 0 && glyph < glyphCount_ ? advances[std::size_t(glyph)] : 0.0f;
    }
    /// What to add, in ems, to `left`'s advance when `right` follows it.
    float kerning(int32_t left, int32_t right) const;

    /// The glyph's signed distance bitmap at an em of `emPixels` pixels with
    /// `padding` pixels of border (1 to 1024) and `onEdge` on the outline;
    /// nothing for a glyph without an outline, a damaged outline, a bitmap
    /// over 1024 pixels a side, CFF outlines, or parameters out of range.
    std::optional<SignedDistanceBitmap> sdf(int32_t glyph, float emPixels, int32_t padding, uint8_t onEdge) const;

    const std::optional<GPOSKerning>& gposKerning() const { return gpos; }
    /// The whole font file, as copied at load.
    const std::vector<uint8_t>& data() const { return *bytes; }

private:
    struct Checked;
    Font() = default;

    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::unique_ptr<stbtt_fontinfo> info;
    std::unique_ptr<Checked> checked;
    float perEm_ = 0;
    std::optional<GPOSKerning> gpos;
    float ascent_ = 0, descent_ = 0, lineGap_ = 0;
    int32_t glyphCount_ = 0;
    bool libraryKerning = false;
    std::vector<float> advances;
    std::array<int32_t, 256> latinGlyphs{};
};

} // namespace quarn
