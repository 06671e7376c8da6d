#pragma once
#include "EngineAssets/Dialogue/DialogueAsset.h"
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineScene/Files/AssetID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Dialogues kept as ".dialogue" files under Assets/. The importer only
// registers them and reports their problems; readers decode the source (or
// a pack's copy of it) whenever they need it, so nothing of a dialogue goes
// into the Library.

namespace quarn {

class AssetDatabase;

/// The importer of ".dialogue" files: the dialogue's issues as warnings, no objects.
struct DialogueImporter {
    using Settings = NoImportSettings;
    /// The importer name a dialogue's record carries.
    static constexpr std::string_view importerName = "dialogue";

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const { return {"dialogue"}; }
    int64_t version() const { return 1; }

    /// AssetError::unreadable "not a dialogue: <short error>" when the file
    /// can't be read or decoded, with the context's warnings unchanged.
    /// Portraits and layouts are looked up in the context's path table.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
    /// What `importAsset` does with the source's bytes.
    static ImportedAsset importBytes(std::string_view bytes, ImportContext& context);
};

// MARK: Dialogue assets
//
// Paths go through AssetDatabase::validated; texts reach files only through
// the database's records. Main thread only.

/// Writes a new dialogue file at the path and rescans: the new asset's id.
/// Throws AssetFileError::invalidPath or exists (nothing written),
/// AssetError::noSuchAsset with the normalised path when the path's
/// extension belongs to another importer (nothing written) or the rescan
/// made no dialogue of it; file and encoding errors pass through.
AssetID createDialogue(AssetDatabase& database, const DialogueAsset& dialogue, std::string_view path);
/// Whether the asset's record names the "dialogue" importer.
bool isDialogue(const AssetDatabase& database, const AssetID& id);
/// The dialogue in a "dialogue" asset's file (the pack's bytes when one is
/// mounted), as read. None on every failure.
std::optional<DialogueAsset> dialogueContents(const AssetDatabase& database, const AssetID& id);
/// `dialogueContents` of the asset a text names: an "asset:" reference to a
/// known asset or an asset path (an optional leading "Assets/").
std::optional<DialogueAsset> dialogue(const AssetDatabase& database, std::string_view text);
/// Writes the dialogue over a "dialogue" asset's file and rescans: that
/// asset's warnings, then "import failed: <message>" for its failures.
/// Throws AssetError::noSuchAsset with the id's digits, before writing,
/// when there is no record or its importer is another.
std::vector<std::string> writeDialogue(AssetDatabase& database, const DialogueAsset& dialogue, const AssetID& id);
/// Validation with the database answering which assets exist, then the
/// problems of the UI layout the dialogue names.
std::vector<DialogueIssue> dialogueIssues(const AssetDatabase& database, const DialogueAsset& dialogue);

} // namespace quarn
