#pragma once
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Materials/TextureAsset.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Colour lookup tables in their one form, the strip: a table of size N is
/// an N² × N float image of N tiles side by side, one per blue step; the
/// pixel in column b·N + r and row g holds the output for (r, g, b)/(N − 1)
/// in the display-encoded (sRGB) domain, with alpha 1.
namespace PostFXLUT {

inline constexpr int minSize = 2;
inline constexpr int maxSize = 64;

/// N when the height is in 2...64 and the width is its square, else none.
std::optional<int> size(int64_t width, int64_t height);
/// The strip that maps every colour to itself; a size outside 2...64 stops
/// the program.
FloatImage identity(int size);

struct CubeTable {
    FloatImage strip;
    std::vector<std::string> warnings;
};

/// Reads the text of a ".cube" file (keywords in any letter case). Throws
/// AssetError::unreadable with the line's number at the first error; data
/// past the largest table's 3·64³ numbers fail at once, so a huge file is
/// not gathered first.
CubeTable parseCube(std::string_view text);
/// The strip a texture holds (8-bit channels over 255, no colour
/// conversion); none when its size is no strip's.
std::optional<FloatImage> strip(const TextureAsset& texture);
/// One linear colour through a strip, mixed with the input by `intensity`
/// (clamped to 0...1). A strip of no accepted size gives the input back.
vec3 apply(vec3 rgb, const FloatImage& lut, float intensity);

} // namespace PostFXLUT

/// The importer of ".cube" tables and strip images: one texture object
/// "texture", not sRGB, without mipmaps.
struct LUTImporter {
    using Settings = NoImportSettings;

    std::string name() const { return "lut"; }
    std::vector<std::string> fileExtensions() const { return {"cube"}; }
    int64_t version() const { return 1; }

    /// Reads the source (failures pass through) and adds the parser's
    /// warnings to the context; AssetError::unreadable for a table that does
    /// not parse or an image of no strip's size, which is refused from its
    /// header before any pixel is decoded.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
    /// What `importAsset` does with the bytes of a file at `assetPath`.
    static ImportedAsset importBytes(std::string_view bytes, std::string_view assetPath, ImportContext& context);
};

} // namespace quarn
