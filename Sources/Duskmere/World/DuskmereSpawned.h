#pragma once
#include "EngineCore/Coding.h"

#include <string_view>

namespace duskmere {

/// The mark on every entity the game spawns while it runs (camera, sun,
/// environment, sounds, level, enemies, effects, the knight), so that a game
/// started afresh can remove what an earlier one left behind.
struct DuskmereSpawned {
    static constexpr std::string_view componentName = "DuskmereSpawned";

    void encode(quarn::Encoder& encoder) const { (void)encoder.container(); }
    static DuskmereSpawned decode(quarn::Decoder& decoder) {
        (void)decoder.container();
        return {};
    }
    bool operator==(const DuskmereSpawned&) const = default;
};

} // namespace duskmere
