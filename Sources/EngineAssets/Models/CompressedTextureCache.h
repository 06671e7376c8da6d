#pragma once
#include "EngineGraphics/TextureCodec.h"
#include "EngineGraphics/TextureFormat.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Compressed mip chains kept between imports in "TXC1" files: the magic,
/// the key's length and bytes, the level count and each level's bytes, and
/// nothing after. The format and size are not stored; the key (source
/// hash, format, quality, mipmaps, codec version) tells whether a file
/// still fits. Every failure is a miss. No state; any thread.
namespace CompressedTextureCache {

inline constexpr std::array<uint8_t, 4> magic = {'T', 'X', 'C', '1'};

/// "{hash} {format} {quality} mipmaps:{true|false} codec:{version}".
std::string key(std::string_view sourceHash, TextureFormat format, TextureCompressionQuality quality, bool mipmaps);

/// The chain stored under exactly `key` for a `width` x `height` level 0
/// in `format`; none on any mismatch, short or trailing bytes, or a level
/// count outside 1 to the full chain.
std::optional<std::vector<TextureMipLevel>> read(const std::filesystem::path& file, std::string_view key,
                                                 TextureFormat format, int64_t width, int64_t height);
/// The same over bytes already in memory.
std::optional<std::vector<TextureMipLevel>> parse(std::span<const uint8_t> bytes, std::string_view key,
                                                  TextureFormat format, int64_t width, int64_t height);
/// The file's bytes for a chain.
std::vector<uint8_t> bytes(const std::vector<TextureMipLevel>& levels, std::string_view key);
/// Stores the chain atomically, making the folders; failures are silent
/// (the file is then simply not there next time).
void write(const std::vector<TextureMipLevel>& levels, std::string_view key, const std::filesystem::path& file);

} // namespace CompressedTextureCache

} // namespace quarn
