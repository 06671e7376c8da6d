#include "EngineAssets/PostProcessing/PostProcessMath.h"

#include <algorithm>
#include <cmath>

namespace quarn::PostProcessMath {

namespace {
float clamped(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }
double encode(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; }
double decode(double s) { return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); }
} // namespace

std::array<float, 4> snappedToSRGB8(std::array<float, 4> linear) {
    std::array<float, 4> out{};
    for (int i = 0; i < 3; ++i) {
        double step = std::round(encode(clamped(linear[i])) * 255.0);
        out[i] = static_cast<float>(decode(step / 255.0));
    }
    out[3] = static_cast<float>(std::round(clamped(linear[3]) * 255.0) / 255.0);
    return out;
}

} // namespace quarn::PostProcessMath
