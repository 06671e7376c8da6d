/*
 * Decides which punctual lights receive a shadow slot, then supplies the matrices and depth
 * constants their tiles are drawn and read with. The slots come from one scoring pass over the
 * light list. The functions below keep no state: they share the widened tile view of borderScale()
 * and the near plane of near(), so drawing and lookup stay in step as long as both use the same
 * tile size and range.
 */
#include "EngineRendering/Shadows/LocalLightShadows.h"

#include <algorithm>
#include <cmath>

namespace quarn {

void ShadowedLights::select(std::vector<PunctualLight>& lights, const vec3& eye, const std::optional<Frustum>& view,
                            int64_t maxSpots, int64_t maxPoints) {
    struct Candidate {
        size_t index;
        float score;
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < lights.size(); ++i) {
        PunctualLight& light = lights[i];
        // Reset before the tests below, so a light that is skipped cannot keep a slot from an
        // earlier call.
        light.shadowSlot = -1;
        if (!light.castsShadows) continue;
        PunctualLight::Sphere sphere = light.boundingSphere();
        float r = sphere.radius;
        if (view && !view->intersects(sphere.center, vec3{r, r, r})) continue;
        // Distance to the sphere's surface, floored at 1% of the radius so an eye inside gives a
        // finite score. Radius 10 seen from 30 away scores 10 / 20 = 0.5; from inside it scores
        // 100.
        float d = std::max(length(sphere.center - eye) - r, 0.01f * r);
        float score = d <= 0.0001f ? r / 0.0001f : r / d;
        if (std::isnan(score)) score = -INFINITY; // last, so the order stays strict
        candidates.push_back({i, score});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    int64_t spots = 0;
    int64_t points = 0;
    for (const Candidate& candidate : candidates) {
        PunctualLight& light = lights[candidate.index];
        int64_t& counter = light.isSpot() ? spots : points;
        // Each kind is numbered from 0 without gaps, in score order.
        if (counter < (light.isSpot() ? maxSpots : maxPoints)) light.shadowSlot = counter++;
    }
}

namespace LocalLightShadows {

float borderScale(int64_t size) { return float(size) / float(std::max<int64_t>(size - 8, 1)); }

float near(float range) { return std::max(0.01f * range, 0.02f); }

Depth pointDepth(float range) {
    float n = near(range);
    float f = std::max(range, 1.001f * n);
    return {f / (f - n), -f * n / (f - n)};
}

float pointTexelPerDistance(int64_t size) { return borderScale(size) * 2 / float(size); }

Spot spot(const PunctualLight& light, int64_t size) {
    float c = light.cosOuter;
    // atan2 also handles a cosine of zero or below, where the half angle is 90 degrees or more;
    // the clamp then keeps the tangent finite.
    float half = std::min(std::atan2(std::sqrt(std::max(1 - c * c, 0.0f)), c), maxSpotAngle);
    float t = borderScale(size) * std::tan(half);
    // A nearly vertical direction would be parallel to the usual up vector and leave the view
    // without a sideways axis.
    vec3 up = std::fabs(light.direction.y) > 0.99f ? vec3{0, 0, 1} : vec3{0, 1, 0};
    Mat4 view = Mat4::lookAt(light.position, light.position + light.direction, up);
    Mat4 projection = Mat4::perspective(2 * std::atan(t), 1, near(light.range), light.range);
    return {projection * view, 2 * t / float(size)};
}

Mat4 pointFace(const PunctualLight& light, int64_t face, int64_t size) {
    const Face& f = faces[size_t(std::clamp<int64_t>(face, 0, 5))];
    Depth depth = pointDepth(light.range);
    float s = borderScale(size);
    vec3 right = cross(f.forward, f.up);
    const vec3& p = light.position;
    vec4 r0{right.x / s, right.y / s, right.z / s, -dot(right, p) / s};
    vec4 r1{f.up.x / s, f.up.y / s, f.up.z / s, -dot(f.up, p) / s};
    // With w being the distance d along the face axis, z / w comes out as a + b / d, the form
    // pointDepth() describes.
    vec4 r2{depth.a * f.forward.x, depth.a * f.forward.y, depth.a * f.forward.z,
            depth.b - depth.a * dot(f.forward, p)};
    vec4 r3{f.forward.x, f.forward.y, f.forward.z, -dot(f.forward, p)};
    // Rows written out; the matrix stores columns.
    return {{r0.x, r1.x, r2.x, r3.x}, {r0.y, r1.y, r2.y, r3.y}, {r0.z, r1.z, r2.z, r3.z}, {r0.w, r1.w, r2.w, r3.w}};
}

} // namespace LocalLightShadows

} // namespace quarn
