#pragma once
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarn {

/// The rigid placement a probe is measured in: its entity's world position
/// and rotation, never its scale (a probe's boxes are sized by its fields).
struct LightProbeFrame {
    vec3 position{0, 0, 0};
    /// Unit length.
    Quat rotation = Quat::identity;

    LightProbeFrame() = default;
    LightProbeFrame(const vec3& position, const Quat& rotation) : position(position), rotation(rotation) {}
    /// The translation column and the rotation of the normalised first three
    /// columns; the identity rotation when any column is 1e-12 long or less
    /// (or not finite).
    explicit LightProbeFrame(const Mat4& world);

    /// The position and rotation at unit scale.
    Mat4 matrix() const;
    Mat4 inverse() const;
    /// position + rotation · p.
    vec3 toWorld(const vec3& p) const;
    /// conjugate(rotation) · (p − position).
    vec3 toLocal(const vec3& p) const;
    /// Position x, y, z and rotation x, y, z, w, each rounded to four
    /// decimals; the rotation is negated first when its w is below 0, so a
    /// rotation and its negation give the same numbers. Negative zeros come
    /// out as zeros, so the bytes of the numbers agree too.
    std::array<float, 7> keyFields() const;

    bool operator==(const LightProbeFrame&) const = default;
};

/// Cube faces, capture views and the box and grid maths the probes share.
namespace LightProbeMath {

struct Face {
    vec3 forward;
    vec3 up;
};

/// +X, −X, +Y, −Y, +Z, −Z; the right vector of a face is forward × up.
inline constexpr std::array<Face, 6> faces{{{{1, 0, 0}, {0, 1, 0}},
                                            {{-1, 0, 0}, {0, 1, 0}},
                                            {{0, 1, 0}, {0, 0, 1}},
                                            {{0, -1, 0}, {0, 0, -1}},
                                            {{0, 0, 1}, {0, 1, 0}},
                                            {{0, 0, -1}, {0, 1, 0}}}};

/// The face a direction leaves the cube through (ties go to X, then Y, then
/// Z) and its face coordinates, not clamped. A direction without length (or
/// not finite) gives face 0 at its centre (0.5, 0.5).
std::pair<int, vec2> face(const vec3& direction);
/// The unit direction through face coordinates `uv` of `face` (0…5; another
/// index is clamped into that range).
vec3 direction(int face, const vec2& uv);
/// The view from `eye` through a face turned by `rotation`.
Mat4 faceView(int face, const vec3& eye, const Quat& rotation);
/// A quarter-turn square projection; near is raised to 0.0001 when it is not
/// above it, far to the given near + 0.001 when it is not above that.
Mat4 faceProjection(float near, float far);
/// 1 inside the box, smoothly down to 0 over `blend` inside its faces; 0 on
/// the faces, outside them and for a point that is not finite.
float influence(const vec3& local, const vec3& half, float blend);
/// The parallax-corrected lookup direction of a reflection ray leaving the
/// point (clamped onto the box) towards the box's faces, seen from
/// `capture`; the ray itself when it has no length.
vec3 boxProjected(const vec3& local, const vec3& ray, const vec3& half, const vec3& capture);
/// ((toProbe · normal + 1) / 2)² + 0.2: 0.2 behind the surface, 1.2 in front.
float backfaceWeight(const vec3& toProbe, const vec3& normal);
/// `count` unit directions spread over the sphere on a golden-angle spiral;
/// none for a count of 0 or less.
std::vector<vec3> sphereDirections(int64_t count);

} // namespace LightProbeMath

/// The size of a reflection probe's image: six captured faces stored as one
/// lat-long image with a chain of six levels, four half floats a texel.
namespace ReflectionProbeImage {

struct Level {
    int64_t offset, width, height;
    bool operator==(const Level&) const = default;
};

inline constexpr int64_t faceSize = 128;
inline constexpr std::array<Level, 6> levels{
    {{0, 256, 128}, {32768, 128, 64}, {40960, 64, 32}, {43008, 32, 16}, {43520, 16, 8}, {43648, 8, 4}}};
inline constexpr int64_t texelCount = 43680;
inline constexpr int64_t wordCount = 87360;

static_assert(levels[5].offset + levels[5].width * levels[5].height == texelCount);
static_assert(wordCount == 2 * texelCount);

} // namespace ReflectionProbeImage

/// The capture of one irradiance probe and the numbers kept of it.
namespace IrradianceProbeCapture {

inline constexpr int64_t faceSize = 32;
inline constexpr int64_t equirectWidth = 64;
inline constexpr int64_t equirectHeight = 32;
/// Nine coefficients of red, green, blue and a spare.
inline constexpr int64_t wordCount = 36;

} // namespace IrradianceProbeCapture

} // namespace quarn
