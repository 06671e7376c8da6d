/*
 * Builds transforms from a viewing direction or a matrix, and reads, writes and patches them under
 * the same three keys. Decoding a global transform fills in its matrix and leaves the other fields
 * at their defaults.
 */
#include "EngineScene/World/Transform.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/World/FieldWrites.h"

namespace quarn {

Transform Transform::looking(const vec3& from, const vec3& at, const vec3& up) {
    return Transform(from, Quat::lookRotation(at - from, up), vec3(1));
}

Transform::Transform(const Mat4& m) {
    vec3 c0 = m.c0.xyz(), c1 = m.c1.xyz(), c2 = m.c2.xyz();
    float sx = length(c0), sy = length(c1), sz = length(c2);
    // The triple product has the sign of the determinant. Putting the mirroring into x leaves a
    // proper rotation after the division: columns (-2, 0, 0), (0, 1, 0), (0, 0, 1) give scale (-2,
    // 1, 1) and the identity rotation.
    if (dot(c0, cross(c1, c2)) < 0) sx = -sx;
    // A zero scale would make the divisions below produce infinities or NaNs.
    if (sx == 0 || sy == 0 || sz == 0) {
        rotation = Quat::identity;
    } else {
        Mat4 r(vec4(c0 / sx, 0), vec4(c1 / sy, 0), vec4(c2 / sz, 0), vec4(0, 0, 0, 1));
        rotation = Quat(r).normalized();
    }
    position = m.c3.xyz();
    scale = vec3(sx, sy, sz);
}

void Transform::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(position, "position");
    c.encode(rotation, "rotation");
    c.encode(scale, "scale");
}

Transform Transform::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Transform t;
    t.position = c.decode<vec3>("position");
    t.rotation = c.decode<Quat>("rotation");
    t.scale = c.decode<vec3>("scale");
    return t;
}

bool Transform::writeField(std::span<const std::string> path, const JSONValue& json) {
    if (path.empty()) return false;
    const std::string& key = path[0];
    // Just the first step of the path is matched here; what remains goes to the writer of the
    // chosen field.
    std::span<const std::string> rest = path.subspan(1);
    if (key == "position") return fieldWrites::write(position, rest, json);
    if (key == "rotation") return fieldWrites::write(rotation, rest, json);
    if (key == "scale") return fieldWrites::write(scale, rest, json);
    return false;
}

void GlobalTransform::encode(Encoder& encoder) const { encoder.container().encode(matrix, "matrix"); }

GlobalTransform GlobalTransform::decode(Decoder& decoder) {
    GlobalTransform g;
    g.matrix = decoder.container().decode<Mat4>("matrix");
    return g;
}

} // namespace quarn
