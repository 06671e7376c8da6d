#include "EngineScene/Transform.h"

namespace quarn {

Transform::Transform(const Mat4& m) {
    vec3 c0 = m.c0.xyz(), c1 = m.c1.xyz(), c2 = m.c2.xyz();
    float sx = length(c0), sy = length(c1), sz = length(c2);
    if (dot(c0, cross(c1, c2)) < 0) sx = -sx;
    if (sx == 0 || sy == 0 || sz == 0) {
        rotation = Quat::identity;
    } else {
        Mat4 r(vec4(c0 / sx, 0), vec4(c1 / sy, 0), vec4(c2 / sz, 0), vec4(0, 0, 0, 1));
        rotation = Quat(r).normalized();
    }
    position = m.c3.xyz();
    scale = vec3(sx, sy, sz);
}

} // namespace quarn
