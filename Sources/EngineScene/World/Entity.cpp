/*
 * Converts entity handles to and from serialized data in one of three forms, chosen by the coder's
 * user info: identifier text through an `EntityIDMapping`, a number through a scene context, or a
 * raw index and generation pair. Encoding and decoding test for the contexts in the same order, so
 * data has to be read under the kind of context that wrote it. A handle the context cannot name
 * becomes null, which reads back as `Entity::invalid`.
 */
#include "EngineScene/World/Entity.h"

#include "EngineScene/Files/SceneCoding.h"
#include "EngineScene/Files/SceneDecodingContext.h"

namespace quarn {

namespace {

CodingPath at(const CodingPath& path, std::string_view key) {
    CodingPath out = path;
    out.emplace_back(key);
    return out;
}

} // namespace

std::string Entity::description() const {
    return "Entity(" + std::to_string(index) + "v" + std::to_string(generation) + ")";
}

void Entity::encode(Encoder& encoder) const {
    const CodingUserInfo& info = encoder.userInfo();
    if (!info.empty()) {
        // The mapping is tried first, so it wins when the user info holds a scene context as well.
        if (const EntityIDMapping* mapping = findEntityIDMapping(info)) {
            std::optional<EntityID> id = mapping->id(*this);
            if (!id) {
                encoder.singleValueContainer().encodeNil();
                return;
            }
            encoder.container().encode(id->description(), "$entity");
            return;
        }
        if (const SceneEncodingContext* scene = SceneEncodingContext::find(info)) {
            auto it = scene->ids.find(*this);
            if (it == scene->ids.end()) {
                encoder.singleValueContainer().encodeNil();
                return;
            }
            encoder.container().encode(it->second, "$entity");
            return;
        }
    }
    // With no context the handle is written unchecked: `invalid` becomes [4294967295, 4294967295]
    // here, not null.
    KeyedEncodingContainer c = encoder.container();
    UnkeyedEncodingContainer pair = c.nestedUnkeyedContainer("$entity");
    pair.encode(index);
    pair.encode(generation);
}

Entity Entity::decode(Decoder& decoder) {
    // Null is tested before a context is looked up, so it means `invalid` in all three forms.
    if (decoder.singleValueContainer().decodeNil()) return invalid;
    const CodingUserInfo& info = decoder.userInfo();
    if (!info.empty()) {
        if (const EntityIDMapping* mapping = findEntityIDMapping(info)) {
            KeyedDecodingContainer c = decoder.container();
            std::string text = c.decode<std::string>("$entity");
            std::optional<EntityID> id = EntityID::parse(text);
            // The container's path stops at the object, so `at` appends the key to make the error
            // point at the value itself.
            if (!id) throw DecodingError::dataCorrupted(at(c.codingPath(), "$entity"), "Bad entity id '" + text + "'");
            return mapping->entity(*id);
        }
        if (const SceneDecodingContext* scene = SceneDecodingContext::find(info)) {
            KeyedDecodingContainer c = decoder.container();
            int64_t n = c.decode<int64_t>("$entity");
            // One unsigned comparison: negative numbers wrap far above the bound.
            if (uint64_t(n) > 2147483646u)
                throw DecodingError::dataCorrupted(at(c.codingPath(), "$entity"), "Bad entity id " + std::to_string(n));
            // Runs after the range check, so a refused number never raises the maximum.
            if (n > scene->maxReferencedID) scene->maxReferencedID = n;
            return scene->entity(n);
        }
    }
    KeyedDecodingContainer c = decoder.container();
    UnkeyedDecodingContainer pair = c.nestedUnkeyedContainer("$entity");
    Entity entity;
    entity.index = pair.decode<uint32_t>();
    entity.generation = pair.decode<uint32_t>();
    // The pair must end after two elements: [3, 1] gives Entity(3v1), while [3, 1, 0] is corrupted
    // data.
    if (!pair.isAtEnd()) {
        CodingPath path = pair.codingPath();
        throw DecodingError::dataCorrupted(path, "Expected [index, generation]");
    }
    return entity;
}

} // namespace quarn
