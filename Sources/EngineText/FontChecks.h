#pragma once
// Checks of font bytes before stb_truetype reads them. The library trusts
// every offset and count in a font; these walks read the same structures
// with bounds, so that a damaged or hostile font is refused (or a glyph gets
// no bitmap, or the library's kerning answers 0) instead of being read past
// its end. A valid font passes every check and gives the library's results.
#include <cstdint>
#include <optional>
#include <span>

namespace quarn::fontchecks {

/// Where the tables of one face are, once its directory has been checked.
struct FaceTables {
    uint32_t faceOffset = 0;
    uint32_t head = 0, hhea = 0, hmtx = 0, maxp = 0, cmap = 0;
    uint32_t loca = 0, locaLength = 0, glyf = 0, glyfLength = 0;
    uint32_t cff = 0, cffLength = 0;
    uint32_t gpos = 0, gposLength = 0, kern = 0, kernLength = 0;
    bool hasGlyf = false, hasCFF = false, hasGPOS = false, hasKern = false;
    uint16_t numGlyphs = 0;
    uint16_t unitsPerEm = 0;
    uint16_t indexToLocFormat = 0;
};

/// The offset of face `index` as the library would find it, or nothing when
/// the collection header (or the plain font's first bytes) do not hold it.
std::optional<uint32_t> faceOffset(std::span<const uint8_t> data, int64_t index);

/// Checks the table directory at `faceOffset`, the required tables, `loca`
/// against `glyf` and the character map the library will choose.
std::optional<FaceTables> checkFace(std::span<const uint8_t> data, uint32_t faceOffset);

/// Checks one TrueType glyph before the library reads its outline: inside
/// `glyf`, its arrays inside its extent, composite components naming
/// existing glyphs, no cycle, at most 8 levels, coordinates that stay in
/// the library's 16-bit range after transforms. Also answers the glyph's
/// header box (font units) through the out parameters.
bool checkGlyph(std::span<const uint8_t> data, const FaceTables& face, int32_t glyph, int16_t box[4]);

/// Whether the library's own kerning query stays inside the data: its walk
/// of GPOS (every lookup, coverage, class definitions, pair sets) or, for a
/// font without GPOS, of the legacy kern table.
bool libraryKerningIsSafe(std::span<const uint8_t> data, const FaceTables& face);

} // namespace quarn::fontchecks
