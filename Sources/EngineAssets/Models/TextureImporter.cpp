/*
 * Turns the bytes of one image file into one texture object, and reads and writes the settings
 * that steer the conversion. The content picks a float or an 8-bit path, and the compression
 * setting then either names a block format or leaves the pixels as decoded. With a format, the
 * encoding step is handed to the compressed texture cache as a callback, together with a key built
 * from the source hash and the settings that shape the result.
 */
#include "EngineAssets/Models/TextureImporter.h"

#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Materials/TextureAsset.h"
#include "EngineAssets/Models/CompressedTextureEncode.h"
#include "EngineCore/Images/ImageDecoder.h"

#include <filesystem>

namespace quarn {

// Enumerations are stored by name, not number, so reordering their cases leaves written settings
// readable. The keys must stay equal to those decode reads.
void TextureImporter::Settings::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(sRGB, "sRGB");
    c.encode(mipmaps, "mipmaps");
    c.encode(std::string(compression.name()), "compression");
    c.encode(std::string(TextureCompressionQualities::name(compressionQuality)), "compressionQuality");
    c.encode(normalMap, "normalMap");
}

// An absent key leaves the caller's value untouched, so callers fill in their defaults first.
void TextureImporter::decodeCompression(KeyedDecodingContainer& c, TextureCompression& compression,
                                        TextureCompressionQuality& quality) {
    if (std::optional<std::string> text = c.decodeIfPresent<std::string>("compression")) {
        std::optional<TextureCompression> value = TextureCompression::fromName(*text);
        if (!value) throw DecodingError::dataCorrupted({}, "unknown compression \"" + *text + "\"");
        compression = *value;
    }
    if (std::optional<std::string> text = c.decodeIfPresent<std::string>("compressionQuality")) {
        std::optional<TextureCompressionQuality> value = TextureCompressionQualities::fromName(*text);
        if (!value) throw DecodingError::dataCorrupted({}, "unknown compression quality \"" + *text + "\"");
        quality = *value;
    }
}

TextureImporter::Settings TextureImporter::Settings::decode(Decoder& decoder) {
    auto c = decoder.container();
    // Starts from the defaults of the struct, which each missing key then keeps.
    Settings s;
    s.sRGB = c.decodeIfPresent<bool>("sRGB").value_or(s.sRGB);
    s.mipmaps = c.decodeIfPresent<bool>("mipmaps").value_or(s.mipmaps);
    TextureImporter::decodeCompression(c, s.compression, s.compressionQuality);
    s.normalMap = c.decodeIfPresent<bool>("normalMap").value_or(s.normalMap);
    return s;
}

namespace {

// The file name of the path without its folder and its last extension.
std::string textureObjectName(const std::string& assetPath) {
    // "Textures/Wood/oak.png" becomes "oak.png" here and "oak" below; a path without a slash is
    // taken whole.
    std::string name = assetPath.substr(assetPath.find_last_of('/') == std::string::npos ? 0 : assetPath.find_last_of('/') + 1);
    std::size_t dot = name.find_last_of('.');
    // Only the last extension goes, so "a.b.png" gives "a.b". A leading dot is no extension:
    // ".png" keeps its full name rather than becoming empty.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

ImportedAsset TextureImporter::importAsset(ImportContext& context, const Settings& settings) const {
    const std::vector<uint8_t> bytes = context.data();
    auto cached = [&](int64_t width, int64_t height, TextureFormat format,
                      const std::function<std::vector<TextureMipLevel>()>& produce) {
        // sRGB and normalMap are missing from the key because they act only through the format
        // chosen from them.
        std::string key = CompressedTextureCache::key(ContentHash::hex(bytes), format, settings.compressionQuality,
                                                      settings.mipmaps);
        std::optional<std::filesystem::path> file;
        // Without a cache folder `file` stays empty. The name holds just the format, so a change
        // of quality or mipmaps leads to the same file and shows only in the key.
        if (context.cacheDirectory) file = *context.cacheDirectory / (std::string(format.name()) + ".bin");
        std::vector<TextureMipLevel> levels =
            CompressedTextureCache::encode(width, height, format, key, file, context.assetPath, produce);
        // Counted from the levels, not the setting, so a chain of one level is not mipmapped. It
        // must be read before the levels are moved away in the next statement.
        const bool mipmapped = levels.size() > 1;
        TextureAsset texture(CompressedTexturePixels{format, std::move(levels)}, format.isSRGB(), mipmapped);
        return texture;
    };
    std::optional<TextureAsset> made;
    // The content decides, not the file extension.
    if (ImageDecoder::isHDR(bytes)) {
        FloatImage image = ImageDecoder::decodeFloat(bytes);
        if (std::optional<TextureFormat> format = settings.compression.hdrFormat()) {
            made = cached(image.width(), image.height(), *format, [&] {
                return TextureCodec::encode(image, *format, settings.mipmaps, settings.compressionQuality);
            });
        } else {
            made = TextureAsset(std::move(image), settings.mipmaps);
        }
    } else {
        Image image = ImageDecoder::decode(std::span<const uint8_t>(bytes));
        if (std::optional<TextureFormat> format = settings.compression.format(settings.sRGB, settings.normalMap)) {
            made = cached(image.width(), image.height(), *format, [&] {
                // Renormalising belongs to the compression, so a cache hit skips it.
                if (format->isTwoChannel())
                    return TextureCodec::encode(TextureCodec::normalized(image), *format, settings.mipmaps,
                                                settings.compressionQuality);
                return TextureCodec::encode(image, *format, settings.mipmaps, settings.compressionQuality);
            });
        } else {
            made = TextureAsset(std::move(image), settings.sRGB, settings.mipmaps);
        }
    }
    ImportedAsset asset;
    // Both branches above have set `made`. The key "texture" is the same for each file; only the
    // object's name follows the path.
    asset.add("texture", textureObjectName(context.assetPath), AssetObject::texture(std::move(*made)));
    return asset;
}

} // namespace quarn
