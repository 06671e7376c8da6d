// Both entries; a host must take the current one.
#include "Engine/GameModule/GameModule.h"

namespace {
void registerCurrent(quarn::GameModule& module) { module.name = "current"; }
void registerLegacy(quarn::GameModule& module) { module.name = "legacy"; }
} // namespace

QUARN_GAME_MODULE(registerCurrent)

extern "C" __attribute__((visibility("default"))) int32_t velkor_module_v1(void* module) {
    return quarn::GameModule::registerModule(module, registerLegacy);
}
