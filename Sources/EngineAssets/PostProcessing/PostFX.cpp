#include "EngineAssets/PostProcessing/PostFX.h"

#include "EngineAssets/Components/ScreenFade.h"

namespace quarn {

std::optional<PostProcessSettings> PostProcessSettings::find(World&) { return std::nullopt; }

std::optional<PostProcessSettings> PostFXResolver::resolve(World& world, const Camera&, const Mat4&,
                                                           const std::shared_ptr<AssetDatabase>&) {
    std::optional<PostProcessSettings> settings = PostProcessSettings::find(world);
    if (std::optional<ScreenFade> fade = ScreenFade::strongest(world)) settings = fade->applied(settings);
    return settings;
}

std::optional<PostProcessSettings> PostFXResolver::profile(std::string_view, const std::shared_ptr<AssetDatabase>&) {
    return std::nullopt;
}

} // namespace quarn
