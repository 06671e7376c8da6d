#include "EnginePhysics/Physics2D/Collider2D.h"

#include "EngineScene/JSON/StoredObject.h"

namespace quarn {

void Collider2D::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    storedObject::encode(c, fields);
}

Collider2D Collider2D::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    return Collider2D(storedObject::members(c));
}

} // namespace quarn
