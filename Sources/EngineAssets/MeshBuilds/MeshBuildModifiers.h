#pragma once
// The modifiers of a mesh-build part: mirrored and repeated copies, loft
// sections, deformer steps, sculpt blending and sculpt noise. Values only;
// the geometry stages interpret them.
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

/// One of the three axes, written as its letter.
enum class MeshBuildAxis : uint8_t { x, y, z };

template <>
struct EnumText<MeshBuildAxis> : EnumTextFromCases<MeshBuildAxis> {
    static constexpr std::array<MeshBuildAxis, 3> allCases = {MeshBuildAxis::x, MeshBuildAxis::y, MeshBuildAxis::z};
    static std::string_view name(MeshBuildAxis value);
};

/// 0, 1 or 2.
int axisIndex(MeshBuildAxis axis);
/// The unit vector along the axis.
vec3 axisUnit(MeshBuildAxis axis);
/// The coordinates spanning a cross-section of a shape along the axis.
struct MeshBuildSectionAxes {
    int u = 0;
    int v = 0;
    bool operator==(const MeshBuildSectionAxes&) const = default;
};
/// x: (z, y); y: (x, z); z: (x, y).
MeshBuildSectionAxes sectionAxes(MeshBuildAxis axis);

/// Mirrored copies: each subset of the axes is one copy. The axes are kept
/// in x, y, z order, each at most once.
class MeshBuildMirror {
public:
    MeshBuildMirror() = default;
    explicit MeshBuildMirror(const std::vector<MeshBuildAxis>& axes);
    MeshBuildMirror(std::initializer_list<MeshBuildAxis> axes);

    const std::vector<MeshBuildAxis>& axes() const { return axes_; }

    bool operator==(const MeshBuildMirror&) const = default;

    /// One axis as its letter, any other count as an array.
    void encode(Encoder& encoder) const;
    /// A letter or an array of letters; the array's error when neither reads.
    static MeshBuildMirror decode(Decoder& decoder);

private:
    std::vector<MeshBuildAxis> axes_{};
};

/// Copies of a part in a row or around an axis; copy 0 is the part itself.
struct MeshBuildRepeat {
    /// The most copies a repeat makes.
    static constexpr int64_t maxCount = 256;

    /// Copies turned about an axis.
    struct Radial {
        MeshBuildAxis axis = MeshBuildAxis::y;
        std::optional<float> radius{};
        /// Degrees.
        float angle = 360;

        bool operator==(const Radial&) const = default;
        void encode(Encoder& encoder) const;
        static Radial decode(Decoder& decoder);
    };

    /// Stored as written; the expansion clamps it.
    int64_t count = 2;
    vec3 offset{0, 0, 0};
    std::optional<Radial> radial{};

    /// Degrees copy `index` of `count` is turned: 0 without a radial or below
    /// two copies; a full turn (|angle| ≥ 359.999) spreads the copies evenly,
    /// a part turn runs from 0 to the angle, both ends included.
    float angle(int64_t index, int64_t count) const;

    bool operator==(const MeshBuildRepeat&) const = default;
    void encode(Encoder& encoder) const;
    static MeshBuildRepeat decode(Decoder& decoder);
};

/// Where a loft section sits: a coordinate along the loft's axis, or a
/// centre point in the part's space.
struct MeshBuildSectionPosition {
    struct Along {
        float value = 0;
        bool operator==(const Along&) const = default;
    };
    struct Point {
        vec3 value{0, 0, 0};
        bool operator==(const Point&) const = default;
    };

    std::variant<Along, Point> value = Along{};

    static MeshBuildSectionPosition along(float t) { return {Along{t}}; }
    static MeshBuildSectionPosition point(vec3 p) { return {Point{p}}; }

    struct Split {
        float along = 0;
        vec2 offset{0, 0};
        bool operator==(const Split&) const = default;
    };
    /// The coordinate along the axis and the two across it.
    Split split(MeshBuildAxis axis) const;

    bool operator==(const MeshBuildSectionPosition&) const = default;

    /// `along` as a number, `point` as [x, y, z].
    void encode(Encoder& encoder) const;
    /// Never fails: a number, or an array of numbers (three or more a point,
    /// two a point with z 0, one a coordinate); anything else is along(0).
    static MeshBuildSectionPosition decode(Decoder& decoder);
};

/// One cross-section of a loft.
struct MeshBuildSection {
    /// The size a section without its own uses.
    static constexpr vec2 defaultSize{0.5f, 0.5f};

    MeshBuildSectionPosition at;
    /// Extent along the axis's u and v coordinates.
    std::optional<vec2> size{};
    /// 0 diamond, 1 ellipse, 2 squircle, 3 rounded box, 4 box.
    std::optional<float> roundness{};
    /// Outline points in the section's plane, replacing the shape.
    std::optional<std::vector<vec2>> profile{};

    MeshBuildSection() = default;
    explicit MeshBuildSection(float at, std::optional<vec2> size = std::nullopt,
                              std::optional<float> roundness = std::nullopt,
                              std::optional<std::vector<vec2>> profile = std::nullopt);
    explicit MeshBuildSection(MeshBuildSectionPosition at, std::optional<vec2> size = std::nullopt,
                              std::optional<float> roundness = std::nullopt,
                              std::optional<std::vector<vec2>> profile = std::nullopt);
    /// A section centred on the point.
    static MeshBuildSection centered(vec3 center, std::optional<vec2> size = std::nullopt,
                                     std::optional<float> roundness = std::nullopt,
                                     std::optional<std::vector<vec2>> profile = std::nullopt);

    bool operator==(const MeshBuildSection&) const = default;
    void encode(Encoder& encoder) const;
    /// An object; each key that does not read counts as absent.
    static MeshBuildSection decode(Decoder& decoder);
};

/// One step of a part's deformer chain; a step normally sets one field.
struct MeshBuildDeform {
    /// The top leans toward the positive axis by the degrees.
    struct Bend {
        MeshBuildAxis axis = MeshBuildAxis::x;
        float degrees = 30;

        bool operator==(const Bend&) const = default;
        void encode(Encoder& encoder) const;
        /// A bare number is the degrees about x; an object falls back per key.
        static Bend decode(Decoder& decoder);
    };
    /// Bumps for rocks, bark and dents.
    struct Noise {
        /// Meters.
        float amount = 0.02f;
        float scale = 0.2f;
        int64_t seed = 0;

        bool operator==(const Noise&) const = default;
        void encode(Encoder& encoder) const;
        /// A bare number is the amount; an object falls back per key, its
        /// seed an integer, else a number rounded half away from zero, else 0.
        static Noise decode(Decoder& decoder);
    };

    /// Scale of the top against the bottom, [x, z].
    std::optional<vec2> taper{};
    std::optional<Bend> bend{};
    /// Degrees about y from bottom to top.
    std::optional<float> twist{};
    std::optional<Noise> noise{};

    static MeshBuildDeform makeTaper(float x, float z);
    static MeshBuildDeform makeBend(MeshBuildAxis axis, float degrees);
    static MeshBuildDeform makeTwist(float degrees);
    static MeshBuildDeform makeNoise(float amount, float scale, int64_t seed);

    /// "taper 0.6 × 0.6, bend x 25°", or "nothing".
    std::string summary() const;

    bool operator==(const MeshBuildDeform&) const = default;
    void encode(Encoder& encoder) const;
    /// An object; a field that does not read is left empty.
    static MeshBuildDeform decode(Decoder& decoder);
};

/// How a part inside a sculpt combines with what comes before it.
enum class MeshBuildBlend : uint8_t { add, subtract, intersect };

template <>
struct EnumText<MeshBuildBlend> : EnumTextFromCases<MeshBuildBlend> {
    static constexpr std::array<MeshBuildBlend, 3> allCases = {MeshBuildBlend::add, MeshBuildBlend::subtract,
                                                               MeshBuildBlend::intersect};
    static std::string_view name(MeshBuildBlend value);
};

/// The roughening of a sculpted surface; read strictly, always an object.
struct MeshBuildNoise {
    float amount = 0.02f;
    float scale = 0.2f;
    int64_t seed = 0;

    bool operator==(const MeshBuildNoise&) const = default;
    void encode(Encoder& encoder) const;
    static MeshBuildNoise decode(Decoder& decoder);
};

} // namespace quarn
