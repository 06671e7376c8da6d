/*
 * Converts probe bakes to and from one binary layout: a 28-byte header of magic, version, kind,
 * three counts and a word count, then the payload as little-endian 32-bit words. Writing goes
 * through encode, either from a LightProbeFile or straight from a bake. Reading checks the header
 * and the total size, while kind, counts and payload length are checked against each other only
 * when the file is turned into a bake. Floats travel as their bits, so their values are not
 * rounded.
 */
#include "EngineRendering/Probes/LightProbeFile.h"

#include "EngineRendering/Probes/LightProbeBake.h"
#include "EngineRendering/Probes/LightProbeMath.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace quarn {

namespace {

constexpr uint8_t magic[4] = {'Q', 'L', 'P', 'B'};

// The caller makes sure that four bytes lie at `offset`. Each byte is widened before its shift, so
// the top one cannot run into a sign bit.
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

// Throws instead of cutting the value down, since a shortened count would write a header that does
// not match its payload.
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

namespace {

// The payload is `n` words in memory (floats or words), copied as they lie.
std::vector<uint8_t> encode(uint32_t kind, const ProbeCounts& counts, const void* payload, size_t count) {
    const uint32_t n = wordOf(int64_t(count));
    const uint32_t x = wordOf(counts[0]), y = wordOf(counts[1]), z = wordOf(counts[2]);
    std::vector<uint8_t> out;
    out.reserve(size_t(LightProbeFile::headerSize) + 4 * size_t(n));
    out.insert(out.end(), magic, magic + 4);
    // The order fixes the offsets readHeader uses: version at 4, kind at 8, counts at 12, 16 and
    // 20, word count at 24.
    for (uint32_t word : {LightProbeFile::version, kind, x, y, z, n}) append(out, word);
    const size_t start = out.size();
    // Copied in, never zeroed first: the payload is most of the file.
    const uint8_t* first = static_cast<const uint8_t*>(payload);
    // An empty payload may come with a null pointer, so it is skipped.
    if (n) out.insert(out.end(), first, first + 4 * size_t(n));
    if constexpr (std::endian::native != std::endian::little)
        for (size_t i = start; i < out.size(); i += 4) std::reverse(out.begin() + long(i), out.begin() + long(i) + 4);
    return out;
}

} // namespace

std::vector<uint8_t> LightProbeFile::data() const { return encode(kind, counts, words.data(), words.size()); }

// Encodes from the bake's own memory, which spares the copy of the words that `of` followed by
// `data` would make.
std::vector<uint8_t> LightProbeFile::dataOf(const ReflectionProbeBake& bake) {
    return encode(reflectionKind, {0, 0, 0}, bake.words.data(), bake.words.size());
}

std::vector<uint8_t> LightProbeFile::dataOf(const IrradianceVolumeBake& bake) {
    static_assert(sizeof(float) == sizeof(uint32_t));
    return encode(volumeKind, bake.counts, bake.coefficients.data(), bake.coefficients.size());
}

std::optional<LightProbeFile::Header> LightProbeFile::readHeader(std::span<const uint8_t> bytes) {
    // The length test comes first, because the comparison and the word reads below rely on 28
    // bytes being there. The kind is passed on unchecked.
    if (bytes.size() < size_t(headerSize) || std::memcmp(bytes.data(), magic, 4) != 0) return std::nullopt;
    if (wordAt(bytes, 4) != version) return std::nullopt;
    return Header{wordAt(bytes, 8),
                  {int64_t(wordAt(bytes, 12)), int64_t(wordAt(bytes, 16)), int64_t(wordAt(bytes, 20))},
                  wordAt(bytes, 24)};
}

std::optional<LightProbeFile> LightProbeFile::read(std::span<const uint8_t> bytes) {
    const std::optional<Header> header = readHeader(bytes);
    // Computed in 64 bits: 28 + 4n cannot wrap.
    if (!header || uint64_t(bytes.size()) != header->fileSize()) return std::nullopt;
    // The size has matched by now, so the word count allocated here is backed by bytes really
    // present and a false header cannot ask for more.
    LightProbeFile file(header->kind, header->counts, std::vector<uint32_t>(header->wordCount));
    if constexpr (std::endian::native == std::endian::little) {
        if (header->wordCount) std::memcpy(file.words.data(), bytes.data() + headerSize, 4 * size_t(header->wordCount));
    } else {
        for (size_t i = 0; i < file.words.size(); ++i) file.words[i] = wordAt(bytes, size_t(headerSize) + 4 * i);
    }
    return file;
}

// Works on a copy, so this file keeps its words.
std::optional<ReflectionProbeBake> LightProbeFile::reflectionBake(std::string key) const& {
    return LightProbeFile(*this).reflectionBake(std::move(key));
}

std::optional<ReflectionProbeBake> LightProbeFile::reflectionBake(std::string key) && {
    // Checked before anything is moved, so a refused file still holds its words.
    if (kind != reflectionKind || int64_t(words.size()) != ReflectionProbeImage::wordCount) return std::nullopt;
    return ReflectionProbeBake(std::move(key), std::move(words));
}

std::optional<IrradianceVolumeBake> LightProbeFile::volumeBake(std::string key) const {
    if (kind != volumeKind || counts[0] < 0 || counts[1] < 0 || counts[2] < 0) return std::nullopt;
    int64_t xy, xyz, expected;
    // Counts read from a file can each reach 4294967295, and two of those already overflow a
    // signed 64-bit product, so each step is checked. A wrapped product could otherwise match the
    // payload by chance.
    if (__builtin_mul_overflow(counts[0], counts[1], &xy) || __builtin_mul_overflow(xy, counts[2], &xyz) ||
        __builtin_mul_overflow(xyz, IrradianceProbeCapture::wordCount, &expected))
        return std::nullopt;
    // The payload must hold exactly the words of the counted probes: 2 × 2 × 2 counts need 8 times
    // the words of one probe.
    if (expected != int64_t(words.size())) return std::nullopt;
    std::vector<float> coefficients(words.size());
    for (size_t i = 0; i < words.size(); ++i) coefficients[i] = std::bit_cast<float>(words[i]);
    return IrradianceVolumeBake(std::move(key), counts, std::move(coefficients));
}

} // namespace quarn
