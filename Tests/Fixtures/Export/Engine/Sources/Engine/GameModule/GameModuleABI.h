#pragma once
// The fixture engine's module entry, written as the engine's own.
#include <cstdint>

extern "C" int32_t quarn_module_v1(void* module);

#define QUARN_GAME_MODULE(registration)                                                                      \
    extern "C" int32_t quarn_module_v1(void* module) {                                                       \
        return ::quarn::GameModule::registerModule(module, registration);                                    \
    }
