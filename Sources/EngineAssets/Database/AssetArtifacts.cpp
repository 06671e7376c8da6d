/*
 * Stores an imported asset in a folder as a JSON manifest plus binary blobs, and reads it back.
 * encode makes one record per object: meshes and textures put their bytes in a blob named by the
 * record, the other kinds sit in the record as JSON. Writing puts the manifest last. Reading tries
 * a one-pass reader for the usual form first and falls back to a parsed tree; on both ways
 * decodeValue turns a record with its blob into an object. A record that is wanted and cannot be
 * read fails the whole asset, so no result comes with holes.
 */
#include "EngineAssets/Database/AssetArtifacts.h"

#include "EngineAssets/Components/PlainAssetReference.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineGraphics/MipChain.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONPlainText.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace quarn::AssetArtifacts {

// Blobs are copied to and from the arrays without swapping bytes, so a big-endian build would read
// and write other numbers.
static_assert(std::endian::native == std::endian::little, "blobs are the arrays' little-endian memory images");

// Each key here is spelled again in decodeObject, and all but the two animation ones in
// PlainManifestReader; the members that are not JSON values also stand in plainFields. A new
// member missing from the one-pass reader still reads, but sends the manifest through the slower
// tree. One missing from plainFields is skipped there without a word.
void Object::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(id, "id");
    c.encode(name, "name");
    c.encode(kind, "kind");
    c.encodeIfPresent(file, "file");
    c.encodeIfPresent(vertexCount, "vertexCount");
    c.encodeIfPresent(indexCount, "indexCount");
    c.encodeIfPresent(skinned, "skinned");
    c.encodeIfPresent(painted, "painted");
    c.encodeIfPresent(width, "width");
    c.encodeIfPresent(height, "height");
    c.encodeIfPresent(srgb, "srgb");
    c.encodeIfPresent(mipmaps, "mipmaps");
    c.encodeIfPresent(hdr, "hdr");
    c.encodeIfPresent(compressedFormat, "compressedFormat");
    c.encodeIfPresent(mipLevels, "mipLevels");
    c.encodeIfPresent(material, "material");
    c.encodeIfPresent(prefab, "prefab");
    c.encodeIfPresent(animation, "animation");
    c.encodeIfPresent(animationGraph, "animationGraph");
}

namespace {

// `withRecords` false leaves the JSON members out: they decode from any
// value, so leaving them unread fails no manifest that reads.
Object decodeObject(KeyedDecodingContainer c, bool withRecords) {
    Object o;
    // These three must be present; every other member may be missing and then stays empty, which
    // the decoders take as a default or as a reason to refuse, depending on the member.
    o.id = c.decode<std::string>("id");
    o.name = c.decode<std::string>("name");
    o.kind = c.decode<AssetKind>("kind");
    o.file = c.decodeIfPresent<std::string>("file");
    o.vertexCount = c.decodeIfPresent<int64_t>("vertexCount");
    o.indexCount = c.decodeIfPresent<int64_t>("indexCount");
    o.skinned = c.decodeIfPresent<bool>("skinned");
    o.painted = c.decodeIfPresent<bool>("painted");
    o.width = c.decodeIfPresent<int64_t>("width");
    o.height = c.decodeIfPresent<int64_t>("height");
    o.srgb = c.decodeIfPresent<bool>("srgb");
    o.mipmaps = c.decodeIfPresent<bool>("mipmaps");
    o.hdr = c.decodeIfPresent<bool>("hdr");
    o.compressedFormat = c.decodeIfPresent<std::string>("compressedFormat");
    o.mipLevels = c.decodeIfPresent<int64_t>("mipLevels");
    if (!withRecords) return o;
    o.material = c.decodeIfPresent<JSONValue>("material");
    o.prefab = c.decodeIfPresent<JSONValue>("prefab");
    o.animation = c.decodeIfPresent<JSONValue>("animation");
    o.animationGraph = c.decodeIfPresent<JSONValue>("animationGraph");
    return o;
}

// A manifest whose objects lack their JSON members, which a reader then
// decodes where they lie in the parsed tree rather than from copies.
struct BareManifest {
    int64_t version = 1;
    int64_t vertexStride = 64;
    std::optional<std::string> main;
    std::vector<Object> objects;

    static BareManifest decode(Decoder& decoder) {
        auto c = decoder.container();
        BareManifest m;
        m.version = c.decode<int64_t>("version");
        m.vertexStride = c.decode<int64_t>("vertexStride");
        m.main = c.decodeIfPresent<std::string>("main");
        UnkeyedDecodingContainer list = c.nestedUnkeyedContainer("objects");
        while (!list.isAtEnd()) m.objects.push_back(decodeObject(list.nestedContainer(), false));
        return m;
    }
};

// The enumerators stand in the order of plainFields, so each one's number is its index there;
// plainFieldsSorted holds both to it at compile time.
enum class PlainField : uint8_t {
    compressedFormat, file, hdr, height, id, indexCount, kind, mipLevels, mipmaps, name, painted, skinned, srgb,
    vertexCount, width,
};

// The members `decodeObject` reads without records, in byte order as a JSON
// object keeps its members.
constexpr std::pair<std::string_view, PlainField> plainFields[] = {
    {"compressedFormat", PlainField::compressedFormat},
    {"file", PlainField::file},
    {"hdr", PlainField::hdr},
    {"height", PlainField::height},
    {"id", PlainField::id},
    {"indexCount", PlainField::indexCount},
    {"kind", PlainField::kind},
    {"mipLevels", PlainField::mipLevels},
    {"mipmaps", PlainField::mipmaps},
    {"name", PlainField::name},
    {"painted", PlainField::painted},
    {"skinned", PlainField::skinned},
    {"srgb", PlainField::srgb},
    {"vertexCount", PlainField::vertexCount},
    {"width", PlainField::width},
};

// Strictly rising names rule out duplicates as well as disorder, either of which would make the
// merge in plainObject miss a member.
constexpr bool plainFieldsSorted() {
    for (std::size_t i = 1; i < std::size(plainFields); ++i)
        if (!(plainFields[i - 1].first < plainFields[i].first) || std::size_t(plainFields[i].second) != i) return false;
    return true;
}
static_assert(plainFieldsSorted(), "the walk below merges these with an object's sorted members");

// `decodeObject` without records in one pass over the members, for a
// record of the forms `write` gives; false for any other, which the keyed
// reading then reads or refuses.
bool plainObject(const JSONValue& value, Object& o) {
    const JSONObject* object = value.asObject();
    if (!object) return false;
    bool identified = false, named = false, kinded = false;
    // k moves forward alone, as both lists ascend, so the pass is linear. After "file" at 1, a
    // member "id" moves k past "hdr" and "height" to 4; "material" then stops at 7, "mipLevels",
    // does not match and is skipped.
    std::size_t k = 0;
    for (const JSONMember& member : *object) {
        const std::string_view key = member.key;
        while (k < std::size(plainFields) && plainFields[k].first < key) ++k;
        if (k == std::size(plainFields)) break;
        if (plainFields[k].first != key) continue;
        const JSONValue& v = member.value;
        const PlainField field = plainFields[k].second;
        // Null reads as absent for the optional fields and fails the others.
        if (v.isNull()) {
            if (field == PlainField::id || field == PlainField::name || field == PlainField::kind) return false;
            continue;
        }
        auto text = [&v](std::optional<std::string>& out) {
            const std::string* t = v.asString();
            if (t) out = *t;
            return t != nullptr;
        };
        auto integer = [&v](std::optional<int64_t>& out) {
            const int64_t* i = v.asInt();
            if (i) out = *i;
            return i != nullptr;
        };
        auto flag = [&v](std::optional<bool>& out) {
            const bool* b = v.asBool();
            if (b) out = *b;
            return b != nullptr;
        };
        // Stays false unless a case accepts the value, so a wrong kind of value and an unknown
        // asset kind both end in a refusal.
        bool plain = false;
        switch (field) {
        case PlainField::id:
            if (const std::string* t = v.asString()) {
                o.id = *t;
                plain = identified = true;
            }
            break;
        case PlainField::name:
            if (const std::string* t = v.asString()) {
                o.name = *t;
                plain = named = true;
            }
            break;
        case PlainField::kind:
            if (const std::string* t = v.asString())
                if (std::optional<AssetKind> kind = EnumText<AssetKind>::fromName(*t)) {
                    o.kind = *kind;
                    plain = kinded = true;
                }
            break;
        case PlainField::file: plain = text(o.file); break;
        case PlainField::compressedFormat: plain = text(o.compressedFormat); break;
        case PlainField::vertexCount: plain = integer(o.vertexCount); break;
        case PlainField::indexCount: plain = integer(o.indexCount); break;
        case PlainField::width: plain = integer(o.width); break;
        case PlainField::height: plain = integer(o.height); break;
        case PlainField::mipLevels: plain = integer(o.mipLevels); break;
        case PlainField::skinned: plain = flag(o.skinned); break;
        case PlainField::painted: plain = flag(o.painted); break;
        case PlainField::srgb: plain = flag(o.srgb); break;
        case PlainField::mipmaps: plain = flag(o.mipmaps); break;
        case PlainField::hdr: plain = flag(o.hdr); break;
        }
        // What was filled in so far may be left in o: the caller then drops the whole manifest and
        // replaces it with the keyed reading's.
        if (!plain) return false;
    }
    return identified && named && kinded;
}

// `BareManifest::decode` of the tree when every part of it is plain.
bool plainBareManifest(const JSONValue& tree, BareManifest& m) {
    const JSONObject* top = tree.asObject();
    if (!top) return false;
    const JSONValue* version = top->find("version");
    const JSONValue* stride = top->find("vertexStride");
    const JSONValue* main = top->find("main");
    const JSONValue* objects = top->find("objects");
    if (!version || !version->asInt() || !stride || !stride->asInt() || !objects || !objects->asArray()) return false;
    m.version = *version->asInt();
    m.vertexStride = *stride->asInt();
    if (main && !main->isNull()) {
        if (!main->asString()) return false;
        m.main = *main->asString();
    }
    const JSONArray& records = *objects->asArray();
    m.objects.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!plainObject(records[i], m.objects[i])) return false;
    return true;
}

} // namespace

Object Object::decode(Decoder& decoder) { return decodeObject(decoder.container(), true); }

void Manifest::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(version, "version");
    c.encode(vertexStride, "vertexStride");
    c.encodeIfPresent(main, "main");
    c.encode(objects, "objects");
}

// Does not look at the version; readManifestBeneath turns down a manifest this code cannot read.
Manifest Manifest::decode(Decoder& decoder) {
    auto c = decoder.container();
    Manifest m;
    m.version = c.decode<int64_t>("version");
    m.vertexStride = c.decode<int64_t>("vertexStride");
    m.main = c.decodeIfPresent<std::string>("main");
    m.objects = c.decode<std::vector<Object>>("objects");
    return m;
}

namespace {

// Eight bytes of joints and sixteen of weights, packed. Part of the stored format: appendMeshBlob,
// decodeMesh and blobSize all count with it.
constexpr std::size_t skinRecordSize = 24;

// Copies the memory image as it is, so T's size and field order are part of the stored format. An
// empty vector adds nothing.
template <class T>
void appendBytes(std::vector<uint8_t>& out, const std::vector<T>& values) {
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    out.insert(out.end(), p, p + values.size() * sizeof(T));
}

std::vector<uint8_t> meshBlob(const MeshGeometry& mesh, bool withSkin, bool withPaint) {
    std::vector<uint8_t> blob;
    appendMeshBlob(blob, mesh, withSkin, withPaint);
    return blob;
}

// Returns the pixels and, as it goes, fills the record with the width, height and format that
// decodeTexture needs to find its way in bytes that carry no header. Throws when compressed pixels
// have no level, since the first level gives the size.
std::vector<uint8_t> textureBlob(const TextureAsset& texture, Object& record, const std::string& id) {
    if (const Image* image = std::get_if<Image>(&texture.pixels)) {
        record.width = image->width();
        record.height = image->height();
        return image->pixels();
    }
    if (const FloatImage* image = std::get_if<FloatImage>(&texture.pixels)) {
        record.width = image->width();
        record.height = image->height();
        // Set for float pixels alone; a missing flag reads as false and makes decodeTexture count
        // 4 bytes a texel instead of 16.
        record.hdr = true;
        const auto* p = reinterpret_cast<const uint8_t*>(image->pixels().data());
        return std::vector<uint8_t>(p, p + image->pixels().size() * sizeof(float));
    }
    const auto& compressed = std::get<CompressedTexturePixels>(texture.pixels);
    if (compressed.levels.empty()) throw ArtifactError("texture '" + id + "': compressed pixels without mip levels");
    record.width = compressed.levels[0].width;
    record.height = compressed.levels[0].height;
    record.compressedFormat = std::string(compressed.format.name());
    record.mipLevels = int64_t(compressed.levels.size());
    // The levels follow one another with nothing between them; the reader works out each length
    // again from the full size and the level's number.
    std::vector<uint8_t> blob;
    blob.reserve(std::size_t(texture.gpuByteCount()));
    for (const TextureMipLevel& level : compressed.levels) blob.insert(blob.end(), level.pixels.begin(), level.pixels.end());
    return blob;
}

// A prefab as its record holds it: the nodes in spawn order as one flat
// list, each with the number of its children ("childCount", left out when
// none) in place of them. Nested, every level of a chain would be two
// levels of JSON, and a few hundred would pass the coder's nesting limit.
JSONValue prefabRecord(const PrefabAsset& prefab) {
    // The tree is left out of this copy so that encoding it stays shallow. Scene and variant are
    // carried over by name, so another member of the prefab would have to be added here to be
    // stored.
    PrefabAsset rest;
    rest.scene = prefab.scene;
    rest.variant = prefab.variant;
    JSONValue record = AssetJSON::value(rest);
    JSONArray nodes;
    // One copy of the tree, taken apart node by node as it is written.
    std::vector<PrefabNode> pending(prefab.roots.rbegin(), prefab.roots.rend());
    // A stack whose top is the next node in spawn order, hence the reversed pushes. A root with
    // children left and right, followed by a second root, is written as root with count 2, left,
    // right, second root.
    while (!pending.empty()) {
        PrefabNode node = std::move(pending.back());
        pending.pop_back();
        std::vector<PrefabNode> children = std::move(node.children);
        node.children.clear();
        JSONValue entry = AssetJSON::value(node);
        entry.asObject()->erase("children");
        if (!children.empty()) entry.asObject()->set("childCount", JSONValue(int64_t(children.size())));
        nodes.push_back(std::move(entry));
        for (auto child = children.rbegin(); child != children.rend(); ++child) pending.push_back(std::move(*child));
    }
    record.asObject()->erase("roots");
    record.asObject()->set("nodes", JSONValue(std::move(nodes)));
    return record;
}

} // namespace

// Writes vertices, indices, skin and paint in that order, after whatever blob already holds. The
// skin and paint asked for must exist with one entry per vertex, as encode checks: room for the
// skin is made by vertex count, then filled entry by entry. Three vertices and three indices take
// 3 * 64 + 3 * 4 = 204 bytes, with skin 72 more and with paint 96 more.
void appendMeshBlob(std::vector<uint8_t>& blob, const MeshGeometry& mesh, bool withSkin, bool withPaint) {
    const std::size_t v = mesh.vertices.size();
    const std::size_t start = blob.size();
    const std::size_t size = start + v * sizeof(MeshVertex) + mesh.indices.size() * 4 +
                             (withSkin ? v * skinRecordSize : 0) + (withPaint ? v * sizeof(VertexPaint) : 0);
    // Grown geometrically, as callers append one blob after another.
    if (blob.capacity() < size) blob.reserve(std::max(size, 2 * blob.capacity()));
    appendBytes(blob, mesh.vertices);
    // Equal meshes give equal blobs, so packs deduplicate them: the spare
    // lanes are written as zero whatever the records hold.
    for (std::size_t i = 0; i < v; ++i) {
        uint8_t* record = blob.data() + start + i * sizeof(MeshVertex);
        // These are the padding lanes that decodeMesh clears too; the offsets count from the start
        // of one 64-byte vertex.
        std::memset(record + 12, 0, 4);
        std::memset(record + 28, 0, 4);
        std::memset(record + 40, 0, 8);
    }
    appendBytes(blob, mesh.indices);
    if (withSkin) {
        std::size_t at = blob.size();
        blob.resize(at + v * skinRecordSize);
        // Copied field by field, so the stored record stays 24 bytes whatever the struct's own
        // size and padding, and no padding bytes get into the blob.
        for (const SkinInfluence& s : *mesh.skin) {
            std::memcpy(blob.data() + at, s.joints.data(), 8);
            std::memcpy(blob.data() + at + 8, &s.weights, 16);
            at += skinRecordSize;
        }
    }
    if (withPaint) appendBytes(blob, *mesh.paint);
}

// Records keep the order of the objects, and each blob is named by its object's position, such as
// "mesh-0.bin" or "texture-3.bin". That makes the names unique and keeps ids out of file names.
Encoded encode(const ImportedAsset& asset) {
    Encoded result;
    result.manifest.main = asset.main;
    for (std::size_t n = 0; n < asset.objects.size(); ++n) {
        const ImportedObject& object = asset.objects[n];
        Object record;
        record.id = object.id;
        record.name = object.name;
        record.kind = object.kind();
        if (const MeshGeometry* mesh = object.value.mesh()) {
            std::size_t v = mesh->vertices.size();
            // The blob holds no counts of its own: its length is worked out from vertexCount and
            // the flags, so a skin or paint must have just as many entries as there are vertices.
            bool withSkin = mesh->skin && mesh->skin->size() == v;
            bool withPaint = mesh->paint && mesh->paint->size() == v;
            // A skin of another length could never be read back; leaving it out
            // keeps the mesh usable.
            if (mesh->skin && !withSkin)
                result.warnings.push_back("mesh '" + object.id + "': " + std::to_string(mesh->skin->size()) +
                                          " skin entries for " + std::to_string(v) +
                                          " vertices; the skin was not stored");
            record.file = "mesh-" + std::to_string(n) + ".bin";
            record.vertexCount = int64_t(v);
            record.indexCount = int64_t(mesh->indices.size());
            // The flags are written when true and otherwise left out; a missing flag reads as
            // false.
            if (withSkin) record.skinned = true;
            if (withPaint) record.painted = true;
            result.files[*record.file] = meshBlob(*mesh, withSkin, withPaint);
        } else if (const TextureAsset* texture = object.value.texture()) {
            record.file = "texture-" + std::to_string(n) + ".bin";
            std::vector<uint8_t> blob = textureBlob(*texture, record, object.id);
            record.srgb = texture->isSRGB;
            record.mipmaps = texture->generatesMipmaps;
            result.files[*record.file] = std::move(blob);
        } else if (const PrefabAsset* prefab = object.value.prefab()) {
            record.prefab = prefabRecord(*prefab);
        } else if (const AnimationClip* clip = object.value.animation()) {
            record.animation = AssetJSON::value(*clip);
        } else if (const MaterialAsset* material = object.value.material()) {
            record.material = AssetJSON::value(*material);
        } else if (const AnimationGraph* graph = object.value.animationGraph()) {
            record.animationGraph = AssetJSON::value(*graph);
        }
        result.manifest.objects.push_back(std::move(record));
    }
    return result;
}

void write(const Manifest& manifest, const Files& files, const ConfinedFolder& folder) {
    // Blobs go first and the manifest last, so a write cut short does not leave a new manifest
    // that names blobs not yet written.
    for (const auto& [name, bytes] : files) folder.writeReplacing(name, bytes);
    // A damaged manifest reads as no artifacts, which import again.
    folder.writeAtomically("import.json", AssetJSON::encode(manifest), false);
}

void write(const Manifest& manifest, const Files& files, const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw FileError(folder, ec.value(), "couldn't create " + folder.string() + ": " + ec.message());
    write(manifest, files, ConfinedFolder::open(folder));
}

void write(const ImportedAsset& asset, const std::filesystem::path& folder) {
    Encoded encoded = encode(asset);
    write(encoded.manifest, encoded.files, folder);
}

namespace {
// `prefix` is "" or a folder path ending in "/": reading through it spares
// opening the folder for one read.
std::string subfolderPrefix(std::string_view subfolder) {
    // "" stays empty, and both "rock" and "rock/" give "rock/". Adding the slash to an empty
    // prefix would make an absolute path.
    std::string prefix(subfolder);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    return prefix;
}

std::optional<Manifest> readManifestBeneath(const ConfinedFolder& folder, const std::string& prefix) {
    // A missing file, broken JSON and a missing member all end in the same answer, none, so the
    // caller need not tell them apart.
    try {
        // Read, not mapped: a manifest is small, and a mapping costs two
        // more system calls than it saves.
        const std::vector<uint8_t> bytes = folder.read(prefix + "import.json");
        Manifest manifest =
            AssetJSON::decodeFile<Manifest>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // The decoders count with 64 bytes a vertex as a fixed number, so a manifest that states
        // another stride would be read at the wrong offsets.
        if (manifest.version != 1 || manifest.vertexStride != 64) return std::nullopt;
        return manifest;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
} // namespace

std::optional<Manifest> readManifest(const ConfinedFolder& folder, std::string_view subfolder) {
    return readManifestBeneath(folder, subfolderPrefix(subfolder));
}

std::optional<Manifest> readManifest(const std::filesystem::path& folder) {
    try {
        return readManifest(ConfinedFolder::open(folder));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// a * b + c without overflow, for non-negative operands.
bool mulAdd(int64_t a, int64_t b, int64_t c, int64_t& out) {
    // c is passed by value, so callers may add to a running total with the same variable as c and
    // out. The answer false means out holds nothing usable.
    int64_t product;
    return !__builtin_mul_overflow(a, b, &product) && !__builtin_add_overflow(product, c, &out);
}

// Copies rather than casts, since a blob's bytes need not be aligned for T. The caller must have
// checked that count records lie behind from; for none, from may be null.
template <class T>
std::vector<T> copyRecords(const uint8_t* from, std::size_t count) {
    std::vector<T> values(count);
    if (count > 0) std::memcpy(static_cast<void*>(values.data()), from, count * sizeof(T));
    return values;
}

// Checks everything before the first copy: the size worked out from the record must equal the
// blob's to the byte, after which the pointer walk below cannot leave the blob. A blob of 204
// bytes suits three vertices and three indices without skin or paint; one byte more or less gives
// none.
std::optional<MeshGeometry> decodeMesh(const Object& record, const FileLookup& file) {
    if (!record.file || !record.vertexCount || !record.indexCount) return std::nullopt;
    std::optional<std::span<const uint8_t>> blob = file(*record.file);
    if (!blob) return std::nullopt;
    int64_t v = *record.vertexCount, i = *record.indexCount;
    // Ruled out before the sums, because mulAdd is meant for non-negative operands and the counts
    // are later cast to unsigned.
    if (v < 0 || i < 0) return std::nullopt;
    bool skinned = record.skinned.value_or(false), painted = record.painted.value_or(false);
    int64_t size = 0;
    if (!mulAdd(v, 64, 0, size) || !mulAdd(i, 4, size, size)) return std::nullopt;
    if (skinned && !mulAdd(v, int64_t(skinRecordSize), size, size)) return std::nullopt;
    if (painted && !mulAdd(v, 32, size, size)) return std::nullopt;
    if (uint64_t(size) != blob->size()) return std::nullopt;

    const uint8_t* p = blob->data();
    MeshGeometry mesh;
    mesh.vertices = copyRecords<MeshVertex>(p, std::size_t(v));
    // Whatever the file holds in the spare lanes is dropped, so it cannot make equal meshes differ
    // once loaded.
    for (MeshVertex& vertex : mesh.vertices) {
        vertex.positionPadding = vertex.normalPadding = 0;
        vertex.uvPadding[0] = vertex.uvPadding[1] = 0;
    }
    p += v * 64;
    mesh.indices = copyRecords<uint32_t>(p, std::size_t(i));
    p += i * 4;
    if (skinned) {
        // With no vertices the flag is ignored and the mesh comes back without a skin, even if it
        // went in with an empty one.
        if (v > 0) {
            std::vector<SkinInfluence> skin(static_cast<std::size_t>(v));
            for (SkinInfluence& s : skin) {
                std::memcpy(s.joints.data(), p, 8);
                std::memcpy(&s.weights, p + 8, 16);
                p += skinRecordSize;
            }
            mesh.skin = std::move(skin);
        }
    }
    if (painted && v > 0) mesh.paint = copyRecords<VertexPaint>(p, std::size_t(v));
    return mesh;
}

std::optional<TextureAsset> decodeTexture(const Object& record, const FileLookup& file) {
    if (!record.file || !record.width || !record.height) return std::nullopt;
    std::optional<std::span<const uint8_t>> blob = file(*record.file);
    if (!blob) return std::nullopt;
    int64_t w = *record.width, h = *record.height;
    if (record.compressedFormat) {
        std::optional<TextureFormat> format = TextureFormat::fromName(*record.compressedFormat);
        if (!format || !format->isCompressed() || !record.mipLevels || *record.mipLevels < 1 || w < 1 || h < 1)
            return std::nullopt;
        // The limit also bounds the loop, so a huge count in the manifest cannot keep it running.
        if (*record.mipLevels > MipChain::levelCount(w, h)) return std::nullopt;
        std::vector<TextureMipLevel> levels;
        std::size_t at = 0;
        for (int64_t level = 0; level < *record.mipLevels; ++level) {
            auto [lw, lh] = MipChain::size(w, h, level);
            // Whole 4x4 blocks of 16 bytes, computed without overflow.
            int64_t blocks = 0, count = 0;
            // Rounds up to whole blocks without adding 3 first, which could overflow near the top
            // of the range. A 10 by 5 level has 3 * 2 = 6 blocks, or 96 bytes.
            if (!mulAdd(lw / 4 + (lw % 4 != 0), lh / 4 + (lh % 4 != 0), 0, blocks) || !mulAdd(blocks, 16, 0, count))
                return std::nullopt;
            // at cannot pass the blob's size, as each step is checked here before it is added, so
            // the subtraction does not wrap round.
            if (uint64_t(count) > blob->size() - at) return std::nullopt;
            const uint8_t* p = blob->data() + at;
            levels.push_back({lw, lh, std::vector<uint8_t>(p, p + count)});
            at += std::size_t(count);
        }
        if (at != blob->size()) return std::nullopt;
        return TextureAsset(std::move(levels), *format);
    }
    if (w < 0 || h < 0) return std::nullopt;
    int64_t texels = 0, size = 0;
    bool hdr = record.hdr.value_or(false);
    // A float texel is four floats, 16 bytes; an 8-bit one is 4. A float image of 2 by 2 thus
    // needs 64 bytes and is copied as 4 * 4 = 16 floats.
    if (!mulAdd(w, h, 0, texels) || !mulAdd(texels, hdr ? 16 : 4, 0, size)) return std::nullopt;
    if (uint64_t(size) != blob->size()) return std::nullopt;
    // A missing flag means true for mipmaps and srgb but false for hdr; srgb is not looked at for
    // float pixels.
    bool mipmaps = record.mipmaps.value_or(true);
    if (hdr) {
        FloatImage image(w, h, copyRecords<float>(blob->data(), std::size_t(texels * 4)));
        return TextureAsset(std::move(image), mipmaps);
    }
    return TextureAsset(Image(w, h, std::vector<uint8_t>(blob->begin(), blob->end())), record.srgb.value_or(true),
                        mipmaps);
}

} // namespace

// Predicts the length that decodeMesh and decodeTexture demand, from the record alone and without
// opening the blob. It repeats their checks and sums, so a change to either layout has to be made
// here as well. None means the record names no blob, is of another kind or has numbers the
// decoders would refuse.
std::optional<uint64_t> blobSize(const Object& record) {
    if (!record.file) return std::nullopt;
    int64_t size = 0;
    if (record.kind == AssetKind::mesh) {
        if (!record.vertexCount || !record.indexCount) return std::nullopt;
        const int64_t v = *record.vertexCount, i = *record.indexCount;
        if (v < 0 || i < 0) return std::nullopt;
        if (!mulAdd(v, 64, 0, size) || !mulAdd(i, 4, size, size)) return std::nullopt;
        if (record.skinned.value_or(false) && !mulAdd(v, int64_t(skinRecordSize), size, size)) return std::nullopt;
        if (record.painted.value_or(false) && !mulAdd(v, 32, size, size)) return std::nullopt;
        return uint64_t(size);
    }
    if (record.kind != AssetKind::texture || !record.width || !record.height) return std::nullopt;
    const int64_t w = *record.width, h = *record.height;
    if (record.compressedFormat) {
        std::optional<TextureFormat> format = TextureFormat::fromName(*record.compressedFormat);
        if (!format || !format->isCompressed() || !record.mipLevels || *record.mipLevels < 1 || w < 1 || h < 1)
            return std::nullopt;
        if (*record.mipLevels > MipChain::levelCount(w, h)) return std::nullopt;
        // Adds every level onto size, where decodeTexture advances through the blob instead. An 8
        // by 8 texture with two levels needs 64 + 16 = 80 bytes.
        for (int64_t level = 0; level < *record.mipLevels; ++level) {
            auto [lw, lh] = MipChain::size(w, h, level);
            int64_t blocks = 0;
            if (!mulAdd(lw / 4 + (lw % 4 != 0), lh / 4 + (lh % 4 != 0), 0, blocks) || !mulAdd(blocks, 16, size, size))
                return std::nullopt;
        }
        return uint64_t(size);
    }
    int64_t texels = 0;
    if (w < 0 || h < 0 || !mulAdd(w, h, 0, texels) || !mulAdd(texels, record.hdr.value_or(false) ? 16 : 4, 0, size))
        return std::nullopt;
    return uint64_t(size);
}

namespace {

// Undoes prefabRecord: the other members are decoded as a prefab without nodes, then the flat list
// is built up into roots again. Whatever is out of order, from a node that is no object to a count
// that does not add up, gives none instead of part of a prefab.
std::optional<PrefabAsset> decodePrefab(const JSONValue& json) {
    try {
        const JSONObject* object = json.asObject();
        const JSONValue* flat = object ? object->find("nodes") : nullptr;
        // Records written before the flat form hold the nested roots.
        if (!flat || flat->isNull()) return AssetJSON::decode<PrefabAsset>(json);
        // A "nodes" member of another kind is refused; just a missing or null one leads to the
        // nested form above.
        const JSONArray* nodes = flat->asArray();
        if (!nodes) return std::nullopt;
        // Every member but the node list: a copy of the whole object would
        // copy each node's fields once more before they are read.
        JSONObject rest;
        for (const JSONMember& member : *object)
            if (member.key != "nodes") rest.set(member.key, member.value);
        // Tile builds' records hold the nodes alone, and every member of the
        // rest may be missing: nothing left is the empty prefab.
        PrefabAsset prefab =
            rest.empty() ? PrefabAsset() : AssetJSON::decode<PrefabAsset>(JSONValue(std::move(rest)));
        // Roots beside a flat list would leave two trees to choose from, so such a record is
        // refused.
        if (!prefab.roots.empty()) return std::nullopt;
        PrefabTreeBuilder tree;
        for (const JSONValue& entry : *nodes) {
            const JSONObject* fields = entry.asObject();
            if (!fields) return std::nullopt;
            int64_t count = 0;
            if (const JSONValue* given = fields->find("childCount"); given && !given->isNull()) {
                const int64_t* number = given->asInt();
                // No node can have more children than the list has nodes, so a greater count is
                // wrong from the start. The sign is tested before the cast, which would turn -1
                // into a huge number.
                if (!number || *number < 0 || uint64_t(*number) > nodes->size()) return std::nullopt;
                count = *number;
            }
            // Read where it lies: "childCount" is not a field of the node.
            PrefabNode node = PrefabNode::decodeLeaf(entry);
            if (std::optional<PrefabNode> root = tree.add(std::move(node), uint64_t(count)))
                prefab.roots.push_back(std::move(*root));
        }
        // Catches a list that ends while a count still promises children.
        if (!tree.finished()) return std::nullopt;
        return prefab;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<AnimationClip> decodeAnimation(const JSONValue& json) {
    try {
        return AssetJSON::decode<AnimationClip>(json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<AnimationGraph> decodeAnimationGraph(const JSONValue& json) {
    // Tested before decoding so that a graph nested too deeply is turned down without being walked
    // by the decoder.
    if (!AnimationGraph::fitsNestingDepth(json)) return std::nullopt;
    try {
        return AssetJSON::decode<AnimationGraph>(json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<MaterialAsset> decodeMaterial(const JSONValue& json) {
    try {
        // Tries the quick reading first; none from it means a form it does not take, not a broken
        // material, so the general decoder has the last word.
        if (std::optional<MaterialAsset> plain = MaterialAsset::fromPlainJSON(json)) return plain;
        return AssetJSON::decode<MaterialAsset>(json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

namespace {

// One record's value; `json` is its member of the record's kind, or null
// when absent. Throws only what `file` throws and bad_alloc.
std::optional<AssetObject> decodeValue(const Object& record, const JSONValue* json, const FileLookup& file) {
    // A failed decode and a missing JSON member both leave the switch by break and end in none;
    // callers treat that as a broken record and give up the asset.
    switch (record.kind) {
    case AssetKind::mesh:
        if (auto mesh = decodeMesh(record, file)) return AssetObject::mesh(std::move(*mesh));
        break;
    case AssetKind::texture:
        if (auto texture = decodeTexture(record, file)) return AssetObject::texture(std::move(*texture));
        break;
    case AssetKind::material:
        if (json)
            if (auto material = decodeMaterial(*json)) return AssetObject::material(std::move(*material));
        break;
    case AssetKind::prefab:
        if (json)
            if (auto prefab = decodePrefab(*json)) return AssetObject::prefab(std::move(*prefab));
        break;
    case AssetKind::animation:
        if (json)
            if (auto clip = decodeAnimation(*json)) return AssetObject::animation(std::move(*clip));
        break;
    case AssetKind::animationGraph:
        if (json)
            if (auto graph = decodeAnimationGraph(*json)) return AssetObject::animationGraph(std::move(*graph));
        break;
    }
    return std::nullopt;
}

// Gives a pointer into the record, so the record has to outlive its use. Meshes and textures keep
// their data in blobs and give null.
const JSONValue* recordJSON(const Object& record) {
    const std::optional<JSONValue>* json = nullptr;
    switch (record.kind) {
    case AssetKind::material: json = &record.material; break;
    case AssetKind::prefab: json = &record.prefab; break;
    case AssetKind::animation: json = &record.animation; break;
    case AssetKind::animationGraph: json = &record.animationGraph; break;
    default: return nullptr;
    }
    return *json ? &**json : nullptr;
}

} // namespace

std::optional<ImportedAsset> decode(const Manifest& manifest, const FileLookup& file) {
    ImportedAsset asset;
    asset.main = manifest.main;
    asset.objects.reserve(manifest.objects.size());
    // Running out of memory counts as unreadable; anything else the lookup throws passes on to the
    // caller.
    try {
        for (const Object& record : manifest.objects) {
            std::optional<AssetObject> value = decodeValue(record, recordJSON(record), file);
            if (!value) return std::nullopt;
            asset.objects.push_back({record.id, record.name, std::move(*value)});
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return asset;
}

namespace {

// MARK: Reading the saved form in one pass

// A record with its material or prefab value already read.
struct PlainRecord {
    Object record;
    // For meshes and textures this stays empty, as their blobs are read later, after keep has had
    // its say.
    std::optional<AssetObject> value;
};

struct PlainManifest {
    int64_t version = 0;
    int64_t vertexStride = 0;
    std::optional<std::string> main;
    std::vector<PlainRecord> records;
};

// The manifest as `write` gives it, read straight from its text: members in
// ascending key order, only the keys a record of meshes, textures,
// materials and prefabs holds, and values of the forms their writers give.
// Anything else is left to the tree reading, so both readings give one
// answer for every text.
class PlainManifestReader : json::PlainText {
public:
    using PlainText::PlainText;

    std::optional<PlainManifest> read() {
        static constexpr std::array<std::string_view, 4> keys = {"main", "objects", "version", "vertexStride"};
        PlainManifest m;
        // Bit k is set when keys[k] has been read. The mask 0b1110 below asks for "objects",
        // "version" and "vertexStride" and leaves "main", bit 0, optional.
        unsigned seen = 0;
        const bool plain = members(keys, [&](std::size_t k) {
            seen |= 1u << k;
            switch (k) {
            case 0: return string(m.main.emplace());
            case 1: return elements([&] { return record(m.records.emplace_back()); });
            case 2: return integer(m.version);
            default: return integer(m.vertexStride);
            }
        });
        // atEnd refuses text after the closing brace. None is not a verdict on the manifest; it
        // sends the text to the tree reading.
        if (!plain || (seen & 0b1110u) != 0b1110u || !atEnd()) return std::nullopt;
        return m;
    }

private:
    // A buffer used again for each kind and reference, to spare a new string each time. Its text
    // lasts until the next read into it, so it must be used at once.
    std::string scratch_;

    // The case numbers and the bits of seen are positions in keys, so a key added in the middle
    // shifts all that follow. A record with an animation or an animation graph has a key missing
    // from the list and is left to the tree with its whole manifest.
    bool record(PlainRecord& r) {
        static constexpr std::array<std::string_view, 17> keys = {
            "compressedFormat", "file", "hdr", "height", "id", "indexCount", "kind", "material", "mipLevels",
            "mipmaps", "name", "painted", "prefab", "skinned", "srgb", "vertexCount", "width"};
        static_assert(std::is_sorted(keys.begin(), keys.end()));
        Object& o = r.record;
        unsigned seen = 0;
        auto text = [&](std::optional<std::string>& out) { return string(out.emplace()); };
        auto number = [&](std::optional<int64_t>& out) { return integer(out.emplace()); };
        auto flag = [&](std::optional<bool>& out) { return boolean(out.emplace()); };
        const bool plain = members(keys, [&](std::size_t k) {
            seen |= 1u << k;
            switch (k) {
            case 0: return text(o.compressedFormat);
            case 1: return text(o.file);
            case 2: return flag(o.hdr);
            case 3: return number(o.height);
            case 4: return string(o.id);
            case 5: return number(o.indexCount);
            case 6: {
                if (!string(scratch_)) return false;
                std::optional<AssetKind> kind = EnumText<AssetKind>::fromName(scratch_);
                if (kind) o.kind = *kind;
                return kind.has_value();
            }
            // The kind comes first in key order; a member of another kind
            // is left to the tree.
            case 7: {
                if (!(seen & (1u << 6)) || o.kind != AssetKind::material) return false;
                // Reads on from the present place in the same text, so the material needs no pass
                // of its own.
                std::optional<MaterialAsset> material = MaterialAsset::fromPlainText(*this);
                if (material) r.value = AssetObject::material(std::move(*material));
                return material.has_value();
            }
            case 8: return number(o.mipLevels);
            case 9: return flag(o.mipmaps);
            case 10: return string(o.name);
            case 11: return flag(o.painted);
            // Bit 6 is "kind". Without it o.kind would still hold its initial value, and the test
            // against prefab would mean nothing.
            case 12: return (seen & (1u << 6)) && o.kind == AssetKind::prefab && prefab(r.value);
            case 13: return flag(o.skinned);
            case 14: return flag(o.srgb);
            case 15: return number(o.vertexCount);
            default: return number(o.width);
            }
        });
        // An id, a name and a kind, and the value of a kind that has one.
        constexpr unsigned required = (1u << 4) | (1u << 6) | (1u << 10);
        if (!plain || (seen & required) != required) return false;
        // Meshes and textures have nothing more to show here; their blobs come later. Any other
        // kind must have its value by now, because readPlain passes no JSON on to decodeValue.
        return o.kind == AssetKind::mesh || o.kind == AssetKind::texture || r.value.has_value();
    }

    // The flat form: the nodes alone, each with its count of children.
    bool prefab(std::optional<AssetObject>& out) {
        static constexpr std::array<std::string_view, 1> keys = {"nodes"};
        // The nodes are gathered first and joined afterwards, since a count can be checked against
        // the length of the list only once the list has been read.
        std::vector<std::pair<PrefabNode, int64_t>> nodes;
        bool listed = false;
        const bool plain = members(keys, [&](std::size_t) {
            listed = true;
            return elements([&] { return node(nodes.emplace_back()); });
        });
        if (!plain || !listed) return false;
        PrefabAsset prefab;
        PrefabTreeBuilder tree;
        for (auto& [n, count] : nodes) {
            if (uint64_t(count) > nodes.size()) return false;
            if (std::optional<PrefabNode> root = tree.add(std::move(n), uint64_t(count)))
                prefab.roots.push_back(std::move(*root));
        }
        if (!tree.finished()) return false;
        out = AssetObject::prefab(std::move(prefab));
        return true;
    }

    // A node of a name, a transform and the references a piece's nodes hold.
    bool node(std::pair<PrefabNode, int64_t>& entry) {
        static constexpr std::array<std::string_view, 5> keys = {"childCount", "material", "mesh", "name", "transform"};
        PrefabNode& n = entry.first;
        // Stays 0 when "childCount" is missing, which is how prefabRecord writes a node without
        // children.
        entry.second = 0;
        unsigned seen = 0;
        const bool plain = members(keys, [&](std::size_t k) {
            seen |= 1u << k;
            switch (k) {
            case 0: return integer(entry.second) && entry.second >= 0;
            case 1: return string(scratch_) && plainJSON::takeReference(scratch_, n.material);
            case 2: return string(scratch_) && plainJSON::takeReference(scratch_, n.mesh);
            case 3: return string(n.name);
            default: return transform(n.transform);
            }
        });
        // Bits 3 and 4, "name" and "transform", must be there; a node without a mesh, material or
        // children is complete.
        constexpr unsigned required = (1u << 3) | (1u << 4);
        return plain && (seen & required) == required;
    }

    bool transform(Transform& t) {
        static constexpr std::array<std::string_view, 3> keys = {"position", "rotation", "scale"};
        // Read into a plain vector first and turned into a Quat once all three members are there.
        vec4 rotation;
        unsigned seen = 0;
        const bool plain = members(keys, [&](std::size_t k) {
            seen |= 1u << k;
            if (k == 0) return floats(t.position, 3);
            if (k == 1) return floats(rotation, 4);
            return floats(t.scale, 3);
        });
        if (!plain || seen != 0b111u) return false;
        t.rotation = Quat(rotation);
        return true;
    }
};

// `read` of a manifest of version 1 read in its saved form.
std::optional<ImportedAsset> readPlain(PlainManifest& manifest, const std::function<bool(AssetKind)>& keep,
                                       const FileLookup& file) {
    ImportedAsset asset;
    asset.main = std::move(manifest.main);
    asset.objects.reserve(manifest.records.size());
    for (PlainRecord& r : manifest.records) {
        // An empty keep means every kind. Skipping comes before the decoding, so a blob of an
        // unwanted kind is neither read nor able to fail the asset.
        if (keep && !keep(r.record.kind)) continue;
        // The null JSON is enough: record lets just meshes and textures through without a value.
        std::optional<AssetObject> value = r.value ? std::move(r.value) : decodeValue(r.record, nullptr, file);
        if (!value) return std::nullopt;
        asset.objects.push_back({std::move(r.record.id), std::move(r.record.name), std::move(*value)});
    }
    return asset;
}

} // namespace

// The full reading, for a manifest the one-pass reader turns down, and the one that decides
// whether such a text is readable at all.
std::optional<ImportedAsset> readTextAsTree(std::string_view text, const FileLookup& file,
                                            const std::function<bool(AssetKind)>& keep) {
    try {
        // As readManifest then decode, but each record's JSON member is
        // decoded where it lies in the parsed tree, never copied out.
        const JSONValue tree = JSONValueParser::parse(text, {.entityReferences = false});
        BareManifest manifest;
        if (!plainBareManifest(tree, manifest)) {
            JSONTreeDecoder decoder(tree, CodingPath(), CodingUserInfo());
            manifest = BareManifest::decode(decoder);
        }
        if (manifest.version != 1 || manifest.vertexStride != 64) return std::nullopt;
        // The decode above read "objects" as an array of objects.
        const JSONArray& trees = *tree.asObject()->find("objects")->asArray();
        ImportedAsset asset;
        asset.main = std::move(manifest.main);
        asset.objects.reserve(manifest.objects.size());
        for (std::size_t i = 0; i < manifest.objects.size(); ++i) {
            Object& record = manifest.objects[i];
            if (keep && !keep(record.kind)) continue;
            const JSONValue* json = nullptr;
            // The entries are known to be JSON objects by now, so asObject can be read through
            // without a test.
            switch (record.kind) {
            case AssetKind::material: json = trees[i].asObject()->find("material"); break;
            case AssetKind::prefab: json = trees[i].asObject()->find("prefab"); break;
            case AssetKind::animation: json = trees[i].asObject()->find("animation"); break;
            case AssetKind::animationGraph: json = trees[i].asObject()->find("animationGraph"); break;
            default: break;
            }
            // Null reads as absent, as in Object::decode.
            if (json && json->isNull()) json = nullptr;
            std::optional<AssetObject> value = decodeValue(record, json, file);
            if (!value) return std::nullopt;
            asset.objects.push_back({std::move(record.id), std::move(record.name), std::move(*value)});
        }
        return asset;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ImportedAsset> readText(std::string_view text, const FileLookup& file,
                                      const std::function<bool(AssetKind)>& keep) {
    // Every piece of a grid map's cold cache is read this way: the form
    // `write` gives skips the tree.
    std::optional<PlainManifest> plain;
    // An exception in the quick reading counts as not plain, so the tree gets to answer.
    try {
        plain = PlainManifestReader(text).read();
    } catch (const std::exception&) {
    }
    if (!plain) return readTextAsTree(text, file, keep);
    // The text was read in full, so a foreign version is a final answer and the tree is not asked.
    if (plain->version != 1 || plain->vertexStride != 64) return std::nullopt;
    try {
        return readPlain(*plain, keep, file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ImportedAsset> read(const ConfinedFolder& folder, std::string_view subfolder,
                                  const std::function<bool(AssetKind)>& keep) {
    const std::string prefix = subfolderPrefix(subfolder);
    // Holds the bytes of the blob read last. The span that file returns looks into it and is good
    // until the next call, which is enough because each record asks for at most one blob and
    // copies it out.
    std::vector<uint8_t> current;
    const FileLookup file = [&](const std::string& name) -> std::optional<std::span<const uint8_t>> {
        // Blob names are plain names inside the folder, never paths out of it.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
        try {
            // Decoding copies the bytes out at once, so reading them costs
            // less than mapping and unmapping each blob.
            current = folder.read(prefix + name);
            return std::span<const uint8_t>(current);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    try {
        const std::vector<uint8_t> bytes = folder.read(prefix + "import.json");
        return readText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file, keep);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ImportedAsset> read(const std::filesystem::path& folder) {
    try {
        return read(ConfinedFolder::open(folder));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace quarn::AssetArtifacts
