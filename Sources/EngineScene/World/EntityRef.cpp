/*
 * Serializes references to entities by stable identifier and lets the world turn them back into
 * current handles. Decoding tries null, then a plain string, then the keyed object, and finally
 * applies a scene load's identifier remapping. Resolving is a separate, later step, so a decoded
 * reference may name an entity that the world does not hold.
 */
#include "EngineScene/World/EntityRef.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Files/SceneDecodingContext.h"
#include "EngineScene/UndoStack/UndoError.h"
#include "EngineScene/World/World.h"

namespace quarn {

std::string EntityRef::description() const {
    return id ? "EntityRef(" + id->description() + ")" : "EntityRef(none)";
}

void EntityRef::encode(Encoder& encoder) const {
    if (!id) {
        encoder.singleValueContainer().encodeNil();
        return;
    }
    KeyedEncodingContainer c = encoder.container();
    c.encode(id->description(), CodingKey(codingKey));
}

EntityRef EntityRef::decode(Decoder& decoder) {
    if (decoder.singleValueContainer().decodeNil()) return EntityRef();
    std::string candidate;
    bool isText = false;
    // A failed string read only means another form, so the error is swallowed; `isText` keeps an
    // empty string from being read again as an object.
    try {
        candidate = decoder.singleValueContainer().decode<std::string>();
        isText = true;
    } catch (const DecodingError&) {
        // Not a string: the object form is read next.
    }
    if (!isText) {
        KeyedDecodingContainer c = decoder.container();
        candidate = c.decodeIfPresent<std::string>(CodingKey(codingKey)).value_or(std::string());
    }
    // Must precede parsing, which would reject empty text as malformed instead of yielding no
    // target.
    if (candidate.empty()) return EntityRef();
    std::optional<EntityID> parsed = EntityID::parse(candidate);
    if (!parsed) throw DecodingError::dataCorrupted(decoder.codingPath(), "Bad entity id '" + candidate + "'");
    if (const SceneDecodingContext* context = SceneDecodingContext::find(decoder.userInfo())) {
        auto it = context->uidRemap.find(*parsed);
        // An identifier without an entry in the remap falls through and is kept as read.
        if (it != context->uidRemap.end()) return EntityRef(it->second);
    }
    return EntityRef(*parsed);
}

EntityRef World::ref(Entity entity) { return EntityRef(ensureID(entity)); }

std::optional<Entity> World::resolve(const EntityRef& ref) const {
    // Asserted before the empty check, so even a reference with no target is held to the thread
    // rule.
    assertMainThread("World::resolve");
    if (!ref.id) return std::nullopt;
    return entity(*ref.id);
}

Entity World::resolve(const EntityID& id) const {
    // Unlike the overload for references, a missing entity is an error here, not an empty result.
    if (std::optional<Entity> e = entity(id)) return *e;
    throw UndoError::entityNotFound(id);
}

} // namespace quarn
