// Animators come out of scene files, prefabs and saved games: any bytes
// must read as an animator or fail with an error; one that reads must write
// and read back to the same text, and play (updates, fades, transitions,
// events, layers, graph replacement) without reading outside its states,
// with its times and weights staying finite.
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

quarn::AnimationClip fuzzClip(float duration) {
    using namespace quarn;
    return AnimationClip("fuzz",
                         {AnimationChannel(0, AnimationPath::translation,
                                           AnimationSampler(SamplerInterpolation::linear, {0, duration},
                                                            {0, 0, 0, 1, 2, 3}))},
                         duration, {{0, "start"}, {duration * 0.5f, "middle"}, {duration, "end"}});
}

bool finiteState(const quarn::Animator& a) {
    for (const quarn::AnimationPlayback& p : a.playbacks)
        if (!std::isfinite(p.normalizedTime) || !std::isfinite(p.weight) || !std::isfinite(p.fadeStart)) return false;
    for (const quarn::AdditiveAnimationLayer& l : a.layers)
        if (!std::isfinite(l.time)) return false;
    return std::isfinite(a.fadeElapsed) && std::isfinite(a.fadeDuration);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Non-finite advances warn once per animator; that is noise here.
    quarn::EngineLog::setMinimumLevel(quarn::EngineLog::Level::error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 65536) return 0;
    Animator animator;
    try {
        animator = AssetJSON::decodeFile<Animator>(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Error&) {
        return 0;
    }
    std::string text = AssetJSON::encode(animator);
    if (AssetJSON::encode(AssetJSON::decodeFile<Animator>(text)) != text) std::abort();
    if (animator.restPose.size() > 256) return 0;

    static const AnimationClip second = fuzzClip(1), tiny = fuzzClip(1e-30f);
    // Keys starting with "x" are missing; "tiny" is a clip of almost no length.
    auto lookup = [](const AnimationClipHandle& handle) -> const AnimationClip* {
        if (!handle.key.empty() && handle.key[0] == 'x') return nullptr;
        return handle.key == "tiny" ? &tiny : &second;
    };
    AnimationPose pose;
    AnimatorWorkspace workspace;
    for (float dt : {1.0f / 60, 0.0f, 0.5f, -1.0f, 3.0f}) {
        animator.update(dt, lookup, pose, workspace);
        if (!finiteState(animator)) std::abort();
        if (!animator.events.empty() && animator.events.size() > 3 * 1024) std::abort();
    }
    if (!animator.stateMachine().states.empty()) {
        animator.play(animator.stateMachine().states.back().name, 0.25f, 0.5f);
        animator.update(0.1f, lookup, pose, workspace);
    }
    AnimationStateMachine machine = animator.stateMachine();
    std::reverse(machine.states.begin(), machine.states.end());
    animator.replaceGraph(machine, animator.parameters, animator.layers);
    animator.update(0.1f, lookup, pose, workspace);
    if (!finiteState(animator)) std::abort();
    return 0;
}
