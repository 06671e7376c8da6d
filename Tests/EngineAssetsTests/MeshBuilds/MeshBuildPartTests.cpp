/*
 * Checks a whole mesh part: its defaults, its JSON keys, which keys are strict or lenient, its
 * equality, its transform and its editor hints. Tests read text through readPart and inspect the
 * output through writtenKeys or AssetJSON. everyField supplies a fully populated part to the
 * round-trip and equality tests, so a new stored field has to be added there and to the key
 * counts. Working fields such as reflection take part in equality but not in the written text.
 */
#include "EngineAssets/MeshBuilds/MeshBuildGathered.h"
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace mesh_build_part_tests {

MeshBuildPart readPart(std::string_view text) { return AssetJSON::decodeFile<MeshBuildPart>(text); }

std::vector<std::string> writtenKeys(const MeshBuildPart& part) {
    std::vector<std::string> keys;
    // The tree is kept in a named variable because asObject returns a pointer into it; looping
    // over a temporary would leave the pointer dangling.
    const JSONValue tree = AssetJSON::value(part);
    for (const auto& member : *tree.asObject()) keys.push_back(member.key);
    return keys;
}

// A part with every stored field away from its default.
MeshBuildPart everyField() {
    // The fractions used throughout are sums of powers of two, so float holds them exactly and the
    // round trip can be compared with plain equality.
    MeshBuildPart p{
        .name = "Trunk",
        .shape = MeshBuildShape::sweep,
        .parent = "Root",
        .position = {1, 2, 3},
        .rotation = {0, 90, 0},
        .size = {2, 3, 4},
        .segments = 7,
        .thickness = 0.25f,
        .color = {0.5f, 0.25f, 0},
        .opacity = 0.5f,
        .texture = "Textures/bark.png",
        .textureScale = {2, 4},
        .worldUV = true,
        .metallic = 0.25f,
        .roughness = 1,
        .glow = {1, 0, 0},
        .glowStrength = 3,
        .material = "Materials/bark.material",
    };
    p.bevel = 0.125f;
    p.profile = std::vector<vec2>{{0, 0}, {1, 1}};
    p.mirror = MeshBuildMirror{MeshBuildAxis::x};
    p.repetition = MeshBuildRepeat{.count = 3, .radial = MeshBuildRepeat::Radial{.radius = 2}};
    p.path = std::vector<vec3>{{0, 0, 0}, {0, 1, 0}};
    p.radius = 0.5f;
    p.radii = std::vector<float>{1, 0.5f};
    p.closed = true;
    // False here differs from unset: the key must still be written, or the count of 49 keys in the
    // round-trip test would come up short.
    p.straight = false;
    p.sections = std::vector<MeshBuildSection>{MeshBuildSection(0.5f, vec2(1, 1))};
    p.axis = MeshBuildAxis::z;
    p.deform = std::vector<MeshBuildDeform>{MeshBuildDeform::makeTwist(30), MeshBuildDeform::makeTaper(1, 2)};
    p.subdivide = 2;
    p.look = "bark";
    p.lookScale = 0.5f;
    p.wear = 0.25f;
    p.grain = MeshBuildAxis::y;
    p.blend = MeshBuildBlend::intersect;
    p.smooth = 0.125f;
    p.resolution = 48;
    p.noise = MeshBuildNoise{0.5f, 0.25f, 9};
    p.cardSize = 0.25f;
    p.count = 40;
    p.density = 0.5f;
    p.seed = -5;
    p.on = std::vector<std::string>{"Branch"};
    p.along = vec2(0.25f, 1);
    p.open = true;
    p.ribbon = 0.125f;
    p.physicsMaterial = "wood";
    p.groom = "Fur/moss.groom";
    // The working fields stay at their defaults, since a value there would not come back from text
    // and the round-trip comparison would fail.
    return p;
}

} // namespace mesh_build_part_tests

using namespace mesh_build_part_tests;

TEST(MeshBuildPart, AnEmptyObjectIsTheDefaultBoxAndWritesTheEighteenFixedKeys) {
    MeshBuildPart part = readPart("{}");
    EXPECT_EQ(part, MeshBuildPart());
    EXPECT_EQ(part.name, "Part");
    EXPECT_EQ(part.shape, MeshBuildShape::box);
    EXPECT_EQ(part.size, vec3(1, 1, 1));
    EXPECT_EQ(part.segments, 24);
    EXPECT_EQ(part.color, vec3(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(part.roughness, 0.5f);
    EXPECT_FALSE(part.bevel || part.on || part.deform || part.groom || part.physicsMaterial);
    // These keys are written even at their default values, while optional fields appear only when
    // set. The comparison also fixes their order.
    EXPECT_EQ(writtenKeys(part),
              (std::vector<std::string>{"color", "glow", "glowStrength", "material", "metallic", "name", "opacity",
                                        "parent", "position", "rotation", "roughness", "segments", "shape", "size",
                                        "texture", "textureScale", "thickness", "worldUV"}));
    // A null counts as an absent key, even for name and size, which throw on a wrong kind.
    EXPECT_EQ(readPart("{\"name\": null, \"size\": null}"), MeshBuildPart());
}

TEST(MeshBuildPart, EveryStoredFieldRoundTripsUnderItsOwnKey) {
    const MeshBuildPart part = everyField();
    const std::string text = AssetJSON::encode(part);
    EXPECT_EQ(readPart(text), part);
    // The 18 fixed keys plus the 31 optional fields set in everyField.
    EXPECT_EQ(writtenKeys(part).size(), 49u);
    const JSONValue tree = AssetJSON::value(part);
    // The repetition field is stored under the key repeat, so its member name must not appear. The
    // two working fields must not appear either.
    EXPECT_NE(tree.member("repeat"), nullptr);
    EXPECT_EQ(tree.member("repetition"), nullptr);
    EXPECT_EQ(tree.member("reflection"), nullptr);
    EXPECT_EQ(tree.member("curveRingStep"), nullptr);
    EXPECT_EQ(AssetJSON::canonical(*tree.member("mirror")), "\"x\"");
    // One deform step and one "on" name still go out as arrays.
    MeshBuildPart single = part;
    single.deform = std::vector<MeshBuildDeform>{MeshBuildDeform::makeTwist(30)};
    EXPECT_EQ(AssetJSON::canonical(*AssetJSON::value(single).member("deform")), "[{\"twist\":30}]");
    EXPECT_EQ(AssetJSON::canonical(*tree.member("on")), "[\"Branch\"]");
}

TEST(MeshBuildPart, ListKeysTakeOneValueToo) {
    struct Case {
        const char* text;
        std::optional<std::vector<std::string>> on;
        std::optional<std::vector<MeshBuildDeform>> deform;
    };
    const std::vector<MeshBuildDeform> twist30{MeshBuildDeform::makeTwist(30)};
    // A lone value is wrapped into a list of one. One unreadable element unsets the whole list, so
    // Trunk is not kept beside the 5, and nothing throws.
    const Case cases[] = {
        {R"({"on": "Trunk"})", std::vector<std::string>{"Trunk"}, std::nullopt},
        {R"({"on": ["Trunk", "Limb"]})", std::vector<std::string>{"Trunk", "Limb"}, std::nullopt},
        {R"({"on": 5})", std::nullopt, std::nullopt},
        {R"({"on": ["Trunk", 5]})", std::nullopt, std::nullopt},
        {R"({"deform": {"twist": 30}})", std::nullopt, twist30},
        {R"({"deform": [{"twist": 30}]})", std::nullopt, twist30},
        {R"({"deform": [5]})", std::nullopt, std::nullopt},
        {R"({"deform": "bend"})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        MeshBuildPart part = readPart(c.text);
        EXPECT_EQ(part.on, c.on) << c.text;
        EXPECT_EQ(part.deform, c.deform) << c.text;
    }
}

TEST(MeshBuildPart, LenientKeysLeaveOnlyTheirOwnFieldUnset) {
    const char* keys[] = {"radius",   "closed", "straight", "axis", "subdivide", "look", "lookScale", "wear",
                          "grain",    "cardSize", "count",  "density", "seed",   "along", "open",     "ribbon",
                          "groom",    "physicsMaterial"};
    for (const char* key : keys) {
        // The wrong kind for every one of them: an object.
        std::string text = std::string(R"({"name": "Kept", "segments": 5, ")") + key + R"(": {"x": 1}})";
        MeshBuildPart part = readPart(text);
        // Comparing the whole part shows both that the bad key stayed unset and that name and
        // segments beside it were still read.
        MeshBuildPart expected{.name = "Kept", .segments = 5};
        EXPECT_EQ(part, expected) << key;
    }
    EXPECT_FALSE(readPart(R"({"radius": "big"})").radius);
    // A value of the right kind can still be unreadable: along needs two numbers, count does not
    // round 2.5, and axis accepts only its known letters.
    EXPECT_FALSE(readPart(R"({"along": [0.5]})").along);
    EXPECT_FALSE(readPart(R"({"count": 2.5})").count);
    EXPECT_FALSE(readPart(R"({"axis": "w"})").axis);
}

TEST(MeshBuildPart, StrictKeysFailTheReadAtTheirPath) {
    struct Case {
        const char* text;
        const char* path;
    };
    // The path names the deepest place that failed. A wrong element gives its index, as in size.2,
    // but a list of the wrong length is reported at the list itself, as in position. In profile,
    // the short point [2] is the second entry, hence profile.1.
    const Case cases[] = {
        {R"({"name": 5})", "name"},
        {R"({"shape": "blob"})", "shape"},
        {R"({"position": [1, 2]})", "position"},
        {R"({"size": [1, 2, "3"]})", "size.2"},
        {R"({"segments": "many"})", "segments"},
        {R"({"segments": 2.5})", "segments"},
        {R"({"textureScale": [1, 2, 3]})", "textureScale"},
        {R"({"worldUV": 1})", "worldUV"},
        {R"({"bevel": "round"})", "bevel"},
        {R"({"profile": [[0, 1], [2]]})", "profile.1"},
        {R"({"mirror": "w"})", "mirror"},
        {R"({"repeat": {"count": "two"}})", "repeat.count"},
        {R"({"path": [[0, 0]]})", "path.0"},
        {R"({"radii": ["big"]})", "radii.0"},
        {R"({"sections": [0.5]})", "sections.0"},
        {R"({"blend": "union"})", "blend"},
        {R"({"smooth": true})", "smooth"},
        {R"({"resolution": 1.5})", "resolution"},
        {R"({"noise": {"seed": "a"}})", "noise.seed"},
        {R"({"noise": 0.1})", "noise"},
    };
    for (const Case& c : cases) {
        // The catch is written out because the path inside the error has to be checked too, not
        // just that something was thrown.
        try {
            readPart(c.text);
            // Reached only if the bad text was accepted. It records a failure without stopping, so
            // the remaining cases still run.
            ADD_FAILURE() << c.text << " read";
        } catch (const DecodingError& e) {
            EXPECT_EQ(codingPathText(e.codingPath), c.path) << c.text;
        }
    }
}

TEST(MeshBuildPart, EqualityCoversTheWorkingFieldsThatNoFileHolds) {
    MeshBuildPart a;
    MeshBuildPart b;
    b.curveRingStep = 0.5f;
    EXPECT_NE(a, b);
    // The two parts differ yet encode alike, so matching text does not prove that two parts are
    // equal.
    EXPECT_EQ(AssetJSON::encode(a), AssetJSON::encode(b));

    MeshBuildPart gathered = everyField();
    gathered.reflection = vec3(-1, 1, 1);
    gathered.sculptChildren.push_back(MeshBuildSculptChild{MeshBuildPart(), vec3(1, 0, 0), Quat::identity});
    gathered.foliageTargets.emplace_back("Branch");
    gathered.foliageContextWarnings.push_back("no such part");
    EXPECT_EQ(AssetJSON::encode(gathered), AssetJSON::encode(everyField()));
    // Reading back yields the part without its gathered data, so that data has to be rebuilt after
    // a load.
    EXPECT_EQ(readPart(AssetJSON::encode(gathered)), everyField());

    MeshBuildPart nan;
    nan.opacity = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(nan, nan);
    // JSON has no number for NaN, so it is written as the string "nan", and the opacity key must
    // accept that string on reading.
    EXPECT_NE(AssetJSON::encode(nan).find("\"nan\""), std::string::npos);
    EXPECT_TRUE(std::isnan(readPart(AssetJSON::encode(nan)).opacity));
}

TEST(MeshBuildPart, GatheredRecordsCompareByValue) {
    MeshBuildFoliageTarget branch("Branch");
    EXPECT_EQ(branch, MeshBuildFoliageTarget("Branch"));
    // A new target carries only its name; its path and geometry lists start empty.
    EXPECT_TRUE(branch.path.empty() && branch.tangents.empty() && branch.radii.empty() && branch.positions.empty() &&
                branch.normals.empty() && branch.indices.empty());
    MeshBuildSculptChild child{MeshBuildPart(), vec3(0, 1, 0), Quat(0, 0, 0, 1)};
    MeshBuildSculptChild turned = child;
    // Rotations compare exactly, with no tolerance: 0.999 against 1 in one component is enough to
    // make the records differ.
    turned.rotation = Quat(0, 0, 0, 0.999f);
    EXPECT_NE(child, turned);
}

TEST(MeshBuildPart, SRGBComponentsAreClampedThenMadeLinear) {
    // 0.04045 is the upper end of the straight part of the sRGB curve, so it is divided by 12.92
    // rather than going through the power formula.
    EXPECT_EQ(MeshBuildColor::linear({0, 0.04045f, 1}), vec3(0, 0.04045f / 12.92f, 1));
    // Clamping comes first: -0.5 becomes 0 and 2 becomes 1. The 0.5 takes the power branch and
    // gives about 0.214.
    EXPECT_EQ(MeshBuildColor::linear({-0.5f, 2, 0.5f}), vec3(0, 1, std::pow((0.5f + 0.055f) / 1.055f, 2.4f)));
    // The clamp must let NaN through; a min and max pair can turn it into a bound, depending on
    // argument order.
    EXPECT_TRUE(std::isnan(MeshBuildColor::linear({std::numeric_limits<float>::quiet_NaN(), 0, 0}).x));
}

TEST(MeshBuildPart, TheTransformLeavesTheSizeOut) {
    MeshBuildPart part{.position = {1, 2, 3}, .rotation = {0, 90, 0}, .size = {2, 2, 2}};
    Transform t = part.transform();
    EXPECT_EQ(t.position, vec3(1, 2, 3));
    // The scale stays 1 although the size is 2, so code that places a part has to apply the size
    // separately.
    EXPECT_EQ(t.scale, vec3(1, 1, 1));
    // The part stores its rotation in degrees, whereas this constructor takes radians: 90 degrees
    // about y is pi / 2. The components are compared with a tolerance because they come from
    // rounded trigonometry.
    const Quat expected(3.1415925f / 2, vec3(0, 1, 0));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(t.rotation.vector[i], expected.vector[i], 1e-6f) << i;
}

TEST(MeshBuildPart, HintsCoverTheEditableKeysAndHideTheRest) {
    FieldHintTable hints = MeshBuildPart::fieldHints();
    // This matches the 49 stored keys less name, shape and physicsMaterial, which have no entry.
    // With 29 hidden, 17 remain visible.
    EXPECT_EQ(hints.size(), 46u);
    int hidden = 0;
    for (const auto& [key, hint] : hints) {
        EXPECT_FALSE(hint.readOnly) << key;
        if (hint.hidden) {
            ++hidden;
            // A hidden entry carries nothing but the flag; a range or tooltip beside it would fail
            // here.
            EXPECT_EQ(hint, FieldHints{.hidden = true}) << key;
        }
    }
    EXPECT_EQ(hidden, 29);
    for (const char* key : {"name", "shape", "physicsMaterial"}) EXPECT_FALSE(hints.contains(key)) << key;
    EXPECT_EQ(hints["segments"], (FieldHints{.range = {{3, 128}}, .step = 1, .tooltip = "Smoothness of round shapes"}));
    EXPECT_EQ(hints["color"], (FieldHints{.color = true, .srgb = true}));
    EXPECT_EQ(hints["worldUV"].displayName, "World UV");
    EXPECT_EQ(hints["thickness"].range, (std::pair<double, double>{0.001, 100}));
    EXPECT_TRUE(hints["on"].hidden);
    EXPECT_EQ(hints["groom"].tooltip, "A .groom file: fur or hair grown on this part");
}
