#include "EngineCore/Math/Frustum.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <string>

namespace quarn {

Frustum::Frustum(const Mat4& m) {
    vec4 row0 = m.row(0), row1 = m.row(1), row2 = m.row(2), row3 = m.row(3);
    p0 = row3 + row0;
    p1 = row3 - row0;
    p2 = row3 + row1;
    p3 = row3 - row1;
    p4 = row2;
    p5 = row3 - row2;
}

void Frustum::setPlanes(std::span<const vec4> planes) {
    if (planes.size() != 6)
        engineFatal("A frustum takes exactly 6 planes, not " + std::to_string(planes.size()));
    p0 = planes[0];
    p1 = planes[1];
    p2 = planes[2];
    p3 = planes[3];
    p4 = planes[4];
    p5 = planes[5];
}

} // namespace quarn
