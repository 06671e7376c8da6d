/*
 * Follows baked light probe data from bytes to shaded colour. Bytes are read into a
 * LightProbeFile, which turns into a volume or reflection bake only if its kind and word count
 * fit, and the bakes then answer texel, coefficient and irradiance look-ups. Malformed, truncated,
 * overflowing or non-finite input has to end in an empty optional, zeros or a length_error.
 * Irradiance is checked twice: against small volumes whose answer can be worked out by hand, and
 * bit for bit against a plain scalar version over many generated bakes, boxes and frames.
 */
#include "EngineRendering/Probes/LightProbeBake.h"
#include "EngineRendering/Probes/LightProbeFile.h"
#include "EngineRendering/Probes/LightProbeMath.h"

#include "EngineGraphics/MipChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

using namespace quarn;

namespace {

// Builds the 28-byte header by hand: four letters, then six 32-bit words with the lowest byte
// first, the last being the number of payload words. Writing it independently of LightProbeFile
// pins the byte order, which a write and read through the same class could get wrong in both
// directions unnoticed.
std::vector<uint8_t> header(uint32_t version, uint32_t kind, uint32_t x, uint32_t y, uint32_t z, uint32_t n) {
    std::vector<uint8_t> bytes{'Q', 'L', 'P', 'B'};
    for (uint32_t word : {version, kind, x, y, z, n})
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(word >> shift));
    return bytes;
}

// The first value goes into the low 16 bits: halves(1, 2) is 0x40003C00, from 0x3C00 for 1 and
// 0x4000 for 2. Widening before the shift keeps the high half out of signed arithmetic.
uint32_t halves(float low, float high) { return uint32_t(Half::bits(low)) | uint32_t(Half::bits(high)) << 16; }

// 36 numbers a probe, only the constant colour set, valid or not.
std::vector<float> probes(const std::vector<std::pair<vec3, bool>>& each) {
    // The fourth number of a probe is its validity flag, so probe p is valid or not by the number
    // at 36p + 3.
    std::vector<float> numbers;
    for (const auto& [colour, valid] : each) {
        std::vector<float> probe(36, 0);
        probe[0] = colour.x;
        probe[1] = colour.y;
        probe[2] = colour.z;
        probe[3] = valid ? 1 : 0;
        numbers.insert(numbers.end(), probe.begin(), probe.end());
    }
    return numbers;
}

IrradianceVolume flatVolume(ProbeCounts counts) {
    // A box from −1 to 1 on every axis with both biases 0. Two probes along an axis then sit at
    // −0.5 and 0.5, and a look-up is not shifted unless a test sets a bias itself.
    IrradianceVolume v(vec3(2, 2, 2), counts[0], counts[1], counts[2], 0, 0, 0, 1, 1, true);
    return v;
}

} // namespace

TEST(LightProbeFile, RefusesBytesThatAreNotExactlyOneFile) {
    // A count of 0 on one axis is a legal, empty volume: no payload, 28 bytes in all, and a bake
    // that answers no irradiance.
    const std::vector<uint8_t> empty = header(1, 1, 0, 4, 4, 0);
    ASSERT_EQ(empty.size(), 28u);
    std::optional<LightProbeFile> file = LightProbeFile::read(empty);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, LightProbeFile(1, {0, 4, 4}, {}));
    std::optional<IrradianceVolumeBake> none = file->volumeBake("k");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->probeCount(), 0);
    EXPECT_FALSE(none->irradiance(vec3(0), vec3(0, 1, 0), std::nullopt, IrradianceVolume(), LightProbeFrame()));

    // Reading accepts one word for kind 0 although no reflection bake could be made from it;
    // whether the payload suits the kind is left to the conversions.
    std::vector<uint8_t> oneWord = header(1, 0, 0, 0, 0, 1);
    oneWord.insert(oneWord.end(), {1, 2, 3, 4});
    ASSERT_TRUE(LightProbeFile::read(oneWord));
    EXPECT_EQ(LightProbeFile::read(oneWord)->words, std::vector<uint32_t>{0x04030201u});

    std::vector<uint8_t> tooLong = oneWord;
    tooLong.push_back(0);
    std::vector<uint8_t> foreign = oneWord;
    foreign[3] = 'X';
    // The header claims 4294967295 words, about 16 GiB, with nothing behind it. The claim has to
    // be measured against the bytes present, in arithmetic wide enough not to wrap at 32 bits.
    std::vector<uint8_t> hugeCount = header(1, 0, 0, 0, 0, 0xFFFFFFFFu);
    // In order: a header one byte short, a payload one byte too long, a payload one byte short,
    // another version, a wrong fourth letter, a count without payload, and no bytes at all.
    const std::vector<uint8_t> refused[] = {std::vector<uint8_t>(empty.begin(), empty.end() - 1),
                                            tooLong,
                                            std::vector<uint8_t>(oneWord.begin(), oneWord.end() - 1),
                                            header(2, 1, 0, 4, 4, 0),
                                            foreign,
                                            hugeCount,
                                            {}};
    for (const auto& bytes : refused) EXPECT_FALSE(LightProbeFile::read(bytes)) << bytes.size();
}

TEST(LightProbeFile, AVolumeReadsBackBitForBit) {
    std::vector<float> coefficients(4 * 2 * 4 * 36);
    for (size_t i = 0; i < coefficients.size(); ++i) coefficients[i] = float(i) * 0.25f - 3;
    // Values that float comparison or arithmetic could blur: a negative zero, two NaNs with
    // particular bits, and an infinity. They survive only if the numbers are stored as raw 32-bit
    // words.
    coefficients[5] = -0.0f;
    coefficients[6] = std::bit_cast<float>(0x7FC01234u);
    coefficients[7] = std::bit_cast<float>(0xFF800001u);
    coefficients[8] = std::numeric_limits<float>::infinity();
    const IrradianceVolumeBake bake("irradiance-0123456789abcdef", {4, 2, 4}, coefficients);

    const std::vector<uint8_t> bytes = LightProbeFile::of(bake).data();
    // 4 × 2 × 4 probes of 36 numbers are 1152 words, so 28 + 4608 bytes. The key takes no room in
    // the file, which is why the caller hands it back to volumeBake.
    EXPECT_EQ(bytes.size(), 4636u);
    EXPECT_EQ(LightProbeFile::dataOf(bake), bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 28), header(1, 1, 4, 2, 4, 1152));
    std::optional<LightProbeFile> file = LightProbeFile::read(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->data(), bytes);
    std::optional<IrradianceVolumeBake> back = file->volumeBake(bake.key);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bake);
    EXPECT_EQ(std::bit_cast<uint32_t>(back->coefficients[5]), 0x80000000u);
    EXPECT_EQ(std::bit_cast<uint32_t>(back->coefficients[6]), 0x7FC01234u);
    // The records compare bits: a NaN is itself, −0 is not 0.
    IrradianceVolumeBake zeroed = bake;
    zeroed.coefficients[5] = 0;
    EXPECT_NE(zeroed, bake);
    EXPECT_FALSE(file->reflectionBake(bake.key));

    const ReflectionProbeBake reflection("reflection-0123456789abcdef",
                                         std::vector<uint32_t>(size_t(ReflectionProbeImage::wordCount), 0x3C003C00u));
    const std::vector<uint8_t> reflectionBytes = LightProbeFile::of(reflection).data();
    // 87360 words of 4 bytes plus the 28-byte header.
    EXPECT_EQ(reflectionBytes.size(), 349468u);
    EXPECT_EQ(LightProbeFile::dataOf(reflection), reflectionBytes);
    std::optional<LightProbeFile> reflectionFile = LightProbeFile::read(reflectionBytes);
    ASSERT_TRUE(reflectionFile);
    EXPECT_EQ(reflectionFile->reflectionBake(reflection.key), reflection);
    EXPECT_FALSE(reflectionFile->volumeBake(reflection.key));
}

TEST(LightProbeFile, ConversionsCheckKindAndWordCount) {
    // One word short of the 87360 a reflection bake needs. The match must be exact, as it must for
    // volumes, where one probe takes 36 words and not 35.
    const LightProbeFile shortReflection(0, {0, 0, 0}, std::vector<uint32_t>(87359));
    EXPECT_FALSE(shortReflection.reflectionBake("k"));
    const LightProbeFile wholeReflection(0, {3, 1, 1}, std::vector<uint32_t>(87360));
    EXPECT_TRUE(wholeReflection.reflectionBake("k"));  // counts are not looked at
    // The payload has a reflection's size but the kind says volume, and a single probe needs 36
    // words, so the size alone must not decide.
    const LightProbeFile notAVolume(1, {1, 1, 1}, std::vector<uint32_t>(87360));
    EXPECT_FALSE(notAVolume.volumeBake("k"));
    EXPECT_FALSE(LightProbeFile(1, {1, 1, 1}, std::vector<uint32_t>(35)).volumeBake("k"));
    EXPECT_TRUE(LightProbeFile(1, {1, 1, 1}, std::vector<uint32_t>(36)).volumeBake("k"));
    EXPECT_FALSE(LightProbeFile(2, {1, 1, 1}, std::vector<uint32_t>(36)).volumeBake("k"));
    // Each count has to be checked for its sign: −1 × −1 × 1 is 1 probe, which would match the 36
    // words.
    EXPECT_FALSE(LightProbeFile(1, {-1, -1, 1}, std::vector<uint32_t>(36)).volumeBake("k"));

    // 2³¹ × 2³¹ × 4 × 36 wraps to 0 in 64 bits: an unchecked product would
    // take the empty payload for a volume of 2⁶⁴ probes.
    std::optional<LightProbeFile> wrapping = LightProbeFile::read(header(1, 1, 0x80000000u, 0x80000000u, 4, 0));
    ASSERT_TRUE(wrapping);
    EXPECT_FALSE(wrapping->volumeBake("k"));
    std::optional<LightProbeFile> widest = LightProbeFile::read(header(1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0));
    ASSERT_TRUE(widest);
    EXPECT_FALSE(widest->volumeBake("k"));

    // The header holds counts in 32 bits. 2³² and −1 do not fit, and writing them has to throw
    // instead of storing a truncated count.
    EXPECT_THROW((void)LightProbeFile(1, {int64_t(1) << 32, 1, 1}, {}).data(), std::length_error);
    EXPECT_THROW((void)LightProbeFile(1, {-1, 1, 1}, {}).data(), std::length_error);
}

TEST(ReflectionProbeBake, TexelsReadTheLevelChainAndZerosPastTheEnd) {
    std::vector<uint32_t> words(size_t(ReflectionProbeImage::wordCount), 0);
    // A texel takes two words, red and green in the first, blue and alpha in the second. Texel
    // 43679 is the last of the chain: level 5 starts at 43648 and is 8 wide, so x 7, y 3 adds 31.
    words[2 * 43679] = halves(1, 2);
    words[2 * 43679 + 1] = halves(3, 0.5f);
    // Level 1 starts at 32768 and is 128 wide, so this is its texel x 5, y 1. 65504 is the largest
    // finite half.
    words[2 * (32768 + 128 + 5)] = halves(-2, 65504);
    ReflectionProbeBake bake("k", words);
    EXPECT_EQ(bake.texel(5, 7, 3), vec4(1, 2, 3, 0.5f));
    EXPECT_EQ(bake.texel(1, 5, 0), vec4(0, 0, 0, 0));
    EXPECT_EQ(bake.texel(1, 5, 1), vec4(-2, 65504, 0, 0));
    // x runs on into the next row.
    EXPECT_EQ(bake.texel(1, 128 + 5, 0), vec4(-2, 65504, 0, 0));
    // Levels outside 0 to 5, a negative x, an index just past the end (43648 + 3 × 8 + 8 = 43680)
    // and coordinates whose product would overflow 64 bits must all give zeros.
    for (auto [level, x, y] : {std::tuple<int64_t, int64_t, int64_t>{6, 0, 0}, {-1, 0, 0}, {5, -1, 0}, {5, 8, 3},
                                {0, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()}})
        EXPECT_EQ(bake.texel(level, x, y), vec4(0, 0, 0, 0)) << level << " " << x << " " << y;

    // Dropping two words removes exactly the last texel. The bound has to follow the words
    // actually held, not the nominal word count.
    bake.words.resize(bake.words.size() - 2);
    EXPECT_EQ(bake.texel(5, 7, 3), vec4(0, 0, 0, 0));
    EXPECT_EQ(bake.texel(5, 6, 3), vec4(0, 0, 0, 0));
}

TEST(Half, ValuesAreExactForEveryPattern) {
    // All 65536 patterns are tried. Anything but a NaN must come back to the same bits, including
    // both zeros, subnormals and infinities; a NaN must have a full exponent and a non-zero
    // fraction, and keep its sign.
    for (uint32_t bits = 0; bits < 0x10000u; ++bits) {
        const float value = Half::value(uint16_t(bits));
        if (std::isnan(value)) {
            EXPECT_EQ(bits & 0x7C00u, 0x7C00u);
            EXPECT_NE(bits & 0x3FFu, 0u);
            EXPECT_EQ(std::signbit(value), (bits & 0x8000u) != 0);
        } else {
            ASSERT_EQ(Half::bits(value), bits) << bits;
        }
    }
    // The smallest subnormal half, which must not be flushed to zero.
    EXPECT_EQ(Half::value(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(Half::value(0x3C00), 1.0f);
}

TEST(IrradianceVolumeBake, ProbesAndValidity) {
    const IrradianceVolumeBake bake("k", {2, 1, 1}, probes({{vec3(1, 2, 3), true}, {vec3(4, 5, 6), false}}));
    EXPECT_EQ(bake.probeCount(), 2);
    EXPECT_TRUE(bake.isValid(0));
    EXPECT_FALSE(bake.isValid(1));
    // Indices past either end count as invalid probes, so callers can ask without checking the
    // range first.
    EXPECT_FALSE(bake.isValid(2));
    EXPECT_FALSE(bake.isValid(-1));
    EXPECT_EQ(bake.sh(1)[0], vec3(4, 5, 6));
    EXPECT_EQ(bake.sh(2), SHCoefficients{});
    EXPECT_EQ(bake.sh(std::numeric_limits<int64_t>::max()), SHCoefficients{});
    IrradianceVolumeBake cut = bake;
    // 71 numbers leave probe 1 one short of its 36. Its coefficients then read as all zeros, not
    // as a partly filled set.
    cut.coefficients.resize(36 + 35);
    EXPECT_EQ(cut.sh(1), SHCoefficients{});
    EXPECT_FALSE(cut.isValid(1));
    // 2³² × 2³² × 4 does not fit in 64 bits, and such a bake reports no probes.
    EXPECT_EQ(IrradianceVolumeBake("k", {int64_t(1) << 32, int64_t(1) << 32, 4}, {}).probeCount(), 0);
}

TEST(IrradianceVolumeBake, IrradianceWeighsTheValidNeighbours) {
    const ProbeCounts counts{2, 2, 2};
    const IrradianceVolume volume = flatVolume(counts);
    const LightProbeFrame frame;
    const vec3 up(0, 1, 0);
    // Probe 0 at (−0.5, −0.5, −0.5), probe 7 at (0.5, 0.5, 0.5).
    auto onlyProbe = [](int64_t valid) {
        // x runs fastest, then y, then z, so probe 7 is the far corner on all three axes. The
        // seven invalid probes carry a bright 9, which would show in the result if one of them
        // leaked into the blend.
        std::vector<std::pair<vec3, bool>> each(8, {vec3(9, 9, 9), false});
        each[size_t(valid)] = {vec3(0.2f + float(valid), 0.4f, 0.6f), true};
        return IrradianceVolumeBake("k", {2, 2, 2}, probes(each));
    };
    auto alone = [](const IrradianceVolumeBake& bake, int64_t probe, const vec3& normal) {
        const SHCoefficients sh = bake.sh(probe);
        return EnvironmentMath::irradiance(sh, normal);
    };

    const IrradianceVolumeBake invalid("k", counts, probes(std::vector<std::pair<vec3, bool>>(8, {vec3(1), false})));
    EXPECT_FALSE(invalid.irradiance(vec3(0.1f, 0, 0), up, std::nullopt, volume, frame));

    const IrradianceVolumeBake seventh = onlyProbe(7);
    // With one valid neighbour, dividing the weighted sum by the total weight cancels that weight,
    // so the answer is the probe's own irradiance wherever the point lies. The viewer changes
    // nothing here because the view bias is 0.
    std::optional<vec3> lit = seventh.irradiance(vec3(0.1f, 0.2f, -0.1f), up, vec3(3, 3, 3), volume, frame);
    ASSERT_TRUE(lit);
    const vec3 expected = alone(seventh, 7, up);
    EXPECT_NEAR(lit->x, expected.x, 1e-5f);
    EXPECT_NEAR(lit->y, expected.y, 1e-5f);
    EXPECT_NEAR(lit->z, expected.z, 1e-5f);
    // At probe 0's own place probe 7's trilinear weight is 0.
    EXPECT_FALSE(seventh.irradiance(vec3(-0.5f, -0.5f, -0.5f), up, std::nullopt, volume, frame));
    const IrradianceVolumeBake first = onlyProbe(0);
    ASSERT_TRUE(first.irradiance(vec3(-0.5f, -0.5f, -0.5f), up, std::nullopt, volume, frame));

    // Outside or on the box, and inputs that are not finite, answer nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // x = 1 lies exactly on the face. The box is open, so its boundary already counts as outside.
    EXPECT_FALSE(first.irradiance(vec3(1, 0, 0), up, std::nullopt, volume, frame));
    EXPECT_FALSE(first.irradiance(vec3(0, 5, 0), up, std::nullopt, volume, frame));
    EXPECT_FALSE(first.irradiance(vec3(nan, 0, 0), up, std::nullopt, volume, frame));
    EXPECT_FALSE(first.irradiance(vec3(0), vec3(0, inf, 0), std::nullopt, volume, frame));
    EXPECT_FALSE(first.irradiance(vec3(0), up, vec3(0, nan, 0), volume, frame));
    IrradianceVolume biased = volume;
    biased.normalBias = inf;
    EXPECT_FALSE(first.irradiance(vec3(0), up, std::nullopt, biased, frame));
    IrradianceVolumeBake poisoned = first;
    // A NaN in a coefficient passes through the weighted sum, so it is the final result that has
    // to be tested for being finite.
    poisoned.coefficients[1] = nan;
    EXPECT_FALSE(poisoned.irradiance(vec3(-0.5f, -0.5f, -0.5f), up, std::nullopt, volume, frame));

    // The frame turns the look-up: turned half round about y, the volume
    // has probe 0 at (10.5, −0.5, 0.5) and probe 5 at (9.5, −0.5, −0.5).
    const LightProbeFrame turned(vec3(10, 0, 0), Quat(3.1415927f, vec3(0, 1, 0)));
    EXPECT_TRUE(first.irradiance(vec3(10.5f, -0.5f, 0.5f), up, std::nullopt, volume, turned));
    // A half turn in single precision is not exact, so probe 0 may keep a minute weight here
    // instead of 0. The look-up must treat such a total as nothing, because dividing by it would
    // blow rounding noise up into a full answer.
    EXPECT_FALSE(first.irradiance(vec3(9.5f, -0.5f, -0.5f), up, std::nullopt, volume, turned));
}

TEST(IrradianceVolumeBake, BiasesMoveTheLookUpAndFacingWeighsTheProbes) {
    const ProbeCounts counts{2, 1, 1};
    IrradianceVolume volume = flatVolume(counts);
    // Two probes along x, at −0.5 and 0.5: red on the left, green on the right.
    const IrradianceVolumeBake bake("k", counts, probes({{vec3(1, 0, 0), true}, {vec3(0, 1, 0), true}}));
    const vec3 facingRight(1, 0, 0);
    // Both trilinear weights are 0.5. The right probe lies along the normal and weighs 1.2, the
    // left one lies behind and weighs 0.2, so green to red is 6 to 1.
    const vec3 middle = *bake.irradiance(vec3(0), facingRight, std::nullopt, volume, LightProbeFrame());
    // Halfway the trilinear weights agree; the right probe is in front of the surface.
    EXPECT_GT(middle.y, middle.x);
    // The look-up moves to x = 0.25, where the trilinear weights are 0.75 and 0.25. Green to red
    // becomes 0.75 × 1.2 to 0.25 × 0.2, or 18 to 1.
    volume.normalBias = 0.25f;
    const vec3 pushed = *bake.irradiance(vec3(0), facingRight, std::nullopt, volume, LightProbeFrame());
    EXPECT_GT(pushed.y / pushed.x, middle.y / middle.x);
    volume.normalBias = 0;
    // Half a unit towards the viewer puts the look-up on the left probe itself, so green drops out
    // although the right probe still faces the surface.
    volume.viewBias = 0.5f;
    const vec3 towardsLeft = *bake.irradiance(vec3(0), facingRight, vec3(-5, 0, 0), volume, LightProbeFrame());
    EXPECT_LT(towardsLeft.y / towardsLeft.x, middle.y / middle.x);
    // A viewer at the point adds nothing.
    EXPECT_EQ(*bake.irradiance(vec3(0), facingRight, vec3(0), volume, LightProbeFrame()), middle);
}

namespace {

// The look-up a corner at a time, plainly: the vector form must give its
// bits exactly.
std::optional<vec3> plainIrradiance(const IrradianceVolumeBake& bake, const vec3& at, const vec3& normal,
                                    const std::optional<vec3>& viewer, const IrradianceVolume& volume,
                                    const LightProbeFrame& frame) {
    if (!isFinite(at) || !isFinite(normal) || (viewer && !isFinite(*viewer))) return std::nullopt;
    if (bake.probeCount() == 0) return std::nullopt;
    // The unbiased local point decides whether the box contains it and gives the directions to the
    // probes. The biased point further down is used for the trilinear weights only.
    const vec3 m = frame.toLocal(at);
    // The conjugate undoes a unit rotation, which brings the normal into the volume's own axes,
    // where the probe coefficients are evaluated.
    const vec3 n = frame.rotation.conjugate() * normal;
    const vec3 h = volume.halfExtents();
    const vec3 inside = h - abs(m);
    // Written as a negated "greater than" so that a NaN is refused together with points on or
    // outside the faces.
    if (!(inside.x > 0 && inside.y > 0 && inside.z > 0)) return std::nullopt;
    vec3 biased = at + normal * volume.normalBias;
    if (viewer) biased = biased + normalize(*viewer - at) * volume.viewBias;
    const vec3 b = frame.toLocal(biased);
    // Two grids are in play: the bake's counts choose indices and trilinear weights, the volume's
    // counts give the spacing behind the probe positions. They can differ, as when a volume's
    // counts no longer match its bake.
    const ProbeCounts grid = volume.counts();
    int64_t step[3][2], stride = 1;
    float along[3][2], coordinate[3][2];
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t count = bake.counts[size_t(axis)];
        // Maps −h to h onto probe indices, with probes in the middle of their cells. For h = 1,
        // two probes and b = 0.5 this is 1.5 / 2 × 2 − 0.5 = 1, exactly the second probe. The
        // floor under the divisor keeps a flat box from dividing by zero.
        const float g = (h[axis] + b[axis]) / std::max(2 * h[axis], 0.000001f) * float(count) - 0.5f;
        if (!std::isfinite(g)) return std::nullopt;
        const float clamped = std::clamp(g, 0.0f, float(count - 1));
        // Keeps base + 1 within the grid: with 4 probes and a clamped value of 3, base is 2 and
        // the fraction 1. The limit is applied in whole numbers because floats cannot hold every
        // index beyond 2²⁴.
        const int64_t base = std::min(int64_t(std::floor(clamped)), std::max<int64_t>(count - 2, 0));
        const float fraction = clamped - float(base);
        const float slab = 2 * h[axis] / float(std::max<int64_t>(grid[size_t(axis)], 1));
        for (int bit = 0; bit < 2; ++bit) {
            // With a single probe on the axis both sides name cell 0 and the fraction is 0, so the
            // second side adds no weight.
            const int64_t cell = std::min(base + bit, count - 1);
            step[axis][bit] = cell * stride;
            along[axis][bit] = bit ? fraction : 1 - fraction;
            coordinate[axis][bit] = -h[axis] + slab * (float(cell) + 0.5f);
        }
        stride *= count;
    }
    SHCoefficients sum{};
    float total = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const int bx = corner & 1, by = (corner >> 1) & 1, bz = corner >> 2;
        // Bit 0 of the corner picks the side along x, bit 1 along y and bit 2 along z; corner 5 is
        // the far side in x and z and the near side in y.
        const int64_t index = step[2][bz] + step[1][by] + step[0][bx];
        if (!bake.isValid(index)) continue;
        const vec3 toProbe = vec3(coordinate[0][bx], coordinate[1][by], coordinate[2][bz]) - m;
        const float distance = length(toProbe);
        // At the probe itself there is no direction to normalize, so a zero vector goes to the
        // facing weight instead of a division by almost zero.
        const vec3 d = distance > 0.00001f ? toProbe * (1 / distance) : vec3(0, 0, 0);
        // The order of these products, and of the additions over the corners, is part of what is
        // compared. Regrouping them may change the last bit of the rounding and fail the test
        // without any real error in the look-up.
        const float weight = along[0][bx] * along[1][by] * along[2][bz] * LightProbeMath::backfaceWeight(d, n);
        // A cut-off last probe lends its weight only.
        if (int64_t(bake.coefficients.size()) >= (index + 1) * 36) {
            const SHCoefficients sh = bake.sh(index);
            for (size_t i = 0; i < 9; ++i) sum[i] = sum[i] + sh[i] * weight;
        }
        total += weight;
    }
    // Covers the case where no neighbour is valid, where the valid ones weigh next to nothing, and
    // a NaN total.
    if (!(total > 0.00001f)) return std::nullopt;
    const vec3 result = EnvironmentMath::irradiance(sum, n) / total;
    if (!isFinite(result)) return std::nullopt;
    return result;
}

uint32_t bitsOf(float v) { return std::bit_cast<uint32_t>(v); }

} // namespace

TEST(IrradianceVolumeBake, IrradianceKeepsThePlainCornerLoopsBits) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A fixed seed and a plain multiply-and-add generator make the inputs the same on each run of
    // a build. unit() steps from 0 to 1 in millionths, both ends included.
    uint64_t seed = 5;
    auto unit = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return float(uint32_t(seed >> 33) % 1000001) / 1000000.0f;
    };
    auto numbers = [&](const ProbeCounts& counts, size_t cut, float invalidShare, float poison) {
        // A bake of very many probes holds the first few only.
        std::vector<float> out(size_t(std::min<int64_t>(counts[0] * counts[1] * counts[2], 4096) * 36));
        // Every 36th number starting from index 3 is a validity flag, the others range from −0.6
        // to 1.4. An invalid share of 0 leaves all probes valid, since unit() is never below 0.
        for (size_t i = 0; i < out.size(); ++i) out[i] = i % 36 == 3 ? (unit() < invalidShare ? 0.0f : 1.0f) : unit() * 2 - 0.6f;
        // For 27 probes this is index 486 − 36 + 5 = 455, number 23 of probe 12. It hits a
        // coefficient and not a validity flag, so the poisoned probe stays in the blend.
        if (poison != 0) out[out.size() / 2 - 36 + 5] = poison;
        out.resize(out.size() - std::min(cut, out.size()));
        return out;
    };
    struct Case {
        vec3 size;
        ProbeCounts volumeCounts, bakeCounts;
        size_t cut;
        float invalidShare, poison, normalBias, viewBias;
    };
    // Bakes of the volume's own counts and of others, cut short, with
    // invalid probes, poisoned numbers, flat and tiny boxes and huge biases.
    const Case cases[] = {
        {{10, 4, 10}, {4, 2, 4}, {4, 2, 4}, 0, 0, 0, 0.2f, 0.1f},
        {{10, 4, 10}, {4, 2, 4}, {4, 2, 4}, 0, 0.4f, 0, 0.2f, 0.1f},
        {{3, 5, 2}, {1, 1, 1}, {1, 1, 1}, 0, 0, 0, 0.5f, 0.5f},
        {{4, 2, 4}, {2, 1, 1}, {2, 1, 1}, 0, 0, 0, 0.2f, 0.1f},
        {{6, 6, 6}, {4, 2, 4}, {3, 5, 2}, 0, 0.2f, 0, 0.3f, 0.2f},
        {{6, 6, 6}, {3, 3, 3}, {3, 3, 3}, 20, 0, 0, 0.2f, 0.1f},
        {{6, 6, 6}, {3, 3, 3}, {3, 3, 3}, 36 * 4 + 1, 0.3f, 0, 0.2f, 0.1f},
        {{6, 6, 6}, {3, 3, 3}, {3, 3, 3}, 0, 0, nan, 0.2f, 0.1f},
        {{6, 6, 6}, {3, 3, 3}, {3, 3, 3}, 0, 0, inf, 0.2f, 0.1f},
        {{6, 6, 6}, {3, 3, 3}, {3, 3, 3}, 0, 0, 3e38f, 0.2f, 0.1f},
        {{2, 0.0000001f, 2}, {2, 2, 2}, {2, 2, 2}, 0, 0, 0, 0.2f, 0.1f},
        {{2, 2, 2}, {0, 2, 2}, {2, 2, 2}, 0, 0, 0, 0, 0},
        {{2, 2, 2}, {64, 64, 64}, {64, 1, 2}, 0, 0, 0, 0.05f, 0.05f},
        {{3e38f, 3e38f, 3e38f}, {2, 2, 2}, {2, 2, 2}, 0, 0, 0, 1e38f, 1e38f},
        {{8, 8, 8}, {2, 2, 2}, {2, 2, 2}, 0, 0, 0, 40, -40},
        {{8, 8, 8}, {2, 2, 2}, {2, 2, 2}, 0, 0, 0, inf, 0.1f},
        {{2, 2, 2}, {2, 2, 2}, {int64_t(1) << 25, 1, 1}, 0, 0, 0, 0.2f, 0.1f},
        {{2, 2, 2}, {2, 2, 2}, {int64_t(1) << 31, 2, 1}, 0, 0, 0, 0.5f, 0.1f},
    };
    const LightProbeFrame frames[] = {LightProbeFrame(), LightProbeFrame(vec3(1, 0, -2), Quat(0.4f, vec3(0, 1, 0))),
                                      LightProbeFrame(vec3(-3, 2, 5), Quat(2.1f, normalize(vec3(1, 2, -0.5f))))};
    int64_t answered = 0, checked = 0;
    for (const Case& c : cases)
        for (const LightProbeFrame& frame : frames) {
            IrradianceVolume volume(c.size, c.volumeCounts[0], c.volumeCounts[1], c.volumeCounts[2], 0.5f, c.normalBias,
                                    c.viewBias, 1, 2, true);
            const IrradianceVolumeBake bake("k", c.bakeCounts, numbers(c.bakeCounts, c.cut, c.invalidShare, c.poison));
            const vec3 h = volume.halfExtents();
            // The local point goes through the frame first, while normal and viewer are taken in
            // world space. A failed ASSERT leaves only this lambda, so the loops carry on and
            // later points are still compared.
            auto check = [&](const vec3& local, const vec3& normal, const std::optional<vec3>& viewer) {
                const vec3 at = frame.toWorld(local);
                const std::optional<vec3> ours = bake.irradiance(at, normal, viewer, volume, frame);
                const std::optional<vec3> plain = plainIrradiance(bake, at, normal, viewer, volume, frame);
                ++checked;
                // Whether there is an answer has to agree before values are compared; two refusals
                // count as agreement but not as answered.
                ASSERT_EQ(ours.has_value(), plain.has_value()) << local.x << " " << local.y << " " << local.z;
                if (!ours) return;
                ++answered;
                ASSERT_EQ(bitsOf(ours->x), bitsOf(plain->x));
                ASSERT_EQ(bitsOf(ours->y), bitsOf(plain->y));
                ASSERT_EQ(bitsOf(ours->z), bitsOf(plain->z));
            };
            for (int i = 0; i < 400; ++i) {
                // Inside, just inside the faces, on them and outside.
                const float reach = i % 4 == 0 ? 0.999999f : i % 4 == 1 ? 1.0f : i % 4 == 2 ? 1.3f : 0.9f;
                vec3 local((unit() * 2 - 1) * h.x, (unit() * 2 - 1) * h.y, (unit() * 2 - 1) * h.z);
                // Three of four points are pushed to a face: just inside it, onto it, or well
                // outside. The axis cycles by 3 and the reach by 4, so twelve steps cover every
                // pairing.
                if (i % 4 != 3) local[i % 3] = (unit() < 0.5f ? -h[i % 3] : h[i % 3]) * reach;
                const vec3 normal = normalize(vec3(unit() - 0.5f, unit() - 0.5f, unit() - 0.5f));
                check(local, normal, std::nullopt);
                check(local, normal, vec3(unit() * 20 - 10, unit() * 4, unit() * 20 - 10));
                // A zero normal and a viewer standing on the point together exercise both
                // degenerate directions.
                check(local, vec3(0), frame.toWorld(local));
            }
            // At the probes themselves, where a corner's direction is zero.
            for (int64_t k = 0; k < volume.probeCount(); k += 1 + volume.probeCount() / 16)
                check(volume.localPosition(k), vec3(0, 1, 0), std::nullopt);
            for (const vec3& bad : {vec3(nan, 0, 0), vec3(0, inf, 0), vec3(0, 0, -inf)}) {
                check(bad, vec3(0, 1, 0), std::nullopt);
                check(vec3(0), bad, std::nullopt);
                check(vec3(0), vec3(0, 1, 0), bad);
            }
        }
    // The table must reach the blend, not only the refusals.
    EXPECT_GT(answered, checked / 5);
}
