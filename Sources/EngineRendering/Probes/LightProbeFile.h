#pragma once
#include "EngineRendering/Probes/IrradianceVolume.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn {

struct IrradianceVolumeBake;
struct ReflectionProbeBake;

/// One bake as stored in the bake cache and in packs: "QLPB", then the
/// little-endian words version (1), kind, counts x, y, z and the word count
/// n, then the n payload words: 28 + 4n bytes exactly, no padding.
struct LightProbeFile {
    static constexpr uint32_t version = 1;
    static constexpr int64_t headerSize = 28;
    static constexpr uint32_t reflectionKind = 0;
    static constexpr uint32_t volumeKind = 1;

    uint32_t kind = 0;
    /// The volume's counts; zeros for a reflection probe.
    ProbeCounts counts{0, 0, 0};
    std::vector<uint32_t> words;

    LightProbeFile() = default;
    LightProbeFile(uint32_t kind, ProbeCounts counts, std::vector<uint32_t> words)
        : kind(kind), counts(counts), words(std::move(words)) {}

    /// Kind 0, no counts and the bake's words.
    static LightProbeFile of(const ReflectionProbeBake& bake);
    /// Kind 1, the bake's counts and each coefficient's bit pattern.
    static LightProbeFile of(const IrradianceVolumeBake& bake);

    /// The file's bytes. Throws std::length_error when a count or the word
    /// count does not fit an unsigned 32-bit word, which no bake reaches.
    std::vector<uint8_t> data() const;
    /// `of(bake).data()` without the copy of the payload in between.
    static std::vector<uint8_t> dataOf(const ReflectionProbeBake& bake);
    static std::vector<uint8_t> dataOf(const IrradianceVolumeBake& bake);
    /// The file in the bytes; none when they are shorter than the header,
    /// foreign, of another version or not exactly as long as the header
    /// says. Neither the kind nor the counts are checked here.
    static std::optional<LightProbeFile> read(std::span<const uint8_t> bytes);

    /// What the first 28 bytes say.
    struct Header {
        uint32_t kind = 0;
        ProbeCounts counts{0, 0, 0};
        uint32_t wordCount = 0;
        /// 28 + 4 × the word count, the only length a file may have.
        uint64_t fileSize() const { return uint64_t(headerSize) + 4 * uint64_t(wordCount); }
    };
    /// The header of bytes that start with "QLPB" and version 1; none for
    /// fewer than 28 bytes or any other start. The length is not checked.
    static std::optional<Header> readHeader(std::span<const uint8_t> bytes);

    /// A reflection bake under `key`: only kind 0 with exactly
    /// `ReflectionProbeImage::wordCount` words.
    std::optional<ReflectionProbeBake> reflectionBake(std::string key) const&;
    /// The same, the words moved into the bake.
    std::optional<ReflectionProbeBake> reflectionBake(std::string key) &&;
    /// A volume bake under `key`: only kind 1 with counts that are not
    /// negative and whose product × 36, in checked 64 bits, is the word count.
    std::optional<IrradianceVolumeBake> volumeBake(std::string key) const;

    bool operator==(const LightProbeFile&) const = default;
};

} // namespace quarn
