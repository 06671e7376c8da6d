#pragma once
// BC7 block layer shared by the encoder, the decoder and the tests.
#include <cstdint>

namespace quarn::tc::bc7 {

struct Mode {
    int subsets, partitionBits, rotationBits, indexSelectionBits, colorBits, alphaBits;
    int pbits; // 0 none, 1 one per endpoint, 2 one per subset
    int indexBits, index2Bits;
};

inline constexpr Mode kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 3, 0}, {2, 6, 0, 0, 6, 0, 2, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 2, 0}};

/// The fields of one block before packing. Endpoint values are the stored
/// (quantized) ones without their p-bits; endpoint 2s and 2s+1 belong to
/// subset s. Alpha of modes without alpha is ignored.
struct Block {
    int mode = 6;
    int partition = 0, rotation = 0, indexSelection = 0;
    int endpoints[6][4] = {};
    int pbits[6] = {}; // per endpoint; shared p-bits repeat the subset's bit
    int indices[16] = {};
    int indices2[16] = {};
};

/// A stored endpoint value of `bits` bits widened to 8 by repeating its top bits.
inline int expand(int value, int bits) { return bits >= 8 ? value : (value << (8 - bits)) | (value >> (2 * bits - 8)); }

/// Packs `block` into 16 bytes. Anchor indices must already have a clear
/// top bit (see `fixAnchors`).
void pack(const Block& block, uint8_t out[16]);
/// Swaps endpoints and inverts indices where an anchor index has its top
/// bit set, so that the block can be packed.
void fixAnchors(Block& block);
/// Decodes one block into texels[i] = RGBA of texel i; false (and sixteen
/// zero texels) for the reserved mode.
bool decode(const uint8_t block[16], uint8_t texels[16][4]);

} // namespace quarn::tc::bc7
