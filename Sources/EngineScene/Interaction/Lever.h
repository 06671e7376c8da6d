#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Interaction/SwingMotion.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <string>
#include <string_view>

namespace quarn {

/// A lever that swings toward `on` while the world runs; using it toggles
/// the entity named `target` (a door opens or closes, a lever flips, an
/// interactable is enabled or disabled).
struct Lever {
    static constexpr std::string_view componentName = "Lever";
    static FieldHintTable fieldHints();
    /// -80 degrees about x at 4 per second.
    static SwingMotion defaultMotion() { return SwingMotion(-80, {1, 0, 0}, 4, 0); }

    bool on = false;
    /// The `Name` of the entity it toggles.
    std::string target;
    SwingMotion motion = defaultMotion();

    Lever() = default;
    Lever(bool on, std::string target, SwingMotion motion = defaultMotion())
        : on(on), target(std::move(target)), motion(motion) {}

    friend bool operator==(const Lever&, const Lever&) = default;

    /// Every key; each is optional on reading (a missing "motion" is the
    /// lever's default motion).
    void encode(Encoder& encoder) const;
    static Lever decode(Decoder& decoder);
};

} // namespace quarn
