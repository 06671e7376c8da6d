/*
 * Reads colour lookup tables from ".cube" text or strip images and applies them to colours on the
 * CPU. Everything meets in one layout, the N² x N strip: importBytes fills a texture from
 * parseCube or from a decoded image, strip turns such a texture back into floats, and apply
 * samples those. The table index formula is written out in identity, parseCube and apply, so the
 * three must change together. Bad input files throw AssetError, while a strip of the wrong size
 * yields nothing in strip and leaves the colour unchanged in apply.
 */
#include "EngineAssets/PostProcessing/PostFXLUT.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineCore/Images/ImageDecoder.h"
#include "EngineCore/Text/UTF8.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <span>

namespace quarn {

namespace {

// Comes to 786,432 floats, three for each of 64³ entries. parseCube compares against it before it
// appends, so its buffer never holds more.
constexpr int64_t largestTableValues = 3 * int64_t(PostFXLUT::maxSize) * PostFXLUT::maxSize * PostFXLUT::maxSize;

// Only the token is raised to capitals, so the keyword must be passed in capitals or it can never
// match. The folding covers ASCII letters and does not depend on the locale.
bool sameKeyword(std::string_view token, std::string_view keyword) {
    if (token.size() != keyword.size()) return false;
    for (size_t i = 0; i < token.size(); ++i) {
        char c = token[i];
        if (c >= 'a' && c <= 'z') c = char(c - ('a' - 'A'));
        if (c != keyword[i]) return false;
    }
    return true;
}

/// A whole token as a float in the C notation: sign, decimal or hexadecimal
/// digits, exponent, "inf" and "nan"; overflow reads as infinity.
bool readCubeNumber(std::string_view token, float& out) {
    const char* p = token.data();
    const char* end = p + token.size();
    bool negative = false;
    // The sign is taken off by hand because std::from_chars accepts no leading plus. It does
    // accept a minus, so a second sign is refused on the next line; otherwise "+-1" would read as
    // a number.
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end || *p == '+' || *p == '-') return false;
    std::chars_format format = std::chars_format::general;
    // In hex format std::from_chars expects the digits without "0x", so the prefix is skipped
    // here. The check for a digit or a point then keeps out forms like "0x-1" and "0xinf", which
    // it would otherwise accept.
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        format = std::chars_format::hex;
        if (p == end || !(std::isxdigit(static_cast<unsigned char>(*p)) || *p == '.')) return false;
    }
    float value = 0;
    std::from_chars_result r = std::from_chars(p, end, value, format);
    // Requires the whole token to be used up, so "0.5abc" is no number.
    if (r.ptr != end) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Rare: let the C library say whether it overflowed or underflowed.
        std::string copy(token);
        // strtod needs a terminated string, hence the copy, which still has its sign and prefix.
        // "1e39" fits a double but exceeds the largest float and becomes infinity; "1e-50" narrows
        // to 0.
        double d = std::strtod(copy.c_str(), nullptr);
        value = std::fabs(d) > std::numeric_limits<float>::max()
                    ? std::numeric_limits<float>::infinity()
                    : static_cast<float>(std::fabs(d));
        out = d < 0 ? -value : value;
        return true;
    }
    if (r.ec != std::errc()) return false;
    out = negative ? -value : value;
    return true;
}

// Accepts one leading plus, so "+33" gives 33, while "-3", "+-3", "33.0" and values too large for
// an int fail. On failure `out` keeps its old value.
bool readSize(std::string_view token, int& out) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty() || token.front() == '-' || token.front() == '+') return false;
    int value = 0;
    std::from_chars_result r = std::from_chars(token.data(), token.data() + token.size(), value);
    if (r.ec != std::errc() || r.ptr != token.data() + token.size()) return false;
    out = value;
    return true;
}

std::string lineText(int64_t line) { return "line " + std::to_string(line) + ": "; }

/// The sRGB encoding of one channel, clamped to 0...1 on both sides.
float encodedSRGB(float c) {
    // The comparison is false for NaN, which therefore becomes 0. apply relies on that: it
    // converts the scaled result to an int, which is undefined for NaN.
    float x = c > 0 ? (c > 1 ? 1.0f : c) : 0.0f;
    x = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
    return x > 0 ? (x > 1 ? 1.0f : x) : 0.0f;
}

// Undoes encodedSRGB for a table's output. Entries may lie outside 0...1, since parseCube only
// demands finite numbers, so they are limited here: 1.2 decodes to 1, and negative values and NaN
// to 0.
float decodedSRGB(float v) {
    if (!(v > 0)) return 0;
    if (v > 1) v = 1;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

} // namespace

std::optional<int> PostFXLUT::size(int64_t width, int64_t height) {
    // A 1024 x 32 image gives 32, a 1000 x 32 one nothing. The height is bounded first, so the
    // product is at most 4096.
    if (height < minSize || height > maxSize || width != height * height) return std::nullopt;
    return static_cast<int>(height);
}

FloatImage PostFXLUT::identity(int size) {
    if (size < minSize || size > maxSize) std::abort();
    const int64_t n = size;
    // Starting every float at 1 sets alpha in advance; the loops write only red, green and blue.
    std::vector<float> pixels(static_cast<size_t>(4 * n * n * n), 1.0f);
    // The last index must map to exactly the top of the range: for size 33 the step is 1/32, and
    // index 32 gives 1. A size of 1 would divide by zero, which the minimum of 2 rules out.
    const float s = 1.0f / float(n - 1);
    for (int64_t b = 0; b < n; ++b)
        for (int64_t g = 0; g < n; ++g)
            for (int64_t r = 0; r < n; ++r) {
                // Green picks the row, blue the tile within it and red the column within the tile.
                // For size 2, (r, g, b) = (1, 0, 1) is pixel 0 + 2 + 1 = 3, which starts at float
                // 12.
                size_t i = static_cast<size_t>((g * n * n + b * n + r) * 4);
                pixels[i] = float(r) * s;
                pixels[i + 1] = float(g) * s;
                pixels[i + 2] = float(b) * s;
            }
    return FloatImage(n * n, n, std::move(pixels));
}

PostFXLUT::CubeTable PostFXLUT::parseCube(std::string_view text) {
    vec3 domainMin{0, 0, 0}, domainMax{1, 1, 1};
    std::vector<float> data;
    std::vector<std::string> warnings;
    // Filled in whenever LUT_3D_SIZE turns up, even after the data, and a later line replaces an
    // earlier one. The number of entries is therefore compared with it only after the last line.
    std::optional<int> tableSize;
    // Declared outside the lambda so that its storage is reused from line to line. The tokens are
    // views into `text`, not copies.
    std::vector<std::string_view> tokens;

    auto handle = [&](std::string_view line, int64_t number) {
        line = utf8::trimmingSpacesAndTabs(line);
        if (line.empty() || line.front() == '#') return;
        tokens.clear();
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            if (i > start) tokens.push_back(line.substr(start, i - start));
        }
        // The line isn't blank at this point, so there is at least one token.
        const std::string_view first = tokens.front();
        if (sameKeyword(first, "TITLE")) return;
        if (sameKeyword(first, "LUT_1D_SIZE"))
            throw AssetError::unreadable("1D LUTs (LUT_1D_SIZE) aren't supported; export a 3D LUT");
        if (sameKeyword(first, "LUT_3D_SIZE")) {
            int value = 0;
            if (tokens.size() != 2 || !readSize(tokens[1], value) || value < minSize || value > maxSize)
                throw AssetError::unreadable(lineText(number) + "LUT_3D_SIZE must be " + std::to_string(minSize) +
                                             "..." + std::to_string(maxSize));
            tableSize = value;
            return;
        }
        const bool isMin = sameKeyword(first, "DOMAIN_MIN");
        if (isMin || sameKeyword(first, "DOMAIN_MAX")) {
            std::array<float, 3> values{};
            size_t count = 0;
            // Tokens that aren't numbers are skipped, so a trailing "# note" does no harm.
            // Counting goes on past three without storing, which makes "DOMAIN_MIN 0 0 0 0" fail
            // with a count of 4.
            for (size_t t = 1; t < tokens.size(); ++t) {
                float v = 0;
                if (!readCubeNumber(tokens[t], v)) continue;
                if (count < 3) values[count] = v;
                ++count;
            }
            if (count != 3) throw AssetError::unreadable(lineText(number) + std::string(first) + " needs three numbers");
            (isMin ? domainMin : domainMax) = vec3(values[0], values[1], values[2]);
            return;
        }
        if (sameKeyword(first, "LUT_3D_INPUT_RANGE") || sameKeyword(first, "LUT_1D_INPUT_RANGE")) {
            warnings.push_back(std::string(first) + " is ignored (inputs are taken as 0...1)");
            return;
        }
        std::array<float, 3> entry{};
        bool numbers = tokens.size() == 3;
        for (size_t t = 0; numbers && t < 3; ++t) numbers = readCubeNumber(tokens[t], entry[t]);
        // The first token decides how bad the line is. "0.5 0.5" starts with a number, so it is
        // damaged data and throws; a line starting with an unknown word only adds a warning.
        if (!numbers) {
            float ignored = 0;
            if (readCubeNumber(first, ignored)) throw AssetError::unreadable(lineText(number) + "expected three numbers");
            warnings.push_back(lineText(number) + "unknown keyword " + std::string(first) + " ignored");
            return;
        }
        // Tables feed the GPU, where a NaN spreads over the whole picture.
        for (float v : entry)
            if (!std::isfinite(v)) throw AssetError::unreadable(lineText(number) + "numbers must be finite");
        // No table is larger, so a huge file fails here instead of filling memory.
        if (int64_t(data.size()) + 3 > largestTableValues)
            throw AssetError::unreadable(lineText(number) + "more than " + std::to_string(largestTableValues / 3) +
                                         " entries; a LUT has at most " + std::to_string(maxSize) + "³");
        data.insert(data.end(), entry.begin(), entry.end());
    };

    // Lines end at LF, VT, FF, CR, CR LF, U+0085, U+2028 and U+2029.
    const size_t n = text.size();
    size_t start = 0;
    int64_t number = 0;
    while (true) {
        // `next` stays npos when no line break is found, which marks the last line and ends the
        // outer loop. Text that ends in a break yields one more, empty line, which `handle` passes
        // over.
        size_t end = n, next = std::string_view::npos;
        for (size_t i = start; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\n' || c == '\v' || c == '\f') {
                end = i, next = i + 1;
                break;
            }
            if (c == '\r') {
                // CR LF is consumed as one break; counted as two, it would double the line numbers
                // in the messages.
                end = i, next = i + 1 < n && text[i + 1] == '\n' ? i + 2 : i + 1;
                break;
            }
            if (c == 0xC2 && i + 1 < n && static_cast<unsigned char>(text[i + 1]) == 0x85) {
                end = i, next = i + 2;
                break;
            }
            if (c == 0xE2 && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                end = i, next = i + 3;
                break;
            }
        }
        handle(text.substr(start, end - start), ++number);
        if (next == std::string_view::npos) break;
        start = next;
    }

    if (!tableSize) throw AssetError::unreadable("no LUT_3D_SIZE line");
    const int64_t size = *tableSize;
    const int64_t entries = size * size * size;
    if (int64_t(data.size()) != 3 * entries)
        throw AssetError::unreadable("LUT_3D_SIZE " + std::to_string(size) + " needs " + std::to_string(entries) +
                                     " entries, the file has " + std::to_string(data.size() / 3));
    if (!(domainMin == vec3(0, 0, 0)) || !(domainMax == vec3(1, 1, 1)))
        warnings.emplace_back("DOMAIN_MIN / DOMAIN_MAX other than 0...1 are ignored");

    std::vector<float> pixels(static_cast<size_t>(4 * entries));
    for (int64_t e = 0; e < entries; ++e) {
        // The file's entries run with red fastest, then green, then blue, whereas a strip row
        // holds all blue tiles for one green. For size 2, entry 2 is (r, g, b) = (0, 1, 0) and
        // moves to float 16, the start of the second row.
        const int64_t r = e % size, g = (e / size) % size, b = e / (size * size);
        const size_t o = static_cast<size_t>((g * size * size + b * size + r) * 4);
        pixels[o] = data[static_cast<size_t>(3 * e)];
        pixels[o + 1] = data[static_cast<size_t>(3 * e + 1)];
        pixels[o + 2] = data[static_cast<size_t>(3 * e + 2)];
        pixels[o + 3] = 1;
    }
    return {FloatImage(size * size, size, std::move(pixels)), std::move(warnings)};
}

std::optional<FloatImage> PostFXLUT::strip(const TextureAsset& texture) {
    // The size comes first, so a large texture is never converted.
    if (!size(texture.width(), texture.height())) return std::nullopt;
    if (const FloatImage* floats = std::get_if<FloatImage>(&texture.pixels)) return *floats;
    Image image = texture.image();
    // The size is checked again because the result is built from the converted image's own width
    // and height.
    if (!size(image.width(), image.height())) return std::nullopt;
    std::vector<float> pixels(image.pixels().size());
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float(image.pixels()[i]) / 255.0f;
    return FloatImage(image.width(), image.height(), std::move(pixels));
}

// Trilinear lookup: each channel is encoded to find its cell, the eight surrounding entries are
// blended along red, then green, then blue, and the blend is decoded to linear light.
vec3 PostFXLUT::apply(vec3 rgb, const FloatImage& lut, float intensity) {
    std::optional<int> tableSize = size(lut.width(), lut.height());
    if (!tableSize) return rgb;
    const int n = *tableSize;
    const float input[3] = {rgb.x, rgb.y, rgb.z};
    int cell[3];
    float f[3];
    for (int c = 0; c < 3; ++c) {
        float u = encodedSRGB(input[c]) * float(n - 1);
        int i = static_cast<int>(u);
        // Keeps `cell + 1` inside the table. For size 33 an input of 1 gives u = 32; the cell
        // becomes 31 with a fraction of 1, which selects entry 32.
        if (i > n - 2) i = n - 2;
        cell[c] = i;
        f[c] = u - float(i);
    }
    const float* p = lut.pixels().data();
    auto texel = [&](int r, int g, int b, int channel) {
        return p[(static_cast<size_t>(g) * size_t(n) * size_t(n) + size_t(b) * size_t(n) + size_t(r)) * 4 +
                 size_t(channel)];
    };
    float out[3];
    for (int ch = 0; ch < 3; ++ch) {
        float blue[2];
        for (int db = 0; db < 2; ++db) {
            float green[2];
            for (int dg = 0; dg < 2; ++dg) {
                float a = texel(cell[0], cell[1] + dg, cell[2] + db, ch);
                float b = texel(cell[0] + 1, cell[1] + dg, cell[2] + db, ch);
                green[dg] = a + (b - a) * f[0];
            }
            blue[db] = green[0] + (green[1] - green[0]) * f[1];
        }
        // Entries are display-encoded, so blending happens on encoded values and decoding comes
        // last.
        out[ch] = decodedSRGB(blue[0] + (blue[1] - blue[0]) * f[2]);
    }
    const float t = intensity > 0 ? (intensity > 1 ? 1.0f : intensity) : 0.0f;
    // The mix starts from the unclamped input, although the lookup clamped it. An input of 3 whose
    // table output is 1 gives 2 at half intensity.
    return {rgb.x + (out[0] - rgb.x) * t, rgb.y + (out[1] - rgb.y) * t, rgb.z + (out[2] - rgb.z) * t};
}

ImportedAsset LUTImporter::importAsset(ImportContext& context, const Settings&) const {
    // This vector owns the bytes that importBytes only views, so it has to live until the call
    // returns.
    std::vector<uint8_t> bytes = context.data();
    return importBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), context.assetPath,
                       context);
}

ImportedAsset LUTImporter::importBytes(std::string_view bytes, std::string_view assetPath, ImportContext& context) {
    std::filesystem::path path{std::string(assetPath)};
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // Folds capitals, so "Look.CUBE" takes the table branch; every other extension, or none, is
    // treated as an image.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));

    std::optional<TextureAsset> texture;
    if (extension == "cube") {
        // Declared outside the `if` because `text` may view it while parseCube runs.
        std::string latin1;
        std::string_view text = bytes;
        if (!utf8::isValid(bytes)) {
            // Not UTF-8: every byte is its Latin-1 character.
            latin1.reserve(bytes.size());
            // The cast matters where char is signed: byte 0xE9 must become code point 233, not a
            // negative number.
            for (char c : bytes) utf8::append(latin1, static_cast<unsigned char>(c));
            text = latin1;
        }
        PostFXLUT::CubeTable table = PostFXLUT::parseCube(text);
        for (std::string& warning : table.warnings) context.warn(std::move(warning));
        texture.emplace(std::move(table.strip), false);
    } else {
        std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ImageDecoder::Size size = ImageDecoder::size(data);
        if (!PostFXLUT::size(size.width, size.height))
            throw AssetError::unreadable("a LUT strip is N² x N pixels (N = 2...64), this image is " +
                                         std::to_string(size.width) + " x " + std::to_string(size.height));
        // The channels must stay as stored, since apply treats them as already encoded; a further
        // sRGB conversion would shift every output.
        texture.emplace(ImageDecoder::decode(data), false, false);
    }
    ImportedAsset asset;
    asset.add("texture", path.stem().string(), AssetObject::texture(std::move(*texture)));
    // Has to equal the key passed to `add` above. The object's display text is the file's stem
    // instead, "warm" for "Looks/warm.cube".
    asset.main = "texture";
    return asset;
}

} // namespace quarn
