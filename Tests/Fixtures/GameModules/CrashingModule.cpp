// A module whose static constructor crashes while the library is opened.
#include "Engine/GameModule/GameModule.h"

#include <cstdlib>

namespace {
struct CrashesOnLoad {
    CrashesOnLoad() { std::abort(); }
};
CrashesOnLoad crashes;

void registerNothing(quarn::GameModule&) {}
} // namespace

QUARN_GAME_MODULE(registerNothing)
