/*
 * Turns the bytes of a material file into an imported asset holding a single material object. The
 * import decodes the JSON, rejects numbers that are not finite, and only then resolves and
 * compiles a graph if there is one, so the graph compiler sees finite numbers only. The finite
 * check and the graph step work on the decoded material rather than on the file text. Nothing is
 * kept between calls: compile warnings go to the import context, and a rejected parameter ends the
 * import with an exception.
 */
#include "EngineAssets/Materials/MaterialFileImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace quarn {

namespace {

// The file name of the asset path without its folder and extension.
std::string materialObjectName(const std::string& assetPath) {
    std::size_t slash = assetPath.find_last_of('/');
    std::string name = slash == std::string::npos ? assetPath : assetPath.substr(slash + 1);
    // Only the last extension goes: "Assets/Rock.old.material" gives "Rock.old". A name whose only
    // dot comes first, such as ".material", is kept whole, so the object name does not become
    // empty.
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

namespace {

// The dotted key below `prefix` of the tree's first number that is not
// finite, in key order, or none. Walks iteratively; a deep tree costs no
// quadratic texts, since only the reported path is spelled.
std::optional<std::string> firstNonFinite(const JSONValue& root, const std::string& prefix) {
    // Every value met, with its parent and its key: an array index, or an
    // object key when the index is `none`.
    struct Visit {
        const JSONValue* value;
        // An index into `visits`, not a pointer, because the vector may reallocate as it grows.
        std::size_t parent;
        std::string_view key;
        std::size_t index;
    };
    constexpr std::size_t none = SIZE_MAX;
    std::vector<Visit> visits{{&root, none, {}, none}};
    // A stack of indices into `visits`. Popping it leaves the entry in `visits`, so the parent
    // chain of a later value stays intact.
    std::vector<std::size_t> open{0};
    while (!open.empty()) {
        const std::size_t at = open.back();
        open.pop_back();
        const JSONValue* value = visits[at].value;
        if (const JSONValue::Double* number = value->asDouble()) {
            if (std::isfinite(number->value)) continue;
            std::vector<std::string> segments;
            // Climbs from the number to the root, collecting segments backwards: "3", then
            // "baseColor" for the fourth lane, which reads "baseColor.3" once reversed. The root
            // adds no segment, so a root that is itself the number is reported as `prefix` alone.
            for (std::size_t k = at; visits[k].parent != none; k = visits[k].parent)
                segments.push_back(visits[k].index == none ? std::string(visits[k].key) : std::to_string(visits[k].index));
            std::string path = prefix;
            for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment)
                path += (path.empty() ? "" : ".") + *segment;
            return path;
        }
        // Children pushed last to first, so the walk goes in key order.
        if (const JSONArray* array = value->asArray()) {
            for (std::size_t i = array->size(); i-- > 0;) {
                visits.push_back({&(*array)[i], at, {}, i});
                open.push_back(visits.size() - 1);
            }
        } else if (const JSONObject* object = value->asObject()) {
            for (auto member = object->end(); member != object->begin();) {
                --member;
                visits.push_back({&member->value, at, member->key, none});
                open.push_back(visits.size() - 1);
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> MaterialFileImporter::nonFiniteParameter(const MaterialAsset& material) {
    // The graph's values are walked where they are: a graph may nest deeper
    // than the encoder writes, and every other part is a small fixed shape.
    MaterialAsset parameters = material;
    parameters.graph.reset();
    // The temporary tree is gone after this initialiser, which is fine because the returned key is
    // an owned string, not a view into it.
    if (std::optional<std::string> key = firstNonFinite(AssetJSON::value(parameters), "")) return key;
    if (!material.graph) return std::nullopt;
    for (std::size_t i = 0; i < material.graph->nodes.size(); ++i) {
        const MaterialGraphNode& node = material.graph->nodes[i];
        const std::string prefix = "graph.nodes." + std::to_string(i) + ".";
        // The position is a typed member rather than a JSON value, so it is tested lane by lane.
        if (node.position)
            for (std::size_t lane = 0; lane < 2; ++lane)
                if (!std::isfinite((*node.position)[lane])) return prefix + "position." + std::to_string(lane);
        for (const auto& [name, value] : node.fields)
            if (std::optional<std::string> key = firstNonFinite(value, prefix + name)) return key;
    }
    for (const auto& [name, value] : material.graph->output)
        if (std::optional<std::string> key = firstNonFinite(value, "graph.output." + name)) return key;
    return std::nullopt;
}

void MaterialFileImporter::compileGraph(MaterialAsset& material, ImportContext& context) {
    if (!material.graph) return;
    for (MaterialGraphNode& node : material.graph->nodes) {
        auto entry = node.fields.find("texture");
        if (entry == node.fields.end()) continue;
        const std::string* text = entry->second.asString();
        if (!text || text->empty()) continue;
        // This view points into the string held by `entry->second`, so it must not be used once
        // that value is reassigned below.
        std::string_view trimmed = utf8::trimmingHorizontalWhiteSpace(*text);
        if (std::optional<AssetReference> reference = AssetReference::parse(trimmed)) {
            entry->second = JSONValue(reference->description());
            continue;
        }
        std::string_view path = trimmed;
        path = withoutAssetsFolder(path);
        if (std::optional<AssetID> asset = context.assetsByPath.find(path))
            entry->second = JSONValue(AssetReference(*asset).description());
    }
    // Compiled after the rewrite above, so the program's texture list is built from the canonical
    // texts.
    MaterialGraphCompilation compilation = MaterialGraphCompiler::compile(*material.graph);
    for (std::string& warning : compilation.warnings) context.warn(std::move(warning));
    std::vector<AssetReference> textures;
    if (compilation.program) textures = compilation.program->textures;
    // With two textures, slots 0 and 1 are set and 2 to 4 are cleared. Without a program all five
    // are cleared, whatever the file held; textures past the fifth get no slot.
    auto slot = [&](std::size_t i) {
        return i < textures.size() ? std::optional<AssetReference>(textures[i]) : std::nullopt;
    };
    material.shading = ShadingModel::pbr;
    material.texture = slot(0);
    material.metallicRoughnessTexture = slot(1);
    material.normalTexture = slot(2);
    material.occlusionTexture = slot(3);
    material.emissiveTexture = slot(4);
}

ImportedAsset MaterialFileImporter::importAsset(ImportContext& context, const Settings&) const {
    const std::vector<uint8_t> bytes = context.data();
    MaterialAsset material =
        AssetJSON::decodeFile<MaterialAsset>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (std::optional<std::string> key = nonFiniteParameter(material))
        throw AssetError::unreadable(context.assetPath + ": material parameter '" + *key + "' is not finite");
    if (material.graph) compileGraph(material, context);
    ImportedAsset asset;
    asset.add("material", materialObjectName(context.assetPath), AssetObject::material(std::move(material)));
    return asset;
}

} // namespace quarn
