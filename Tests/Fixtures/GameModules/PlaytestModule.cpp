// A module a playtest can reach without visual scripts: "Mover" walks 1 m/s
// along x while the right arrow is down, a tap of "n" asks for the scene
// "Second.scene", and entities may carry a health.
#include "Engine/GameModule/GameModule.h"
#include "EngineScene/World/Name.h"
#include "Fixtures/GameModules/ModuleHealth.h"

void registerPlaytestModule(quarn::GameModule& module) {
    module.name = "Playtest";
    module.summary = "A walker, a scene switch and a health";
    module.component<ModuleHealth>("heart", [] { return ModuleHealth{}; });
    module.system("playtest.move", quarn::SystemStage::update, [](quarn::World& world, quarn::GameContext& game) {
        if (game.input().wasPressed(quarn::Key::n)) game.loadScene("Second.scene");
        if (!game.input().isDown(quarn::Key::right)) return;
        float step = world.time.delta;
        world.queryMutating<quarn::Transform>([&](quarn::Entity entity, quarn::Transform& transform) {
            if (auto name = world.get<quarn::Name>(entity); name && name->value == "Mover") transform.position.x += step;
        });
    });
}

QUARN_GAME_MODULE(registerPlaytestModule)
