#include "EngineAssets/Models/CompressedTextureCache.h"

#include "EngineAssets/Models/CompressedTextureEncode.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Threads/Clock.h"
#include "EngineGraphics/MipChain.h"

#include <cstdio>
#include <cstring>

namespace quarn::CompressedTextureCache {

namespace {

uint32_t cacheU32(std::span<const uint8_t> bytes, std::size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void appendCacheU32(std::vector<uint8_t>& out, uint64_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

std::string key(std::string_view sourceHash, TextureFormat format, TextureCompressionQuality quality, bool mipmaps) {
    return std::string(sourceHash) + " " + std::string(format.name()) + " " +
           std::string(TextureCompressionQualities::name(quality)) + " mipmaps:" + (mipmaps ? "true" : "false") +
           " codec:" + std::to_string(TextureCodec::version);
}

std::optional<std::vector<TextureMipLevel>> parse(std::span<const uint8_t> bytes, std::string_view key,
                                                  TextureFormat format, int64_t width, int64_t height) {
    if (width < 1 || height < 1 || bytes.size() < 12) return std::nullopt;
    if (!std::equal(magic.begin(), magic.end(), bytes.begin())) return std::nullopt;
    const uint64_t keyLength = cacheU32(bytes, 4);
    if (bytes.size() < keyLength + 12) return std::nullopt;
    // Compared byte for byte: a stored key that isn't the requested text,
    // invalid UTF-8 included, is a miss.
    if (std::string_view(reinterpret_cast<const char*>(bytes.data() + 8), keyLength) != key) return std::nullopt;
    const uint64_t count = cacheU32(bytes, 8 + keyLength);
    if (count < 1 || count > uint64_t(MipChain::levelCount(width, height))) return std::nullopt;
    std::vector<TextureMipLevel> levels;
    levels.reserve(count);
    std::size_t at = std::size_t(12 + keyLength);
    for (uint64_t i = 0; i < count; ++i) {
        auto [w, h] = MipChain::size(width, height, int64_t(i));
        const uint64_t length = uint64_t(format.byteCount(w, h));
        if (length > bytes.size() - at) return std::nullopt;
        levels.push_back(TextureMipLevel{w, h, std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(at),
                                                                     bytes.begin() + std::ptrdiff_t(at + length))});
        at += std::size_t(length);
    }
    if (at != bytes.size()) return std::nullopt;
    return levels;
}

std::optional<std::vector<TextureMipLevel>> read(const std::filesystem::path& file, std::string_view key,
                                                 TextureFormat format, int64_t width, int64_t height) {
    try {
        return parse(readWholeFile(file), key, format, width, height);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<uint8_t> bytes(const std::vector<TextureMipLevel>& levels, std::string_view key) {
    std::vector<uint8_t> out(magic.begin(), magic.end());
    appendCacheU32(out, key.size());
    out.insert(out.end(), key.begin(), key.end());
    appendCacheU32(out, levels.size());
    for (const TextureMipLevel& level : levels) out.insert(out.end(), level.pixels.begin(), level.pixels.end());
    return out;
}

void write(const std::vector<TextureMipLevel>& levels, std::string_view key, const std::filesystem::path& file) {
    std::vector<uint8_t> data = bytes(levels, key);
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    try {
        writeFileAtomically(file, data);
    } catch (const std::exception&) {
        // A cache that can't be written is only a slower next import.
    }
}

std::vector<TextureMipLevel> encode(int64_t width, int64_t height, TextureFormat format, std::string_view key,
                                    const std::optional<std::filesystem::path>& file, std::string_view label,
                                    const std::function<std::vector<TextureMipLevel>()>& produce) {
    if (file)
        if (std::optional<std::vector<TextureMipLevel>> cached = read(*file, key, format, width, height))
            return std::move(*cached);
    const uint64_t start = monotonicNanoseconds();
    std::vector<TextureMipLevel> levels = produce();
    const double milliseconds = double(monotonicNanoseconds() - start) / 1e6;
    EngineLog::debug(
        [&] {
            char ms[64];
            std::snprintf(ms, sizeof ms, "%.0f ms", milliseconds);
            return "Encoded " + std::string(label) + " (" + std::to_string(width) + "x" + std::to_string(height) +
                   ", " + std::to_string(levels.size()) + " levels) as " + std::string(format.name()) + " in " + ms;
        },
        EngineLog::Category::assets);
    if (file) write(levels, key, *file);
    return levels;
}

} // namespace quarn::CompressedTextureCache
