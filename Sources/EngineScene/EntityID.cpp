#include "EngineScene/EntityID.h"

#include "EngineCore/EngineLog.h"

#include <cerrno>
#include <sys/random.h>

namespace quarn {

EntityID EntityID::random() {
    uint64_t halves[2];
    char* out = reinterpret_cast<char*>(halves);
    size_t filled = 0;
    while (filled < sizeof(halves)) {
        ssize_t n = ::getrandom(out + filled, sizeof(halves) - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            engineFatal("The secure random source failed");
        }
        filled += size_t(n);
    }
    return EntityID(halves[0], halves[1]);
}

} // namespace quarn
