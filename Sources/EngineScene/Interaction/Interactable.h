#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Interaction/InteractionAction.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

/// Something an interactor can focus and use. What using it does comes from
/// the entity's door, lever, container or pickup.
struct Interactable {
    static constexpr std::string_view componentName = "Interactable";
    static FieldHintTable fieldHints();

    /// The verb shown in the prompt; empty takes it from the entity's device.
    std::string prompt;
    InteractionAction action = InteractionAction::use;
    /// Only enabled interactables can be focused and used.
    bool enabled = true;
    /// Metres from the interactor within which it can be focused (the
    /// interactor's own range also limits it).
    float range = 2.5f;
    /// The focus point in the entity's own space: distances and angles are
    /// measured to it, and the prompt floats above it.
    vec3 focusOffset{0, 0.5f, 0};
    /// An interaction disables it.
    bool once = false;
    /// How many interactions it has answered.
    int64_t uses = 0;

    Interactable() = default;
    Interactable(std::string prompt, InteractionAction action, bool enabled, float range, vec3 focusOffset, bool once)
        : prompt(std::move(prompt)), action(action), enabled(enabled), range(range), focusOffset(focusOffset),
          once(once) {}

    friend bool operator==(const Interactable&, const Interactable&) = default;

    /// Every key; each is optional on reading. An "action" that is neither
    /// "use" nor "pickUp" fails the read.
    void encode(Encoder& encoder) const;
    static Interactable decode(Decoder& decoder);
};

} // namespace quarn
