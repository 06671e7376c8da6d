#pragma once
#include "EngineCore/Math/Quat.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/Transform.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quarn {

/// A transform's wire form. Flags: bit 0 the exact form (ten floats, nothing
/// else); bit 1 identity rotation (no rotation field); bit 2 unit scale (no
/// scale); bit 3 uniform scale (one value). Otherwise positions travel as
/// zigzag varints in 1/1024 m units, the rotation as 32 packed bits.
struct QuantizedTransform {
    enum Flag : uint8_t { exactForm = 1, identityRotation = 2, unitScale = 4, uniformScale = 8 };

    uint8_t flags = 0;
    std::array<int64_t, 3> position{};
    uint32_t rotation = 0;
    /// 0, 1 or 3 values are used, as the flags say.
    std::array<float, 3> scale{};
    uint8_t scaleCount = 0;
    /// Exact form only: position, rotation x y z w, scale.
    std::array<float, 10> exact{};

    QuantizedTransform() = default;
    /// The quantized form when asked for and every position component is
    /// finite and below 1048576 m in size and every rotation component
    /// finite; else the exact form.
    QuantizedTransform(const Transform& transform, NetTransformEncoding encoding);
    /// Throws NetError: "truncated", "varint", "transform flags", "trailing bytes".
    explicit QuantizedTransform(std::span<const uint8_t> bytes);

    /// The longest wire form: flags, three varints, rotation and three scales.
    static constexpr std::size_t maxBytes = 1 + 3 * 10 + 4 + 3 * 4;

    std::vector<uint8_t> bytes() const;
    void write(std::vector<uint8_t>& out) const;
    /// The bytes written into `out`; how many.
    std::size_t write(std::span<uint8_t, maxBytes> out) const;
    /// The transform the form stands for.
    Transform transform() const;
    bool isExact() const { return flags & exactForm; }

    /// Smallest three: the largest component's index in bits 31-30, the other
    /// three in 10 bits each, ascending.
    static uint32_t packRotation(const Quat& rotation);
    static Quat unpackRotation(uint32_t packed);

    bool operator==(const QuantizedTransform&) const = default;
};

} // namespace quarn
