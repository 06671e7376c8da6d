/*
 * Registers a game whose update system raises each Score by tools::bonus(), so a new one goes from
 * 0 to 10 in two updates.
 */
#include "Engine/GameModule/GameModule.h"
#include "Rules.h"
#include "Tools/Tools.h"

namespace {

struct Score {
    int value = 0;
    void encode(quarn::Encoder& encoder) const { encoder.container().encode(value, "value"); }
    // Reads the key that encode writes; rename both together.
    static Score decode(quarn::Decoder& decoder) { return {decoder.container().decode<int>("value")}; }
};

void registerGame(quarn::GameModule& module) {
    module.name = fixtureGameName;
    module.component<Score>([] { return Score{}; });
    module.system("game.score", quarn::SystemStage::update, [](quarn::World& world, quarn::GameContext&) {
        world.queryMutating<Score>([](quarn::Entity, Score& score) { score.value += tools::bonus(); });
    });
}

} // namespace

QUARN_GAME_MODULE(registerGame)
