// The game module's entry: the player links it and hands it an empty
// module. The game's components and systems join here as they are built.
#include "Engine/GameModule/GameModule.h"

namespace {

void registerDuskmere(quarn::GameModule& module) {
    module.name = "Duskmere";
    module.summary = "Isometric action-adventure: a knight, a throwable shield, three relics and a Zidavir Orir";
}

} // namespace

QUARN_GAME_MODULE(registerDuskmere)
