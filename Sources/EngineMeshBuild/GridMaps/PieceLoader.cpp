/*
 * Turns the asset IDs and mesh names a grid map uses into imported assets, mesh geometry and node
 * trees. The constructor inverts the path table and works out the assets root. From then on
 * `imported` tries its remembered answers, then the piece cache, and only then runs an importer,
 * so the scratch folder exists only once an importer has to run. `geometry` builds on `imported`
 * for other assets and on the meshes `builtinMesh` has stored for the map itself. `sceneNodes`
 * stands apart: it uses no loader state and turns scene JSON into trees in two passes, entities
 * first and links second.
 */
#include "EngineMeshBuild/GridMaps/PieceLoader.h"

#include "EngineAssets/Components/RenderHandles.h"
#include "EngineAssets/Database/AssetSidecar.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/PrivateFolder.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/SecureRandom.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Import/AssetsPrefix.h"
#include "EngineMeshBuild/Import/TerrainImporter.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONPlainValue.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unordered_set>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// An empty TMPDIR counts as unset. Taken literally it would give a relative path, and the scratch
// folder would land in the working directory.
fs::path pieceLoaderTemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

std::string pieceLoaderScratchName() { return "gridmap-" + randomUUIDString(); }

// Looks for the dot in the last path component only, so "v1.2/Oak" has no extension, while
// "Props/Oak.MeshBuild" gives "meshbuild". Only ASCII letters are lowered, which keeps the result
// independent of the locale.
std::string pieceLoaderLowercasedExtension(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = last.rfind('.');
    std::string extension(dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return extension;
}

/// A JSON number as an integer, fractions truncated; none outside the
/// 64-bit range.
std::optional<int64_t> sceneNodeInteger(const JSONValue& value) {
    if (const int64_t* number = value.asInt()) return *number;
    if (const JSONValue::Double* d = value.asDouble()) {
        // NaN has to go here: it would fail both range comparisons below and reach the cast.
        if (!std::isfinite(d->value)) return std::nullopt;
        double t = std::trunc(d->value);
        // The bounds differ on purpose. -2^63 fits an int64_t and is exact as a double; 2^63 is
        // the first value too large, and 2^63 - 1 has no exact double to compare with. Casting a
        // value outside the range would be undefined. In range, 3.9 gives 3 and -3.9 gives -3.
        if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
        return int64_t(t);
    }
    return std::nullopt;
}

/// The numbers of an array as floats; other elements, and numbers no finite
/// float holds, are skipped.
std::vector<float> sceneNodeFloats(const JSONValue* value) {
    std::vector<float> out;
    const JSONArray* array = value ? value->asArray() : nullptr;
    if (!array) return out;
    for (const JSONValue& element : *array) {
        float f = 0;
        // Skipping shortens the result instead of leaving a gap, so [1, "x", 3] gives two floats
        // and fails the callers' check for exactly three.
        if (plainJSON::take(element, f)) out.push_back(f);
    }
    return out;
}

} // namespace

PieceLoader::PieceLoader(ImportContext context, std::optional<AssetImporterRegistry> importers)
    : context_(std::move(context)), registry_(std::move(importers)) {
    for (const auto& [path, id] : context_.assetsByPath.all()) {
        // Of two paths of one asset, the smaller wins, so the choice does not
        // depend on the table's order.
        auto [it, added] = paths_.try_emplace(id, path);
        if (!added && path < it->second) it->second = path;
    }
    assetsRoot_ = context_.sourceURL;
    // Climbs one folder per piece of the asset path: for "Maps/Town.gridmap" two steps lead from
    // the file to the root. This relies on the source path ending in the asset path.
    for (std::size_t n = pathPieces(context_.assetPath).size(); n > 0; --n)
        assetsRoot_ = assetsRoot_.parent_path();
    scratch_ = pieceLoaderTemporaryFolder() / pieceLoaderScratchName();
    // Takes the assets root, so it has to follow the climb above.
    cache_ = GridMapPieceCache::make(context_, assetsRoot_);
}

PieceLoader::~PieceLoader() { removeScratch(); }

const AssetImporterRegistry& PieceLoader::registry() {
    // The built-in registry is created on first need, so a loader whose pieces never get as far as
    // choosing an importer doesn't pay for it.
    if (!registry_) registry_ = AssetImporterRegistry::builtIn();
    return *registry_;
}

bool PieceLoader::makeScratch() {
    if (scratchMade_) return true;
    // Made exclusively: a name someone else holds is never reused, whatever
    // is there.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // mkdir fails with EEXIST when anything holds the name, which a call that accepts an
        // existing folder would hide.
        if (::mkdir(scratch_.c_str(), 0700) == 0) {
            // Set before the privacy check, because removeScratch does nothing while the flag is
            // false and a failed check would leave the folder behind.
            scratchMade_ = true;
            try {
                ensurePrivateFolder(scratch_);
            } catch (const std::exception&) {
                removeScratch();
                return false;
            }
            return true;
        }
        // Only a taken name is worth another draw. Other errors, such as a missing parent or no
        // permission, would come back with any name.
        if (errno != EEXIST) return false;
        scratch_ = scratch_.parent_path() / pieceLoaderScratchName();
    }
    return false;
}

void PieceLoader::removeScratch() noexcept {
    if (!scratchMade_) return;
    // Cleared before the attempt, so a second call, such as the destructor's after cleanUp, does
    // nothing even if the removal failed. Errors are swallowed below because the function is
    // noexcept and runs during destruction.
    scratchMade_ = false;
    try {
        // Through the parent, so links inside go as links.
        ConfinedFolder::open(scratch_.parent_path()).remove(scratch_.filename().string());
    } catch (...) {
    }
}

void PieceLoader::cleanUp() {
    removeScratch();
    if (cache_) cache_->removeUnused();
}

const ImportedAsset* PieceLoader::imported(const AssetID& id) {
    // Two levels of absence: no entry means never asked, while an entry holding nothing means the
    // import failed or is still running. Both of the latter answer null without another try.
    if (auto found = imports_.find(id); found != imports_.end()) return found->second ? &*found->second : nullptr;
    // Absent first: a piece that needs itself gets absent, not a recursion.
    imports_.emplace(id, std::nullopt);
    // Finds the slot anew on each use, because an insert in the meantime may rehash the map and
    // invalidate a kept iterator. The elements themselves don't move in a rehash, so pointers
    // already handed out stay good as long as nothing is erased.
    auto entry = [this, &id]() -> std::optional<ImportedAsset>& { return imports_.find(id)->second; };

    auto pathFound = paths_.find(id);
    // This and the early returns below leave the empty entry in place, which is how a failure gets
    // remembered.
    if (pathFound == paths_.end()) return nullptr;
    const std::string path = pathFound->second;
    std::string extension = pieceLoaderLowercasedExtension(path);
    if (extension == "gridmap") return nullptr;
    const AnyAssetImporter* found = registry().importerForExtension(extension);
    if (!found) return nullptr;
    // A copy: a nested import may not change the registry, but it is cheap.
    const AnyAssetImporter importer = *found;

    std::optional<JSONValue> settings;
    try {
        // Opened once per import: every piece reads its sidecar through it.
        if (!assetsFolder_) assetsFolder_ = std::make_unique<ConfinedFolder>(ConfinedFolder::open(assetsRoot_));
        AssetSidecar sidecar = AssetSidecar::read(*assetsFolder_, path + "." + std::string(AssetSidecar::fileExtension));
        settings = std::move(sidecar.settings);
    } catch (const std::exception&) {
        // A sidecar that is missing or can't be read isn't fatal: the piece is imported with no
        // settings of its own.
        settings.reset();
    }
    // The key comes from the normalized settings, not the sidecar's text, so different spellings
    // that normalize alike share a cache entry, and a piece without settings has a key too.
    const std::string settingsKey = AssetJSON::canonical(importer.normalize(settings));

    if (cache_) {
        // A hit returns before the scratch folder is made and before the import is counted.
        if (std::optional<ImportedAsset> hit =
                cache_->read(id, path, importer, settingsKey, *context_.dependencyLog)) {
            entry() = std::move(hit);
            return &*entry();
        }
    }

    // The bytes of this read are dropped; what counts here is that the piece can be read. If it
    // can't, the answer is null before any folder is made or importer run.
    const std::string relative = meshbuild::assetsPrefix(context_.assetPath) + std::string(path);
    try {
        (void)context_.readDependency(relative);
    } catch (const std::exception&) {
        return nullptr;
    }

    // The result is not checked here: without a scratch folder the import still runs, only with an
    // artifacts path that has no folder behind it.
    makeScratch();
    fs::path artifacts = scratch_ / id.description();
    if (scratchMade_) {
        std::error_code ignored;
        fs::create_directories(artifacts, ignored);
    }

    // The piece gets its own context, so its reads are listed apart from the map's. They can then
    // be stored with the piece in the cache and copied to the map's log afterwards.
    ImportContext piece(id, assetsRoot_ / path, path, artifacts, std::nullopt, context_.assetsByPath);
    std::optional<ImportedAsset> asset;
    // Counted before the run, so imports that fail are included.
    ++importsRun_;
    try {
        asset = importer.run(piece, settings);
    } catch (...) {
        asset.reset();
    }

    const std::vector<LibraryIndex::Dependency> pieceReads = piece.dependencyLog->all();
    if (asset && cache_) {
        for (const LibraryIndex::Dependency& record : context_.dependencyLog->all())
            if (record.path == path) {
                cache_->write(*asset, id, importer, settingsKey, record, pieceReads);
                break;
            }
    }
    // Runs even when the import failed, so the map still depends on the files the failed piece had
    // read.
    for (const LibraryIndex::Dependency& record : pieceReads) context_.dependencyLog->record(record);

    entry() = std::move(asset);
    return entry() ? &*entry() : nullptr;
}

std::optional<AssetReference> PieceLoader::builtinMesh(std::string_view name) {
    std::string id = "mesh/builtin " + std::string(name);
    for (const BuiltinMesh& mesh : builtinMeshes_)
        if (mesh.id == id) return AssetReference(context_.assetID, id);
    std::optional<MeshGeometry> geometry = MeshGeometry::builtin(MeshHandle(std::string(name)));
    if (!geometry) return std::nullopt;
    // The container is a deque because push_back leaves its existing elements where they are; a
    // growing vector would break the pointers `geometry` has handed out.
    builtinMeshes_.push_back(BuiltinMesh{id, std::string(name), std::move(*geometry)});
    return AssetReference(context_.assetID, std::move(id));
}

const MeshGeometry* PieceLoader::geometry(const AssetReference& reference) {
    // References into the map itself are answered from the stored built-in meshes alone, so
    // `builtinMesh` must have handed out the mesh first. Going through `imported` would give null,
    // since grid maps are not imported as pieces.
    if (reference.asset == context_.assetID) {
        if (!reference.subAsset) return nullptr;
        for (const BuiltinMesh& mesh : builtinMeshes_)
            if (mesh.id == *reference.subAsset) return &mesh.geometry;
        return nullptr;
    }
    const ImportedAsset* asset = imported(reference.asset);
    if (!asset) return nullptr;
    const ImportedObject* object = asset->object(reference.subAsset, AssetKind::mesh);
    return object ? object->value.mesh() : nullptr;
}

std::optional<AssetReference> PieceLoader::materialReference(std::string_view text,
                                                             std::vector<std::string>& warnings) const {
    return TerrainImporter::materialReference(text, context_.assetsByPath, warnings);
}

std::vector<PrefabNode> PieceLoader::sceneNodes(std::span<const uint8_t> bytes, const BuiltinResolver& builtin) {
    JSONValue root;
    try {
        root = PlainJSON::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        return {};
    }
    const JSONObject* top = root.asObject();
    const JSONValue* entitiesValue = top ? top->find("entities") : nullptr;
    const JSONArray* entities = entitiesValue ? entitiesValue->asArray() : nullptr;
    if (!entities) return {};

    // Nodes and parent links are collected flat first, because a child may be listed before its
    // parent.
    std::unordered_map<int64_t, PrefabNode> nodes;
    std::unordered_map<int64_t, int64_t> parents;
    // Each id once, at its first place: repeats would copy whole subtrees
    // once per repeat and level, which grows without bound.
    std::vector<int64_t> order;
    for (const JSONValue& value : *entities) {
        const JSONObject* entity = value.asObject();
        if (!entity) continue;
        const JSONValue* idValue = entity->find("id");
        std::optional<int64_t> id = idValue ? sceneNodeInteger(*idValue) : std::nullopt;
        if (!id) continue;
        const JSONValue* componentsValue = entity->find("components");
        // Stands in for missing or malformed components, so such an entity still becomes a node,
        // named "Node" and with a default transform, and its children keep their place.
        static const JSONObject noComponents;
        const JSONObject* components = componentsValue && componentsValue->asObject() ? componentsValue->asObject()
                                                                                      : &noComponents;
        std::string name = "Node";
        if (const JSONValue* nameValue = components->find("Name"))
            if (const JSONObject* nameObject = nameValue->asObject())
                if (const JSONValue* text = nameObject->find("value"))
                    if (const std::string* s = text->asString()) name = *s;

        Transform transform;
        if (const JSONValue* transformValue = components->find("Transform"))
            if (const JSONObject* t = transformValue->asObject()) {
                std::vector<float> p = sceneNodeFloats(t->find("position"));
                // Position, rotation and scale are judged separately: one with the wrong count
                // keeps its default and the others still apply.
                if (p.size() == 3) transform.position = vec3(p[0], p[1], p[2]);
                std::vector<float> r = sceneNodeFloats(t->find("rotation"));
                if (r.size() == 4) transform.rotation = Quat(r[0], r[1], r[2], r[3]);
                std::vector<float> s = sceneNodeFloats(t->find("scale"));
                if (s.size() == 3) transform.scale = vec3(s[0], s[1], s[2]);
            }
        PrefabNode node(std::move(name), transform);

        if (const JSONValue* rendererValue = components->find("MeshRenderer"))
            if (const JSONObject* renderer = rendererValue->asObject()) {
                const JSONValue* visible = renderer->find("isVisible");
                // Only a boolean false hides the mesh; a missing value or one of another type
                // counts as visible. A hidden entity keeps its node and children and loses just
                // the mesh and material.
                bool hidden = visible && visible->asBool() && !*visible->asBool();
                const JSONValue* meshValue = renderer->find("mesh");
                const std::string* meshText = meshValue ? meshValue->asString() : nullptr;
                if (!hidden && meshText) {
                    std::optional<AssetReference> mesh = AssetReference::parse(*meshText);
                    // The resolver may be empty, and calling an empty std::function throws, hence
                    // the test.
                    if (!mesh && builtin) mesh = builtin(*meshText);
                    if (mesh) {
                        node.mesh = std::move(mesh);
                        if (const JSONValue* materialValue = renderer->find("material"))
                            if (const std::string* materialText = materialValue->asString())
                                node.material = AssetReference::parse(*materialText);
                    }
                }
            }

        // Has to come before the insert, after which the id would always be found. A repeated id
        // keeps its first place in the order but takes the later node.
        if (!nodes.contains(*id)) order.push_back(*id);
        nodes.insert_or_assign(*id, std::move(node));
        std::optional<int64_t> parent;
        if (const JSONValue* parentValue = entity->find("parent")) parent = sceneNodeInteger(*parentValue);
        if (parent) parents[*id] = *parent;
    }

    std::unordered_map<int64_t, std::vector<int64_t>> children;
    std::vector<int64_t> roots;
    for (int64_t id : order) {
        auto parent = parents.find(id);
        // An entity whose parent isn't in the file becomes a root. With ids 1, 2 (parent 1) and 3
        // (parent 9), the roots are 1 and 3, and 2 goes under 1.
        if (parent == parents.end() || !nodes.contains(parent->second))
            roots.push_back(id);
        else
            children[parent->second].push_back(id);
    }

    // Depth is bounded, so the recursion is too; loops are never reached
    // from a root.
    std::function<PrefabNode(int64_t, int64_t)> build = [&](int64_t id, int64_t depth) {
        PrefabNode node = nodes.at(id);
        // Roots are at depth 0 and a node at depth 64 is kept without its children, so a chain of
        // 70 entities yields 65 nodes.
        if (depth < sceneDepthLimit)
            if (auto list = children.find(id); list != children.end())
                for (int64_t child : list->second) node.children.push_back(build(child, depth + 1));
        return node;
    };
    std::vector<PrefabNode> result;
    result.reserve(roots.size());
    for (int64_t id : roots) result.push_back(build(id, 0));
    return result;
}

} // namespace quarn
