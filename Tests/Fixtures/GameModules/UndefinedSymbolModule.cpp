// A module built against an engine function the host does not have.
#include "Engine/GameModule/GameModule.h"

namespace quarn {
void functionOfANewerEngine(GameModule& module);
} // namespace quarn

namespace {
void registerNewer(quarn::GameModule& module) { quarn::functionOfANewerEngine(module); }
} // namespace

QUARN_GAME_MODULE(registerNewer)
