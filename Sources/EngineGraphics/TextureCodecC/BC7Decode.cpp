/*
 * Turns 16-byte BC7 blocks into RGBA texels, and turns a filled-in Block back into its 16 bytes.
 * Both directions walk the same bit layout: mode prefix, partition, rotation, index selection,
 * endpoints channel by channel, p-bits, then indices, so a change to the field order in one must
 * be made in the other. The one-bit-shorter anchor indices are why fixAnchors has to run on a
 * Block before pack. The exported function at the end decodes a whole image block by block and
 * crops the blocks that overhang its edges.
 */
#include "EngineGraphics/TextureCodecC/BC7.h"
#include "EngineGraphics/TextureCodecC/BlockCommon.h"
#include "EngineGraphics/TextureCodecC/TextureCodecC.h"

#include <cstring>
#include <utility>

namespace quarn::tc::bc7 {

namespace {

// Anchor texels are stored with one index bit fewer, their top bit being implied zero. Texel 0
// anchors subset 0; each further subset has its own anchor, which depends on the partition.
bool isAnchor(const Mode& m, int partition, int texel) {
    if (texel == 0) return true;
    for (int s = 1; s < m.subsets; ++s)
        if (anchorOf(m.subsets, partition, s) == texel) return true;
    return false;
}

} // namespace

bool decode(const uint8_t block[16], uint8_t texels[16][4]) {
    int modeIndex = 0;
    while (modeIndex < 8 && !(block[0] & (1 << modeIndex))) ++modeIndex;
    // The mode is the position of the lowest set bit in the first byte. With none of the eight
    // bits set there is no mode, so the texels become transparent black and the caller gets false.
    if (modeIndex == 8) {
        std::memset(texels, 0, 64);
        return false;
    }
    const Mode& m = kModes[modeIndex];
    BitReader bits(block);
    bits.read(modeIndex + 1);
    const int partition = int(bits.read(m.partitionBits));
    const int rotation = int(bits.read(m.rotationBits));
    const int indexSelection = int(bits.read(m.indexSelectionBits));
    const int endpointCount = 2 * m.subsets;
    int endpoints[6][4] = {};
    for (int ch = 0; ch < 3; ++ch)
        for (int e = 0; e < endpointCount; ++e) endpoints[e][ch] = int(bits.read(m.colorBits));
    if (m.alphaBits)
        for (int e = 0; e < endpointCount; ++e) endpoints[e][3] = int(bits.read(m.alphaBits));
    int colorBits = m.colorBits, alphaBits = m.alphaBits;
    if (m.pbits) {
        int p[6];
        if (m.pbits == 1) {
            for (int e = 0; e < endpointCount; ++e) p[e] = int(bits.read(1));
        } else {
            for (int s = 0; s < m.subsets; ++s) p[2 * s] = p[2 * s + 1] = int(bits.read(1));
        }
        // The p-bit becomes the lowest bit of each channel: a stored 100 with p-bit 1 becomes 201,
        // one bit wider. The alpha slot is shifted even in modes without alpha, which does no harm
        // because 255 replaces it below.
        for (int e = 0; e < endpointCount; ++e)
            for (int ch = 0; ch < 4; ++ch) endpoints[e][ch] = (endpoints[e][ch] << 1) | p[e];
        ++colorBits;
        if (alphaBits) ++alphaBits;
    }
    for (int e = 0; e < endpointCount; ++e) {
        for (int ch = 0; ch < 3; ++ch) endpoints[e][ch] = expand(endpoints[e][ch], colorBits);
        endpoints[e][3] = alphaBits ? expand(endpoints[e][3], alphaBits) : 255;
    }
    int indices[16], indices2[16] = {};
    for (int i = 0; i < 16; ++i)
        indices[i] = int(bits.read(m.indexBits - (isAnchor(m, partition, i) ? 1 : 0)));
    if (m.index2Bits)
        for (int i = 0; i < 16; ++i) indices2[i] = int(bits.read(m.index2Bits - (i == 0 ? 1 : 0)));

    const int* weights = weightsForBits(m.indexBits);
    // Modes without a second index set fall back to the primary width, so the lookup has a valid
    // bit count; the resulting table is then not read.
    const int* weights2 = weightsForBits(m.index2Bits ? m.index2Bits : m.indexBits);
    for (int i = 0; i < 16; ++i) {
        const int s = subsetOf(m.subsets, partition, i);
        const int* e0 = endpoints[2 * s];
        const int* e1 = endpoints[2 * s + 1];
        int colorWeight = weights[indices[i]], alphaWeight = colorWeight;
        if (m.index2Bits) {
            alphaWeight = weights2[indices2[i]];
            if (indexSelection) std::swap(colorWeight, alphaWeight);
        }
        int texel[4];
        for (int ch = 0; ch < 3; ++ch) texel[ch] = interpolate(e0[ch], e1[ch], colorWeight);
        texel[3] = interpolate(e0[3], e1[3], alphaWeight);
        // Runs after interpolation, because rotation names the colour channel that travelled in
        // the alpha slot: 1 swaps alpha with red, 2 with green, 3 with blue.
        if (rotation) std::swap(texel[3], texel[rotation - 1]);
        for (int ch = 0; ch < 4; ++ch) texels[i][ch] = uint8_t(texel[ch]);
    }
    return true;
}

void pack(const Block& b, uint8_t out[16]) {
    const Mode& m = kModes[b.mode];
    BitWriter bits;
    // Mode 6 writes the value 64 in 7 bits, which is six zeros and then the marker bit that decode
    // searches for.
    bits.write(1u << b.mode, b.mode + 1);
    bits.write(uint32_t(b.partition), m.partitionBits);
    bits.write(uint32_t(b.rotation), m.rotationBits);
    bits.write(uint32_t(b.indexSelection), m.indexSelectionBits);
    const int endpointCount = 2 * m.subsets;
    for (int ch = 0; ch < 3; ++ch)
        for (int e = 0; e < endpointCount; ++e) bits.write(uint32_t(b.endpoints[e][ch]), m.colorBits);
    if (m.alphaBits)
        for (int e = 0; e < endpointCount; ++e) bits.write(uint32_t(b.endpoints[e][3]), m.alphaBits);
    // With one p-bit per subset only the even entry of each pair is written, so both entries must
    // hold the same value.
    if (m.pbits == 1)
        for (int e = 0; e < endpointCount; ++e) bits.write(uint32_t(b.pbits[e]), 1);
    else if (m.pbits == 2)
        for (int s = 0; s < m.subsets; ++s) bits.write(uint32_t(b.pbits[2 * s]), 1);
    for (int i = 0; i < 16; ++i)
        bits.write(uint32_t(b.indices[i]), m.indexBits - (isAnchor(m, b.partition, i) ? 1 : 0));
    if (m.index2Bits)
        for (int i = 0; i < 16; ++i) bits.write(uint32_t(b.indices2[i]), m.index2Bits - (i == 0 ? 1 : 0));
    bits.store(out);
}

// Clears the top bit of each anchor index without changing the decoded colours: the two endpoints
// trade places and the indices are mirrored. With 3-bit indices an anchor of 5 has its top bit (4)
// set, so it becomes 7 - 5 = 2, counted from the other end.
void fixAnchors(Block& b) {
    const Mode& m = kModes[b.mode];
    const int top = 1 << (m.indexBits - 1);
    const int maxIndex = (1 << m.indexBits) - 1;
    if (!m.index2Bits) {
        for (int s = 0; s < m.subsets; ++s) {
            if (!(b.indices[anchorOf(m.subsets, b.partition, s)] & top)) continue;
            std::swap(b.endpoints[2 * s], b.endpoints[2 * s + 1]);
            std::swap(b.pbits[2 * s], b.pbits[2 * s + 1]);
            for (int i = 0; i < 16; ++i)
                if (subsetOf(m.subsets, b.partition, i) == s) b.indices[i] = maxIndex - b.indices[i];
        }
        return;
    }
    // Separate colour and alpha indices: the primary set belongs to colour,
    // unless the index selection hands it to alpha.
    const bool primaryIsColor = b.indexSelection == 0;
    auto swapChannels = [&](bool color) {
        for (int ch = color ? 0 : 3; ch < (color ? 3 : 4); ++ch)
            std::swap(b.endpoints[0][ch], b.endpoints[1][ch]);
    };
    // Texel 0 is the sole anchor here, as these modes have one subset. Just the channels driven by
    // this index set swap ends; swapping the others too would reverse them against their own
    // indices.
    if (b.indices[0] & top) {
        swapChannels(primaryIsColor);
        for (int& i : b.indices) i = maxIndex - i;
    }
    const int top2 = 1 << (m.index2Bits - 1);
    const int max2 = (1 << m.index2Bits) - 1;
    if (b.indices2[0] & top2) {
        swapChannels(!primaryIsColor);
        for (int& i : b.indices2) i = max2 - i;
    }
}

} // namespace quarn::tc::bc7

// Returns 1 if each block had a valid mode and 0 otherwise. A bad block does not stop the loop;
// its texels are written as zeros and decoding goes on.
extern "C" int32_t tc_bc7_decode(const uint8_t* blocks, int32_t width, int32_t height, uint8_t* rgba) {
    int32_t allValid = 1;
    quarn::tc::forEachDecodedBlock(width, height, [&](int64_t c, int64_t r, size_t offset) {
        uint8_t texels[16][4];
        if (!quarn::tc::bc7::decode(blocks + offset, texels)) allValid = 0;
        for (int i = 0; i < 16; ++i) {
            const int64_t x = 4 * c + (i & 3), y = 4 * r + (i >> 2);
            if (x >= width || y >= height) continue;
            std::memcpy(rgba + (size_t(y) * size_t(width) + size_t(x)) * 4, texels[i], 4);
        }
    });
    return allValid;
}
