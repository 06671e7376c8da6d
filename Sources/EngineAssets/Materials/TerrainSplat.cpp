/*
 * Prepares what a layered terrain needs for drawing: an atlas of layer pictures, the constant
 * vectors that describe it, and the fragment program both are meant for. program() joins the
 * constants to sources that TerrainProgramSources loads on first use and then shares by pointer.
 * The atlas is built separately from pictures and colours, so it matches the constants only when
 * both are given the same number of layers and the same cell size.
 */
#include "EngineAssets/Materials/TerrainSplat.h"

#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Math/Math+Coding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarn {

int64_t TerrainSplat::layerCount() const {
    // Without tile sizes the answer is still 1, which keeps atlasRows() from being 0.
    return std::clamp<int64_t>(int64_t(tileSizes.size()), 1, maxLayers);
}

std::vector<std::array<float, 4>> TerrainSplat::values(float metallic, float roughness, float normalScale) const {
    float mask = 0;
    // Layer k adds bit k, so flags on layers 0 and 2 give 1 + 4 = 5. Eight layers reach 255 at
    // most, which a float holds exactly.
    for (size_t k = 0; k < normalLayers.size() && k < size_t(maxLayers); ++k)
        if (normalLayers[k]) mask += float(1 << k);
    // Small, zero and negative resolutions count as 2, which keeps the divisions below off zero.
    // As scale and offset, the two results map 0 … 1 onto the first and last texel centres: a
    // resolution of 5 gives 0.8 and 0.1, so 0 lands on 0.1 and 1 on 0.9.
    const float res = resolution < 3 ? 2.0f : float(resolution);
    auto frequency = [&](size_t k) {
        if (k >= tileSizes.size()) return 1.0f;
        // Repeats per unit: a tile size of 4 gives 0.25. Sizes up to 0.01, zero and negative ones
        // included, give 100 instead of a huge or negative rate, and a layer without a size gets
        // 1.
        return tileSizes[k] <= 0.01f ? 100.0f : 1.0f / tileSizes[k];
    };
    return {
        {float(layerCount()), mask, (res - 1) / res, 0.5f / res},
        {size.x, size.y, normalScale, roughness},
        {metallic, float(atlasColumns), float(atlasRows()), cellSize < 2 ? 1.0f : float(cellSize)},
        {frequency(0), frequency(1), frequency(2), frequency(3)},
        {frequency(4), frequency(5), frequency(6), frequency(7)},
    };
}

std::optional<MaterialGraphProgram> TerrainSplat::program(float metallic, float roughness, float normalScale) const {
    const TerrainProgramSources::Sources* sources = TerrainProgramSources::shared().sources();
    if (!sources) return std::nullopt;
    MaterialGraphProgram p;
    // The key and the sources are the same for every terrain; only the values differ from one
    // splat to another.
    p.key = "terrain-splat";
    p.metalFragment = sources->metalFragment;
    p.metalFragmentColor0 = sources->metalFragmentColor0;
    p.spirvFragment = sources->spirvFragment;
    p.wgslFragment = sources->wgslFragment;
    p.values = values(metallic, roughness, normalScale);
    p.usesTime = false;
    p.code = "// terrain_splat.glsl";
    return p;
}

int64_t TerrainSplat::cellSizeFor(const std::vector<std::optional<Image>>& images) {
    int64_t largest = 0;
    // Tells a list without pictures, which gets 64, from one whose pictures are all empty, which
    // ends up at 16.
    bool any = false;
    for (const auto& image : images) {
        if (!image) continue;
        any = true;
        largest = std::max({largest, image->width(), image->height()});
    }
    // The limit comes before the doubling, so a 1000-texel picture stops at 512. A side of 300
    // also gives 512, 64 stays 64, and 10 gives 16.
    const int64_t wanted = std::min<int64_t>(any ? largest : 64, 512);
    int64_t side = 16;
    while (side < wanted) side *= 2;
    return side;
}

namespace {

uint8_t colorByte(float value) {
    // Written as a negated test so that NaN gives 0 along with negative values, as converting NaN
    // to an integer is undefined.
    if (!(value > 0)) return 0;
    return uint8_t(std::floor(std::min(value, 1.0f) * 255 + 0.5f));
}

// Like colorByte, but for values already on the 0 … 255 scale.
uint8_t blendByte(float value) {
    if (!(value > 0)) return 0;
    if (value > 255) return 255;
    return uint8_t(std::floor(value + 0.5f));
}

} // namespace

Image TerrainSplat::atlas(const std::vector<std::optional<Image>>& images, const std::vector<vec3>& colors,
                          int64_t cellSize) {
    // Cells never exceed the largest size cellSizeFor answers, whatever a description asks for.
    const int64_t c = std::clamp<int64_t>(cellSize, 1, 512);
    const int64_t layers = std::clamp<int64_t>(int64_t(std::max(images.size(), colors.size())), 1, maxLayers);
    // Rows are rounded up: 5 layers with cells of 64 make 256 by 128, and layer 4 starts at left
    // 0, top 64.
    const int64_t width = atlasColumns * c, height = (layers + 3) / 4 * c;
    // Filling with 255 does two jobs: the loops write only the first three channels, so alpha
    // stays opaque, and cells without a layer stay white.
    std::vector<uint8_t> pixels(size_t(width * height * 4), 255);
    for (int64_t k = 0; k < layers; ++k) {
        const int64_t left = c * (k % 4), top = c * (k / 4);
        // A picture with an empty side counts as absent, since wrap() would otherwise divide by
        // zero.
        const Image* picture = size_t(k) < images.size() && images[size_t(k)] && images[size_t(k)]->width() >= 1 &&
                                       images[size_t(k)]->height() >= 1
                                   ? &*images[size_t(k)]
                                   : nullptr;
        const vec3 color = size_t(k) < colors.size() ? colors[size_t(k)] : vec3(0.5f, 0.5f, 0.5f);
        for (int64_t j = 0; j < c; ++j) {
            for (int64_t i = 0; i < c; ++i) {
                uint8_t* out = &pixels[size_t(((top + j) * width + left + i) * 4)];
                if (!picture) {
                    out[0] = colorByte(color.x);
                    out[1] = colorByte(color.y);
                    out[2] = colorByte(color.z);
                    continue;
                }
                const int64_t W = picture->width(), H = picture->height();
                // Maps the centre of a cell texel to picture coordinates in which whole numbers
                // are texel centres. With a picture 2 wide and a cell of 4, i = 0 gives -0.25: x0
                // wraps from -1 to 1, x1 is 0, and fx is 0.75, so texel 0 weighs 0.75 and texel 1
                // weighs 0.25.
                const float sx = (float(i) + 0.5f) / float(c) * float(W) - 0.5f;
                const float sy = (float(j) + 0.5f) / float(c) * float(H) - 0.5f;
                const float x0f = std::floor(sx), y0f = std::floor(sy);
                const float fx = sx - x0f, fy = sy - y0f;
                // The remainder of a negative number is negative in C++, hence the second step: -1
                // with n = 2 gives -1, then 1. Blending across opposite edges lets a repeated
                // layer join without a seam.
                auto wrap = [](int64_t v, int64_t n) { return ((v % n) + n) % n; };
                const int64_t x0 = wrap(int64_t(x0f), W), x1 = wrap(int64_t(x0f) + 1, W);
                const int64_t y0 = wrap(int64_t(y0f), H), y1 = wrap(int64_t(y0f) + 1, H);
                const auto& p = picture->pixels();
                auto texel = [&](int64_t x, int64_t y, int ch) { return float(p[size_t((y * W + x) * 4 + ch)]); };
                for (int ch = 0; ch < 3; ++ch) {
                    float blend = (1 - fy) * ((1 - fx) * texel(x0, y0, ch) + fx * texel(x1, y0, ch)) +
                                  fy * ((1 - fx) * texel(x0, y1, ch) + fx * texel(x1, y1, ch));
                    out[ch] = blendByte(blend);
                }
            }
        }
    }
    return Image(width, height, std::move(pixels));
}

void TerrainSplat::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    // These keys are the stored form, and decode() asks for the same five, so renaming one means
    // changing both and leaves data already written unreadable.
    c.encode(tileSizes, "tileSizes");
    c.encode(normalLayers, "normalLayers");
    c.encode(size, "size");
    c.encode(resolution, "resolution");
    c.encode(cellSize, "cellSize");
}

TerrainSplat TerrainSplat::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    auto tileSizes = c.decode<std::vector<float>>("tileSizes");
    auto normalLayers = c.decode<std::vector<bool>>("normalLayers");
    auto size = c.decode<vec2>("size");
    auto resolution = c.decode<int64_t>("resolution");
    auto cellSize = c.decode<int64_t>("cellSize");
    // Values are taken as stored; layerCount() and values() handle odd layer counts and
    // resolutions when they are used.
    return {std::move(tileSizes), std::move(normalLayers), size, resolution, cellSize};
}

TerrainProgramSources& TerrainProgramSources::shared() {
    static TerrainProgramSources sources(ResourceBundle::engineResources(), [](const std::string& line) {
        // Flushed at once, so the line shows even when standard output is buffered.
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    });
    return sources;
}

const TerrainProgramSources::Sources* TerrainProgramSources::sources() {
    // A normal return marks the load as done, also when the program is missing, which is why it is
    // not tried again. An exception leaving the lambda would not, and the next call would run it
    // anew; read() therefore turns standard exceptions into an absent result.
    std::call_once(once_, [this] {
        auto read = [&](std::string_view extension) -> std::optional<std::vector<uint8_t>> {
            auto url = bundle_.engineResourceURL("mesh_terrain", extension, "Shaders");
            if (!url) return std::nullopt;
            try {
                return readWholeFile(*url);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        auto text = [&](std::string_view extension) -> std::optional<std::string> {
            auto bytes = read(extension);
            if (!bytes) return std::nullopt;
            return std::string(bytes->begin(), bytes->end());
        };
        // Only the SPIR-V is needed on this platform; the Metal text is carried when present.
        auto spirv = read("frag.spv");
        // SPIR-V is a stream of 32-bit words, so a byte count that is not a multiple of 4 means a
        // damaged module and is treated like a missing one.
        if (!spirv || spirv->empty() || spirv->size() % 4 != 0) {
            print_("TerrainSplat: mesh_terrain.frag.metal / .spv missing from the engine's resources");
            return;
        }
        Sources s;
        s.spirvFragment = std::move(*spirv);
        s.metalFragment = text("frag.metal").value_or("");
        s.metalFragmentColor0 = text("frag.color0.metal");
        s.wgslFragment = text("frag.wgsl");
        // Stored only when complete, so sources_ is either empty or fully filled in. It does not
        // change afterwards, and the pointer handed out stays valid as long as this object lives.
        sources_ = std::move(s);
    });
    return sources_ ? &*sources_ : nullptr;
}

} // namespace quarn
