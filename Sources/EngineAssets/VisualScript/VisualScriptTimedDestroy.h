#pragma once
#include "EngineCore/Coding.h"

#include <string_view>

// A countdown to an entity's despawn, set by script nodes (delayed destroy,
// temporary sounds and effects) and counted down by the script runtime once
// per update. Never written with the world: a loaded world starts without it.

namespace quarn {

struct VisualScriptTimedDestroy {
    static constexpr std::string_view componentName = "VisualScriptTimedDestroy";
    static constexpr bool isSerialized = false;

    /// Seconds left.
    float remaining;
    /// Despawn as soon as the entity's AudioEmitter stops playing.
    bool untilSoundEnds;

    bool operator==(const VisualScriptTimedDestroy&) const = default;

    void encode(Encoder& encoder) const;
    /// Both keys are required; a number that is not finite is refused (with a
    /// refusal list in the decoder's user information it reads as 0).
    static VisualScriptTimedDestroy decode(Decoder& decoder);
};

class World;

/// Lowers every countdown by the world's frame delta and despawns the
/// entities whose time ran out or whose sound stopped.
void updateTimedDestroys(World& world);

} // namespace quarn
