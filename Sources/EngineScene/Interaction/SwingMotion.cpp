/*
 * Steps a swing through time: `advance` moves the stored progress linearly and builds a new
 * rotation from the fixed rest pose on each call, so rounding errors do not pile up in the result.
 * Progress and rest carry over between calls, so the same object has to be kept. Encoding saves
 * both, and a reloaded swing goes on from where it stood.
 */
#include "EngineScene/Interaction/SwingMotion.h"

#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/Files/NonFiniteRefusals.h"

#include <cmath>

namespace quarn {

namespace {

bool isFiniteRotation(const Quat& q) {
    return std::isfinite(q.x()) && std::isfinite(q.y()) && std::isfinite(q.z()) && std::isfinite(q.w());
}

} // namespace

Quat SwingMotion::advance(float target, float dt, const Quat& current) {
    // Later calls do not read `current`, which by then may already hold a turned rotation;
    // capturing it again would add the swing on top of itself.
    if (!rest) rest = isFiniteRotation(current) ? current : Quat::identity;
    const float perSecond = speed > 0.01f ? speed : 0.01f;
    float step = dt * perSecond;
    if (std::isnan(step) || step == -INFINITY) step = 0;
    if (!std::isfinite(progress)) progress = 0;
    if (!std::isnan(target)) {
        if (progress < target) {
            float moved = progress + step;
            // An infinite step fails this comparison and lands exactly on the target.
            progress = moved < target ? moved : target;
        } else {
            float moved = progress - step;
            progress = moved > target ? moved : target;
        }
    }
    const float axisLength = length(axis);
    const vec3 direction = axisLength > 0.000001f ? axis / axisLength : vec3(0, 1, 0);
    // Progress 0.25 eases to 0.0625 * 2.5 = 0.15625, so an angle of 90 turns about 14 degrees.
    const float eased = progress * progress * (3 - 2 * progress);
    const Quat turned = *rest * Quat(eased * angle * pi / 180, direction);
    if (isFiniteRotation(turned)) return turned;
    return isFiniteRotation(*rest) ? *rest : Quat::identity;
}

void SwingMotion::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(angle, "angle");
    c.encode(axis, "axis");
    c.encode(speed, "speed");
    c.encode(progress, "progress");
    c.encodeIfPresent(rest, "rest");
}

SwingMotion SwingMotion::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    SwingMotion m;
    m.angle = decodeFiniteIfPresent<float>(decoder, c, "angle").value_or(90);
    m.axis = decodeFiniteIfPresent<vec3>(decoder, c, "axis").value_or(vec3(0, 1, 0));
    m.speed = decodeFiniteIfPresent<float>(decoder, c, "speed").value_or(2);
    m.progress = decodeFiniteIfPresent<float>(decoder, c, "progress").value_or(0);
    m.rest = decodeFiniteIfPresent<Quat>(decoder, c, "rest");
    return m;
}

} // namespace quarn
