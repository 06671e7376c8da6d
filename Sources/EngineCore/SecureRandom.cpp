#include "EngineCore/SecureRandom.h"

#include "EngineCore/EngineLog.h"

#include <cerrno>
#include <sys/random.h>

namespace quarn {

void secureRandomBytes(void* bytes, std::size_t count) {
    auto* out = static_cast<unsigned char*>(bytes);
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = getrandom(out + got, count - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) engineFatal("The secure random source failed");
        got += std::size_t(n);
    }
}

uint64_t secureRandom64() {
    uint64_t value = 0;
    secureRandomBytes(&value, sizeof value);
    return value;
}

} // namespace quarn
