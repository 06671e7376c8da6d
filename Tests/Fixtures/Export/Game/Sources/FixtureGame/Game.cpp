// The fixture game: registers its name through the engine's module entry.
#include "Engine/GameModule/GameModule.h"
#include "FixtureGame/Rules.h"

namespace {

void registerFixtureGame(quarn::GameModule& module) { module.name = fixture::gameName(); }

} // namespace

QUARN_GAME_MODULE(registerFixtureGame)
