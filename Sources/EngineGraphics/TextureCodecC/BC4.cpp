// BC4 blocks (one channel, 8 bytes) and BC5 (two BC4 blocks) with the
// engine's own endpoint search.
#include "EngineGraphics/TextureCodecC/TextureCodecC.h"
#include "EngineGraphics/TextureCodecC/BlockCommon.h"

#include <cmath>

namespace {

using Palette = int[8];

void makePalette(int e0, int e1, Palette palette) {
    palette[0] = e0;
    palette[1] = e1;
    if (e0 > e1) {
        for (int i = 2; i <= 7; ++i) palette[i] = ((8 - i) * e0 + (i - 1) * e1 + 3) / 7;
    } else {
        palette[2] = (4 * e0 + e1 + 2) / 5;
        palette[3] = (3 * e0 + 2 * e1 + 2) / 5;
        palette[4] = (2 * e0 + 3 * e1 + 2) / 5;
        palette[5] = (e0 + 4 * e1 + 2) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
}

// Nearest palette entry, the lower index winning a tie.
int nearest(const Palette palette, int value, int* error) {
    int best = 0, bestError = 1 << 30;
    for (int i = 0; i < 8; ++i) {
        const int d = palette[i] - value;
        if (d * d < bestError) {
            bestError = d * d;
            best = i;
        }
    }
    if (error) *error = bestError;
    return best;
}

uint32_t pairError(const uint8_t* values, int e0, int e1) {
    Palette palette;
    makePalette(e0, e1, palette);
    uint32_t total = 0;
    for (int i = 0; i < 16; ++i) {
        int e;
        nearest(palette, values[i], &e);
        total += uint32_t(e);
    }
    return total;
}

struct Pair {
    int e0, e1;
    uint32_t error;
};

void tryPair(const uint8_t* values, int e0, int e1, Pair& best) {
    const uint32_t error = pairError(values, e0, e1);
    if (error < best.error) best = {e0, e1, error};
}

// One least-squares round over the current indices; answers the new pair
// when it is better.
void leastSquaresRound(const uint8_t* values, Pair& best) {
    Palette palette;
    makePalette(best.e0, best.e1, palette);
    double a00 = 0, a01 = 0, a11 = 0, b0 = 0, b1 = 0;
    for (int i = 0; i < 16; ++i) {
        const int index = nearest(palette, values[i], nullptr);
        const double t = index == 0 ? 0.0 : index == 1 ? 1.0 : (index - 1) / 7.0;
        const double s = 1.0 - t;
        a00 += s * s;
        a01 += s * t;
        a11 += t * t;
        b0 += s * values[i];
        b1 += t * values[i];
    }
    const double det = a00 * a11 - a01 * a01;
    if (std::fabs(det) < 1e-9) return;
    const double x0 = (b0 * a11 - b1 * a01) / det;
    const double x1 = (b1 * a00 - b0 * a01) / det;
    const int e0 = std::clamp(int(std::round(x0)), 0, 255);
    const int e1 = std::max(0, int(std::round(x1)));
    if (e1 < e0) tryPair(values, e0, e1, best);
}

void encodeBlock(const uint8_t* values, int quality, uint8_t* out, uint32_t* errorOut) {
    int lo = 255, hi = 0, loInner = 255, hiInner = 0;
    bool hasExtreme = false, hasInner = false;
    for (int i = 0; i < 16; ++i) {
        const int v = values[i];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        if (v == 0 || v == 255) {
            hasExtreme = true;
        } else {
            hasInner = true;
            loInner = std::min(loInner, v);
            hiInner = std::max(hiInner, v);
        }
    }
    Pair best{lo, lo, 0};
    if (lo != hi) {
        best = {hi, lo, pairError(values, hi, lo)};
        tryPair(values, lo, hi, best);
        if (hasExtreme && hasInner) tryPair(values, loInner, hiInner, best);
        if (quality >= 1 && best.error != 0) {
            for (int round = 0; round < 2 && best.e0 > best.e1; ++round) leastSquaresRound(values, best);
            if (best.e0 > best.e1) {
                const int s = quality >= 2 ? 3 : 1;
                const int c0 = best.e0, c1 = best.e1;
                for (int d0 = -s; d0 <= s; ++d0)
                    for (int d1 = -s; d1 <= s; ++d1) {
                        const int e0 = c0 + d0, e1 = c1 + d1;
                        if (e1 >= 0 && e0 <= 255 && e0 > e1) tryPair(values, e0, e1, best);
                    }
            }
        }
    }
    Palette palette;
    makePalette(best.e0, best.e1, palette);
    uint64_t bits = 0;
    uint32_t total = 0;
    for (int i = 0; i < 16; ++i) {
        int e;
        bits |= uint64_t(nearest(palette, values[i], &e)) << (3 * i);
        total += uint32_t(e);
    }
    out[0] = uint8_t(best.e0);
    out[1] = uint8_t(best.e1);
    for (int i = 0; i < 6; ++i) out[2 + i] = uint8_t(bits >> (8 * i));
    if (errorOut) *errorOut = total;
}

void decodeBlock(const uint8_t* block, uint8_t* values) {
    Palette palette;
    makePalette(block[0], block[1], palette);
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) values[i] = uint8_t(palette[(bits >> (3 * i)) & 7]);
}

} // namespace

extern "C" {

uint32_t tc_bc4_encode_block(const uint8_t values[16], int32_t quality, uint8_t block[8]) {
    uint32_t error = 0;
    encodeBlock(values, quality, block, &error);
    return error;
}

void tc_bc4_decode_block(const uint8_t block[8], uint8_t values[16]) { decodeBlock(block, values); }

void tc_bc5_encode(const uint8_t* rgba, int32_t width, int32_t height, int32_t firstBlockRow,
                   int32_t blockRowCount, int32_t quality, uint8_t* blocks) {
    quarn::tc::forEachBlock(width, height, firstBlockRow, blockRowCount,
                            [&](int64_t c, int64_t r, const size_t* texels) {
                                uint8_t red[16], green[16];
                                for (int i = 0; i < 16; ++i) {
                                    red[i] = rgba[texels[i] * 4];
                                    green[i] = rgba[texels[i] * 4 + 1];
                                }
                                uint8_t* out = blocks + quarn::tc::blockOffset(width, c, r);
                                encodeBlock(red, quality, out, nullptr);
                                encodeBlock(green, quality, out + 8, nullptr);
                            });
}

void tc_bc5_decode(const uint8_t* blocks, int32_t width, int32_t height, uint8_t* rgba) {
    quarn::tc::forEachDecodedBlock(width, height, [&](int64_t c, int64_t r, size_t offset) {
        uint8_t red[16], green[16];
        decodeBlock(blocks + offset, red);
        decodeBlock(blocks + offset + 8, green);
        for (int i = 0; i < 16; ++i) {
            const int64_t x = 4 * c + (i & 3), y = 4 * r + (i >> 2);
            if (x >= width || y >= height) continue;
            uint8_t* p = rgba + (size_t(y) * size_t(width) + size_t(x)) * 4;
            p[0] = red[i];
            p[1] = green[i];
            p[2] = 0;
            p[3] = 255;
        }
    });
}

} // extern "C"
