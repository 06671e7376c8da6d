/*
 * Checks that the path sampling kernels give the same results, bit for bit, at every lane width
 * the processor offers. Each kernel is given rows of equal stride through a run structure, once by
 * its four-lane form and again by wider forms or the one that picks a width itself. Inputs come
 * from seeded generators, so a failure repeats, and they are chosen to reach the fallbacks and odd
 * float values. The frame kernels handle only whole groups of samples, so frames are compared just
 * where both widths have a group.
 */
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Paths/PathFrameLanes.h"
#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/LaneTargets.h"
#include "EngineCore/SplitMix64.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace quarn;

namespace path_frame_lanes_test {

using Form = std::function<void(const pathlanes::FrameRun&)>;

struct Frames {
    std::vector<float> rows;
    std::vector<int32_t> masks;
};

/// A run over `positions` (x, y and z rows of `stride`) by `form`, over
/// rows filled with a pattern so that what a form leaves unwritten shows.
Frames framesBy(const Form& form, const std::vector<float>& positions, std::size_t count, std::size_t stride) {
    Frames f;
    // The pattern is a NaN, so these rows have to be compared by bits or memory; with == an
    // untouched cell would not even equal itself.
    f.rows.assign(pathlanes::rowCount * stride, std::bit_cast<float>(0x7fa5a5a5u));
    // Two mask rows, one after the other. The fill is not zero, so a form has to write its zeros
    // itself.
    f.masks.assign(2 * stride, 0x5a5a5a5a);
    pathlanes::FrameRun run{count,
                            positions.data(),
                            positions.data() + stride,
                            positions.data() + 2 * stride,
                            PathBuild::miterThreshold,
                            f.rows.data(),
                            stride,
                            f.masks.data(),
                            f.masks.data() + stride};
    form(run);
    return f;
}

/// Samples the groups of `width` lanes cover: from 1 while a group's next sample exists.
std::size_t covered(std::size_t count, std::size_t width) { return 1 + width * ((count - 2) / width); }

// Comparing bits tells 0 from -0 and lets equal NaNs match, neither of which == does.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

} // namespace path_frame_lanes_test

using namespace path_frame_lanes_test;

TEST(PathSampling, EveryLaneWidthGivesTheSameFrames) {
    const bool eight = eightLanesAvailable(), sixteen = sixteenLanesAvailable();
    // Without eight lanes there is no wider form to compare with the four-lane one.
    if (!eight) GTEST_SKIP() << "no eight-lane form on this processor";
    SplitMix64 random(11);
    // Steps that leave every fallback to some lane: repeats, vertical runs,
    // sharp corners (mitred), steps too short to bank or turn, and chords
    // whose squares overflow.
    auto step = [&](float& x, float& y, float& z) {
        const float u = random.unit();
        if (u < 0.1f) return;
        if (u < 0.2f) y += random.unit() * 4;
        else if (u < 0.3f) x += 1e-6f * random.unit(), z -= 1e-6f;
        else if (u < 0.35f) x += 3e19f * (random.unit() - 0.5f);
        else if (u < 0.5f) (random.unit() < 0.5f ? x : z) += random.unit() < 0.5f ? 5.0f : -5.0f;
        else x += random.unit() - 0.3f, y += 0.1f * (random.unit() - 0.5f), z += random.unit() - 0.6f;
    };
    // From 2 samples, which fill no group at all, to 69, which fill several groups of sixteen and
    // leave a remainder.
    for (std::size_t count = 2; count < 70; ++count)
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(::testing::Message() << count << " samples, round " << round);
            // The extra width leaves room past the last sample for a full group of lanes.
            const std::size_t stride = count + pathlanes::maxWidth;
            std::vector<float> positions(3 * stride, 0.0f);
            float x = 0, y = 0, z = 0;
            // The first sample is the origin, and the step is taken after storing, so a repeat
            // gives two equal neighbours.
            for (std::size_t m = 0; m < count; ++m) {
                positions[m] = x, positions[stride + m] = y, positions[2 * stride + m] = z;
                step(x, y, z);
            }
            const Frames narrow = framesBy(pathlanes::frames4, positions, count, stride);
            const Frames wider = framesBy(pathlanes::frames8, positions, count, stride);
            const Frames widest = sixteen ? framesBy(pathlanes::frames16, positions, count, stride) : wider;
            const Frames dispatched = framesBy(pathlanes::frames, positions, count, stride);
            const Frames& chosen = sixteen ? widest : wider;
            // Whole rows are compared, unwritten cells and padding included, so the dispatched
            // form must also leave the same cells alone.
            EXPECT_EQ(std::memcmp(dispatched.rows.data(), chosen.rows.data(), chosen.rows.size() * sizeof(float)), 0);
            EXPECT_EQ(dispatched.masks, chosen.masks);
            for (const auto& [other, width] : {std::pair{&wider, 8u}, std::pair{&widest, 16u}}) {
                // With 15 samples, four lanes cover up to 1 + 4 * 3 = 13 and eight lanes up to 1 +
                // 8 * 1 = 9, so samples 1 to 8 are compared.
                const std::size_t both = std::min(covered(count, 4), covered(count, width));
                for (std::size_t r = 0; r < pathlanes::rowCount; ++r) {
                    // The rows up to chordFlat hold one value for each pair of neighbours. They
                    // are complete at every width, so all count - 1 values are compared from 0 on.
                    const bool chord = r <= pathlanes::chordFlat;
                    for (std::size_t m = chord ? 0 : 1; m < (chord ? count - 1 : both); ++m)
                        ASSERT_EQ(bits(narrow.rows[r * stride + m]), bits(other->rows[r * stride + m]))
                            << "row " << r << " sample " << m << " of " << width << " lanes";
                }
                // The masks are checked over all samples, and `k` picks the first or the second
                // mask row.
                for (std::size_t m = 0; m < count; ++m)
                    for (std::size_t k : {std::size_t(0), stride}) {
                        // Outside the groups, nothing is final and nothing banks.
                        const bool in = m >= 1 && m < covered(count, width);
                        if (!in) {
                            EXPECT_EQ(other->masks[k + m], 0) << "sample " << m;
                        } else if (m < both) {
                            EXPECT_EQ(narrow.masks[k + m], other->masks[k + m]) << "sample " << m;
                        }
                    }
            }
        }
}

TEST(PathSampling, EveryLaneWidthGivesTheSameParametersAndRolls) {
    SplitMix64 random(3);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Both zeros, a denormal, values whose sums overflow, infinities and NaN are mixed with plain
    // numbers.
    const float special[] = {0, -0.0f, 1e-40f, 3e38f, -3e38f, inf, -inf, nan, 1, -1, 0.5f, 200};
    auto pick = [&] {
        const float u = random.unit();
        // There are twelve entries; the factor 11.99 keeps the index at 11 or below even for a
        // draw of 1.
        if (u < 0.3f) return special[std::size_t(random.unit() * 11.99f)];
        return (random.unit() - 0.5f) * (u < 0.6f ? 4.0f : 400.0f);
    };
    // The counts lie on and around multiples of four and sixteen, so that full groups, remainders
    // and runs shorter than a group all occur.
    for (std::size_t count : {1u, 3u, 4u, 5u, 15u, 16u, 17u, 31u, 33u, 100u})
        for (float autoBank : {0.0f, 10.0f, nan}) {
            SCOPED_TRACE(::testing::Message() << count << " values, auto-bank " << autoBank);
            const std::size_t stride = count + pathlanes::maxWidth;
            std::vector<float> spread(6 * stride);
            for (float& v : spread) v = pick();
            // Ordered table lengths mostly, equal ones and reversed ones too.
            for (std::size_t m = 0; m < count; m += 3) spread[2 * stride + m] = spread[stride + m];
            const float total = pick() * 100;
            auto spacingBy = [&](auto form) {
                std::vector<float> out(stride);
                // The second argument is the number of gaps, which is 0 for a single value.
                form(total, float(count - 1), count, out.data());
                // Cut back to `count`, so what a form writes into the padding is not compared.
                out.resize(count);
                return out;
            };
            auto parametersBy = [&](auto form) {
                // Each form works on its own copy, because the run writes its results into the
                // sixth row of the same buffer.
                std::vector<float> rows = spread;
                pathlanes::SpacingRun run{count,           rows.data(),          rows.data() + stride,
                                          rows.data() + 2 * stride, rows.data() + 3 * stride,
                                          rows.data() + 4 * stride, rows.data() + 5 * stride};
                form(run);
                return std::vector<float>(rows.data() + 5 * stride, rows.data() + 5 * stride + count);
            };
            auto rollsBy = [&](auto form) {
                std::vector<float> rows = spread;
                std::vector<int32_t> banked(stride);
                // A lane mask: 0 is off and -1, with all bits set, is on. Every third sample is
                // off.
                for (std::size_t m = 0; m < stride; ++m) banked[m] = m % 3 == 0 ? 0 : -1;
                pathlanes::RollRun run;
                run.count = count, run.turn = rows.data(), run.span = rows.data() + stride, run.banked = banked.data();
                run.autoBank = autoBank, run.pi = pi, run.roll = rows.data() + 2 * stride;
                run.angle = rows.data() + 3 * stride;
                form(run);
                std::vector<float> made;
                for (std::size_t m = 0; m < count; ++m) {
                    made.push_back(run.roll[m]);
                    // The angle is compared only where there is a roll; elsewhere the widths are
                    // not held to the same value.
                    if (run.roll[m] != 0) made.push_back(run.angle[m]);
                }
                return made;
            };
            // A NaN's sign and payload follow the operands' order, which a
            // width may swap in a sum or product; sampling never gives these
            // rows a NaN (their inputs are finite, and a NaN roll banks nothing).
            auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
                // An ASSERT inside this lambda leaves only the lambda, so the comparisons of the
                // other kernels still run.
                ASSERT_EQ(a.size(), b.size());
                for (std::size_t m = 0; m < a.size(); ++m) {
                    if (std::isnan(a[m]) && std::isnan(b[m])) continue;
                    ASSERT_EQ(bits(a[m]), bits(b[m])) << "at " << m;
                }
            };
            same(spacingBy(pathlanes::spacing4), spacingBy(pathlanes::spacing));
            same(parametersBy(pathlanes::parameters4), parametersBy(pathlanes::parameters));
            same(rollsBy(pathlanes::rolls4), rollsBy(pathlanes::rolls));
            // Parameters mostly along a few segments, so that groups lie in
            // one segment or across two, and some past either end or NaN.
            std::vector<float> along(stride), points(2 * 5);
            // The ramp runs from 0 to just under 4.5, so with four segments its end lies past the
            // last one. Columns 3, 10, 17 and so on are fully random, and every eleventh is
            // shifted by a random amount.
            for (std::size_t m = 0; m < count; ++m)
                along[m] = m % 7 == 3 ? pick() : float(m) * 4.5f / float(count) + (m % 11 == 0 ? pick() : 0.0f);
            for (float& v : points) v = pick();
            auto valuesBy = [&](auto form) {
                std::vector<float> rows(2 * stride);
                pathlanes::PointRun run;
                // `autoBank` serves only as a switch here: 0 gives four segments between the five
                // points and a bank of 2.5, while 10 and NaN give five segments, as in a closed
                // path, and no bank.
                run.count = count, run.parameter = along.data(), run.segments = autoBank == 0 ? 4 : 5;
                run.pointBank = points.data(), run.pointWidth = points.data() + 5, run.pointCount = 5;
                run.bank = autoBank == 0 ? 2.5f : 0, run.roll = rows.data(), run.width = rows.data() + stride;
                form(run);
                // The tail goes first; erasing the middle before it would move the offsets. The
                // first `count` values of each row remain.
                rows.erase(rows.begin() + std::ptrdiff_t(stride + count), rows.end());
                rows.erase(rows.begin() + std::ptrdiff_t(count), rows.begin() + std::ptrdiff_t(stride));
                return rows;
            };
            same(valuesBy(pathlanes::pointValues4), valuesBy(pathlanes::pointValues));
            // Twelve coefficients for each of up to five segments, all finite and within 25 of
            // zero.
            std::vector<float> coefficients(12 * 5);
            for (float& v : coefficients) v = (random.unit() - 0.5f) * 50;
            auto curveBy = [&](auto form) {
                std::vector<float> rows(3 * stride);
                pathlanes::CurveRun run;
                run.count = count, run.parameter = along.data(), run.coefficients = coefficients.data();
                run.segments = autoBank == 0 ? 4 : 5;
                run.x = rows.data(), run.y = rows.data() + stride, run.z = rows.data() + 2 * stride;
                form(run);
                std::vector<float> made;
                // Only the first `count` points are collected, so the padding of the three rows
                // stays out of the comparison.
                for (std::size_t m = 0; m < count; ++m) made.insert(made.end(), {run.x[m], run.y[m], run.z[m]});
                return made;
            };
            same(curveBy(pathlanes::curvePoints4), curveBy(pathlanes::curvePoints));
        }
}
