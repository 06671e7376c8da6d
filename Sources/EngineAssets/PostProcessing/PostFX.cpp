#include "EngineAssets/PostProcessing/PostFX.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/StoredObject.h"

namespace quarn {

std::optional<PostProcessSettings> PostProcessSettings::find(World&) { return std::nullopt; }

void PostProcessSettings::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(lift, "lift");
    c.encode(gamma, "gamma");
    c.encode(gain, "gain");
    c.encode(depthOfField, "depthOfField");
    storedObject::encode(c, others);
}

PostProcessSettings PostProcessSettings::decode(Decoder& decoder) {
    using componentCoding::readDefaulted;
    KeyedDecodingContainer c = decoder.container();
    PostProcessSettings settings;
    readDefaulted(c, "lift", settings.lift);
    readDefaulted(c, "gamma", settings.gamma);
    readDefaulted(c, "gain", settings.gain);
    readDefaulted(c, "depthOfField", settings.depthOfField);
    settings.others = storedObject::members(c, {"lift", "gamma", "gain", "depthOfField"});
    return settings;
}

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
