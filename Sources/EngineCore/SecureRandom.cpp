#include "EngineCore/SecureRandom.h"

#include "EngineCore/Diagnostics/EngineLog.h"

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

std::string randomUUIDString() {
    uint8_t bytes[16];
    secureRandomBytes(bytes, sizeof bytes);
    bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

} // namespace quarn
