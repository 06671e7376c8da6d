// Any bytes as a save file: reading answers a save or a SaveError, and
// applying a save's world either works or leaves the world as it was.
#include "EngineScene/Files/SaveGames.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Saveable.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        quarn::ComponentRegistry::registerTypes<quarn::Transform, quarn::Name, quarn::Saveable>();
        return true;
    }();
    (void)registered;
    // Reading never touches the folder.
    static const quarn::SaveGames saves("Fuzz", std::filesystem::path("/nonexistent"));
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quarn::SaveGame game;
    try {
        game = saves.decode(bytes, "slot");
    } catch (const quarn::SaveError&) {
        return 0;
    }
    quarn::World world;
    quarn::Entity parent = world.spawn();
    world.add(quarn::Name{"parent"}, parent);
    const std::string before = world.save();
    try {
        game.apply(world);
    } catch (const quarn::SaveError&) {
        if (world.save() != before) std::abort();
    }
    return 0;
}
