// A library that carries its own engine, shown by its own host marker.
#include "Engine/GameModule/GameModule.h"

extern "C" int32_t quarn_host_marker(void) { return 1; }

namespace {
void registerEmbedding(quarn::GameModule& module) { module.name = "embeds"; }
} // namespace

QUARN_GAME_MODULE(registerEmbedding)
