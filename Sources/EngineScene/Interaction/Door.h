#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Interaction/SwingMotion.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <string>
#include <string_view>

namespace quarn {

/// A door that swings toward `open` while the world runs. A locked door
/// opens only for an interactor carrying its key item.
struct Door {
    static constexpr std::string_view componentName = "Door";
    static FieldHintTable fieldHints();
    /// 95 degrees about y at 1.5 per second.
    static SwingMotion defaultMotion() { return SwingMotion(95, {0, 1, 0}, 1.5f, 0); }

    bool open = false;
    bool locked = false;
    /// The item that unlocks it; empty means no interactor can unlock it.
    std::string key;
    SwingMotion motion = defaultMotion();

    Door() = default;
    Door(bool open, bool locked, std::string key, SwingMotion motion = defaultMotion())
        : open(open), locked(locked), key(std::move(key)), motion(motion) {}

    friend bool operator==(const Door&, const Door&) = default;

    /// Every key; each is optional on reading (a missing "motion" is the
    /// door's default motion, a present one reads with the motion's own
    /// defaults).
    void encode(Encoder& encoder) const;
    static Door decode(Decoder& decoder);
};

} // namespace quarn
