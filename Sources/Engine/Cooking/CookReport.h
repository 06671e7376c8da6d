#pragma once
#include "EngineCore/Coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// What one cook did: where the pack went, what it holds and where each
/// asset came from, byte totals before and after storage, the time taken
/// and the warnings gathered. The cook run fills it in; which artifacts
/// count as textures and which assets as shipped files is the run's.
///
/// JSON: one key per field, named as the field; "manifestPath" only when
/// present. Reading requires the sixteen other keys.
struct CookReport {
    /// The written pack.
    std::string packPath;
    /// The manifest written beside the pack; absent when none was.
    std::optional<std::string> manifestPath;
    /// The pack's scenes by their pack paths, in cook order.
    std::vector<std::string> scenes;
    int64_t assetCount = 0;
    /// Paths of the assets imported afresh by this cook, sorted.
    std::vector<std::string> imported;
    /// Assets taken from the Library's import artifacts.
    int64_t fromLibrary = 0;
    /// Assets taken from the cook cache.
    int64_t fromCookCache = 0;
    /// Assets shipped as their source file, without an import.
    int64_t files = 0;
    /// Size of the pack file.
    int64_t packBytes = 0;
    /// Texture artifacts before storage.
    int64_t textureBytes = 0;
    /// Every other import artifact before storage.
    int64_t meshBytes = 0;
    /// Source files the pack carries.
    int64_t fileBytes = 0;
    /// Wall-clock duration of the cook.
    double seconds = 0;
    std::vector<std::string> warnings;
    /// What each raw total occupies in the pack.
    int64_t storedTextureBytes = 0;
    int64_t storedMeshBytes = 0;
    int64_t storedFileBytes = 0;

    /// The one line a user reads after a cook:
    /// "3 assets, 1 scene → Demo.pack (0.50 MB: textures 0.40 MB → 0.10 MB,
    /// meshes 0.05 MB, files 0.00 MB); 1 imported, 2 from Library, 0 from the
    /// cook cache, 1.25 s". Megabytes are of 1048576 bytes with two decimals
    /// (C locale, whatever the process's); a stored total shows after the
    /// arrow only when it is at least 1 and differs from the raw one. The
    /// pack's last path component is shown, trailing slashes ignored.
    /// `files`, `warnings` and `manifestPath` do not appear.
    std::string summary() const;

    void encode(Encoder& encoder) const;
    static CookReport decode(Decoder& decoder);
    friend bool operator==(const CookReport&, const CookReport&) = default;
};

} // namespace quarn
