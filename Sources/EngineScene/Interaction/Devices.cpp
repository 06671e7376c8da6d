// The codings and editor hints of the four interaction devices.
#include "EngineScene/Interaction/Container.h"
#include "EngineScene/Interaction/Door.h"
#include "EngineScene/Interaction/Lever.h"
#include "EngineScene/Interaction/Pickup.h"

namespace quarn {

namespace {

// A device's motion: its own default when missing, else read over the
// motion's defaults.
SwingMotion deviceMotion(KeyedDecodingContainer& c, const SwingMotion& fallback) {
    // The fallback stands in for the motion as a whole. One that is present but incomplete gets
    // nothing from it, so a door's partly written motion does not pick up the door's 95 degrees.
    return c.decodeIfPresent<SwingMotion>("motion").value_or(fallback);
}

// The dotted keys reach into the device's motion field, so the helper fits devices that name that
// field "motion". Progress can be seen but not edited, and rest stays out of sight.
void addMotionHints(FieldHintTable& hints) {
    hints.emplace("motion.progress", FieldHints{.readOnly = true});
    hints.emplace("motion.rest", FieldHints{.hidden = true});
}

} // namespace

FieldHintTable Door::fieldHints() {
    FieldHintTable hints{
        {"open", tipHints("Open (it swings toward it while playing)")},
        {"locked", tipHints("Won't open until used by an interactor carrying the key item")},
        {"key", tipHints("The item that unlocks it (empty: none opens it while locked)")},
    };
    addMotionHints(hints);
    return hints;
}

void Door::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(open, "open");
    c.encode(locked, "locked");
    c.encode(key, "key");
    c.encode(motion, "motion");
}

Door Door::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Door d;
    d.open = c.decodeIfPresent<bool>("open").value_or(false);
    d.locked = c.decodeIfPresent<bool>("locked").value_or(false);
    d.key = c.decodeIfPresent<std::string>("key").value_or("");
    // The unqualified defaultMotion() is Door's own, 95 degrees about y; the same call in
    // Container::decode yields -100 degrees about x.
    d.motion = deviceMotion(c, defaultMotion());
    return d;
}

FieldHintTable Lever::fieldHints() {
    FieldHintTable hints{
        {"on", tipHints("Pulled (it swings toward it while playing)")},
        {"target", tipHints("Name of the entity it toggles: a Door opens / closes, a Lever flips, an Interactable is "
                            "enabled")},
    };
    addMotionHints(hints);
    return hints;
}

void Lever::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(on, "on");
    // The target is kept as a name, not an entity, so nothing here checks that such an entity
    // exists.
    c.encode(target, "target");
    c.encode(motion, "motion");
}

Lever Lever::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Lever l;
    l.on = c.decodeIfPresent<bool>("on").value_or(false);
    l.target = c.decodeIfPresent<std::string>("target").value_or("");
    l.motion = deviceMotion(c, defaultMotion());
    return l;
}

FieldHintTable Container::fieldHints() {
    FieldHintTable hints{
        {"items", tipHints("What it holds: item name \u2192 count (given to whoever opens it)")},
        {"lid", tipHints("Name of the child that swings open (empty: nothing moves)")},
    };
    addMotionHints(hints);
    return hints;
}

void Container::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(open, "open");
    c.encode(items, "items");
    // Written even when empty, because an empty lid means nothing moves, while a missing key reads
    // back as "Lid". Skipping the empty text would make a container without a lid look for one
    // after a reload.
    c.encode(lid, "lid");
    c.encode(motion, "motion");
}

Container Container::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Container box;
    box.open = c.decodeIfPresent<bool>("open").value_or(false);
    // Without the key the container keeps the empty item counts it was built with.
    if (std::optional<ItemCounts> items = c.decodeIfPresent<ItemCounts>("items")) box.items = std::move(*items);
    box.lid = c.decodeIfPresent<std::string>("lid").value_or("Lid");
    box.motion = deviceMotion(c, defaultMotion());
    return box;
}

void Pickup::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(item, "item");
    c.encode(count, "count");
}

// An empty record reads as one coin. The count is taken as stored, so zero or a negative number
// passes through unchanged.
Pickup Pickup::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Pickup p;
    p.item = c.decodeIfPresent<std::string>("item").value_or("coin");
    p.count = c.decodeIfPresent<int64_t>("count").value_or(1);
    return p;
}

} // namespace quarn
