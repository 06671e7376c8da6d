// An entry that answers an interface version this host does not speak.
#include "Engine/GameModule/GameModule.h"

extern "C" __attribute__((visibility("default"))) int32_t quarn_module_v1(void* module) {
    static_cast<quarn::GameModule*>(module)->name = "from the future";
    return 2;
}
