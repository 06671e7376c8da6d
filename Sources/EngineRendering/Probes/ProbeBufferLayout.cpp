/*
 * Plans where probe data lies in one word buffer and fills that buffer from whatever bakes exist.
 * The constructor fixes all offsets from the probe lists, and the writers rely on them, so
 * changing the lists or a volume's counts afterwards calls for a new layout. write() zeroes the
 * buffer, puts the records down, then copies images and coefficient blocks over the zeros. Three
 * units are in play: plain words, rows of four words for coefficients, and pairs of words for the
 * image offsets inside records.
 */
#include "EngineRendering/Probes/ProbeBufferLayout.h"

#include "EngineGraphics/MipChain.h"
#include "EngineRendering/Probes/LightProbeBake.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quarn {

namespace {

int64_t probeLayoutCells(const IrradianceVolume& volume) {
    const ProbeCounts c = volume.counts();
    return c[0] * c[1] * c[2];
}

void probeLayoutFloat(std::vector<uint32_t>& out, int64_t word, float value) {
    out[size_t(word)] = std::bit_cast<uint32_t>(value);
}

void probeLayoutVec3(std::vector<uint32_t>& out, int64_t word, const vec3& v) {
    probeLayoutFloat(out, word, v.x);
    probeLayoutFloat(out, word + 1, v.y);
    probeLayoutFloat(out, word + 2, v.z);
}

} // namespace

ProbeBufferLayout::ProbeBufferLayout(std::vector<Reflection> reflections_, std::vector<Volume> volumes_)
    : reflections(std::move(reflections_)), volumes(std::move(volumes_)) {
    // A record is 8 rows and a cell's block 4, which are recordWords and blockWords divided by
    // four and must change with them. One reflection and one volume of 2 × 2 × 2 cells give 16
    // record rows, so shFirst is 16; 32 block rows bring the total to 48, the image starts at word
    // 192 and wordCount is 87552.
    int64_t rows = 8 * int64_t(reflections.size() + volumes.size());
    shFirst.reserve(volumes.size());
    for (const Volume& v : volumes) {
        shFirst.push_back(rows);
        rows += 4 * probeLayoutCells(v.volume);
    }
    int64_t words = 4 * rows;
    imageFirstWord.reserve(reflections.size());
    for (size_t i = 0; i < reflections.size(); ++i) {
        imageFirstWord.push_back(words);
        words += ReflectionProbeImage::wordCount;
    }
    wordCount = std::max<int64_t>(words, 4);
}

// putRecords() narrows these offsets to 32 bits without a check, so records are meaningful only
// when this returns true. Image offsets are tested halved because that is how they are stored.
bool ProbeBufferLayout::fitsRecords() const {
    constexpr int64_t limit = int64_t(1) << 32;
    for (int64_t row : shFirst)
        if (row >= limit) return false;
    for (int64_t word : imageFirstWord)
        if (word / 2 >= limit) return false;
    return true;
}

// The local x, y and z of a world point p are the dot products of these rows with (p, 1). The
// fourth row of a rigid inverse is (0, 0, 0, 1) and needs no storage.
std::array<vec4, 3> ProbeBufferLayout::rows(const LightProbeFrame& frame) {
    const Mat4 inverse = Mat4(frame.position, frame.rotation, vec3{1, 1, 1}).inverse();
    return {inverse.row(0), inverse.row(1), inverse.row(2)};
}

std::vector<uint32_t> ProbeBufferLayout::words(std::span<const std::optional<ReflectionProbeBake>> reflectionBakes,
                                               std::span<const std::optional<IrradianceVolumeBake>> volumeBakes,
                                               std::span<const std::vector<uint8_t>> validity) const {
    std::vector<uint32_t> out;
    write(out, reflectionBakes, volumeBakes, validity);
    return out;
}

void ProbeBufferLayout::write(std::vector<uint32_t>& out,
                              std::span<const std::optional<ReflectionProbeBake>> reflectionBakes,
                              std::span<const std::optional<IrradianceVolumeBake>> volumeBakes,
                              std::span<const std::vector<uint8_t>> validity) const {
    // Zeroing first matters when `out` is reused: probes without a usable bake and record words
    // that nothing sets would otherwise keep the last contents.
    out.assign(size_t(wordCount), 0);
    putRecords(out);
    // The bake spans may be shorter than the probe lists; a probe past their end counts as
    // unbaked. The size test guards the copy, which takes a fixed number of words, and a bake that
    // fails it leaves the image zero.
    for (size_t r = 0; r < reflections.size(); ++r)
        if (r < reflectionBakes.size() && reflectionBakes[r] &&
            int64_t(reflectionBakes[r]->words.size()) == ReflectionProbeImage::wordCount)
            std::memcpy(out.data() + imageFirstWord[r], reflectionBakes[r]->words.data(),
                        size_t(ReflectionProbeImage::wordCount) * sizeof(uint32_t));
    for (size_t v = 0; v < volumes.size(); ++v) {
        const ProbeCounts counts = volumes[v].volume.counts();
        const int64_t n = counts[0] * counts[1] * counts[2];
        // shFirst counts rows, so it is multiplied by four to get a word index.
        const int64_t first = 4 * shFirst[v];
        const bool baked = v < volumeBakes.size() && volumeBakes[v] &&
                           int64_t(volumeBakes[v]->coefficients.size()) == 36 * n;
        for (int64_t c = 0; c < n; ++c) {
            uint32_t* block = out.data() + first + blockWords * c;
            if (baked) {
                const auto packed = packSH(std::span<const float, 36>(volumeBakes[v]->coefficients.data() + 36 * c, 36));
                std::copy(packed.begin(), packed.end(), block);
            } else {
                float value = 1;
                if (v < validity.size() && size_t(c) < validity[v].size()) value = float(validity[v][size_t(c)]);
                // Half 27 is the upper half of word 13, the same place packSH() puts coefficient
                // 0's fourth lane, so a reader finds it there whether or not the volume is baked.
                // A value of 1.0 is 0x3C00 as a half, making the word 0x3C000000.
                block[13] = uint32_t(Half::bits(value)) << 16;
            }
        }
    }
}

void ProbeBufferLayout::writeRecords(std::vector<uint32_t>& out) const {
    out.assign(size_t(recordWords) * (reflections.size() + volumes.size()), 0);
    putRecords(out);
}

// Words 0 to 11 hold the inverse rows in both kinds of record, and 12 to 15 the half extents and
// blend distance. From word 16 on the kinds differ: intensity is word 23 for a reflection but word
// 22 for a volume. Words 25 to 31 are not written, so the caller must pass them in zeroed.
void ProbeBufferLayout::putRecords(std::vector<uint32_t>& out) const {
    auto writeRows = [&](int64_t base, const LightProbeFrame& frame) {
        const auto r = rows(frame);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) probeLayoutFloat(out, base + 4 * i + j, r[size_t(i)][j]);
    };
    for (size_t r = 0; r < reflections.size(); ++r) {
        const ReflectionProbe& p = reflections[r].probe;
        const int64_t base = recordWords * int64_t(r);
        writeRows(base, reflections[r].frame);
        probeLayoutVec3(out, base + 12, p.halfExtents());
        probeLayoutFloat(out, base + 15, std::max(p.blendDistance, 0.0f));
        probeLayoutVec3(out, base + 16, p.projectionHalfExtents());
        probeLayoutFloat(out, base + 19, p.boxProjection ? 1.0f : 0.0f);
        probeLayoutVec3(out, base + 20, p.captureOffset);
        probeLayoutFloat(out, base + 23, std::max(p.intensity, 0.0f));
        // Stored as an integer, unlike the float bits before it, and counted in texels of two
        // words: an image at word 192 is stored as 96. Nothing is lost in halving, since images
        // start at a multiple of four words and each is an even number of words long.
        out[size_t(base + 24)] = uint32_t(imageFirstWord[r] / 2);
    }
    for (size_t v = 0; v < volumes.size(); ++v) {
        const IrradianceVolume& volume = volumes[v].volume;
        const ProbeCounts counts = volume.counts();
        // Volume records follow the reflection records, so a volume's place shifts when the number
        // of reflections changes.
        const int64_t base = recordWords * int64_t(reflections.size() + v);
        writeRows(base, volumes[v].frame);
        probeLayoutVec3(out, base + 12, volume.halfExtents());
        probeLayoutFloat(out, base + 15, std::max(volume.blendDistance, 0.0f));
        probeLayoutVec3(out, base + 16, vec3{float(counts[0]), float(counts[1]), float(counts[2])});
        probeLayoutFloat(out, base + 20, std::max(volume.normalBias, 0.0f));
        probeLayoutFloat(out, base + 21, std::max(volume.viewBias, 0.0f));
        probeLayoutFloat(out, base + 22, std::max(volume.intensity, 0.0f));
        out[size_t(base + 24)] = uint32_t(shFirst[v]);
    }
}

// Float 4i + lane goes to half 3i + lane, with the even half in a word's low bits. Green of
// coefficient 4 is float 17, half 13, and so the upper half of word 6. Halves 28 to 31 stay zero,
// which leaves words 14 and 15 empty.
std::array<uint32_t, 16> ProbeBufferLayout::packSH(std::span<const float, 36> coefficients) {
    std::array<uint16_t, 32> halves{};
    for (int i = 0; i < 9; ++i)
        for (int lane = 0; lane < 3; ++lane) halves[size_t(3 * i + lane)] = Half::bits(coefficients[size_t(4 * i + lane)]);
    halves[27] = Half::bits(coefficients[3]);
    std::array<uint32_t, 16> words{};
    for (size_t j = 0; j < 16; ++j) words[j] = uint32_t(halves[2 * j]) | (uint32_t(halves[2 * j + 1]) << 16);
    return words;
}

// Must mirror packSH() index for index. Values come back at half precision, and the fourth lanes
// of coefficients 1 to 8 come back as 0.
std::array<float, 36> ProbeBufferLayout::unpackSH(std::span<const uint32_t, 16> block) {
    auto half = [&](int index) {
        const uint32_t word = block[size_t(index / 2)];
        return Half::value(uint16_t(index % 2 == 0 ? word & 0xFFFFu : word >> 16));
    };
    std::array<float, 36> out{};
    for (int i = 0; i < 9; ++i)
        for (int lane = 0; lane < 3; ++lane) out[size_t(4 * i + lane)] = half(3 * i + lane);
    out[3] = half(27);
    return out;
}

} // namespace quarn
