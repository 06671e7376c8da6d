#include "EngineRendering/Sprites/SpriteAnimator.h"

namespace quarn {

void SpriteAnimator::play(std::string_view name, bool restart) {
    if (!restart && current && *current == name && !isFinished) return;
    current = std::string(name);
    time = 0;
    isPlaying = true;
    isFinished = false;
    justFinished = false;
    events.clear();
    lastTick = -1;
}

} // namespace quarn
