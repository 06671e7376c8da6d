#include "EngineGraphics/TextureCodec.h"

#include "EngineCore/Threads/Concurrency.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineGraphics/MipChain.h"
#include "EngineGraphics/TextureCodecC/TextureCodecC.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace quarn {

namespace {

constexpr std::string_view kCompressionNames[6] = {"none", "auto", "bc7", "astc", "bc5", "astcRG"};

std::string text(TextureFormat format) { return std::string(format.name()); }

std::string decimal(unsigned __int128 value) {
    if (value == 0) return "0";
    std::string digits;
    while (value) {
        digits.push_back(char('0' + int(value % 10)));
        value /= 10;
    }
    return std::string(digits.rbegin(), digits.rend());
}

// width x height x bytesPerTexel without overflow; 0 for a negative side.
unsigned __int128 neededBytes(int64_t width, int64_t height, unsigned bytesPerTexel) {
    if (width <= 0 || height <= 0) return 0;
    unsigned __int128 product = (unsigned __int128)uint64_t(width) * uint64_t(height);
    const unsigned __int128 limit = ~(unsigned __int128)0 / bytesPerTexel;
    return product > limit ? ~(unsigned __int128)0 : product * bytesPerTexel;
}

// The C layer takes 32-bit sizes; anything larger is refused with the size
// message before it gets there.
bool fitsCodec(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= INT32_MAX && height <= INT32_MAX;
}

// The processors this process may run on, not the machine's.
int64_t activeCores() { return quarn::processorCount(); }

int32_t qualityCode(TextureCompressionQuality q) { return int32_t(q); }

void checkLevels(const std::vector<TextureMipLevel>& levels, TextureFormat format) {
    const TextureFormat source = format.decompressedFormat();
    const unsigned bytesPerTexel = format.isHDR() ? 8 : 4;
    for (const TextureMipLevel& level : levels) {
        const unsigned __int128 needed = neededBytes(level.width, level.height, bytesPerTexel);
        if (!fitsCodec(level.width, level.height) || level.pixels.size() != needed)
            throw GraphicsError("A " + std::to_string(level.width) + "x" + std::to_string(level.height) +
                                " level needs " + decimal(needed) + " " + text(source) + " bytes");
    }
}

void checkCompressed(const TextureMipLevel& level, TextureFormat format) {
    const unsigned __int128 needed = level.width > 0 && level.height > 0
                                         ? neededBytes((level.width + 3) / 4, (level.height + 3) / 4, 16)
                                         : 0;
    if (!fitsCodec(level.width, level.height) || level.pixels.size() != needed)
        throw GraphicsError("A " + std::to_string(level.width) + "x" + std::to_string(level.height) + " " +
                            text(format) + " level needs " + decimal(needed) + " bytes");
}

size_t blockBytes(int64_t width, int64_t height) {
    return size_t((width + 3) / 4) * size_t((height + 3) / 4) * 16;
}

TextureMipLevel encodeBC(const TextureMipLevel& level, TextureFormat format, int32_t quality) {
    const int32_t width = int32_t(level.width), height = int32_t(level.height);
    TextureMipLevel out{level.width, level.height, std::vector<uint8_t>(blockBytes(width, height))};
    const int64_t rows = (int64_t(height) + 3) / 4;
    const int64_t jobs = std::min(4 * activeCores(), rows);
    uint8_t* blocks = out.pixels.data();
    const uint8_t* texels = level.pixels.data();
    // The half floats may sit unaligned in the byte array.
    std::vector<uint16_t> halves;
    if (format == TextureFormat::bc6hUfloat) {
        halves.resize(level.pixels.size() / 2);
        std::memcpy(halves.data(), texels, level.pixels.size());
    }
    concurrentPerform(jobs, [&](int64_t k) {
        const int32_t first = int32_t(k * rows / jobs);
        const int32_t count = int32_t((k + 1) * rows / jobs) - first;
        switch (format) {
        case TextureFormat::bc7Unorm:
        case TextureFormat::bc7Srgb:
            tc_bc7_encode(texels, width, height, first, count, quality, format == TextureFormat::bc7Srgb, blocks);
            break;
        case TextureFormat::bc5Unorm:
            tc_bc5_encode(texels, width, height, first, count, quality, blocks);
            break;
        default: tc_bc6h_encode(halves.data(), width, height, first, count, quality, blocks);
        }
    });
    return out;
}

std::vector<TextureMipLevel> encodeASTC(const std::vector<TextureMipLevel>& levels, TextureFormat format,
                                        int32_t quality) {
    const int32_t threads = int32_t(std::min<int64_t>(activeCores(), 1024));
    tc_astc_encoder* encoder = format == TextureFormat::astc4x4HDR ? tc_astc_encoder_create_hdr(quality, threads)
                               : format == TextureFormat::astc4x4RG
                                   ? tc_astc_encoder_create_rg(quality, threads)
                                   : tc_astc_encoder_create(format.isSRGB(), quality, threads);
    if (!encoder) throw GraphicsError("The ASTC encoder couldn't be set up");
    std::vector<TextureMipLevel> result;
    for (const TextureMipLevel& level : levels) {
        TextureMipLevel out{level.width, level.height, std::vector<uint8_t>(blockBytes(level.width, level.height))};
        int failures = 0;
        std::mutex lock;
        const bool hdr = format == TextureFormat::astc4x4HDR;
        std::vector<uint16_t> halves;
        if (hdr) {
            halves.resize(level.pixels.size() / 2);
            std::memcpy(halves.data(), level.pixels.data(), level.pixels.size());
        }
        concurrentPerform(threads, [&](int64_t i) {
            const int32_t ok =
                hdr ? tc_astc_encode_hdr(encoder, halves.data(), int32_t(level.width), int32_t(level.height),
                                         out.pixels.data(), out.pixels.size(), int32_t(i))
                    : tc_astc_encode(encoder, level.pixels.data(), int32_t(level.width), int32_t(level.height),
                                     out.pixels.data(), out.pixels.size(), int32_t(i));
            if (!ok) {
                std::lock_guard guard(lock);
                ++failures;
            }
        });
        tc_astc_encoder_reset(encoder);
        if (failures) {
            tc_astc_encoder_destroy(encoder);
            throw GraphicsError("ASTC encoding of a " + std::to_string(level.width) + "x" +
                                std::to_string(level.height) + " level failed");
        }
        result.push_back(std::move(out));
    }
    tc_astc_encoder_destroy(encoder);
    return result;
}

// Exact widening: subnormals, infinities and NaN payloads are kept.
float halfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    const uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while (!(mantissa & 0x400));
            bits = sign | uint32_t(112 - e) << 23 | (mantissa & 0x3FF) << 13;
        }
    } else {
        bits = sign | (exponent + 112) << 23 | mantissa << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::vector<uint16_t> decodeHalves(const TextureMipLevel& level, TextureFormat format) {
    if (!format.isHDR()) throw GraphicsError(text(format) + " isn't an HDR compressed format");
    checkCompressed(level, format);
    std::vector<uint16_t> halves(size_t(level.width) * size_t(level.height) * 4);
    const int32_t width = int32_t(level.width), height = int32_t(level.height);
    if (format == TextureFormat::bc6hUfloat) {
        tc_bc6h_decode(level.pixels.data(), width, height, halves.data());
    } else if (!tc_astc_decode_hdr(level.pixels.data(), width, height, halves.data())) {
        throw GraphicsError("Invalid " + text(format) + " data");
    }
    return halves;
}

uint8_t toUnorm(float v) { return uint8_t(std::clamp(std::round((0.5f * v + 0.5f) * 255.0f), 0.0f, 255.0f)); }

} // namespace

std::string_view TextureCompression::name() const { return kCompressionNames[value]; }

std::optional<TextureCompression> TextureCompression::fromName(std::string_view text) {
    for (int i = 0; i < 6; ++i)
        if (kCompressionNames[i] == text) return TextureCompression(Value(i));
    return std::nullopt;
}

const std::array<TextureCompression, 6>& TextureCompression::allCases() {
    static const std::array<TextureCompression, 6> cases = {none, automatic, bc7, astc, bc5, astcRG};
    return cases;
}

std::optional<TextureFormat> TextureCompression::format(bool srgb, bool normalMap) const {
    switch (value) {
    case none: return std::nullopt;
    case bc7:
    case bc5:
        if (normalMap && value == bc5) return TextureFormat::bc5Unorm;
        return srgb ? TextureFormat::bc7Srgb : TextureFormat::bc7Unorm;
    case automatic:
    case astc:
    case astcRG:
        if (normalMap && value != astc) return TextureFormat::astc4x4RG;
        return srgb ? TextureFormat::astc4x4Srgb : TextureFormat::astc4x4Unorm;
    }
    return std::nullopt;
}

std::optional<TextureFormat> TextureCompression::hdrFormat() const {
    switch (value) {
    case none: return std::nullopt;
    case bc7:
    case bc5: return TextureFormat::bc6hUfloat;
    default: return TextureFormat::astc4x4HDR;
    }
}

std::string_view TextureCompressionQualities::name(TextureCompressionQuality quality) {
    constexpr std::string_view names[3] = {"fast", "normal", "high"};
    return names[int(quality)];
}

std::optional<TextureCompressionQuality> TextureCompressionQualities::fromName(std::string_view text) {
    for (TextureCompressionQuality q : allCases)
        if (name(q) == text) return q;
    return std::nullopt;
}

TextureFormat TextureCodec::autoFormat(bool srgb) {
    return srgb ? TextureFormat::astc4x4Srgb : TextureFormat::astc4x4Unorm;
}

std::vector<TextureMipLevel> TextureCodec::encode(const Image& image, TextureFormat format, bool mipmaps,
                                                  TextureCompressionQuality quality) {
    if (!format.isCompressed()) throw GraphicsError(text(format) + " isn't a compressed format");
    std::vector<TextureMipLevel> levels;
    if (mipmaps && image.width() >= 1 && image.height() >= 1)
        levels = MipChain::generate(image.pixels(), image.width(), image.height(), format.isSRGB());
    else
        levels.push_back({image.width(), image.height(), image.pixels()});
    return encode(levels, format, quality);
}

std::vector<TextureMipLevel> TextureCodec::encode(const FloatImage& image, TextureFormat format, bool mipmaps,
                                                  TextureCompressionQuality quality) {
    if (!format.isHDR()) throw GraphicsError(text(format) + " isn't an HDR compressed format");
    std::vector<TextureMipLevel> levels;
    if (image.width() >= 1 && image.height() >= 1)
        levels = MipChain::generateFloat(image.pixels(), image.width(), image.height(), mipmaps);
    else
        levels.push_back({image.width(), image.height(), {}});
    return encode(levels, format, quality);
}

std::vector<TextureMipLevel> TextureCodec::encode(const std::vector<TextureMipLevel>& levels, TextureFormat format,
                                                  TextureCompressionQuality quality) {
    if (!format.isCompressed()) throw GraphicsError(text(format) + " isn't a compressed format");
    checkLevels(levels, format);
    switch (format) {
    case TextureFormat::astc4x4Unorm:
    case TextureFormat::astc4x4Srgb:
    case TextureFormat::astc4x4RG:
    case TextureFormat::astc4x4HDR: return encodeASTC(levels, format, qualityCode(quality));
    default: break;
    }
    std::vector<TextureMipLevel> result;
    result.reserve(levels.size());
    for (const TextureMipLevel& level : levels) result.push_back(encodeBC(level, format, qualityCode(quality)));
    return result;
}

Image TextureCodec::decode(const TextureMipLevel& level, TextureFormat format) {
    if (!format.isCompressed() || format.isHDR())
        throw GraphicsError(text(format) + " isn't an 8-bit compressed format" +
                            (format.isHDR() ? "; use decodeFloat" : ""));
    checkCompressed(level, format);
    const int32_t width = int32_t(level.width), height = int32_t(level.height);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    bool ok = true;
    switch (format) {
    case TextureFormat::bc7Unorm:
    case TextureFormat::bc7Srgb: ok = tc_bc7_decode(level.pixels.data(), width, height, pixels.data()); break;
    case TextureFormat::bc5Unorm: tc_bc5_decode(level.pixels.data(), width, height, pixels.data()); break;
    default: ok = tc_astc_decode(level.pixels.data(), width, height, format.isSRGB(), pixels.data());
    }
    if (!ok) throw GraphicsError("Invalid " + text(format) + " data");
    return Image(level.width, level.height, std::move(pixels));
}

FloatImage TextureCodec::decodeFloat(const TextureMipLevel& level, TextureFormat format) {
    const std::vector<uint16_t> halves = decodeHalves(level, format);
    std::vector<float> pixels(halves.size());
    for (size_t i = 0; i < halves.size(); ++i) pixels[i] = halfToFloat(halves[i]);
    return FloatImage(level.width, level.height, std::move(pixels));
}

std::vector<TextureMipLevel> TextureCodec::decode(const std::vector<TextureMipLevel>& levels, TextureFormat format) {
    std::vector<TextureMipLevel> result;
    result.reserve(levels.size());
    for (const TextureMipLevel& level : levels) {
        if (format.isHDR()) {
            const std::vector<uint16_t> halves = decodeHalves(level, format);
            std::vector<uint8_t> bytes(halves.size() * 2);
            for (size_t i = 0; i < halves.size(); ++i) {
                bytes[2 * i] = uint8_t(halves[i]);
                bytes[2 * i + 1] = uint8_t(halves[i] >> 8);
            }
            result.push_back({level.width, level.height, std::move(bytes)});
        } else {
            Image image = decode(level, format);
            result.push_back({level.width, level.height, image.pixels()});
        }
    }
    return result;
}

std::array<float, 3> TextureCodec::normal(const std::vector<uint8_t>& pixels, int64_t index, TextureFormat format) {
    const uint8_t* p = &pixels.at(size_t(index) * 4);
    auto unit = [](uint8_t b) { return float(b) / 255.0f * 2.0f - 1.0f; };
    if (format.isTwoChannel()) {
        const float x = unit(p[0]);
        const float y = unit(format == TextureFormat::astc4x4RG ? p[3] : p[1]);
        return {x, y, std::sqrt(std::max(0.0f, 1.0f - x * x - y * y))};
    }
    const float x = unit(p[0]), y = unit(p[1]), z = unit(p[2]);
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > 1e-6f) return {x / length, y / length, z / length};
    return {0, 0, 1};
}

Image TextureCodec::expandTwoChannel(const Image& image, TextureFormat format) {
    std::vector<uint8_t> pixels(image.pixels().size());
    const int64_t count = image.width() * image.height();
    for (int64_t i = 0; i < count; ++i) {
        const auto n = normal(image.pixels(), i, format);
        uint8_t* p = &pixels[size_t(i) * 4];
        for (int ch = 0; ch < 3; ++ch) p[ch] = toUnorm(n[size_t(ch)]);
        p[3] = 255;
    }
    return Image(image.width(), image.height(), std::move(pixels));
}

Image TextureCodec::normalized(const Image& normalMap) {
    std::vector<uint8_t> pixels = normalMap.pixels();
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        float n[3];
        for (int ch = 0; ch < 3; ++ch) n[ch] = float(pixels[i + size_t(ch)]) * 0.007843138f - 1.0f;
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 1e-6f) {
            for (float& c : n) c /= length;
        } else {
            n[0] = 0, n[1] = 0, n[2] = 1;
        }
        for (int ch = 0; ch < 3; ++ch) pixels[i + size_t(ch)] = toUnorm(n[ch]);
    }
    return Image(normalMap.width(), normalMap.height(), std::move(pixels));
}

} // namespace quarn
