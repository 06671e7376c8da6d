#pragma once
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Packs/AssetPackManifest.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The cooked pack format and its writer. A pack is a 64-byte header (magic,
/// version, 64, table-of-contents offset and length, the table's content
/// hash as 16 ASCII digits, zero), blobs each starting at a multiple of 64
/// with zero bytes between them, and the manifest's JSON text at a multiple
/// of 64 running to the end of the file. All integers little-endian.
namespace AssetPackFormat {

/// "VLKPACK" and a zero byte.
inline constexpr std::array<uint8_t, 8> magic = {'V', 'L', 'K', 'P', 'A', 'C', 'K', 0};
inline constexpr std::size_t headerSize = 64;
inline constexpr uint64_t alignment = 64;
/// The share of its raw length a deflated blob must save to be kept.
inline constexpr double deflateMinimumSaving = 0.1;
/// Blobs shorter than this are never deflated.
inline constexpr std::size_t deflateMinimumLength = 256;
/// Encoded blobs decode to at most this many bytes.
inline constexpr uint64_t maximumRawSize = 2147483647;
/// And to at most this many bytes per stored byte, plus 64: zlib's own
/// bound on what a stream can inflate to, so a few stored bytes never ask
/// for gigabytes. A mesh blob that would decode to more is stored deflated.
inline constexpr uint64_t maximumExpansion = 1040;
/// Whether a blob of `stored` bytes may decode to `raw` bytes.
inline constexpr bool mayExpand(uint64_t stored, uint64_t raw) {
    return raw <= maximumRawSize && raw <= stored * maximumExpansion + 64;
}

enum class Encoding : uint8_t { deflate, mesh1 };
/// "deflate", "mesh1".
std::string_view name(Encoding encoding);
std::optional<Encoding> encodingNamed(std::string_view text);

/// What a caller asks for when storing a blob.
struct Compression {
    enum class Kind : uint8_t { mesh, none, deflate };
    Kind kind = Kind::none;
    /// For `mesh`: the raw mesh artifact's counts and sections.
    int64_t vertexCount = 0;
    int64_t indexCount = 0;
    bool skinned = false;
    bool painted = false;

    static Compression mesh(int64_t vertexCount, int64_t indexCount, bool skinned, bool painted) {
        return {Kind::mesh, vertexCount, indexCount, skinned, painted};
    }
    static Compression none() { return {}; }
    static Compression deflate() { return {Kind::deflate}; }
    friend bool operator==(const Compression&, const Compression&) = default;
};

/// The compression for an artifact file: `mesh` with the counts of the first
/// object whose `file` is `fileName` when it is a mesh with both counts,
/// else `deflate`.
Compression compression(const std::string& fileName, const std::vector<AssetArtifacts::Object>& objects);

/// Builds one pack in memory. Blobs are stored once per distinct content
/// (by content hash and length), each at the next multiple of 64, encoded
/// when that pays; `finish` appends the manifest and fills in the header.
/// No lock: one thread at a time; `prepare` may run on many threads.
class Writer {
public:
    /// A blob ready to be stored.
    struct Prepared {
        /// Content hash of the raw bytes.
        std::string hash;
        int64_t rawCount = 0;
        std::vector<uint8_t> stored;
        /// Absent when `stored` is the raw bytes.
        std::optional<Encoding> encoding;
        /// Content hash of `stored` when encoded, made where the bytes are,
        /// so the writer's one thread need not hash them; absent, it does.
        std::optional<uint64_t> storedHash;
    };

    struct Totals {
        int64_t raw = 0;
        int64_t stored = 0;
        friend bool operator==(const Totals&, const Totals&) = default;
    };

    Writer();

    /// Encodes bytes for storage without touching a writer. `mesh` is stored
    /// as mesh1 whenever the codec takes it (and its stream is below 4 GiB),
    /// else by the deflate rule; `deflate` keeps a level-9 zlib stream of a
    /// blob of 256 bytes or more when it saves at least a tenth; otherwise
    /// the bytes are stored raw. `hash`, when known, saves hashing again.
    static Prepared prepare(std::span<const uint8_t> bytes, Compression compression,
                            std::optional<std::string> hash = std::nullopt);

    /// Stores the bytes unless equal bytes are stored already (then their
    /// blob is returned, whatever compression was asked for).
    AssetPackBlob add(std::span<const uint8_t> bytes, Compression compression = Compression::none());
    /// Stores a prepared blob unless its content is stored already.
    AssetPackBlob add(const Prepared& prepared);

    /// Raw and stored totals of the distinct blobs by "deflate", "mesh1" and
    /// "none".
    const std::map<std::string, Totals>& stats() const { return stats_; }

    /// The whole pack file with `manifest` (its version set to 2 when any
    /// blob is encoded, else 1) as the table of contents. Throws the JSON
    /// encoder's error. A finished writer is not used again.
    std::vector<uint8_t> finish(const AssetPackManifest& manifest);

private:
    void pad();

    std::vector<uint8_t> body_;
    std::map<std::string, AssetPackBlob> blobs_;
    std::map<std::string, Totals> stats_;
};

} // namespace AssetPackFormat
} // namespace quarn
