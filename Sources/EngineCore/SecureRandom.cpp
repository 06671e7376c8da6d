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

std::string randomHex128() {
    uint8_t bytes[16];
    secureRandomBytes(bytes, sizeof bytes);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

} // namespace quarn
