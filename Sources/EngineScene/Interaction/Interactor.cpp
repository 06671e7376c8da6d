/*
 * Holds the item-count arithmetic, and the editor hints and keyed coding of an entity that looks
 * for interactables. addItems folds one set of counts into another through addItem, so both share
 * its rule that a count stops at the 64-bit limits instead of wrapping. Decoding bypasses that
 * path and takes stored counts as they are.
 */
#include "EngineScene/Interaction/Interactor.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/Files/NonFiniteRefusals.h"

#include <cstdint>

namespace quarn {

void addItem(ItemCounts& items, std::string_view item, int64_t count) {
    auto it = items.find(item);
    // A new item starts at 0 and then takes the ordinary sum below. Adding 0 of an unknown item
    // therefore leaves an entry with count 0.
    if (it == items.end()) it = items.emplace(std::string(item), 0).first;
    int64_t sum;
    // The builtin returns true when the sum does not fit. That needs both operands on the same
    // side of zero, so the sign of count tells which limit was passed: INT64_MAX - 1 plus 5 gives
    // INT64_MAX, INT64_MIN plus -1 gives INT64_MIN.
    if (__builtin_add_overflow(it->second, count, &sum)) sum = count > 0 ? INT64_MAX : INT64_MIN;
    it->second = sum;
}

void addItems(ItemCounts& items, const ItemCounts& from) {
    // Passing the same map twice doubles its counts; each key is found, so nothing is inserted
    // during the loop.
    for (const auto& [item, count] : from) addItem(items, item, count);
}

FieldHintTable Interactor::fieldHints() {
    return {
        {"range", rangeHints(0, 50, 0.1, "Meters it reaches")},
        {"maxAngle", rangeHints(0, 180, 1, "Degrees off its view an interactable may be (180: any direction)")},
        {"forward", tipHints("The way it looks, in its own space (-Z like cameras; Character Builder characters face +Z)")},
        {"useCamera", tipHints("Look along the active camera instead (first person, over the shoulder)")},
        {"eyeHeight", rangeHints(0, 5, 0.05, "Meters above its origin where it looks from")},
        {"useAction", tipHints("The input action that uses (bound to E and pad west unless a game rebinds it)")},
        {"pickUpAction", tipHints("The input action that picks up (F and pad north by default)")},
        {"items", tipHints("What it carries: item name \u2192 count (pickups and containers add to it, locked doors "
                           "read keys)")},
    };
}

void Interactor::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(range, "range");
    c.encode(maxAngle, "maxAngle");
    c.encode(forward, "forward");
    c.encode(useCamera, "useCamera");
    c.encode(eyeHeight, "eyeHeight");
    c.encode(useAction, "useAction");
    c.encode(pickUpAction, "pickUpAction");
    c.encode(showPrompt, "showPrompt");
    c.encode(items, "items");
}

Interactor Interactor::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Interactor i;
    i.range = decodeFiniteIfPresent<float>(decoder, c, "range").value_or(2.5f);
    i.maxAngle = decodeFiniteIfPresent<float>(decoder, c, "maxAngle").value_or(70);
    i.forward = decodeFiniteIfPresent<vec3>(decoder, c, "forward").value_or(vec3(0, 0, -1));
    i.useCamera = c.decodeIfPresent<bool>("useCamera").value_or(false);
    i.eyeHeight = decodeFiniteIfPresent<float>(decoder, c, "eyeHeight").value_or(1);
    // A missing name becomes the default action, but a stored empty one stays empty.
    i.useAction = c.decodeIfPresent<std::string>("useAction").value_or("use");
    i.pickUpAction = c.decodeIfPresent<std::string>("pickUpAction").value_or("pickUp");
    i.showPrompt = c.decodeIfPresent<bool>("showPrompt").value_or(true);
    if (std::optional<ItemCounts> items = c.decodeIfPresent<ItemCounts>("items")) i.items = std::move(*items);
    return i;
}

} // namespace quarn
