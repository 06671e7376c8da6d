#pragma once
#include "Engine/Cooking/CookOptions.h"
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

/// One cook, resolved: the scene files to ship, the assets named for
/// inclusion, every asset the project knows as the cook sees it, and the
/// table of asset paths. Made by `AssetCooker::plan` on the main thread; it
/// holds no reference to the database (everything is copied in), so the run
/// may go on elsewhere. Treat it as immutable once made.
struct CookPlan {
    struct SceneFile {
        /// The file that was found.
        std::filesystem::path url;
        /// The scene's name in the pack: its path relative to Assets when it
        /// lies inside Assets, else its file name.
        std::string path;
        friend bool operator==(const SceneFile&, const SceneFile&) = default;
    };

    /// One asset as the cook sees it.
    struct Source {
        AssetID id;
        /// Relative to Assets, "/"-separated.
        std::string path;
        /// Assets joined with `path`.
        std::filesystem::path sourceURL;
        /// A copy of the database's importer named by the record (shared by
        /// the plan's sources of that importer); null when the record names
        /// none or the registry lacks it: the asset ships as its raw file.
        std::shared_ptr<const AnyAssetImporter> importer;
        /// The importer settings stored in the sidecar.
        std::optional<JSONValue> settings;
        /// The source's content hash as the database recorded it.
        std::string sourceHash;
        /// The canonical settings text of the asset's Library import, only
        /// when that import is current (no error, nothing changed since) and
        /// its artifacts manifest reads; absent otherwise, and then the cook
        /// does not reuse it.
        std::optional<std::string> librarySettings;
        /// The asset's import artifacts folder in the Library, whether or not
        /// it exists.
        std::filesystem::path libraryDirectory;
    };

    /// The project settings' name, or the project folder's name when empty.
    std::string projectName;
    std::filesystem::path assetsURL;
    std::filesystem::path libraryURL;
    /// A copy of the options the plan was made from.
    CookOptions options;
    /// One per entry of `options.scenes`, in order.
    std::vector<SceneFile> scenes;
    /// One per entry of `options.include`, in order; an asset named twice is
    /// listed twice.
    std::vector<AssetID> include;
    /// One per asset record of the database.
    std::unordered_map<AssetID, Source> sources;
    /// Asset path (relative to Assets, "/"-separated) to id.
    std::unordered_map<std::string, AssetID> assetsByPath;

    // MARK: Reference scanning (any thread; none of them throws)
    //
    // Scanners answer ids in the order found, repeats included.

    /// Every "asset:" in the bytes followed by 32 characters that
    /// AssetID::parse accepts (a "#sub-asset" after them is not read).
    /// Scanning resumes 6 bytes after each "asset:", valid or not, so
    /// "asset:asset:<id>" still finds the id; a reference whose 32 characters
    /// would run past the end is not found.
    static std::vector<AssetID> references(std::span<const uint8_t> bytes);
    static std::vector<AssetID> references(std::string_view bytes) {
        return references(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }

    /// The ids of the strings in a JSON file (fragments allowed) that name an
    /// asset by path: a string containing "." and not beginning with
    /// "asset:", one leading "Assets/" removed, looked up exactly (case
    /// kept). A string beginning with "{" or "[" that itself parses as JSON
    /// is walked instead; one that does not is looked up like any other.
    /// Object values are walked in ascending key order (so the answer does
    /// not depend on the file's key order); keys are never looked up.
    /// Nothing, without parsing, for an empty table; nothing for bytes that
    /// are not JSON.
    ///
    /// Hostile files stay bounded: nesting is walked over an explicit stack
    /// (the reader takes a million levels), JSON inside strings is parsed at
    /// most `maxStringNesting` levels deep and deeper strings count as plain
    /// text, and a parsed string's document is freed once walked.
    static std::vector<AssetID> pathReferences(std::span<const uint8_t> bytes,
                                               const std::unordered_map<std::string, AssetID>& assetsByPath);
    static std::vector<AssetID> pathReferences(std::string_view bytes,
                                               const std::unordered_map<std::string, AssetID>& assetsByPath) {
        return pathReferences(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), assetsByPath);
    }
    static constexpr std::size_t maxStringNesting = 64;

    /// The first occurrence of each id, in order.
    static std::vector<AssetID> unique(const std::vector<AssetID>& ids);

    /// The terrain a path build follows: the source read beneath the Assets
    /// folder (never through a link) and decoded as a `PathBuild` with the
    /// asset decoder; when its terrain is on, the terrain's asset trimmed of
    /// spaces and tabs and one leading "Assets/" looked up in
    /// `assetsByPath`. None on every failure.
    std::optional<AssetID> pathTerrain(const Source& source) const;
};

} // namespace quarn
