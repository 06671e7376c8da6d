#pragma once
#include "EngineRendering/Probes/IrradianceVolume.h"
#include "EngineRendering/Probes/LightProbeMath.h"
#include "EngineRendering/Probes/ReflectionProbe.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn {

struct ReflectionProbeBake;
struct IrradianceVolumeBake;

/// Where every probe lies in the probe storage buffer of 32-bit words: one
/// 32-word record a probe (reflections first, then volumes), then 16 words
/// of half-float coefficients per volume cell, then one image per
/// reflection probe. A plain value; it does no GPU work.
struct ProbeBufferLayout {
    struct Reflection {
        std::string key;
        ReflectionProbe probe;
        LightProbeFrame frame;
        bool operator==(const Reflection&) const = default;
    };
    struct Volume {
        std::string key;
        IrradianceVolume volume;
        LightProbeFrame frame;
        bool operator==(const Volume&) const = default;
    };

    static constexpr int64_t recordWords = 32;
    static constexpr int64_t blockWords = 16;

    std::vector<Reflection> reflections;
    std::vector<Volume> volumes;
    /// Per volume, the row (four words) its coefficient blocks start at.
    std::vector<int64_t> shFirst;
    /// Per reflection probe, the word its image starts at.
    std::vector<int64_t> imageFirstWord;
    /// At least 4, so the buffer is never empty.
    int64_t wordCount = 4;

    ProbeBufferLayout() = default;
    ProbeBufferLayout(std::vector<Reflection> reflections, std::vector<Volume> volumes);

    /// Whether every offset a record holds fits its 32-bit field.
    bool fitsRecords() const;

    /// The buffer. Bakes of the wrong size are ignored; an unbaked volume's
    /// cells carry their validity byte (1.0 without one) in half 27.
    std::vector<uint32_t> words(std::span<const std::optional<ReflectionProbeBake>> reflectionBakes,
                                std::span<const std::optional<IrradianceVolumeBake>> volumeBakes,
                                std::span<const std::vector<uint8_t>> validity) const;
    /// Same, writing into `out` (resized to `wordCount`), so a caller can
    /// keep its storage from frame to frame.
    void write(std::vector<uint32_t>& out, std::span<const std::optional<ReflectionProbeBake>> reflectionBakes,
               std::span<const std::optional<IrradianceVolumeBake>> volumeBakes,
               std::span<const std::vector<uint8_t>> validity) const;

    /// The records alone, 32 words a probe: what a buffer's signature reads,
    /// without copying any image.
    void writeRecords(std::vector<uint32_t>& out) const;

    /// One cell's 36 floats (nine coefficients of four lanes) to a block:
    /// red, green and blue of each as halves 0 … 26, coefficient 0's fourth
    /// lane as half 27; the other fourth lanes are dropped.
    static std::array<uint32_t, 16> packSH(std::span<const float, 36> coefficients);
    /// A block back to 36 floats; only coefficient 0 keeps a fourth lane.
    static std::array<float, 36> unpackSH(std::span<const uint32_t, 16> block);

    bool operator==(const ProbeBufferLayout&) const = default;

private:
    /// Rows 0 … 2 of the inverse of the frame's unit-scale placement.
    static std::array<vec4, 3> rows(const LightProbeFrame& frame);
    /// Writes every record into `out`, which holds at least the records.
    void putRecords(std::vector<uint32_t>& out) const;
};

} // namespace quarn
