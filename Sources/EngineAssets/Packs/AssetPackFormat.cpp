/*
 * Builds a pack file in memory, from raw artifact bytes to the finished buffer. prepare chooses an
 * encoding for one blob without touching a writer; add appends the result to body_ and returns
 * where it lies, which the manifest needs before finish encodes it. finish comes last: it learns
 * from the totals whether a blob was encoded, writes the manifest's JSON after the blobs and fills
 * in the header left blank at the start.
 */
#include "EngineAssets/Packs/AssetPackFormat.h"

#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Packs/PackMeshCodec.h"
#include "EngineCore/Files/Zlib.h"
#include "EngineCore/Threads/Concurrency.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/HexText.h"

#include <cstring>
#include <exception>

namespace quarn::AssetPackFormat {

std::string_view name(Encoding encoding) { return encoding == Encoding::deflate ? "deflate" : "mesh1"; }

std::optional<Encoding> encodingNamed(std::string_view text) {
    if (text == "deflate") return Encoding::deflate;
    if (text == "mesh1") return Encoding::mesh1;
    return std::nullopt;
}

// The first object naming the file decides alone: if it is no mesh or lacks a count, later objects
// with the same file are not looked at.
Compression compression(const std::string& fileName, const std::vector<AssetArtifacts::Object>& objects) {
    for (const AssetArtifacts::Object& object : objects) {
        if (object.file != fileName) continue;
        if (object.kind != AssetKind::mesh || !object.vertexCount || !object.indexCount) return Compression::deflate();
        return Compression::mesh(*object.vertexCount, *object.indexCount, object.skinned.value_or(false),
                                 object.painted.value_or(false));
    }
    return Compression::deflate();
}

namespace {
void putLE(uint8_t* p, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) p[i] = uint8_t(v >> (8 * i));
}
} // namespace

// Reserves the header as zeros, so the first blob lands at offset 64 and finish can fill the
// header in place.
Writer::Writer() : body_(headerSize, 0) {}

Writer::Prepared Writer::prepare(std::span<const uint8_t> bytes, Compression compression,
                                 std::optional<std::string> hash) {
    Prepared p;
    p.hash = hash ? std::move(*hash) : ContentHash::hex(bytes);
    p.rawCount = int64_t(bytes.size());
    if (compression.kind == Compression::Kind::mesh) {
        std::optional<std::vector<uint8_t>> stream =
            PackMeshCodec::encode(bytes, compression.vertexCount, compression.indexCount, compression.skinned,
                                  compression.painted);
        // The length prefix has 32 bits; a longer stream takes the deflate
        // rule, and so does one too small for the reader to take (a mesh of
        // zeros).
        if (stream && stream->size() <= 0xffffffffu) {
            std::vector<uint8_t> deflated = Zlib::deflate(*stream, 9);
            // The bound compares stored bytes, prefix included, with the raw mesh: 100 stored
            // bytes may stand for at most 100 * 1040 + 64 = 104064.
            if (mayExpand(4 + deflated.size(), bytes.size())) {
                p.stored.resize(4 + deflated.size());
                // The prefix is the length of the codec's stream before deflating, not that of the
                // raw mesh.
                putLE(p.stored.data(), stream->size(), 4);
                std::memcpy(p.stored.data() + 4, deflated.data(), deflated.size());
                p.encoding = Encoding::mesh1;
                p.storedHash = ContentHash::value(p.stored);
                return p;
            }
        }
        compression = Compression::deflate();
    }
    if (compression.kind == Compression::Kind::deflate && bytes.size() >= deflateMinimumLength) {
        std::vector<uint8_t> deflated = Zlib::deflate(bytes, 9);
        // With a saving of 0.1, a 1000-byte blob that deflates to 890 bytes is kept so, while one
        // that deflates to 910 is stored raw.
        if (double(bytes.size()) * (1 - deflateMinimumSaving) >= double(deflated.size())) {
            p.stored = std::move(deflated);
            p.encoding = Encoding::deflate;
            p.storedHash = ContentHash::value(p.stored);
            return p;
        }
    }
    p.stored.assign(bytes.begin(), bytes.end());
    return p;
}

AssetPackBlob Writer::add(std::span<const uint8_t> bytes, Compression compression) {
    // Looking up the content before prepare spares a duplicate the cost of compression.
    std::string hash = ContentHash::hex(bytes);
    auto found = blobs_.find(hash + ":" + std::to_string(bytes.size()));
    if (found != blobs_.end()) return found->second;
    return add(prepare(bytes, compression, std::move(hash)));
}

// Rounds the length up to a multiple of 64: 65 becomes 128, and 128 stays as it is.
void Writer::pad() { body_.resize((body_.size() + alignment - 1) / alignment * alignment, 0); }

AssetPackBlob Writer::add(const Prepared& prepared) {
    // The key is made from the raw content, so equal bytes prepared with different compressions
    // still share the blob that came first.
    std::string key = prepared.hash + ":" + std::to_string(prepared.rawCount);
    auto found = blobs_.find(key);
    if (found != blobs_.end()) return found->second;
    pad();
    AssetPackBlob blob;
    blob.offset = body_.size();
    blob.size = prepared.stored.size();
    if (prepared.encoding) {
        // The blob's hash covers the bytes as stored. For a raw blob those are the content itself,
        // so the content hash serves below.
        blob.hash = hex::text64(prepared.storedHash ? *prepared.storedHash : ContentHash::value(prepared.stored));
        blob.encoding = std::string(name(*prepared.encoding));
        blob.rawSize = uint64_t(prepared.rawCount);
    } else {
        blob.hash = prepared.hash;
    }
    body_.insert(body_.end(), prepared.stored.begin(), prepared.stored.end());
    blobs_.emplace(std::move(key), blob);
    Totals& totals = stats_[prepared.encoding ? std::string(name(*prepared.encoding)) : "none"];
    totals.raw += prepared.rawCount;
    totals.stored += int64_t(prepared.stored.size());
    return blob;
}

std::vector<uint8_t> Writer::finish(const AssetPackManifest& manifest) {
    pad();
    // The assets' trees are most of what the table costs: each is made on a
    // worker of its own and put in place of the empty list the rest of the
    // manifest is encoded with; the tree, and so the text, is the same.
    // Every field of the manifest but its assets: a new field is copied here too.
    AssetPackManifest head;
    head.format = manifest.format;
    // The version follows from the blobs added, not from manifest.version, so every add must come
    // before this.
    head.version = 1;
    for (const auto& [encoding, totals] : stats_)
        if (encoding != "none") head.version = 2;
    head.name = manifest.name;
    head.platform = manifest.platform;
    head.textureFamily = manifest.textureFamily;
    head.vertexStride = manifest.vertexStride;
    head.scenes = manifest.scenes;
    head.runtime = manifest.runtime;
    head.engineVersion = manifest.engineVersion;
    head.navigation = manifest.navigation;
    head.lighting = manifest.lighting;
    JSONValue tree = JSONValue::encoding(head);
    std::vector<JSONValue> assets(manifest.assets.size());
    // Each worker writes only its own slots, so no lock is needed. Failures are rethrown in asset
    // order, so the first failing asset decides the error.
    std::vector<std::exception_ptr> failures(manifest.assets.size());
    concurrentPerform(int64_t(manifest.assets.size()), [&](int64_t i) {
        try {
            assets[std::size_t(i)] = JSONValue::encoding(manifest.assets[std::size_t(i)]);
        } catch (...) {
            failures[std::size_t(i)] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    JSONArray list;
    list.reserve(assets.size());
    for (JSONValue& asset : assets) list.push_back(std::move(asset));
    tree.asObject()->set("assets", JSONValue(std::move(list)));
    std::string toc = AssetJSON::text(tree);
    uint64_t tocOffset = body_.size();
    body_.insert(body_.end(), toc.begin(), toc.end());
    // Taken only after the last insert, which may move the buffer.
    uint8_t* header = body_.data();
    std::memset(header, 0, headerSize);
    std::memcpy(header, magic.data(), magic.size());
    putLE(header + 8, uint64_t(head.version), 4);
    putLE(header + 12, 64, 4);
    putLE(header + 16, tocOffset, 8);
    putLE(header + 24, toc.size(), 8);
    // This hash covers the JSON text alone; each blob carries its own hash inside that text.
    std::string hash = ContentHash::hex(toc);
    std::memcpy(header + 32, hash.data(), 16);
    // body_ is a member, so a plain return would copy the whole pack. The move takes the reserved
    // header with it, so nothing may be added afterwards.
    return std::move(body_);
}

} // namespace quarn::AssetPackFormat
