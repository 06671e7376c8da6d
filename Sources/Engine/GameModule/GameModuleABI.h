#pragma once
#include <cstdint>

// How a game module meets its host: one C function, found by name in a
// module library or linked into the player, that fills the host's
// `GameModule` and answers the interface version it was built for.
//
// Host and module must be built by the same compiler and standard library,
// with the same engine headers and the same flags that affect layout: their
// C++ types cross the boundary as they are, and the version number cannot
// detect a mismatch.

namespace quarn {

/// The constants of the module interface.
namespace GameModuleABI {
/// The C symbol of a module's entry point.
inline constexpr const char* entryPoint = "quarn_module_v1";
/// The entry's former symbol, still accepted when the current one is missing.
inline constexpr const char* legacyEntryPoint = "velkor_module_v1";
/// The interface version; the entry must answer exactly this.
inline constexpr int32_t version = 1;
/// The interface minor version, stored in `GameModule::abiMinorVersion`.
inline constexpr int32_t minorVersion = 4;
/// The C symbol of the engine's host marker.
inline constexpr const char* engineMarker = "quarn_host_marker";
} // namespace GameModuleABI

/// Answers 1; the same function as `quarn_host_marker`.
int32_t quarnHostMarker();

/// The address of `quarn_host_marker` as the engine's own code sees it,
/// worked out once per process. A library that resolves the marker to
/// another address carries a second copy of the engine.
const void* quarnHostMarkerAddress();

} // namespace quarn

extern "C" {
/// Exported by every image that contains the engine; answers 1.
__attribute__((visibility("default"))) int32_t quarn_host_marker(void);
/// A module's entry: fills the host's `GameModule`, lent as `module` for the
/// call, and answers the interface version it was built for. Write it with
/// `QUARN_GAME_MODULE`.
__attribute__((visibility("default"))) int32_t quarn_module_v1(void* module);
}

/// Writes a module's entry as one call of the inline
/// `GameModule::registerModule`, so that the interface constants the module
/// was compiled against are compiled into it:
///
///     static void registerGame(quarn::GameModule& module) { ... }
///     QUARN_GAME_MODULE(registerGame)
#define QUARN_GAME_MODULE(registration)                                                                      \
    extern "C" __attribute__((visibility("default"))) int32_t quarn_module_v1(void* module) {                \
        return ::quarn::GameModule::registerModule(module, registration);                                    \
    }
