#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Interaction/Interactor.h"
#include "EngineScene/Interaction/SwingMotion.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <string>
#include <string_view>

namespace quarn {

/// A chest or crate: whoever opens it takes all its items, and the entity
/// named `lid` in its subtree swings open.
struct Container {
    static constexpr std::string_view componentName = "Container";
    static FieldHintTable fieldHints();
    /// -100 degrees about x at 2 per second.
    static SwingMotion defaultMotion() { return SwingMotion(-100, {1, 0, 0}, 2, 0); }

    /// Opened (looted).
    bool open = false;
    ItemCounts items;
    /// The `Name` of the entity in its subtree that swings open; empty means nothing moves.
    std::string lid = "Lid";
    SwingMotion motion = defaultMotion();

    Container() = default;
    Container(bool open, ItemCounts items, std::string lid = "Lid", SwingMotion motion = defaultMotion())
        : open(open), items(std::move(items)), lid(std::move(lid)), motion(motion) {}

    friend bool operator==(const Container&, const Container&) = default;

    /// Every key; each is optional on reading (a missing "lid" is "Lid", a
    /// missing "motion" the container's default motion).
    void encode(Encoder& encoder) const;
    static Container decode(Decoder& decoder);
};

} // namespace quarn
