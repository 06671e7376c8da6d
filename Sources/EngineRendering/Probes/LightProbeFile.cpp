#include "EngineRendering/Probes/LightProbeFile.h"

#include "EngineRendering/Probes/LightProbeBake.h"
#include "EngineRendering/Probes/LightProbeMath.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace quarn {

namespace {

constexpr uint8_t magic[4] = {'Q', 'L', 'P', 'B'};

uint32_t wordAt(std::span<const uint8_t> bytes, size_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

void append(std::vector<uint8_t>& out, uint32_t word) {
    out.push_back(uint8_t(word));
    out.push_back(uint8_t(word >> 8));
    out.push_back(uint8_t(word >> 16));
    out.push_back(uint8_t(word >> 24));
}

uint32_t wordOf(int64_t value) {
    if (value < 0 || value > int64_t(std::numeric_limits<uint32_t>::max()))
        throw std::length_error("a light-probe count of " + std::to_string(value) + " doesn't fit the file");
    return uint32_t(value);
}

} // namespace

LightProbeFile LightProbeFile::of(const ReflectionProbeBake& bake) { return {reflectionKind, {0, 0, 0}, bake.words}; }

LightProbeFile LightProbeFile::of(const IrradianceVolumeBake& bake) {
    std::vector<uint32_t> words(bake.coefficients.size());
    for (size_t i = 0; i < words.size(); ++i) words[i] = std::bit_cast<uint32_t>(bake.coefficients[i]);
    return {volumeKind, bake.counts, std::move(words)};
}

std::vector<uint8_t> LightProbeFile::data() const {
    const uint32_t n = wordOf(int64_t(words.size()));
    const uint32_t x = wordOf(counts[0]), y = wordOf(counts[1]), z = wordOf(counts[2]);
    std::vector<uint8_t> out;
    out.reserve(size_t(headerSize) + 4 * size_t(n));
    out.insert(out.end(), magic, magic + 4);
    for (uint32_t word : {version, kind, x, y, z, n}) append(out, word);
    if constexpr (std::endian::native == std::endian::little) {
        const size_t start = out.size();
        out.resize(start + 4 * size_t(n));
        if (n) std::memcpy(out.data() + start, words.data(), 4 * size_t(n));
    } else {
        for (uint32_t word : words) append(out, word);
    }
    return out;
}

std::optional<LightProbeFile> LightProbeFile::read(std::span<const uint8_t> bytes) {
    if (bytes.size() < size_t(headerSize) || std::memcmp(bytes.data(), magic, 4) != 0) return std::nullopt;
    if (wordAt(bytes, 4) != version) return std::nullopt;
    const uint64_t n = wordAt(bytes, 24);
    if (uint64_t(bytes.size()) != uint64_t(headerSize) + 4 * n) return std::nullopt;
    LightProbeFile file;
    file.kind = wordAt(bytes, 8);
    file.counts = {int64_t(wordAt(bytes, 12)), int64_t(wordAt(bytes, 16)), int64_t(wordAt(bytes, 20))};
    file.words.resize(size_t(n));
    if constexpr (std::endian::native == std::endian::little) {
        if (n) std::memcpy(file.words.data(), bytes.data() + headerSize, 4 * size_t(n));
    } else {
        for (size_t i = 0; i < size_t(n); ++i) file.words[i] = wordAt(bytes, size_t(headerSize) + 4 * i);
    }
    return file;
}

std::optional<ReflectionProbeBake> LightProbeFile::reflectionBake(std::string key) const {
    if (kind != reflectionKind || int64_t(words.size()) != ReflectionProbeImage::wordCount) return std::nullopt;
    return ReflectionProbeBake(std::move(key), words);
}

std::optional<IrradianceVolumeBake> LightProbeFile::volumeBake(std::string key) const {
    if (kind != volumeKind || counts[0] < 0 || counts[1] < 0 || counts[2] < 0) return std::nullopt;
    int64_t xy, xyz, expected;
    if (__builtin_mul_overflow(counts[0], counts[1], &xy) || __builtin_mul_overflow(xy, counts[2], &xyz) ||
        __builtin_mul_overflow(xyz, IrradianceProbeCapture::wordCount, &expected))
        return std::nullopt;
    if (expected != int64_t(words.size())) return std::nullopt;
    std::vector<float> coefficients(words.size());
    for (size_t i = 0; i < words.size(); ++i) coefficients[i] = std::bit_cast<float>(words[i]);
    return IrradianceVolumeBake(std::move(key), counts, std::move(coefficients));
}

} // namespace quarn
