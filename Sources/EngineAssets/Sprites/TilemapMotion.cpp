/*
 * Decoding keeps the component's members as one JSON object and encoding hands that object back,
 * while the per-world function leaves its world untouched.
 */
#include "EngineAssets/Sprites/TilemapMotion.h"

#include "EngineScene/JSON/StoredObject.h"

namespace quarn {

void TilemapMotion::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    storedObject::encode(c, fields);
}

TilemapMotion TilemapMotion::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    return TilemapMotion(storedObject::members(c));
}

void runTilemapMotion(World&) {}

} // namespace quarn
