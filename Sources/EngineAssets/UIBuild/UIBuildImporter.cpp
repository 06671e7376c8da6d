/*
 * Reads ".ui" layouts for import, for the game and for editing, while the database keeps the
 * records and files. On import the bytes are decoded and validated: a file that can't be decoded
 * throws, whereas a layout with issues still imports and only gathers warnings. The imported
 * result stays empty, so later readers decode the layout again through the database. Lookups by
 * path resolve to an id first and then share the lookup by id.
 */
#include "EngineAssets/UIBuild/UIBuildImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/JSON/AssetJSON.h"

namespace quarn {

ImportedAsset UIBuildImporter::importAsset(ImportContext& context, const Settings&) const {
    std::vector<uint8_t> bytes;
    try {
        // Only the read is guarded here; decoding has its own guard in importBytes, so a failure
        // is wrapped once and its message prefix isn't doubled.
        bytes = context.data();
    } catch (const std::exception& error) {
        throw AssetError::unreadable("not a UI layout: " + UIBuild::describe(error));
    }
    // The view borrows `bytes`, which outlives the call.
    return importBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), context);
}

ImportedAsset UIBuildImporter::importBytes(std::string_view bytes, ImportContext& context) {
    UIBuild layout;
    try {
        layout = AssetJSON::decodeFile<UIBuild>(bytes);
    } catch (const std::exception& error) {
        throw AssetError::unreadable("not a UI layout: " + UIBuild::describe(error));
    }
    // "asset:" references by their id, other texts as paths with one
    // leading "Assets/" dropped.
    AssetValueTest test(context.assetsByPath);
    auto exists = [&](const std::string& text) { return test(text); };
    for (const UIBuildIssue& issue : layout.validate(exists)) context.warn(issue.description());
    return ImportedAsset();
}

// MARK: Layout assets

std::optional<UIBuild> uiBuild(const AssetDatabase& database, const AssetID& id) {
    return database.readAuthored<UIBuild>(id, UIBuildImporter::importerName, true);
}

std::optional<UIBuild> uiBuild(const AssetDatabase& database, std::string_view path) {
    path = withoutAssetsFolder(path);
    // "Assets/menu.ui" and "menu.ui" both look up "menu.ui" here; a path without a record gives
    // nullopt before any file is read.
    std::optional<AssetID> id = database.idForPath(path);
    if (!id) return std::nullopt;
    return uiBuild(database, *id);
}

std::optional<UIBuildForGame> uiBuildForGame(AssetDatabase& database, const AssetID& id) {
    assertMainThread("uiBuildForGame");
    const AssetRecord* record = database.record(id);
    // Checked before loading, so an id of another importer's asset never triggers a load here.
    if (!record || record->importer != UIBuildImporter::importerName) return std::nullopt;
    // Loading stamps the asset with the revision views compare later.
    if (!database.isMounted()) database.asset(id);
    std::optional<UIBuild> layout = uiBuild(database, id);
    if (!layout) return std::nullopt;
    // Read after the load above, which is what gives the asset its revision; taken earlier, it
    // could miss that stamp.
    int64_t revision = database.isMounted() ? 0 : database.revision(id);
    return UIBuildForGame{std::move(*layout), revision};
}

AssetID createUIBuild(AssetDatabase& database, const UIBuild& layout, std::string_view path) {
    return database.createAuthored(layout, path, UIBuildImporter::importerName);
}

std::vector<std::string> writeUIBuild(AssetDatabase& database, const UIBuild& layout, const AssetID& id) {
    return database.writeAuthored(layout, id, UIBuildImporter::importerName);
}

std::vector<UIBuildIssue> uiBuildIssues(const AssetDatabase& database, const UIBuild& layout) {
    assertMainThread("uiBuildIssues");
    // The callback captures the database by reference and answers during validation, hence the
    // main thread check first.
    return layout.validate(
        [&](const std::string& text) { return database.assetIDForTableValue(text).has_value(); });
}

} // namespace quarn
