// A module with a component, a system and a script.
#include "Engine/GameModule/GameModule.h"
#include "Fixtures/GameModules/ModuleHealth.h"

#include <string>

namespace {

struct ModuleSpinner {
    static constexpr std::string_view componentName = "ModuleSpinner";
    float speed = 2;
    int32_t turns = 0;

    void update(quarn::ScriptContext& context) {
        // Counted before the log call below, so a new spinner's first update logs "turn 1".
        ++turns;
        quarn::Transform transform = context.transform();
        // Scaled by dt: at speed 2, a dt of 0.5 moves x by 1.
        transform.position.x += speed * context.dt();
        // The step above changes only a local value; without this call the move would be lost.
        context.setTransform(transform);
        context.log("turn " + std::to_string(turns));
    }
    void encode(quarn::Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(speed, "speed");
        c.encode(turns, "turns");
    }
    static ModuleSpinner decode(quarn::Decoder& decoder) {
        auto c = decoder.container();
        // Fills the fields by position, so the order here must follow their declaration: speed,
        // then turns.
        return {c.decode<float>("speed"), c.decode<int32_t>("turns")};
    }
};

void registerGood(quarn::GameModule& module) {
    module.name = "Good";
    module.summary = "A component, a system and a script";
    module.component<ModuleHealth>("heart", [] { return ModuleHealth{}; });
    module.system("good.regenerate", quarn::SystemStage::update, [](quarn::World& world, quarn::GameContext& game) {
        // One point per run whatever the time step: 100 becomes 103 after three.
        world.queryMutating<ModuleHealth>([](quarn::Entity, ModuleHealth& health) { health.points += 1; });
        game.log()("regenerated");
    });
    module.script<ModuleSpinner>("spinner", quarn::SystemStage::lateUpdate);
}

} // namespace

QUARN_GAME_MODULE(registerGood)
