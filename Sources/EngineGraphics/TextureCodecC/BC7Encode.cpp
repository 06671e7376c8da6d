// The engine's BC7 encoder: per block it fits every enabled mode (the best
// few partitions of the multi-subset modes, chosen by a line-fit estimate),
// packs each candidate, decodes it and keeps the one with the least error.
#include "EngineGraphics/TextureCodecC/BC7.h"
#include "EngineGraphics/TextureCodecC/BlockCommon.h"
#include "EngineGraphics/TextureCodecC/TextureCodecC.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace quarn::tc::bc7 {

namespace {

// Effort knobs and error weights for one encode call. They decide how many candidates are tried
// and how thoroughly each is fitted; the packed format is the same whatever their values.
struct Settings {
    int maxPartitions;      // partitions searched by the multi-subset modes
    int trials2;            // best-estimated two-subset partitions fitted in full
    int trials3;            // the same for three subsets
    int refineRounds;       // least-squares rounds per fit
    bool exhaustiveIndices; // every palette entry, not just the three nearest the line
    bool exhaustivePBits;   // every p-bit combination, not just the nearest parity
    bool endpointSearch;    // nudge quantized endpoints by one step
    bool allModes;          // also modes 0, 2, 3 and 4 and the rotations
    bool allRotations;
    float weights[4];
    bool perceptual;
};

Settings settingsFor(int quality, bool perceptual) {
    // These starting values are the middle quality level. The branches below adjust them for the
    // lowest and highest levels, so a new field needs a sensible middle value here.
    Settings s{64, 2, 1, 1, false, false, false, true, false, {1, 1, 1, 1}, perceptual};
    if (perceptual) {
        // In perceptual mode the four weights apply to luma, red minus luma, blue minus luma and
        // alpha, in that order, not to the RGBA channels.
        s.weights[0] = 128;
        s.weights[1] = 64;
        s.weights[2] = 16;
        s.weights[3] = 32;
    }
    // The quick level skips refinement and modes 0, 2, 3 and 4, and looks at the first 16
    // partitions instead of 64. Negative values land here as well, just as values above 2 count as
    // 2.
    if (quality <= 0) {
        s.maxPartitions = 16;
        s.trials2 = 1;
        s.refineRounds = 0;
        s.allModes = false;
    } else if (quality >= 2) {
        s.trials2 = 4;
        s.trials3 = 2;
        s.refineRounds = 2;
        s.exhaustiveIndices = true;
        s.exhaustivePBits = true;
        s.endpointSearch = true;
        s.allRotations = true;
    }
    return s;
}

// Weighted squared error of one texel difference. In perceptual form a grey shift of 10 in red,
// green and blue gives y = 10 with both chroma terms about 0, so with a luma weight of 128 it
// costs about 12800. Shifts that change hue are charged through the chroma terms.
struct Metric {
    float w[4];
    bool perceptual;
    float operator()(float dr, float dg, float db, float da) const {
        if (perceptual) {
            const float y = 0.2126f * dr + 0.7152f * dg + 0.0722f * db;
            const float cr = dr - y, cb = db - y;
            return w[0] * y * y + w[1] * cr * cr + w[2] * cb * cb + w[3] * da * da;
        }
        return w[0] * dr * dr + w[1] * dg * dg + w[2] * db * db + w[3] * da * da;
    }
};

// Nearest index for a position 0..64 along the endpoint line.
struct IndexTables {
    // The first subscript is the index width minus 2, the second the position. On a tie the lower
    // index stays, because the comparison is strict.
    uint8_t nearest[3][65];
    IndexTables() {
        for (int b = 2; b <= 4; ++b) {
            const int* w = weightsForBits(b);
            const int n = 1 << b;
            for (int t = 0; t <= 64; ++t) {
                int best = 0;
                for (int k = 1; k < n; ++k)
                    if (std::abs(w[k] - t) < std::abs(w[best] - t)) best = k;
                nearest[b - 2][t] = uint8_t(best);
            }
        }
    }
};
// Filled once during static initialization and constant afterwards, so the fitters can read it
// without any locking.
const IndexTables kIndexTables;

// Quantizes one channel value to `bits` stored bits with p-bit `p` (or -1).
int quantize(float v, int bits, int p) {
    // The largest stored value, without the p-bit. Results stay within 0..maxQ, also when a
    // neighbour of the rounded guess is tried at either end of the range.
    const int maxQ = (1 << bits) - 1;
    if (p < 0) {
        int q = std::clamp(int(std::lround(v * maxQ / 255.0f)), 0, maxQ);
        int best = q;
        int bestError = std::abs(expand(q, bits) - int(std::lround(v)));
        // Rounding is done on the unexpanded scale, while the error that counts is measured after
        // expand. The two can disagree by a step, so both neighbours are compared as well.
        for (int c = std::max(0, q - 1); c <= std::min(maxQ, q + 1); ++c) {
            const int e = std::abs(expand(c, bits) - int(std::lround(v)));
            if (e < bestError) bestError = e, best = c;
        }
        return best;
    }
    const int n = bits + 1;
    // With a p-bit the decoded value is 2q + p in bits + 1 bits, so the target is scaled to that
    // width first. For v = 100, 7 bits and p = 1, the guess is (100 - 1) / 2 = 49.5, rounded to
    // 50. Candidates 49 and 50 decode to 99 and 101, equally far off, and the lower one wins
    // because it is tried first.
    const float scaled = v * ((1 << n) - 1) / 255.0f;
    int q = std::clamp(int(std::lround((scaled - p) / 2.0f)), 0, maxQ);
    int best = q;
    float bestError = 1e30f;
    for (int c = std::max(0, q - 1); c <= std::min(maxQ, q + 1); ++c) {
        const float e = std::fabs(float(expand((c << 1) | p, n)) - v);
        if (e < bestError) bestError = e, best = c;
    }
    return best;
}

// Block texels as floats in 0..255, by texel and then channel, in the row order of the block.
struct Pixels {
    float v[16][4];
};

// Principal axis and mean of a set of texels over `channels` channels.
void principalAxis(const Pixels& px, const int* members, int count, int channels, float mean[4],
                   float axis[4]) {
    // Channels past `channels` stay zero in both results, so a three-channel fit never moves along
    // alpha. The set must not be empty, since the mean divides by count.
    for (int ch = 0; ch < 4; ++ch) mean[ch] = 0, axis[ch] = 0;
    for (int i = 0; i < count; ++i)
        for (int ch = 0; ch < channels; ++ch) mean[ch] += px.v[members[i]][ch];
    for (int ch = 0; ch < channels; ++ch) mean[ch] /= float(count);
    float cov[4][4] = {};
    for (int i = 0; i < count; ++i) {
        float d[4];
        for (int ch = 0; ch < channels; ++ch) d[ch] = px.v[members[i]][ch] - mean[ch];
        for (int a = 0; a < channels; ++a)
            for (int b = a; b < channels; ++b) cov[a][b] += d[a] * d[b];
    }
    for (int a = 0; a < channels; ++a)
        for (int b = 0; b < a; ++b) cov[a][b] = cov[b][a];
    // Start from the channel of largest spread, then a few power steps.
    int start = 0;
    // The channel with the largest variance gives a starting row that is nonzero unless the whole
    // set is flat.
    for (int ch = 1; ch < channels; ++ch)
        if (cov[ch][ch] > cov[start][start]) start = ch;
    float v[4] = {};
    for (int ch = 0; ch < channels; ++ch) v[ch] = cov[start][ch];
    for (int iteration = 0; iteration < 4; ++iteration) {
        float next[4] = {};
        float length = 0;
        for (int a = 0; a < channels; ++a) {
            for (int b = 0; b < channels; ++b) next[a] += cov[a][b] * v[b];
            length = std::max(length, std::fabs(next[a]));
        }
        // Dividing by the largest component keeps the vector from growing or shrinking over the
        // steps. A vanishing product means there is no direction left to sharpen, so the last
        // vector is kept.
        if (length < 1e-12f) break;
        for (int ch = 0; ch < channels; ++ch) v[ch] = next[ch] / length;
    }
    float length = 0;
    for (int ch = 0; ch < channels; ++ch) length += v[ch] * v[ch];
    // A flat set has no axis. A zero axis makes both ends of the line fall on the mean, so the
    // caller needs no special case.
    if (length < 1e-12f) {
        for (int ch = 0; ch < channels; ++ch) axis[ch] = 0;
        return;
    }
    length = std::sqrt(length);
    for (int ch = 0; ch < channels; ++ch) axis[ch] = v[ch] / length;
}

// One subset of a mode whose colour and alpha share the indices.
struct SubsetFit {
    // Stored endpoint values without their p-bits, which are kept beside them in p. Modes without
    // p-bits leave p at zero, and modes without alpha leave the fourth channel at zero.
    int q[2][4];
    int p[2];
    int indices[16]; // by member position
    float error;
};

// Fits one subset of texels with two endpoints and an index per texel. It keeps references and
// pointers to what it is given, so the mode, pixels, member list, settings and metric must outlive
// it. The work goes from an ideal line to quantized endpoints, then optionally through
// least-squares rounds and single-step nudges, with evaluate scoring each attempt.
class SubsetFitter {
public:
    SubsetFitter(const Mode& mode, const Pixels& px, const int* members, int count, const Settings& s,
                 const Metric& metric)
        : m_(mode), px_(px), members_(members), count_(count), s_(s), metric_(metric),
          channels_(mode.alphaBits ? 4 : 3), indexCount_(1 << mode.indexBits),
          weights_(weightsForBits(mode.indexBits)) {}

    SubsetFit fit() {
        float mean[4], axis[4];
        principalAxis(px_, members_, count_, channels_, mean, axis);
        // Positions are measured from the mean, whose own position is 0, so starting both limits
        // at zero still gives the true extent of the set, give or take rounding.
        float tMin = 0, tMax = 0;
        for (int i = 0; i < count_; ++i) {
            float t = 0;
            for (int ch = 0; ch < channels_; ++ch) t += (px_.v[members_[i]][ch] - mean[ch]) * axis[ch];
            tMin = std::min(tMin, t);
            tMax = std::max(tMax, t);
        }
        float e0[4], e1[4];
        for (int ch = 0; ch < 4; ++ch) {
            e0[ch] = std::clamp(mean[ch] + tMin * axis[ch], 0.0f, 255.0f);
            e1[ch] = std::clamp(mean[ch] + tMax * axis[ch], 0.0f, 255.0f);
        }
        // Modes without alpha decode it as 255, so the ideal endpoints say the same.
        if (channels_ == 3) e0[3] = e1[3] = 255;
        SubsetFit best = quantizeAndEvaluate(e0, e1);
        // Each round derives new endpoints from the best indices so far and then picks indices
        // afresh. It stops at the first round that does not lower the error, since repeating from
        // the same indices would give the same result. An error of zero cannot be improved.
        for (int round = 0; round < s_.refineRounds && best.error > 0; ++round) {
            if (!leastSquares(best, e0, e1)) break;
            SubsetFit next = quantizeAndEvaluate(e0, e1);
            if (next.error < best.error) best = next;
            else break;
        }
        if (s_.endpointSearch && best.error > 0) nudge(best);
        return best;
    }

private:
    void decodeEndpoints(const int q[2][4], const int p[2], int d[2][4]) const {
        // Must reproduce the endpoint expansion in decode, including the 255 for missing alpha.
        // Otherwise the errors compared here would not be those of the decoded block.
        const int colorBits = m_.colorBits + (m_.pbits ? 1 : 0);
        const int alphaBits = m_.alphaBits + (m_.pbits ? 1 : 0);
        for (int e = 0; e < 2; ++e) {
            for (int ch = 0; ch < 3; ++ch)
                d[e][ch] = expand(m_.pbits ? (q[e][ch] << 1) | p[e] : q[e][ch], colorBits);
            d[e][3] = m_.alphaBits ? expand(m_.pbits ? (q[e][3] << 1) | p[e] : q[e][3], alphaBits) : 255;
        }
    }

    // Scores the endpoints already in f and overwrites its indices and error to match. Callers
    // that alter q or p must call this again before they use either.
    float evaluate(SubsetFit& f) const {
        int d[2][4];
        decodeEndpoints(f.q, f.p, d);
        int palette[16][4];
        for (int k = 0; k < indexCount_; ++k)
            for (int ch = 0; ch < 4; ++ch) palette[k][ch] = interpolate(d[0][ch], d[1][ch], weights_[k]);
        float dir[4], length2 = 0;
        for (int ch = 0; ch < 4; ++ch) {
            dir[ch] = float(d[1][ch] - d[0][ch]);
            length2 += dir[ch] * dir[ch];
        }
        float total = 0;
        for (int i = 0; i < count_; ++i) {
            const float* v = px_.v[members_[i]];
            int lo = 0, hi = indexCount_ - 1;
            if (!s_.exhaustiveIndices) {
                // The two entries either side of the texel's projection.
                int pos = 0;
                // When both endpoints decode to the same colour there is no line to project onto.
                // The position stays 0, and any index would give the same colour.
                if (length2 > 0) {
                    float t = 0;
                    for (int ch = 0; ch < 4; ++ch) t += (v[ch] - float(d[0][ch])) * dir[ch];
                    // Scales the projection to the 0..64 range of the weights. A texel 40% along
                    // the line gives 25.6, which rounds to 26. With 3-bit weights the nearest
                    // entry is index 3 at 27, and as 26 lies below it, index 2 at 18 is compared
                    // too.
                    pos = std::clamp(int(t / length2 * 64.0f + 0.5f), 0, 64);
                }
                const int guess = kIndexTables.nearest[m_.indexBits - 2][pos];
                lo = hi = guess;
                // The projection uses plain distance, while the choice between the two entries is
                // made by the metric, which may weigh channels differently. An exact hit on a
                // weight leaves one entry to test.
                if (pos > weights_[guess]) hi = std::min(indexCount_ - 1, guess + 1);
                else if (pos < weights_[guess]) lo = std::max(0, guess - 1);
            }
            float bestError = 1e30f;
            int bestIndex = lo;
            for (int k = lo; k <= hi; ++k) {
                const float e = metric_(v[0] - float(palette[k][0]), v[1] - float(palette[k][1]),
                                        v[2] - float(palette[k][2]), v[3] - float(palette[k][3]));
                if (e < bestError) bestError = e, bestIndex = k;
            }
            f.indices[i] = bestIndex;
            total += bestError;
        }
        f.error = total;
        return total;
    }

    SubsetFit quantizeAndEvaluate(const float e0[4], const float e1[4]) const {
        SubsetFit best{};
        best.error = 1e30f;
        // Separate p-bits for the two endpoints give four combinations, a shared one gives two,
        // and a mode without them needs a single pass.
        int combos = m_.pbits == 1 ? 4 : m_.pbits == 2 ? 2 : 1;
        int only = -1;
        if (m_.pbits && !s_.exhaustivePBits) {
            // At lower effort the p-bits are settled beforehand from endpoint distance alone, so
            // the costlier evaluate runs once and not up to four times.
            only = nearestPBits(e0, e1);
            combos = 1;
        }
        for (int c = 0; c < combos; ++c) {
            const int combo = only >= 0 ? only : c;
            SubsetFit f{};
            // Bit 0 belongs to the first endpoint and bit 1 to the second, so combination 2 means
            // p-bits 0 and 1. nearestPBits returns its answer in the same layout.
            if (m_.pbits == 1) f.p[0] = combo & 1, f.p[1] = combo >> 1;
            else if (m_.pbits == 2) f.p[0] = f.p[1] = combo;
            for (int ch = 0; ch < 4; ++ch) {
                const bool alpha = ch == 3;
                if (alpha && !m_.alphaBits) continue;
                const int bits = alpha ? m_.alphaBits : m_.colorBits;
                f.q[0][ch] = quantize(e0[ch], bits, m_.pbits ? f.p[0] : -1);
                f.q[1][ch] = quantize(e1[ch], bits, m_.pbits ? f.p[1] : -1);
            }
            if (evaluate(f) < best.error) best = f;
        }
        return best;
    }

    // The p-bits whose quantized endpoints land nearest the ideal ones.
    int nearestPBits(const float e0[4], const float e1[4]) const {
        // Squared distance between an ideal endpoint and its quantized form, without the metric's
        // weights, over the channels the mode stores.
        auto endpointError = [&](const float* e, int p) {
            float total = 0;
            for (int ch = 0; ch < channels_; ++ch) {
                const int bits = ch == 3 ? m_.alphaBits : m_.colorBits;
                const int q = quantize(e[ch], bits, p);
                const float d = float(expand((q << 1) | p, bits + 1)) - e[ch];
                total += d * d;
            }
            return total;
        };
        // Separate p-bits can be chosen independently, endpoint by endpoint. Equal errors choose
        // 0.
        if (m_.pbits == 1) {
            const int p0 = endpointError(e0, 1) < endpointError(e0, 0) ? 1 : 0;
            const int p1 = endpointError(e1, 1) < endpointError(e1, 0) ? 1 : 0;
            return p0 | (p1 << 1);
        }
        // A shared p-bit has to suit both endpoints, so their errors are added before the two
        // values are compared.
        return endpointError(e0, 1) + endpointError(e1, 1) < endpointError(e0, 0) + endpointError(e1, 0) ? 1 : 0;
    }

    // Endpoints that best fit the current indices, in the least-squares sense.
    bool leastSquares(const SubsetFit& f, float e0[4], float e1[4]) const {
        // Treats each texel as s * e0 + t * e1 with its index fixed and gathers the 2x2 normal
        // equations. The matrix is the same for the four channels; the right-hand sides b0 and b1
        // differ per channel.
        float a00 = 0, a01 = 0, a11 = 0, b0[4] = {}, b1[4] = {};
        for (int i = 0; i < count_; ++i) {
            const float t = float(weights_[f.indices[i]]) / 64.0f, s = 1 - t;
            a00 += s * s;
            a01 += s * t;
            a11 += t * t;
            for (int ch = 0; ch < 4; ++ch) {
                b0[ch] += s * px_.v[members_[i]][ch];
                b1[ch] += t * px_.v[members_[i]][ch];
            }
        }
        const float det = a00 * a11 - a01 * a01;
        // If the texels all share one index, the equations cannot tell the endpoints apart: with
        // index 0 throughout, a00 is the count while a01 and a11 are 0, so the determinant is 0.
        // The endpoints are left as they were and the caller stops refining.
        if (std::fabs(det) < 1e-6f) return false;
        for (int ch = 0; ch < 4; ++ch) {
            // Cramer's rule for the 2x2 system. The solution may lie outside the colour range, so
            // it is clamped before it is quantized.
            e0[ch] = std::clamp((b0[ch] * a11 - b1[ch] * a01) / det, 0.0f, 255.0f);
            e1[ch] = std::clamp((b1[ch] * a00 - b0[ch] * a01) / det, 0.0f, 255.0f);
        }
        if (channels_ == 3) e0[3] = e1[3] = 255;
        return true;
    }

    // Greedy one-step moves of each quantized endpoint channel.
    void nudge(SubsetFit& best) const {
        // Each accepted move becomes the base for the next one, so the result depends on the order
        // of endpoints and channels. P-bits stay fixed, while the indices are chosen again by
        // evaluate on each trial.
        for (int e = 0; e < 2; ++e)
            for (int ch = 0; ch < channels_; ++ch) {
                const int maxQ = (1 << (ch == 3 ? m_.alphaBits : m_.colorBits)) - 1;
                for (int step : {-1, 1}) {
                    SubsetFit f = best;
                    f.q[e][ch] += step;
                    if (f.q[e][ch] < 0 || f.q[e][ch] > maxQ) continue;
                    if (evaluate(f) < best.error) best = f;
                }
            }
    }

    const Mode& m_;
    const Pixels& px_;
    const int* members_;
    int count_;
    const Settings& s_;
    const Metric& metric_;
    int channels_, indexCount_;
    const int* weights_;
};

// Measures the error through the real decoder, so rounding, anchor handling and rotation are all
// included. That makes scores comparable between modes, which the internal fit errors are not.
float blockError(const Pixels& px, const uint8_t packed[16], const Metric& metric) {
    uint8_t texels[16][4];
    decode(packed, texels);
    float total = 0;
    for (int i = 0; i < 16; ++i)
        total += metric(px.v[i][0] - texels[i][0], px.v[i][1] - texels[i][1], px.v[i][2] - texels[i][2],
                        px.v[i][3] - texels[i][3]);
    return total;
}

struct Candidate {
    uint8_t bytes[16];
    // Starts huge so that the first block offered is taken.
    float error = 1e30f;
};

// The single gate through which candidates compete. The anchors must be fixed before packing,
// because pack drops their top bit. The caller's block is altered in the process. A tie keeps the
// earlier candidate, so the order in which modes are tried matters.
void offer(Block& block, const Pixels& px, const Metric& metric, Candidate& best) {
    fixAnchors(block);
    Candidate c;
    pack(block, c.bytes);
    c.error = blockError(px, c.bytes, metric);
    if (c.error < best.error) best = c;
}

void encodeSharedIndexMode(int modeIndex, int partition, const Pixels& px, const Settings& s,
                           const Metric& metric, Candidate& best) {
    const Mode& m = kModes[modeIndex];
    Block block;
    block.mode = modeIndex;
    block.partition = partition;
    for (int subset = 0; subset < m.subsets; ++subset) {
        // Lists the texels of this subset. The fitter works by position in this list, and its
        // indices are put back at their block positions further down.
        int members[16], count = 0;
        for (int i = 0; i < 16; ++i)
            if (subsetOf(m.subsets, partition, i) == subset) members[count++] = i;
        SubsetFitter fitter(m, px, members, count, s, metric);
        const SubsetFit f = fitter.fit();
        for (int e = 0; e < 2; ++e) {
            // Endpoints are stored in pairs by subset, as pack expects: subset 1 fills entries 2
            // and 3.
            for (int ch = 0; ch < 4; ++ch) block.endpoints[2 * subset + e][ch] = f.q[e][ch];
            block.pbits[2 * subset + e] = f.p[e];
        }
        for (int i = 0; i < count; ++i) block.indices[members[i]] = f.indices[i];
    }
    offer(block, px, metric, best);
}

// Variance left off the principal axis of a set given by its sums: the
// error of the best line through it, a cheap stand-in for a full fit.
float residualFromSums(int n, const float sum[4], const float squares[4][4], int channels) {
    // A single texel, or none, lies on a line exactly. Returning early also avoids dividing by
    // zero for an empty subset.
    if (n <= 1) return 0;
    float cov[4][4];
    float trace = 0;
    // Gets the covariance from running sums without revisiting the texels. For the values 10 and
    // 20 the sum is 30 and the sum of squares 500, so 500 - 900 / 2 = 50, the same as 25 + 25
    // around the mean of 15.
    for (int a = 0; a < channels; ++a)
        for (int b = 0; b < channels; ++b) cov[a][b] = squares[a][b] - sum[a] * sum[b] / float(n);
    int start = 0;
    for (int a = 0; a < channels; ++a) {
        trace += cov[a][a];
        if (cov[a][a] > cov[start][start]) start = a;
    }
    float v[4];
    for (int a = 0; a < channels; ++a) v[a] = cov[start][a];
    // Two steps are enough for a ranking; principalAxis takes up to four where the axis is used
    // for actual endpoints.
    for (int iteration = 0; iteration < 2; ++iteration) {
        float next[4] = {}, length = 0;
        for (int a = 0; a < channels; ++a) {
            for (int b = 0; b < channels; ++b) next[a] += cov[a][b] * v[b];
            length = std::max(length, std::fabs(next[a]));
        }
        if (length < 1e-9f) return trace;
        for (int a = 0; a < channels; ++a) v[a] = next[a] / length;
    }
    float vv = 0, vcv = 0;
    for (int a = 0; a < channels; ++a) {
        vv += v[a] * v[a];
        for (int b = 0; b < channels; ++b) vcv += v[a] * cov[a][b] * v[b];
    }
    // The quotient is the variance along the found axis, and the trace is the total variance, so
    // the difference is what a line misses. Rounding could push it slightly below zero, hence the
    // floor.
    return vv > 0 ? std::max(0.0f, trace - vcv / vv) : trace;
}

// Line-fit scores of every partition of a subset count, made once per block.
struct PartitionScores {
    // Lower is better. Entries are filled up to limit, and the rest must not be read.
    float score[64];
    int limit = 0;
    bool ready = false;

    void compute(int subsets, int channels, int count, const Pixels& px) {
        limit = count;
        // Per-texel moments once; two-subset sums come from the totals.
        float moments[16][14];
        // Holds up to 4 sums and 10 products, 14 terms for four channels; three channels use 3 + 6
        // = 9.
        float total[14] = {};
        for (int i = 0; i < 16; ++i) {
            int k = 0;
            // The term order, channel sums first and then the upper triangle of products, must
            // match the order in which they are unpacked before scoring.
            for (int a = 0; a < channels; ++a) moments[i][k++] = px.v[i][a];
            for (int a = 0; a < channels; ++a)
                for (int b = a; b < channels; ++b) moments[i][k++] = px.v[i][a] * px.v[i][b];
            for (int j = 0; j < k; ++j) total[j] += moments[i][j];
        }
        const int terms = channels + channels * (channels + 1) / 2;
        for (int p = 0; p < count; ++p) {
            int n[3] = {};
            float sums[3][14] = {};
            if (subsets == 2) {
                // A set bit marks a texel of subset 1. The loop visits just those bits, clearing
                // the lowest one each time, and subset 0 follows by subtracting from the totals.
                uint32_t mask = kPartitions2[p];
                while (mask) {
                    const int i = __builtin_ctz(mask);
                    mask &= mask - 1;
                    ++n[1];
                    for (int j = 0; j < terms; ++j) sums[1][j] += moments[i][j];
                }
                n[0] = 16 - n[1];
                for (int j = 0; j < terms; ++j) sums[0][j] = total[j] - sums[1][j];
            } else {
                // Three-subset partitions are stored as a subset number per texel, so each texel
                // is added straight to its own subset.
                for (int i = 0; i < 16; ++i) {
                    const int s = kPartitions3[p][i];
                    ++n[s];
                    for (int j = 0; j < terms; ++j) sums[s][j] += moments[i][j];
                }
            }
            float score = 0;
            for (int s = 0; s < subsets; ++s) {
                float sum[4], squares[4][4];
                int k = 0;
                for (int a = 0; a < channels; ++a) sum[a] = sums[s][k++];
                for (int a = 0; a < channels; ++a)
                    for (int b = a; b < channels; ++b) squares[a][b] = squares[b][a] = sums[s][k++];
                score += residualFromSums(n[s], sum, squares, channels);
            }
            // The member needs `this` because the local running score hides it.
            this->score[p] = score;
        }
        ready = true;
    }

    // Writes the lowest-scoring partitions to out, best first, and returns how many. It rescans
    // the table for each pick, which is cheap for the few trials used. limitHere must not exceed
    // the number of scored partitions, and out needs room for the returned count.
    int best(int limitHere, int trials, int* out) const {
        const int n = std::min(trials, limitHere);
        for (int k = 0; k < n; ++k) {
            int pick = -1;
            for (int p = 0; p < limitHere; ++p) {
                bool taken = false;
                for (int j = 0; j < k; ++j) taken |= out[j] == p;
                if (!taken && (pick < 0 || score[p] < score[pick])) pick = p;
            }
            out[k] = pick;
        }
        return n;
    }
};

// Per-block state shared by the mode trials. The score tables are filled on first request, so
// modes with the same subset count and alpha use, such as 1 and 3, share one table, and a block
// that settles early computes none.
struct BlockContext {
    const Pixels& px;
    const Settings& s;
    const Metric& metric;
    PartitionScores scores[2][2]; // [subsets - 2][alpha]

    PartitionScores& scoresFor(int subsets, bool alpha) {
        PartitionScores& table = scores[subsets - 2][alpha ? 1 : 0];
        // Scores as many partitions as the settings allow, not just those the asking mode can
        // address, because a later mode with a wider partition field may use the same table.
        if (!table.ready) table.compute(subsets, alpha ? 4 : 3, std::min(64, s.maxPartitions), px);
        return table;
    }
    // Lowest colour-only line error for a subset count, used to judge whether three subsets are
    // worth trying at all.
    float bestScore(int subsets, int limit) {
        const PartitionScores& table = scoresFor(subsets, false);
        if (table.limit == 0) return 0;
        float best = 1e30f;
        for (int p = 0; p < std::min(limit, table.limit); ++p) best = std::min(best, table.score[p]);
        return best;
    }
};

void encodeMultiSubsetMode(int modeIndex, int trials, BlockContext& ctx, Candidate& best) {
    const Mode& m = kModes[modeIndex];
    // A partition must fit the mode's partition field as well as the search limit. Mode 0 has 4
    // bits for it, so it uses the first 16 entries of a table that may hold 64.
    const int limit = std::min(1 << m.partitionBits, ctx.s.maxPartitions);
    PartitionScores& scores = ctx.scoresFor(m.subsets, m.alphaBits != 0);
    int partitions[64];
    const int n = scores.best(limit, trials, partitions);
    for (int k = 0; k < n; ++k) encodeSharedIndexMode(modeIndex, partitions[k], ctx.px, ctx.s, ctx.metric, best);
}

// Fits a scalar channel with its own indices (the alpha, or rotated, channel
// of modes 4 and 5); values are 0..255, `bits` stored bits per endpoint.
void fitScalar(const float* values, int bits, int indexBits, bool exhaustive, int q[2], int indices[16]) {
    // The limits start reversed so that the first value sets both.
    float lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) lo = std::min(lo, values[i]), hi = std::max(hi, values[i]);
    const int maxQ = (1 << bits) - 1;
    const int* w = weightsForBits(indexBits);
    const int n = 1 << indexBits;
    auto evaluate = [&](int q0, int q1, int* idx) {
        const int d0 = expand(q0, bits), d1 = expand(q1, bits);
        float total = 0;
        for (int i = 0; i < 16; ++i) {
            float bestError = 1e30f;
            for (int k = 0; k < n; ++k) {
                const float d = values[i] - float(interpolate(d0, d1, w[k]));
                if (d * d < bestError) bestError = d * d, idx[i] = k;
            }
            total += bestError;
        }
        return total;
    };
    // The low end always goes first here. If the anchor index then has its top bit set, fixAnchors
    // swaps the ends later.
    int q0 = quantize(lo, bits, -1), q1 = quantize(hi, bits, -1);
    float bestError = evaluate(q0, q1, indices);
    // Takes a pair only if it is in range and strictly better, and then updates endpoints, error
    // and indices together so that they keep describing the same fit.
    auto tryPair = [&](int a, int b) {
        if (a < 0 || b < 0 || a > maxQ || b > maxQ) return false;
        int idx[16];
        const float e = evaluate(a, b, idx);
        if (e >= bestError) return false;
        bestError = e;
        q0 = a, q1 = b;
        std::memcpy(indices, idx, sizeof idx);
        return true;
    };
    if (exhaustive) {
        // The centre is copied because tryPair moves q0 and q1. Without the copies the 3x3 grid
        // would drift while it is being walked.
        const int c0 = q0, c1 = q1;
        for (int a = c0 - 1; a <= c0 + 1; ++a)
            for (int b = c1 - 1; b <= c1 + 1; ++b) tryPair(a, b);
    } else {
        const int c0 = q0, c1 = q1;
        // The first two trials narrow and widen the range around the starting pair. The last two
        // pull in one end at a time from whichever pair is best by then.
        tryPair(c0 + 1, c1 - 1);
        tryPair(c0 - 1, c1 + 1);
        tryPair(q0 + 1, q1);
        tryPair(q0, q1 - 1);
    }
    q[0] = q0;
    q[1] = q1;
}

// Modes 4 and 5: colour and one scalar channel, each with its own indices.
void encodeSeparateAlphaMode(int modeIndex, int rotation, int indexSelection, const Pixels& original,
                             const Settings& s, const Metric& metric, Candidate& best) {
    const Mode& m = kModes[modeIndex];
    Pixels px = original;
    // Moves the chosen colour channel into the alpha slot, on a copy. The decoder makes the same
    // swap again, which restores the original order.
    if (rotation)
        for (auto& v : px.v) std::swap(v[3], v[rotation - 1]);
    // The index selection decides which set drives colour. In mode 4, whose sets are 2 and 3 bits
    // wide, selection 0 gives colour 2 bits and alpha 3, and selection 1 reverses that.
    const int colorIndexBits = indexSelection ? m.index2Bits : m.indexBits;
    const int alphaIndexBits = indexSelection ? m.indexBits : m.index2Bits;

    // Colour: three channels along their principal axis.
    Mode colorMode = m;
    // With alpha and p-bits removed, and the index width replaced, the copied mode makes
    // SubsetFitter handle the colour part as a plain three-channel subset.
    colorMode.alphaBits = 0;
    colorMode.pbits = 0;
    colorMode.indexBits = colorIndexBits;
    int members[16];
    for (int i = 0; i < 16; ++i) members[i] = i;
    Settings colorSettings = s;
    Metric plain{{1, 1, 1, 0}, false};
    Pixels colorPx = px;
    for (auto& v : colorPx.v) v[3] = 255; // the colour fit sees no alpha error
    SubsetFitter fitter(colorMode, colorPx, members, 16, colorSettings, s.perceptual ? metric : plain);
    const SubsetFit color = fitter.fit();

    float alpha[16];
    for (int i = 0; i < 16; ++i) alpha[i] = px.v[i][3];
    int qa[2], alphaIndices[16];
    fitScalar(alpha, m.alphaBits, alphaIndexBits, s.exhaustiveIndices, qa, alphaIndices);

    Block block;
    block.mode = modeIndex;
    block.rotation = rotation;
    block.indexSelection = indexSelection;
    for (int e = 0; e < 2; ++e) {
        for (int ch = 0; ch < 3; ++ch) block.endpoints[e][ch] = color.q[e][ch];
        block.endpoints[e][3] = qa[e];
    }
    for (int i = 0; i < 16; ++i) {
        // The primary array must hold the indices that are indexBits wide, so the alpha indices go
        // there when the selection is 1. pack relies on this for its field widths.
        block.indices[i] = indexSelection ? alphaIndices[i] : color.indices[i];
        block.indices2[i] = indexSelection ? color.indices[i] : alphaIndices[i];
    }
    // Compared with the unrotated pixels, since decode has already undone the rotation by the time
    // the error is measured.
    offer(block, original, metric, best);
}

// Encodes one block by offering candidates from several modes and keeping the best. Mode 6 goes
// first, so there is a valid result before any other choice is made; the alpha content and the
// settings then decide which further modes are tried.
void encodeBlock(const uint8_t texels[16][4], const Settings& s, uint8_t out[16]) {
    Pixels px;
    bool opaque = true, uniform = true;
    for (int i = 0; i < 16; ++i) {
        for (int ch = 0; ch < 4; ++ch) {
            px.v[i][ch] = texels[i][ch];
            uniform &= texels[i][ch] == texels[0][ch];
        }
        opaque &= texels[i][3] == 255;
    }
    const Metric metric{{s.weights[0], s.weights[1], s.weights[2], s.weights[3]}, s.perceptual};
    Candidate best;
    encodeSharedIndexMode(6, 0, px, s, metric, best);
    // A single-colour block gains little from partitions or a second index set, so the mode 6
    // result is taken even if it is not exact. A zero error cannot be beaten in any case.
    if (uniform || best.error == 0) {
        std::memcpy(out, best.bytes, 16);
        return;
    }
    BlockContext ctx{px, s, metric, {}};
    // Modes 0 to 3 store no alpha and decode it as 255, so they are offered to fully opaque blocks
    // alone.
    if (opaque) {
        encodeMultiSubsetMode(1, s.trials2, ctx, best);
        if (s.allModes) {
            // Mode 3 gets half the trials of mode 1 but at least one: 2 becomes 1 and 4 becomes 2.
            encodeMultiSubsetMode(3, std::max(1, s.trials2 / 2), ctx, best);
            // Three subsets only pay off where they fit lines clearly better.
            const float twoSubsets = ctx.bestScore(2, 64);
            // With a two-subset score of 100, the three-subset score must be below 60 for modes 0
            // and 2 to be tried. The highest quality skips this test and tries them regardless.
            if (s.allRotations || (twoSubsets > 64.0f && ctx.bestScore(3, 64) < 0.6f * twoSubsets)) {
                encodeMultiSubsetMode(0, s.trials3, ctx, best);
                encodeMultiSubsetMode(2, s.trials3, ctx, best);
            }
            // A channel that does not follow the others gets its own indices.
            for (int rotation = 1; rotation < 4; ++rotation) {
                encodeSeparateAlphaMode(5, rotation, 0, px, s, metric, best);
                if (s.allRotations)
                    for (int selection = 0; selection < 2; ++selection)
                        encodeSeparateAlphaMode(4, rotation, selection, px, s, metric, best);
            }
        }
    } else {
        // Here alpha varies or is below 255. Mode 5 gives it its own indices, while mode 7 splits
        // the block into two subsets that carry alpha along with colour.
        encodeSeparateAlphaMode(5, 0, 0, px, s, metric, best);
        encodeMultiSubsetMode(7, s.trials2, ctx, best);
        if (s.allModes)
            for (int selection = 0; selection < 2; ++selection) encodeSeparateAlphaMode(4, 0, selection, px, s, metric, best);
        if (s.allRotations)
            for (int rotation = 1; rotation < 4; ++rotation) {
                encodeSeparateAlphaMode(5, rotation, 0, px, s, metric, best);
                for (int selection = 0; selection < 2; ++selection)
                    encodeSeparateAlphaMode(4, rotation, selection, px, s, metric, best);
            }
    }
    std::memcpy(out, best.bytes, 16);
}

} // namespace

} // namespace quarn::tc::bc7

// Encodes a range of block rows, so an image can be divided between several calls. Quality 0 or
// less is the quickest, 1 the middle and 2 or more the most thorough; any nonzero perceptual value
// selects the luma and chroma metric.
extern "C" void tc_bc7_encode(const uint8_t* rgba, int32_t width, int32_t height, int32_t firstBlockRow,
                              int32_t blockRowCount, int32_t quality, int32_t perceptual, uint8_t* blocks) {
    // The settings depend on the arguments alone, so they are built once and shared by the blocks
    // of this call.
    const auto settings = quarn::tc::bc7::settingsFor(quality, perceptual != 0);
    quarn::tc::forEachBlock(width, height, firstBlockRow, blockRowCount,
                            [&](int64_t c, int64_t r, const size_t* texels) {
                                uint8_t block[16][4];
                                // The texel offsets count pixels, hence the factor of 4 to reach
                                // RGBA bytes.
                                for (int i = 0; i < 16; ++i) std::memcpy(block[i], rgba + texels[i] * 4, 4);
                                quarn::tc::bc7::encodeBlock(block, settings,
                                                            blocks + quarn::tc::blockOffset(width, c, r));
                            });
}
