/*
 * Turns stored wind and plant values into bounded ones and computes from them how far a vertex
 * sways. The small helpers at the top hold the fallbacks for bad input, and both the packed
 * vectors and WindSway::offset go through them, so the two agree. Encoding bypasses them and keeps
 * the raw values.
 */
#include "EngineAssets/Components/Wind.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// 0 unless finite and above 0, then at most `limit`.
float limited(float value, float limit) {
    // Infinity gives 0 here, not the limit.
    if (!(std::isfinite(value) && value > 0)) return 0;
    return value < limit ? value : limit;
}

vec3 effectiveOrigin(const MaterialWind& m) { return isFinite(m.origin) ? m.origin : vec3(0); }

vec3 effectiveAxis(const MaterialWind& m) {
    float l = length(m.up);
    return std::isfinite(l) && l > 0.000001f ? m.up / l : vec3(0, 1, 0);
}

float bendPerHeight(const MaterialWind& m) {
    // A bend of 8 on a height of 2 is first limited to 4, then gives 2.
    return std::isfinite(m.height) && m.height > 0.01f ? limited(m.bend, 4) / m.height : 0;
}

} // namespace

FieldHintTable Wind::fieldHints() {
    using componentCoding::ranged;
    return {
        {"direction", componentCoding::tooltip("Where the wind blows toward (world space; only X and Z count)")},
        {"strength", ranged(0, 3, 0.05, "0 calm, 0.5 a breeze, 1 windy, 2+ a storm")},
        {"gustiness", ranged(0, 1, 0.05, "How much gusts come and go (0: steady)")},
    };
}

vec2 Wind::horizontalDirection() const {
    float l = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    if (!(std::isfinite(l) && l > 0.000001f)) return {1, 0};
    return {direction.x / l, direction.z / l};
}

float Wind::effectiveStrength() const { return limited(strength, 10); }
float Wind::effectiveGustiness() const { return limited(gustiness, 1); }

void Wind::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    // Raw values are written, so a strength of 20 is saved as 20 although it acts as 10.
    c.encode(direction, "direction");
    c.encode(strength, "strength");
    c.encode(gustiness, "gustiness");
}

Wind Wind::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Wind w;
    componentCoding::readDefaulted(c, "direction", w.direction);
    componentCoding::readDefaulted(c, "strength", w.strength);
    componentCoding::readDefaulted(c, "gustiness", w.gustiness);
    return w;
}

vec4 MaterialWind::plantVector() const { return vec4(effectiveOrigin(*this), limited(flutter, 4)); }
vec4 MaterialWind::axisVector() const { return vec4(effectiveAxis(*this), bendPerHeight(*this)); }

void MaterialWind::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(flutter, "flutter");
    c.encode(bend, "bend");
    c.encode(height, "height");
    c.encode(origin, "origin");
    c.encode(up, "up");
}

MaterialWind MaterialWind::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MaterialWind m;
    componentCoding::readDefaulted(c, "flutter", m.flutter);
    componentCoding::readDefaulted(c, "bend", m.bend);
    componentCoding::readDefaulted(c, "height", m.height);
    componentCoding::readDefaulted(c, "origin", m.origin);
    componentCoding::readDefaulted(c, "up", m.up);
    return m;
}

vec3 WindSway::offset(const vec3& p, const MaterialWind& material, const Wind& wind, const Mat4& model, float t) {
    const float S = wind.effectiveStrength(), G = wind.effectiveGustiness(), F = limited(material.flutter, 4);
    const vec3 a = effectiveAxis(material), o = effectiveOrigin(material);
    const float k = bendPerHeight(material);
    const vec2 d = wind.horizontalDirection();

    // The root's world position feeds the phase, so all vertices of one plant share a rhythm while
    // plants standing apart differ.
    const vec3 r = (model * vec4(o, 1)).xyz();
    const vec3 blow(d.x, 0, d.y);
    // Dotting with the model's columns applies its transpose, which takes the world wind direction
    // into model space. Normalising removes uniform scale; a direction that vanishes gives no
    // sideways bend instead of a division by zero.
    vec3 w(dot(model.c0.xyz(), blow), dot(model.c1.xyz(), blow), dot(model.c2.xyz(), blow));
    w = dot(w, w) > 1e-12f ? w / length(w) : vec3(0);

    const float phase = 1.7f * (0.83f * r.x - 0.57f * r.z) + 0.35f * (r.x * d.x + r.z * d.y);
    // The product of sines maps to 0 … 1, then to -0.6 … 1, so gust stays within 1 - 0.6 G and 1 +
    // G: 0.7 to 1.5 for a gustiness of 0.5.
    const float gust =
        1 + G * ((0.5f * std::sin(0.61f * t + phase) * std::sin(0.23f * t + 0.7f * phase) + 0.5f) * 1.6f - 0.6f);
    const float B = S * gust * (0.75f + 0.25f * std::sin(1.7f * t + 1.3f * phase));
    // Clamping at the root makes both the bend and the flutter amplitude 0 there and below.
    const float h = dot(a, p - o), hc = h > 0 ? h : 0;
    const float b = 0.06f * B * k * hc * hc;
    // Lowers the vertex by about what a stem of fixed length loses when it leans: at height 2 a
    // bend of 0.4 sinks it 0.04. The floor of 0.001 avoids dividing by zero at the root.
    const float sink = 0.5f * b * b / std::max(hc, 0.001f);
    const float s = 3.1f * p.x + 2.3f * p.y + 2.7f * p.z;
    const float f = std::sin(s + 7.3f * t + phase) + 0.5f * std::sin(1.7f * s + 11.1f * t + 2.1f * phase);
    // Flutter fades in over the first third of a unit above the root, so the base does not tear
    // loose. Only part of it follows the gusts.
    const float A = 0.02f * std::clamp(3 * hc, 0.0f, 1.0f) * (0.4f * gust + 0.6f) * S * F * f;
    const vec3 flutterDirection(std::sin(1.3f * s + 1), std::cos(0.9f * s), std::sin(1.7f * s + 2));
    return b * w - sink * a + A * flutterDirection;
}

float WindSway::maxBend(float height, float plantHeight, const Wind& wind) {
    // Written negated so that a NaN plant height also gives 0.
    if (!(plantHeight > 0.01f)) return 0;
    return 0.06f * wind.effectiveStrength() * (1 + wind.effectiveGustiness()) * height * height / plantHeight;
}

} // namespace quarn
