/*
 * Turns the library index into keyed JSON and back, and keeps it in a file. Saving runs from the
 * index through its entries to their dependencies, and loading rebuilds the same nesting. The two
 * directions fail differently: `load` answers a failed read or decode with an empty index, while
 * `save` throws when the folder cannot be created.
 */
#include "EngineAssets/LibraryIndex.h"

#include "EngineCore/AtomicWrite.h"
#include "EngineCore/FileRead.h"
#include "EngineScene/AssetJSON.h"

#include <system_error>

namespace quarn {

void LibraryIndex::Dependency::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(path, "path");
    c.encode(hash, "hash");
    c.encode(size, "size");
    c.encode(modified, "modified");
}

// The key strings must stay the same as those in `encode`, since nothing else ties the two
// together.
LibraryIndex::Dependency LibraryIndex::Dependency::decode(Decoder& decoder) {
    auto c = decoder.container();
    Dependency d;
    d.path = c.decode<std::string>("path");
    d.hash = c.decode<std::string>("hash");
    d.size = c.decode<int64_t>("size");
    d.modified = c.decode<double>("modified");
    return d;
}

void LibraryIndex::Entry::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(path, "path");
    c.encodeIfPresent(importer, "importer");
    c.encode(importerVersion, "importerVersion");
    c.encode(sourceHash, "sourceHash");
    c.encode(size, "size");
    c.encode(modified, "modified");
    c.encode(settings, "settings");
    c.encode(objects, "objects");
    c.encodeIfPresent(error, "error");
    c.encodeIfPresent(dependencies, "dependencies");
}

// An entry without "importer", "error" or "dependencies" still decodes. An exception from a single
// entry passes up to `load`, which then gives up the whole index, not just that entry.
LibraryIndex::Entry LibraryIndex::Entry::decode(Decoder& decoder) {
    auto c = decoder.container();
    Entry e;
    e.path = c.decode<std::string>("path");
    e.importer = c.decodeIfPresent<std::string>("importer");
    e.importerVersion = c.decode<int64_t>("importerVersion");
    e.sourceHash = c.decode<std::string>("sourceHash");
    e.size = c.decode<int64_t>("size");
    e.modified = c.decode<double>("modified");
    e.settings = c.decode<std::string>("settings");
    e.objects = c.decode<std::vector<AssetObjectInfo>>("objects");
    e.error = c.decodeIfPresent<std::string>("error");
    e.dependencies = c.decodeIfPresent<std::vector<Dependency>>("dependencies");
    return e;
}

void LibraryIndex::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(assets, "assets");
    c.encode(version, "version");
}

LibraryIndex LibraryIndex::decode(Decoder& decoder) {
    auto c = decoder.container();
    LibraryIndex index;
    index.version = c.decode<int64_t>("version");
    index.assets = c.decode<std::map<std::string, Entry>>("assets");
    return index;
}

LibraryIndex LibraryIndex::load(const std::filesystem::path& url) {
    try {
        std::vector<uint8_t> bytes = readWholeFile(url);
        LibraryIndex index =
            AssetJSON::decodeFile<LibraryIndex>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // An index that decodes well but has another version, say 2, falls through to the empty
        // one below, so its entries are never used.
        if (index.version == 1) return index;
    } catch (const std::exception&) {
        // A damaged index only means everything is imported again.
    }
    return LibraryIndex();
}

void LibraryIndex::save(const std::filesystem::path& url) const {
    std::filesystem::path folder = url.parent_path();
    // With an error code the call reports failure without throwing, so it can be raised as a
    // FileError naming the folder. A folder that already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw FileError(folder, ec.value(), "couldn't create " + folder.string() + ": " + ec.message());
    writeFileAtomically(url, std::string_view(AssetJSON::encode(*this)));
}

} // namespace quarn
