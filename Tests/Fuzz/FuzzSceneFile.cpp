// Any bytes as a scene document loaded into a world holding one entity: a
// refused document leaves the world exactly as it was, and a loaded one saves
// as text that loads into a fresh world and saves to the same text. The
// gameplay components are registered too: whatever numbers a file gives them,
// none they keep after a load is NaN or infinite. What loads also spawns as
// one undo step into another world, and undoing and redoing it give back
// exactly the world before and after.
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/Gameplay/GameplayComponents.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "EngineScene/UndoCommands/EntityCommands.h"
#include "EngineScene/UndoStack/UndoStack.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/EntityRef.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Saveable.h"
#include "EngineScene/World/Tags.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cstdlib>

namespace {

// Entity handles and identities inside a component, the parts a loader remaps.
struct Link {
    static constexpr std::string_view componentName = "Link";
    quarn::Entity target = quarn::Entity::invalid;
    quarn::EntityRef ref;
    std::vector<float> weights;

    void encode(quarn::Encoder& encoder) const {
        quarn::KeyedEncodingContainer c = encoder.container();
        c.encode(target, "target");
        c.encode(ref, "ref");
        c.encode(weights, "weights");
    }
    static Link decode(quarn::Decoder& decoder) {
        quarn::KeyedDecodingContainer c = decoder.container();
        return Link{c.decode<quarn::Entity>("target"), c.decode<quarn::EntityRef>("ref"),
                    c.decode<std::vector<float>>("weights")};
    }
};

void requireFiniteGameplay(const quarn::World& world) {
    for (quarn::Entity e : world.entities())
        for (const quarn::ComponentType* type : quarn::GameplayComponents::types())
            if (std::optional<quarn::AnyComponent> c = world.component(type->name, e))
                if (!quarn::JSONWriter::write(quarn::World::encodeComponent(*c), {.nonFiniteAsStrings = false}))
                    std::abort();
}

std::string state(const quarn::World& world) {
    return world.save() + "|" + std::to_string(world.entityCount()) + "|" + std::to_string(world.slotCount());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        quarn::ComponentRegistry::registerTypes<quarn::Transform, quarn::Name, quarn::Saveable, Link>();
        quarn::GameplayComponents::registerComponents();
        return true;
    }();
    (void)registered;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quarn::World world;
    quarn::Entity existing = world.spawn();
    world.add(quarn::Name{"kept"}, existing);
    const std::string before = state(world);
    std::string saved;
    try {
        quarn::NonFiniteRefusals refused;
        world.load(bytes, existing, quarn::EntityIDPolicy::keepUnique(), &refused);
        requireFiniteGameplay(world);
        saved = world.save();
    } catch (const std::exception&) {
        if (state(world) != before) std::abort();
        return 0;
    }
    quarn::World again;
    again.load(saved);
    if (again.save() != saved) std::abort();

    quarn::World host;
    quarn::Entity bystander = host.spawn();
    host.add(quarn::Name{"bystander"}, bystander);
    quarn::UndoStack stack(host, 4);
    const std::string alone = host.save();
    stack.perform(quarn::SpawnCommand::subtree(saved, std::nullopt, std::nullopt, false, host, "Spawn"));
    const std::string spawned = host.save();
    if (!stack.undo() || host.save() != alone || host.entityCount() != 1) std::abort();
    if (!stack.redo() || host.save() != spawned) std::abort();
    return 0;
}
