// The engine's unsigned BC6H encoder. Endpoints are fitted in the
// unquantized 16-bit domain, where interpolation is linear in the half-float
// bit pattern; error is weighted per channel by luminance.
#include "EngineGraphics/TextureCodecC/BC6H.h"
#include "EngineGraphics/TextureCodecC/BlockCommon.h"
#include "EngineGraphics/TextureCodecC/TextureCodecC.h"

#include <cmath>
#include <cstring>

namespace quarn::tc::bc6h {

namespace {

struct Settings {
    int partitionTrials;
    int refineRounds;
    int tweakRounds;
    bool allSingleModes;
    bool exhaustiveIndices; // every palette entry, not just those by the texel's projection
};

Settings settingsFor(int quality) {
    if (quality <= 0) return {1, 1, 0, false, false};
    if (quality >= 2) return {6, 3, 2, true, true};
    return {3, 2, 0, true, false};
}

constexpr float kWeights[3] = {0.2125f / 0.7154f, 1.0f, 0.0721f / 0.7154f};

uint16_t sanitize(uint16_t h) {
    if (h & 0x8000) return 0;             // negative, negative zero and negative NaN
    if ((h & 0x7C00) == 0x7C00) return (h & 0x03FF) ? 0 : 0x7BFF; // NaN, infinity
    return std::min<uint16_t>(h, 0x7BFF);
}

int unquantize(int q, int bits) {
    if (bits >= 15) return q;
    if (q == 0) return 0;
    if (q == (1 << bits) - 1) return 0xFFFF;
    return ((q << 16) + 0x8000) >> bits;
}

int quantize(float u, int bits) {
    const int maxQ = (1 << bits) - 1;
    int q = std::clamp(int(u * float(1 << bits) / 65536.0f), 0, maxQ);
    int best = q;
    float bestError = 1e30f;
    for (int c = std::max(0, q - 1); c <= std::min(maxQ, q + 1); ++c) {
        const float e = std::fabs(float(unquantize(c, bits)) - u);
        if (e < bestError) bestError = e, best = c;
    }
    return best;
}

struct Texels {
    int h[16][3];   // sanitized half bits
    float u[16][3]; // the same in the unquantized domain
};

// Quantized endpoints of the whole block: [2s] and [2s+1] for subset s.
struct Endpoints {
    int q[4][3];
};

struct Fit {
    Endpoints e;
    int indices[16];
    float error;
};

class BlockEncoder {
public:
    BlockEncoder(const Texels& t, const Settings& s) : t_(t), s_(s) {}

    void encode(uint8_t out[16]) {
        best_ = 1e30f;
        const int singleModes[4] = {11, 12, 13, 14};
        tryModes(singleModes, s_.allSingleModes ? 4 : 2, 0, out);
        if (best_ == 0) return;
        int partitions[32];
        const int n = bestPartitions(partitions);
        // Most precise first: the first mode whose deltas fit wins ties.
        const int twoModes[10] = {3, 4, 5, 1, 6, 7, 8, 9, 2, 10};
        for (int k = 0; k < n; ++k) tryModes(twoModes, 10, partitions[k], out);
    }

private:
    // Partitions ordered by how well two lines fit them.
    int bestPartitions(int* out) const {
        float scores[32];
        for (int p = 0; p < 32; ++p) {
            float total = 0;
            for (int s = 0; s < 2; ++s) {
                float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f}, mean[3] = {};
                int count = 0;
                for (int i = 0; i < 16; ++i) {
                    if (subsetOf(2, p, i) != s) continue;
                    ++count;
                    for (int ch = 0; ch < 3; ++ch) {
                        lo[ch] = std::min(lo[ch], t_.u[i][ch]);
                        hi[ch] = std::max(hi[ch], t_.u[i][ch]);
                        mean[ch] += t_.u[i][ch];
                    }
                }
                // Distance of each texel from the box diagonal through the mean.
                float axis[3], length = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    mean[ch] /= float(count);
                    axis[ch] = hi[ch] - lo[ch];
                    length += axis[ch] * axis[ch];
                }
                length = std::sqrt(length);
                for (int i = 0; i < 16; ++i) {
                    if (subsetOf(2, p, i) != s) continue;
                    float d[3], along = 0;
                    for (int ch = 0; ch < 3; ++ch) {
                        d[ch] = t_.u[i][ch] - mean[ch];
                        if (length > 0) along += d[ch] * axis[ch] / length;
                    }
                    for (int ch = 0; ch < 3; ++ch) {
                        const float r = d[ch] - (length > 0 ? along * axis[ch] / length : 0);
                        total += kWeights[ch] * r * r;
                    }
                }
            }
            scores[p] = total;
        }
        const int n = std::min(32, s_.partitionTrials);
        for (int k = 0; k < n; ++k) {
            int pick = -1;
            for (int p = 0; p < 32; ++p) {
                bool taken = false;
                for (int j = 0; j < k; ++j) taken |= out[j] == p;
                if (!taken && (pick < 0 || scores[p] < scores[pick])) pick = p;
            }
            out[k] = pick;
        }
        return n;
    }

    // Float endpoints of one subset along its principal axis.
    void lineEndpoints(int subsets, int partition, int subset, float e0[3], float e1[3]) const {
        float mean[3] = {};
        int count = 0;
        for (int i = 0; i < 16; ++i)
            if (subsetOf(subsets, partition, i) == subset) {
                ++count;
                for (int ch = 0; ch < 3; ++ch) mean[ch] += t_.u[i][ch];
            }
        for (float& m : mean) m /= float(count);
        float cov[3][3] = {};
        for (int i = 0; i < 16; ++i)
            if (subsetOf(subsets, partition, i) == subset)
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) cov[a][b] += (t_.u[i][a] - mean[a]) * (t_.u[i][b] - mean[b]);
        float v[3] = {1, 1, 1};
        for (int iteration = 0; iteration < 6; ++iteration) {
            float next[3] = {}, length = 0;
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) next[a] += cov[a][b] * v[b];
                length = std::max(length, std::fabs(next[a]));
            }
            if (length <= 0) break;
            for (int a = 0; a < 3; ++a) v[a] = next[a] / length;
        }
        float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length <= 0) length = 1;
        for (float& c : v) c /= length;
        float tMin = 0, tMax = 0;
        for (int i = 0; i < 16; ++i)
            if (subsetOf(subsets, partition, i) == subset) {
                float t = 0;
                for (int ch = 0; ch < 3; ++ch) t += (t_.u[i][ch] - mean[ch]) * v[ch];
                tMin = std::min(tMin, t);
                tMax = std::max(tMax, t);
            }
        for (int ch = 0; ch < 3; ++ch) {
            e0[ch] = std::clamp(mean[ch] + tMin * v[ch], 0.0f, 65535.0f);
            e1[ch] = std::clamp(mean[ch] + tMax * v[ch], 0.0f, 65535.0f);
        }
    }

    // Makes quantized endpoints representable in a transformed mode: deltas
    // from endpoint 0 clamped to their signed range.
    static void constrain(const ModeInfo& m, Endpoints& e) {
        if (!m.transformed) return;
        const int endpoints = 2 * m.subsets;
        for (int ch = 0; ch < 3; ++ch) {
            const int lo = -(1 << (m.deltaBits[ch] - 1)), hi = (1 << (m.deltaBits[ch] - 1)) - 1;
            for (int k = 1; k < endpoints; ++k)
                e.q[k][ch] = e.q[0][ch] + std::clamp(e.q[k][ch] - e.q[0][ch], lo, hi);
        }
    }

    // Assigns indices (anchors limited to the lower half) and answers the error.
    float assign(const ModeInfo& m, int partition, const Endpoints& e, int* indices) const {
        const int indexBits = m.subsets == 2 ? 3 : 4;
        const int n = 1 << indexBits;
        const int* w = weightsForBits(indexBits);
        int palette[2][16][3];
        float start[2][3], direction[2][3], length2[2] = {};
        for (int s = 0; s < m.subsets; ++s)
            for (int ch = 0; ch < 3; ++ch) {
                const int a = unquantize(e.q[2 * s][ch], m.endpointBits);
                const int b = unquantize(e.q[2 * s + 1][ch], m.endpointBits);
                for (int k = 0; k < n; ++k) palette[s][k][ch] = (interpolate(a, b, w[k]) * 31) >> 6;
                start[s][ch] = float(palette[s][0][ch]);
                direction[s][ch] = float(palette[s][n - 1][ch] - palette[s][0][ch]);
                length2[s] += kWeights[ch] * direction[s][ch] * direction[s][ch];
            }
        float total = 0;
        for (int i = 0; i < 16; ++i) {
            const int s = subsetOf(m.subsets, partition, i);
            const bool anchor = i == 0 || (m.subsets == 2 && i == kAnchor2[partition]);
            const int limit = anchor ? n / 2 : n;
            int lo = 0, hi = limit - 1;
            if (!s_.exhaustiveIndices) {
                // The entries either side of the texel's projection on the line.
                float t = 0;
                if (length2[s] > 0) {
                    for (int ch = 0; ch < 3; ++ch)
                        t += kWeights[ch] * (float(t_.h[i][ch]) - start[s][ch]) * direction[s][ch];
                    t /= length2[s];
                }
                const float position = std::clamp(t, 0.0f, 1.0f) * 64.0f;
                int guess = 0;
                while (guess + 1 < n && float(w[guess + 1]) <= position) ++guess;
                lo = std::max(0, guess - 1);
                hi = std::min(limit - 1, guess + 1);
                lo = std::min(lo, hi);
            }
            float bestError = 1e30f;
            int bestIndex = lo;
            for (int k = lo; k <= hi; ++k) {
                float err = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    const float d = float(palette[s][k][ch] - t_.h[i][ch]);
                    err += kWeights[ch] * d * d;
                }
                if (err < bestError) bestError = err, bestIndex = k;
            }
            indices[i] = bestIndex;
            total += bestError;
        }
        return total;
    }

    // Puts each subset's endpoints in the order that keeps its anchor index
    // in the lower half, judged by the float fit.
    void orient(const ModeInfo& m, int partition, float f[4][3]) const {
        for (int s = 0; s < m.subsets; ++s) {
            const int anchor = s == 0 ? 0 : kAnchor2[partition];
            float dir[3], along = 0, length2 = 0;
            for (int ch = 0; ch < 3; ++ch) {
                dir[ch] = f[2 * s + 1][ch] - f[2 * s][ch];
                along += (t_.u[anchor][ch] - f[2 * s][ch]) * dir[ch];
                length2 += dir[ch] * dir[ch];
            }
            if (length2 > 0 && along / length2 > 0.5f)
                for (int ch = 0; ch < 3; ++ch) std::swap(f[2 * s][ch], f[2 * s + 1][ch]);
        }
    }

    Fit quantizeFit(const ModeInfo& m, int partition, const float f[4][3]) const {
        Fit fit{};
        for (int k = 0; k < 2 * m.subsets; ++k)
            for (int ch = 0; ch < 3; ++ch) fit.e.q[k][ch] = quantize(f[k][ch], m.endpointBits);
        constrain(m, fit.e);
        fit.error = assign(m, partition, fit.e, fit.indices);
        return fit;
    }

    bool leastSquares(const ModeInfo& m, int partition, const Fit& fit, float f[4][3]) const {
        const int* w = weightsForBits(m.subsets == 2 ? 3 : 4);
        for (int s = 0; s < m.subsets; ++s) {
            float a00 = 0, a01 = 0, a11 = 0, b0[3] = {}, b1[3] = {};
            for (int i = 0; i < 16; ++i) {
                if (subsetOf(m.subsets, partition, i) != s) continue;
                const float t = float(w[fit.indices[i]]) / 64.0f, r = 1 - t;
                a00 += r * r;
                a01 += r * t;
                a11 += t * t;
                for (int ch = 0; ch < 3; ++ch) {
                    b0[ch] += r * t_.u[i][ch];
                    b1[ch] += t * t_.u[i][ch];
                }
            }
            const float det = a00 * a11 - a01 * a01;
            if (std::fabs(det) < 1e-6f) return false;
            for (int ch = 0; ch < 3; ++ch) {
                f[2 * s][ch] = std::clamp((b0[ch] * a11 - b1[ch] * a01) / det, 0.0f, 65535.0f);
                f[2 * s + 1][ch] = std::clamp((b1[ch] * a00 - b0[ch] * a01) / det, 0.0f, 65535.0f);
            }
        }
        return true;
    }

    // Fits the partition's lines once, picks the mode that quantizes them
    // best, then refines that one.
    void tryModes(const int* modes, int modeCount, int partition, uint8_t out[16]) {
        const ModeInfo& first = kModeInfo[modes[0] - 1];
        float f[4][3] = {};
        for (int s = 0; s < first.subsets; ++s) lineEndpoints(first.subsets, partition, s, f[2 * s], f[2 * s + 1]);
        orient(first, partition, f);
        int mode = modes[0];
        Fit fit = quantizeFit(first, partition, f);
        for (int k = 1; k < modeCount; ++k) {
            const Fit next = quantizeFit(kModeInfo[modes[k] - 1], partition, f);
            if (next.error < fit.error) fit = next, mode = modes[k];
        }
        const ModeInfo& m = kModeInfo[mode - 1];
        for (int round = 0; round < s_.refineRounds && fit.error > 0; ++round) {
            if (!leastSquares(m, partition, fit, f)) break;
            const Fit next = quantizeFit(m, partition, f);
            if (next.error < fit.error) fit = next;
            else break;
        }
        for (int round = 0; round < s_.tweakRounds && fit.error > 0; ++round) {
            bool improved = false;
            for (int k = 0; k < 2 * m.subsets; ++k)
                for (int ch = 0; ch < 3; ++ch)
                    for (int step : {-1, 1}) {
                        Fit next = fit;
                        next.e.q[k][ch] += step;
                        if (next.e.q[k][ch] < 0 || next.e.q[k][ch] >= (1 << m.endpointBits)) continue;
                        constrain(m, next.e);
                        next.error = assign(m, partition, next.e, next.indices);
                        if (next.error < fit.error) fit = next, improved = true;
                    }
            if (!improved) break;
        }
        Block block;
        block.mode = mode;
        block.partition = partition;
        const int mask = (1 << m.endpointBits) - 1;
        for (int k = 0; k < 2 * m.subsets; ++k)
            for (int ch = 0; ch < 3; ++ch) {
                const int v = fit.e.q[k][ch];
                block.endpoints[k][ch] = (k > 0 && m.transformed) ? ((v - fit.e.q[0][ch]) & mask) : v;
            }
        std::memcpy(block.indices, fit.indices, sizeof fit.indices);
        uint8_t packed[16];
        pack(block, packed);
        // Judge the packed block itself, so what is kept is what decodes.
        uint16_t decoded[16][3];
        decode(packed, false, decoded);
        float error = 0;
        for (int i = 0; i < 16; ++i)
            for (int ch = 0; ch < 3; ++ch) {
                const float d = float(int(decoded[i][ch]) - t_.h[i][ch]);
                error += kWeights[ch] * d * d;
            }
        if (error < best_) {
            best_ = error;
            std::memcpy(out, packed, 16);
        }
    }

    const Texels& t_;
    const Settings& s_;
    float best_ = 1e30f;
};

} // namespace

} // namespace quarn::tc::bc6h

extern "C" void tc_bc6h_encode(const uint16_t* rgbaHalf, int32_t width, int32_t height, int32_t firstBlockRow,
                               int32_t blockRowCount, int32_t quality, uint8_t* blocks) {
    using namespace quarn::tc::bc6h;
    const Settings settings = settingsFor(quality);
    quarn::tc::forEachBlock(width, height, firstBlockRow, blockRowCount,
                            [&](int64_t c, int64_t r, const size_t* texels) {
                                Texels t;
                                for (int i = 0; i < 16; ++i)
                                    for (int ch = 0; ch < 3; ++ch) {
                                        t.h[i][ch] = sanitize(rgbaHalf[texels[i] * 4 + ch]);
                                        t.u[i][ch] = float(t.h[i][ch]) * 64.0f / 31.0f;
                                    }
                                BlockEncoder(t, settings).encode(blocks + quarn::tc::blockOffset(width, c, r));
                            });
}
