#pragma once
// A procedurally built character as data (a ".character" file): the body
// template, its proportions and colours, meshes carried on bones, the clips
// it has, and the optional ragdoll, inverse-kinematics and combat records.
// Nothing here enforces unique names, existing bones or valid references:
// a build with such faults still reads, writes and builds its rig.
#include "EngineAssets/Characters/CharacterSettings.h"
#include "EngineCore/Coding.h"
#include "EngineScene/World/Transform.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct CharacterRig;

enum class CharacterTemplate : uint8_t { humanoid, quadruped, bird, blob };

/// Exactly one of the four names; case matters.
template <>
struct EnumText<CharacterTemplate> : EnumTextFromCases<CharacterTemplate> {
    static constexpr std::array<CharacterTemplate, 4> allCases{CharacterTemplate::humanoid, CharacterTemplate::quadruped,
                                                               CharacterTemplate::bird, CharacterTemplate::blob};
    static std::string_view name(CharacterTemplate value);
};

/// The colour regions of a body.
enum class CharacterRegion : uint8_t { skin, body, legs, accent, eyes };

template <>
struct EnumText<CharacterRegion> : EnumTextFromCases<CharacterRegion> {
    static constexpr std::array<CharacterRegion, 5> allCases{CharacterRegion::skin, CharacterRegion::body,
                                                             CharacterRegion::legs, CharacterRegion::accent,
                                                             CharacterRegion::eyes};
    static std::string_view name(CharacterRegion value);
};

/// The bone a template's hand attachments follow by default.
std::string_view handBone(CharacterTemplate bodyTemplate);
/// The sRGB colour of a region the build leaves unset.
vec3 defaultColor(CharacterTemplate bodyTemplate, CharacterRegion region);

/// Scale factors of the template's standard body, kept as given; the rig
/// builds from `clamped()`.
struct CharacterProportions {
    float height = 1;
    float head = 1;
    float torso = 1;
    float width = 1;
    float arms = 1;
    float legs = 1;
    float neck = 1;
    float tail = 1;

    static constexpr float rangeLower = 0.25f;
    static constexpr float rangeUpper = 3.0f;
    static constexpr std::array<std::string_view, 8> names{"height", "head",  "torso", "width",
                                                           "arms",   "legs",  "neck",  "tail"};

    /// The factor of that exact field name.
    std::optional<float> operator[](std::string_view name) const;
    /// Stores into the named factor; absent, or no such name, changes nothing.
    void set(std::string_view name, std::optional<float> value);
    /// Every factor within the range; a non-finite one becomes 1.
    CharacterProportions clamped() const;

    bool operator==(const CharacterProportions&) const = default;

    /// All eight keys always; a missing one reads as 1.
    void encode(Encoder& encoder) const;
    static CharacterProportions decode(Decoder& decoder);
};

/// Colour overrides per region (sRGB); an unset one is the template's.
struct CharacterColors {
    std::optional<vec3> skin;
    std::optional<vec3> body;
    std::optional<vec3> legs;
    std::optional<vec3> accent;
    std::optional<vec3> eyes;

    std::optional<vec3>& operator[](CharacterRegion region);
    const std::optional<vec3>& operator[](CharacterRegion region) const;

    bool operator==(const CharacterColors&) const = default;

    /// Only the set regions.
    void encode(Encoder& encoder) const;
    static CharacterColors decode(Decoder& decoder);
};

/// A mesh carried on a bone.
struct CharacterAttachment {
    std::string name = "Part";
    std::string bone = "head";
    /// A ".meshbuild" path under "Assets/".
    std::string asset;
    /// Metres in the bone's space.
    vec3 position{0, 0, 0};
    /// Euler degrees about X, Y and Z.
    vec3 rotation{0, 0, 0};
    float scale = 1;
    /// Recolours every part; unset keeps the mesh's colours.
    std::optional<vec3> color;
    /// Per part name, over `color`.
    std::map<std::string, vec3> partColors;
    /// A ".groom" file grown on the mesh's parts.
    std::optional<std::string> groom;

    /// Placed at `position`, turned by the Euler degrees, scaled evenly; a
    /// non-finite lane is taken as 0, a non-finite scale as 1.
    Transform transform() const;
    /// The part's entry, else the source's (when given), else `color`.
    std::optional<vec3> partColor(std::string_view part, std::optional<std::string_view> source) const;
    static FieldHintTable fieldHints();

    bool operator==(const CharacterAttachment&) const = default;

    void encode(Encoder& encoder) const;
    static CharacterAttachment decode(Decoder& decoder);
};

/// A clip taken from an imported model.
struct CharacterExternalClip {
    std::string name;
    /// "asset:<id>#animation/<name>".
    std::string clip;
    /// Clip bone name to rig bone name.
    std::map<std::string, std::string> boneMap;
    /// Unset: the build's loop rule.
    std::optional<bool> loops;

    /// `clip` trimmed, when it names an "animation/" sub-asset.
    std::optional<AssetReference> reference() const;
    /// The name a short-form entry takes: after the first "#animation/", or all of it.
    static std::string nameFromClip(std::string_view clip);

    bool operator==(const CharacterExternalClip&) const = default;

    /// Always an object; a missing "name" is taken from "clip", a missing
    /// "clip" fails.
    void encode(Encoder& encoder) const;
    static CharacterExternalClip decode(Decoder& decoder);
};

struct CharacterBuild {
    CharacterTemplate template_ = CharacterTemplate::humanoid;
    CharacterProportions proportions;
    CharacterColors colors;
    std::vector<CharacterAttachment> attachments;
    /// Stock clips to generate, in order.
    std::vector<std::string> clips{CharacterClips::stockNames.begin(), CharacterClips::stockNames.end()};
    std::vector<CharacterExternalClip> externalClips;
    std::string defaultClip = "idle";
    /// Skin blends into neighbouring bones near joints.
    bool smooth = true;
    /// Slices around each body segment.
    int64_t segments = 12;
    /// A ragdoll only when present and enabled.
    std::optional<CharacterRagdoll> ragdoll;
    std::optional<CharacterIK> ik;
    /// Region name to ".groom" asset.
    std::map<std::string, std::string> grooms;
    /// Absent: no part in combat.
    std::optional<CharacterCombat> combat;

    /// The region's override, else the template's colour.
    vec3 color(CharacterRegion region) const;
    /// Stock names the character has (as stock or external clips), then the
    /// other external clip names, each once.
    std::vector<std::string> clipNames() const;
    /// Stock clips listed and not replaced by an external clip of that name.
    std::vector<std::string> stockClipNames() const;
    bool loops(std::string_view clip) const;
    /// The base name, or "<base> <n>" for the first free n from 2.
    std::string uniqueAttachmentName(std::string_view base) const;
    /// The rig of the template at the clamped proportions.
    CharacterRig rig() const;

    /// Every fault the build holds, as messages in a fixed order: attachments,
    /// stock clips, external clips, grooms, the default clip, ragdoll,
    /// combat, inverse kinematics, proportions. Changes nothing.
    std::vector<std::string> problems() const;

    /// The file's bytes; the encoder's errors pass on.
    std::string fileData() const;

    bool operator==(const CharacterBuild&) const = default;

    /// Stock names then external clip objects in one "clips" array.
    void encode(Encoder& encoder) const;
    /// A wrong-typed known key, an unknown template, a "clips" entry that
    /// is neither a text nor an object, or a clip object without "clip" fails.
    static CharacterBuild decode(Decoder& decoder);
};

} // namespace quarn
