#pragma once

namespace quarn {

/// Whether the build runs under the address sanitizer. Caches of freed
/// memory stay off then, so that the sanitizer sees every block freed.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool addressSanitized = true;
#else
inline constexpr bool addressSanitized = false;
#endif
#else
inline constexpr bool addressSanitized = false;
#endif

} // namespace quarn
