#pragma once
// One node of a mesh build: a named shape with a parent, a placement, its
// surface and the settings of the shape families that need them.
#include "EngineAssets/MeshBuilds/MeshBuildModifiers.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Transform.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// What a part is, written as its case name.
enum class MeshBuildShape : uint8_t {
    group,
    box,
    sphere,
    hemisphere,
    cylinder,
    cone,
    capsule,
    torus,
    tube,
    plane,
    wedge,
    pyramid,
    lathe,
    extrude,
    sculpt,
    sweep,
    loft,
    foliage,
};

template <>
struct EnumText<MeshBuildShape> : EnumTextFromCases<MeshBuildShape> {
    static constexpr std::array<MeshBuildShape, 18> allCases = {
        MeshBuildShape::group,   MeshBuildShape::box,     MeshBuildShape::sphere,   MeshBuildShape::hemisphere,
        MeshBuildShape::cylinder, MeshBuildShape::cone,   MeshBuildShape::capsule,  MeshBuildShape::torus,
        MeshBuildShape::tube,    MeshBuildShape::plane,   MeshBuildShape::wedge,    MeshBuildShape::pyramid,
        MeshBuildShape::lathe,   MeshBuildShape::extrude, MeshBuildShape::sculpt,   MeshBuildShape::sweep,
        MeshBuildShape::loft,    MeshBuildShape::foliage};
    static std::string_view name(MeshBuildShape value);
};

/// The part transform value an animation track moves.
enum class MeshBuildProperty : uint8_t { position, rotation, scale };

template <>
struct EnumText<MeshBuildProperty> : EnumTextFromCases<MeshBuildProperty> {
    static constexpr std::array<MeshBuildProperty, 3> allCases = {MeshBuildProperty::position,
                                                                  MeshBuildProperty::rotation, MeshBuildProperty::scale};
    static std::string_view name(MeshBuildProperty value);
};

namespace MeshBuildColor {
/// Each sRGB component clamped to 0...1 and made linear; NaN stays NaN.
vec3 linear(const vec3& srgb);
} // namespace MeshBuildColor

struct MeshBuildSculptChild;
struct MeshBuildFoliageTarget;

/// A part of a mesh build. An aggregate: designated initialisers give any
/// subset of the fields, the rest keep the defaults below. The working
/// fields at the end of each group belong to the mesh-building stages and
/// never reach a file; they do take part in equality.
///
/// The two lists of gathered records name types completed after this one:
/// clang would complete them at an initialiser, and g++ asks for one to
/// keep designated initialisers quiet, hence the two spellings.
struct MeshBuildPart {
    std::string name = "Part";
    MeshBuildShape shape = MeshBuildShape::box;
    /// Empty: a top-level part.
    std::string parent{};
    /// Meters, in the parent's space.
    vec3 position{0, 0, 0};
    /// Euler degrees.
    vec3 rotation{0, 0, 0};
    /// The box the shape fills; point-given shapes are scaled by it.
    vec3 size{1, 1, 1};
    int64_t segments = 24;
    float thickness = 0.1f;
    /// sRGB.
    vec3 color{0.8f, 0.8f, 0.8f};
    float opacity = 1;
    std::string texture{};
    vec2 textureScale{1, 1};
    bool worldUV = false;
    float metallic = 0;
    float roughness = 0.5f;
    /// sRGB; black is none.
    vec3 glow{0, 0, 0};
    float glowStrength = 1;
    std::string material{};
    std::optional<float> bevel{};
    std::optional<std::vector<vec2>> profile{};
    std::optional<MeshBuildMirror> mirror{};
    /// "repeat" in the file.
    std::optional<MeshBuildRepeat> repetition{};
    std::optional<std::vector<vec3>> path{};
    std::optional<float> radius{};
    std::optional<std::vector<float>> radii{};
    std::optional<bool> closed{};
    std::optional<bool> straight{};
    std::optional<std::vector<MeshBuildSection>> sections{};
    std::optional<MeshBuildAxis> axis{};
    std::optional<std::vector<MeshBuildDeform>> deform{};
    std::optional<int64_t> subdivide{};
    std::optional<std::string> look{};
    std::optional<float> lookScale{};
    std::optional<float> wear{};
    std::optional<MeshBuildAxis> grain{};
    /// Working: a per-axis reflection factor.
    vec3 reflection{1, 1, 1};
    std::optional<MeshBuildBlend> blend{};
    std::optional<float> smooth{};
    std::optional<int64_t> resolution{};
    std::optional<MeshBuildNoise> noise{};
    /// Working: the gathered subtree of a sculpt part.
#if defined(__clang__)
    std::vector<MeshBuildSculptChild> sculptChildren;
#else
    std::vector<MeshBuildSculptChild> sculptChildren{};
#endif
    std::optional<float> cardSize{};
    std::optional<int64_t> count{};
    std::optional<float> density{};
    std::optional<int64_t> seed{};
    std::optional<std::vector<std::string>> on{};
    std::optional<vec2> along{};
    std::optional<bool> open{};
    std::optional<float> ribbon{};
    std::optional<std::string> physicsMaterial{};
    /// Working: the resolved surfaces of a foliage part's `on` list.
#if defined(__clang__)
    std::vector<MeshBuildFoliageTarget> foliageTargets;
#else
    std::vector<MeshBuildFoliageTarget> foliageTargets{};
#endif
    /// Working: what resolving them found.
    std::vector<std::string> foliageContextWarnings{};
    /// Working: the ring step of curves.
    float curveRingStep = 1;
    std::optional<std::string> groom{};

    /// Position, the rotation's quaternion, unit scale; the size stays out.
    Transform transform() const;

    /// Editor hints by JSON key.
    static FieldHintTable fieldHints();

    bool operator==(const MeshBuildPart&) const = default;

    /// The first eighteen keys always, the optional ones only when set.
    void encode(Encoder& encoder) const;
    /// A strict key of the wrong kind fails; a lenient one is left unset.
    static MeshBuildPart decode(Decoder& decoder);
};

} // namespace quarn

#include "EngineAssets/MeshBuilds/MeshBuildGathered.h"
