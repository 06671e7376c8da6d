#include "EngineScene/Entity.h"

namespace quarn {

std::string Entity::description() const {
    return "Entity(" + std::to_string(index) + "v" + std::to_string(generation) + ")";
}

void Entity::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    UnkeyedEncodingContainer pair = c.nestedUnkeyedContainer("$entity");
    pair.encode(index);
    pair.encode(generation);
}

Entity Entity::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    UnkeyedDecodingContainer pair = c.nestedUnkeyedContainer("$entity");
    Entity entity;
    entity.index = pair.decode<uint32_t>();
    entity.generation = pair.decode<uint32_t>();
    if (!pair.isAtEnd()) {
        CodingPath path = pair.codingPath();
        throw DecodingError::dataCorrupted(path, "Expected [index, generation]");
    }
    return entity;
}

} // namespace quarn
