// An entry that answers an interface version this host does not speak,
// after registering a script node the refusal must take out again.
#include "Engine/GameModule/GameModule.h"

extern "C" __attribute__((visibility("default"))) int32_t quarn_module_v1(void* module) {
    auto* game = static_cast<quarn::GameModule*>(module);
    game->name = "from the future";
    game->scriptNode("fixture.fromTheFuture", std::nullopt, "Fixture", "", {}, {}, false, {});
    return 2;
}
