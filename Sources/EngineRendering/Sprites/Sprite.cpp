/*
 * Saves a sprite component under string keys, reads it back, and supplies tooltips for three of
 * its fields. The reader starts from a default sprite and lets the container overwrite it, so the
 * member initialisers in the struct are also the defaults for saved data. A key has to be spelled
 * the same in both directions.
 */
#include "EngineRendering/Sprites/Sprite.h"

#include "EngineAssets/Components/ComponentCoding.h"

namespace quarn {

FieldHintTable Sprite::fieldHints() {
    using componentCoding::tooltip;
    return {
        {"order", tooltip("Draw order: larger is in front")},
        {"size", tooltip("World size (nil: the frame's pixel size / pixels per unit)")},
        {"pivot", tooltip("0...1 from the bottom-left (nil: the frame's)")},
    };
}

void Sprite::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(atlas, "atlas");
    c.encode(frame, "frame");
    c.encode(tint, "tint");
    c.encode(flipX, "flipX");
    c.encode(flipY, "flipY");
    c.encode(order, "order");
    c.encode(blend, "blend");
    // Unset options write no key, so "use the frame's own" survives a round trip instead of
    // turning into a number.
    c.encodeIfPresent(size, "size");
    c.encodeIfPresent(pivot, "pivot");
    c.encode(visible, "visible");
}

Sprite Sprite::decode(Decoder& decoder) {
    using componentCoding::readDefaulted;
    using componentCoding::readFinite;
    KeyedDecodingContainer c = decoder.container();
    Sprite s;
    s.atlas = c.decode<SpriteAtlasHandle>("atlas");
    readDefaulted(c, "frame", s.frame);
    readFinite(c, "tint", s.tint);
    readDefaulted(c, "flipX", s.flipX);
    readDefaulted(c, "flipY", s.flipY);
    readFinite(c, "order", s.order);
    readDefaulted(c, "blend", s.blend);
    readFinite(c, "size", s.size);
    readFinite(c, "pivot", s.pivot);
    readDefaulted(c, "visible", s.visible);
    return s;
}

} // namespace quarn
