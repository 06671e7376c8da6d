#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/JSON/JSONValue.h"

#include <memory>
#include <optional>
#include <string_view>

namespace quarn {

class AssetDatabase;
struct Camera;
class World;

/// The post-processing look of one camera and frame. Only the colour grade
/// and the depth-of-field switch exist so far; the settings component, its
/// volumes and profiles come with post-processing.
struct PostProcessSettings {
    vec3 lift{0, 0, 0};
    vec3 gamma{1, 1, 1};
    vec3 gain{1, 1, 1};
    bool depthOfField = false;
    /// The other members of the settings' JSON, kept as written until their
    /// fields exist.
    JSONObject others;

    /// Leaves the picture unchanged.
    static PostProcessSettings passthrough() { return {}; }
    /// The world's settings; none while worlds carry no settings component.
    static std::optional<PostProcessSettings> find(World& world);

    bool operator==(const PostProcessSettings&) const = default;

    /// "lift", "gamma", "gain" and "depthOfField" always, then the others.
    void encode(Encoder& encoder) const;
    /// Every key optional (missing or null: the default); wrong types fail.
    static PostProcessSettings decode(Decoder& decoder);
};

/// The settings a camera sees each frame.
namespace PostFXResolver {

/// The world's settings with the strongest screen fade folded in; camera
/// profiles, volumes and automatic focus fold in once they exist.
std::optional<PostProcessSettings> resolve(World& world, const Camera& camera, const Mat4& cameraWorld,
                                           const std::shared_ptr<AssetDatabase>& assets);
/// A camera's "postFX" profile; none until post-processing assets exist.
/// Never opens a file.
std::optional<PostProcessSettings> profile(std::string_view text, const std::shared_ptr<AssetDatabase>& assets);

} // namespace PostFXResolver

} // namespace quarn
