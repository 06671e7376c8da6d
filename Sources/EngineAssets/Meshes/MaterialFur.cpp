/*
 * Keeps the data behind a fur material: reduced mask and flow images with smooth, repeating
 * lookup, the material itself, and the renderer component that points to it. Building a material
 * hashes its shape settings and images into a tag, which `traits` passes on together with the
 * level settings. Decoding goes through the same constructor, so the tag is worked out again and
 * is not stored. `meshKey` joins such a tag with a kind and a base into one key.
 */
#include "EngineAssets/Meshes/MaterialFur.h"

#include "EngineCore/FNV1a.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/Base64.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>

namespace quarn {

// MARK: GroomImage

GroomImage::GroomImage(const Image& source, int64_t maxSide) {
    const int64_t w = source.width(), h = source.height();
    const int64_t side = std::max<int64_t>(maxSide, 1);
    // The side of the square of source pixels averaged into one, rounded up so the result fits
    // maxSide. For 1000 x 500 and a limit of 256 it is 4, which gives 250 x 125.
    int64_t c = int64_t(std::ceil(float(std::max(w, h)) / float(side)));
    // Happens only for a source without pixels, which becomes a single all-zero pixel.
    if (c <= 0) {
        c = 1;
        width = height = 1;
    } else {
        // Whole squares only: at c = 4 a width of 1001 gives 250, and the last column is left out.
        // The minimum of 1 keeps very narrow images alive.
        width = std::max<int64_t>(w / c, 1);
        height = std::max<int64_t>(h / c, 1);
    }
    pixels.assign(size_t(width * height * 4), 0);
    const std::vector<uint8_t>& from = source.pixels();
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            uint64_t sums[4] = {0, 0, 0, 0};
            int64_t count = 0;
            // The limit matters when a side is shorter than c; the average then covers just the
            // pixels that exist.
            for (int64_t sy = c * y; sy < std::min(h, c * (y + 1)); ++sy) {
                for (int64_t sx = c * x; sx < std::min(w, c * (x + 1)); ++sx) {
                    const uint8_t* p = &from[size_t((sy * w + sx) * 4)];
                    for (int k = 0; k < 4; ++k) sums[k] += p[k];
                    ++count;
                }
            }
            if (count == 0) continue;
            uint8_t* out = &pixels[size_t((y * width + x) * 4)];
            for (int k = 0; k < 4; ++k) out[k] = uint8_t(sums[k] / uint64_t(count));
        }
    }
}

vec4 GroomImage::sample(vec2 uv) const {
    // Checked by division first, so a huge claimed size never wraps.
    if (width <= 0 || height <= 0 || width > int64_t(pixels.size()) / 4 / height ||
        uint64_t(width) * uint64_t(height) * 4 > pixels.size())
        return {1, 1, 1, 1};
    // Repeats the image in both directions: -0.25 reads as 0.75. Non-finite coordinates become 0,
    // which keeps the integer casts below defined.
    auto fraction = [](float t) { return std::isfinite(t) ? t - std::floor(t) : 0.0f; };
    // The half shift puts pixel centres on whole numbers. With width 4, u = 0.125 hits pixel 0
    // exactly, while u = 0 blends pixels 3 and 0 across the seam.
    float x = fraction(uv.x) * float(width) - 0.5f;
    float y = fraction(uv.y) * float(height) - 0.5f;
    float x0 = std::floor(x), y0 = std::floor(y);
    float fx = x - x0, fy = y - y0;
    auto texel = [&](int64_t i, int64_t j) {
        // The remainder of a negative number is negative in C++, so the width is added once more:
        // -1 in a width of 4 becomes 3.
        int64_t column = ((i % width) + width) % width;
        int64_t row = ((j % height) + height) % height;
        const uint8_t* p = &pixels[size_t((row * width + column) * 4)];
        return vec4(p[0], p[1], p[2], p[3]) / 255.0f;
    };
    int64_t i = int64_t(x0), j = int64_t(y0);
    return (1 - fy) * ((1 - fx) * texel(i, j) + fx * texel(i + 1, j)) +
           fy * ((1 - fx) * texel(i, j + 1) + fx * texel(i + 1, j + 1));
}

void GroomImage::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(width, "width");
    c.encode(height, "height");
    c.encode(base64Encode(pixels), "pixels");
}

GroomImage GroomImage::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    GroomImage image;
    // Size and pixels are taken as stored, without comparing them. `sample` makes that check on
    // each lookup.
    image.width = c.decode<int64_t>("width");
    image.height = c.decode<int64_t>("height");
    // Broken Base64 is no error: the image samples white.
    image.pixels = base64Decode(c.decode<std::string>("pixels")).value_or(std::vector<uint8_t>{});
    return image;
}

// MARK: FurTraits

int64_t FurTraits::levelCount() const {
    return int64_t(style == GroomStyle::cards ? cardLevels.size() : shellLevels.size());
}

int64_t FurTraits::level(float distance) const {
    const int64_t n = levelCount();
    // Distances beyond the number of levels are ignored.
    const size_t considered = std::min(size_t(n), distances.size());
    int64_t count = 0;
    for (size_t i = 0; i < considered; ++i)
        if (distances[i] <= distance) ++count;
    // Counts the distances already reached: with 10 and 20, a distance of 15 gives level 1. With
    // as many distances as levels the result can equal levelCount(), one past the last level, so
    // check it before using it as an index.
    return std::min(n, count);
}

// MARK: MaterialFur

namespace {

void hashImage(FNV1a64& hash, const GroomImage& image) {
    hash.add(image.pixels.data(), image.pixels.size());
    uint8_t widthBytes[8];
    // The width tells apart images with equal bytes but another shape, such as 2 x 8 and 4 x 4.
    // Writing the low byte first makes the hash the same on every platform.
    for (int k = 0; k < 8; ++k) widthBytes[k] = uint8_t(uint64_t(image.width) >> (8 * k));
    hash.add(widthBytes, 8);
}

std::string furTag(const GroomBuild& groom, const std::optional<GroomImage>& mask,
                   const std::optional<GroomImage>& flow) {
    // Fields that only change the look, not the geometry, are cleared.
    GroomBuild shape = groom;
    // Whatever the encoding writes counts toward the tag unless it is reset here. A new setting
    // that affects looks alone belongs in this list, or changing it will change the tag.
    shape.thickness = {0, 0};
    shape.rootColor = shape.tipColor = {0, 0, 0};
    shape.colorNoise = shape.specular = shape.wind = 0;
    shape.lod.distances.clear();
    shape.previewMesh.clear();
    std::string text;
    try {
        text = AssetJSON::canonical(JSONValue::encoding(shape));
    } catch (const std::exception&) {
        // If encoding fails the tag rests on the images alone, and no exception leaves the
        // function.
        text.clear();
    }
    FNV1a64 hash;
    hash.add(text);
    if (mask) hashImage(hash, *mask);
    if (flow) hashImage(hash, *flow);
    return hash.hex();
}

} // namespace

// The tag reads the members through `this->`, because the parameters of the same names have been
// moved from by then. It relies on tag_ being declared after the other three, since members are
// initialised in declaration order.
MaterialFur::MaterialFur(GroomBuild groom, std::optional<GroomImage> maskImage, std::optional<GroomImage> flowImage)
    : groom(std::move(groom)), maskImage(std::move(maskImage)), flowImage(std::move(flowImage)),
      tag_(furTag(this->groom, this->maskImage, this->flowImage)) {}

FurTraits MaterialFur::traits() const {
    return FurTraits(groom.drawnStyle(), groom.shellLevels(), groom.cardLevels(), groom.lodDistances(),
                     groom.clampedLength(), tag_);
}

void MaterialFur::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(groom, "groom");
    c.encodeIfPresent(maskImage, "maskImage");
    c.encodeIfPresent(flowImage, "flowImage");
}

MaterialFur MaterialFur::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // A missing groom becomes a default one, and missing images stay absent.
    return MaterialFur(c.decodeIfPresent<GroomBuild>("groom").value_or(GroomBuild()),
                       c.decodeIfPresent<GroomImage>("maskImage"), c.decodeIfPresent<GroomImage>("flowImage"));
}

// MARK: GroomRenderer

FieldHintTable GroomRenderer::fieldHints() {
    return {
        {"groom", FieldHints{.tooltip = "A .groom file's fur material (asset:<id>#material/fur); groom.apply sets it"}},
        {"tint", FieldHints{.color = true, .tooltip = "Multiplies the groom's colors (linear)"}},
        {"receivesShadows", FieldHints{.tooltip = "Darken the fur in shadows"}},
        {"isVisible", FieldHints{.tooltip = "Draw the fur"}},
    };
}

MaterialHandle GroomRenderer::material(const AssetID& ofGroom) {
    return MaterialHandle(AssetReference(ofGroom, std::string(furSubAsset)));
}

std::string GroomRenderer::meshKey(std::string_view kind, std::string_view tag, std::string_view base) {
    // For kind "shell", tag "ab12" and base "fox" the key is "groom:shell:ab12|fox". A change of
    // tag therefore leads to a different key.
    std::string key = "groom:";
    key.append(kind).append(":").append(tag).append("|").append(base);
    return key;
}

void GroomRenderer::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(groom, "groom");
    c.encode(tint, "tint");
    c.encode(receivesShadows, "receivesShadows");
    c.encode(isVisible, "isVisible");
}

GroomRenderer GroomRenderer::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    GroomRenderer r;
    // Each missing key keeps the default of a fresh renderer, so a partial record still loads.
    r.groom = c.decodeIfPresent<MaterialHandle>("groom").value_or(r.groom);
    r.tint = c.decodeIfPresent<vec3>("tint").value_or(r.tint);
    r.receivesShadows = c.decodeIfPresent<bool>("receivesShadows").value_or(r.receivesShadows);
    r.isVisible = c.decodeIfPresent<bool>("isVisible").value_or(r.isVisible);
    return r;
}

} // namespace quarn
