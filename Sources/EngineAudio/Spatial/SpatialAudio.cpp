/*
 * Works out how loud, how high and how muffled a source sounds in each ear. `compute` joins the
 * parts: distance and cone give the level, the direction measured against the listener's right
 * gives the pan, and the pan splits the level between the ears and dulls the one turned away. The
 * functions keep no state, so they can be called in any order. Many comparisons are written so
 * that NaN falls to a lower bound or a neutral result, and `compute` checks its output once more
 * at the end.
 */
#include "EngineAudio/Spatial/SpatialAudio.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quarn {

namespace {

// π rounded toward zero as a 32-bit float, so results match everywhere.
constexpr float spatialPi = std::bit_cast<float>(0x40490FDAu);
constexpr float spatialZero = 1e-5f;
constexpr float spatialMinDistance = 1e-4f;
constexpr float spatialFarCutoffFloor = 20;
constexpr float spatialShadowBase = 0.1f;

/// Clamps with NaN going to the lower bound.
float spatialClamp(float x, float lo, float hi) { return !(x > lo) ? lo : x < hi ? x : hi; }
float spatialAtLeast(float x, float lo) { return !(x > lo) ? lo : x; }

// Maps pan -1, 0 and 1 to 0, π/4 and π/2. As `spatialPi` lies just below π, the largest angle
// stays below π/2 and its cosine does not turn negative.
float spatialTheta(float pan) { return pan <= -1 ? 0 : (std::min(pan, 1.0f) + 1) * spatialPi / 4; }

} // namespace

namespace SpatialAudio {

// With distances 1 to 50 and factor 1, a source at 10 gets 1 / (1 + 9) = 0.1 by inverse, 1 - 9/49
// = 0.82 by linear and 0.1 by exponential.
float attenuation(float distance, float minDistance, float maxDistance, AudioRolloff rolloff, float factor) {
    const float m0 = spatialAtLeast(minDistance, spatialMinDistance);
    // A maximum below the minimum is raised to it, which pins the distance to `m0` and gives gain
    // 1 everywhere.
    const float m1 = maxDistance > m0 ? maxDistance : m0;
    const float k = spatialAtLeast(factor, 0);
    const float dc = spatialClamp(distance, m0, m1);
    switch (rolloff) {
    case AudioRolloff::inverse:
        return m0 / (m0 + k * (dc - m0));
    case AudioRolloff::linear:
        // The test avoids 0/0 when both distances are equal, and the `max` keeps a factor above 1
        // from giving a negative gain.
        return m0 < m1 ? std::max(0.0f, 1 - k * (dc - m0) / (m1 - m0)) : 1.0f;
    case AudioRolloff::exponential:
        return std::pow(dc / m0, -k);
    }
    return 1;
}

float coneGain(float angle, float inner, float outer, float outerGain) {
    // `acos(-1)` can round to just above `spatialPi`, so without this return a source facing
    // directly away could get `outerGain` despite a full cone.
    if (inner >= 360 && outer >= 360) return 1;
    // Degrees times π/360 turns a full angle into half of it in radians. Cones of 90 and 180 blend
    // between 45° and 90° off axis, so 67.5° with `outerGain` 0 gives 0.5.
    const float hi = inner * spatialPi / 360;
    const float ho = std::max(inner, outer) * spatialPi / 360;
    if (angle <= hi) return 1;
    if (angle >= ho) return outerGain;
    return 1 + (outerGain - 1) * (angle - hi) / (ho - hi);
}

std::pair<float, float> equalPowerGains(float pan) {
    const float t = spatialTheta(spatialClamp(pan, -1, 1));
    return {std::cos(t), std::sin(t)};
}

float doppler(vec3 listenerPosition, vec3 listenerVelocity, vec3 sourcePosition, vec3 sourceVelocity,
              float speedOfSound, float factor) {
    // Points from source to listener, so a positive source speed means approaching and raises the
    // pitch: 34.3 m/s at 343 gives 343 / 308.7 = 1.11.
    const vec3 w = listenerPosition - sourcePosition;
    const float e = length(w);
    if (!(e > spatialZero && factor > 0 && speedOfSound > 0)) return 1;
    const vec3 n = w / e;
    // Holds speed times factor to 99% of the speed of sound, so the divisor below stays above
    // zero.
    const float limit = speedOfSound / factor * 0.99f;
    const float vl = std::min(dot(listenerVelocity, n), limit);
    const float vs = std::min(dot(sourceVelocity, n), limit);
    const float p = (speedOfSound - factor * vl) / (speedOfSound - factor * vs);
    return spatialClamp(p, dopplerRange.first, dopplerRange.second);
}

SpatialResult compute(const AudioListenerState& listener, vec3 listenerVelocity, vec3 position, vec3 velocity,
                      std::optional<vec3> direction, const SpatialSettings& s, float volume) {
    const vec3 t = position - listener.position;
    const float d = length(t);
    const vec3 h = d > spatialZero ? t / d : vec3(0, 0, -1);

    float g = attenuation(d, s.minDistance, s.maxDistance, s.rolloff, s.rolloffFactor);
    if (direction && length(*direction) > spatialZero && d > spatialZero) {
        // Rounding can push the dot product slightly past 1, where `acos` would give NaN.
        const float a = std::acos(spatialClamp(dot(-h, normalize(*direction)), -1, 1));
        g *= coneGain(a, s.coneInnerAngle, s.coneOuterAngle, s.coneOuterGain);
    }

    const vec3 f = normalize(listener.forward);
    const vec3 right = normalize(cross(f, listener.up));
    float pan = dot(h, right);
    const float q = d / (s.minDistance > spatialMinDistance ? s.minDistance : spatialMinDistance);
    // Inside the minimum distance a source drifts to the middle as it comes close.
    if (!(q > 1)) pan *= q;
    const float th = spatialTheta(pan);

    float c = openCutoff;
    if (s.distanceLowPass && s.minDistance < s.maxDistance) {
        const float u = spatialClamp((d - s.minDistance) / (s.maxDistance - s.minDistance), 0, 1);
        // Blends by ratio instead of by difference: halfway to a far cutoff of 2500 the result is
        // 24000 x √(2500/24000), about 7746 Hz.
        c = openCutoff * std::pow(spatialAtLeast(s.farCutoff, spatialFarCutoffFloor) / openCutoff, u);
    }

    const float p =
        doppler(listener.position, listenerVelocity, position, velocity, listener.speedOfSound, s.dopplerFactor);

    const float shadow = spatialClamp(listener.headShadow, 0, 1);
    // A source fully to one side with shadow 1 gives 24000 x 0.1 = 2400 Hz. The `min` lets the
    // shadow close the distance filter further but never open it.
    const float n = std::min(openCutoff * std::pow(spatialShadowBase, std::fabs(pan) * shadow), c);

    SpatialResult r;
    r.distance = d;
    r.gain = g;
    r.pan = pan;
    const float total = g * volume * listener.volume;
    r.gainL = total * std::cos(th);
    r.gainR = total * std::sin(th);
    r.pitch = p;
    r.cutoffL = pan > 0 ? n : c;
    r.cutoffR = pan < 0 ? n : c;

    // Whatever a file or a transform held, only numbers leave here.
    if (!std::isfinite(r.gainL) || !std::isfinite(r.gainR)) r.gainL = r.gainR = 0;
    if (!std::isfinite(r.pitch)) r.pitch = 1;
    if (!std::isfinite(r.cutoffL)) r.cutoffL = openCutoff;
    if (!std::isfinite(r.cutoffR)) r.cutoffR = openCutoff;
    return r;
}

} // namespace SpatialAudio

} // namespace quarn
