// Plays a scene of a project headless and replays saved playtests on it,
// with the Duskmere module linked in or another loaded from a library:
//   GameRunner [--module <file.so>] [--project <folder>] --scene <file.scene>
//              --playtest <file.playtest.json>... [--result <out.json>]
// Exit 0 when every playtest passed, 1 when one failed, 2 when something
// could not be read or loaded. With --mcp [--folder <dir>] in place of the
// playtests it serves the headless playtest tools over standard input and
// output until input ends, then exits 0.
#include "Engine/GameModule/GameModuleABI.h"
#include "Engine/Playtest/PlaytestRunner.h"
#include "EngineCore/Threads/MainThread.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    quarn::assertMainThread("main");
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return quarn::PlaytestRunner::run(arguments, [](void* module) { return quarn_module_v1(module); }, std::cout,
                                      std::cerr);
}
