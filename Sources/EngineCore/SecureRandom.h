#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn {

/// Fills `bytes` from the kernel's secure random source; stops the program
/// when that source fails, since identifiers must never repeat.
void secureRandomBytes(void* bytes, std::size_t count);
/// 8 bytes from the secure random source.
uint64_t secureRandom64();
/// 16 bytes from the secure random source, as 32 lowercase hex digits.
std::string randomHex128();
/// A version 4 UUID from the secure random source in its standard upper-case
/// text form, "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX".
std::string randomUUIDString();

} // namespace quarn
