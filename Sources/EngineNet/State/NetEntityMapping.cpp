/*
 * Turns entity handles into stable identities and back through the world, and builds the map of
 * bytes that replicates one entity. Capture hands the mapping to the component coder for entity
 * fields, but writes the parent link itself, straight from the world.
 */
#include "EngineNet/State/NetEntityMapping.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/Wire/ByteReader.h"
#include "EngineNet/Wire/ByteWriter.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/World.h"

namespace quarn {

NetEntityMapping::NetEntityMapping(std::shared_ptr<World> world) : world(std::move(world)) {}

std::optional<EntityID> NetEntityMapping::id(Entity entity) const {
    assertMainThread("NetEntityMapping::id");
    return world->ensureID(entity);
}

Entity NetEntityMapping::entity(const EntityID& id) const {
    assertMainThread("NetEntityMapping::entity");
    std::optional<Entity> found = world->entity(id);
    // A miss is recorded too, as none, while the caller gets `Entity::invalid`.
    referenced[id] = found;
    return found.value_or(Entity::invalid);
}

// High 1 and low 2 give 01, seven zero bytes, 02, seven zero bytes.
std::vector<uint8_t> NetHierarchy::parentValue(const EntityID& parent) {
    ByteWriter w;
    w.little(parent.high);
    w.little(parent.low);
    return std::move(w.bytes);
}

std::optional<EntityID> NetHierarchy::parentID(std::span<const uint8_t> value) {
    // Any other length reads as no parent rather than failing the snapshot.
    if (value.size() != 16) return std::nullopt;
    ByteReader r(value);
    // Read in its own statement because the order of evaluating constructor arguments is
    // unspecified; two reads there could swap the halves.
    uint64_t high = r.little64();
    return EntityID(high, r.little64());
}

std::map<std::string, std::vector<uint8_t>> NetHierarchy::capture(World& world, Entity entity,
                                                                  const NetEntityMapping* mapping) {
    std::map<std::string, std::vector<uint8_t>> out;
    std::optional<Replicated> replicated = world.get<Replicated>(entity);
    if (!replicated) return out;
    for (const std::string& name : replicated->components) {
        // Otherwise a component of that name on an entity without a parent would be sent as its
        // link.
        if (name == parentKey) continue;
        if (std::optional<AnyComponent> component = world.component(name, entity))
            out[name] = NetComponentCoder::encode(*component, replicated->transform, mapping);
    }
    // `ensureID` may give the parent an identity, so capturing can change the world.
    if (std::optional<Entity> parent = world.parent(entity))
        if (std::optional<EntityID> id = world.ensureID(*parent)) out[std::string(parentKey)] = parentValue(*id);
    return out;
}

} // namespace quarn
