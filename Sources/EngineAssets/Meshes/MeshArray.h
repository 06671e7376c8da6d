#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

/// The 32-bit hash of four integers behind seeded per-copy variation. Only
/// the low 32 bits of each argument count; arithmetic wraps.
namespace Hash32 {
uint32_t hash(int64_t a, int64_t b, int64_t c, int64_t d);
/// The top 24 bits of the hash as a fraction in [0, 1), exact in float.
float unit(int64_t a, int64_t b, int64_t c, int64_t d);
} // namespace Hash32

/// Repeats the entity's mesh on a grid along its local axes without extra
/// entities, with seeded tint variation and a seeded fraction of copies
/// switched off (hidden, or drawn with a separate tint).
struct MeshArray {
    static constexpr std::string_view componentName = "MeshArray";
    static FieldHintTable fieldHints();

    enum class OffMode : uint8_t { hidden, tinted };

    /// The most copies one array yields; larger grids shrink to fit.
    static constexpr int64_t maxInstances = 1048576;

    int64_t countX = 1, countY = 1, countZ = 1;
    vec3 spacing{1, 1, 1};
    /// Centre the grid on the entity instead of starting at its origin.
    bool centered = false;
    int64_t seed = 1;
    /// Each copy's channels are darkened by up to this fraction.
    float tintVariation = 0;
    /// Fraction of copies that are off.
    float offFraction = 0;
    OffMode offMode = OffMode::hidden;
    /// Tint multiplier of off copies in mode `tinted`.
    vec3 offTint{0.1f, 0.1f, 0.1f};

    /// One drawn copy: its offset along the array's axes and its tint.
    struct Placement {
        vec3 offset;
        vec3 tint;
        bool operator==(const Placement&) const = default;
    };

    MeshArray() = default;
    MeshArray(int64_t countX, int64_t countY, int64_t countZ, vec3 spacing, bool centered, int64_t seed,
              float tintVariation, float offFraction, OffMode offMode, vec3 offTint)
        : countX(countX), countY(countY), countZ(countZ), spacing(spacing), centered(centered), seed(seed),
          tintVariation(tintVariation), offFraction(offFraction), offMode(offMode), offTint(offTint) {}

    /// The grid used: negative counts as 0, then the largest axis shrunk to
    /// three quarters (ties to x, then y) until at most `maxInstances`.
    std::array<int64_t, 3> dimensions() const;
    /// The product of `dimensions()`.
    int64_t instanceCount() const;
    /// One entry per drawn copy in grid order (z outermost, x innermost).
    /// Switching a cell off never shifts the hashes of later cells.
    std::vector<Placement> placements() const;
    /// `model` moved by `offset` along its own normalised axes, so the
    /// entity's scale does not stretch the spacing.
    static Mat4 offset(const Mat4& model, const vec3& offset);

    bool operator==(const MeshArray&) const = default;

    /// All ten keys, always.
    void encode(Encoder& encoder) const;
    /// Every key optional; an unknown off mode fails.
    static MeshArray decode(Decoder& decoder);
};

template <>
struct EnumText<MeshArray::OffMode> {
    static constexpr std::array<MeshArray::OffMode, 2> allCases{MeshArray::OffMode::hidden,
                                                                MeshArray::OffMode::tinted};
    static std::string_view name(MeshArray::OffMode mode) {
        return mode == MeshArray::OffMode::tinted ? "tinted" : "hidden";
    }
    static std::optional<MeshArray::OffMode> fromName(std::string_view text) {
        if (text == "hidden") return MeshArray::OffMode::hidden;
        if (text == "tinted") return MeshArray::OffMode::tinted;
        return std::nullopt;
    }
};

} // namespace quarn
