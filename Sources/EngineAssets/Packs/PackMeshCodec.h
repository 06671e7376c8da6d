#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quarn {

/// The lossy "mesh1" encoding of a raw mesh blob inside cooked packs.
/// Positions and texture coordinates are quantised to a power-of-two step
/// chosen per mesh, normals and tangents become 12-bit octahedral pairs,
/// tangent signs and skin weights 16-bit fractions; indices, joints and
/// painted words are carried exactly. Each quantity is one stream of zigzag
/// values (most as deltas) split into byte planes, so the deflate that
/// follows finds long runs. The vertex records' spare bytes are not carried
/// and decode as zero.
///
/// Raw blob: vertexCount 64-byte vertex records, indexCount 32-bit indices,
/// then vertexCount 24-byte skin records when skinned and vertexCount 32-byte
/// paint records when painted. Stateless; any thread.
namespace PackMeshCodec {

/// "AQM1".
inline constexpr std::array<uint8_t, 4> magic = {0x41, 0x51, 0x4D, 0x31};

/// The raw blob's byte count for these counts and flags, in 64 bits.
uint64_t rawSize(uint64_t vertexCount, uint64_t indexCount, bool skinned, bool painted);

/// The mesh1 stream of a raw blob, or none when this encoding cannot carry
/// it: no vertices, counts above 2^31 - 1, a byte count that does not match,
/// a non-finite position or texture coordinate, a normal (or, where the mesh
/// has tangents, a tangent with non-zero w) whose length is not strictly
/// between 0.95 and 1.05, a tangent w that is not finite or beyond +-1.0001,
/// or a skin weight that is not finite, negative or above 1.0001.
std::optional<std::vector<uint8_t>> encode(std::span<const uint8_t> raw, int64_t vertexCount, int64_t indexCount,
                                           bool skinned, bool painted);

/// The raw blob of exactly `size` bytes, or none when `stream` is not a valid
/// mesh1 stream of that raw size (a bad header, a size that does not match
/// its counts, a stream that does not fit, or bytes left over). Reads nothing
/// outside `stream`. Every stream is checked against the bytes at hand before
/// the output is allocated, once: counts a header claims cost nothing until
/// the streams that follow it hold them. Throws std::bad_alloc when the
/// output they call for cannot be had, so that it is not taken for damage.
std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> stream, uint64_t size);

/// Codes `values` as one stream (header byte, then byte planes) onto `out`.
void appendStream(std::span<const int32_t> values, bool delta, std::vector<uint8_t>& out);

/// The 12-bit octahedral pair of a vector whose length lies strictly
/// between 0.95 and 1.05 (not normalised first); none otherwise.
std::optional<std::array<int32_t, 2>> octahedral(float x, float y, float z);

/// A cursor over encoded bytes that decodes one stream at a time.
class StreamReader {
public:
    explicit StreamReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    /// Decodes the next stream of `count` values into `into` (resized to
    /// count); false, with the cursor unchanged, when its header is invalid
    /// or its planes do not fit in the remaining bytes.
    bool read(std::size_t count, std::vector<int32_t>& into);
    /// Steps over the next stream of `count` values after the same checks,
    /// reading and allocating nothing; false, the cursor unchanged, as above.
    bool skip(std::size_t count);
    std::size_t offset() const { return offset_; }
    void seek(std::size_t offset) { offset_ = offset; }
    bool atEnd() const { return offset_ == bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    std::size_t offset_ = 0;
};

} // namespace PackMeshCodec
} // namespace quarn
