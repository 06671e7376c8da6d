#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <string>
#include <string_view>

namespace quarn {
class GameModule;
}

namespace duskmere {

/// The root of every game scene: which map the scene holds. All three keys
/// are required when a scene is read.
struct DuskmereGameRoot {
    static constexpr std::string_view componentName = "DuskmereGameRoot";
    static quarn::FieldHintTable fieldHints();

    std::string map = "hub";
    bool skipTitle = false;
    std::string startMap;

    void encode(quarn::Encoder& encoder) const;
    static DuskmereGameRoot decode(quarn::Decoder& decoder);
    bool operator==(const DuskmereGameRoot&) const = default;
};

/// The game's registration: title, summary, its two components and its three
/// systems. Main thread only.
void registerDuskmere(quarn::GameModule& module);

} // namespace duskmere
