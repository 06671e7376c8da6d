#include "EngineAssets/Animation/FieldAnimator.h"

#include "EngineScene/JSON/StoredObject.h"

namespace quarn {

void FieldAnimator::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    storedObject::encode(c, fields);
}

FieldAnimator FieldAnimator::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    return FieldAnimator(storedObject::members(c));
}

} // namespace quarn
