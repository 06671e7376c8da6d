#include "EnginePhysics/Physics2D/Collider2D.h"

#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/JSON/StoredObject.h"

namespace quarn {

void Collider2D::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    storedObject::encode(c, fields);
}

std::optional<ColliderShape2D> Collider2D::shape() const {
    const JSONValue* member = fields.find("shape");
    if (!member) return std::nullopt;
    return member->decode<ColliderShape2D>();
}

void Collider2D::setShape(const ColliderShape2D& shape) { fields.set("shape", JSONValue::encoding(shape)); }

Collider2D Collider2D::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    return Collider2D(storedObject::members(c));
}

} // namespace quarn
