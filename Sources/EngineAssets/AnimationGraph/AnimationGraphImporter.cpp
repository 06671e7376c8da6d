/*
 * Turns the bytes of an animation graph file into an asset with a single main object. Reading and
 * decoding failures both become the same kind of AssetError, while problems in a decoded graph
 * only become warnings on the context.
 */
#include "EngineAssets/AnimationGraph/AnimationGraphImporter.h"

#include "EngineAssets/AnimationGraph/AnimationGraphCheck.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineScene/Files/SubAssetNamer.h"

namespace quarn {

ImportedAsset AnimationGraphImporter::importAsset(ImportContext& context, const Settings&) const {
    std::vector<uint8_t> bytes;
    try {
        bytes = context.data();
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not an animgraph file: ") + error.what());
    }
    return importBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), context);
}

ImportedAsset AnimationGraphImporter::importBytes(std::string_view bytes, ImportContext& context) {
    AnimationGraph graph;
    try {
        graph = AnimationGraph::decodeFile(bytes);
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not an animgraph file: ") + error.what());
    }
    // Runs after decoding has succeeded, so a failed import adds no warnings, and before the graph
    // is moved into the asset below. No clip lookup is given, so missing clips aren't reported
    // here.
    for (std::string& problem : AnimationGraphCheck::problems(graph)) context.warn(std::move(problem));
    const std::string name = pathDeletingExtension(pathLastComponent(context.assetPath));
    SubAssetNamer namer;
    const std::string id = namer.id(importerName, name, 0);
    ImportedAsset asset;
    asset.add(id, name, AssetObject::animationGraph(std::move(graph)));
    asset.main = id;
    return asset;
}

} // namespace quarn
