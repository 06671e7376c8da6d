#pragma once
// The fixture engine's game module: a name, filled by the module's entry.
#include "Engine/GameModule/GameModuleABI.h"

#include <cstdint>
#include <string>

namespace quarn {

class GameModule {
public:
    std::string name;

    static int32_t registerModule(void* module, void (*registration)(GameModule&)) {
        registration(*static_cast<GameModule*>(module));
        return 1;
    }
};

} // namespace quarn
