// Sprite animators come out of scene files: any JSON must decode to an
// animator or fail with a decoding error, a decoded one must write JSON that
// reads back equal, and advancing it by steps taken from the input must keep
// its time finite, show only frames of its current clip and raise at most
// one period of events per advance, whatever the step.
#include "EngineRendering/Sprites/SpriteAnimator.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Ordinary, empty, backward, huge and broken steps.
    static const float steps[] = {0.25f, 0, -0.5f, 1e30f, std::numeric_limits<float>::quiet_NaN(), 1.0f / 60};
    std::string_view text(reinterpret_cast<const char*>(data), size);
    SpriteAnimator animator;
    try {
        animator = AssetJSON::decodeFile<SpriteAnimator>(text);
    } catch (const Error&) {
        return 0;
    }
    if (AssetJSON::decode<SpriteAnimator>(AssetJSON::value(animator)) != animator) std::abort();
    for (int k = 0; k < 6; ++k) {
        const std::optional<int64_t> frame = animator.advance(steps[k]);
        if (!std::isfinite(animator.time)) std::abort();
        const SpriteClip* clip = animator.currentClip();
        if (!clip || clip->frames.empty()) {
            if (frame) std::abort();
            continue;
        }
        if (!frame || std::find(clip->frames.begin(), clip->frames.end(), *frame) == clip->frames.end()) std::abort();
        const std::size_t period = std::max<std::size_t>(
            clip->mode == SpriteLoopMode::pingPong ? 2 * clip->frames.size() - 2 : clip->frames.size(), 1);
        if (animator.events.size() > period * clip->events.size()) std::abort();
        if (k == 2) animator.play(clip->name, clip->frames.size() % 2 == 0);
    }
    return 0;
}
