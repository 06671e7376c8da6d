/*
 * Stores and reloads compressed mip chains, treating whatever does not fit the request as a miss.
 * Files and in-memory bytes go through one parser, parseCache, which is handed a size and a copy
 * function and works out level sizes from the requested format and dimensions. encode ties it
 * together: it tries the file, otherwise runs the producer, logs the time and writes the result
 * back. The byte layout made by bytes must stay in step with what parseCache reads.
 */
#include "EngineAssets/Models/CompressedTextureCache.h"

#include "EngineAssets/Models/CompressedTextureEncode.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileDescriptor.h"
#include "EngineCore/Threads/Clock.h"
#include "EngineGraphics/MipChain.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn::CompressedTextureCache {

namespace {

// Little-endian on any machine. The caller makes sure that four bytes exist from `at` on.
uint32_t cacheU32(std::span<const uint8_t> bytes, std::size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void appendCacheU32(std::vector<uint8_t>& out, uint64_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

// The codec version is part of the text, so a new version makes older files miss instead of being
// read as current.
std::string key(std::string_view sourceHash, TextureFormat format, TextureCompressionQuality quality, bool mipmaps) {
    return std::string(sourceHash) + " " + std::string(format.name()) + " " +
           std::string(TextureCompressionQualities::name(quality)) + " mipmaps:" + (mipmaps ? "true" : "false") +
           " codec:" + std::to_string(TextureCodec::version);
}

namespace {

// The TXC1 rules over a source of `size` bytes, `copy(at, out)` filling
// `out` from byte `at` (false when it can't), so that a file is read
// straight into its levels and bytes in memory follow the same rules.
template <class Copy>
std::optional<std::vector<TextureMipLevel>> parseCache(uint64_t size, const Copy& copy, std::string_view key,
                                                       TextureFormat format, int64_t width, int64_t height) {
    // 12 bytes is the smallest frame: 4 of magic, 4 of key length and 4 of level count, around an
    // empty key.
    if (width < 1 || height < 1 || size < 12) return std::nullopt;
    std::array<uint8_t, 8> head{};
    if (!copy(0, std::span<uint8_t>(head))) return std::nullopt;
    if (!std::equal(magic.begin(), magic.end(), head.begin())) return std::nullopt;
    const uint64_t keyLength = cacheU32(head, 4);
    // The length was widened to 64 bits, so adding 12 cannot wrap.
    if (size < keyLength + 12) return std::nullopt;
    // Compared byte for byte: a stored key that isn't the requested text,
    // invalid UTF-8 included, is a miss.
    if (keyLength != key.size()) return std::nullopt;
    // The four extra bytes are the level count, which directly follows the key and so comes in
    // with the same copy.
    std::vector<uint8_t> stored(std::size_t(keyLength) + 4);
    if (!copy(8, std::span<uint8_t>(stored))) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(stored.data()), std::size_t(keyLength)) != key)
        return std::nullopt;
    const uint64_t count = cacheU32(stored, std::size_t(keyLength));
    // Bounding the count first also bounds the reserve below, whatever number the file holds.
    if (count < 1 || count > uint64_t(MipChain::levelCount(width, height))) return std::nullopt;
    std::vector<TextureMipLevel> levels;
    levels.reserve(count);
    uint64_t at = 12 + keyLength;
    for (uint64_t i = 0; i < count; ++i) {
        auto [w, h] = MipChain::size(width, height, int64_t(i));
        const uint64_t length = uint64_t(format.byteCount(w, h));
        // `at` never passes `size`, so the subtraction cannot wrap. Testing before the allocation
        // means a level is given memory only when the source is long enough to fill it.
        if (length > size - at) return std::nullopt;
        std::vector<uint8_t> pixels(static_cast<std::size_t>(length));
        if (!copy(at, std::span<uint8_t>(pixels))) return std::nullopt;
        levels.push_back(TextureMipLevel{w, h, std::move(pixels)});
        at += length;
    }
    if (at != size) return std::nullopt;
    return levels;
}

} // namespace

std::optional<std::vector<TextureMipLevel>> parse(std::span<const uint8_t> bytes, std::string_view key,
                                                  TextureFormat format, int64_t width, int64_t height) {
    auto copy = [&](uint64_t at, std::span<uint8_t> out) {
        // Tested in two steps, since at + out.size() could overflow while the difference cannot
        // once `at` is in range.
        if (at > bytes.size() || out.size() > bytes.size() - at) return false;
        std::copy_n(bytes.begin() + std::ptrdiff_t(at), out.size(), out.begin());
        return true;
    };
    return parseCache(bytes.size(), copy, key, format, width, height);
}

std::optional<std::vector<TextureMipLevel>> read(const std::filesystem::path& file, std::string_view key,
                                                 TextureFormat format, int64_t width, int64_t height) {
    // Opened as a whole-file read would be: no waiting on a pipe, regular
    // files only.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
    auto copy = [&](uint64_t at, std::span<uint8_t> out) {
        std::size_t filled = 0;
        while (filled < out.size()) {
            // pread may return fewer bytes than asked, so the loop goes on from what is filled. An
            // interrupted call is repeated; 0 means the file ended before its measured size and
            // counts as a miss.
            ssize_t n = ::pread(fd.get(), out.data() + filled, out.size() - filled, off_t(at + filled));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            filled += std::size_t(n);
        }
        return true;
    };
    // Allocation failures while parsing become a miss as well, so the caller falls back to
    // encoding.
    try {
        std::optional<std::vector<TextureMipLevel>> levels =
            parseCache(uint64_t(st.st_size), copy, key, format, width, height);
        // A file grown since it was measured has bytes after the last level.
        uint8_t after = 0;
        // At the end of the file pread returns 0. One more byte, or an error, refuses the chain.
        if (levels && ::pread(fd.get(), &after, 1, off_t(st.st_size)) != 0) return std::nullopt;
        return levels;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<uint8_t> bytes(const std::vector<TextureMipLevel>& levels, std::string_view key) {
    std::vector<uint8_t> out(magic.begin(), magic.end());
    appendCacheU32(out, key.size());
    out.insert(out.end(), key.begin(), key.end());
    appendCacheU32(out, levels.size());
    // No length is written before a level; the reader derives each one from format, width and
    // height.
    for (const TextureMipLevel& level : levels) out.insert(out.end(), level.pixels.begin(), level.pixels.end());
    return out;
}

void write(const std::vector<TextureMipLevel>& levels, std::string_view key, const std::filesystem::path& file) {
    std::vector<uint8_t> data = bytes(levels, key);
    // A folder that could not be made shows up as a failed write below, which is swallowed too.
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
    // Timing starts after the cache lookup, so the logged figure covers `produce` alone. If it
    // throws, the log and the write below are never reached.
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
