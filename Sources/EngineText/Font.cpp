// The one translation unit that compiles stb_truetype. Its functions are
// static here, so nothing clashes with another copy of the library in a
// program. The library trusts every offset in a font, so nothing reaches it
// before the checks of FontChecks have passed.
#include "EngineText/Font.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineText/FontChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "EngineText/StbTrueTypeStatic.h"

namespace quarn {

// Holds what checkFace learned, so that sdf can check a glyph without walking the directory again.
// Defined here, it keeps FontChecks.h out of the header.
struct Font::Checked {
    fontchecks::FaceTables face;
};

namespace {

const EngineLog::Category textCategory{"text"};

// The count is the size of the caller's input, not of the padded copy, so empty input reports 0
// bytes.
[[noreturn]] void invalid(std::size_t byteCount) {
    throw FontError("Not a valid TrueType/OpenType font (" + std::to_string(byteCount) + " bytes)");
}

// The library sets up a CFF face through a view it sizes at 512 MiB from the
// table's start. Its set-up reads only the header and the INDEX and DICT
// structures below, so the face is safe to set up when each of them lies
// inside the file.
struct CFFWalk {
    std::span<const uint8_t> data;
    uint64_t base;
    // Counts from the table's start to the end of the file, not to the table's own end. The
    // subtraction cannot wrap, because checkFace has already found the table inside the file.
    uint64_t size() const { return data.size() - base; }
    // Answers 0 past the end, so offset can read ahead without a test of its own.
    uint64_t u8(uint64_t at) const { return at < size() ? data[base + at] : 0; }
    uint64_t offset(uint64_t at, uint64_t width) const {
        uint64_t v = 0;
        for (uint64_t k = 0; k < width; ++k) v = v << 8 | u8(at + k);
        return v;
    }
    // The end of the INDEX at `at`, or nothing when it leaves the file.
    std::optional<uint64_t> index(uint64_t at) const {
        if (at + 2 > size()) return std::nullopt;
        uint64_t count = u8(at) << 8 | u8(at + 1);
        // An empty INDEX is just its two count bytes, with no width byte or offsets.
        if (count == 0) return at + 2;
        uint64_t width = u8(at + 2);
        if (width < 1 || width > 4 || at + 3 + (count + 1) * width > size()) return std::nullopt;
        uint64_t last = offset(at + 3 + count * width, width);
        if (last < 1) return std::nullopt;
        // Stored offsets count from the byte before the object data, so the first is 1 and the
        // last gives the end. With a count of 2, a width of 1 and a last offset of 11, the INDEX
        // ends at + 3 + 3 + 11 - 1, or 16 bytes after its start.
        uint64_t end = at + 3 + (count + 1) * width + last - 1;
        if (end > size()) return std::nullopt;
        return end;
    }
    stbtt__buf view(uint64_t at, uint64_t length) const {
        return stbtt__new_buf(const_cast<uint8_t*>(data.data() + base + at), size_t(length));
    }

    bool safe() const {
        if (size() < 4) return false;
        // Byte 2 of the header is its length, where the Name INDEX starts. Name, Top DICT, String
        // and Global Subr INDEXes follow without gaps, so the end of one is the start of the next.
        auto names = index(u8(2));
        if (!names) return false;
        auto top = index(*names);
        if (!top) return false;
        auto strings = index(*top);
        if (!strings || !index(*strings)) return false;
        stbtt__buf topIndex = view(*names, *top - *names);
        stbtt__buf topDict = stbtt__cff_index_get(topIndex, 0);
        stbtt_uint32 charstrings = 0, fdArray = 0, fdSelect = 0, privateDict[2] = {0, 0}, subrs = 0;
        // An operator the DICT lacks leaves its variable at 0, which the tests below take as
        // absent.
        stbtt__dict_get_ints(&topDict, 17, 1, &charstrings);
        stbtt__dict_get_ints(&topDict, 0x100 | 36, 1, &fdArray);
        stbtt__dict_get_ints(&topDict, 0x100 | 37, 1, &fdSelect);
        stbtt__dict_get_ints(&topDict, 18, 2, privateDict);
        // The Private operands are a size and then an offset. The sum is widened to 64 bits so it
        // cannot wrap.
        if (privateDict[0] && privateDict[1]) {
            if (uint64_t(privateDict[1]) + privateDict[0] > size()) return false;
            stbtt__buf dict = view(privateDict[1], privateDict[0]);
            stbtt__dict_get_ints(&dict, 19, 1, &subrs);
            // The Subrs offset counts from the start of the Private DICT, not from the CFF table.
            if (subrs && !index(uint64_t(privateDict[1]) + subrs)) return false;
        }
        if (fdArray && (!index(fdArray) || fdSelect > size())) return false;
        // A face without CharStrings passes here and is refused by stbtt_InitFont.
        return charstrings == 0 || index(charstrings).has_value();
    }
};

} // namespace

// Defaulted here, where stbtt_fontinfo and Checked are complete; the unique_ptr members could not
// delete them from the header.
Font::~Font() = default;

std::shared_ptr<Font> Font::make(std::span<const uint8_t> input, int64_t index) {
    std::shared_ptr<Font> font(new Font());
    // At least one byte, so the library's face record always has a buffer.
    auto copy = std::make_shared<std::vector<uint8_t>>(std::max<std::size_t>(input.size(), 1), uint8_t(0));
    std::copy(input.begin(), input.end(), copy->begin());
    // The library's record keeps raw pointers into this buffer, so the font must own it and its
    // size must never change.
    font->bytes = copy;
    font->info = std::make_unique<stbtt_fontinfo>();
    if (input.empty()) invalid(0);
    std::span<const uint8_t> data(*copy);
    auto offset = fontchecks::faceOffset(data, index);
    // The library must land on the same face as our own reading. The cast to int loses nothing,
    // since faceOffset refuses indexes above INT32_MAX.
    if (!offset || stbtt_GetFontOffsetForIndex(copy->data(), int(index)) != int64_t(*offset)) invalid(input.size());
    auto face = fontchecks::checkFace(data, *offset);
    if (!face) invalid(input.size());
    // The library turns to CFF only when there is no glyf table, so the walk is needed only then.
    if (!face->hasGlyf && face->hasCFF && !CFFWalk{data, face->cff}.safe()) invalid(input.size());
    if (!stbtt_InitFont(font->info.get(), copy->data(), int(*offset))) invalid(input.size());
    font->checked = std::make_unique<Checked>(Checked{*face});

    font->perEm_ = stbtt_ScaleForMappingEmToPixels(font->info.get(), 1);
    font->gpos = GPOSKerning::make(copy);
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(font->info.get(), &ascent, &descent, &lineGap);
    // Font units become ems: with 2048 units per em, an ascent of 1536 is stored as 0.75.
    font->ascent_ = float(ascent) * font->perEm_;
    font->descent_ = float(descent) * font->perEm_;
    font->lineGap_ = float(lineGap) * font->perEm_;
    font->glyphCount_ = face->numGlyphs;
    font->libraryKerning = !font->gpos && fontchecks::libraryKerningIsSafe(data, *face);
    // Advances and the Latin-1 character map are read once, so layout asks
    // the library nothing per glyph.
    font->advances.resize(std::size_t(font->glyphCount_));
    for (int32_t g = 0; g < font->glyphCount_; ++g) {
        int advance = 0;
        // The null pointer keeps the library from reading side bearings, whose extent in hmtx
        // checkFace does not test.
        stbtt_GetGlyphHMetrics(font->info.get(), g, &advance, nullptr);
        font->advances[std::size_t(g)] = float(advance) * font->perEm_;
    }
    for (int32_t c = 0; c < 256; ++c) font->latinGlyphs[std::size_t(c)] = stbtt_FindGlyphIndex(font->info.get(), c);
    if (!face->hasGlyf && face->hasCFF)
        EngineLog::warning("A font of " + std::to_string(input.size()) +
                               " bytes has cubic (CFF) outlines; its glyphs will look wrong (they get no distance "
                               "fields); use a TrueType font",
                           textCategory);
    return font;
}

std::shared_ptr<Font> Font::load(const std::filesystem::path& path, int64_t index) {
    std::vector<uint8_t> bytes = readWholeFile(path);
    return make(bytes, index);
}

std::shared_ptr<Font> Font::bundledUI() {
    auto url = ResourceBundle::engineResources().engineResourceURL("Inter-Regular", "ttf", "Fonts");
    if (!url) throw FontError("Bundled font Inter-Regular.ttf not found");
    return load(*url, 0);
}

int32_t Font::glyph(char32_t scalar) const {
    if (scalar < 256) return latinGlyphs[scalar];
    // Also keeps the cast to int below from turning negative.
    if (scalar > 0x10FFFF) return 0;
    return stbtt_FindGlyphIndex(info.get(), int(scalar));
}

float Font::kerning(int32_t left, int32_t right) const {
    // Once a GPOS reader exists its answer is final, even 0; the library is asked only when there
    // is none.
    if (gpos) return float(gpos->adjustment(left, right)) * perEm_;
    if (!libraryKerning || left < 0 || right < 0 || left >= glyphCount_ || right >= glyphCount_) return 0;
    return float(stbtt_GetGlyphKernAdvance(info.get(), left, right)) * perEm_;
}

std::optional<SignedDistanceBitmap> Font::sdf(int32_t glyph, float emPixels, int32_t padding, uint8_t onEdge) const {
    // Padding divides onEdge below, so it must not be 0.
    if (!std::isfinite(emPixels) || emPixels <= 0 || padding < 1 || padding > 1024) return std::nullopt;
    int16_t box[4];
    if (!fontchecks::checkGlyph(*bytes, checked->face, glyph, box)) return std::nullopt;
    float scale = stbtt_ScaleForMappingEmToPixels(info.get(), emPixels);
    // The library's own box arithmetic, done first in double to bound it.
    double x0 = std::floor(double(box[0]) * scale), y0 = std::floor(-double(box[3]) * scale);
    // The font's y axis points up and the bitmap's down, so the top comes from box[3]. At a scale
    // of 1/64 with y from -128 to 704, y0 is -11 and y1 is 2; a padding of 4 makes the bitmap 13 +
    // 8 = 21 pixels high.
    double x1 = std::ceil(double(box[2]) * scale), y1 = std::ceil(-double(box[1]) * scale);
    constexpr double largestSide = 1024;
    // Written as a negation so that NaN fails too. The position has its own limit because a thin
    // glyph far from the origin can pass the side limits and still overflow the library's int
    // conversion.
    if (!(scale > 0) || x1 - x0 + 2.0 * padding > largestSide || y1 - y0 + 2.0 * padding > largestSide ||
        std::abs(x0) > 1e6 || std::abs(y0) > 1e6)
        return std::nullopt;

    int width = 0, height = 0, xOffset = 0, yOffset = 0;
    // The last factor makes values fall from onEdge at the outline to 0 at the border: with onEdge
    // 128 and padding 8 it is 16 per pixel, so one pixel outside reads 112.
    unsigned char* pixels = stbtt_GetGlyphSDF(info.get(), scale, glyph, padding, onEdge, float(onEdge) / float(padding),
                                              &width, &height, &xOffset, &yOffset);
    if (!pixels) return std::nullopt;
    std::optional<SignedDistanceBitmap> result;
    if (width >= 1 && height >= 1) {
        result = SignedDistanceBitmap{
            std::vector<uint8_t>(pixels, pixels + std::size_t(width) * std::size_t(height)), width, height, xOffset,
            yOffset};
    }
    // The pixels were copied above, so the library's buffer is released whether or not there is a
    // result.
    stbtt_FreeSDF(pixels, nullptr);
    return result;
}

} // namespace quarn
