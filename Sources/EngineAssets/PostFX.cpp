/*
 * Supplies post-process lookups that answer nothing: find and profile return an empty optional
 * whatever they are given, and resolve forwards to find, ignoring camera and assets.
 */
#include "EngineAssets/PostFX.h"

namespace quarn {

std::optional<PostProcessSettings> PostProcessSettings::find(World&) { return std::nullopt; }

std::optional<PostProcessSettings> PostFXResolver::resolve(World& world, const Camera&, const Mat4&,
                                                           const std::shared_ptr<AssetDatabase>&) {
    return PostProcessSettings::find(world);
}

std::optional<PostProcessSettings> PostFXResolver::profile(std::string_view, const std::shared_ptr<AssetDatabase>&) {
    return std::nullopt;
}

} // namespace quarn
