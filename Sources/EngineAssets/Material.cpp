/*
 * Folds UV scale, then rotation in radians, then offset into two rows for (u, v, 1).
 */
#include "EngineAssets/Material.h"

#include <cmath>

namespace quarn {

std::array<vec4, 2> Material::uvTransformRows() const {
    float c = std::cos(uvRotation), s = std::sin(uvRotation);
    return {vec4{c * uvScale.x, -s * uvScale.y, uvOffset.x, 0}, vec4{s * uvScale.x, c * uvScale.y, uvOffset.y, 0}};
}

} // namespace quarn
