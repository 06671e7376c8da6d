// The noise and look sampler take coordinates, periods, seeds and wear from
// procedural-texture files and part descriptions: any of them, NaN and the
// infinities included, must give finite noise in its range and texels whose
// roughness and metalness stay in 0 … 1, and the filters must keep to their
// sizes whatever the radius or strength.
#include "EngineMeshBuild/Looks/MeshBuildLookSampler.h"
#include "EngineMeshBuild/Looks/MeshBuildLookTextures.h"
#include "EngineMeshBuild/Textures/TileNoise.h"
#include "Fuzz/FuzzChoices.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace quarn;

int64_t integer(fuzz::Choices& in) {
    switch (in.byte() % 3) {
    case 0: return int64_t(int8_t(in.byte()));
    case 1: return int64_t(int16_t(uint16_t(in.byte() << 8 | in.byte())));
    default: {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | in.byte();
        return int64_t(bits);
    }
    }
}

void check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    fuzz::Choices in{data, size};
    while (in.at < in.size) {
        const float x = in.number(), y = in.number();
        const int64_t px = integer(in), py = integer(in), octaves = integer(in), seed = integer(in);
        const float gain = in.number(), jitter = in.number();
        check(std::isfinite(TileNoise::perlin(x, y, px, py, seed)));
        check(std::isfinite(TileNoise::fbm(x, y, px, py, octaves, seed, gain)));
        const float r = TileNoise::ridged(x, y, px, py, octaves, seed, gain);
        check(r >= 0 && r <= 1);
        const TileNoise::Cells c = TileNoise::cells(x, y, px, py, seed, jitter);
        if (std::isfinite(jitter) && std::abs(jitter) < 4) check(std::isfinite(c.f1) && c.f1 <= c.f2);

        const auto look = EnumText<MeshBuildLook>::allCases[in.byte() % 23];
        const float wear = in.number();
        const MeshBuildLookTexel t = MeshBuildLookSampler::sample(look, x, y, wear);
        check(std::isfinite(t.red) && std::isfinite(t.green) && std::isfinite(t.blue) && std::isfinite(t.height));
        check(t.roughness >= 0 && t.roughness <= 1 && t.metalness >= 0 && t.metalness <= 1);
        const int64_t level = MeshBuildLookTextures::wearLevelFor(wear);
        check(level >= 0 && level < MeshBuildLookTextures::wearLevels);

        const int64_t w = in.byte() % 9, h = in.byte() % 9;
        std::vector<float> field(std::size_t(w * h));
        for (float& v : field) v = in.number();
        const int64_t radius = integer(in);
        check(TileNoise::blur(field, w, h, radius).size() == field.size());
        const std::vector<uint8_t> normals = TileNoise::normalMap(field, w, h, in.number());
        check(normals.size() == (w * h > 0 ? field.size() * 4 : 0));
    }
    return 0;
}
