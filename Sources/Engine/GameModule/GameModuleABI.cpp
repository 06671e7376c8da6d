#include "Engine/GameModule/GameModuleABI.h"

extern "C" int32_t quarn_host_marker(void) { return 1; }

namespace quarn {

int32_t quarnHostMarker() { return quarn_host_marker(); }

const void* quarnHostMarkerAddress() {
    // A function-local static is initialised once, safely from any thread.
    static const void* const address = reinterpret_cast<const void*>(&quarn_host_marker);
    return address;
}

} // namespace quarn
