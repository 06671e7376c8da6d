/*
 * Keeps the imported meshes, materials and prefabs of grid map pieces in one memory-mapped pack
 * file, so an unchanged piece need not be imported again. A read first tries the pack's own entry,
 * then the asset database, whose result is stored as an own entry; both are accepted only while
 * importer, settings and the recorded dependency files still match. Writes and removals collect in
 * a map laid over the mapping, and saving merges the two into a new pack, at the latest when the
 * cache is destroyed. Failures to read or decode count as misses. Unused entries can be dropped
 * once the pieces in use have been read or written.
 */
#include "EngineAssets/GridMaps/GridMapPieceCache.h"

#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>

namespace quarn {

namespace fs = std::filesystem;
using Dependency = LibraryIndex::Dependency;

namespace {

// The keys written here are the ones `decodePieceDependency` asks for, so a key renamed in one
// must be renamed in the other. This keyed form serves `Key::encode`; the pack uses
// `putDependency` instead.
void encodePieceDependency(KeyedEncodingContainer c, const Dependency& d) {
    c.encode(d.path, "path");
    c.encode(d.hash, "hash");
    c.encode(d.size, "size");
    c.encode(d.modified, "modified");
}

Dependency decodePieceDependency(KeyedDecodingContainer c) {
    return {c.decode<std::string>("path"), c.decode<std::string>("hash"), c.decode<int64_t>("size"),
            c.decode<double>("modified")};
}

// A recorded path the cache may look at: relative, "/"-separated, with no
// empty, "." or ".." piece, so it stays beneath the Assets folder.
bool isPlainPiecePath(std::string_view path) {
    // A leading slash would make the path absolute. The loop then looks at each piece between
    // slashes: "a//b" fails on its empty middle piece, and "a/" fails on the empty one after the
    // last slash.
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view piece = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// The one test of what is kept: it selects objects in `slim`, decides in `store` whether a slimmed
// copy is needed, and filters the database read.
bool keptPieceKind(AssetKind kind) {
    return std::find(GridMapPieceCache::keptKinds.begin(), GridMapPieceCache::keptKinds.end(), kind) !=
           GridMapPieceCache::keptKinds.end();
}

static_assert(std::endian::native == std::endian::little, "the pack is read in place as little-endian");

constexpr char packMagic[4] = {'Q', 'P', 'C', 'K'};
// Four bytes of magic, four of version, eight for the entry count and eight for the whole file's
// size.
constexpr std::size_t packHeaderSize = 24;
// Four 64-bit fields: the id's high and low halves, then the entry's offset from the start of the
// file and its length in bytes.
constexpr std::size_t packSlotSize = 32;

// Copied rather than read through a cast pointer, as texts of any length lie between fields and
// leave them unaligned.
uint64_t loadU64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Appends the pack's little-endian fields.
struct PackWriter {
    // Grows as fields are appended. `putPlainAsset` also appends to it directly and patches a
    // field afterwards, so positions in it are kept as indexes, not pointers.
    std::vector<uint8_t> bytes;

    void raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void u8(uint8_t v) { bytes.push_back(v); }
    void u32(uint32_t v) { raw(&v, 4); }
    void u64(uint64_t v) { raw(&v, 8); }
    void f64(double v) { raw(&v, 8); }
    // The length goes first as 32 bits and no terminator follows, so an empty text takes four
    // bytes and a text may hold zero bytes.
    void text(std::string_view t) {
        if (t.size() > UINT32_MAX) throw std::length_error("a piece cache text is too long");
        u32(uint32_t(t.size()));
        raw(t.data(), t.size());
    }
    void optionalText(const std::optional<std::string>& t) {
        u8(t ? 1 : 0);
        if (t) text(*t);
    }
};

// Reads fields in place; running past the end throws, so a cut or damaged
// entry is a miss.
struct PackReader {
    // `at` moves forward with each field taken and stays at or before `end`, which lets the
    // subtractions below count the bytes left.
    const uint8_t* at;
    const uint8_t* end;

    std::span<const uint8_t> take(std::size_t n) {
        // Compares with what is left instead of testing `at + n`, which could pass the end of the
        // memory or wrap for a damaged length.
        if (std::size_t(end - at) < n) throw std::out_of_range("a piece cache entry ends early");
        const std::span<const uint8_t> out(at, n);
        at += n;
        return out;
    }
    uint8_t u8() { return take(1)[0]; }
    uint32_t u32() {
        uint32_t v;
        std::memcpy(&v, take(4).data(), 4);
        return v;
    }
    uint64_t u64() { return loadU64(take(8).data()); }
    double f64() {
        double v;
        std::memcpy(&v, take(8).data(), 8);
        return v;
    }
    // Any other byte is refused because it shows that the reader is no longer in step with the
    // writer, or that the entry is damaged.
    bool flag() {
        const uint8_t v = u8();
        if (v > 1) throw std::out_of_range("a piece cache flag is neither 0 nor 1");
        return v == 1;
    }
    // The view points into the entry itself, so callers that keep the text past the mapping or the
    // written entry copy it into a string.
    std::string_view text() {
        const std::span<const uint8_t> b = take(u32());
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }
    std::optional<std::string> optionalText() {
        if (!flag()) return std::nullopt;
        return std::string(text());
    }
    /// A count of items of at least `least` bytes each, bounded by what is left.
    std::size_t count(std::size_t least) {
        // Dividing what is left avoids an overflowing multiplication, and the bound keeps a
        // damaged count from reserving huge memory. With 100 bytes left and items of at least 24,
        // a count of 4 passes and 5 throws.
        const uint32_t n = u32();
        if (n > std::size_t(end - at) / least) throw std::out_of_range("a piece cache count passes the entry's end");
        return n;
    }
};

// With both texts empty this takes 4 + 4 + 8 + 8 = 24 bytes, the least size `takeKey` gives for
// counting dependencies. Adding a field changes that number, and the pack version must change with
// the layout.
void putDependency(PackWriter& w, const Dependency& d) {
    w.text(d.path);
    w.text(d.hash);
    w.u64(uint64_t(d.size));
    w.f64(d.modified);
}

Dependency takeDependency(PackReader& r) {
    Dependency d;
    d.path = std::string(r.text());
    d.hash = std::string(r.text());
    d.size = int64_t(r.u64());
    d.modified = r.f64();
    return d;
}

// Every entry begins with its key, so `storedKey` and `readOwn` can judge an entry before any of
// its records is decoded. The order must match `takeKey` exactly, as the fields carry no names.
void putKey(PackWriter& w, const GridMapPieceCache::Key& key) {
    w.text(key.importer);
    w.u64(uint64_t(key.version));
    w.text(key.settings);
    putDependency(w, key.source);
    w.u32(uint32_t(key.dependencies.size()));
    for (const Dependency& d : key.dependencies) putDependency(w, d);
}

GridMapPieceCache::Key takeKey(PackReader& r) {
    GridMapPieceCache::Key key;
    key.importer = std::string(r.text());
    key.version = int64_t(r.u64());
    key.settings = std::string(r.text());
    key.source = takeDependency(r);
    // 24 is the size of a dependency whose path and hash are both empty, so the count is bounded
    // before memory is reserved for it.
    const std::size_t n = r.count(24);
    key.dependencies.reserve(n);
    for (std::size_t i = 0; i < n; ++i) key.dependencies.push_back(takeDependency(r));
    return key;
}

// Materials and prefabs of the common shapes are stored as their fields,
// others as their records' JSON text. The fields are those of the value a
// read of the text gives, so both forms read back the same.
enum class RecordForm : uint8_t { json, fields };

// Writes the floats' raw bits in list order, four bytes each, so values come back exactly and not
// through a decimal text.
void putFloats(PackWriter& w, std::initializer_list<float> values) {
    for (float v : values) w.raw(&v, 4);
}

// An absent reference takes a single zero byte. A present one takes the flag, sixteen bytes of
// asset id and an optional sub-asset text, so at least 18 bytes.
void putReference(PackWriter& w, const std::optional<AssetReference>& r) {
    w.u8(r ? 1 : 0);
    if (!r) return;
    w.u64(r->asset.high);
    w.u64(r->asset.low);
    w.optionalText(r->subAsset);
}

std::optional<AssetReference> takeReference(PackReader& r) {
    if (!r.flag()) return std::nullopt;
    // Two statements' worth of reads in one declaration still run left to right, so the high half
    // is taken first, as it was written.
    const uint64_t high = r.u64(), low = r.u64();
    return AssetReference(AssetID(high, low), r.optionalText());
}

// Turns a stored byte into an enumerator, accepting 0 up to `last`. An enumerator added after the
// one passed as `last` is refused until the call names the new one.
template <class E>
E takeCase(PackReader& r, uint8_t last) {
    const uint8_t v = r.u8();
    if (v > last) throw std::out_of_range("a piece cache field of no known case");
    return E(v);
}

// `putMaterial` has no place for these parts, so a material with any of them must go through its
// JSON text or it would lose them. A new optional part of `MaterialAsset` belongs either here or
// in both `putMaterial` and `takeMaterial`.
bool plainMaterial(const MaterialAsset& m) { return !m.graph && !m.terrain && !m.edgeWear && !m.wind && !m.fur; }

// Writes the fields in a fixed order without tags. `takeMaterial` has to take them in the same
// order and with the same widths, and any change of layout needs a new pack version so older packs
// are not misread.
void putMaterial(PackWriter& w, const MaterialAsset& m) {
    w.u8(uint8_t(m.shading));
    putFloats(w, {m.baseColor.x, m.baseColor.y, m.baseColor.z, m.baseColor.w});
    putReference(w, m.texture);
    w.u8(uint8_t(m.filter));
    w.u8(uint8_t(m.mipFilter));
    w.u8(uint8_t(m.addressMode));
    putFloats(w, {m.uvScale.x, m.uvScale.y, m.uvOffset.x, m.uvOffset.y, m.uvRotation});
    w.u8(m.checker ? 1 : 0);
    putFloats(w, {m.emissive, m.specular, m.shininess, m.metallic, m.roughness});
    putReference(w, m.metallicRoughnessTexture);
    putReference(w, m.normalTexture);
    putFloats(w, {m.normalScale});
    putReference(w, m.occlusionTexture);
    putFloats(w, {m.occlusionStrength, m.emissiveColor.x, m.emissiveColor.y, m.emissiveColor.z});
    putReference(w, m.emissiveTexture);
    putFloats(w, {m.emissiveStrength});
    w.u8(uint8_t(m.alphaMode));
    putFloats(w, {m.alphaCutoff});
    w.u8(m.doubleSided ? 1 : 0);
    putFloats(w, {m.translucency});
}

MaterialAsset takeMaterial(PackReader& r) {
    // Takes one float and refuses NaN and infinity, so a damaged entry becomes a miss before such
    // a value reaches a material. Each field below is a statement of its own because the reads
    // must happen in the order of the writes.
    auto f = [&r] {
        float v;
        std::memcpy(&v, r.take(4).data(), 4);
        if (!std::isfinite(v)) throw std::out_of_range("a piece cache material value is not finite");
        return v;
    };
    MaterialAsset m;
    m.shading = takeCase<ShadingModel>(r, uint8_t(ShadingModel::blinnPhong));
    m.baseColor.x = f();
    m.baseColor.y = f();
    m.baseColor.z = f();
    m.baseColor.w = f();
    m.texture = takeReference(r);
    m.filter = takeCase<SamplerFilter>(r, uint8_t(SamplerFilter::linear));
    m.mipFilter = takeCase<SamplerMipFilter>(r, uint8_t(SamplerMipFilter::linear));
    m.addressMode = takeCase<SamplerAddressMode>(r, uint8_t(SamplerAddressMode::mirrorRepeat));
    m.uvScale.x = f();
    m.uvScale.y = f();
    m.uvOffset.x = f();
    m.uvOffset.y = f();
    m.uvRotation = f();
    m.checker = r.flag();
    m.emissive = f();
    m.specular = f();
    m.shininess = f();
    m.metallic = f();
    m.roughness = f();
    m.metallicRoughnessTexture = takeReference(r);
    m.normalTexture = takeReference(r);
    m.normalScale = f();
    m.occlusionTexture = takeReference(r);
    m.occlusionStrength = f();
    m.emissiveColor.x = f();
    m.emissiveColor.y = f();
    m.emissiveColor.z = f();
    m.emissiveTexture = takeReference(r);
    m.emissiveStrength = f();
    m.alphaMode = takeCase<AlphaMode>(r, uint8_t(AlphaMode::blend));
    m.alphaCutoff = f();
    m.doubleSided = r.flag();
    m.translucency = f();
    return m;
}

// A surface of one material, as tile builds give their roots; a surface
// with regions is kept as text.
bool plainNode(const PrefabNode& n) {
    // Every part named here is one `putPrefab` does not write, so a node with any of them forces
    // the whole prefab into JSON text. A surface passes when it has no regions, since its material
    // name is then all that is stored.
    return !n.skin && !n.animator && !n.particles && !n.subEmitterNodes && !n.postFX && !n.collider &&
           !n.collider2D && !n.tilemapMotion && !n.lod && !n.groom && (!n.physicsSurface || !n.physicsSurface->regions);
}

// The nodes in spawn order, each with its child count; none when a node
// carries more than a name, a transform, a mesh, a material and a surface
// of one material.
std::optional<std::vector<const PrefabNode*>> plainNodes(const PrefabAsset& prefab) {
    // Scene and variant data have no place in the stored fields, so such a prefab is refused
    // before its nodes are walked.
    if (prefab.scene || prefab.variant) return std::nullopt;
    // `pending` is a stack in place of recursion, so deep trees do not use up the call stack.
    // Pushing siblings in reverse makes them pop in their own order: for a root A with children B
    // and C, then a root D, the result is A, B, C, D. The pointers lead into `prefab`, which must
    // outlive them.
    std::vector<const PrefabNode*> order;
    std::vector<const PrefabNode*> pending;
    for (auto root = prefab.roots.rbegin(); root != prefab.roots.rend(); ++root) pending.push_back(&*root);
    while (!pending.empty()) {
        const PrefabNode* node = pending.back();
        pending.pop_back();
        if (!plainNode(*node)) return std::nullopt;
        order.push_back(node);
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) pending.push_back(&*child);
    }
    return order;
}

// The tree is written flat. Since each node comes before its children and gives their number,
// `takePrefab` can rebuild the nesting without any parent index.
void putPrefab(PackWriter& w, const std::vector<const PrefabNode*>& nodes, std::size_t roots) {
    w.u32(uint32_t(roots));
    w.u32(uint32_t(nodes.size()));
    for (const PrefabNode* n : nodes) {
        w.text(n->name);
        const Transform& t = n->transform;
        putFloats(w, {t.position.x, t.position.y, t.position.z, t.rotation.vector.x, t.rotation.vector.y,
                      t.rotation.vector.z, t.rotation.vector.w, t.scale.x, t.scale.y, t.scale.z});
        putReference(w, n->mesh);
        putReference(w, n->material);
        // A surface without a material text cannot be told apart from none by anything but the
        // optional's flag, so an empty material name still reads back as a surface.
        w.optionalText(n->physicsSurface ? std::optional<std::string>(n->physicsSurface->material) : std::nullopt);
        w.u32(uint32_t(n->children.size()));
    }
}

PrefabAsset takePrefab(PackReader& r) {
    const uint32_t roots = r.u32();
    // Name length, ten floats, two reference flags, a surface flag and a
    // child count.
    const std::size_t count = r.count(4 + 40 + 2 + 1 + 4);
    // There can be no more roots than nodes, and one is zero exactly when the other is. An empty
    // prefab, with both at zero, passes and skips the loop.
    if (roots > count || (roots == 0) != (count == 0)) throw std::out_of_range("a piece cache prefab of no shape");
    PrefabAsset prefab;
    PrefabTreeBuilder tree;
    for (std::size_t i = 0; i < count; ++i) {
        PrefabNode node;
        node.name = std::string(r.text());
        float v[10];
        // The ten floats are the position's three, the rotation's four and the scale's three, as
        // `putPrefab` lists them.
        std::memcpy(v, r.take(40).data(), 40);
        if (!std::all_of(v, v + 10, [](float x) { return std::isfinite(x); }))
            throw std::out_of_range("a piece cache node's transform is not finite");
        node.transform.position = vec3(v[0], v[1], v[2]);
        node.transform.rotation.vector = vec4(v[3], v[4], v[5], v[6]);
        node.transform.scale = vec3(v[7], v[8], v[9]);
        node.mesh = takeReference(r);
        node.material = takeReference(r);
        if (std::optional<std::string> surface = r.optionalText()) node.physicsSurface = PhysicsSurface(std::move(*surface));
        const uint32_t children = r.u32();
        // Only the nodes still to come can be children. In a prefab of 5 nodes, the one at index 3
        // may claim at most 1, since 5 - 3 - 1 leaves one more node.
        if (children > count - i - 1) throw std::out_of_range("a piece cache node's children pass the prefab's end");
        // The builder hands a root back once its subtree is complete, and until then the node
        // stays inside the builder. Testing the number of roots before adding one catches child
        // counts that split the nodes into more trees than stated.
        if (std::optional<PrefabNode> root = tree.add(std::move(node), children)) {
            if (prefab.roots.size() == roots) throw std::out_of_range("a piece cache prefab of more roots");
            prefab.roots.push_back(std::move(*root));
        }
    }
    // Both tests are needed: the nodes may run out while a parent still waits for children, or
    // they may close into fewer roots than the prefab gave.
    if (!tree.finished() || prefab.roots.size() != roots) throw std::out_of_range("a piece cache prefab ends early");
    return prefab;
}

// The records of an encoded asset, its mesh blobs inline. Only the kept
// kinds are written; anything else fails.
void putManifest(PackWriter& w, const AssetArtifacts::Encoded& encoded, const ImportedAsset& decoded) {
    // `manifest` and `decoded` must hold the same objects in the same order, because the loop
    // pairs them by position. A missing object throws from `at`, which `store` turns into no
    // entry.
    const AssetArtifacts::Manifest& manifest = encoded.manifest;
    w.optionalText(manifest.main);
    w.u32(uint32_t(manifest.objects.size()));
    for (std::size_t i = 0; i < manifest.objects.size(); ++i) {
        const AssetArtifacts::Object& o = manifest.objects[i];
        w.text(o.id);
        w.text(o.name);
        w.u8(uint8_t(o.kind));
        // Set only by records that need text. Meshes and records stored as fields end their turn
        // with `continue`, so the shared tail after the switch is reached by JSON records alone.
        const std::optional<JSONValue>* json = nullptr;
        switch (o.kind) {
        case AssetKind::mesh: {
            // A mesh without a file name, or whose file is not among the encoded ones, throws here
            // instead of leaving a record without its blob.
            const std::vector<uint8_t>& blob = encoded.files.at(o.file.value());
            w.u64(uint64_t(o.vertexCount.value()));
            w.u64(uint64_t(o.indexCount.value()));
            // Bit 1 marks a skinned mesh and bit 2 a painted one, so a mesh with both stores 3. An
            // unset flag counts as false.
            w.u8(uint8_t((o.skinned.value_or(false) ? 1 : 0) | (o.painted.value_or(false) ? 2 : 0)));
            w.u64(blob.size());
            w.raw(blob.data(), blob.size());
            continue;
        }
        case AssetKind::material:
            if (const MaterialAsset* m = decoded.objects.at(i).value.material(); m && plainMaterial(*m)) {
                w.u8(uint8_t(RecordForm::fields));
                putMaterial(w, *m);
                continue;
            }
            json = &o.material;
            break;
        case AssetKind::prefab:
            if (const PrefabAsset* prefab = decoded.objects.at(i).value.prefab())
                if (std::optional<std::vector<const PrefabNode*>> nodes = plainNodes(*prefab)) {
                    w.u8(uint8_t(RecordForm::fields));
                    putPrefab(w, *nodes, prefab->roots.size());
                    continue;
                }
            json = &o.prefab;
            break;
        default: throw std::invalid_argument("a piece cache keeps meshes, materials and prefabs only");
        }
        w.u8(uint8_t(RecordForm::json));
        w.text(JSONWriter::write(json->value(), {}).value());
    }
}

// `putManifest` of the asset's encoding written straight from the asset,
// when every object is a mesh or a material or prefab stored as fields: the
// records' JSON, which only other shapes keep, is never made. False, with
// nothing written, for any other asset.
bool putPlainAsset(PackWriter& w, const ImportedAsset& asset) {
    // The first pass only decides, so a refusal leaves `w` as it was and the caller can go on
    // appending to it. The node lists it finds are kept by position to spare the second pass
    // another walk of each prefab.
    std::vector<std::optional<std::vector<const PrefabNode*>>> prefabNodes(asset.objects.size());
    for (std::size_t i = 0; i < asset.objects.size(); ++i) {
        const AssetObject& value = asset.objects[i].value;
        if (value.mesh()) continue;
        if (const MaterialAsset* m = value.material(); m && plainMaterial(*m)) continue;
        if (const PrefabAsset* prefab = value.prefab())
            if ((prefabNodes[i] = plainNodes(*prefab))) continue;
        return false;
    }
    w.optionalText(asset.main);
    w.u32(uint32_t(asset.objects.size()));
    for (std::size_t i = 0; i < asset.objects.size(); ++i) {
        const ImportedObject& o = asset.objects[i];
        w.text(o.id);
        w.text(o.name);
        w.u8(uint8_t(o.kind()));
        if (const MeshGeometry* mesh = o.value.mesh()) {
            // The lists `AssetArtifacts::encode` keeps.
            const std::size_t v = mesh->vertices.size();
            const bool withSkin = mesh->skin && mesh->skin->size() == v;
            const bool withPaint = mesh->paint && mesh->paint->size() == v;
            w.u64(uint64_t(v));
            w.u64(uint64_t(mesh->indices.size()));
            w.u8(uint8_t((withSkin ? 1 : 0) | (withPaint ? 2 : 0)));
            // The blob's size is known only after it is appended, so eight bytes are reserved and
            // filled in later. With the field at 100 and the buffer ending at 148, the size is 148
            // - 100 - 8 = 40.
            const std::size_t sizeAt = w.bytes.size();
            w.u64(0);
            AssetArtifacts::appendMeshBlob(w.bytes, *mesh, withSkin, withPaint);
            const uint64_t size = w.bytes.size() - sizeAt - 8;
            // The address is taken afresh from the vector, as appending the blob may have moved
            // its storage.
            std::memcpy(w.bytes.data() + sizeAt, &size, 8);
        } else if (const MaterialAsset* m = o.value.material()) {
            w.u8(uint8_t(RecordForm::fields));
            putMaterial(w, *m);
        } else {
            w.u8(uint8_t(RecordForm::fields));
            putPrefab(w, *prefabNodes[i], o.value.prefab()->roots.size());
        }
    }
    return true;
}

struct PackBlob {
    // Matches the `file` of the mesh's record, by which the decoder's lookup finds the bytes.
    std::string name;
    // A view into the entry, valid only while the mapping or the written entry it came from is
    // left alone.
    std::span<const uint8_t> bytes;
};

// The records as `AssetArtifacts::decode` takes them; each mesh's blob is
// left in place in `blobs` under the name its record gives.
// Records stored as fields come back decoded in `values`, by position.
AssetArtifacts::Manifest takeManifest(PackReader& r, std::vector<PackBlob>& blobs,
                                      std::vector<std::optional<AssetObject>>& values) {
    AssetArtifacts::Manifest manifest;
    manifest.main = r.optionalText();
    // The least an object can take is two empty texts of four bytes each and one byte of kind,
    // hence 9.
    const std::size_t n = r.count(9);
    manifest.objects.reserve(n);
    // Sized to match the objects, so a place left empty tells the caller that the record at that
    // index still has to be decoded.
    values.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        AssetArtifacts::Object o;
        o.id = std::string(r.text());
        o.name = std::string(r.text());
        const uint8_t kind = r.u8();
        if (kind == uint8_t(AssetKind::mesh)) {
            o.kind = AssetKind::mesh;
            // Counts past the signed range fail in decode as negative.
            o.vertexCount = int64_t(r.u64());
            o.indexCount = int64_t(r.u64());
            const uint8_t flags = r.u8();
            // Just the two flag bits may be set; 3 is the largest value they make together.
            if (flags > 3) throw std::out_of_range("unknown piece cache mesh flags");
            if (flags & 1) o.skinned = true;
            if (flags & 2) o.painted = true;
            // The name is not stored: it is made from the object's index, which is enough to keep
            // the blobs of one entry apart.
            o.file = "mesh-" + std::to_string(i) + ".bin";
            const uint64_t size = r.u64();
            // Checked while still 64 bits wide, before the narrowing to `std::size_t`, and against
            // what is left so nothing is added that could wrap.
            if (size > uint64_t(r.end - r.at)) throw std::out_of_range("a piece cache blob passes the entry's end");
            blobs.push_back({*o.file, r.take(std::size_t(size))});
        } else if (kind == uint8_t(AssetKind::material) || kind == uint8_t(AssetKind::prefab)) {
            o.kind = AssetKind(kind);
            const RecordForm form = takeCase<RecordForm>(r, uint8_t(RecordForm::fields));
            if (form == RecordForm::fields) {
                values[i] = o.kind == AssetKind::material ? AssetObject::material(takeMaterial(r))
                                                          : AssetObject::prefab(takePrefab(r));
            } else {
                // Text that does not parse throws, and `readOwn` turns that into a miss. The
                // record is then decoded later, together with those of the meshes.
                JSONValue json = JSONValue::parse(r.text());
                (o.kind == AssetKind::material ? o.material : o.prefab) = std::move(json);
            }
        } else {
            throw std::out_of_range("a piece cache record of another kind");
        }
        manifest.objects.push_back(std::move(o));
    }
    return manifest;
}

} // namespace

// The keyed form of a key, apart from the binary one that `putKey` writes into the pack. The
// dependencies keep their order in the list, and an empty list is still written because `decode`
// asks for it.
void GridMapPieceCache::Key::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(importer, "importer");
    c.encode(version, "version");
    c.encode(settings, "settings");
    encodePieceDependency(c.nestedContainer("source"), source);
    UnkeyedEncodingContainer list = c.nestedUnkeyedContainer("dependencies");
    for (const Dependency& d : dependencies) encodePieceDependency(list.nestedContainer(), d);
}

// The inverse of `encode`, under the same names. The unkeyed list hands out its items one after
// another, so the dependencies come back in the order they were written.
GridMapPieceCache::Key GridMapPieceCache::Key::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Key key;
    key.importer = c.decode<std::string>("importer");
    key.version = c.decode<int64_t>("version");
    key.settings = c.decode<std::string>("settings");
    key.source = decodePieceDependency(c.nestedContainer("source"));
    UnkeyedDecodingContainer list = c.nestedUnkeyedContainer("dependencies");
    while (!list.isAtEnd()) key.dependencies.push_back(decodePieceDependency(list.nestedContainer()));
    return key;
}

// The mapped pack and this instance's changes to it.
struct GridMapPieceCache::Pack {
    using Slot = std::pair<uint64_t, uint64_t>;

    // Null when nothing is mapped. `size` must stay the mapped length, since `unmap` gives it back
    // to the system.
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    // Left at zero until `checks` has passed, so a lookup in a pack that is absent or refused
    // finds nothing and touches no memory.
    std::size_t count = 0;
    /// Written entries by id; none for one removed.
    std::map<Slot, std::optional<std::vector<uint8_t>>> changes;
    // Set whenever `changes` gains or loses something the file does not show, and the condition
    // for `save` to write at all.
    bool dirty = false;

    // Copying is ruled out because two owners would both unmap the same memory.
    Pack() = default;
    Pack(const Pack&) = delete;
    Pack& operator=(const Pack&) = delete;
    ~Pack() { unmap(); }

    // Clearing the fields makes a second call do nothing, so the destructor may follow an earlier
    // unmapping of a refused file.
    void unmap() {
        if (data) ::munmap(const_cast<uint8_t*>(data), size);
        data = nullptr;
        size = count = 0;
    }
    /// Whether the mapping is a pack of this version whose index is sorted
    /// and points inside it; one pass, before any entry is looked at. An
    /// entry's own bytes are checked as it is read.
    bool checks() const {
        // The size comes first: only once the header is known to fit may its fields be read.
        if (size < packHeaderSize || std::memcmp(data, packMagic, 4) != 0) return false;
        uint32_t version;
        std::memcpy(&version, data + 4, 4);
        const uint64_t n = loadU64(data + 8);
        // The recorded size must equal the mapped one, which catches a file cut short or grown.
        // The slot count is bounded by division to avoid overflow: a file of 88 bytes has room for
        // (88 - 24) / 32 = 2 slots.
        if (version != packVersion || loadU64(data + 16) != size || n > (size - packHeaderSize) / packSlotSize)
            return false;
        for (uint64_t i = 0; i < n; ++i) {
            const uint8_t* slot = data + packHeaderSize + i * packSlotSize;
            const uint64_t offset = loadU64(slot + 16), bytes = loadU64(slot + 24);
            // The offset is tested first so that `size - offset` cannot wrap, and the length is
            // compared with that rest instead of being added to the offset.
            if (offset > size || bytes > size - offset) return false;
            // Strictly ascending ids are what the binary search in `find` and the merge in `save`
            // rely on. Equal neighbours fail too, so an id appears at most once.
            if (i > 0 && !(slotAt(i - 1) < slotAt(i))) return false;
        }
        return true;
    }
    // The pair compares by the high half, then the low, which is the same order as the keys of
    // `changes`.
    Slot slotAt(std::size_t i) const {
        const uint8_t* slot = data + packHeaderSize + i * packSlotSize;
        return {loadU64(slot), loadU64(slot + 8)};
    }
    // No bounds are tested here: `checks` has already shown that every slot's range lies inside
    // the mapping, so `i` need only be below `count`.
    std::span<const uint8_t> bytesAt(std::size_t i) const {
        const uint8_t* slot = data + packHeaderSize + i * packSlotSize;
        return {data + loadU64(slot + 16), std::size_t(loadU64(slot + 24))};
    }
    // A binary search over the half-open range from `low` to `high`. It looks at the mapping
    // alone, so callers must ask `changes` first, as `entryBytes` does.
    std::optional<std::size_t> find(Slot id) const {
        std::size_t low = 0, high = count;
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            const Slot at = slotAt(mid);
            if (at == id) return mid;
            if (at < id)
                low = mid + 1;
            else
                high = mid;
        }
        return std::nullopt;
    }
};

GridMapPieceCache::GridMapPieceCache(fs::path cacheFolder, fs::path assetsRoot)
    : assetsRoot_(std::move(assetsRoot)) {
    // Normalizing may leave a trailing slash, which makes the last name empty. Dropping it here
    // keeps that empty name from being counted as one of the folders below.
    cacheFolder = cacheFolder.lexically_normal();
    if (!cacheFolder.has_filename()) cacheFolder = cacheFolder.parent_path();
    directory_ = cacheFolder / "pieces";
    library_ = cacheFolder;
    std::vector<std::string> last;
    // Up to three trailing folders are split off to find the library folder, and the loop stops
    // early at a root. "/w/Lib/x/y/z" gives the library "/w/Lib" and the pieces path
    // "x/y/z/pieces", relative so that it can be opened beneath the library folder.
    for (int i = 0; i < 3 && library_.has_relative_path(); ++i) {
        last.insert(last.begin(), library_.filename().string());
        library_ = library_.parent_path();
    }
    for (const std::string& piece : last) piecesPath_ += piece + "/";
    piecesPath_ += "pieces";
}

// The moved-from cache is left without a pack, so its destructor has nothing to save and does not
// write the same entries twice.
GridMapPieceCache::GridMapPieceCache(GridMapPieceCache&&) noexcept = default;
// Through the destructor, so the entries written before are saved.
GridMapPieceCache& GridMapPieceCache::operator=(GridMapPieceCache&& other) noexcept {
    if (this != &other) {
        // Destroying runs `save` on the old contents before they are replaced. The test for
        // self-assignment is essential here, as the source would otherwise be destroyed before it
        // is moved from.
        std::destroy_at(this);
        std::construct_at(this, std::move(other));
    }
    return *this;
}
GridMapPieceCache::~GridMapPieceCache() { save(); }

// Without a cache folder in the context there is no cache, and the caller gets none instead of one
// that misses on everything.
std::optional<GridMapPieceCache> GridMapPieceCache::make(const ImportContext& context, fs::path assetsRoot) {
    if (!context.cacheDirectory) return std::nullopt;
    return GridMapPieceCache(*context.cacheDirectory, std::move(assetsRoot));
}

const ConfinedFolder* GridMapPieceCache::libraryFolder() {
    // Opened on first need. A failure is not remembered, so a library folder that appears later is
    // found by a later call; callers have to allow for null.
    if (!libraryFolder_) {
        try {
            libraryFolder_ = std::make_unique<ConfinedFolder>(ConfinedFolder::open(library_));
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return libraryFolder_.get();
}

// Held open once it exists: every own hit reads through it.
const ConfinedFolder* GridMapPieceCache::piecesFolder() {
    // Null while the folder does not exist yet, as before the first save. `save` creates it
    // through the library folder and does not depend on this handle.
    if (!piecesFolder_) {
        const ConfinedFolder* library = libraryFolder();
        if (!library) return nullptr;
        try {
            piecesFolder_ = std::make_unique<ConfinedFolder>(library->folder(piecesPath_));
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return piecesFolder_.get();
}

// Held open once reached: every database read looks beneath it, and
// walking to it again for each of a piece's files costs a lookup each.
const ConfinedFolder* GridMapPieceCache::artifactsFolder() {
    if (!artifactsFolder_) {
        const ConfinedFolder* library = libraryFolder();
        if (!library) return nullptr;
        try {
            artifactsFolder_ = std::make_unique<ConfinedFolder>(library->folder("Artifacts"));
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return artifactsFolder_.get();
}

// Pieces mostly share a folder, so the last one looked in is kept open and
// a source costs one status call.
const ConfinedFolder* GridMapPieceCache::sourceFolder(std::string_view relative) {
    const ConfinedFolder* assets = assetsFolder();
    // An empty path stands for the Assets folder itself, which holds the sources without a folder
    // of their own.
    if (!assets || relative.empty()) return assets;
    if (!sourceFolder_ || sourceFolderPath_ != relative) {
        // The old folder is let go before the new one is tried, and the path is recorded only
        // after success. After a failure the pointer is null, so the next call opens again even
        // for the path recorded last.
        sourceFolder_.reset();
        try {
            sourceFolder_ = std::make_unique<ConfinedFolder>(assets->folder(relative));
        } catch (const std::exception&) {
            return nullptr;
        }
        sourceFolderPath_ = relative;
    }
    return sourceFolder_.get();
}

const ConfinedFolder* GridMapPieceCache::assetsFolder() {
    if (!assetsFolder_) {
        try {
            assetsFolder_ = std::make_unique<ConfinedFolder>(ConfinedFolder::open(assetsRoot_));
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return assetsFolder_.get();
}

GridMapPieceCache::Pack* GridMapPieceCache::pack() {
    // The attempt to load happens once per instance. Whatever goes wrong, an empty pack stays in
    // place, so the result is never null and new entries can still be added to it.
    if (pack_) return pack_.get();
    pack_ = std::make_unique<Pack>();
    const ConfinedFolder* pieces = piecesFolder();
    if (!pieces) return pack_.get();
    try {
        // Opened beneath the pieces folder without links, never waiting on
        // a pipe; the mapping outlives the descriptor.
        struct stat status;
        const FileDescriptor file = pieces->openForReading(packName, status);
        // An empty file cannot be mapped, and one above the limit is not looked at. `save` keeps
        // to the same limit, so what it writes can be loaded again.
        if (status.st_size <= 0 || uint64_t(status.st_size) > readLimit) return pack_.get();
        void* mapped = ::mmap(nullptr, std::size_t(status.st_size), PROT_READ, MAP_PRIVATE, file.get(), 0);
        if (mapped == MAP_FAILED) return pack_.get();
        // Pointer and length are set before the check because `checks` reads through them, and
        // from then on the pack's destructor owns the mapping. The count follows only once the
        // index is known to be sound.
        pack_->data = static_cast<const uint8_t*>(mapped);
        pack_->size = std::size_t(status.st_size);
        if (pack_->checks())
            pack_->count = std::size_t(loadU64(pack_->data + 8));
        else
            pack_->unmap();
    } catch (const std::exception&) {
    }
    return pack_.get();
}

// The bytes are a view, so they must not be used after this id is stored again or the pack goes
// away.
std::optional<std::span<const uint8_t>> GridMapPieceCache::entryBytes(const AssetID& id) {
    Pack* p = pack();
    const Pack::Slot slot{id.high, id.low};
    // Changes hide the mapping: a written entry takes the place of the mapped one, and an empty
    // one means removed, so the search must end here without falling back to the file.
    if (auto changed = p->changes.find(slot); changed != p->changes.end()) {
        if (!changed->second) return std::nullopt;
        return std::span<const uint8_t>(*changed->second);
    }
    if (std::optional<std::size_t> at = p->find(slot)) return p->bytesAt(*at);
    return std::nullopt;
}

// Reads no further than the key at the front, and does not ask whether the key is still current.
// An entry too damaged to give a key looks the same as one that is absent.
std::optional<GridMapPieceCache::Key> GridMapPieceCache::storedKey(const AssetID& id) {
    const std::optional<std::span<const uint8_t>> bytes = entryBytes(id);
    if (!bytes) return std::nullopt;
    try {
        PackReader r{bytes->data(), bytes->data() + bytes->size()};
        return takeKey(r);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The id is marked as used before anything is looked up, so `removeUnused` keeps its entry even
// when this read misses. Each call raises exactly one of the three counters.
std::optional<ImportedAsset> GridMapPieceCache::read(const AssetID& id, std::string_view path,
                                                     const AnyAssetImporter& importer, std::string_view settings,
                                                     DependencyLog& log) {
    // Set nodes stay put, so the id's text is kept for the database's reading.
    const std::string& text = *used_.insert(id.description()).first;
    if (std::optional<ImportedAsset> own = readOwn(id, importer, settings, log)) {
        ++hits_;
        return own;
    }
    if (std::optional<ImportedAsset> stored = readDatabase(id, text, path, importer, settings, log)) {
        ++databaseHits_;
        return stored;
    }
    ++misses_;
    return std::nullopt;
}

// Gives the source's record first and the others after it in their order, or nothing as soon as
// one of them has changed. With two others, index 0 is the source and indexes 1 and 2 are
// `others[0]` and `others[1]`; `readDatabase` splits the result on that basis.
std::optional<std::vector<Dependency>> GridMapPieceCache::allCurrent(const Dependency& source,
                                                                     const std::vector<Dependency>& others) {
    std::vector<Dependency> refreshed;
    refreshed.reserve(others.size() + 1);
    for (std::size_t i = 0; i <= others.size(); ++i) {
        std::optional<Dependency> now = current(i == 0 ? source : others[i - 1]);
        if (!now) return std::nullopt;
        refreshed.push_back(std::move(*now));
    }
    return refreshed;
}

std::optional<ImportedAsset> GridMapPieceCache::readOwn(const AssetID& id, const AnyAssetImporter& importer,
                                                        std::string_view settings, DependencyLog& log) {
    const std::optional<std::span<const uint8_t>> bytes = entryBytes(id);
    if (!bytes) return std::nullopt;
    try {
        PackReader r{bytes->data(), bytes->data() + bytes->size()};
        const Key key = takeKey(r);
        // The importer's name and version must match exactly. Settings are compared as Unicode
        // text in canonical form, so the same characters composed differently do not cause a new
        // import.
        if (key.importer != importer.name || key.version != importer.version ||
            !utf8::canonicallyEqual(key.settings, settings))
            return std::nullopt;
        // The files are checked before the records are taken, so a stale entry does not cost the
        // decoding of its meshes.
        std::optional<std::vector<Dependency>> refreshed = allCurrent(key.source, key.dependencies);
        if (!refreshed) return std::nullopt;
        std::vector<PackBlob> blobs;
        std::vector<std::optional<AssetObject>> values;
        AssetArtifacts::Manifest manifest = takeManifest(r, blobs, values);
        // A sound entry is used up to its last byte. Anything left over means that the records
        // were not read as they were written.
        if (r.at != r.end) return std::nullopt;
        // Blobs are handed out of the mapping as they lie; decode copies them.
        const AssetArtifacts::FileLookup lookup = [&](const std::string& name) -> std::optional<std::span<const uint8_t>> {
            for (const PackBlob& blob : blobs)
                if (blob.name == name) return blob.bytes;
            return std::nullopt;
        };
        std::optional<ImportedAsset> asset = ImportedAsset();
        // Copied on its own because the decoding below goes object by object, through a manifest
        // that has no main.
        asset->main = manifest.main;
        asset->objects.reserve(manifest.objects.size());
        AssetArtifacts::Manifest one;
        // Objects already decoded from fields and those that still need `decode` may alternate.
        // Handling one record at a time keeps them in the entry's order without sorting two lists
        // together.
        for (std::size_t i = 0; i < manifest.objects.size(); ++i) {
            AssetArtifacts::Object& record = manifest.objects[i];
            if (values[i]) {
                asset->objects.push_back({std::move(record.id), std::move(record.name), std::move(*values[i])});
                continue;
            }
            one.objects.assign(1, std::move(record));
            std::optional<ImportedAsset> decoded = AssetArtifacts::decode(one, lookup);
            if (!decoded) return std::nullopt;
            asset->objects.push_back(std::move(decoded->objects.front()));
        }
        // Recorded only after the whole asset is decoded. A failure before this leaves the log
        // untouched, so the database read or the import that follows does not find records of a
        // failed attempt in it.
        for (Dependency& d : *refreshed) log.record(std::move(d));
        return asset;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ImportedAsset> GridMapPieceCache::readDatabase(const AssetID& id, const std::string& text,
                                                             std::string_view path, const AnyAssetImporter& importer,
                                                             std::string_view settings, DependencyLog& log) {
    // Loaded on the first miss of an own entry and kept from then on, so database changes made
    // later are not seen by this instance.
    if (!index_) index_ = LibraryIndex::load(library_ / "AssetDatabase.json");
    auto found = index_->assets.find(text);
    if (found == index_->assets.end()) return std::nullopt;
    const LibraryIndex::Entry& e = found->second;
    // The database's entry must be for the same path and have been imported without an error, by
    // the same importer at the same version and with the same settings. Otherwise its artifacts
    // are not what an import would give now.
    if (e.path != path || e.error || !e.importer || *e.importer != importer.name ||
        e.importerVersion != importer.version || !utf8::canonicallyEqual(e.settings, settings))
        return std::nullopt;
    const Dependency source{e.path, e.sourceHash, e.size, e.modified};
    std::optional<std::vector<Dependency>> refreshed =
        allCurrent(source, e.dependencies ? *e.dependencies : std::vector<Dependency>());
    if (!refreshed) return std::nullopt;
    const ConfinedFolder* artifacts = artifactsFolder();
    if (!artifacts) return std::nullopt;
    std::optional<ImportedAsset> asset;
    try {
        // Read through the Artifacts folder, without links, rather than from
        // the asset's own folder opened for two reads.
        // Blobs of dropped kinds are never read.
        asset = AssetArtifacts::read(*artifacts, text, keptPieceKind);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!asset) return std::nullopt;
    // Copies the result into this cache, so the next read is answered by `readOwn`. The first
    // refreshed record is the source and the rest are its dependencies. `true` says that the asset
    // has already been read back from its stored form.
    store(*asset, true, id, importer, settings, refreshed->front(),
          std::vector<Dependency>(refreshed->begin() + 1, refreshed->end()));
    // Stored first, so the log takes the records themselves.
    for (Dependency& d : *refreshed) log.record(std::move(d));
    return asset;
}

// Gives the record to use from now on, or none when the file no longer matches. An empty hash
// stands for a file that was missing when recorded, and its absence is something to be checked
// like any contents.
std::optional<Dependency> GridMapPieceCache::current(const Dependency& record) {
    if (!isPlainPiecePath(record.path)) return std::nullopt;
    const std::string_view path = record.path;
    const std::size_t slash = path.rfind('/');
    // Splits the path at its last slash: "a/b/c.obj" gives the folder "a/b" and the name "c.obj",
    // while "c.obj" alone gives an empty folder and starts at 0.
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const ConfinedFolder* parent = sourceFolder(path.substr(0, nameStart == 0 ? 0 : slash));
    // A link or anything but a regular file counts as missing, as the
    // import context records it; so does a folder on the way that is not
    // there or is a link.
    std::optional<struct stat> status;
    if (parent) status = parent->status(path.substr(nameStart));
    if (!status || !S_ISREG(status->st_mode)) {
        // Missing then and missing now is no change. A file that had contents and is gone makes
        // the piece stale.
        if (record.hash.empty()) return record;
        return std::nullopt;
    }
    // The file was missing when recorded and exists now, so an import could give something else.
    if (record.hash.empty()) return std::nullopt;
    const ConfinedFolder* assets = assetsFolder();
    if (!assets) return std::nullopt;
    const AssetFileStatus file = AssetFileStatus::of(*status);
    // The usual, quick way out: equal size and modification time are taken as equal contents, and
    // the file is not opened.
    if (file.size == record.size && file.modified == record.modified) return record;
    try {
        // Tells the listener, if one is set, just before a file is hashed, so it hears of those
        // files alone whose status differed.
        if (willReadContents) willReadContents(record.path);
        if (ContentHash::hexContentsOf(*assets, record.path) != record.hash) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The contents are the same although the status differs, as after a file was saved again
    // unchanged. The record takes the new size and time so that a later check against it can stop
    // at the status.
    Dependency refreshed = record;
    refreshed.size = file.size;
    refreshed.modified = file.modified;
    return refreshed;
}

// Takes the result of a fresh import. Marking the id as used keeps the new entry through
// `removeUnused`, and `false` makes `store` put the asset through its text form first.
void GridMapPieceCache::write(const ImportedAsset& asset, const AssetID& id, const AnyAssetImporter& importer,
                              std::string_view settings, const Dependency& source,
                              const std::vector<Dependency>& dependencies) {
    used_.insert(id.description());
    store(asset, false, id, importer, settings, source, dependencies);
}

void GridMapPieceCache::store(const ImportedAsset& asset, bool readBack, const AssetID& id,
                              const AnyAssetImporter& importer, std::string_view settings, const Dependency& source,
                              const std::vector<Dependency>& dependencies) {
    Pack* p = pack();
    // The place in `changes` is made before any work that can fail. Should encoding throw, it ends
    // up empty and hides an older mapped entry, which would no longer describe this asset.
    std::optional<std::vector<uint8_t>>& entry = p->changes[{id.high, id.low}];
    p->dirty = true;
    try {
        PackWriter w;
        // Room for a small piece's records beside its meshes' blobs, so the
        // entry is not grown byte by byte through every power of two.
        std::size_t room = 1024 + settings.size();
        for (const ImportedObject& o : asset.objects)
            if (const MeshGeometry* mesh = o.value.mesh())
                room += mesh->vertices.size() * (sizeof(MeshVertex) + 24 + sizeof(VertexPaint)) +
                        mesh->indices.size() * 4;
        w.bytes.reserve(room);
        putKey(w, Key{importer.name, importer.version, std::string(settings), source, dependencies});
        // An asset of kept kinds only (as the database's are, once read) is
        // stored without a copy of its meshes.
        const bool allKept = std::all_of(asset.objects.begin(), asset.objects.end(),
                                         [](const ImportedObject& o) { return keptPieceKind(o.kind()); });
        std::optional<ImportedAsset> slimmed;
        if (!allKept) slimmed = slim(asset);
        const ImportedAsset& kept = slimmed ? *slimmed : asset;
        // An asset that was read from the database already has the values its text gives, so its
        // fields can be written directly. When this returns false it has appended nothing, and `w`
        // still holds just the key for the paths below.
        if (readBack && putPlainAsset(w, kept)) {
            entry = std::move(w.bytes);
            return;
        }
        AssetArtifacts::Encoded encoded = AssetArtifacts::encode(kept);
        if (readBack) {
            putManifest(w, encoded, kept);
            entry = std::move(w.bytes);
            return;
        }
        // What a read of the records' text gives is what is stored, so a hit
        // hands out what the records' JSON form always did.
        AssetArtifacts::Manifest read = encoded.manifest;
        for (AssetArtifacts::Object& o : read.objects)
            for (std::optional<JSONValue>* json : {&o.material, &o.prefab})
                if (*json) *json = JSONValue::parse(JSONWriter::write(**json, {}).value());
        const std::optional<ImportedAsset> decoded =
            AssetArtifacts::decode(read, [&](const std::string& name) -> std::optional<std::span<const uint8_t>> {
                auto found = encoded.files.find(name);
                if (found == encoded.files.end()) return std::nullopt;
                return std::span<const uint8_t>(found->second);
            });
        if (!decoded) throw std::invalid_argument("a piece that does not read back");
        // The texts and blobs come from `encoded`, the values of records stored as fields from
        // `decoded`; both list the same objects in the same order.
        putManifest(w, encoded, *decoded);
        entry = std::move(w.bytes);
    } catch (const std::exception&) {
        entry.reset();
    }
}

void GridMapPieceCache::save() {
    // A pack that was not loaded or not changed is left alone, so destroying a cache that only had
    // own hits writes nothing.
    if (!pack_ || !pack_->dirty) return;
    // Cleared before the work, so a failed save is not tried again until something else changes.
    // `changes` itself is kept, and a later save merges it anew.
    pack_->dirty = false;
    const ConfinedFolder* library = libraryFolder();
    if (!library) return;
    // Kept entries from the mapping and this instance's, in id order, as
    // many as the limit allows.
    std::vector<std::pair<Pack::Slot, std::span<const uint8_t>>> entries;
    std::size_t total = packHeaderSize;
    auto add = [&](Pack::Slot slot, std::span<const uint8_t> bytes) {
        // The first test makes sure that the subtraction in the second cannot wrap. With a limit
        // of 1000 and a total of 900, an entry of 80 bytes needs 112 and is passed over, while a
        // later one of 60 needs 92 and still fits.
        if (bytes.size() + packSlotSize > readLimit || total > readLimit - bytes.size() - packSlotSize) return;
        total += packSlotSize + bytes.size();
        entries.emplace_back(slot, bytes);
    };
    auto changed = pack_->changes.begin();
    // Merges two sorted lists. The extra step at `i == count` has no mapped entry and takes the
    // changes left over. With 1 and 3 mapped, 2 written and 3 removed, the result is 1 and 2.
    for (std::size_t i = 0; i <= pack_->count; ++i) {
        const std::optional<Pack::Slot> mapped =
            i < pack_->count ? std::optional<Pack::Slot>(pack_->slotAt(i)) : std::nullopt;
        for (; changed != pack_->changes.end() && (!mapped || changed->first <= *mapped); ++changed)
            if (changed->second) add(changed->first, *changed->second);
        // A mapped entry goes in only if its id was not changed. A changed one was added just
        // above in its new form, or left out as removed.
        if (mapped && !pack_->changes.contains(*mapped)) add(*mapped, pack_->bytesAt(i));
    }
    try {
        // With nothing to keep the file is removed, so that a pack from before does not bring its
        // entries back.
        if (entries.empty()) {
            if (library->status(piecesPath_ + "/" + std::string(packName))) library->remove(piecesPath_ + "/" + std::string(packName));
            return;
        }
        PackWriter w;
        w.bytes.reserve(total);
        w.raw(packMagic, 4);
        w.u32(packVersion);
        w.u64(entries.size());
        w.u64(total);
        // The first entry follows directly after the last slot. With two entries it starts at 24 +
        // 2 * 32 = 88, and if it has 10 bytes the second starts at 98.
        uint64_t offset = packHeaderSize + entries.size() * packSlotSize;
        for (const auto& [slot, bytes] : entries) {
            w.u64(slot.first);
            w.u64(slot.second);
            w.u64(offset);
            w.u64(bytes.size());
            offset += bytes.size();
        }
        // The bytes must follow in the order of the slots, as the offsets above were added up in
        // that order with no gaps.
        for (const auto& entry : entries) w.raw(entry.second.data(), entry.second.size());
        const ConfinedFolder pieces = library->makeFolders(piecesPath_, ConfinedFolder::InTheWay::replace);
        // Not flushed to disk: the pack is made again from its sources, and a
        // file a crash left short or empty does not check.
        pieces.writeAtomically(packName, w.bytes, false);
    } catch (const std::exception&) {
        // Nothing half-done stays: without the pack every piece is a miss.
        try {
            library->remove(piecesPath_ + "/" + std::string(packName));
        } catch (const std::exception&) {
        }
    }
}

// Keeps the entries whose ids were read or written through this instance and drops the others.
// Calling it before all pieces in use have been asked for would drop those still to come.
void GridMapPieceCache::removeUnused() {
    Pack* p = pack();
    for (std::size_t i = 0; i < p->count; ++i) {
        const Pack::Slot slot = p->slotAt(i);
        // Ids are compared by their text, the form in which `used_` holds them. A slot that is
        // also in `changes` is left to the second loop.
        if (!used_.contains(AssetID(slot.first, slot.second).description()) && !p->changes.contains(slot)) {
            p->changes[slot] = std::nullopt;
            p->dirty = true;
        }
    }
    for (auto& [slot, entry] : p->changes)
        if (entry && !used_.contains(AssetID(slot.first, slot.second).description())) {
            // The place stays in the map, only emptied. Erasing it would let a mapped entry of the
            // same id show through again.
            entry.reset();
            p->dirty = true;
        }
    if (const ConfinedFolder* library = libraryFolder()) {
        std::vector<std::string> names;
        try {
            // When the folder cannot be listed the names stay empty and nothing is removed from
            // it, but the changes made above are still saved.
            names = library->names(piecesPath_);
        } catch (const std::exception&) {
        }
        // Entries of the earlier form, one folder each, and strays go.
        for (const std::string& name : names) {
            if (name == packName) continue;
            // Caught for each name, so one that cannot be removed does not keep the others.
            try {
                library->remove(piecesPath_ + "/" + name);
            } catch (const std::exception&) {
            }
        }
    }
    save();
}

// Copies the objects of the kept kinds in their order. `main` is carried over as it is, even when
// the object it names is among those dropped.
ImportedAsset GridMapPieceCache::slim(const ImportedAsset& asset) {
    ImportedAsset out;
    out.main = asset.main;
    for (const ImportedObject& object : asset.objects)
        if (keptPieceKind(object.kind())) out.objects.push_back(object);
    return out;
}

} // namespace quarn
