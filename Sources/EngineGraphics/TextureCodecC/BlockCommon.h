#pragma once
// Shared pieces of the BC6H and BC7 codecs: bit access to 128-bit blocks, the
// interpolation weights, the partition tables and the block walk.
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quarn::tc {

/// Reads a 16-byte block from bit 0 upwards (bit i is bit i%8 of byte i/8).
class BitReader {
public:
    explicit BitReader(const uint8_t* block) {
        std::memcpy(&lo_, block, 8);
        std::memcpy(&hi_, block + 8, 8);
    }
    uint32_t read(int count) {
        if (count == 0) return 0;
        const uint64_t mask = (uint64_t(1) << count) - 1;
        uint64_t value;
        if (position_ >= 64) value = hi_ >> (position_ - 64);
        else if (position_ + count <= 64) value = lo_ >> position_;
        else value = (lo_ >> position_) | (hi_ << (64 - position_));
        position_ += count;
        return uint32_t(value & mask);
    }
    uint32_t bit(int index) const {
        return static_cast<uint32_t>(index < 64 ? (lo_ >> index) & 1 : (hi_ >> (index - 64)) & 1);
    }
    int position() const { return position_; }

private:
    uint64_t lo_ = 0, hi_ = 0;
    int position_ = 0;
};

/// Writes a 16-byte block from bit 0 upwards.
class BitWriter {
public:
    void write(uint32_t value, int count) {
        if (count == 0) return;
        const uint64_t v = uint64_t(value) & ((uint64_t(1) << count) - 1);
        if (position_ >= 64) {
            hi_ |= v << (position_ - 64);
        } else {
            lo_ |= v << position_;
            if (position_ + count > 64) hi_ |= v >> (64 - position_);
        }
        position_ += count;
    }
    void store(uint8_t* block) const {
        std::memcpy(block, &lo_, 8);
        std::memcpy(block + 8, &hi_, 8);
    }
    int position() const { return position_; }

private:
    uint64_t lo_ = 0, hi_ = 0;
    int position_ = 0;
};

inline constexpr int kWeights2[4] = {0, 21, 43, 64};
inline constexpr int kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
inline constexpr int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

inline const int* weightsForBits(int bits) {
    return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

/// Subset of each texel (bit i = texel i) for the 64 two-subset partitions.
inline constexpr uint16_t kPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80,
    0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310,
    0x3100, 0x8CCE, 0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA,
    0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC,
    0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6,
    0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22};

/// Subset of each texel for the 64 three-subset partitions.
inline constexpr uint8_t kPartitions3[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2},
    {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2},
    {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2}, {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
    {0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2}, {0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0},
    {0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2},
    {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1},
    {0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2}, {0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2},
    {0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2}, {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0}, {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1}, {0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2},
    {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1}, {0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1}, {0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2}, {0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1},
    {0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2}, {0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2}, {0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2},
    {0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2},
    {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}, {0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0}};

/// The texel whose index drops its top bit: subset 1 of two-subset partitions,
/// subsets 1 and 2 of three-subset partitions (subset 0's is always texel 0).
inline constexpr uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8,  2, 2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15};
inline constexpr uint8_t kAnchor3Second[64] = {
    3,  3,  15, 15, 8,  3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,  3,  3,  8,  15, 3,  3,
    6,  10, 5,  8,  8,  6,  8,  5,  15, 15, 8,  15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,
    15, 15, 15, 15, 3,  15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3};
inline constexpr uint8_t kAnchor3Third[64] = {
    15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8,  3,  15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6,  6,  8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8};

/// Subset of texel `texel` in partition `partition` of a mode with `subsets`.
inline int subsetOf(int subsets, int partition, int texel) {
    if (subsets == 1) return 0;
    if (subsets == 2) return (kPartitions2[partition] >> texel) & 1;
    return kPartitions3[partition][texel];
}

/// Anchor texel of `subset` (0, 1 or 2) in a partition of a mode with `subsets`.
inline int anchorOf(int subsets, int partition, int subset) {
    if (subset == 0) return 0;
    if (subsets == 2) return kAnchor2[partition];
    return subset == 1 ? kAnchor3Second[partition] : kAnchor3Third[partition];
}

inline int interpolate(int a, int b, int weight) { return ((64 - weight) * a + weight * b + 32) >> 6; }

/// Calls `body(blockColumn, blockRow, texelIndices)` for every block of the
/// given rows, where texelIndices[i] is the source texel (row-major index) of
/// block texel i, clamped at the image edges.
template <class Body>
void forEachBlock(int32_t width, int32_t height, int32_t firstBlockRow, int32_t blockRowCount,
                  Body&& body) {
    if (width <= 0 || height <= 0 || blockRowCount <= 0 || firstBlockRow < 0) return;
    const int64_t blockRows = (int64_t(height) + 3) / 4;
    const int64_t blockColumns = (int64_t(width) + 3) / 4;
    const int64_t end = std::min<int64_t>(int64_t(firstBlockRow) + blockRowCount, blockRows);
    size_t texels[16];
    for (int64_t r = firstBlockRow; r < end; ++r) {
        for (int64_t c = 0; c < blockColumns; ++c) {
            for (int i = 0; i < 16; ++i) {
                const int64_t x = std::min<int64_t>(width - 1, 4 * c + (i & 3));
                const int64_t y = std::min<int64_t>(height - 1, 4 * r + (i >> 2));
                texels[i] = size_t(y) * size_t(width) + size_t(x);
            }
            body(c, r, texels);
        }
    }
}

/// Byte offset of block (c, r) in an image `width` texels wide.
inline size_t blockOffset(int32_t width, int64_t c, int64_t r) {
    return (size_t(r) * size_t((int64_t(width) + 3) / 4) + size_t(c)) * 16;
}

/// Calls `body(blockColumn, blockRow, blockOffset, x0, y0)` for every block of
/// a whole image, for decoders (which write only the texels inside).
template <class Body>
void forEachDecodedBlock(int32_t width, int32_t height, Body&& body) {
    if (width <= 0 || height <= 0) return;
    const int64_t blockRows = (int64_t(height) + 3) / 4;
    const int64_t blockColumns = (int64_t(width) + 3) / 4;
    for (int64_t r = 0; r < blockRows; ++r)
        for (int64_t c = 0; c < blockColumns; ++c) body(c, r, blockOffset(width, c, r));
}

} // namespace quarn::tc
