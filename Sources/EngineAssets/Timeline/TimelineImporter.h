#pragma once
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Timeline/Timeline.h"
#include "EngineScene/Files/AssetID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Timelines kept as ".timeline" files under Assets/. The importer only
// checks them; readers decode the source (or a pack's copy of it), so
// nothing of a timeline goes into the Library.

namespace quarn {

class AssetDatabase;

/// The importer of ".timeline" files: check sentences as warnings, no objects.
struct TimelineImporter {
    using Settings = NoImportSettings;
    /// The importer name a timeline's record carries.
    static constexpr std::string_view importerName = "timeline";

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const { return {"timeline"}; }
    int64_t version() const { return 1; }

    /// AssetError::unreadable "not a timeline: <error>" when the file can't
    /// be read or decoded, with the context's warnings unchanged. Sounds,
    /// effects and dialogues are looked up in the context's path table.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
    /// What `importAsset` does with the source's bytes.
    static ImportedAsset importBytes(std::string_view bytes, ImportContext& context);
};

// MARK: Timeline assets
//
// Paths go through AssetDatabase::validated; keys reach files only through
// the database's records. Main thread only.

/// Writes a new timeline file at the path and rescans: the new asset's id.
/// Throws AssetFileError::invalidPath or exists (nothing written),
/// AssetError::noSuchAsset with the normalised path when the path's
/// extension belongs to another importer (nothing written) or the rescan
/// made no timeline of it; file and encoding errors pass through.
AssetID createTimeline(AssetDatabase& database, const Timeline& timeline, std::string_view path);
/// The timeline in a "timeline" asset's file (the pack's bytes when one is
/// mounted), as read: neither normalised nor checked. None on every failure.
std::optional<Timeline> timeline(const AssetDatabase& database, const AssetID& id);
/// The timeline asset a key names: blanks and tabs trimmed, then an "asset:"
/// reference to a known asset or an asset path (an optional leading
/// "Assets/"); only a record with importer "timeline" answers.
std::optional<AssetID> timelineID(const AssetDatabase& database, std::string_view key);
/// Writes the timeline over a "timeline" asset's file and rescans: that
/// asset's warnings, then "import failed: <message>" for its failures.
/// Throws AssetError::noSuchAsset with the id's digits, before writing,
/// when there is no record or its importer is another (so a model's or a
/// table's source is never overwritten).
std::vector<std::string> writeTimeline(AssetDatabase& database, const Timeline& timeline, const AssetID& id);
/// The check with the database answering which sounds, effects and
/// dialogues exist.
std::vector<std::string> timelineProblems(const AssetDatabase& database, const Timeline& timeline);

} // namespace quarn
