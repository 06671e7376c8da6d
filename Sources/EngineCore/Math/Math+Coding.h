#pragma once
// How the math types appear in engine files: vectors and quaternions as arrays
// of their lanes, matrices as sixteen numbers column by column. Include this
// wherever one of them is encoded or decoded.
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"

#include <string>

namespace quarn {

namespace detail {
template <class V, int lanes>
struct VectorCoding {
    static void encode(const V& v, Encoder& encoder) {
        UnkeyedEncodingContainer c = encoder.unkeyedContainer();
        for (int i = 0; i < lanes; ++i) c.encode(v[i]);
    }
    /// Exactly `lanes` numbers; any other count is corrupted data.
    static V decode(Decoder& decoder) {
        UnkeyedDecodingContainer c = decoder.unkeyedContainer();
        if (c.count() != std::optional<int64_t>(lanes))
            throw DecodingError::dataCorrupted(decoder.codingPath(), "Expected vector with exactly " +
                                                                         std::to_string(lanes) + " elements.");
        V v;
        for (int i = 0; i < lanes; ++i) v[i] = c.decode<float>();
        return v;
    }
};
} // namespace detail

template <>
struct Coding<vec2> : detail::VectorCoding<vec2, 2> {};
template <>
struct Coding<vec3> : detail::VectorCoding<vec3, 3> {};
template <>
struct Coding<vec4> : detail::VectorCoding<vec4, 4> {};

/// [x, y, z, w], read back as its 4-lane vector without normalising.
template <>
struct Coding<Quat> {
    static void encode(const Quat& q, Encoder& encoder) { Coding<vec4>::encode(q.vector, encoder); }
    static Quat decode(Decoder& decoder) { return Quat(Coding<vec4>::decode(decoder)); }
};

/// c0.x, c0.y, c0.z, c0.w, c1.x ... c3.w. Reading takes the first sixteen
/// numbers: fewer, or a non-number among them, fails with the decoder's own
/// error; anything after them is ignored.
template <>
struct Coding<Mat4> {
    static void encode(const Mat4& m, Encoder& encoder) {
        UnkeyedEncodingContainer c = encoder.unkeyedContainer();
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row) c.encode(m[column][row]);
    }
    static Mat4 decode(Decoder& decoder) {
        UnkeyedDecodingContainer c = decoder.unkeyedContainer();
        Mat4 m;
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row) m[column][row] = c.decode<float>();
        return m;
    }
};

} // namespace quarn
