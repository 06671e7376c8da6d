/*
 * Turns the bytes of one file into an asset with a single prefab object. The bytes go to the
 * variant reader first; when it answers nothing they are parsed as JSON, the top-level members are
 * checked, and the untouched bytes become the prefab's scene text. Entries of the entity list are
 * not examined, so a wrong one still imports.
 */
#include "EngineAssets/Prefabs/PrefabFileImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineScene/Files/SceneFile.h"
#include "EngineScene/JSON/JSONValue.h"

namespace quarn {

namespace {

// The file name of the asset path without its folder and extension.
std::string prefabObjectName(const std::string& assetPath) {
    std::size_t slash = assetPath.find_last_of('/');
    std::string name = slash == std::string::npos ? assetPath : assetPath.substr(slash + 1);
    // Only the last extension goes: "props/tree.v2.prefab" gives "tree.v2". A dot in first place
    // is kept, so ".prefab" doesn't end up as an empty name.
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

ImportedAsset PrefabFileImporter::importAsset(ImportContext& context, const Settings&) const {
    std::vector<uint8_t> bytes = context.data();
    std::optional<PrefabAsset> prefab;
    if (std::optional<PrefabVariant> variant = PrefabVariant::fromFileData(bytes)) {
        prefab = PrefabAsset(std::move(*variant));
    } else {
        // The header only: the entities are counted, never decoded.
        std::optional<JSONValue> tree;
        // A parse error leaves `tree` empty, which makes every pointer below null, so text that
        // isn't JSON gets the same "not a prefab" error as JSON of the wrong shape.
        try {
            tree = JSONValueParser::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                          {.entityReferences = false});
        } catch (const std::exception&) {
        }
        const JSONObject* header = tree ? tree->asObject() : nullptr;
        const JSONValue* format = header ? header->find("format") : nullptr;
        const JSONValue* version = header ? header->find("version") : nullptr;
        const JSONValue* entities = header ? header->find("entities") : nullptr;
        if (!format || !format->asString() || !version || !version->asInt() || !entities || !entities->asArray())
            throw AssetError::unreadable("not a prefab (scene file)");
        if (!FileFormat::matches(*format->asString(), SceneFile::format()))
            throw AssetError::unreadable("not a prefab (scene file)");
        // Older versions pass; only a number above the current one is refused.
        if (*version->asInt() > SceneFile::currentVersion) throw AssetError::unreadable("written by a newer engine");
        if (entities->asArray()->empty()) throw AssetError::unreadable("the prefab has no entities");
        prefab = PrefabAsset(std::move(bytes));
    }
    ImportedAsset asset;
    asset.add("prefab", prefabObjectName(context.assetPath), AssetObject::prefab(std::move(*prefab)));
    return asset;
}

} // namespace quarn
