// A module of an older engine: only the former entry, and no name.
#include "Engine/GameModule/GameModule.h"

namespace {
void registerLegacy(quarn::GameModule& module) { module.summary = "entered through the former symbol"; }
} // namespace

extern "C" __attribute__((visibility("default"))) int32_t velkor_module_v1(void* module) {
    return quarn::GameModule::registerModule(module, registerLegacy);
}
