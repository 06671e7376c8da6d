#pragma once
#include <cstddef>
#include <cstdint>

namespace quarn {

/// Fills `bytes` from the kernel's secure random source; stops the program
/// when that source fails, since identifiers must never repeat.
void secureRandomBytes(void* bytes, std::size_t count);
/// 8 bytes from the secure random source.
uint64_t secureRandom64();

} // namespace quarn
