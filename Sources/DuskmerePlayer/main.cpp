// The Duskmere player: the engine's player with the game module linked in.
#include "Engine/GameModule/GameModuleABI.h"
#include "Engine/GamePlayer.h"
#include "EngineCore/Threads/MainThread.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    quarn::assertMainThread("main");
    std::vector<std::string> arguments(argv + 1, argv + argc);
    quarn::GamePlayer::main([](void* module) { return quarn_module_v1(module); }, arguments);
}
