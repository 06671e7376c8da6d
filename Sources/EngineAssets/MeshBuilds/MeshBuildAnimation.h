#pragma once
// Part animations of a mesh build: keyed tracks and ready-made motions,
// offsets from each part's placed transform.
#include "EngineAssets/Animation/AnimationCurve.h"
#include "EngineAssets/Animation/AnimationTrack.h"
#include "EngineAssets/MeshBuilds/MeshBuildModifiers.h"
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// One key: seconds and an offset (meters, Euler degrees or scale factors).
struct MeshBuildKey {
    float time = 0;
    vec3 value{0, 0, 0};

    MeshBuildKey() = default;
    MeshBuildKey(float time, vec3 value) : time(time), value(value) {}

    bool operator==(const MeshBuildKey&) const = default;
    void encode(Encoder& encoder) const;
    static MeshBuildKey decode(Decoder& decoder);
};

/// The keys of one property of one part, in any time order.
struct MeshBuildTrack {
    std::string part{};
    MeshBuildProperty property = MeshBuildProperty::position;
    KeyInterpolation interpolation = KeyInterpolation::linear;
    std::vector<MeshBuildKey> keys{};

    bool operator==(const MeshBuildTrack&) const = default;
    void encode(Encoder& encoder) const;
    static MeshBuildTrack decode(Decoder& decoder);
};

/// A ready-made motion of one part, standing for a keyed track.
struct MeshBuildMotion {
    enum class Kind : uint8_t { spin, bob, swing, pulse, shake };

    std::string part{};
    Kind kind = Kind::spin;
    MeshBuildAxis axis = MeshBuildAxis::y;
    /// None: the kind's own amount.
    std::optional<float> amount{};
    /// Seconds; none: the kind's own period.
    std::optional<float> period{};

    /// The keyed track the motion stands for; a period at or below 0.01 s
    /// (or not a number) is 0.01 s.
    MeshBuildTrack track() const;

    bool operator==(const MeshBuildMotion&) const = default;
    void encode(Encoder& encoder) const;
    static MeshBuildMotion decode(Decoder& decoder);
};

template <>
struct EnumText<MeshBuildMotion::Kind> : EnumTextFromCases<MeshBuildMotion::Kind> {
    using Kind = MeshBuildMotion::Kind;
    static constexpr std::array<Kind, 5> allCases = {Kind::spin, Kind::bob, Kind::swing, Kind::pulse, Kind::shake};
    static std::string_view name(Kind value);
};

/// A named animation of a build's parts; read strictly.
struct MeshBuildAnimation {
    std::string name = "Animation";
    bool autoplay = true;
    AnimationLoop loop = AnimationLoop::loop;
    /// Playback rate.
    float speed = 1;
    std::vector<MeshBuildTrack> tracks{};
    std::vector<MeshBuildMotion> motions{};

    /// The tracks in order, then the track of each motion in order.
    std::vector<MeshBuildTrack> allTracks() const;

    bool operator==(const MeshBuildAnimation&) const = default;
    /// All six keys.
    void encode(Encoder& encoder) const;
    static MeshBuildAnimation decode(Decoder& decoder);
};

} // namespace quarn
