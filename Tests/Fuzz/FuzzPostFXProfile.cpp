// Post-processing settings come from ".postfx" profiles and scene files: any
// JSON must read as settings or fail with a decoding error; settings that
// read write and read back to the same text, validate, blend and give a
// finite lens.
#include "EngineAssets/PostProcessing/PostProcessMath.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    PostProcessSettings settings;
    try {
        settings = AssetJSON::decodeFile<PostProcessSettings>(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;
    }
    std::string text = settings.fileData();
    // NaN fields compare unequal to themselves; the texts must still agree.
    if (AssetJSON::decodeFile<PostProcessSettings>(text).fileData() != text) std::abort();
    settings.validationWarnings();
    for (float w : {0.25f, 0.5f, 0.75f}) {
        settings.blended(PostProcessSettings::passthrough(), w);
        PostProcessSettings::passthrough().blended(settings, w);
    }
    PostProcessMath::DepthOfFieldLens lens = PostProcessMath::depthOfFieldLens(settings);
    if (!std::isfinite(lens.focus) || !std::isfinite(lens.maxFraction)) std::abort();
    float coc = PostProcessMath::circleOfConfusion(3, lens);
    if (std::fabs(coc) > lens.maxFraction) std::abort();
    return 0;
}
