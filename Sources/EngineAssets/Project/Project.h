#pragma once
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Project/GameBuildSettings.h"
#include "EngineAssets/Project/ProjectRuntimeSettings.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Diagnostics/EngineVersion.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// The content of a project file, "Project.json".
struct ProjectSettings {
    /// "Quarn.Project": written, never read.
    static std::string format();
    static constexpr int64_t currentVersion = 1;

    /// The display name; "" when the file has none.
    std::string name;
    std::optional<GameModuleSettings> game;
    std::optional<GameBuildSettings> build;
    std::optional<ProjectRuntimeSettings> runtime;
    /// The engine version that last stamped the project.
    std::optional<std::string> engineVersion;

    ProjectSettings() = default;
    explicit ProjectSettings(std::string name, std::optional<GameModuleSettings> game = std::nullopt,
                             std::optional<GameBuildSettings> build = std::nullopt,
                             std::optional<ProjectRuntimeSettings> runtime = std::nullopt,
                             std::optional<std::string> engineVersion = std::nullopt)
        : name(std::move(name)), game(std::move(game)), build(std::move(build)), runtime(std::move(runtime)),
          engineVersion(std::move(engineVersion)) {}

    /// Writes "format", "version" 1, the present fields, and "runtime" only
    /// when it holds a setting.
    void encode(Encoder& encoder) const;
    /// A missing or null "version" counts as 1; a newer one throws
    /// AssetError::unsupportedProjectVersion before anything else is read.
    /// Missing or null keys read as absent ("name" as ""); unknown keys are
    /// ignored; wrong types throw the decoder's error.
    static ProjectSettings decode(Decoder& decoder);
    friend bool operator==(const ProjectSettings&, const ProjectSettings&) = default;
};

/// An opened project: a folder holding "Project.json", "Assets" (the asset
/// sources and their sidecars) and "Library" (caches rebuilt from Assets).
/// A plain value; changing `settings` writes nothing until `saveSettings()`.
struct Project {
    static constexpr std::string_view fileName = "Project.json";
    static constexpr std::string_view assetsFolder = "Assets";
    static constexpr std::string_view libraryFolder = "Library";

    /// Absolute, with no "." or ".." components and no trailing separator.
    std::filesystem::path root;
    ProjectSettings settings;

    /// Opens the folder, or the folder of a given "Project.json". Throws
    /// AssetError::notAProject (the folder's path) when the file cannot be
    /// read, the decoder's errors unchanged, unsupportedProjectVersion, and
    /// FileError when "Assets" or "Library" cannot be created.
    static Project open(const std::filesystem::path& url);
    /// Makes a new project in the folder (created with its parents): name
    /// given or the folder's own, stamped with the running engine's version,
    /// "Assets", "Library", a ".gitignore" unless one exists, and last
    /// "Project.json" written atomically. Throws projectExists, touching
    /// nothing, when the folder holds a "Project.json"; file errors unchanged.
    static Project create(const std::filesystem::path& url, const std::optional<std::string>& name = std::nullopt);
    /// Whether folder/"Project.json" exists as anything. Reads nothing.
    static bool exists(const std::filesystem::path& folder);

    std::filesystem::path assetsURL() const { return root / assetsFolder; }
    std::filesystem::path libraryURL() const { return root / libraryFolder; }
    std::filesystem::path settingsURL() const { return root / fileName; }
    /// The settings' name when not empty, else the folder's name.
    std::string name() const;

    /// The file of an asset path ("/"-separated, relative to Assets); empty
    /// pieces are dropped and "." and ".." are resolved in the text without
    /// climbing above Assets. Links are not looked at: changes go through
    /// the database's checks.
    std::filesystem::path url(std::string_view assetPath) const;
    /// The asset path of a file inside Assets (links resolved on both
    /// sides), or none for Assets itself and anything outside it.
    std::optional<std::string> assetPath(const std::filesystem::path& url) const;

    /// Writes `settings` to the project file atomically; throws file and
    /// encoding errors.
    void saveSettings() const;
    /// Records the running engine's version in the settings and the file
    /// when it differs; writes nothing when equal. On a failed write the
    /// in-memory version stays changed.
    void stampEngineVersion();

    /// The stamped version when it belongs to another release than the
    /// running engine; none when never stamped.
    std::optional<EngineVersionMismatch> engineVersionMismatch() const;
    /// The same check on a project folder (or its "Project.json") on disk,
    /// reading only "engineVersion"; every problem answers none.
    static std::optional<EngineVersionMismatch> engineVersionMismatch(const std::filesystem::path& url);

    friend bool operator==(const Project&, const Project&) = default;
};

/// Absolute and lexically normal, without a trailing separator.
std::filesystem::path standardizedPath(const std::filesystem::path& url);

} // namespace quarn
