#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace quarn {

/// Item counts by item name, in name order.
using ItemCounts = std::map<std::string, int64_t, std::less<>>;

/// `count` added to `items[item]` (made at 0 when absent), saturating at the
/// ends of the 64-bit range instead of overflowing.
void addItem(ItemCounts& items, std::string_view item, int64_t count);
/// `addItem` of every entry of `from`, in name order.
void addItems(ItemCounts& items, const ItemCounts& from);

/// Something that focuses interactables, triggers them from input and
/// carries items.
struct Interactor {
    static constexpr std::string_view componentName = "Interactor";
    static FieldHintTable fieldHints();

    /// Metres it reaches.
    float range = 2.5f;
    /// Degrees off its view direction an interactable may be; 180 accepts any.
    float maxAngle = 70;
    /// Its view direction in its own space.
    vec3 forward{0, 0, -1};
    /// Look along the active camera instead of `forward`.
    bool useCamera = false;
    /// Metres above its origin, in world space, of the point it looks from.
    float eyeHeight = 1;
    /// The input action that triggers interactables whose action is `use`.
    std::string useAction = "use";
    /// The input action that triggers interactables whose action is `pickUp`.
    std::string pickUpAction = "pickUp";
    /// Whether its prompt is displayed.
    bool showPrompt = true;
    /// What it carries; containers and pickups add to it, locked doors look for their key.
    ItemCounts items;

    Interactor() = default;
    Interactor(float range, float maxAngle, vec3 forward, bool useCamera, float eyeHeight, std::string useAction,
               std::string pickUpAction, bool showPrompt, ItemCounts items)
        : range(range), maxAngle(maxAngle), forward(forward), useCamera(useCamera), eyeHeight(eyeHeight),
          useAction(std::move(useAction)), pickUpAction(std::move(pickUpAction)), showPrompt(showPrompt),
          items(std::move(items)) {}

    /// The item's count, 0 when it is absent.
    int64_t count(std::string_view item) const {
        auto it = items.find(item);
        return it == items.end() ? 0 : it->second;
    }

    friend bool operator==(const Interactor&, const Interactor&) = default;

    /// Every key; each is optional on reading.
    void encode(Encoder& encoder) const;
    static Interactor decode(Decoder& decoder);
};

} // namespace quarn
