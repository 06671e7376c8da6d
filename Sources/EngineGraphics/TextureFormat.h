#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

/// The pixel formats every texture, render target, pipeline target and
/// compressed asset names. A small class around an enumeration so that the
/// cases read `TextureFormat::bc7Unorm` and the properties are members; it
/// converts to its `Value`, so it can be switched on and compared directly.
struct TextureFormat {
    enum Value : uint8_t {
        depth32Float,
        rgba8Unorm,
        rgba8Srgb,
        rgba16Float,
        r8Unorm,
        r16Float,
        rg16Float,
        r32Float,
        bc7Unorm,
        bc7Srgb,
        astc4x4Unorm,
        astc4x4Srgb,
        bc5Unorm,
        astc4x4RG,
        bc6hUfloat,
        astc4x4HDR,
    };
    static constexpr int caseCount = 16;

    constexpr TextureFormat() = default;
    constexpr TextureFormat(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    /// Every case in declaration order.
    static const std::array<TextureFormat, caseCount>& allCases();

    /// The case name exactly as written ("bc7Srgb", "astc4x4HDR"); the raw
    /// text that asset files store.
    std::string_view name() const;
    /// Exact, case-sensitive match of a case name; nothing for any other text.
    static std::optional<TextureFormat> fromName(std::string_view text);

    /// Bytes of one pixel, or of one 4x4 block (16) for compressed formats.
    int64_t bytesPerBlock() const;
    /// 4 for compressed formats, 1 otherwise.
    int64_t blockSize() const;
    bool isCompressed() const;
    bool isSRGB() const;
    /// Only the HDR block formats; `rgba16Float` holds HDR values but is not one.
    bool isHDR() const;
    /// The normal-map formats that keep only X and Y.
    bool isTwoChannel() const;
    bool isDepth() const;
    /// Whether the CPU may hand pixels to a texture of this format.
    bool isUploadable() const;
    /// What a compressed format decodes to; an uncompressed one answers itself.
    TextureFormat decompressedFormat() const;

    /// The formats a storage texture may have, in order.
    static const std::vector<TextureFormat>& storageFormats();
    static const std::vector<TextureFormat>& compressedFormats();
    static const std::vector<TextureFormat>& hdrCompressedFormats();

    /// ceil(width / blockSize) * bytesPerBlock. Overflow stops the program.
    int64_t bytesPerRow(int64_t width) const;
    /// Bytes of a width x height level, whole blocks for compressed formats.
    /// Overflow stops the program.
    int64_t byteCount(int64_t width, int64_t height) const;

    /// Checks a whole one-level texture given as bytes; throws GraphicsError
    /// naming the first problem: a format the CPU may not fill, a size
    /// outside 1...maxSize, or a byte count that does not match.
    void validateUpload(int64_t byteCount, int64_t width, int64_t height, int64_t maxSize) const;
    /// Checks a list of mip levels, level 0 first; throws GraphicsError.
    void validateLevels(const std::vector<struct TextureMipLevel>& levels, int64_t maxSize) const;
    /// Checks a partial update of one level of a texture whose level 0 is
    /// width x height with mipLevelCount levels; throws GraphicsError.
    void validateUpdate(const struct TextureRegion& region, int64_t mipLevel, int64_t byteCount, int64_t width,
                        int64_t height, int64_t mipLevelCount) const;

    Value value = rgba8Unorm;
};

/// A rectangle of texels of one mip level.
struct TextureRegion {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const TextureRegion&) const = default;
};

/// One level's data in its texture's format: rows tightly packed from the
/// top-left texel, each `bytesPerRow(width)` long (a row of blocks for the
/// compressed formats).
struct TextureMipLevel {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const TextureMipLevel&) const = default;
};

} // namespace quarn

template <>
struct std::hash<quarn::TextureFormat> {
    size_t operator()(quarn::TextureFormat f) const noexcept { return std::hash<std::string_view>()(f.name()); }
};
