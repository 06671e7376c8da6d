#include "EngineRendering/Probes/LightProbeBake.h"
#include "EngineRendering/Probes/LightProbeFile.h"
#include "EngineRendering/Probes/LightProbeMath.h"

#include "EngineGraphics/MipChain.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

using namespace quarn;

namespace {

std::vector<uint8_t> header(uint32_t version, uint32_t kind, uint32_t x, uint32_t y, uint32_t z, uint32_t n) {
    std::vector<uint8_t> bytes{'Q', 'L', 'P', 'B'};
    for (uint32_t word : {version, kind, x, y, z, n})
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(word >> shift));
    return bytes;
}

uint32_t halves(float low, float high) { return uint32_t(Half::bits(low)) | uint32_t(Half::bits(high)) << 16; }

// 36 numbers a probe, only the constant colour set, valid or not.
std::vector<float> probes(const std::vector<std::pair<vec3, bool>>& each) {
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
    IrradianceVolume v(vec3(2, 2, 2), counts[0], counts[1], counts[2], 0, 0, 0, 1, 1, true);
    return v;
}

} // namespace

TEST(LightProbeFile, RefusesBytesThatAreNotExactlyOneFile) {
    const std::vector<uint8_t> empty = header(1, 1, 0, 4, 4, 0);
    ASSERT_EQ(empty.size(), 28u);
    std::optional<LightProbeFile> file = LightProbeFile::read(empty);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, LightProbeFile(1, {0, 4, 4}, {}));
    std::optional<IrradianceVolumeBake> none = file->volumeBake("k");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->probeCount(), 0);
    EXPECT_FALSE(none->irradiance(vec3(0), vec3(0, 1, 0), std::nullopt, IrradianceVolume(), LightProbeFrame()));

    std::vector<uint8_t> oneWord = header(1, 0, 0, 0, 0, 1);
    oneWord.insert(oneWord.end(), {1, 2, 3, 4});
    ASSERT_TRUE(LightProbeFile::read(oneWord));
    EXPECT_EQ(LightProbeFile::read(oneWord)->words, std::vector<uint32_t>{0x04030201u});

    std::vector<uint8_t> tooLong = oneWord;
    tooLong.push_back(0);
    std::vector<uint8_t> foreign = oneWord;
    foreign[3] = 'X';
    std::vector<uint8_t> hugeCount = header(1, 0, 0, 0, 0, 0xFFFFFFFFu);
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
    coefficients[5] = -0.0f;
    coefficients[6] = std::bit_cast<float>(0x7FC01234u);
    coefficients[7] = std::bit_cast<float>(0xFF800001u);
    coefficients[8] = std::numeric_limits<float>::infinity();
    const IrradianceVolumeBake bake("irradiance-0123456789abcdef", {4, 2, 4}, coefficients);

    const std::vector<uint8_t> bytes = LightProbeFile::of(bake).data();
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
    EXPECT_EQ(reflectionBytes.size(), 349468u);
    EXPECT_EQ(LightProbeFile::dataOf(reflection), reflectionBytes);
    std::optional<LightProbeFile> reflectionFile = LightProbeFile::read(reflectionBytes);
    ASSERT_TRUE(reflectionFile);
    EXPECT_EQ(reflectionFile->reflectionBake(reflection.key), reflection);
    EXPECT_FALSE(reflectionFile->volumeBake(reflection.key));
}

TEST(LightProbeFile, ConversionsCheckKindAndWordCount) {
    const LightProbeFile shortReflection(0, {0, 0, 0}, std::vector<uint32_t>(87359));
    EXPECT_FALSE(shortReflection.reflectionBake("k"));
    const LightProbeFile wholeReflection(0, {3, 1, 1}, std::vector<uint32_t>(87360));
    EXPECT_TRUE(wholeReflection.reflectionBake("k"));  // counts are not looked at
    const LightProbeFile notAVolume(1, {1, 1, 1}, std::vector<uint32_t>(87360));
    EXPECT_FALSE(notAVolume.volumeBake("k"));
    EXPECT_FALSE(LightProbeFile(1, {1, 1, 1}, std::vector<uint32_t>(35)).volumeBake("k"));
    EXPECT_TRUE(LightProbeFile(1, {1, 1, 1}, std::vector<uint32_t>(36)).volumeBake("k"));
    EXPECT_FALSE(LightProbeFile(2, {1, 1, 1}, std::vector<uint32_t>(36)).volumeBake("k"));
    EXPECT_FALSE(LightProbeFile(1, {-1, -1, 1}, std::vector<uint32_t>(36)).volumeBake("k"));

    // 2³¹ × 2³¹ × 4 × 36 wraps to 0 in 64 bits: an unchecked product would
    // take the empty payload for a volume of 2⁶⁴ probes.
    std::optional<LightProbeFile> wrapping = LightProbeFile::read(header(1, 1, 0x80000000u, 0x80000000u, 4, 0));
    ASSERT_TRUE(wrapping);
    EXPECT_FALSE(wrapping->volumeBake("k"));
    std::optional<LightProbeFile> widest = LightProbeFile::read(header(1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0));
    ASSERT_TRUE(widest);
    EXPECT_FALSE(widest->volumeBake("k"));

    EXPECT_THROW((void)LightProbeFile(1, {int64_t(1) << 32, 1, 1}, {}).data(), std::length_error);
    EXPECT_THROW((void)LightProbeFile(1, {-1, 1, 1}, {}).data(), std::length_error);
}

TEST(ReflectionProbeBake, TexelsReadTheLevelChainAndZerosPastTheEnd) {
    std::vector<uint32_t> words(size_t(ReflectionProbeImage::wordCount), 0);
    words[2 * 43679] = halves(1, 2);
    words[2 * 43679 + 1] = halves(3, 0.5f);
    words[2 * (32768 + 128 + 5)] = halves(-2, 65504);
    ReflectionProbeBake bake("k", words);
    EXPECT_EQ(bake.texel(5, 7, 3), vec4(1, 2, 3, 0.5f));
    EXPECT_EQ(bake.texel(1, 5, 0), vec4(0, 0, 0, 0));
    EXPECT_EQ(bake.texel(1, 5, 1), vec4(-2, 65504, 0, 0));
    // x runs on into the next row.
    EXPECT_EQ(bake.texel(1, 128 + 5, 0), vec4(-2, 65504, 0, 0));
    for (auto [level, x, y] : {std::tuple<int64_t, int64_t, int64_t>{6, 0, 0}, {-1, 0, 0}, {5, -1, 0}, {5, 8, 3},
                                {0, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()}})
        EXPECT_EQ(bake.texel(level, x, y), vec4(0, 0, 0, 0)) << level << " " << x << " " << y;

    bake.words.resize(bake.words.size() - 2);
    EXPECT_EQ(bake.texel(5, 7, 3), vec4(0, 0, 0, 0));
    EXPECT_EQ(bake.texel(5, 6, 3), vec4(0, 0, 0, 0));
}

TEST(Half, ValuesAreExactForEveryPattern) {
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
    EXPECT_EQ(Half::value(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(Half::value(0x3C00), 1.0f);
}

TEST(IrradianceVolumeBake, ProbesAndValidity) {
    const IrradianceVolumeBake bake("k", {2, 1, 1}, probes({{vec3(1, 2, 3), true}, {vec3(4, 5, 6), false}}));
    EXPECT_EQ(bake.probeCount(), 2);
    EXPECT_TRUE(bake.isValid(0));
    EXPECT_FALSE(bake.isValid(1));
    EXPECT_FALSE(bake.isValid(2));
    EXPECT_FALSE(bake.isValid(-1));
    EXPECT_EQ(bake.sh(1)[0], vec3(4, 5, 6));
    EXPECT_EQ(bake.sh(2), SHCoefficients{});
    EXPECT_EQ(bake.sh(std::numeric_limits<int64_t>::max()), SHCoefficients{});
    IrradianceVolumeBake cut = bake;
    cut.coefficients.resize(36 + 35);
    EXPECT_EQ(cut.sh(1), SHCoefficients{});
    EXPECT_FALSE(cut.isValid(1));
    EXPECT_EQ(IrradianceVolumeBake("k", {int64_t(1) << 32, int64_t(1) << 32, 4}, {}).probeCount(), 0);
}

TEST(IrradianceVolumeBake, IrradianceWeighsTheValidNeighbours) {
    const ProbeCounts counts{2, 2, 2};
    const IrradianceVolume volume = flatVolume(counts);
    const LightProbeFrame frame;
    const vec3 up(0, 1, 0);
    // Probe 0 at (−0.5, −0.5, −0.5), probe 7 at (0.5, 0.5, 0.5).
    auto onlyProbe = [](int64_t valid) {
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
    EXPECT_FALSE(first.irradiance(vec3(1, 0, 0), up, std::nullopt, volume, frame));
    EXPECT_FALSE(first.irradiance(vec3(0, 5, 0), up, std::nullopt, volume, frame));
    EXPECT_FALSE(first.irradiance(vec3(nan, 0, 0), up, std::nullopt, volume, frame));
    EXPECT_FALSE(first.irradiance(vec3(0), vec3(0, inf, 0), std::nullopt, volume, frame));
    EXPECT_FALSE(first.irradiance(vec3(0), up, vec3(0, nan, 0), volume, frame));
    IrradianceVolume biased = volume;
    biased.normalBias = inf;
    EXPECT_FALSE(first.irradiance(vec3(0), up, std::nullopt, biased, frame));
    IrradianceVolumeBake poisoned = first;
    poisoned.coefficients[1] = nan;
    EXPECT_FALSE(poisoned.irradiance(vec3(-0.5f, -0.5f, -0.5f), up, std::nullopt, volume, frame));

    // The frame turns the look-up: turned half round about y, the volume
    // has probe 0 at (10.5, −0.5, 0.5) and probe 5 at (9.5, −0.5, −0.5).
    const LightProbeFrame turned(vec3(10, 0, 0), Quat(3.1415927f, vec3(0, 1, 0)));
    EXPECT_TRUE(first.irradiance(vec3(10.5f, -0.5f, 0.5f), up, std::nullopt, volume, turned));
    EXPECT_FALSE(first.irradiance(vec3(9.5f, -0.5f, -0.5f), up, std::nullopt, volume, turned));
}

TEST(IrradianceVolumeBake, BiasesMoveTheLookUpAndFacingWeighsTheProbes) {
    const ProbeCounts counts{2, 1, 1};
    IrradianceVolume volume = flatVolume(counts);
    // Two probes along x, at −0.5 and 0.5: red on the left, green on the right.
    const IrradianceVolumeBake bake("k", counts, probes({{vec3(1, 0, 0), true}, {vec3(0, 1, 0), true}}));
    const vec3 facingRight(1, 0, 0);
    const vec3 middle = *bake.irradiance(vec3(0), facingRight, std::nullopt, volume, LightProbeFrame());
    // Halfway the trilinear weights agree; the right probe is in front of the surface.
    EXPECT_GT(middle.y, middle.x);
    volume.normalBias = 0.25f;
    const vec3 pushed = *bake.irradiance(vec3(0), facingRight, std::nullopt, volume, LightProbeFrame());
    EXPECT_GT(pushed.y / pushed.x, middle.y / middle.x);
    volume.normalBias = 0;
    volume.viewBias = 0.5f;
    const vec3 towardsLeft = *bake.irradiance(vec3(0), facingRight, vec3(-5, 0, 0), volume, LightProbeFrame());
    EXPECT_LT(towardsLeft.y / towardsLeft.x, middle.y / middle.x);
    // A viewer at the point adds nothing.
    EXPECT_EQ(*bake.irradiance(vec3(0), facingRight, vec3(0), volume, LightProbeFrame()), middle);
}
