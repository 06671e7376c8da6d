#pragma once
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineScene/Files/AssetID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// UI layouts kept as ".ui" files under Assets/. The importer only checks
// them; readers decode the source (or a pack's copy of it), so nothing of a
// layout goes into the Library.

namespace quarn {

class AssetDatabase;

/// The importer of ".ui" files: validation issues as warnings, no objects.
struct UIBuildImporter {
    using Settings = NoImportSettings;
    /// The importer name a layout's record carries.
    static constexpr std::string_view importerName = "ui";

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const { return {"ui"}; }
    int64_t version() const { return 1; }

    /// AssetError::unreadable "not a UI layout: <description>" when the file
    /// can't be read or decoded. Images are looked up in the context's path
    /// table.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
    /// What `importAsset` does with the source's bytes.
    static ImportedAsset importBytes(std::string_view bytes, ImportContext& context);
};

// MARK: Layout assets
//
// Paths go through AssetDatabase::validated; keys reach files only through
// the database's records. Main thread only.

/// The layout in a "ui" asset's file (the pack's bytes when one is
/// mounted), as read. None on every failure.
std::optional<UIBuild> uiBuild(const AssetDatabase& database, const AssetID& id);
/// The same by asset path, with or without one leading "Assets/".
std::optional<UIBuild> uiBuild(const AssetDatabase& database, std::string_view path);

struct UIBuildForGame {
    UIBuild build;
    /// Rises whenever a reimport replaces the asset; 0 with a pack mounted.
    int64_t revision = 0;
};
/// The layout with its revision, for views that follow later changes: the
/// asset is loaded first, so that it carries a revision.
std::optional<UIBuildForGame> uiBuildForGame(AssetDatabase& database, const AssetID& id);

/// Writes a new layout file at the path and rescans: the new asset's id.
/// Throws AssetFileError::invalidPath or exists (nothing written),
/// AssetError::noSuchAsset with the normalised path when the path's
/// extension belongs to another importer (nothing written) or the rescan
/// made no layout of it; file and encoding errors pass through.
AssetID createUIBuild(AssetDatabase& database, const UIBuild& layout, std::string_view path);
/// Writes the layout over a "ui" asset's file and rescans: that asset's
/// warnings, then "import failed: <message>" for its failures. Throws
/// AssetError::noSuchAsset with the id's digits, before writing, when there
/// is no record or its importer is another.
std::vector<std::string> writeUIBuild(AssetDatabase& database, const UIBuild& layout, const AssetID& id);
/// Validation with the database answering which images exist.
std::vector<UIBuildIssue> uiBuildIssues(const AssetDatabase& database, const UIBuild& layout);

} // namespace quarn
