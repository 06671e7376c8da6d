/*
 * Saves and loads the component that asks for a layout, and describes its fields to the editor.
 * The hints, encode and decode use the same four key names, so a renamed key has to change in
 * each.
 */
#include "EngineAssets/UIBuild/UILayoutPlayer.h"

#include <utility>

namespace quarn {

FieldHintTable UILayoutPlayer::fieldHints() {
    return {
        {"layout", FieldHints{.tooltip = "A .ui file: a path under Assets/ or asset:<id>"}},
        {"visible", FieldHints{.tooltip = "Shown while playing (game code can show and hide it, with the layout's "
                                          "transition)"}},
        {"order", FieldHints{.range = std::pair(-100.0, 100.0), .step = 1.0,
                             .tooltip = "Drawing order between layouts: higher draws on top"}},
        {"focus", FieldHints{.tooltip = "Give the layout keyboard / gamepad focus when it shows (menus)"}},
    };
}

void UILayoutPlayer::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(layout, "layout");
    c.encode(visible, "visible");
    c.encode(order, "order");
    c.encode(focus, "focus");
}

// A missing key takes the default written here, which repeats the member initializer in the
// header, so change both together. The hint's range isn't applied: an order of 500 loads as 500.
UILayoutPlayer UILayoutPlayer::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    UILayoutPlayer p;
    p.layout = c.decodeIfPresent<std::string>("layout").value_or("");
    p.visible = c.decodeIfPresent<bool>("visible").value_or(true);
    p.order = c.decodeIfPresent<int64_t>("order").value_or(0);
    p.focus = c.decodeIfPresent<bool>("focus").value_or(false);
    return p;
}

} // namespace quarn
