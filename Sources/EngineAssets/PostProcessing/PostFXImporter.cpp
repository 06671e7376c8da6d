#include "EngineAssets/PostProcessing/PostFXImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/Files/SubAssetNamer.h"
#include "EngineScene/JSON/AssetJSON.h"

namespace quarn {

namespace {

/// Whether a LUT text may name a file under Assets: the database's path
/// rules, with no leading or trailing "/" to trim away. Anything else is
/// never read, so the file cannot steer a read out of the project.
bool isAssetPathText(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    try {
        return AssetDatabase::validated(path) == path;
    } catch (const std::exception&) {
        return false;
    }
}

/// The profile's LUT as a reference when the path names a known asset; a
/// missing one warns and is watched for, so the profile imports again once
/// the table is added.
void resolveProfileLUT(PostProcessSettings& settings, ImportContext& context) {
    const std::string_view trimmed = utf8::trimmingHorizontalWhiteSpace(settings.lut.value());
    if (trimmed.empty() || AssetReference::parse(trimmed)) return;
    std::string_view path = trimmed;
    path = withoutAssetsFolder(path);
    if (std::optional<AssetID> id = context.assetsByPath.find(path)) {
        settings.lut = AssetReference(*id).description();
        return;
    }
    const std::string text(trimmed);
    context.warn("lut " + text + ": no such asset (a path under Assets/)");
    if (!isAssetPathText(path)) return;
    // Climb from the profile's folder to Assets.
    size_t components = 0;
    std::string_view rest = context.assetPath;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        if (slash != 0) ++components;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::string relative;
    for (size_t i = 1; i < components; ++i) relative += "../";
    relative += path;
    try {
        context.readDependency(relative);
    } catch (const std::exception&) {
        // Missing is the expected case; the record stays.
    }
}

} // namespace

ImportedAsset PostFXImporter::importAsset(ImportContext& context, const Settings&) const {
    std::vector<uint8_t> bytes;
    try {
        bytes = context.data();
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a post-fx profile: ") + error.what());
    }
    return importBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), context);
}

ImportedAsset PostFXImporter::importBytes(std::string_view bytes, ImportContext& context) {
    PostProcessSettings settings;
    try {
        settings = AssetJSON::decodeFile<PostProcessSettings>(bytes);
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a post-fx profile: ") + error.what());
    }
    for (std::string& warning : settings.validationWarnings()) context.warn(std::move(warning));
    resolveProfileLUT(settings, context);

    std::string_view base = context.assetPath;
    if (size_t slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
    if (size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
    const std::string name(base);

    PrefabNode root(name, Transform());
    root.postFX = std::move(settings);
    SubAssetNamer namer;
    const std::string id = namer.id("prefab", name, 0);
    ImportedAsset asset;
    asset.add(id, name, AssetObject::prefab(PrefabAsset(std::vector<PrefabNode>{std::move(root)})));
    asset.main = id;
    return asset;
}

AssetID createPostFX(AssetDatabase& database, const PostProcessSettings& settings, std::string_view path) {
    return database.createAuthored(settings, path, PostFXImporter::importerName);
}

std::optional<PostProcessSettings> postFX(const AssetDatabase& database, const AssetID& id) {
    return database.readAuthored<PostProcessSettings>(id, PostFXImporter::importerName);
}

std::vector<std::string> writePostFX(AssetDatabase& database, const PostProcessSettings& settings, const AssetID& id) {
    return database.writeAuthored(settings, id, PostFXImporter::importerName);
}

} // namespace quarn
