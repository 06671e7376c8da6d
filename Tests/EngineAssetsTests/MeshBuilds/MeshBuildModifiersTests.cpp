/*
 * Decodes small JSON snippets into mesh modifier values, compares them with values built in code,
 * and checks the text they write back. Snippets go in through read; values come out through
 * written, whose canonical text is matched against a literal or against canonicalText. The cases
 * separate strict types, where a bad key throws DecodingError, from lenient ones, where it falls
 * back to a default or is left unset. Other cases check arithmetic directly, such as repeat angles
 * and section splits. No test shares state with another.
 */
#include "EngineAssets/MeshBuilds/MeshBuildModifiers.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace mesh_build_modifier_tests {

template <class T>
T read(std::string_view text) {
    return AssetJSON::decodeFile<T>(text);
}

template <class T>
std::string written(const T& value) {
    return AssetJSON::canonical(AssetJSON::value(value));
}

// Parses the expected literal and prints it with the same printer that written uses, so spacing
// inside the literal cannot cause a mismatch.
std::string canonicalText(std::string_view text) { return AssetJSON::canonical(JSONValueParser::parse(text)); }

} // namespace mesh_build_modifier_tests

using namespace mesh_build_modifier_tests;

TEST(MeshBuildModifiers, AxesGiveTheirIndexUnitAndSectionPlane) {
    struct Case {
        MeshBuildAxis axis;
        int index;
        vec3 unit;
        MeshBuildSectionAxes section;
    };
    // The order inside a section pair matters: x gives {2, 1}, so its section runs z first and
    // then y. The split test below depends on the same order.
    const Case cases[] = {{MeshBuildAxis::x, 0, {1, 0, 0}, {2, 1}},
                          {MeshBuildAxis::y, 1, {0, 1, 0}, {0, 2}},
                          {MeshBuildAxis::z, 2, {0, 0, 1}, {0, 1}}};
    for (const Case& c : cases) {
        EXPECT_EQ(axisIndex(c.axis), c.index);
        EXPECT_EQ(axisUnit(c.axis), c.unit);
        EXPECT_EQ(sectionAxes(c.axis), c.section);
        EXPECT_EQ(read<MeshBuildAxis>(written(c.axis)), c.axis);
    }
    // Axis letters are case-sensitive, so a capital X is refused rather than folded to x.
    EXPECT_THROW(read<MeshBuildAxis>("\"X\""), DecodingError);
}

TEST(MeshBuildModifiers, MirrorsNormaliseAndWriteOneAxisAsItsLetter) {
    struct Case {
        const char* text;
        std::vector<MeshBuildAxis> axes;
        const char* writtenAs;
    };
    // Reading sorts the axes and drops duplicates: z, y, y becomes y, z. A single remaining axis
    // is written as a bare letter even if it was read from a list, while an empty list stays a
    // list.
    const Case cases[] = {
        {"\"y\"", {MeshBuildAxis::y}, "\"y\""},
        {"[\"z\", \"y\", \"y\"]", {MeshBuildAxis::y, MeshBuildAxis::z}, "[\"y\",\"z\"]"},
        {"[\"z\", \"x\", \"z\"]", {MeshBuildAxis::x, MeshBuildAxis::z}, "[\"x\",\"z\"]"},
        {"[\"y\"]", {MeshBuildAxis::y}, "\"y\""},
        {"[]", {}, "[]"},
    };
    for (const Case& c : cases) {
        MeshBuildMirror mirror = read<MeshBuildMirror>(c.text);
        EXPECT_EQ(mirror.axes(), c.axes) << c.text;
        EXPECT_EQ(written(mirror), c.writtenAs) << c.text;
    }
    // The constructor normalises too, so mirrors built in code compare equal to mirrors read from
    // text.
    EXPECT_EQ(MeshBuildMirror({MeshBuildAxis::z, MeshBuildAxis::x, MeshBuildAxis::z}).axes(),
              (std::vector<MeshBuildAxis>{MeshBuildAxis::x, MeshBuildAxis::z}));
    // One bad element fails the whole mirror; the valid x beside the 3 is not kept.
    for (const char* bad : {"\"w\"", "[\"x\", 3]", "5", "{}"}) EXPECT_THROW(read<MeshBuildMirror>(bad), DecodingError) << bad;
}

TEST(MeshBuildModifiers, RepeatsReadStrictlyWithTheirDefaults) {
    MeshBuildRepeat repeat = read<MeshBuildRepeat>("{}");
    EXPECT_EQ(repeat, MeshBuildRepeat{});
    EXPECT_EQ(repeat.count, 2);
    EXPECT_FALSE(repeat.radial);
    // An unset radial is left out of the text, not written as null.
    EXPECT_EQ(written(repeat), canonicalText(R"({"count": 2, "offset": [0, 0, 0]})"));

    MeshBuildRepeat::Radial radial = read<MeshBuildRepeat::Radial>("{}");
    EXPECT_EQ(radial.axis, MeshBuildAxis::y);
    // The radius has no default value; it stays unset and its key is not written.
    EXPECT_FALSE(radial.radius);
    EXPECT_EQ(radial.angle, 360);
    EXPECT_EQ(written(radial), canonicalText(R"({"angle": 360, "axis": "y"})"));

    // Counts stay as written; the expansion clamps them.
    EXPECT_EQ(read<MeshBuildRepeat>(R"({"count": 9000})").count, 9000);
    // Strict at every depth: an unknown axis inside radial fails the whole repeat, and 2.5 is not
    // rounded to a count.
    for (const char* bad : {R"({"count": "two"})", R"({"offset": [1, 2]})", R"({"radial": {"axis": "w"}})",
                            R"({"radial": {"radius": "far"}})", R"({"count": 2.5})"})
        EXPECT_THROW(read<MeshBuildRepeat>(bad), DecodingError) << bad;
}

TEST(MeshBuildModifiers, RadialAnglesSpreadFullTurnsAndSpanPartTurns) {
    // With no angle given, radial stays unset and every copy's angle must be 0, as the nullopt
    // case below checks.
    auto angles = [](std::optional<float> angle, int64_t count) {
        MeshBuildRepeat repeat;
        if (angle) repeat.radial = MeshBuildRepeat::Radial{.angle = *angle};
        std::vector<float> out;
        for (int64_t i = 0; i < count; ++i) out.push_back(repeat.angle(i, count));
        return out;
    };
    // A full turn divides by the count, 360 / 4 = 90, because a copy at 360 would land on the
    // first one.
    EXPECT_EQ(angles(360, 4), (std::vector<float>{0, 90, 180, 270}));
    // A part turn divides by the count less one, 180 / 3 = 60, so the last copy sits exactly at
    // the end angle.
    EXPECT_EQ(angles(180, 4), (std::vector<float>{0, 60, 120, 180}));
    EXPECT_EQ(angles(-360, 4), (std::vector<float>{0, -90, -180, -270}));
    // Just short of a full turn still counts as one; just below the mark not.
    EXPECT_EQ(angles(359.9995f, 2)[1], 359.9995f / 2);
    // With two copies the rules are easy to tell apart: a full turn puts the second at half the
    // angle, a part turn at the whole angle.
    EXPECT_EQ(angles(359.99f, 2)[1], 359.99f);
    EXPECT_EQ(angles(360, 1), (std::vector<float>{0}));
    EXPECT_EQ(angles(std::nullopt, 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(MeshBuildRepeat::maxCount, 256);
}

TEST(MeshBuildModifiers, SectionPositionsSplitAlongTheirAxis) {
    using P = MeshBuildSectionPosition;
    // A split gives the coordinate along the axis, then the other two in sectionAxes order. Along
    // x, {1, 2, 3} gives 1 and {3, 2}.
    EXPECT_EQ(P::point({1, 2, 3}).split(MeshBuildAxis::y), (P::Split{2, {1, 3}}));
    EXPECT_EQ(P::point({1, 2, 3}).split(MeshBuildAxis::x), (P::Split{1, {3, 2}}));
    EXPECT_EQ(P::point({1, 2, 3}).split(MeshBuildAxis::z), (P::Split{3, {1, 2}}));
    // A position given only as a distance has no centre of its own, so the section pair is zero
    // whichever of these axes is used.
    EXPECT_EQ(P::along(0.4f).split(MeshBuildAxis::y), (P::Split{0.4f, {0, 0}}));
    EXPECT_EQ(P::along(0.4f).split(MeshBuildAxis::x), (P::Split{0.4f, {0, 0}}));
}

TEST(MeshBuildModifiers, SectionPositionsReadAnythingPresent) {
    using P = MeshBuildSectionPosition;
    struct Case {
        const char* text;
        P position;
    };
    // One number, bare or in a list, is a distance; two make a point with z = 0; numbers past the
    // third are ignored. Whatever else is present reads as distance 0 without throwing, including
    // a list with one non-number.
    const Case cases[] = {
        {"0.3", P::along(0.3f)},
        {"[0.1, 0.2]", P::point({0.1f, 0.2f, 0})},
        {"[0.7]", P::along(0.7f)},
        {"[1, 2, 3, 4]", P::point({1, 2, 3})},
        {"\"top\"", P::along(0)},
        {"[]", P::along(0)},
        {"[1, \"a\"]", P::along(0)},
        {"{\"x\": 1}", P::along(0)},
    };
    for (const Case& c : cases) EXPECT_EQ(read<P>(c.text), c.position) << c.text;
    EXPECT_EQ(written(P::along(0.5f)), "0.5");
    EXPECT_EQ(written(P::point({1, 2, 3})), "[1,2,3]");
}

TEST(MeshBuildModifiers, SectionsDropOnlyTheKeysThatDoNotRead) {
    // The unreadable size is left unset while its neighbours keep their values, and the next check
    // confirms that no size key is written back.
    MeshBuildSection section = read<MeshBuildSection>(R"({"at": 0.3, "size": "big", "roundness": 2})");
    EXPECT_EQ(section, MeshBuildSection(0.3f, std::nullopt, 2.0f));
    EXPECT_EQ(AssetJSON::value(section).member("size"), nullptr);
    EXPECT_EQ(written(MeshBuildSection(0.5f, vec2(1, 2))), canonicalText(R"({"at": 0.5, "size": [1, 2]})"));
    // A size needs exactly two numbers, unlike a position, which ignores extras. The short second
    // point discards the whole profile, and "top" reads as distance 0, so the result equals a
    // default section.
    MeshBuildSection messy = read<MeshBuildSection>(R"({"at": "top", "size": [1, 2, 3], "profile": [[0, 1], [2]]})");
    EXPECT_EQ(messy, MeshBuildSection());
    MeshBuildSection full = read<MeshBuildSection>(R"({"at": [1, 2, 3], "size": [1, 2], "profile": [[0, 1]]})");
    EXPECT_EQ(full, MeshBuildSection::centered({1, 2, 3}, vec2(1, 2), std::nullopt, std::vector<vec2>{{0, 1}}));
    EXPECT_EQ(read<MeshBuildSection>(AssetJSON::encode(full)), full);
    EXPECT_EQ(MeshBuildSection::defaultSize, vec2(0.5f, 0.5f));
    // Leniency covers keys only; a section that is not an object still throws.
    EXPECT_THROW(read<MeshBuildSection>("[0.3]"), DecodingError);
}

TEST(MeshBuildModifiers, DeformStepsReadLeniently) {
    using D = MeshBuildDeform;
    struct Case {
        const char* text;
        D deform;
    };
    // A step whose value has the wrong kind is left unset, giving D{}, but an object with
    // unreadable members keeps the step with defaults, such as bend x 30. Fractional seeds round
    // half away from zero: 2.5 gives 3 and -2.5 gives -3. The seed 9007199254740993 is 2^53 + 1,
    // which a double cannot hold, so it must not pass through one.
    const Case cases[] = {
        {R"({"taper": 0.5})", D::makeTaper(0.5f, 0.5f)},
        {R"({"taper": [0.5, 2]})", D::makeTaper(0.5f, 2)},
        {R"({"taper": [1, 2, 3]})", D{}},
        {R"({"bend": 20})", D::makeBend(MeshBuildAxis::x, 20)},
        {R"({"bend": {}})", D::makeBend(MeshBuildAxis::x, 30)},
        {R"({"bend": {"axis": "q", "degrees": "lots"}})", D::makeBend(MeshBuildAxis::x, 30)},
        {R"({"bend": {"axis": "z", "degrees": -10}})", D::makeBend(MeshBuildAxis::z, -10)},
        {R"({"bend": "x"})", D{}},
        {R"({"twist": "much"})", D{}},
        {R"({"twist": 45})", D::makeTwist(45)},
        {R"({"noise": 0.1})", D::makeNoise(0.1f, 0.2f, 0)},
        {R"({"noise": {"seed": 2.5}})", D::makeNoise(0.02f, 0.2f, 3)},
        {R"({"noise": {"seed": -2.5}})", D::makeNoise(0.02f, 0.2f, -3)},
        {R"({"noise": {"seed": 7, "amount": "x", "scale": 1}})", D::makeNoise(0.02f, 1, 7)},
        {R"({"noise": {"seed": "a"}})", D::makeNoise(0.02f, 0.2f, 0)},
        // No 64-bit integer holds these, so they read as an unreadable seed.
        {R"({"noise": {"seed": 1e30}})", D::makeNoise(0.02f, 0.2f, 0)},
        {R"({"noise": {"seed": "nan"}})", D::makeNoise(0.02f, 0.2f, 0)},
        {R"({"noise": {"seed": "-inf"}})", D::makeNoise(0.02f, 0.2f, 0)},
        {R"({"noise": {"seed": 9007199254740993}})", D::makeNoise(0.02f, 0.2f, 9007199254740993)},
        {R"({"noise": []})", D{}},
    };
    for (const Case& c : cases) EXPECT_EQ(read<D>(c.text), c.deform) << c.text;
    // A uniform taper is written as a pair, even though a single number is accepted on reading.
    EXPECT_EQ(written(D::makeTaper(0.5f, 0.5f)), canonicalText(R"({"taper": [0.5, 0.5]})"));
    EXPECT_EQ(written(D::makeBend(MeshBuildAxis::z, 20)), canonicalText(R"({"bend": {"axis": "z", "degrees": 20}})"));
    EXPECT_EQ(written(D::makeNoise(0.5f, 0.25f, 3)),
              canonicalText(R"({"noise": {"amount": 0.5, "scale": 0.25, "seed": 3}})"));
    EXPECT_THROW(read<D>("[]"), DecodingError);
}

TEST(MeshBuildModifiers, DeformSummariesNameTheirSteps) {
    EXPECT_EQ(MeshBuildDeform().summary(), "nothing");
    MeshBuildDeform twisted = MeshBuildDeform::makeTwist(45);
    // One deform can hold several steps at once; the summary joins them with commas, and twist
    // comes before noise.
    twisted.noise = MeshBuildDeform::Noise{0.02f, 0.2f, 7};
    EXPECT_EQ(twisted.summary(), "twist 45\u00b0, noise 0.02 m / 0.2 m, seed 7");
    MeshBuildDeform bent = MeshBuildDeform::makeTaper(0.6f, 0.6f);
    bent.bend = MeshBuildDeform::Bend{MeshBuildAxis::x, 25};
    EXPECT_EQ(bent.summary(), "taper 0.6 \u00d7 0.6, bend x 25\u00b0");
}

TEST(MeshBuildModifiers, BlendsAndSculptNoiseReadStrictly) {
    EXPECT_EQ(read<MeshBuildBlend>("\"subtract\""), MeshBuildBlend::subtract);
    EXPECT_THROW(read<MeshBuildBlend>("\"union\""), DecodingError);
    EXPECT_EQ(read<MeshBuildNoise>(R"({"seed": 4})"), (MeshBuildNoise{0.02f, 0.2f, 4}));
    EXPECT_EQ(written(MeshBuildNoise{}), written(MeshBuildNoise{0.02f, 0.2f, 0}));
    // This noise is stricter than the deform step of the same shape: a seed of 2.5 throws instead
    // of rounding, and a bare amount is refused.
    for (const char* bad : {R"({"seed": "a"})", "0.1", R"({"seed": 2.5})", R"({"amount": [1]})"})
        EXPECT_THROW(read<MeshBuildNoise>(bad), DecodingError) << bad;
}

TEST(MeshBuildModifiers, NaNFieldsNeverCompareEqual) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Equality must compare floats by value, where NaN differs from itself; a bytewise comparison
    // would call these equal.
    EXPECT_NE(MeshBuildDeform::makeTwist(nan), MeshBuildDeform::makeTwist(nan));
    EXPECT_NE(MeshBuildSectionPosition::along(nan), MeshBuildSectionPosition::along(nan));
    MeshBuildDeform back = read<MeshBuildDeform>(AssetJSON::encode(MeshBuildDeform::makeTwist(nan)));
    // NaN has to survive the trip through text. It is tested with isnan because an equality check
    // could not succeed.
    EXPECT_TRUE(back.twist && std::isnan(*back.twist));
}
