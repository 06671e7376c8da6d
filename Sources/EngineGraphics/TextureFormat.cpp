#include "EngineGraphics/TextureFormat.h"
#include "EngineGraphics/CheckedMath.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineGraphics/MipChain.h"

#include <algorithm>
#include <bit>
#include <string>

namespace quarn {

using detail::checkedAdd;
using detail::checkedMul;

namespace {

struct FormatInfo {
    std::string_view name;
    int64_t bytesPerBlock;
    bool compressed, srgb, hdr, twoChannel, depth, uploadable;
    TextureFormat::Value decompressed;
};

using F = TextureFormat;
constexpr FormatInfo table[F::caseCount] = {
    {"depth32Float", 4, false, false, false, false, true, false, F::depth32Float},
    {"rgba8Unorm", 4, false, false, false, false, false, true, F::rgba8Unorm},
    {"rgba8Srgb", 4, false, true, false, false, false, true, F::rgba8Srgb},
    {"rgba16Float", 8, false, false, false, false, false, true, F::rgba16Float},
    {"r8Unorm", 1, false, false, false, false, false, false, F::r8Unorm},
    {"r16Float", 2, false, false, false, false, false, false, F::r16Float},
    {"rg16Float", 4, false, false, false, false, false, false, F::rg16Float},
    {"r32Float", 4, false, false, false, false, false, false, F::r32Float},
    {"bc7Unorm", 16, true, false, false, false, false, true, F::rgba8Unorm},
    {"bc7Srgb", 16, true, true, false, false, false, true, F::rgba8Srgb},
    {"astc4x4Unorm", 16, true, false, false, false, false, true, F::rgba8Unorm},
    {"astc4x4Srgb", 16, true, true, false, false, false, true, F::rgba8Srgb},
    {"bc5Unorm", 16, true, false, false, true, false, true, F::rgba8Unorm},
    {"astc4x4RG", 16, true, false, false, true, false, true, F::rgba8Unorm},
    {"bc6hUfloat", 16, true, false, true, false, false, true, F::rgba16Float},
    {"astc4x4HDR", 16, true, false, true, false, false, true, F::rgba16Float},
};

const FormatInfo& info(TextureFormat f) { return table[f.value]; }

std::string str(int64_t v) { return std::to_string(v); }

} // namespace

const std::array<TextureFormat, TextureFormat::caseCount>& TextureFormat::allCases() {
    static const std::array<TextureFormat, caseCount> cases = [] {
        std::array<TextureFormat, caseCount> all{};
        for (int i = 0; i < caseCount; ++i) all[i] = TextureFormat(static_cast<Value>(i));
        return all;
    }();
    return cases;
}

std::string_view TextureFormat::name() const { return info(*this).name; }

std::optional<TextureFormat> TextureFormat::fromName(std::string_view text) {
    for (TextureFormat f : allCases())
        if (f.name() == text) return f;
    return std::nullopt;
}

int64_t TextureFormat::bytesPerBlock() const { return info(*this).bytesPerBlock; }
int64_t TextureFormat::blockSize() const { return isCompressed() ? 4 : 1; }
bool TextureFormat::isCompressed() const { return info(*this).compressed; }
bool TextureFormat::isSRGB() const { return info(*this).srgb; }
bool TextureFormat::isHDR() const { return info(*this).hdr; }
bool TextureFormat::isTwoChannel() const { return info(*this).twoChannel; }
bool TextureFormat::isDepth() const { return info(*this).depth; }
bool TextureFormat::isUploadable() const { return info(*this).uploadable; }
TextureFormat TextureFormat::decompressedFormat() const { return info(*this).decompressed; }

const std::vector<TextureFormat>& TextureFormat::storageFormats() {
    static const std::vector<TextureFormat> list{rgba16Float, rgba8Unorm, r8Unorm, r16Float, rg16Float, r32Float};
    return list;
}

const std::vector<TextureFormat>& TextureFormat::compressedFormats() {
    static const std::vector<TextureFormat> list{bc7Unorm, bc7Srgb, astc4x4Unorm, astc4x4Srgb, bc5Unorm, astc4x4RG};
    return list;
}

const std::vector<TextureFormat>& TextureFormat::hdrCompressedFormats() {
    static const std::vector<TextureFormat> list{bc6hUfloat, astc4x4HDR};
    return list;
}

int64_t TextureFormat::bytesPerRow(int64_t width) const {
    int64_t block = blockSize();
    return checkedMul(checkedAdd(width, block - 1) / block, bytesPerBlock());
}

int64_t TextureFormat::byteCount(int64_t width, int64_t height) const {
    int64_t block = blockSize();
    return checkedMul(bytesPerRow(width), checkedAdd(height, block - 1) / block);
}

void TextureFormat::validateUpload(int64_t count, int64_t width, int64_t height, int64_t maxSize) const {
    if (!isUploadable())
        throw GraphicsError("Pixel data needs .rgba8Unorm, .rgba8Srgb, .rgba16Float or a compressed format, not " +
                            std::string(name()));
    if (width < 1 || height < 1 || width > maxSize || height > maxSize)
        throw GraphicsError("Texture size " + str(width) + "x" + str(height) + " is outside 1..." + str(maxSize));
    int64_t needed = byteCount(width, height);
    if (count != needed)
        throw GraphicsError("Expected " + str(needed) + " bytes of " + std::string(name()) + " data for " +
                            str(width) + "x" + str(height) + ", got " + str(count));
}

void TextureFormat::validateLevels(const std::vector<TextureMipLevel>& levels, int64_t maxSize) const {
    if (levels.empty()) throw GraphicsError("A texture needs at least one mip level");
    const TextureMipLevel& base = levels[0];
    validateUpload(static_cast<int64_t>(base.pixels.size()), base.width, base.height, maxSize);
    int64_t limit = MipChain::levelCount(base.width, base.height);
    int64_t n = static_cast<int64_t>(levels.size());
    if (n > limit)
        throw GraphicsError(str(n) + " mip levels is more than a " + str(base.width) + "x" + str(base.height) +
                            " texture has");
    for (int64_t i = 0; i < n; ++i) {
        const TextureMipLevel& level = levels[i];
        auto [ew, eh] = MipChain::size(base.width, base.height, i);
        if (level.width != ew || level.height != eh)
            throw GraphicsError("Mip level " + str(i) + " is " + str(level.width) + "x" + str(level.height) +
                                ", expected " + str(ew) + "x" + str(eh));
        int64_t needed = byteCount(ew, eh);
        int64_t count = static_cast<int64_t>(level.pixels.size());
        if (count != needed)
            throw GraphicsError("Mip level " + str(i) + " has " + str(count) + " bytes, expected " + str(needed));
    }
}

void TextureFormat::validateUpdate(const TextureRegion& r, int64_t mipLevel, int64_t count, int64_t width,
                                   int64_t height, int64_t mipLevelCount) const {
    if (!isUploadable()) throw GraphicsError(std::string(name()) + " textures can't be updated from the CPU");
    if (mipLevel < 0 || mipLevel >= mipLevelCount)
        throw GraphicsError("Mip level " + str(mipLevel) + " is outside 0..<" + str(mipLevelCount));
    auto [lw, lh] = MipChain::size(width, height, mipLevel);
    std::string where = "Region " + str(r.width) + "x" + str(r.height) + " at (" + str(r.x) + ", " + str(r.y) + ")";
    // Written as differences so that huge coordinates cannot overflow the sums.
    bool inside = r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x <= lw && r.width <= lw - r.x &&
                  r.y <= lh && r.height <= lh - r.y;
    if (!inside) throw GraphicsError(where + " is outside the " + str(lw) + "x" + str(lh) + " mip level");
    if (isCompressed()) {
        int64_t b = blockSize();
        bool aligned = r.x % b == 0 && r.y % b == 0 && (r.width % b == 0 || r.x + r.width == lw) &&
                       (r.height % b == 0 || r.y + r.height == lh);
        if (!aligned)
            throw GraphicsError(where + " isn't aligned to " + std::string(name()) + "'s " + str(b) + "x" + str(b) +
                                " blocks");
    }
    int64_t needed = byteCount(r.width, r.height);
    if (count != needed)
        throw GraphicsError("Expected " + str(needed) + " bytes for the region, got " + str(count));
}

} // namespace quarn
