#pragma once
#include "EngineAssets/Database/AssetError.h"
#include "EngineCore/Coding.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

class ConfinedFolder;

/// The ".meta" file beside an asset source: the asset's permanent identity,
/// the importer chosen for it and its import settings as free JSON. The
/// identity lives here, not in the path, so an asset keeps it (and every
/// reference to it) when the source is renamed or moved with its sidecar.
/// Equal field by field, settings as JSON values.
struct AssetSidecar {
    /// Added to the source's file name after a ".".
    static constexpr std::string_view fileExtension = "meta";
    /// The newest version read, and the one written.
    static constexpr int64_t currentVersion = 1;

    AssetID id;
    std::optional<std::string> importer;
    std::optional<JSONValue> settings;

    AssetSidecar() = default;
    explicit AssetSidecar(AssetID id, std::optional<std::string> importer = std::nullopt,
                          std::optional<JSONValue> settings = std::nullopt)
        : id(id), importer(std::move(importer)), settings(std::move(settings)) {}

    /// The sidecar of a source file: same folder, the source's name followed
    /// by ".meta" (appended, never substituted). Reads nothing.
    static std::filesystem::path url(const std::filesystem::path& source);

    /// Writes the record as pretty JSON, atomically: a reader never sees half
    /// a sidecar. Throws the encoder's and the file system's errors.
    void write(const std::filesystem::path& url) const;
    /// Reads a sidecar file. Every failure throws AssetError::badSidecar:
    /// "<file name>: <reason>" when the file cannot be read or decoded, or
    /// "version <n> is newer than supported".
    static AssetSidecar read(const std::filesystem::path& url);
    /// The same at a path beneath an open folder, reached without a link.
    void write(const ConfinedFolder& folder, std::string_view path) const;
    static AssetSidecar read(const ConfinedFolder& folder, std::string_view path);

    /// The record of sidecar text, as AssetJSON::decodeFile reads it (the
    /// same result or the same error), in one pass for the plain form.
    static AssetSidecar decodeText(std::string_view text);
    /// The one-pass reading alone: none for text outside the plain form
    /// sidecars are written in (then only the generic reading answers).
    static std::optional<AssetSidecar> decodePlain(std::string_view text);

    /// "id", then "importer" and "settings" when present, then "version" 1.
    void encode(Encoder& encoder) const;
    /// "version" first (missing, null, 0 or negative count as 1; newer
    /// throws); "id" is required; null "importer" and "settings" read as
    /// absent; other keys are ignored.
    static AssetSidecar decode(Decoder& decoder);
    friend bool operator==(const AssetSidecar&, const AssetSidecar&) = default;
};

} // namespace quarn
