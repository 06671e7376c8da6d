#pragma once
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class ConfinedFolder;

/// An imported asset stored on disk, so it can be rebuilt without running its
/// importer: a manifest "import.json" with one record per object, and one
/// blob per mesh ("mesh-<n>.bin") and texture ("texture-<n>.bin"), n being
/// the object's position in the asset. Blobs are the memory images of the
/// engine's arrays (little-endian, no header): mesh vertices (64 bytes
/// each), 32-bit indices, optional 24-byte skin entries, optional 32-byte
/// painted vertices; texture pixels or compressed levels one after another.
/// Stateless; safe on any thread, with no locking between writers of one
/// folder.
namespace AssetArtifacts {

/// One object's record. Meshes and textures are described by counts, sizes
/// and flags; the other kinds carry their JSON form.
struct Object {
    std::string id;
    std::string name;
    AssetKind kind = AssetKind::mesh;
    std::optional<std::string> file;
    std::optional<int64_t> vertexCount;
    std::optional<int64_t> indexCount;
    /// Absent reads as false.
    std::optional<bool> skinned;
    std::optional<bool> painted;
    /// Of level 0 when compressed.
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    /// Absent reads as true.
    std::optional<bool> srgb;
    std::optional<bool> mipmaps;
    /// Written only as true.
    std::optional<bool> hdr;
    /// A TextureFormat name.
    std::optional<std::string> compressedFormat;
    std::optional<int64_t> mipLevels;
    std::optional<JSONValue> material;
    /// The prefab's JSON with its nodes as one flat list in spawn order,
    /// "nodes", each holding "childCount" in place of "children", so a
    /// deep chain nests no deeper than a leaf; a record with nested
    /// "roots" (written before) reads too.
    std::optional<JSONValue> prefab;
    std::optional<JSONValue> animation;
    std::optional<JSONValue> animationGraph;

    /// Absent fields are left out; null reads as absent; unknown keys are
    /// ignored; an unknown kind fails.
    void encode(Encoder& encoder) const;
    static Object decode(Decoder& decoder);
    friend bool operator==(const Object&, const Object&) = default;
};

struct Manifest {
    int64_t version = 1;
    /// Bytes of one vertex record in the mesh blobs.
    int64_t vertexStride = 64;
    std::optional<std::string> main;
    std::vector<Object> objects;

    void encode(Encoder& encoder) const;
    static Manifest decode(Decoder& decoder);
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

using Files = std::map<std::string, std::vector<uint8_t>>;

struct Encoded {
    Manifest manifest;
    /// Blob bytes by file name.
    Files files;
    /// What was left out, for the import's warnings: "mesh '<id>': <n> skin
    /// entries for <V> vertices; the skin was not stored".
    std::vector<std::string> warnings;
};

/// A texture that cannot be stored: "texture '<id>': compressed pixels
/// without mip levels".
class ArtifactError : public Error {
public:
    using Error::Error;
};

/// The manifest and blobs of an asset. Vertex padding is written as zero. A
/// skin list whose length is not the vertex count is not stored (with a
/// warning), as is a painted list of another length (silently). Throws
/// ArtifactError for compressed pixels without levels.
Encoded encode(const ImportedAsset& asset);

/// Appends the blob `encode` gives the mesh, with its skin and painted
/// lists as asked (`encode` asks for each list that has one entry per
/// vertex).
void appendMeshBlob(std::vector<uint8_t>& out, const MeshGeometry& mesh, bool withSkin, bool withPaint);

/// Creates the folder (and its parents), writes each blob plainly in file
/// name order, then "import.json" atomically. The first failure throws
/// (FileError, or the encoder's error); blobs already written stay and no
/// manifest is written. Files the manifest does not name are left alone.
void write(const Manifest& manifest, const Files& files, const std::filesystem::path& folder);
/// The same into an open folder: each file is made new in place of what
/// holds its name (never written through a link or into a pipe).
void write(const Manifest& manifest, const Files& files, const ConfinedFolder& folder);
/// encode, then write.
void write(const ImportedAsset& asset, const std::filesystem::path& folder);

/// The folder's "import.json" when it reads, decodes, and has version 1 and
/// vertex stride 64; otherwise none. Never throws.
std::optional<Manifest> readManifest(const std::filesystem::path& folder);
/// The same from an open folder, or from its folder at `subfolder`, read
/// without opening that folder: no file is read through a link.
std::optional<Manifest> readManifest(const ConfinedFolder& folder, std::string_view subfolder = "");

/// The byte count `decode` requires of a mesh or texture record's blob;
/// none for another kind, a record without a file, or counts, sizes or a
/// compressed format that `decode` refuses. Lets a reader check blobs
/// without rebuilding them.
std::optional<uint64_t> blobSize(const Object& record);

/// Answers a blob's bytes by file name, or none. The bytes must stay valid
/// until the next call or the end of `decode`.
using FileLookup = std::function<std::optional<std::span<const uint8_t>>(const std::string& name)>;

/// The asset rebuilt from its records in order, calling `file` once per mesh
/// and texture record reached. The first record that cannot be rebuilt (a
/// missing field or blob, a blob of another size, a negative or overflowing
/// count, a bad compressed format or level count, a prefab whose JSON does
/// not decode, or memory running out)
/// makes the whole result none. Version and stride are not looked at.
/// Never throws, except what `file` throws.
std::optional<ImportedAsset> decode(const Manifest& manifest, const FileLookup& file);

/// readManifest, then decode with the folder's files. Never throws.
std::optional<ImportedAsset> read(const std::filesystem::path& folder);
/// The same from an open folder, or from its folder at `subfolder`: no
/// file is read through a link. With `keep`, only the objects of the kinds
/// it accepts are rebuilt, in order, and no other blob is read; the others
/// are still decoded as records.
std::optional<ImportedAsset> read(const ConfinedFolder& folder, std::string_view subfolder = "",
                                  const std::function<bool(AssetKind)>& keep = {});
/// `read` of a manifest's text, its blobs through `file`. Never throws.
std::optional<ImportedAsset> readText(std::string_view manifest, const FileLookup& file,
                                      const std::function<bool(AssetKind)>& keep = {});
/// The same through the text's parsed tree, whatever its form: `readText`
/// gives what this gives for every text.
std::optional<ImportedAsset> readTextAsTree(std::string_view manifest, const FileLookup& file,
                                            const std::function<bool(AssetKind)>& keep = {});

} // namespace AssetArtifacts
} // namespace quarn
