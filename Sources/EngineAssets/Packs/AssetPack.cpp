/*
 * Opens a cooked pack from a mapped file or from memory and serves its scenes and assets. The
 * constructors set the storage and the view over it, then open() validates the header and the
 * table of contents, decodes the manifest and indexes the assets by id. After that data(), asset()
 * and scene() each find a manifest entry and pass its blob to bytes(), the one place where a blob
 * is bounded, hashed and decoded. Reads change no member, and failures they detect leave as an
 * AssetPackError carrying both a message and its parts.
 */
#include "EngineAssets/Packs/AssetPack.h"

#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Packs/PackMeshCodec.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/MappedFile.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineCore/Files/Zlib.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstring>
#include <new>

namespace quarn {

// MARK: Errors

AssetPackError AssetPackError::notAPack(std::string text) {
    // The message is built first because the next line moves `text` away. The factories below that
    // take strings keep the same order.
    AssetPackError e(Kind::notAPack, text + " is not an asset pack");
    e.text = std::move(text);
    return e;
}

AssetPackError AssetPackError::unsupportedVersion(int64_t version) {
    AssetPackError e(Kind::unsupportedVersion, "Asset pack version " + std::to_string(version) +
                                                   " is newer than this engine reads (" +
                                                   std::to_string(AssetPackManifest::currentVersion) + ")");
    e.version = version;
    return e;
}

AssetPackError AssetPackError::damaged(std::string text) {
    AssetPackError e(Kind::damaged, "Damaged asset pack: " + text);
    e.text = std::move(text);
    return e;
}

AssetPackError AssetPackError::incompatible(std::string text) {
    AssetPackError e(Kind::incompatible, "Incompatible asset pack: " + text);
    e.text = std::move(text);
    return e;
}

AssetPackError AssetPackError::unknownAsset(AssetID id, std::string pack) {
    AssetPackError e(Kind::unknownAsset, "Asset " + id.description() + " is not in " + pack +
                                             ": it wasn't reachable from the cooked scenes (cook it with --include) "
                                             "or doesn't exist");
    e.asset = id;
    e.pack = std::move(pack);
    return e;
}

AssetPackError AssetPackError::noObjects(AssetID id, std::string pack) {
    AssetPackError e(Kind::noObjects, "Asset " + id.description() + " in " + pack +
                                          " has no imported objects (read its bytes with data(of:))");
    e.asset = id;
    e.pack = std::move(pack);
    return e;
}

AssetPackError AssetPackError::unknownScene(std::string text, std::string pack, std::vector<std::string> available) {
    std::string list;
    // Two paths "a" and "b" give "a, b"; an empty list is shown as "none" in the message.
    for (const std::string& path : available) list += (list.empty() ? "" : ", ") + path;
    AssetPackError e(Kind::unknownScene,
                     "No scene '" + text + "' in " + pack + " (it has: " + (list.empty() ? "none" : list) + ")");
    e.text = std::move(text);
    e.pack = std::move(pack);
    e.available = std::move(available);
    return e;
}

AssetPackError AssetPackError::outOfMemory(uint64_t size, std::string text, std::string pack) {
    AssetPackError e(Kind::outOfMemory,
                     "Out of memory reading " + std::to_string(size) + " bytes of " + text + " in " + pack);
    e.text = std::move(text);
    e.size = size;
    e.pack = std::move(pack);
    return e;
}

// The message is not compared, since it is built wholly from the kind and these fields.
bool AssetPackError::operator==(const AssetPackError& o) const {
    return kind == o.kind && text == o.text && size == o.size && version == o.version && asset == o.asset &&
           pack == o.pack && available == o.available;
}

// The vector moves to shared storage before the span is taken, so the span points at memory that
// copies of this object keep alive together. `storage` is moved last, as it is still read for the
// span.
PackBytes::PackBytes(std::vector<uint8_t> owned) {
    auto storage = std::make_shared<const std::vector<uint8_t>>(std::move(owned));
    bytes_ = *storage;
    owner_ = std::move(storage);
}

// MARK: Opening

namespace {

// A little-endian integer of `width` bytes at `at`.
uint64_t readLE(std::span<const uint8_t> bytes, std::size_t at, int width) {
    // Runs from the highest byte down: the bytes 10 01 (hex) give 01 first, then 0110, which is
    // 272. There is no bounds check, so the caller must know that `width` bytes exist at `at`.
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | bytes[at + std::size_t(i)];
    return v;
}

// offset + length within size, written so that nothing can overflow.
bool inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

std::string filenameOf(const std::filesystem::path& url) { return url.filename().string(); }

} // namespace

AssetPack::AssetPack(const std::filesystem::path& url, bool verifiesBlobs)
    : url_(url), name_(filenameOf(url)), verifiesBlobs_(verifiesBlobs) {
    std::shared_ptr<const MappedFile> file;
    try {
        file = MappedFile::open(url);
    } catch (const FileError& error) {
        // A pipe or a device is refused at once, never waited on.
        throw AssetPackError::notAPack(url.string() + " (" + error.reason + ")");
    }
    // The view is taken before `file` gives up its pointer. `storage_` then keeps the mapping
    // alive for the pack and for the slices it hands out.
    bytes_ = file->bytes();
    storage_ = std::move(file);
    open();
}

AssetPack::AssetPack(std::vector<uint8_t> data, const std::string& name, bool verifiesBlobs)
    : url_(name), name_(filenameOf(name)), verifiesBlobs_(verifiesBlobs) {
    // Moving the shared pointer later does not move the vector, so the span into it stays valid.
    auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(data));
    bytes_ = *owned;
    storage_ = std::move(owned);
    open();
}

// Copies the bytes, so the pack does not depend on the caller's buffer.
AssetPack::AssetPack(std::span<const uint8_t> bytes, const std::string& name, bool verifiesBlobs)
    : AssetPack(std::vector<uint8_t>(bytes.begin(), bytes.end()), name, verifiesBlobs) {}

// The order matters: the size check covers the fixed header fields read below, the version is
// judged before the layout it governs is used, and the table of contents is bounded and hashed
// before it is parsed. A constructor fails if any step throws, so no half-opened pack exists.
void AssetPack::open() {
    using namespace AssetPackFormat;
    if (bytes_.size() < headerSize || std::memcmp(bytes_.data(), magic.data(), magic.size()) != 0)
        throw AssetPackError::notAPack(url_.string());
    // A four-byte field. Only newer versions are refused here; older ones go on to the remaining
    // checks.
    uint64_t version = readLE(bytes_, 8, 4);
    if (version > AssetPackManifest::currentVersion) throw AssetPackError::unsupportedVersion(int64_t(version));
    uint64_t tocOffset = readLE(bytes_, 16, 8), tocLength = readLE(bytes_, 24, 8);
    // The offset is tested before it is subtracted from the size: offset 90 and length 20 in 100
    // bytes fail because only 10 remain, and an offset of 120 fails before the subtraction could
    // wrap.
    if (!inside(tocOffset, tocLength, bytes_.size()))
        throw AssetPackError::damaged("the table of contents lies outside the file");
    std::span<const uint8_t> toc = bytes_.subspan(std::size_t(tocOffset), std::size_t(tocLength));
    // The stored digits are ASCII when intact; any other byte cannot match.
    std::string hash = ContentHash::hex(toc);
    // Just the first 16 hex digits of the hash are stored and compared, as text at bytes 32 to 47.
    if (std::memcmp(bytes_.data() + 32, hash.data(), 16) != 0)
        throw AssetPackError::damaged("the table of contents doesn't match its hash");
    try {
        manifest_ = AssetJSON::decodeFile<AssetPackManifest>(
            std::string_view(reinterpret_cast<const char*>(toc.data()), toc.size()));
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, so that a lack of memory is not reported
        // as damage.
        throw AssetPackError::outOfMemory(tocLength, "the table of contents", name_);
    } catch (const std::exception& error) {
        throw AssetPackError::damaged(std::string("unreadable table of contents: ") + error.what());
    }
    if (!FileFormat::matches(manifest_.format, AssetPackManifest::formatTag()))
        throw AssetPackError::notAPack(url_.string());
    if (manifest_.vertexStride != 64)
        throw AssetPackError::incompatible("cooked for " + std::to_string(manifest_.vertexStride) +
                                           "-byte vertices; this engine uses 64");

    // Encodings are checked for the whole manifest at opening, so a pack with an unknown one fails
    // at once instead of midway through loading. A blob without an encoding is stored raw and
    // passes.
    auto check = [](const AssetPackBlob& blob) {
        if (blob.encoding && !encodingNamed(*blob.encoding))
            throw AssetPackError::incompatible("blobs are compressed as '" + *blob.encoding +
                                               "', which this engine doesn't decode (cooked by a newer engine?)");
    };
    for (const auto& scene : manifest_.scenes) check(scene.blob);
    if (manifest_.navigation)
        for (const auto& [key, blob] : *manifest_.navigation) check(blob);
    if (manifest_.lighting)
        for (const auto& [key, blob] : *manifest_.lighting) check(blob);
    for (const auto& asset : manifest_.assets) {
        for (const auto& [file, blob] : asset.files) check(blob);
        if (asset.data) check(*asset.data);
    }
    // emplace ignores an id that is already present, so with duplicates at 3 and 7 the index stays
    // 3. Positions rather than pointers also remain right when the pack is copied or moved.
    for (std::size_t i = 0; i < manifest_.assets.size(); ++i) assetsByID_.emplace(manifest_.assets[i].id, i);
}

// MARK: Reading

const AssetPackManifest::Asset* AssetPack::entry(const AssetID& id) const {
    // The answer points into `manifest_`, so it must not be kept longer than the pack.
    auto it = assetsByID_.find(id);
    return it == assetsByID_.end() ? nullptr : &manifest_.assets[it->second];
}

// Bounds come before slicing, the hash before decoding, and the size limits before any output is
// allocated. Keep that order when adding a step.
PackBytes AssetPack::bytes(const AssetPackBlob& blob, std::string_view what) const {
    using namespace AssetPackFormat;
    if (!inside(blob.offset, blob.size, bytes_.size())) throw AssetPackError::damaged("a blob lies outside the file");
    std::span<const uint8_t> stored = bytes_.subspan(std::size_t(blob.offset), std::size_t(blob.size));
    const std::string offset = std::to_string(blob.offset);
    // The hash covers the bytes as stored, still compressed. With verification off, a changed raw
    // blob passes unnoticed and a compressed one is caught only if it fails to decode.
    if (verifiesBlobs_ && ContentHash::hex(stored) != blob.hash)
        throw AssetPackError::damaged("a blob at offset " + offset + " doesn't match its hash");
    // Nothing is copied: the result is a slice that shares ownership of the storage, so it may
    // outlive the pack.
    if (!blob.encoding) return PackBytes(storage_, stored);
    // The manifest's raw size drives the allocation below, so a compressed blob must state one
    // within the limit.
    if (!blob.rawSize || *blob.rawSize > maximumRawSize)
        throw AssetPackError::damaged("a compressed blob at offset " + offset + " has no valid size");
    const uint64_t rawSize = *blob.rawSize;
    // Compares the claim with the stored size, so a tiny blob cannot ask for a huge buffer.
    if (!mayExpand(stored.size(), rawSize))
        throw AssetPackError::damaged("a compressed blob at offset " + offset + " claims " + std::to_string(rawSize) +
                                      " bytes, more than its " + std::to_string(stored.size()) +
                                      " stored bytes can hold");
    // Repeats the check made at opening because callers may pass a blob that is not from this
    // manifest.
    std::optional<Encoding> encoding = encodingNamed(*blob.encoding);
    if (!encoding)
        throw AssetPackError::incompatible("a blob is compressed as '" + *blob.encoding +
                                           "', which this engine doesn't decode");
    std::optional<std::vector<uint8_t>> decoded;
    try {
        if (*encoding == Encoding::deflate) {
            decoded = Zlib::inflate(stored, int64_t(rawSize));
        } else if (stored.size() >= 4) {
            // The other encoding has two layers: a four-byte length, then a deflated stream of
            // that length once inflated, which the mesh codec turns into the raw bytes.
            uint64_t length = readLE(stored, 0, 4);
            // Bounds the intermediate stream by the final size: for 8000 raw bytes it may be at
            // most 8000 + 2000 + 4096 = 14096. The sum cannot overflow, as rawSize was capped
            // above.
            if (length <= rawSize + rawSize / 4 + 4096)
                if (auto stream = Zlib::inflate(stored.subspan(4), int64_t(length)))
                    decoded = PackMeshCodec::decode(*stream, rawSize);
        }
    } catch (const std::bad_alloc&) {
        // The pack allows the size: what failed is this process, not the pack.
        throw AssetPackError::outOfMemory(rawSize, what.empty() ? "the blob at offset " + offset : std::string(what),
                                          name_);
    }
    // Each quiet failure ends here: fewer than four stored bytes, a length over the bound, or a
    // decoder that answers none.
    if (!decoded) throw AssetPackError::damaged("a compressed blob at offset " + offset + " doesn't decode");
    return PackBytes(std::move(*decoded));
}

PackBytes AssetPack::data(const AssetID& id) const {
    const AssetPackManifest::Asset* asset = entry(id);
    if (!asset || !asset->data) throw AssetPackError::unknownAsset(id, name_);
    return bytes(*asset->data, "asset " + id.description() + " (" + asset->path + ")");
}

ImportedAsset AssetPack::asset(const AssetID& id) const {
    const AssetPackManifest::Asset* asset = entry(id);
    if (!asset) throw AssetPackError::unknownAsset(id, name_);
    // An entry with neither objects nor data passes this test and is rebuilt as an empty asset.
    if (asset->objects.empty() && asset->data) throw AssetPackError::noObjects(id, name_);
    AssetArtifacts::Manifest artifacts;
    artifacts.main = asset->main;
    artifacts.objects = asset->objects;
    // The callback reports a failed read as a missing file, so the real error is kept here and
    // thrown after decoding.
    std::optional<AssetPackError> failure;
    // Owns the bytes behind the span last returned. The next successful read replaces them, so a
    // span is good only until another file is asked for.
    PackBytes current;
    auto file = [&](const std::string& name) -> std::optional<std::span<const uint8_t>> {
        auto it = asset->files.find(name);
        // After one failure no further blob is read, which keeps the first error.
        if (it == asset->files.end() || failure) return std::nullopt;
        try {
            current = bytes(it->second, "\"" + name + "\" of asset " + id.description() + " (" + asset->path + ")");
            return current.span();
        } catch (const AssetPackError& error) {
            failure = error;
            return std::nullopt;
        }
    };
    std::optional<ImportedAsset> rebuilt = AssetArtifacts::decode(artifacts, file);
    // Tested before `rebuilt`, or a read error would be hidden behind the general mismatch
    // message.
    if (failure) throw *failure;
    if (!rebuilt)
        throw AssetPackError::damaged("asset " + id.description() + " (" + asset->path +
                                      ") doesn't match its table of contents entry");
    return std::move(*rebuilt);
}

PackBytes AssetPack::scene(const std::optional<std::string>& path) const {
    if (!path) {
        // The start scene is the first one listed in the manifest.
        if (manifest_.scenes.empty()) throw AssetPackError::unknownScene("(start scene)", name_, {});
        return bytes(manifest_.scenes.front().blob, "scene " + manifest_.scenes.front().path);
    }
    std::string_view wanted = *path;
    wanted = withoutAssetsFolder(wanted);
    // Both tests run on each entry in manifest order: "cave" finds "Levels/cave", and if two
    // folders hold a "cave", the one listed earlier is served.
    for (const auto& scene : manifest_.scenes)
        if (scene.path == wanted || pathLastComponent(scene.path) == wanted)
            return bytes(scene.blob, "scene " + scene.path);
    std::vector<std::string> available;
    for (const auto& scene : manifest_.scenes) available.push_back(scene.path);
    // Quotes the path as the caller gave it, with any folder prefix still on.
    throw AssetPackError::unknownScene(*path, name_, std::move(available));
}

} // namespace quarn
