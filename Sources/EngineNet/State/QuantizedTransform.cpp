/*
 * Converts a Transform to a compact wire form and back. Building from a Transform chooses between
 * raw floats and quantized fields, and records the choice in the flags, which then decide what is
 * written, read and restored. The writer and the byte constructor must agree on field order, so a
 * change to one needs the same change in the other. Position and rotation may lose precision in
 * the quantized form, while scale travels as raw floats in both.
 */
#include "EngineNet/State/QuantizedTransform.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineNet/State/ByteCursor.h"
#include "EngineNet/Wire/ByteReader.h"
#include "EngineNet/Wire/ByteWriter.h"
#include "EngineNet/Wire/NetError.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quarn {

namespace {

constexpr float sqrt2 = 1.4142135f;
// The constructor multiplies by 1024 and transform() by this reciprocal, so both must change
// together: 1.5 m is stored as 1536 and comes back as 1.5.
constexpr float positionStep = 1.0f / 1024.0f;
constexpr float positionLimit = 1048576.0f;


} // namespace

QuantizedTransform::QuantizedTransform(const Transform& t, NetTransformEncoding encoding) {
    const float p[3] = {t.position.x, t.position.y, t.position.z};
    const float q[4] = {t.rotation.x(), t.rotation.y(), t.rotation.z(), t.rotation.w()};
    bool quantized = encoding == NetTransformEncoding::quantized;
    // The limit is exclusive, so a component of exactly 1048576 sends the whole transform in the
    // exact form.
    for (float v : p) quantized = quantized && std::isfinite(v) && std::fabs(v) < positionLimit;
    for (float v : q) quantized = quantized && std::isfinite(v);
    if (!quantized) {
        flags = exactForm;
        exact = {p[0], p[1], p[2], q[0], q[1], q[2], q[3], t.scale.x, t.scale.y, t.scale.z};
        return;
    }
    // Zero falls at 511.5, between two of the 10-bit codes, so a packed identity would come back
    // slightly turned; the flag keeps it exact and saves four bytes.
    if (q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 1) {
        flags |= identityRotation;
    } else {
        rotation = packRotation(t.rotation);
    }
    if (t.scale.x == 1 && t.scale.y == 1 && t.scale.z == 1) {
        // A NaN scale fails both equality tests and travels as three values.
        flags |= unitScale;
    } else if (t.scale.x == t.scale.y && t.scale.y == t.scale.z) {
        flags |= uniformScale;
        scale[0] = t.scale.x;
        scaleCount = 1;
    } else {
        scale = {t.scale.x, t.scale.y, t.scale.z};
        scaleCount = 3;
    }
    // Finite and below 2^20 m, so the product is exact and always fits.
    for (int i = 0; i < 3; ++i) position[std::size_t(i)] = roundToInt64(double(p[i]) * 1024.0).value_or(0);
}

QuantizedTransform::QuantizedTransform(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    flags = r.byte();
    // Only bits 0 to 3 have a meaning, so a larger value is rejected before any field is read.
    if (flags >= 16) throw NetError::malformed("transform flags");
    if (flags & exactForm) {
        for (float& v : exact) v = std::bit_cast<float>(r.little32());
    } else {
        for (int64_t& v : position) v = zigzagDecoded(r.varint64());
        if (!(flags & identityRotation)) rotation = r.little32();
        // Unit scale is tested first, so no scale is read when both scale bits are set.
        scaleCount = (flags & unitScale) ? 0 : (flags & uniformScale) ? 1 : 3;
        for (uint8_t i = 0; i < scaleCount; ++i) scale[i] = std::bit_cast<float>(r.little32());
    }
    if (!r.atEnd()) throw NetError::malformed("trailing bytes");
}

// The span's 47 bytes also hold the exact form, which takes 1 + 10 × 4 = 41.
std::size_t QuantizedTransform::write(std::span<uint8_t, maxBytes> out) const {
    ByteCursor w{out.data()};
    w.byte(flags);
    if (flags & exactForm) {
        for (float v : exact) w.little(std::bit_cast<uint32_t>(v));
    } else {
        for (int64_t v : position) w.varint64(zigzagEncoded(v));
        if (!(flags & identityRotation)) w.little(rotation);
        for (uint8_t i = 0; i < scaleCount; ++i) w.little(std::bit_cast<uint32_t>(scale[i]));
    }
    return std::size_t(w.at - out.data());
}

void QuantizedTransform::write(std::vector<uint8_t>& out) const {
    std::array<uint8_t, maxBytes> bytes;
    const std::size_t size = write(bytes);
    // Appends after what `out` already holds, copying just the bytes that were written.
    out.insert(out.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
}

std::vector<uint8_t> QuantizedTransform::bytes() const {
    std::array<uint8_t, maxBytes> bytes;
    const std::size_t size = write(bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
}

Transform QuantizedTransform::transform() const {
    Transform t;
    if (flags & exactForm) {
        t.position = vec3(exact[0], exact[1], exact[2]);
        t.rotation = Quat(exact[3], exact[4], exact[5], exact[6]);
        t.scale = vec3(exact[7], exact[8], exact[9]);
        return t;
    }
    t.position = vec3(float(position[0]) * positionStep, float(position[1]) * positionStep,
                      float(position[2]) * positionStep);
    t.rotation = (flags & identityRotation) ? Quat::identity : unpackRotation(rotation);
    // A count of 0 leaves the scale of a default Transform, so unit scale relies on that default
    // being 1.
    if (scaleCount == 1) t.scale = vec3(scale[0]);
    if (scaleCount == 3) t.scale = vec3(scale[0], scale[1], scale[2]);
    return t;
}

uint32_t QuantizedTransform::packRotation(const Quat& rotation) {
    float c[4] = {rotation.x(), rotation.y(), rotation.z(), rotation.w()};
    float lengthSquared = c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3];
    // Unit length lets unpackRotation() rebuild the dropped component; an all-zero rotation skips
    // the division.
    if (lengthSquared > 0) {
        float length = std::sqrt(lengthSquared);
        for (float& v : c) v /= length;
    }
    int largest = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(c[i]) > std::fabs(c[largest])) largest = i;
    // A quaternion and its negation are the same rotation, so the dropped component is made
    // positive to match the positive root taken when unpacking.
    if (c[largest] < 0)
        for (float& v : c) v = -v;
    uint32_t packed = uint32_t(largest) << 30;
    int shift = 20;
    for (int i = 0; i < 4; ++i) {
        if (i == largest) continue;
        // In a unit quaternion the three smaller components lie within ±0.7071, which this maps to
        // 0..1. The cap at 1 below keeps a rounding excess from spilling into the neighbouring
        // field.
        float t = c[i] * sqrt2 * 0.5f + 0.5f;
        uint32_t stored = 0;
        // A NaN lane fails both tests and falls back to 0.
        if (t > 0) stored = uint32_t(roundToInt64(double(std::min(t, 1.0f) * 1023.0f)).value_or(0));
        packed |= stored << shift;
        shift -= 10;
    }
    return packed;
}

Quat QuantizedTransform::unpackRotation(uint32_t packed) {
    int largest = int(packed >> 30);
    float c[4] = {0, 0, 0, 0};
    float sum = 0;
    int shift = 20;
    for (int i = 0; i < 4; ++i) {
        if (i == largest) continue;
        uint32_t v = (packed >> shift) & 0x3FF;
        shift -= 10;
        c[i] = (float(v) / 1023.0f - 0.5f) * 2.0f / sqrt2;
        sum += c[i] * c[i];
    }
    // Codes need not come from a unit quaternion: three of 1023 give a sum of about 1.5, and the
    // clamp then yields 0 instead of a NaN.
    c[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
    return Quat(c[0], c[1], c[2], c[3]);
}

} // namespace quarn
