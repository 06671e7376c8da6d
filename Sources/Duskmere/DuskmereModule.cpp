// The game module's entry: the player links it and hands it an empty
// module, which gets the game's title, its two components and its three
// systems. Everything the game does happens inside those systems.
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "Engine/EngineConfig.h"
#include "Engine/GameModule/GameModule.h"
#include "EngineCore/Threads/MainThread.h"

namespace duskmere {

void registerDuskmere(quarn::GameModule& module) {
    quarn::assertMainThread("registerDuskmere");
    module.name = "Duskmere";
    module.summary = "Isometric action-adventure: a knight, a throwable shield, three relics and a Zidavir Orir";
    module.component<DuskmereGameRoot>("<path d=\"M12 3l7 3v6c0 4-3 7-7 9-4-2-7-5-7-9V6z\"/>",
                                       [] { return DuskmereGameRoot(); });
    // The player's window settings apply when the game starts; a first
    // launch, with none saved yet, starts as the default settings say.
    module.configureEngine = [](quarn::EngineConfig& config) {
        const SettingsData settings = SaveStore::loadSettings();
        config.vsync = settings.vsync;
        config.fullscreen = settings.fullscreen;
        // F3 and F4 are god mode and warp here: the engine's profiler keys
        // move, so one press is never read twice.
        config.profilerKey = DuskmereGame::profilerKey;
        config.profilerExportKey = DuskmereGame::profilerExportKey;
    };
    module.component<DuskmereSpawned>("box", [] { return DuskmereSpawned(); });
    module.system("duskmere.sim", quarn::SystemStage::fixedUpdate, [](quarn::World& world, quarn::GameContext& context) {
        if (DuskmereGame* game = DuskmereGame::instance(world, context)) game->fixedStep();
    });
    module.system("duskmere.frame", quarn::SystemStage::update, [](quarn::World& world, quarn::GameContext& context) {
        if (DuskmereGame* game = DuskmereGame::instance(world, context)) game->frame();
    });
    module.system("duskmere.late", quarn::SystemStage::lateUpdate, [](quarn::World& world, quarn::GameContext& context) {
        if (DuskmereGame* game = DuskmereGame::instance(world, context)) game->late();
    });
}

} // namespace duskmere

QUARN_GAME_MODULE(duskmere::registerDuskmere)
