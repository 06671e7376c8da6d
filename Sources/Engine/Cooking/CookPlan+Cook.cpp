/*
 * Turns one source asset into the cooked entry, objects and files a pack takes, doing as little
 * work as the caches allow. cook() either ships the source bytes as they are or looks for
 * artifacts in a fixed order: the editor's library, the cook cache, then a fresh import that
 * refills that cache. The three artifact routes meet in cookFinish(), which gathers references and
 * warnings. Settings adjusted to the target become one canonical text, and that text decides
 * whether library or cache artifacts may be used. Damaged or outdated caches count as misses,
 * while a failed import ends the cook with an error.
 */
#include "Engine/Cooking/AssetCooker.h"

#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineAssets/Tilemaps/TilemapImporter.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>

namespace quarn {

namespace fs = std::filesystem;

namespace {

using CookRaw = std::pair<AssetArtifacts::Manifest, AssetArtifacts::Files>;

/// One plain file name as an artifacts manifest may give it.
bool cookPlainFileName(std::string_view name) {
    // Both dot names consist of permitted characters, so the test below would let them through;
    // they must be turned away first.
    if (name.empty() || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        // Compared by ASCII range, so the locale plays no part. "mesh-0.bin" passes; "a/b.bin"
        // fails at the slash, and a non-ASCII byte fails too.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

/// `folder` as a "/"-separated path beneath `base`, or none when it does
/// not lie below it.
std::optional<std::string> cookBeneath(const fs::path& folder, const fs::path& base) {
    // Works on the text of the paths without asking the disk. With base "/p", "/p/Library/x" gives
    // "Library/x", "/q" gives "../q" and "/p" itself gives ".".
    const fs::path relative = folder.lexically_normal().lexically_relative(base.lexically_normal());
    const std::string text = relative.generic_string();
    // The test is for "../" rather than a leading "..", so a folder whose own name begins with two
    // dots still counts as lying below the base.
    if (relative.empty() || relative.is_absolute() || text == "." || text == ".." || text.starts_with("../"))
        return std::nullopt;
    return text;
}

/// The project folder, held open: the Library and the cook cache are
/// reached from it without following a link.
ConfinedFolder cookProjectFolder(const CookPlan& plan) { return ConfinedFolder::open(plan.libraryURL.parent_path()); }

/// The Assets folder, reached from the project folder without a link.
ConfinedFolder cookAssetsFolder(const CookPlan& plan) {
    // Only the parent is opened by its full path; the last component goes through folder(), which
    // is how a link in its place is kept from being followed.
    return ConfinedFolder::open(plan.assetsURL.parent_path()).folder(plan.assetsURL.filename().string());
}

// Reads a source by its path relative to Assets, opening the folders anew on each call. Exceptions
// reach the caller: cook() lets them end the cook, while cookFinish() goes on without the data.
std::vector<uint8_t> cookReadSource(const CookPlan& plan, const CookPlan::Source& source) {
    return cookAssetsFolder(plan).read(source.path);
}

/// The references of some bytes by id and by path, each once, without the
/// asset's own id.
std::vector<AssetID> cookReferencesOf(std::string_view text, const CookPlan& plan, const AssetID& own) {
    std::vector<AssetID> found = CookPlan::references(text);
    // Path references need the text to parse as JSON and come back empty otherwise, while the id
    // scan above works on any bytes.
    std::vector<AssetID> byPath = CookPlan::pathReferences(text, plan.assetsByPath);
    found.insert(found.end(), byPath.begin(), byPath.end());
    // unique() keeps the first occurrence, so ids found by scheme stay ahead of those found by
    // path. With A as the asset's own id, [A, B] and [B, C] join to [A, B, B, C], shrink to [A, B,
    // C] and end as [B, C].
    found = CookPlan::unique(found);
    std::erase(found, own);
    return found;
}

// Adds a single id while keeping the two rules of the list: no duplicates and no reference from an
// asset to itself.
void cookAppendOnce(std::vector<AssetID>& references, const AssetID& id, const AssetID& own) {
    if (id == own || std::find(references.begin(), references.end(), id) != references.end()) return;
    references.push_back(id);
}

/// Completes a cooked asset from its artifacts.
CookPlan::Cooked cookFinish(const CookPlan& plan, const CookPlan::Source& source, CookPlan::Cooked cooked,
                            AssetArtifacts::Manifest manifest, AssetArtifacts::Files files,
                            CookPlan::Cooked::Origin origin, const std::vector<std::string>& warnings) {
    const std::string& importer = source.importer->name;
    // The objects that name other assets: inline materials, prefabs and
    // animation graphs.
    std::vector<AssetArtifacts::Object> naming;
    for (const AssetArtifacts::Object& object : manifest.objects)
        if (object.material || object.prefab || object.animationGraph) naming.push_back(object);
    // Scanned as the value their JSON text is: no text is written and read
    // back.
    if (!naming.empty()) {
        try {
            const JSONValue value = AssetJSON::value(naming);
            std::vector<AssetID> found = CookPlan::referencesInValue(value);
            std::vector<AssetID> byPath = CookPlan::pathReferencesInValue(value, plan.assetsByPath);
            found.insert(found.end(), byPath.begin(), byPath.end());
            // Assigns the whole list, so the single references appended further down must come
            // after this step or they would be lost.
            cooked.references = CookPlan::unique(found);
            std::erase(cooked.references, source.id);
        } catch (const std::exception&) {
            // A failed scan leaves the asset without references from its objects instead of
            // failing the cook.
            cooked.references.clear();
        }
    }
    // The terrain is named in the source file, not in the objects scanned above. pathTerrain()
    // reads and decodes that source again, and gives none when the terrain is off, its path is not
    // in the table or the file can't be decoded.
    if (importer == BuiltInImporterName::pathBuild)
        if (std::optional<AssetID> terrain = plan.pathTerrain(source))
            cookAppendOnce(cooked.references, *terrain, source.id);
    if (AssetCooker::keepsSource().contains(importer)) {
        try {
            cooked.data = cookReadSource(plan, source);
        } catch (const std::exception&) {
            // An unreadable source is not an error here: the asset goes on with its artifacts and
            // no data.
            cooked.data.reset();
        }
    }
    // Decodes the bytes loaded just above, so this step must stay behind that one; without them it
    // is skipped.
    if (importer == TilemapImporter::importerName && cooked.data) {
        try {
            const Tilemap map = Tilemap::fromFileData(
                std::string_view(reinterpret_cast<const char*>(cooked.data->data()), cooked.data->size()));
            if (const auto* sprite = std::get_if<TilesetSource::Sprite>(&map.tileset.source.form)) {
                // The path is normalized before the lookup, and one that matches no known asset
                // adds nothing.
                auto hit = plan.assetsByPath.find(TilemapImporter::normalized(sprite->path));
                if (hit != plan.assetsByPath.end()) cookAppendOnce(cooked.references, hit->second, source.id);
            }
        } catch (const std::exception&) {
            // An undecodable map names no tile set.
        }
    }
    cooked.entry.main = manifest.main;
    // The objects are moved out only now because the reference scan above still reads them from
    // the manifest.
    cooked.entry.objects = std::move(manifest.objects);
    cooked.files = std::move(files);
    cooked.origin = origin;
    // Each warning is prefixed with the source path, so it can be told apart once the warnings of
    // many assets are listed together.
    for (const std::string& warning : warnings) cooked.warnings.push_back(source.path + ": " + warning);
    return cooked;
}

/// The cook cache's artifacts when its key says they were made from these
/// very inputs; none, silently, on any difference or damage.
std::optional<CookRaw> cookCacheHit(const CookPlan& plan, const CookPlan::Source& source, const ConfinedFolder& cache,
                                    const std::string& canonical) {
    try {
        const FileDescriptor file = cache.openForReading("cook.json");
        // The read is bounded by maxCacheKeyBytes, so an oversized key file can't make the cook
        // load it whole.
        const std::vector<uint8_t> bytes =
            readToEnd(file.get(), cache.pathOf("cook.json"), CookPlan::maxCacheKeyBytes);
        const CookPlan::CacheKey key = AssetJSON::decodeFile<CookPlan::CacheKey>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // The cheap comparisons come first; hashing the dependencies and reading the blobs wait
        // until these agree. The version must be equal, so artifacts from a newer importer miss
        // just as those from an older one do.
        if (key.sourceHash != source.sourceHash || key.importer != source.importer->name ||
            key.version != source.importer->version || key.settings != canonical)
            return std::nullopt;
        if (plan.dependenciesChanged(key.dependencies)) return std::nullopt;
        // A matching key is not enough: artifacts that are missing or damaged still give none, and
        // cook() then imports afresh.
        return CookPlan::readRaw(cache);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// MARK: The importer names

const std::unordered_set<std::string>& AssetCooker::shippedAsWritten() {
    // Importers whose source bytes go out unchanged. cook() returns early for these names, so they
    // reach neither the caches nor cookFinish().
    static const std::unordered_set<std::string> names = {"audio",    "table",   "behavior", "ui",
                                                          "timeline", "vscript", "dialogue"};
    return names;
}

// The importers whose import is run only as a check, with its result dropped. cook() asks this
// inside the as-written branch, so a name listed here has an effect only if shippedAsWritten()
// holds it too. "audio" is absent: its bytes go out without a check.
const std::unordered_set<std::string>& AssetCooker::checkedAsWritten() {
    static const std::unordered_set<std::string> names = {"table", "behavior", "ui", "timeline", "vscript",
                                                          "dialogue"};
    return names;
}

// The importers whose source text is scanned for ids and paths of other assets. Like the checked
// names, these count only when they are also shipped as written.
const std::unordered_set<std::string>& AssetCooker::followsReferences() {
    static const std::unordered_set<std::string> names = {"timeline", "vscript", "ui", "dialogue"};
    return names;
}

// The importers whose source bytes travel along with their artifacts. cookFinish() asks this, so a
// name that is also shipped as written would have no effect here.
const std::unordered_set<std::string>& AssetCooker::keepsSource() {
    static const std::unordered_set<std::string> names = {"sprite", "tilemap", "path", "terrain"};
    return names;
}

// Rewrites the texture compression of "texture" and "gltf" settings for the target's texture
// family. The caller's settings are left untouched; whatever has no compression to rewrite is
// returned as given.
JSONValue AssetCooker::shippingSettings(const AnyAssetImporter& importer, const JSONValue& effective,
                                        const CookOptions& options) {
    if (importer.name != "texture" && importer.name != "gltf") return effective;
    const JSONObject* object = effective.asObject();
    const JSONValue* member = object ? object->find("compression") : nullptr;
    const std::string* old = member ? member->asString() : nullptr;
    // A missing member, a value that is not a string and an unknown compression name all leave the
    // settings as they are.
    if (!old || !TextureCompression::fromName(*old)) return effective;

    const bool bc = options.target.textureFamily == TextureFamily::bc;
    std::string chosen;
    // An uncompressed texture stays so only in the asImported mode. A format of the other family
    // maps to its counterpart: "astc" becomes "bc7" for a bc target, and "bc7" becomes "astc"
    // otherwise. "auto" becomes "bc5" for bc and is kept for the rest; the last branch takes the
    // remaining known names.
    if (*old == "none")
        chosen = options.textures == TextureCookMode::asImported ? "none" : (bc ? "bc5" : "astcRG");
    else if (*old == "auto")
        chosen = bc ? "bc5" : "auto";
    else if (*old == "bc7" || *old == "astc")
        chosen = bc ? "bc7" : "astc";
    else
        chosen = bc ? "bc5" : "astcRG";

    JSONValue changed = effective;
    // The dereference holds because the compression member was found above, which proves that the
    // settings are an object.
    JSONObject& fields = *changed.asObject();
    fields.set("compression", JSONValue(chosen));
    // Without a quality in the options, or without compression, the quality the asset already has
    // is left alone.
    if (chosen != "none" && options.textureQuality)
        fields.set("compressionQuality",
                   JSONValue(std::string(TextureCompressionQualities::name(*options.textureQuality))));
    // Normalized again after the edit, since cook() compares the canonical text of this result
    // with the stored settings; a difference in form alone would be a miss.
    return importer.normalize(changed);
}

// MARK: Cook-cache keys

void CookPlan::CacheKey::encode(Encoder& encoder) const {
    // The names written here must match those decode() asks for. A key that no longer decodes is
    // taken as a miss by cookCacheHit(), so the asset is imported again.
    auto c = encoder.container();
    c.encode(sourceHash, "sourceHash");
    c.encode(importer, "importer");
    c.encode(version, "version");
    c.encode(settings, "settings");
    auto list = c.nestedUnkeyedContainer("dependencies");
    for (const LibraryIndex::Dependency& dependency : dependencies) {
        auto d = list.nestedContainer();
        d.encode(dependency.path, "path");
        d.encode(dependency.hash, "hash");
        // Size and modification time are carried along, but dependenciesChanged() decides by path
        // and hash alone.
        d.encode(dependency.size, "size");
        d.encode(dependency.modified, "modified");
    }
}

CookPlan::CacheKey CookPlan::CacheKey::decode(Decoder& decoder) {
    auto c = decoder.container();
    CacheKey key;
    key.sourceHash = c.decode<std::string>("sourceHash");
    key.importer = c.decode<std::string>("importer");
    key.version = c.decode<int64_t>("version");
    key.settings = c.decode<std::string>("settings");
    auto list = c.nestedUnkeyedContainer("dependencies");
    while (!list.isAtEnd()) {
        auto d = list.nestedContainer();
        LibraryIndex::Dependency dependency;
        dependency.path = d.decode<std::string>("path");
        dependency.hash = d.decode<std::string>("hash");
        dependency.size = d.decode<int64_t>("size");
        dependency.modified = d.decode<double>("modified");
        key.dependencies.push_back(std::move(dependency));
    }
    return key;
}

// MARK: Reading caches

std::optional<std::pair<AssetArtifacts::Manifest, AssetArtifacts::Files>>
CookPlan::readRaw(const ConfinedFolder& folder) {
    try {
        // Any unreadable part rejects the whole folder: the caller gets a complete set of
        // artifacts or none.
        std::optional<AssetArtifacts::Manifest> manifest = AssetArtifacts::readManifest(folder);
        if (!manifest) return std::nullopt;
        AssetArtifacts::Files files;
        for (const AssetArtifacts::Object& object : manifest->objects) {
            if (!object.file) continue;
            // Names are joined to the folder: only plain ones are read.
            if (!cookPlainFileName(*object.file)) return std::nullopt;
            // Several objects may share one file; it is read once and kept under its name.
            if (files.contains(*object.file)) continue;
            files.emplace(*object.file, folder.read(*object.file));
        }
        // A blob of the wrong size, bad counts or a record that does not
        // rebuild would reach the pack and fail there: it misses here. Blobs
        // are checked by size; the records without one are rebuilt.
        AssetArtifacts::Manifest records;
        for (const AssetArtifacts::Object& object : manifest->objects) {
            if (object.kind == AssetKind::mesh || object.kind == AssetKind::texture) {
                // Compares the size worked out from the object's record with the bytes read above.
                // If the record calls for 4096 bytes and the file holds 4000, the whole folder is
                // a miss.
                const std::optional<uint64_t> size = AssetArtifacts::blobSize(object);
                if (!size || files.at(*object.file).size() != *size) return std::nullopt;
            } else {
                records.objects.push_back(object);
            }
        }
        // A trial decode whose result is dropped; only its success matters. The callback supplies
        // no blob, since meshes and textures were sorted out above.
        if (!records.objects.empty() &&
            !AssetArtifacts::decode(records, [](const std::string&) { return std::nullopt; }))
            return std::nullopt;
        return std::pair{std::move(*manifest), std::move(files)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Opens the folder by path and hands it to the overload above; a folder that can't be opened gives
// none, just as damaged artifacts do.
std::optional<std::pair<AssetArtifacts::Manifest, AssetArtifacts::Files>>
CookPlan::readRaw(const std::filesystem::path& folder) {
    try {
        return readRaw(ConfinedFolder::open(folder));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Compares contents by hashing each listed file again, and stops at the first entry that differs.
bool CookPlan::dependenciesChanged(const std::vector<LibraryIndex::Dependency>& dependencies) const {
    if (dependencies.empty()) return false;
    // A list no import records would cost a hash per entry: it is no match.
    if (dependencies.size() > maxCacheKeyDependencies) return true;
    std::optional<ConfinedFolder> assets;
    try {
        assets = cookAssetsFolder(*this);
    } catch (const std::exception&) {
        // Without the Assets folder each hash below stays empty, so an entry recorded with a real
        // hash counts as changed.
        assets.reset();
    }
    // A path listed twice is hashed once.
    std::unordered_map<std::string, std::string> hashes;
    for (const LibraryIndex::Dependency& dependency : dependencies) {
        std::string relative;
        std::size_t at = 0;
        const std::string& path = dependency.path;
        // Rebuilds the path from its non-empty pieces: "a//b/" yields "a", "", "b" and "", which
        // join to "a/b". The loop runs while `at` equals the size so that the last piece is seen;
        // at = end + 1 then ends it. Different spellings of one path thus share one hash.
        while (at <= path.size()) {
            std::size_t end = path.find('/', at);
            if (end == std::string::npos) end = path.size();
            const std::string_view piece(path.data() + at, end - at);
            // Dot pieces are not resolved: an entry that has one makes the whole list count as
            // changed.
            if (piece == "." || piece == "..") return true;
            if (!piece.empty()) {
                if (!relative.empty()) relative += '/';
                relative += piece;
            }
            at = end + 1;
        }
        auto found = hashes.find(relative);
        if (found == hashes.end()) {
            std::string hash;
            if (assets && !relative.empty()) {
                try {
                    hash = ContentHash::hexContentsOf(*assets, relative);
                } catch (const std::exception&) {
                    // A file that can't be read keeps an empty hash, which differs from any real
                    // hash recorded for it.
                    hash.clear();
                }
            }
            found = hashes.emplace(relative, std::move(hash)).first;
        }
        if (found->second != dependency.hash) return true;
    }
    return false;
}

// Each texture family has its own folder per asset, so cooking for one leaves the other's
// artifacts in place. Within a family there is one slot: a cook with different settings replaces
// what was there.
fs::path CookPlan::cookCacheFolder(const AssetID& id) const {
    return libraryURL / "Cooked" / (options.target.textureFamily == TextureFamily::astc ? "astc" : "bc") /
           id.description();
}

// MARK: One asset

CookPlan::Cooked CookPlan::cook(const Source& source) const {
    Cooked cooked;
    cooked.entry.id = source.id;
    cooked.entry.path = source.path;
    const AnyAssetImporter* importer = source.importer.get();
    if (importer) cooked.entry.importer = importer->name;

    // As written.
    if (!importer || AssetCooker::shippedAsWritten().contains(importer->name)) {
        // Read outside the try below, so a read failure leaves cook() as its own exception and not
        // as importFailed. A source without an importer also takes this way, with no settings and
        // no references.
        std::vector<uint8_t> bytes = cookReadSource(*this, source);
        if (importer) {
            cooked.entry.settings = importer->normalize(source.settings);
            // Its import only checks the file: a file that does not read
            // fails here as any import does, and what the check finds is told.
            if (AssetCooker::checkedAsWritten().contains(importer->name)) {
                // The context resolves paths through importPaths, or through a table built from
                // assetsByPath when that one is empty. The fresh import further down makes the
                // same choice.
                ImportContext context(source.id, source.sourceURL, source.path, cookCacheFolder(source.id) / "files",
                                      source.libraryDirectory / "cache",
                                      importPaths.all().empty() ? AssetPathTable(assetsByPath) : importPaths);
                try {
                    (void)importer->run(context, source.settings);
                } catch (const std::exception& error) {
                    throw CookError::importFailed(source.path, error.what());
                }
                for (const std::string& warning : context.warnings)
                    cooked.warnings.push_back(source.path + ": " + warning);
            }
            if (AssetCooker::followsReferences().contains(importer->name))
                cooked.references = cookReferencesOf(
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), *this, source.id);
        }
        cooked.data = std::move(bytes);
        cooked.origin = Cooked::Origin::file;
        return cooked;
    }

    const JSONValue shipping = AssetCooker::shippingSettings(*importer, importer->normalize(source.settings), options);
    // This one text is compared with the library's settings, compared with the cache key and
    // stored in the new key, so all three must come from the same shipping settings.
    const std::string canonical = AssetJSON::canonical(shipping);
    cooked.entry.settings = shipping;

    const ConfinedFolder project = cookProjectFolder(*this);

    // The editor's import, when it was made with these settings.
    if (source.librarySettings && *source.librarySettings == canonical)
        if (std::optional<std::string> library = cookBeneath(source.libraryDirectory, project.path())) {
            std::optional<CookRaw> raw;
            try {
                raw = readRaw(project.folder(*library));
            } catch (const std::exception&) {
                // A library that can't be opened or read is no error; the cook cache is tried
                // next.
                raw.reset();
            }
            if (raw)
                return cookFinish(*this, source, std::move(cooked), std::move(raw->first), std::move(raw->second),
                                  Cooked::Origin::library, {});
        }

    const fs::path cacheURL = cookCacheFolder(source.id);
    const std::optional<std::string> cachePath = cookBeneath(cacheURL, project.path());
    // The cache is reached through the open project folder by a relative path, so a location that
    // is not beneath it can't be used and ends the cook.
    if (!cachePath)
        throw FileError(cacheURL, EXDEV, "couldn't write " + cacheURL.string() + ": it lies outside " +
                                             project.path().string());

    // An earlier cook of the same inputs.
    {
        std::optional<CookRaw> raw;
        try {
            raw = cookCacheHit(*this, source, project.folder(*cachePath), canonical);
        } catch (const std::exception&) {
            // An exception while opening the cache folder is an ordinary miss and leads to the
            // fresh import.
            raw.reset();
        }
        if (raw)
            return cookFinish(*this, source, std::move(cooked), std::move(raw->first), std::move(raw->second),
                              Cooked::Origin::cookCache, {});
    }

    // A fresh import into the emptied cache folder; its key is written last,
    // so a folder left half-made is imported again by the next cook.
    try {
        project.remove(*cachePath);
    } catch (const std::exception&) {
        // What stays is replaced below or ignored by the next check.
    }
    const ConfinedFolder cache = project.makeFolders(*cachePath, ConfinedFolder::InTheWay::replace);
    // The same folder is handed to the importer as cacheURL / "files", so it must exist before the
    // import runs.
    cache.makeFolders("files", ConfinedFolder::InTheWay::replace);
    ImportContext context(source.id, source.sourceURL, source.path, cacheURL / "files",
                          source.libraryDirectory / "cache",
                          importPaths.all().empty() ? AssetPathTable(assetsByPath) : importPaths);
    ImportedAsset asset;
    try {
        // Runs with the shipping settings rather than the source's own, because the key written
        // below claims these settings for the artifacts.
        asset = importer->run(context, shipping);
    } catch (const std::exception& error) {
        // No key has been written yet at this point, so a failed import can't pass for a cache hit
        // in the next cook.
        throw CookError::importFailed(source.path, error.what());
    } catch (...) {
        throw CookError::importFailed(source.path, "unknown error");
    }
    AssetArtifacts::Encoded encoded = AssetArtifacts::encode(asset);
    // Encoding warnings join those of the import and are told together by cookFinish(). They are
    // not stored in the key, so a later cook that hits the cache doesn't repeat them.
    for (std::string& warning : encoded.warnings) context.warn(std::move(warning));
    AssetArtifacts::write(encoded.manifest, encoded.files, cache);

    CacheKey key;
    // These are the fields cookCacheHit() compares. Any further input that affects the artifacts
    // has to be added here and there, or stale artifacts would be taken as a match.
    key.sourceHash = source.sourceHash;
    key.importer = importer->name;
    key.version = importer->version;
    key.settings = canonical;
    // Taken after the run, when the log holds what the import looked at.
    key.dependencies = context.dependencyLog->all();
    cache.writeAtomically("cook.json", AssetJSON::encode(key), false);

    // The manifest and files are moved away here, so this has to follow the write to the cache.
    return cookFinish(*this, source, std::move(cooked), std::move(encoded.manifest), std::move(encoded.files),
                      Cooked::Origin::imported, context.warnings);
}

} // namespace quarn
