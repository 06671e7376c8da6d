/*
 * Stores and reads animation graphs as authored assets, and answers lookups about clips: their
 * keys, skeletons and retargeted copies. Graphs are written through the shared authored-asset
 * helpers under the graph importer's name, but read as raw bytes that go to the graph's own
 * decoder. Lookups that find nothing answer none, while key normalizing gives its input back.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/AnimationGraph/AnimationGraphImporter.h"
#include "EngineAssets/Characters/CharacterRig.h"

namespace quarn {

AssetID AssetDatabase::createAnimationGraph(const AnimationGraph& graph, std::string_view path) {
    return createAuthored(graph, path, AnimationGraphImporter::importerName);
}

std::optional<AnimationGraph> AssetDatabase::animationGraph(const AssetID& id) const {
    // With false as the last argument the bytes come from the Assets folder even when a pack is
    // set; an asset of another importer gives none.
    std::optional<std::string> bytes = authoredBytes(id, AnimationGraphImporter::importerName, false);
    if (!bytes) return std::nullopt;
    // The graph's own reader: it bounds the nesting its recursive decoding meets.
    try {
        return AnimationGraph::decodeFile(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> AssetDatabase::writeAnimationGraph(const AnimationGraph& graph, const AssetID& id) {
    return writeAuthored(graph, id, AnimationGraphImporter::importerName);
}

std::vector<std::string> AssetDatabase::animationClipKeys() const {
    std::vector<std::string> keys;
    for (const AssetReference& reference : references(AssetKind::animation)) keys.push_back(reference.description());
    return keys;
}

// Brings path keys to the reference form `animationClipKeys` lists: "Hero.glb#Walk" becomes a
// reference to that file's id with clip "Walk", and "Hero.glb#" one without a clip. A path with no
// asset comes back unchanged.
std::string AssetDatabase::normalizedAssetKey(std::string_view key) const {
    if (key.starts_with(AssetReference::scheme)) return std::string(key);
    std::size_t hash = key.find('#');
    std::optional<AssetID> id = idForPath(key.substr(0, hash));
    if (!id) return std::string(key);
    std::optional<std::string> clip;
    if (hash != std::string_view::npos && hash + 1 < key.size()) clip = std::string(key.substr(hash + 1));
    return AssetReference(*id, clip).description();
}

std::optional<AnimationSkeleton> AssetDatabase::animationSkeleton(const AssetReference& reference) {
    // A character's rig wins over a prefab. Only the reference's asset counts; its clip is
    // ignored.
    if (std::optional<CharacterBuild> build = character(reference.asset)) return build->rig().animationSkeleton();
    std::shared_ptr<const PrefabAsset> prefab = this->prefab(AssetReference(reference.asset));
    if (!prefab || prefab->roots.empty()) return std::nullopt;
    return AnimationSkeleton(*prefab);
}

std::optional<AnimationClip> AssetDatabase::retargetedAnimationClip(const AssetReference& reference,
                                                                    const AnimationSkeleton& target,
                                                                    const AnimationRetargetOptions& options) {
    std::shared_ptr<const AnimationClip> clip = animationClip(reference);
    if (!clip) return std::nullopt;
    return clip->retargeted(target, options);
}

} // namespace quarn
