/*
 * Checks timeline files on import and gives the rest of the engine its ways to create, read, find
 * and write timeline assets. Importing decodes the bytes and turns each problem sentence into a
 * warning; the asset it returns is empty. The free functions pass the importer's name to the
 * database or compare it with a record's, which keeps them to timeline assets.
 */
#include "EngineAssets/Timeline/TimelineImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Timeline/TimelineCheck.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Files/AssetReference.h"

namespace quarn {

ImportedAsset TimelineImporter::importAsset(ImportContext& context, const Settings&) const {
    std::vector<uint8_t> bytes;
    try {
        // Reading has its own try block so that a failed read and a failed decode end in the same
        // kind of error with the same prefix.
        bytes = context.data();
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a timeline: ") + error.what());
    }
    // The view points into `bytes`, which lives until the call has returned.
    return importBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), context);
}

ImportedAsset TimelineImporter::importBytes(std::string_view bytes, ImportContext& context) {
    Timeline timeline;
    try {
        // Decoding comes before any warning is added, so a file that fails here leaves none
        // behind.
        timeline = Timeline::decodeFile(bytes);
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a timeline: ") + error.what());
    }
    AssetValueTest test(context.assetsByPath);
    // Captures the test by reference, so one lookup object serves all the names in the timeline.
    auto exists = [&](const std::string& text) { return test(text); };
    for (std::string& problem : TimelineCheck::problems(timeline, exists)) context.warn(std::move(problem));
    return ImportedAsset();
}

// MARK: Timeline assets

AssetID createTimeline(AssetDatabase& database, const Timeline& timeline, std::string_view path) {
    return database.createAuthored(timeline, path, TimelineImporter::importerName);
}

std::optional<Timeline> timeline(const AssetDatabase& database, const AssetID& id) {
    return database.readAuthored<Timeline>(id, TimelineImporter::importerName, true);
}

std::optional<AssetID> timelineID(const AssetDatabase& database, std::string_view key) {
    assertMainThread("timelineID");
    std::optional<AssetID> id = database.assetIDForTableValue(utf8::trimmingSpacesAndTabs(key));
    if (!id) return std::nullopt;
    // An id alone is not enough: the key may name an asset of another importer, or one without a
    // record, and both answer none.
    const AssetRecord* record = database.record(*id);
    if (!record || record->importer != TimelineImporter::importerName) return std::nullopt;
    return id;
}

std::vector<std::string> writeTimeline(AssetDatabase& database, const Timeline& timeline, const AssetID& id) {
    return database.writeAuthored(timeline, id, TimelineImporter::importerName);
}

std::vector<std::string> timelineProblems(const AssetDatabase& database, const Timeline& timeline) {
    assertMainThread("timelineProblems");
    // Asks the database where the importer asks its context's path table; the sentences come from
    // the same check.
    return TimelineCheck::problems(
        timeline, [&](const std::string& text) { return database.assetIDForTableValue(text).has_value(); });
}

} // namespace quarn
