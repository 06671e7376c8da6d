/*
 * Turns a camera's lens and its entity's world matrix into projection and view matrices, and
 * stores the lens by key.
 */
#include "EngineAssets/Components/Camera.h"

#include "EngineCore/Math/Math+Coding.h"

namespace quarn {

Mat4 Camera::projection(float aspect) const {
    // `Mat4::perspective` gives depth 0 at its third argument and 1 at its fourth, so exchanging
    // them reverses the range.
    return reversedZ ? Mat4::perspective(fovY, aspect, far, near) : Mat4::perspective(fovY, aspect, near, far);
}

Mat4 Camera::viewMatrix(const Mat4& world) {
    vec3 z = normalize(world.c2.xyz());
    vec3 x = normalize(cross(world.c1.xyz(), z));
    vec3 y = cross(z, x);
    vec3 t = world.c3.xyz();
    // The axes go in as rows, which inverts the rotation. An unrotated camera at (0, 0, 5) gets
    // the translation (0, 0, -5), putting the world origin 5 units ahead along −Z.
    return Mat4(vec4(x.x, y.x, z.x, 0), vec4(x.y, y.y, z.y, 0), vec4(x.z, y.z, z.z, 0),
                vec4(-dot(x, t), -dot(y, t), -dot(z, t), 1));
}

void Camera::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(fovY, "fovY");
    c.encode(near, "near");
    c.encode(far, "far");
    c.encode(reversedZ, "reversedZ");
    c.encode(clearColor, "clearColor");
    c.encode(isActive, "isActive");
    c.encode(postFX, "postFX");
}

Camera Camera::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Camera camera;
    camera.fovY = c.decode<float>("fovY");
    camera.near = c.decode<float>("near");
    camera.far = c.decode<float>("far");
    camera.reversedZ = c.decode<bool>("reversedZ");
    camera.clearColor = c.decode<vec4>("clearColor");
    camera.isActive = c.decode<bool>("isActive");
    camera.postFX = c.decodeIfPresent<std::string>("postFX").value_or("");
    return camera;
}

} // namespace quarn
