// Animation clips come out of import artifacts, packs and clip files: any
// bytes must read as a clip or fail with an error; a clip that reads must
// write and read back to the same text, sample at any time into a pose of
// its targets without reading outside its keys, and retarget by rewrite
// onto its own skeleton.
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/Animation/AnimationRetargetOptions.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Dropped samplers warn once per clip and channel; that is noise here.
    quarn::EngineLog::setMinimumLevel(quarn::EngineLog::Level::error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 65536) return 0;
    AnimationClip clip;
    try {
        clip = AssetJSON::decodeFile<AnimationClip>(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Error&) {
        return 0;
    }
    std::string text = AssetJSON::encode(clip);
    if (AssetJSON::encode(AssetJSON::decodeFile<AnimationClip>(text)) != text) std::abort();

    int64_t targets = std::min<int64_t>(clip.targetCount(), 256);
    std::vector<Transform> rest(static_cast<std::size_t>(targets));
    AnimationPose pose(rest);
    const float inf = std::numeric_limits<float>::infinity();
    for (float t : {-1.0f, 0.0f, 0.25f, clip.duration, clip.duration * 0.5f, 1e9f, inf,
                    std::numeric_limits<float>::quiet_NaN()})
        clip.sample(t, pose);
    for (const AnimationChannel& channel : clip.channels()) {
        channel.sampler.sampleVec3(0.5f);
        channel.sampler.sampleQuat(0.5f);
    }

    if (clip.skeleton && clip.skeleton->count() <= 256) {
        AnimationRetargetOptions options;
        for (auto rotation : {AnimationRetargetOptions::Rotation::copy, AnimationRetargetOptions::Rotation::local}) {
            options.rotation = rotation;
            options.translation = AnimationRetargetOptions::Translation::all;
            AnimationClip moved = clip.retargeted(*clip.skeleton, options);
            if (moved.skeleton != clip.skeleton) std::abort();
        }
    }
    return 0;
}
