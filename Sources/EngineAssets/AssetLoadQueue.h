#pragma once
#include <cstdint>

namespace quarn {

/// How urgently a caller wants an asset loaded.
enum class AssetLoadPriority : uint8_t { normal, high };

/// Where an asset stands, as the database's `loadState` answers it.
enum class AssetLoadState : uint8_t {
    /// Its imported objects are in memory.
    loaded,
    /// An import for it is pending and not cancelled.
    loading,
    /// Known, not in memory and not loading; it can be loaded.
    unloaded,
    /// Known but cannot be loaded: no importer, an import that would fail
    /// again, or a failed load from the mounted pack.
    failed,
    /// No asset has this identity.
    missing,
};

} // namespace quarn
